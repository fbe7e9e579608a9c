// A set's layout onto a target of another size: the one check any front
// end calls to learn whether a set goes onto a target as saved, fitted, or
// not at all, and the plan the restore then writes.
#pragma once

#include "layoutplan.h"

#include <QList>
#include <QString>
#include <QStringList>

class TDrive;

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

// The fit the clone panel chose for the next clone from file, taken into
// the run's input when it starts (TRunInput::fitTable, growToFill):
// the set's layout fitted to a smaller target, grown to fill a larger one.
// Both off by default; a panel clears them with every new target.
extern bool FitToTarget;
extern bool GrowToFill;
