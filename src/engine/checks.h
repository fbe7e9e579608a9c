// The checks on a backup set's files, names and marks that decide whether an
// operation may start: where a set may be saved or read from, the name of a
// new set, an earlier set of the same name, the partition-table rule of a
// restore, and which partitions of a set a restore or a verify may take.
// Each returns a verdict with the message the user sees (the drive checks
// are the inventory's, drivechecks.h); the panels and the command line call
// them alike.
#pragma once

#include "drivechecks.h"
#include "types.h"
#include "verdict.h"

#include <QString>
#include <QStringList>

class TDrive;
class TPart;

// Whether path lies inside the folder mountPoint (a folder of its own name
// or below it, on the same filesystem).
bool insideMount(const QString &path, const QString &mountPoint);
// A set may be saved only on the destination partition mounted at
// mountPoint (not in a place outside it).
TVerdict saveFolderVerdict(const QString &path, const QString &mountPoint);
// A set is read only from the partition chosen for it, mounted at mountPoint.
TVerdict setFileVerdict(const QString &path, const QString &mountPoint);

// The backup file options a backup onto destination writes with: a fat32
// destination splits the images whatever the options say.
TBackSet backupModeFor(TBackSet set, const TPart &destination);
// A name every file of the set can carry: no double quote (a file dialog
// reads one as the start of a list of names), and the set's longest file
// name, for the Selected partitions of source (when given) under mode,
// within what the filesystem of folder allows.
TVerdict setNameVerdict(const QString &fileName, const QString &folder, const TDrive *source, TBackSet mode);
// A set of the same name in the folder is replaced only when the user says
// so (a question; ok when there is none).
TVerdict replaceSetVerdict(const QString &fileName);

// Whether a saved sfdisk dump (of the drive then named savedDrive) describes
// the same partitions as the current dump of currentDrive; why gets the
// first difference (the saved line under the drive's present name).
bool sameTable(const QStringList &saved, const QString &savedDrive, const QStringList &current,
               const QString &currentDrive, QStringList &why);
// The table rule of a restore: the table may be left as it is only while
// the target's table is still the one saved in the set setFile (of the drive
// then named savedDrive). Reads the target's table with sfdisk.
TVerdict tableUnchangedVerdict(const QString &setFile, const QString &savedDrive, const TDrive &target);

// An extended partition is part of the partition table: a restore writes
// it exactly when it writes the table. Told by its type, never by its row's
// text (a label or a GPT name may say "extended" or "swap").
bool followsTable(const TPart &part);

// Whether a partition of a set may be unticked or ticked for a restore
// (tableTicked: the table row is ticked). When not, mark is the state the
// row keeps: a partition not in the set stays unticked, an EFI partition
// stays ticked with the table, an extended partition follows the table.
TVerdict restoreMarkVerdict(const TPart &part, bool tableTicked, bool &mark);
// Whether a partition of a set may be ticked for a verify: one whose image
// is in the set and that partclone.chkimg can read.
TVerdict verifyMarkVerdict(const TPart &part);
