// What a confirmation names before an operation writes: its title, where
// the data comes from and where it goes, and the partitions with their
// marks. The confirmation window lays it out; the command line prints it.
#pragma once

#include "run.h"

#include <QString>
#include <QStringList>

class TDrive;

// The rows of a set's contents as they will be written onto target: the
// table first, then each partition under the target's name and separator
// with the backed-up partition's number.
QStringList setRowsOnTarget(const TDrive &setDrive, const TDrive &target);

// The whole confirmation of a run's input as lines of text (backup,
// restore, clone and clone from file): a title line, then the source and
// destination, each partition row marked "[x]" or "[ ]". Empty when the
// input lacks a drive it needs.
QStringList confirmationText(const TRunInput &in);
