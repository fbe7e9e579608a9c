// The partclone monitor: one partition step of a run. It starts the step's
// partclone command line, reads what partclone writes to its error output,
// shows the header and the progress figures in the progress window, stops
// partclone on Cancel and decides whether the step succeeded.
#include "run.h"

#include "drives.h"
#include "fdialog.h"
#include "il8nstrings.h"
#include "process.h"
#include "utilities.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

using namespace il8nstrings;

namespace {

constexpr int kChunk = 2048;
// The longest the window goes without handling its events while partclone
// is silent (it writes about every two seconds, and not at all while it
// reads its bitmap).
constexpr int kSliceMs = 200;
// What is kept of partclone's error output for the failure message.
constexpr qsizetype kKeptOutput = 64 * 1024;

const QString kEsc = QString(QChar(27));

// Texts of the failures that partclone's own error words do not reveal.
const QString rstepexitstr = QStringLiteral("The command ended with exit status [status]:");
const QString rnotauthstr = QStringLiteral("Permission to run the command was refused:");

void processEvents() { QCoreApplication::processEvents(); }

// The text up to the first c (all of it when c is absent).
QString upTo(const QString &s, QChar c)
{
    const qsizetype i = s.indexOf(c);
    return i < 0 ? s : s.left(i);
}

// The n characters of s from key on (from the start when key is absent).
QString fromKey(const QString &s, const QString &key, qsizetype n = 99)
{
    const qsizetype i = s.indexOf(key);
    return s.mid(i < 0 ? 0 : i, n);
}

bool hasErrorText(const QString &s)
{
    return s.contains(QLatin1String("error")) || s.contains(QLatin1String("ERROR"));
}

bool authRefused(const QString &s)
{
    return s.contains(QLatin1String("Not authorized")) || s.contains(QLatin1String("Request dismissed"));
}

int64_t roundEven(double v)
{
    if (!std::isfinite(v)) return 0;
    if (v > 9.0e18) return INT64_MAX;
    if (v < -9.0e18) return INT64_MIN;
    return int64_t(std::nearbyint(v)); // default rounding mode: halves to even
}

// The tool's own words from its error output: progress lines and cursor
// controls left out, the last lines kept.
QString toolText(const QByteArray &err)
{
    QString text = QString::fromUtf8(err);
    text.remove(QRegularExpression(QStringLiteral("\x1b\\[[0-9;]*[A-Za-z]")));
    text.remove(kEsc);
    QStringList kept;
    for (const QString &raw : text.split(QRegularExpression(QStringLiteral("[\r\n]")))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("Elapsed:"))
            || line.startsWith(QLatin1String("current block:")))
            continue;
        kept << line;
    }
    while (kept.size() > 12) kept.removeFirst();
    return kept.join(u'\n');
}

} // namespace

