#include "partcloneoutput.h"

#include <QRegularExpression>

#include <QLocale>

#include <cmath>

namespace {

// A stream that never ends a line stops growing it here.
constexpr qsizetype kMaxColumns = 64 * 1024;
// A control sequence longer than this is not one: its text is kept.
constexpr qsizetype kMaxParameters = 16;

QString withoutTrailingBlanks(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace()) --n;
    return s.left(n);
}

// How many bytes at the end of bytes start a UTF-8 sequence that the next
// piece completes (0 when the piece ends on a whole character).
qsizetype cutTail(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    // Three bytes back is enough, since the longest sequence has four and a cut one lacks at least
    // one. For a piece ending in E2 82, the scan skips 82, finds that E2 needs 3 bytes with only 2
    // present, and returns 2.
    for (qsizetype i = size - 1; i >= 0 && i >= size - 3; --i) {
        const auto b = static_cast<unsigned char>(bytes.at(i));
        if ((b & 0xC0) == 0x80) continue; // a continuation byte: look further back
        if (b < 0xC0) return 0;           // ASCII (or a stray continuation run)
        const qsizetype need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        return size - i < need ? size - i : 0;
    }
    return 0;
}

// The text after "key" up to the next "," (or the end), without blanks.
QString field(const QString &line, const QString &key)
{
    // The first occurrence of the key counts, and a missing key gives an empty string. When no
    // comma follows, the length -1 makes mid take the rest of the line.
    const qsizetype at = line.indexOf(key);
    if (at < 0) return {};
    const qsizetype from = at + key.size();
    const qsizetype comma = line.indexOf(u',', from);
    return line.mid(from, comma < 0 ? -1 : comma - from).trimmed();
}

// The text after a header line's ":" (up to "=" when it has one).
QString headerValue(const QString &line)
{
    // "Device size: 419.4 MB = 409600 Blocks" gives "419.4 MB". Without a colon the index is -1,
    // so the value starts at the beginning of the line.
    const qsizetype colon = line.indexOf(u':');
    const qsizetype eq = line.indexOf(u'=', colon + 1);
    return line.mid(colon + 1, eq < 0 ? -1 : eq - colon - 1).trimmed();
}

// Whether a status line's rate and remaining time rest on something: a
// second gone and a rate above nothing.
bool ratedOnData(const TPartcloneStatus &status)
{
    if (status.elapsed.isEmpty() || status.elapsed == QLatin1String("00:00:00")) return false;
    qsizetype n = 0;
    while (n < status.rate.size() && (status.rate[n].isDigit() || status.rate[n] == u'.')) ++n;
    bool ok = false;
    const double rate = QLocale::c().toDouble(status.rate.left(n), &ok);
    return ok && rate > 0;
}

QString upTo(const QString &s, QChar c)
{
    const qsizetype i = s.indexOf(c);
    return i < 0 ? s : s.left(i);
}

bool isEchoLine(const QString &line)
{
    return line.startsWith(QLatin1String("Starting to "))
        || line.startsWith(QLatin1String("Partclone successfully "));
}

} // namespace

void TLineDiscipline::feed(const QByteArray &bytes)
{
    // Bytes held back from the last piece go in front, so a split character is decoded whole. The
    // tail must be copied to pending_ before chop removes it.
    QByteArray all = pending_ + bytes;
    const qsizetype cut = cutTail(all);
    pending_ = all.right(cut);
    all.chop(cut);
    feedText(QString::fromUtf8(all));
}

void TLineDiscipline::finish()
{
    // A tail still held here can no longer be completed; decoding it gives replacement characters,
    // which count as text in the last line.
    if (!pending_.isEmpty()) feedText(QString::fromUtf8(pending_));
    pending_.clear();
    escape_ = Escape::None;
    parameters_.clear();
    if (!current().isEmpty()) commit();
    line_.clear();
    column_ = 0;
}

QStringList TLineDiscipline::takeCommitted()
{
    QStringList lines;
    // The swap hands over the lines and leaves the member empty, so no line is returned twice.
    lines.swap(committed_);
    return lines;
}

// Only the returned copy is trimmed. line_ keeps its blanks because column_ counts them.
QString TLineDiscipline::current() const { return withoutTrailingBlanks(line_); }

