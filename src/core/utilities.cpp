#include "utilities.h"

#include "dialogs.h"
#include "il8nstrings.h"

#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QThread>
#include <QTime>

#include <algorithm>
#include <optional>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool DebugOn = false;
QString LogFile;

QString trimControls(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= 32) ++b;
    while (e > b && s.at(e - 1).unicode() <= 32) --e;
    return s.mid(b, e - b);
}

// Splits at LF, CR or CR LF; a line end at the very end adds no empty line.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\n' || c == u'\r') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
            start = i + 1;
        }
    }
    if (start < n) lines.append(text.mid(start));
    return lines;
}

namespace {

std::optional<QLocale> &numberLocaleSlot()
{
    static std::optional<QLocale> slot;
    return slot;
}

// Digit grouping always on: the C locale omits it by default, but sizes are
// shown grouped by threes in every locale.
QLocale withGrouping(QLocale locale)
{
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale;
}

const QString kMountRoot = QStringLiteral("/mnt/wrenbolt/");

} // namespace

// ---------------------------------------------------------------------------
// Command runner

namespace {

TCommandListener &commandListener()
{
    static TCommandListener listener;
    return listener;
}

// Keeps the end of a stream: at most kRecordTailBytes.
void keepTail(QByteArray &tail, const QByteArray &part)
{
    tail += part;
    if (tail.size() > kRecordTailBytes) tail.remove(0, tail.size() - kRecordTailBytes);
}

// A command as the runner started it, with what it said and how it ended
// noted on the way; reported, when the program drops it, to the listener
// installed then (none once the run that listened has gone).
class TRecordedProcess : public TProcess {
public:
    TRecordedProcess(std::unique_ptr<TProcess> inner, const QString &command)
        : inner_(std::move(inner))
    {
        record_.command = command;
    }
    ~TRecordedProcess() override
    {
        if (record_.status == kNotEnded) {
            // An answer read to its end: the command has most likely ended
            // too, and its status is taken if it has (never waited for long).
            for (int i = 0; outDone_ && i < 10 && inner_->running(); ++i) usleep(2000);
            if (!outDone_) inner_->running();
            record_.status = inner_->endedStatus();
        }
        inner_.reset();
        if (const TCommandListener listener = commandListener()) listener(record_);
    }
    QByteArray readOutput(int maxBytes) override
    {
        const QByteArray part = inner_->readOutput(maxBytes);
        if (part.isEmpty()) outDone_ = true;
        keepTail(record_.outTail, part);
        return part;
    }
    QByteArray readError(int maxBytes) override
    {
        const QByteArray part = inner_->readError(maxBytes);
        keepTail(record_.errTail, part);
        return part;
    }
    bool waitError(int msecs) override { return inner_->waitError(msecs); }
    void writeInput(const QByteArray &data) override { inner_->writeInput(data); }
    void closeInput() override { inner_->closeInput(); }
    bool running() override { return inner_->running(); }
    int waitExit() override
    {
        record_.status = inner_->waitExit();
        // What waitExit drained stays readable; the tails take it as it is read.
        return record_.status;
    }
    qint64 pid() const override { return inner_->pid(); }
    int endedStatus() const override { return inner_->endedStatus(); }

private:
    std::unique_ptr<TProcess> inner_;
    TCommandRecord record_;
    bool outDone_ = false;
};

} // namespace

TCommandListener setCommandListener(TCommandListener listener)
{
    TCommandListener old = std::move(commandListener());
    commandListener() = std::move(listener);
    return old;
}

std::unique_ptr<TProcess> termCmd(const QString &command)
{
    logLine(true, QStringLiteral("termCmd"), command);
    std::unique_ptr<TProcess> proc = commandRunner().start(command);
    if (!commandListener()) return proc;
    return std::make_unique<TRecordedProcess>(std::move(proc), command);
}

void runToList(const QString &command, QStringList &lines)
{
    QByteArray buffer;
    {
        std::unique_ptr<TProcess> proc = termCmd(command);
        for (;;) {
            const QByteArray part = proc->readOutput(4096);
            if (part.isEmpty()) break;
            buffer.append(part);
        }
    }
    lines = splitLines(QString::fromUtf8(buffer));
}

QString runToString(const QString &command, int maxBytes)
{
    // One run: an empty answer is an answer (no label, not mounted). A tool
    // that answers late is waited for where that is known, not here.
    QByteArray result;
    std::unique_ptr<TProcess> proc = termCmd(command);
    while (result.size() < maxBytes) {
        const QByteArray part = proc->readOutput(int(maxBytes - result.size()));
        if (part.isEmpty()) break;
        result += part;
    }
    return trimControls(QString::fromUtf8(result));
}

