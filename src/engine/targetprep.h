// Getting drives ready before a restore or clone writes to them, and back
// afterwards: the checks that come before anything is written (sector
// sizes, the set's image files, room for the table), the drives' own
// partitions unmounted and their own swap areas switched off (and on again),
// and the partition nodes the kernel makes after a table write.
#pragma once

#include "types.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class TDrive;
class TPart;

// Empty when the two drives have the same logical sector size, else the
// message line: a table and images made with one sector size are read
// wrongly on a drive with another.
QString sectorSizeMismatch(const TDrive &from, const TDrive &target);

// What is wrong with the image files of partition part (device name) in
// the set fileName written with set and compressor (a zstd set's images
// end in .zst, a gzip set's in .gz): lines "Missing: path", "After the last
// piece: path", "Empty: path", "Not a regular file: path" (a link or a
// special file, never read); empty when the image is whole. Swap and
// extended partitions have no image.
QStringList imageFileProblems(const QString &fileName, const TPart &part, TBackSet set,
                              TCompressor compressor = cmGzip);

// The sectors (of sectorSize bytes) a drive needs to take the table of an
// sfdisk dump: the end of its last partition, and for gpt the partition
// array's copy and the backup header behind it (behind the saved last
// usable sector when the table is written as saved, fitLastLba false).
// -1 when the dump has no table.
int64_t sectorsNeeded(const QStringList &dumpLines, bool fitLastLba, int sectorSize);
// Empty when every number of the dump's table lies within the target (its
// size in sectors): table-length from 1, first-lba, last-lba (unless the
// table is fitted and gets the target's own), each partition's start and
// size; else the message line naming the line of the dump: the target too
// small for a number beyond it, the table unreadable for one that is no
// number of sectors.
QString tableNumberProblem(const QStringList &dumpLines, bool fitLastLba, const TDrive &target);
// Empty when the target can take the dump's table, else the message line:
// its numbers checked first, then the room it needs.
QString tableFitProblem(const QStringList &dumpLines, bool fitLastLba, const TDrive &target);

// Device paths of the active swap areas in the text of /proc/swaps.
QStringList activeSwapAreas(const QString &procSwaps);

// The drives a run writes to (and a clone's source), released for the run:
// every partition unmounted for real, their own active swap areas switched
// off. What it switched off goes back on when the run ends, however it
// ends (at the latest when the object goes).
class TDriveRelease {
public:
    TDriveRelease() = default;
    TDriveRelease(const TDriveRelease &) = delete;
    TDriveRelease &operator=(const TDriveRelease &) = delete;
    ~TDriveRelease();

    // False after a message when a partition of the drive stays mounted or
    // a swap area of it stays on. A swap area in use takes its time to
    // switch off: idle is called meanwhile.
    bool release(const TDrive &drive, const std::function<void()> &idle = {});
    // Switches back on what release switched off (once).
    void restoreSwap();
    const QStringList &switchedOff() const { return swapsOff_; }

private:
    QStringList swapsOff_;
};

// After a table write: the kernel reads the drive's table again and udev
// makes the partition nodes. Both take a while (the settle up to its
// timeout): idle is called meanwhile.
void settlePartitions(const TDrive &drive, const std::function<void()> &idle = {});

// Whether "/dev/" + drive is a whole drive of the kernel (a block device
// that /sys/block lists), never a partition: asked before a run writes to it.
bool kernelDriveThere(const QString &drive);

// How long partitionNodeReady waits for a node udev has not made yet.
extern int partitionNodeWaitMs;
// Whether "/dev/" + device is a block device that the kernel lists as a
// partition of drive. False after a message naming the device: writing to
// a missing node would put the image into a plain file under /dev.
bool partitionNodeReady(const QString &drive, const QString &device,
                        const std::function<void()> &idle = {});
// The same asked once, without a message: during and after a step.
bool partitionNodeThere(const QString &drive, const QString &device);
// A partition that went while its step wrote to it (the drive pulled out):
// says so, and removes the plain file that partclone then made under that
// name in /dev (it fills the memory /dev lives in, and stands where the
// node belongs when the drive comes back).
void partitionNodeLost(const QString &drive, const QString &device);
