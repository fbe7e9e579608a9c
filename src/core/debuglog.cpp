/*
 * Turns the debug log on or off and works out where its file lies. EnableDebug asks
 * startingUserHome for a home folder, falls back to the first folder the find command lists,
 * chooses Desktop or the home itself, and writes the head rows. DebugOn becomes true only after
 * that write succeeded, and the failure paths set it to false. The home root and the user lookup
 * are function-level statics that the two setters replace.
 */
#include "debuglog.h"

#include "GTKlabel.h"
#include "fdialog.h"
#include "il8nstrings.h"
#include "utilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

using namespace il8nstrings;

namespace {

QString &homeRoot()
{
    static QString root = QStringLiteral("/home");
    return root;
}

bool writeLines(const QString &path, const QStringList &lines, QIODevice::OpenMode mode)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | mode)) return false;
    QByteArray text;
    for (const QString &l : lines) text += l.toUtf8() + '\n';
    const bool ok = f.write(text) == text.size();
    f.close();
    return ok;
}

THomeLookup &homeLookup()
{
    // A user id without a password entry gives an empty string, which startingUserHome skips.
    static THomeLookup lookup = [](uint uid) {
        const struct passwd *pw = getpwuid(uid_t(uid));
        return pw && pw->pw_dir ? QString::fromLocal8Bit(pw->pw_dir) : QString();
    };
    return lookup;
}

} // namespace

THomeLookup setUserHomeLookup(THomeLookup lookup)
{
    THomeLookup old = homeLookup();
    homeLookup() = std::move(lookup);
    return old;
}

QString startingUserHome()
{
    // Started through pkexec or sudo the program runs as root; the log
    // belongs on the desktop of whoever asked, never on another user's.
    QList<uint> uids;
    // PKEXEC_UID is tried before SUDO_UID. An unset variable reads as an empty string, fails
    // toUInt and adds no id.
    for (const char *name : {"PKEXEC_UID", "SUDO_UID"}) {
        bool ok = false;
        const uint uid = qEnvironmentVariable(name).trimmed().toUInt(&ok);
        if (ok) uids << uid;
    }
    // Root's own id is left out, so a plain root session finds no home here and EnableDebug goes
    // on to the find command.
    if (getuid() != 0) uids << uint(getuid());
    for (const uint uid : uids) {
        const QString home = homeLookup() ? homeLookup()(uid) : QString();
        if (!home.isEmpty() && QDir(home).exists()) return home;
    }
    return QString();
}

QString setDebugHomeRoot(const QString &root)
{
    QString old = homeRoot();
    homeRoot() = root.isEmpty() ? QStringLiteral("/home") : root;
    return old;
}

QString debugHomeRoot() { return homeRoot(); }

QString debugHomeCommand()
{
    // find also lists the root itself; the grep for the root plus a slash drops that line and
    // keeps the sub-folders.
    const QString root = shellEscape(homeRoot());
    return "find " + root + " -maxdepth 1 -type d | grep " + root + "/";
}

QString debugLogName(const QDate &day)
{
    // Capital MM is the month, since mm would mean minutes; the fifth of March gives a name with
    // 0305 before the dash.
    return day.toString(QStringLiteral("yyyyMMdd")) + "-wrenbolt.log";
}

void EnableDebug(bool on, TLabelGTK *pathLabel, const QStringList &headRows)
{
    if (!on) {
        DebugOn = false;
        if (pathLabel) pathLabel->FitCaption(QString());
        return;
    }
    QString home = startingUserHome();
    if (home.isEmpty()) {
        const QString command = debugHomeCommand();
        QStringList homes;
        runToList(command, homes);
        homes.removeAll(QString());
        if (homes.isEmpty()) {
            DebugOn = false;
            WrenMsg(rdebugtitlestr, {rdebugerrstr, command, rdebugerrstr2}, mtInformation, {mbOK});
            return;
        }
        home = homes.first();
    }
    const QDate today = QDate::currentDate();
    const QString desktop = home + "/Desktop";
    LogFile = QDir(desktop).exists() ? desktop + "/" + debugLogName(today)
                                     : home + "/" + debugLogName(today);
    if (pathLabel) pathLabel->FitCaption(rdebuginfo + LogFile);
    QCoreApplication::processEvents();

    // A fresh file each time debugging is switched on; a log that cannot
    // be written is said once here instead of being lost line by line.
    if (!writeLines(LogFile, headRows, QIODevice::Truncate)) {
        DebugOn = false;
        WrenMsg(rdebugtitlestr, {rdebugwritestr, LogFile, rdebugerrstr2},
                mtError, {mbOK});
        return;
    }
    DebugOn = true;
}
