// Making a filesystem smaller or larger with its own tools: the command
// lines of each filesystem's shrink, grow and read-only check, how each
// tool's end is judged (its exit status and its words), and running such a
// list of commands. Swap needs none: it is made anew to its partition's
// size with its UUID and label (TPart::RestoreSwap).
#pragma once

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

struct TCmdResult;

// One command of a resize.
struct TFsCommand {
    enum Judge {
        byStatus, // exit status 0
        byFsck,   // e2fsck: 0, or 1 when it corrected errors
    };
    QString line;
    Judge judge = byStatus;
    // Runs also after an earlier command failed (the unmount behind a
    // resize while mounted).
    bool always = false;
};

// Whether the tools here can make such a filesystem smaller, larger.
bool canShrinkFs(const QString &fsType);
bool canGrowFs(const QString &fsType);
// The least size the filesystem's tool accepts at all (btrfs: 256 MiB),
// in bytes; 0 when it sets none.
int64_t fsLeastBytes(const QString &fsType);
// The folder a filesystem that is resized while mounted is mounted on:
// under /mnt/wrenbolt/, named after the device or file.
QString resizeMountFolder(const QString &path);

// The commands that shrink the filesystem in path (a device "/dev/sdb3" or
// a scratch file) to bytes (a multiple of 1 KiB), and those that grow it to
// fill its partition; empty for a filesystem the tools cannot resize that
// way. A checked filesystem first (resize2fs refuses any other); btrfs and
// xfs are resized while mounted (a file through a loop device). A shrunk
// scratch file is cut to the filesystem's new size.
QList<TFsCommand> shrinkCommands(const QString &fsType, const QString &path, int64_t bytes);
QList<TFsCommand> growCommands(const QString &fsType, const QString &path);
// The filesystem's own check that changes nothing: e2fsck -fn, ntfsfix -n,
// btrfs check --readonly, xfs_repair -n, fsck.fat -n. Empty line for one
// without.
TFsCommand checkCommand(const QString &fsType, const QString &path);

// Whether a command ended well: by its status and its words (btrfs says
// ERROR on standard error, ntfsresize names its success).
bool fsCommandSucceeded(const TFsCommand &command, const TCmdResult &result);

// Runs the commands in order; at the first failure the rest are left but
// those marked always. False with why set to the failed command and the
// tool's words. idle is called while a command runs.
bool runFsCommands(const QList<TFsCommand> &commands, const std::function<void()> &idle, QString &why);
