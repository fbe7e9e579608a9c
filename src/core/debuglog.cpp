#include "debuglog.h"

#include "GTKlabel.h"
#include "Info.h"
#include "drives.h"
#include "fdialog.h"
#include "il8nstrings.h"
#include "utilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

using namespace il8nstrings;

namespace {

QString &homeRoot()
{
    static QString root = QStringLiteral("/home");
    return root;
}

const QString kRule = QString(80, u'-');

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

} // namespace

QString setDebugHomeRoot(const QString &root)
{
    QString old = homeRoot();
    homeRoot() = root.isEmpty() ? QStringLiteral("/home") : root;
    return old;
}

QString debugHomeRoot() { return homeRoot(); }

QString debugHomeCommand()
{
    const QString root = shellEscape(homeRoot());
    return "find " + root + " -maxdepth 1 -type d | grep " + root + "/";
}

QString debugLogName(const QDate &day)
{
    return day.toString(QStringLiteral("yyyyMMdd")) + "-wrenbolt.log";
}

QStringList debugHeadTools(const QDate &day)
{
    QStringList rows;
    rows << day.toString(QStringLiteral("yyyyMMdd")) + " Wrenbolt log"
         << "Version: " + QString::number(WRENBOLT_VERSION_NUMBER) + " " + rverdatestr
         << "email this file to " + QStringLiteral(WRENBOLT_SUPPORT_EMAIL) << kRule;
    if (SysInfo) SysInfo->ReportPartedMachine(rows);
    rows << kRule;
    if (SysInfo) SysInfo->ReportPartedHuman(rows);
    rows << kRule;
    if (SysInfo) SysInfo->ReportDumps(rows);
    return rows;
}

QStringList debugHeadAnalysis()
{
    QStringList rows{QStringLiteral("Wrenbolt system analysis")};
    if (DriveList) {
        for (const auto &d : *DriveList) {
            d->WriteReport(rows);
            for (const auto &p : d->Parts) p->WriteReport(rows);
        }
    }
    rows << kRule << QStringLiteral("START LOG");
    return rows;
}

void EnableDebug(bool on, TLabelGTK *pathLabel)
{
    if (!on) {
        DebugOn = false;
        if (pathLabel) pathLabel->FitCaption(QString());
        return;
    }
    const QString command = debugHomeCommand();
    QStringList homes;
    runToList(command, homes);
    homes.removeAll(QString());
    if (homes.isEmpty()) {
        DebugOn = false;
        WrenMsg(rdebugtitlestr, {rdebugerrstr, command, rdebugerrstr2}, mtInformation, {mbOK});
        return;
    }
    const QString home = homes.first();
    const QDate today = QDate::currentDate();
    const QString desktop = home + "/Desktop";
    LogFile = QDir(desktop).exists() ? desktop + "/" + debugLogName(today)
                                     : home + "/" + debugLogName(today);
    if (pathLabel) pathLabel->FitCaption(rdebuginfo + LogFile);
    QCoreApplication::processEvents();

    // A fresh file each time debugging is switched on; a log that cannot
    // be written is said once here instead of being lost line by line.
    if (!writeLines(LogFile, debugHeadTools(today), QIODevice::Truncate)
        || !writeLines(LogFile, debugHeadAnalysis(), QIODevice::Append)) {
        DebugOn = false;
        WrenMsg(rdebugtitlestr, {rdebugwritestr, LogFile, rdebugerrstr2},
                mtError, {mbOK});
        return;
    }
    DebugOn = true;
}
