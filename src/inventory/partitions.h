// One partition of a drive (of the running system or of a backup set) and
// the owning list of a drive's partitions.
#pragma once

#include "types.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class TSysInfo;

class TPart {
public:
    TPart() = default;

    bool RootFs = false;             // mounted at "/": holds the running system
    QString DevPrefix;               // drive name + separator: sda, nvme0n1p
    QString Number;                  // "1", "12"; "0" = filesystem on the whole drive
    QString MountPoint;              // empty when not mounted (and for active swap)
    int64_t Start = 0;               // first sector
    int32_t SectorSize = 0;          // the drive's logical sector size in bytes
    int64_t SizeBlocks = 0;          // KiB
    int64_t UsedBlocks = 0;          // KiB
    QString PartType = QStringLiteral("primary"); // "primary", "logical", "extended"
    QString FsType;                  // "ext4", "fat32", "swap", "unknown", ...
    QString PartName;                // GPT partition name
    QString FsLabel;
    QString OsName;                  // set by the operating-system search
    QString Flags;                   // parted's flags text, "boot, esp"
    QString Uuid;                    // filesystem UUID, or the dump's "uuid="
    bool Selected = false;           // ticked by the user / imaged in the backup
    bool EfiPart = false;            // EFI system partition

    // DevPrefix + Number: the name that begins the partition's rows.
    QString Name() const { return DevPrefix + Number; }
    // The kernel device name (without "/dev/"): Name(), or for Number "0"
    // the drive itself (nvme0n1p + "0" gives nvme0n1).
    QString DeviceName() const;

    // Fills every other field from the program-wide SysInfo (or the given
    // reader); DevPrefix, Number and SectorSize are set before. May mount
    // the partition read-only for a moment to measure its used space.
    void ReadPart();
    void ReadPart(const TSysInfo &info);

    // Start, SizeBlocks, Uuid and PartName from one partition line of an
    // sfdisk dump; Number gets the whole device name (sda1). False when the
    // start or size is not a number (the fields read so far stay set).
    bool ReadSfdiskLine(const QString &line, int sectorSize);

    // Texts of the lists, the progress window's steps, the hints and the
    // debug log.
    QString Description() const;
    QString ShortDesc() const;
    QString HintText() const;
    void WriteReport(QStringList &lines) const;

    // Whether the partition can be imaged or hold files: not EFI, not
    // extended, not swap, and flags not exactly "bios_grub".
    bool Imageable() const;

    // Makes sure the partition is mounted; mountPoint gets where (empty when
    // it could not be mounted). An empty folder means "/mnt/wrenbolt/" +
    // the device name. Not writable: mounted read-only with the options of
    // measuringMountOptions, never with fewer.
    // options: mount's own "-o" list for a writable mount (the options a
    // partition had before it was unmounted); empty for the defaults.
    // True when this call mounted it (not when it was mounted already).
    bool Mount(QString &mountPoint, bool writable, const QString &folder = QString(),
               const QString &options = QString());
    // Unmounts the partition if it is mounted; false when that failed.
    bool Unmount();

    // --- Implemented with the imaging engine (src/engine/) ---
    // partclone command line that images the partition into the backup set
    // whose description file is fileName, written with the options set and
    // compressor, split pieces pieceMiB MiB long.
    QString BackStr(const QString &fileName, TBackSet set, TCompressor compressor, int pieceMiB = 2048) const;
    // partclone command line that writes the partition's image from the set
    // fileName (written with set and compressor) onto the partition with the
    // same Number on the drive whose DevName + PartPrefix is targetPrefix.
    QString RestoreStr(const QString &fileName, const QString &targetPrefix, TBackSet set,
                       TCompressor compressor) const;
    // The same into a plain file (sparse, the filesystem's size) with its
    // own log, for a filesystem that is shrunk before it goes onto the
    // target; empty for one partclone copies raw.
    QString RestoreToFileStr(const QString &fileName, const QString &file, const QString &log, TBackSet set,
                             TCompressor compressor) const;
    // partclone command line that copies the partition onto the partition
    // with the same Number on targetPrefix.
    QString CloneStr(const QString &targetPrefix) const;
    // Whether partclone has a program of its own for the filesystem. The
    // rest is copied raw by partclone.dd, and partclone.chkimg cannot check
    // such an image.
    static bool hasOwnImager(const QString &fsType);
    // Those filesystem names, exactly as FsType holds them.
    static const QStringList &ownImagers();
    // partclone.chkimg command line that checks the partition's image in the
    // set fileName, written with the options set and compressor.
    QString VerifyStr(const QString &fileName, TBackSet set, TCompressor compressor) const;
    // Recreates the swap partition with the same Number on targetPrefix with
    // this partition's UUID; false after an error message.
    bool RestoreSwap(const QString &targetPrefix) const;
    // The partition's text in a backup description file (after "Partition:"
    // + name), given the source drive's table type.
    QString BackupLine(const QString &tableType) const;
    // Fills the partition from its "Partition:" line and the "Blocks:" line
    // after it; false when the blocks value is not a number.
    bool ReadBackupLine(const QString &tableType, const QString &line, const QString &blocksLine);

private:
    QString restoreLine(const QString &fileName, const QString &log, const QString &output, bool rawFile,
                        TBackSet set, TCompressor compressor) const;
};

// The "-o" option values that keep a read-only mount of the filesystem
// from writing to the device (no log or journal replay), for a mount that
// only measures used space; alternatives in the order to try them, an empty
// value for a plain read-only mount.
QStringList measuringMountOptions(const QString &fsType);

// The partitions of one drive, in the order of its partition table; the
// list owns them.
class TPartList {
public:
    TPartList() = default;
    TPartList(const TPartList &) = delete;
    TPartList &operator=(const TPartList &) = delete;
    TPartList(TPartList &&) = default;
    TPartList &operator=(TPartList &&) = default;

    int Count() const { return int(items_.size()); }
    bool isEmpty() const { return items_.empty(); }
    TPart *Items(int i) const { return items_.at(size_t(i)).get(); }
    TPart *operator[](int i) const { return Items(i); }
    // Appends a partition (taking ownership) and returns it.
    TPart *Add(std::unique_ptr<TPart> part);
    TPart *Add() { return Add(std::make_unique<TPart>()); }
    void Clear() { items_.clear(); }

    // The first partition whose Name() followed by one blank begins text,
    // or -1 (a row "sda1 • ..." finds sda1, never sda10).
    int IndexOf(const QString &text) const;
    // The partition whose Name() equals name exactly, or nullptr.
    TPart *ByName(const QString &name) const;

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::unique_ptr<TPart>> items_;
};