void TLineDiscipline::feedText(const QString &text)
{
    for (const QChar c : text) {
        // The state is a member, so an escape sequence split between two pieces is still
        // recognised.
        switch (escape_) {
        case Escape::None:
            if (c == QChar(27)) escape_ = Escape::Start;
            else if (c.unicode() < 0x20 || c.unicode() == 0x7F) control(c);
            else put(c);
            break;
        case Escape::Start:
            // ESC [ opens a control sequence; any other escape (ESC, its
            // intermediate characters, one final character) is dropped whole.
            if (c == u'[') escape_ = Escape::Sequence;
            else if (c.unicode() < 0x20 || c.unicode() > 0x2F) escape_ = Escape::None;
            parameters_.clear();
            break;
        case Escape::Sequence:
            if (c.unicode() >= 0x40 && c.unicode() <= 0x7E) {
                escape_ = Escape::None;
                sequenceEnd(c);
            } else if (c.unicode() >= 0x20 && c.unicode() < 0x40 && parameters_.size() < kMaxParameters) {
                parameters_ += c;
            } else {
                // Not a control sequence after all: what follows is text.
                escape_ = Escape::None;
                if (c.unicode() < 0x20) control(c);
                else put(c);
            }
            break;
        }
    }
}

void TLineDiscipline::put(QChar c)
{
    // Past the limit characters are dropped without moving the column; a line feed, carriage
    // return or backspace makes room for writing again.
    if (column_ >= kMaxColumns) return;
    if (column_ < line_.size()) line_[column_] = c;
    else {
        if (column_ > line_.size()) line_ += QString(column_ - line_.size(), u' ');
        line_ += c;
    }
    ++column_;
}

void TLineDiscipline::control(QChar c)
{
    switch (c.unicode()) {
    case '\n': commit(); break;
    // Only the column moves; the old text stays until overwritten. "abc", a return and "X" show
    // "Xbc".
    case '\r': column_ = 0; break;
    case '\b': column_ = std::max<qsizetype>(column_ - 1, 0); break;
    // A tab takes one cell and is not expanded to a tab stop.
    case '\t': put(c); break;
    default: break; // bell and the like show nothing
    }
}

void TLineDiscipline::sequenceEnd(QChar final)
{
    if (final == u'A') {
        // Back to the row above, which partclone rewrites: what stood on
        // this row was progress and is not kept.
        line_.clear();
        column_ = 0;
    } else if (final == u'K') {
        // With "abcdef" and column 2, no parameter or 0 leaves "ab", 1 blanks the first three
        // cells including the one at the column, and 2 leaves two blanks. The column stays at 2
        // each time, so later text lands in the same place.
        const QString p = parameters_;
        if (p.isEmpty() || p == QLatin1String("0")) line_.truncate(column_);
        else if (p == QLatin1String("1"))
            line_.replace(0, std::min(column_ + 1, line_.size()),
                          QString(std::min(column_ + 1, line_.size()), u' '));
        else if (p == QLatin1String("2")) line_ = QString(std::min(column_, line_.size()), u' ');
    }
}

void TLineDiscipline::commit()
{
    // An empty line is committed too, as an empty string; only finish skips blank ones.
    committed_ << withoutTrailingBlanks(line_);
    line_.clear();
    column_ = 0;
}

void readHeaderLine(TPartcloneHeader &header, const QString &line)
{
    if (header.complete) return;
    const QString s = line.trimmed();
    // The empty-caption test lets the first matching line win; a later duplicate changes nothing.
    if (s.startsWith(QLatin1String("File system")) && header.fileSystemCaption.isEmpty()) {
        header.fileSystemCaption = s;
        header.fileSystem = headerValue(s);
    } else if (s.startsWith(QLatin1String("Device size")) && header.deviceSizeCaption.isEmpty()) {
        header.deviceSizeCaption = upTo(s, u'=');
        header.deviceSize = headerValue(s);
    } else if (s.startsWith(QLatin1String("Space in use")) && header.spaceInUseCaption.isEmpty()) {
        header.spaceInUseCaption = upTo(s, u'=');
        header.spaceInUse = headerValue(s);
    } else if (s.startsWith(QLatin1String("Block size")) && header.blockSize.isEmpty()) {
        header.blockSize = headerValue(s);
        if (header.blockSize.isEmpty()) header.blockSize = s; // seen, even without a figure
    }
    // Captions are tested rather than values, so a header line with no readable figure still
    // counts as seen.
    header.complete = !header.fileSystemCaption.isEmpty() && !header.deviceSizeCaption.isEmpty()
                      && !header.spaceInUseCaption.isEmpty() && !header.blockSize.isEmpty();
}

