// A set's layout onto a target of another size: the one check any front
// end calls to learn whether a set goes onto a target as saved, fitted, or
// not at all, and the plan the restore then writes.
#pragma once

#include "layoutplan.h"
#include "verdict.h"

#include <QList>
#include <QString>
#include <QStringList>

class TDrive;
class TPart;
class TSystem;

// How a set's table goes onto a target.
enum TFitNeed {
    fnAsSaved,  // the saved layout fits; it may be grown on request
    fnFitted,   // only a fitted (shrunk) layout goes on it
    fnNoRoom,   // not even that: the data does not fit
};

struct TFitVerdict {
    TFitNeed need = fnAsSaved;
    TLayoutPlan plan;     // the plan (fitted, or grown when asked for)
    QString refusal;      // fnNoRoom: the message line with the numbers
};

// The fit entries of the set's (or a clone's source drive's) partitions:
// the role each has by its type, filesystem and whether the run writes it
// (selectMap as the run's input, element i + 1 partition i), the used space
// its image holds.
QList<TFitPart> fitPartsOf(const TDumpTable &table, const TDrive &set, const QList<bool> &selectMap);

// Whether and how the set's table (dump) goes onto target: as saved when
// it fits (then, with grow, a plan that fills the target), else the plan
// that shrinks it, else the refusal with its numbers. fitLastLba: the
// saved last usable sector is fitted anyway (clone from file).
TFitVerdict fitVerdict(const QStringList &dump, const TDrive &set, const QList<bool> &selectMap,
                       const TDrive &target, bool fitLastLba, bool grow);

// What the scratch file of a shrinking partition costs in its folder:
// partclone writes only the used blocks of a sparse file and the shrink
// moves some about; a filesystem without sparse files (FAT, exfat) takes
// the partition's whole size. Bytes.
int64_t scratchCost(const TPart &part, bool sparse);
bool sparseFiles(const QString &fsType);

// The largest scratch file a plan needs: the partition of source (selectMap
// as the run's input) that shrinks with the most used data, its cost in a
// folder with or without sparse files. No bytes when nothing shrinks.
struct TScratchNeed {
    int64_t bytes = 0;
    QString part; // its name, "sdb2"
};
TScratchNeed scratchNeed(const TDrive &source, const QList<bool> &selectMap, const TLayoutPlan &plan, bool sparse);

// Where a clone drive to drive that shrinks puts its scratch files: a
// folder on a mounted partition of a third drive (neither source nor
// target) with room for the largest one. An empty folder is picked: the
// mounted partition of another drive with the most room; a given one (the
// user's choice) is checked. Refused, naming what is needed, when there is
// no such place; ok with no folder when the plan shrinks nothing.
TVerdict scratchFolderVerdict(const TSystem &system, const TDrive &source, const TDrive &target,
                              const TLayoutPlan &plan, QString &folder);

// Where a restore puts its scratch files: the set's folder on holder, the
// partition that holds the set (its free room as the scan measured it).
// Refused, naming what is needed, when that is short of the largest one
// (selectMap as the run's input).
TVerdict setScratchVerdict(const TPart &holder, const QString &folder, const TDrive &set,
                           const QList<bool> &selectMap, const TLayoutPlan &plan);

// The source drive's table as the clone reads it (sfdisk's dump), and the
// set's saved table; empty when it cannot be read.
QStringList driveDump(const TDrive &drive);
QStringList setDump(const QString &setFile);

// The fit the panels chose for the next restore, clone from file or
// clone drive to drive, taken into the run's input when it starts
// (TRunInput::fitTable, growToFill, scratchFolder): the layout fitted to
// a smaller target, grown to fill a larger one, and a clone's scratch
// folder. Off by default; a panel clears them with every new target.
extern bool FitToTarget;
extern bool GrowToFill;
extern QString ScratchFolder;
// Clears all three.
void clearFitChoice();
