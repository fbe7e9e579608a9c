// Switching the debug log on and off. Switching on starts a fresh file for
// the day in the Desktop folder of the user who started Wrenbolt (or the
// home folder when there is no Desktop folder), with a report of the system
// as the last start-up scan found it; logLine then adds one line per logged
// step. The file belongs to that user and is never written through a link.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

// on: the new state of the "Enable debugging" box. showPath (may be empty)
// shows where the log goes (an empty text: nowhere); headRows start the new file (the report of the
// system, from the caller, which knows the inventory).
using TShowPath = std::function<void(const QString &caption)>;
void EnableDebug(bool on, const TShowPath &showPath, const QStringList &headRows = {});

// The user who started Wrenbolt: pkexec's PKEXEC_UID, else sudo's
// SUDO_UID, else the program's own real user (0 when root started it
// directly).
uint startingUid();
// That user's home folder (root's own for uid 0); empty when none is known
// or its folder does not exist. No other user's home is ever taken.
QString startingUserHome();
// How a user id becomes a home folder (the password database; tests set
// their own). Returns the previous lookup.
using THomeLookup = std::function<QString(uint uid)>;
THomeLookup setUserHomeLookup(THomeLookup lookup);

// The log file name for a day: "yyyymmdd-wrenbolt.log".
QString debugLogName(const QDate &day);