QString TCmdResult::failText(int maxBytes) const
{
    if (err.isEmpty()) return il8nstrings::rexitstatusstr + " " + QString::number(status);
    return QString::fromUtf8(err.left(maxBytes));
}

namespace {
// The command run to its end, input (when given) on its standard input,
// closed after it; both pipes are drained to their end while waiting for
// the exit.
TCmdResult runToEnd(const QString &command, const QByteArray *input)
{
    TCmdResult r;
    {
        std::unique_ptr<TProcess> proc = termCmd(command);
        if (input) {
            proc->writeInput(*input);
            proc->closeInput();
        }
        r.status = proc->waitExit();
        for (QByteArray part; !(part = proc->readOutput(65536)).isEmpty();) r.out += part;
        for (QByteArray part; !(part = proc->readError(65536)).isEmpty();) r.err += part;
    }
    logLine(false, QStringLiteral("runCmd"), command, "status=" + QString::number(r.status),
            r.errText().trimmed());
    return r;
}

} // namespace

TCmdResult runCmd(const QString &command) { return runToEnd(command, nullptr); }

TCmdResult runCmdWithInput(const QString &command, const QByteArray &input) { return runToEnd(command, &input); }

TCmdResult runCmd(const QString &command, const std::function<void()> &idle)
{
    return runCmd(command, idle, {});
}

TCmdResult runCmd(const QString &command, const std::function<void()> &idle, const std::function<bool()> &stop)
{
    if (!idle && !stop) return runCmd(command);
    TCmdResult r;
    {
        std::unique_ptr<TProcess> proc = termCmd(command);
        // Standard error closes when the command ends (standard output is
        // drained meanwhile); until then the caller's window is served.
        bool ended = false;
        for (;;) {
            if (!proc->waitError(kIdleSliceMs)) {
                if (idle) idle();
                if (!ended && stop && stop()) {
                    ended = true;
                    killProcessGroup(proc->pid(), idle);
                }
                continue;
            }
            const QByteArray part = proc->readError(65536);
            if (part.isEmpty()) break;
            r.err += part;
        }
        r.status = proc->waitExit();
        for (QByteArray part; !(part = proc->readOutput(65536)).isEmpty();) r.out += part;
    }
    logLine(false, QStringLiteral("runCmd"), command, "status=" + QString::number(r.status),
            r.errText().trimmed());
    return r;
}

// ---------------------------------------------------------------------------
// Process groups

namespace {
const QString kGroupPs = QStringLiteral("ps -e -o pgid=,pid=,stat=,args=");
} // namespace

QStringList groupProcessLines(const QString &psText, qint64 pgid)
{
    QStringList lines;
    for (const QString &raw : splitLines(psText)) {
        const QString line = raw.trimmed();
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        if (f.size() < 3) continue;
        bool ok = false;
        if (f[0].toLongLong(&ok) != pgid || !ok) continue;
        if (f[2].startsWith(u'Z')) continue; // defunct: ended, not yet reaped
        lines.append(line);
    }
    return lines;
}

QStringList liveGroupProcesses(qint64 pgid)
{
    if (pgid < 2) return {};
    return groupProcessLines(runCmd(kGroupPs).outText(), pgid);
}

void killProcessGroup(qint64 pgid, const std::function<void()> &idle)
{
    // "kill -- -1" would signal every process there is, and the program's
    // own group is the program itself.
    if (pgid < 2 || pgid == qint64(getpgrp())) return;
    const QString group = QString::number(pgid);
    runCmd("pkexec kill -TERM -- -" + group);
    for (int i = 0; i < 20; ++i) {
        if (liveGroupProcesses(pgid).isEmpty()) return;
        for (int slept = 0; slept < 100; slept += kIdleSliceMs) {
            QThread::msleep(kIdleSliceMs);
            if (idle) idle();
        }
    }
    runCmd("pkexec kill -KILL -- -" + group);
}

// ---------------------------------------------------------------------------
// Folder and swap helpers

int makeFolder(const QString &path)
{
    // One command through the runner, the folder check included: a folder
    // that is there prints how many entries it has; a new one is made by
    // mkdir, which says nothing when it succeeds (any text, or a status
    // other than 0, is a folder that is not there).
    const QString p = shellEscape(path);
    const TCmdResult r = runCmd("if [ -d " + p + " ]; then ls " + p + " | wc -l; else pkexec mkdir -p " + p + "; fi");
    const QString entries = trimControls(r.outText());
    if (!entries.isEmpty()) return r.ok() && entries == QLatin1String("0") ? 1 : -1;
    if (r.ok() && r.err.isEmpty()) return 0;
    dialogSeam().errorBox(il8nstrings::rerrorstr,
                          il8nstrings::rmkdirfailstr + " " + path + "\n" + r.failText(64));
    return -1;
}

