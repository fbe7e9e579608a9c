// Making a filesystem smaller or larger with its own tools: the command
// lines of each filesystem's shrink, grow and read-only check, how each
// tool's end is judged (its exit status and its words), and running such a
// list of commands. Swap needs none: it is made anew to its partition's
// size with its UUID and label (TPart::RestoreSwap). xfs and exfat, which
// cannot shrink, are made anew likewise with a copy of their files.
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
// Whether a filesystem that cannot shrink in place (xfs, exfat) is made
// smaller by a new filesystem of the same UUID and label on the smaller
// partition and a copy of its files.
bool shrinksByCopy(const QString &fsType);
// The least size the filesystem's tool accepts at all (btrfs: 256 MiB,
// a new xfs: 300 MiB),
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

// The identity a filesystem made anew keeps: its UUID (exfat: the volume
// serial, "1234-ABCD") and label.
struct TFsIdentity {
    QString uuid;
    QString label;
};
// The command that reads it from a device or image file, and the reading
// of its "KEY=value" lines (values shell-escaped by blkid).
QString identityCommand(const QString &path);
TFsIdentity parseBlkidExport(const QString &text);
// Whether the kernel has a driver of its own for fsType, by the text of
// /proc/filesystems; without one, exfat is mounted by its FUSE driver.
bool kernelHasFs(const QString &procFilesystems, const QString &fsType);

// The commands of a shrink by copy: the filesystem in the image file from
// mounted read-only without any replay (and, for xfs, beside a filesystem
// of the same UUID), a new filesystem of fsType with id made on device,
// mounted in the private mount folder, every file copied with its owner,
// modes, times, links, ACLs and extended attributes (exfat: times; it has
// no others), links never followed, both unmounted and their folders
// removed however the copy ends. Empty for a filesystem shrunk otherwise,
// or when id has no usable UUID. fuse: the kernel has no driver of its
// own (exfat).
QList<TFsCommand> copyCommands(const QString &fsType, const QString &from, const QString &device,
                               const TFsIdentity &id, bool fuse);

// Whether a command ended well: by its status and its words (btrfs says
// ERROR on standard error, ntfsresize names its success).
bool fsCommandSucceeded(const TFsCommand &command, const TCmdResult &result);

// What a failed tool said, at most 1 KiB: from its first line that begins
// with ALERT or ERROR (xfs_repair says why amid its phases), else the end.
QString toolWords(const QString &text);

// Runs the commands in order; at the first failure the rest are left but
// those marked always. False with why set to the failed command and the
// tool's words. idle is called while a command runs; once stop says so,
// the running command is ended and only those marked always run (why
// stays empty).
bool runFsCommands(const QList<TFsCommand> &commands, const std::function<void()> &idle, QString &why,
                   const std::function<bool()> &stop = {});
