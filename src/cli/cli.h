// The command line, wrenbolt-cli: the drives as the scan sees them, and
// backup, restore, clone and verify with the choices the panels offer as
// options, the same checks and refusals, the confirmation asked on the
// terminal and the run shown there.
#pragma once

#include "terminal.h"

#include <QString>
#include <QStringList>

// How an invocation ends.
enum TCliExit {
    ceComplete = 0, // the operation ran to its end, every step complete
    ceFailed = 1,   // the run failed or was cancelled
    ceRefused = 2,  // a choice was refused, or the command line is wrong
    ceNotRoot = 3,  // not started as root
};

// Runs one command (args without the program name) and returns its exit
// status. isRoot: the program runs with root rights (nothing but the help
// runs without).
int runCli(const QStringList &args, TCliIo &io, bool isRoot);

// The help text.
QString cliUsage();