// The open folder keeps the filesystem's error mark as it was at the start:
// syncfs then tells of every failure since, also those the background
// write-back met before this flush (which no later opener would see).
TWriteWatch::TWriteWatch(const QString &folder)
{
    fd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) openError_ = folder + ": " + QString::fromLocal8Bit(std::strerror(errno));
}

TWriteWatch::~TWriteWatch() { close(); }

void TWriteWatch::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    openError_ = QStringLiteral("the watch has ended");
}

namespace {
TWriteWatch::SyncCall &syncCallSlot()
{
    static TWriteWatch::SyncCall call;
    return call;
}
} // namespace

TWriteWatch::SyncCall TWriteWatch::setSyncCall(SyncCall call)
{
    SyncCall old = syncCallSlot();
    syncCallSlot() = std::move(call);
    return old;
}

QString TWriteWatch::flush(const std::function<void()> &idle)
{
    if (fd_ < 0) return openError_;
    const SyncCall call = syncCallSlot();
    const int fd = fd_;
    // errno belongs to the thread that made the call: it is taken there.
    auto sync = [&call, fd](int &error) {
        const int rc = call ? call(fd) : ::syncfs(fd);
        error = rc == 0 ? 0 : errno;
        return rc;
    };
    int rc = 0;
    int error = 0;
    if (!idle) {
        rc = sync(error);
    } else {
        // The helper thread only makes the system call; the caller's window
        // is served on this thread until it returns.
        std::unique_ptr<QThread> helper(QThread::create([&] { rc = sync(error); }));
        helper->start();
        while (!helper->wait(QDeadlineTimer(kIdleSliceMs))) idle();
    }
    if (rc == 0) return QString();
    return QString::fromLocal8Bit(std::strerror(error));
}

int removeMountFolder(const QString &name)
{
    const TCmdResult r = runCmd("pkexec rmdir " + shellEscape(kMountRoot + name));
    if (r.ok() && r.err.isEmpty()) return 0;
    dialogSeam().errorBox(il8nstrings::rerrorstr, il8nstrings::rrmdirfailstr + " " + kMountRoot
                                                      + name + "\n" + r.failText(64));
    return std::max<int>(int(r.err.left(64).size()), 1);
}

void swapAll(bool on)
{
    std::unique_ptr<TProcess> proc =
        termCmd(on ? QStringLiteral("pkexec swapon -a") : QStringLiteral("pkexec swapoff -a"));
    proc->readOutput(64);
}

