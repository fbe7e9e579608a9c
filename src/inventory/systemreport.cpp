/*
 * Builds the opening rows of a debug log as a list of strings, the tool listings first and then
 * the scanned drives, each followed by its partitions.
 */
#include "systemreport.h"

#include "Info.h"
#include "drives.h"
#include "il8nstrings.h"

using namespace il8nstrings;

namespace {
const QString kRule = QString(80, u'-');
} // namespace

QStringList debugHeadTools(const QDate &day)
{
    QStringList rows;
    rows << day.toString(QStringLiteral("yyyyMMdd")) + " Wrenbolt log"
         << "Version: " + QString::number(WRENBOLT_VERSION_NUMBER) + " " + rverdatestr
         << "email this file to " + QStringLiteral(WRENBOLT_SUPPORT_EMAIL) << kRule;
    // Without SysInfo the listings drop out but the rules around them stay, leaving four heading
    // rows and two more rules.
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

QStringList debugHeadRows(const QDate &day) { return debugHeadTools(day) + debugHeadAnalysis(); }
