// Switching the debug log on and off. Switching on starts a fresh file for
// the day in the user's Desktop folder (or the home folder when there is no
// Desktop) with a report of the system as the last start-up scan found it;
// logLine then adds one line per logged step.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

class TLabelGTK;

// on: the new state of the "Enable debugging" box. pathLabel (may be null)
// shows where the log goes; headRows start the new file (the report of the
// system, from the caller, which knows the inventory).
void EnableDebug(bool on, TLabelGTK *pathLabel, const QStringList &headRows = {});

// The folder whose sub-folders are the home folders ("/home"; tests point
// it elsewhere). Returns the previous one.
QString setDebugHomeRoot(const QString &root);
QString debugHomeRoot();
// The command that lists the home folders under the root.
QString debugHomeCommand();

// The home folder of the user who started Wrenbolt: pkexec's PKEXEC_UID,
// else sudo's SUDO_UID, else the program's own user when that is not root;
// empty when none is known or its folder does not exist (then the first
// folder under the home root is taken).
QString startingUserHome();
// How a user id becomes a home folder (the password database; tests set
// their own). Returns the previous lookup.
using THomeLookup = std::function<QString(uint uid)>;
THomeLookup setUserHomeLookup(THomeLookup lookup);

// The log file name for a day: "yyyymmdd-wrenbolt.log".
QString debugLogName(const QDate &day);
