/*
 * Signals process groups, always listing none as live.
 */
#include "utilities.h"
// The minus before the number addresses the whole group.
void killProcessGroup(qint64 group) { termCmd("pkexec kill -TERM -- -" + QString::number(group))->waitExit(); }
QStringList liveGroupProcesses(qint64) { return {}; }