bool TRun::runPartClone(TWrenType kind, TPart *part)
{
    const QString partName = part->DevPrefix + part->Number;
    logLine(false, QStringLiteral("TProgressFm.runPartClone"), partName, in_.fileName);

    QString command;
    switch (kind) {
    case acBackup: command = part->BackStr(in_.fileName); break;
    case acRestore:
    case acCloneF: {
        if (!in_.target) {
            internalError(12, QStringLiteral("TProgressFm.runPartClone"));
            return false;
        }
        command = part->RestoreStr(in_.fileName, in_.target->DevName + in_.target->PartPrefix);
        break;
    }
    case acClone: {
        if (!in_.target) {
            internalError(24, QStringLiteral("TProgressFm.runPartClone"));
            return false;
        }
        command = part->CloneStr(in_.target->DevName + in_.target->PartPrefix);
        break;
    }
    case acVerify: command = part->VerifyStr(in_.fileName); break;
    }
    if (command.isEmpty()) return true;

    setPartBar(part->UsedBlocks, 0);
    // pipefail: a pipeline whose compressor or splitter failed (a full
    // destination) must not count as a finished image.
    std::unique_ptr<TProcess> proc = termCmd(QStringLiteral("set -o pipefail; ") + command);
    // The step's pipeline is a process group of its own: Cancel and the
    // close guard act on it and nothing else.
    group_ = proc->pid();
    if (group_ > 0) view_.ownProcessStarted(group_);
    QByteArray output; // the tail of the error output, for failure messages
    auto keep = [&output](const QByteArray &chunk) {
        output.append(chunk);
        if (output.size() > kKeptOutput) output.remove(0, output.size() - kKeptOutput);
    };

    // Header: everything up to partclone's first progress line.
    QString header;
    for (;;) {
        if (cancelled() || !waitForOutput(*proc)) {
            KillPartclone();
            return false;
        }
        const QByteArray bytes = proc->readError(kChunk);
        keep(bytes);
        const QString chunk = QString::fromUtf8(bytes);
        if (chunk.contains(QLatin1String("Calculating bitmap...")))
            view_.setStatus(QStringLiteral("Calculating bitmap..."));
        header += chunk;
        // Each chunk keeps the window painted and serves Cancel, also while
        // partclone reads a large bitmap.
        if (!bytes.isEmpty()) view_.idle();
        if (bytes.isEmpty() || chunk.contains(kEsc) || chunk.contains(QLatin1String("ERROR"))) break;
    }
    logLine(false, QStringLiteral("runPartClone"), QStringLiteral("Initialstr="), header);
    if (hasErrorText(header)) {
        WrenMsg(rerrorstr, {rpartclonemsgstr, header}, mtError, {mbOK});
        return false;
    }
    showImageHeader(header);
    // When partclone wrote faster than the window read, the last header
    // chunk already holds progress lines, or all of them: they count too.
    const qsizetype blockSize = header.indexOf(QLatin1String("Block size"));
    if (blockSize >= 0) {
        const qsizetype lineEnd = header.indexOf(u'\n', blockSize);
        const QString rest = lineEnd < 0 ? QString() : header.mid(lineEnd + 1);
        if (rest.contains(QLatin1String("Elapsed")) || rest.contains(QLatin1String("successfully")))
            showProgressLine(rest);
    }

    // Progress: one chunk at a time; a chunk without a cursor control is
    // joined with the next read before it is looked at.
    for (;;) {
        if (cancelled() || !waitForOutput(*proc)) {
            KillPartclone();
            return false;
        }
        QByteArray bytes = proc->readError(kChunk);
        bool ended = bytes.isEmpty();
        if (!ended && !bytes.contains('\x1b')) {
            if (!waitForOutput(*proc)) {
                KillPartclone();
                return false;
            }
            const QByteArray more = proc->readError(kChunk);
            if (more.isEmpty()) ended = true;
            else bytes += more;
        }
        keep(bytes);
        if (!bytes.isEmpty()) {
            const QString chunk = QString::fromUtf8(bytes);
            logLine(false, QStringLiteral("TProgressFm.runPartClone"), chunk);
            if (hasErrorText(chunk)) {
                KillPartclone();
                WrenMsg(rerrorstr, {rpartclonemsgstr, chunk}, mtError, {mbOK});
                return false;
            }
            showProgressLine(chunk);
        }
        if (ended) break;
    }

    // partclone said nothing wrong; the pipeline's status and pkexec still
    // have a say.
    const int status = proc->waitExit();
    group_ = 0;
    const QString words = toolText(output);
    if (authRefused(QString::fromUtf8(output))) {
        WrenMsg(rerrorstr, {rnotauthstr, command, words}, mtError, {mbOK});
        return false;
    }
    if (status != 0) {
        QString first = rstepexitstr;
        first.replace(QLatin1String("[status]"), QString::number(status));
        WrenMsg(rerrorstr, {first, command, words}, mtError, {mbOK});
        return false;
    }
    return true;
}

