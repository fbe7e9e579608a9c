// The checks on drives and partitions that decide whether an operation may
// start: which drives may be read or written, the free space of a backup's
// destination, the size a clone needs, the drive a set is restored onto.
// Each returns a verdict with the message the user sees; the panels and the
// command line call them alike. The checks on a set's files and names are
// the engine's (checks.h).
#pragma once

#include "drives.h"
#include "types.h"
#include "verdict.h"

#include <cstdint>

// A drive a backup or a drive-to-drive clone may read: not the boot drive,
// and one with a partition table the program knows.
TVerdict sourceDriveVerdict(const TDrive &drive);
// A drive a backup may write its set onto: any but the source, with a
// partition table the program knows.
TVerdict backupDriveVerdict(const TDrive &drive, const TDrive &source);
// A partition a backup may save its set onto: not a boot area, extended
// or swap partition.
TVerdict destinationPartVerdict(const TPart &part);
// A partition a set may be read from: such a partition whose filesystem
// the scan knows.
TVerdict setPartitionVerdict(const TPart &part);
// Whether the source's ticked partitions fit on the destination partition
// under the backup file options set: a question when only compression makes
// them fit, a refusal when they do not fit.
TVerdict spaceVerdict(const TDrive &source, const TPart &destination, TBackSet set);
// The same for a place named name with available KiB free (a network
// share's folder).
TVerdict spaceVerdictAt(const TDrive &source, const QString &name, int64_t available, TBackSet set);
// A drive a clone may write: neither the source nor the boot drive.
TVerdict cloneTargetVerdict(const TDrive &target, const TDrive &source);
// Where the last partition of drive ends, table end included, in KiB.
int64_t neededSize(const TDrive &drive);
// Whether target is large enough for the source's last partition; fromSet:
// the source is the drive of a backup set (clone from file).
TVerdict cloneSizeVerdict(const TDrive &source, const TDrive &target, bool fromSet);
// The drive a set of setDrive is restored onto: the one of its model and
// serial, never holder (the drive holding the set) nor the boot drive; of
// several, the one of its old name. target is that drive, else nullptr with
// the refusal.
TVerdict restoreTargetVerdict(const TSystem &system, const TDrive &setDrive, const TDrive *holder,
                              TDrive *&target);
// The question asked when that drive has another name than at backup time
// (ok when it has the same).
TVerdict renamedDriveVerdict(const TDrive &setDrive, const TDrive &target);