QString ventoyDisk()
{
    static const QString marker = QStringLiteral("disk name : /dev/");
    QString result;
    QStringList lines;
    runToList(QStringLiteral("pkexec vtoydump64"), lines);
    for (const QString &line : lines) {
        if (!line.contains(marker)) continue;
        QString s = line;
        s.remove(marker);
        result = trimControls(s);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Sizes and text

namespace {
// count x factor, or 0 when the product does not fit: no real drive is that
// large, so such a count comes from a damaged file.
int64_t scaled(int64_t count, int64_t factor)
{
    int64_t r = 0;
    return __builtin_mul_overflow(count, factor, &r) ? 0 : r;
}
} // namespace

int64_t sectorsToKiB(int64_t count, int64_t sectorSize)
{
    switch (sectorSize) {
    case 512: return count / 2;
    case 1024: return count;
    case 2048: return scaled(count, 2);
    case 4096: return scaled(count, 4);
    case 8192: return scaled(count, 8);
    default: return 0;
    }
}

int64_t kibToSectors(int64_t kib, int64_t sectorSize)
{
    switch (sectorSize) {
    case 512: return scaled(kib, 2);
    case 1024: return kib;
    case 2048: return kib / 2;
    case 4096: return kib / 4;
    case 8192: return kib / 8;
    default: return 0;
    }
}

QLocale numberLocale()
{
    std::optional<QLocale> &slot = numberLocaleSlot();
    if (!slot) slot = withGrouping(QLocale::system());
    return *slot;
}

void setNumberLocale(const QLocale &locale) { numberLocaleSlot() = withGrouping(locale); }

QString sizeText(int64_t kib)
{
    const QLocale loc = numberLocale();
    const double mb = double(kib) * 1024.0 / 1000000.0;
    if (mb < 1000.0) return loc.toString(mb, 'f', 0) + "MB";
    const double gb = mb / 1000.0;
    if (gb < 1000.0) return loc.toString(gb, 'f', 0) + "GB";
    return loc.toString(gb / 1000.0, 'f', 1) + "TB";
}

QString sizeTextMB(int64_t kib)
{
    return numberLocale().toString(double(kib) * 1024.0 / 1000000.0, 'f', 0) + "MB";
}

// ---------------------------------------------------------------------------
// Shell escaping

namespace {

bool shellSpecial(QChar c)
{
    static const QString specials = QStringLiteral(" \t'\"$;&|<>()*?[]{}~#!`\\=%^");
    return specials.contains(c);
}

bool isControl(QChar c) { return c.unicode() < 32 || c.unicode() == 127; }

} // namespace

QString shellEscape(const QString &name)
{
    QString out;
    out.reserve(name.size() * 2);
    for (const QChar c : name) {
        if (isControl(c)) {
            // A backslash cannot carry a line break (bash drops backslash
            // newline), so control characters go in as ANSI-C quoted bytes.
            out += QStringLiteral("$'\\x%1'").arg(c.unicode(), 2, 16, QChar(u'0'));
        } else {
            if (shellSpecial(c)) out += u'\\';
            out += c;
        }
    }
    return out;
}

QString shellUnescape(const QString &escaped)
{
    QString out;
    out.reserve(escaped.size());
    const qsizetype n = escaped.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = escaped.at(i);
        if (c == u'\\' && i + 1 < n) {
            out += escaped.at(++i);
            continue;
        }
        // A control character piece: $'\xHH' (seven characters).
        if (c == u'$' && i + 6 < n && escaped.mid(i, 4) == QLatin1String("$'\\x")
            && escaped.at(i + 6) == u'\'') {
            bool ok = false;
            const int code = escaped.mid(i + 4, 2).toInt(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 6;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Debug log line

// ---------------------------------------------------------------------------
// Files in folders someone else may have prepared

namespace {

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

bool lstatPath(const QString &path, struct stat &st)
{
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

bool pathTaken(const QString &path)
{
    struct stat st {};
    return lstatPath(path, st);
}

bool isPlainFile(const QString &path)
{
    struct stat st {};
    return lstatPath(path, st) && S_ISREG(st.st_mode);
}

bool readPlainFile(const QString &path, QByteArray &data, QString &error)
{
    // O_NONBLOCK: opening a FIFO does not wait for a writer; fstat then
    // refuses it, as it refuses a device.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ELOOP ? il8nstrings::rnotplainstr : systemError(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = il8nstrings::rnotplainstr;
        return false;
    }
    QFile f;
    bool ok = f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (ok) data = f.readAll();
    if (!ok || f.error() != QFileDevice::NoError) {
        error = f.errorString();
        ok = false;
    }
    if (!f.isOpen()) ::close(fd);
    return ok;
}

bool removeEntry(const QString &path, QString &error)
{
    struct stat st {};
    if (!lstatPath(path, st)) return true;
    if (S_ISDIR(st.st_mode)) {
        error = systemError(EISDIR);
        return false;
    }
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return true;
    error = systemError(errno);
    return false;
}

int createPlainFile(const QString &path, QString &error)
{
    if (!removeEntry(path, error)) return -1;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) error = systemError(errno);
    return fd;
}

bool writeAll(int fd, const QByteArray &data, QString &error)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = systemError(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += n;
    }
    return true;
}

bool writePlainFile(const QString &path, const QByteArray &data, QString &error)
{
    const int fd = createPlainFile(path, error);
    if (fd < 0) return false;
    if (!writeAll(fd, data, error)) {
        ::close(fd);
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    if (!synced) error = systemError(errno);
    ::close(fd);
    return synced;
}

void logLine(bool isProcedure, const QString &methodName, const QString &d1, const QString &d2,
             const QString &d3, const QString &d4, const QString &d5, const QString &d6)
{
    if (!DebugOn) return;
    QString line = "[" + QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) + "] "
                   + (isProcedure ? QStringLiteral("procedure ") : QStringLiteral("function "))
                   + methodName;
    if (!d1.isEmpty()) line += " : " + d1;
    for (const QString *d : {&d2, &d3, &d4, &d5, &d6})
        if (!d->isEmpty()) line += ", " + *d;
    // The log lies in a user's folder: a link put in its place since it was
    // made is never followed, and only a regular file is written.
    const int fd = ::open(QFile::encodeName(LogFile).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const QByteArray bytes = line.toUtf8() + "\n";
        if (::write(fd, bytes.constData(), size_t(bytes.size())) < 0) {
            // A line that cannot be added is lost; the run goes on.
        }
    }
    ::close(fd);
}
