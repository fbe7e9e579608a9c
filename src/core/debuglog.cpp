#include "debuglog.h"

#include "dialogs.h"
#include "il8nstrings.h"
#include "utilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace il8nstrings;

namespace {

THomeLookup &homeLookup()
{
    // A user id without a password entry gives an empty string, which startingUserHome skips.
    static THomeLookup lookup = [](uint uid) {
        const struct passwd *pw = getpwuid(uid_t(uid));
        return pw && pw->pw_dir ? QString::fromLocal8Bit(pw->pw_dir) : QString();
    };
    return lookup;
}

// Whether path itself is a folder (not a link to one).
bool isOwnFolder(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What stands at the log's name and must not be written: a link, a FIFO,
// a device, or a file with another name somewhere else (a hard link).
bool foreignEntry(const struct stat &st)
{
    if (S_ISDIR(st.st_mode)) return false; // cannot be opened: a write failure
    return !S_ISREG(st.st_mode) || st.st_nlink > 1;
}

enum TLogStart { lsStarted, lsForeign, lsFailed };

// Starts the log file afresh with the head rows, as a file of the user the
// log is for. The name is never followed: a link put there, or anything
// but a plain file of its own, is refused before a byte is written.
TLogStart startLogFile(const QString &path, uint owner, const QStringList &headRows)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && foreignEntry(st)) return lsForeign;
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return errno == ELOOP || errno == ENXIO ? lsForeign : lsFailed;
    if (::fstat(fd, &st) != 0 || foreignEntry(st)) {
        ::close(fd);
        return lsForeign;
    }
    QByteArray text;
    for (const QString &l : headRows) text += l.toUtf8() + '\n';
    bool ok = ::ftruncate(fd, 0) == 0;
    if (ok && owner != 0 && owner != uint(getuid())) {
        // The user's own log, in the user's folder: theirs to read and
        // delete. A log that cannot be handed over is still written.
        const struct passwd *pw = getpwuid(uid_t(owner));
        if (::fchown(fd, uid_t(owner), pw ? pw->pw_gid : gid_t(-1)) != 0) {
            // Only root can give a file away; the log stays the program's.
        }
    }
    ok = ok && ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    ::close(fd);
    return ok ? lsStarted : lsFailed;
}

} // namespace

THomeLookup setUserHomeLookup(THomeLookup lookup)
{
    THomeLookup old = homeLookup();
    homeLookup() = std::move(lookup);
    return old;
}

uint startingUid()
{
    for (const char *name : {"PKEXEC_UID", "SUDO_UID"}) {
        bool ok = false;
        const uint uid = qEnvironmentVariable(name).trimmed().toUInt(&ok);
        if (ok) return uid;
    }
    return uint(getuid());
}

QString startingUserHome()
{
    // Started through pkexec or sudo the program runs as root; the log
    // belongs to whoever asked, never to another user. Root who started
    // it directly gets it in root's own home.
    const QString home = homeLookup() ? homeLookup()(startingUid()) : QString();
    return !home.isEmpty() && QDir(home).exists() ? home : QString();
}

QString debugLogName(const QDate &day)
{
    // Capital MM is the month, since mm would mean minutes; the fifth of March gives a name with
    // 0305 before the dash.
    return day.toString(QStringLiteral("yyyyMMdd")) + "-wrenbolt.log";
}

void EnableDebug(bool on, const TShowPath &showPath, const QStringList &headRows)
{
    if (!on) {
        DebugOn = false;
        if (showPath) showPath(QString());
        return;
    }
    const uint uid = startingUid();
    const QString home = startingUserHome();
    if (home.isEmpty()) {
        DebugOn = false;
        WrenMsg(rdebugtitlestr, {rdebugerrstr, "uid " + QString::number(uid), rdebugerrstr2}, mtInformation, {mbOK});
        return;
    }
    const QDate today = QDate::currentDate();
    // A Desktop that is a link could lead anywhere, root's own folders too.
    const QString desktop = home + "/Desktop";
    LogFile = isOwnFolder(desktop) ? desktop + "/" + debugLogName(today) : home + "/" + debugLogName(today);
    if (showPath) showPath(rdebuginfo + LogFile);
    QCoreApplication::processEvents();

    // A fresh file each time debugging is switched on; a log that cannot
    // be written is said once here instead of being lost line by line.
    const TLogStart started = startLogFile(LogFile, uid, headRows);
    if (started != lsStarted) {
        DebugOn = false;
        if (showPath) showPath(QString());
        WrenMsg(rdebugtitlestr, {started == lsForeign ? rdebuglinkstr : rdebugwritestr, LogFile, rdebugerrstr2},
                mtError, {mbOK});
        return;
    }
    DebugOn = true;
}
