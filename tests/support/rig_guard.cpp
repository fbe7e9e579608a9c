/*
 * Finds the first thing real-drive tests lack, root before the tools in list order; CI counts only
 * as exactly "true".
 */
#include "rig_guard.h"

#include <QStandardPaths>
#include <unistd.h>

bool underCI() { return qgetenv("CI") == "true"; }

QString rigUnavailableReason(const QStringList &tools)
{
    if (geteuid() != 0) return QStringLiteral("needs root for loop devices");
    for (const QString &t : tools)
        if (QStandardPaths::findExecutable(t).isEmpty()) return QStringLiteral("tool missing: ") + t;
    return QString();
}