TPartcloneHeader readHeader(const QStringList &lines)
{
    TPartcloneHeader header;
    for (const QString &line : lines) readHeaderLine(header, line);
    return header;
}

TPartcloneStatus readStatus(const QString &line)
{
    TPartcloneStatus status;
    const QString s = line.trimmed();
    if (!s.startsWith(QLatin1String("Elapsed:"))) return status;
    status.valid = true;
    status.hasRate = s.contains(QLatin1String("/min"));
    status.caption = status.hasRate ? upTo(s, u'/') + QStringLiteral("/min") : s;
    status.elapsed = field(s, QStringLiteral("Elapsed:"));
    status.remaining = field(s, QStringLiteral("Remaining:"));

    const qsizetype completed = s.indexOf(QLatin1String("Completed:"));
    if (completed >= 0) {
        const qsizetype from = completed + qsizetype(sizeof("Completed:") - 1);
        const qsizetype pc = s.indexOf(u'%', from);
        bool ok = false;
        const double v = QLocale::c().toDouble(s.mid(from, pc < 0 ? -1 : pc - from).trimmed(), &ok);
        if (ok && std::isfinite(v)) {
            status.percent = v;
            status.percentRead = true;
        }
        if (status.hasRate && pc >= 0) {
            // After "NN.NN%,": "Rate:   1.16GB/min," or "  0.00byte/min,".
            QString r = s.mid(pc + 1).trimmed();
            if (r.startsWith(u',')) r.remove(0, 1);
            r = r.trimmed();
            if (r.startsWith(QLatin1String("Rate:"))) r.remove(0, 5);
            r = r.trimmed();
            if (r.endsWith(u',')) r.chop(1);
            status.rate = r.trimmed();
        }
        // partclone's first lines estimate from nothing ("0.00byte/min" and
        // a remaining time from the first instant): elapsed and completed
        // alone until a second has passed and something was copied.
        if (status.hasRate && !ratedOnData(status) && pc >= 0)
            status.caption = "Elapsed: " + status.elapsed + ", " + s.mid(completed, pc + 1 - completed);
    }
    return status;
}

QString withoutEchoedPaths(const QString &line)
{
    if (!isEchoLine(line)) return line;
    const qsizetype open = line.indexOf(u'(');
    const qsizetype close = line.lastIndexOf(u')');
    // This also covers a missing ")", whose index is -1. Otherwise both brackets stay: "Starting
    // to clone (/dev/a) to (/dev/b)" becomes "Starting to clone ()".
    if (open < 0 || close < open) return line;
    return line.left(open + 1) + line.mid(close);
}

bool isBitmapText(const QString &line)
{
    return withoutEchoedPaths(line).contains(QLatin1String("Calculating bitmap..."));
}

bool isSyncingText(const QString &line) { return withoutEchoedPaths(line).contains(QLatin1String("Syncing")); }

bool isSuccessText(const QString &line)
{
    return withoutEchoedPaths(line).contains(QLatin1String("successfully"));
}

bool isEndText(const QString &line) { return isSyncingText(line) || isSuccessText(line); }

bool isErrorLine(const QString &line)
{
    // The match is case-sensitive: "Error" with one capital does not count.
    const QString s = withoutEchoedPaths(line);
    return s.contains(QLatin1String("error")) || s.contains(QLatin1String("ERROR"));
}

bool isBadSectorLine(const QString &line)
{
    // Being static, the expression is built on the first call and reused. \d+ takes no minus sign,
    // so the write count must not be negative.
    static const QRegularExpression differs(QStringLiteral("read\\(-1\\) and write\\(\\d+\\) different"));
    const QString s = withoutEchoedPaths(line);
    return s.contains(QLatin1String("The disk has bad sectors")) || differs.match(s).hasMatch();
}