bool TRun::waitForOutput(TProcess &proc)
{
    for (;;) {
        // Slices end right after the overall clock's next second, so that
        // it ticks on time.
        int slice = kSliceMs;
        if (StartTime.isValid()) {
            const qint64 ms = StartTime.msecsTo(now());
            if (ms >= 0) slice = int(std::min<qint64>(1000 - ms % 1000 + 1, kSliceMs));
        }
        if (proc.waitError(slice)) return true;
        // The clock of the overall line goes on while partclone is silent.
        if (StartTime.isValid() && StartTime.secsTo(now()) != overallSecs_)
            showOverall(DoneBlocks + partValue_);
        view_.idle();
        if (cancelled()) return false;
    }
}

void TRun::showImageHeader(const QString &text)
{
    if (!text.contains(QLatin1String("File system")) || !text.contains(QLatin1String("Block size"))) return;
    QString t = fromKey(text, QStringLiteral("File system"));
    const QString fs = upTo(t, u'\n');
    t = fromKey(t, QStringLiteral("Device size"));
    const QString size = upTo(t, u'=');
    t = fromKey(t, QStringLiteral("Space in use"));
    view_.setHeader(fs, size, upTo(t, u'='));
    view_.idle();
}

void TRun::showProgressLine(const QString &chunk)
{
    // A progress line: partclone ends each with a cursor control, except its
    // last one (100 %), which still carries its rate.
    if (chunk.contains(QLatin1String("Elapsed"))
        && (chunk.contains(kEsc) || chunk.contains(QLatin1String("/min")))) {
        // A chunk may hold several progress lines when partclone wrote faster
        // than the window read: the newest whole one counts (a whole line
        // carries its rate, "/min"); else the first.
        qsizetype at = chunk.indexOf(QLatin1String("Elapsed"));
        for (qsizetype i = chunk.lastIndexOf(QLatin1String("Elapsed")); i > at;
             i = chunk.lastIndexOf(QLatin1String("Elapsed"), i - 1)) {
            if (chunk.mid(i, 99).contains(QLatin1String("/min"))) {
                at = i;
                break;
            }
        }
        QString s = chunk.mid(at, 99);
        view_.setStatus(upTo(s, u'/') + QStringLiteral("/min"));
        s = fromKey(s, QStringLiteral("Completed:"));
        s.remove(QStringLiteral("Completed:"));
        s = upTo(s, u'%');
        bool ok = false;
        const double percent = QLocale::c().toDouble(s.trimmed(), &ok);
        const double fraction = ok && std::isfinite(percent) ? percent / 100.0 : 1.0;
        const int64_t cur = std::clamp<int64_t>(roundEven(double(partMax_) * fraction), 0, partMax_);
        setPartBar(partMax_, cur);
        showOverall(DoneBlocks + cur);
        // The end texts in the same chunk, after that line, still count.
        showEndTexts(chunk.mid(at));
    } else {
        showEndTexts(chunk);
    }
    view_.idle();
}

void TRun::showEndTexts(const QString &text)
{
    if (text.contains(QLatin1String("Syncing"))) {
        view_.setStatus(QStringLiteral("Syncing..."));
        setPartBar(partMax_, partMax_);
    }
    if (text.contains(QLatin1String("successfully"))) {
        view_.setStatus(QStringLiteral("Cloned successfully"));
        setPartBar(partMax_, partMax_);
    }
}

void TRun::setPartBar(int64_t maximum, int64_t value)
{
    partMax_ = std::max<int64_t>(maximum, 0);
    partValue_ = std::clamp<int64_t>(value, 0, partMax_);
    view_.setPartBar(partMax_, partValue_);
}

void TRun::KillPartclone()
{
    // Only the step's own pipeline: a partclone that another program or the
    // user runs beside Wrenbolt is none of its business.
    if (group_ > 0) killProcessGroup(group_);
}
