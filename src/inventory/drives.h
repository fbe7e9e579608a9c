// The drives of the running system (and the drive of a backup set), the
// inventory of all drives with its lookups, the boot-drive mark, the
// operating-system search, the free-space check and the FAT32 split rule.
#pragma once

#include "Info.h"
#include "partitions.h"
#include "types.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TDrive {
public:
    TDrive() = default;

    QString DevName;                 // kernel name without "/dev/": sda, nvme0n1
    TActionType Action = acNone;     // role in the operation being prepared
    bool BootDrive = false;          // the running system was started from it
    QString Model;
    int32_t SectorSize = 512;        // logical sector size in bytes
    QString TableType;               // "gpt", "msdos", "loop", "unknown"
    QString Serial;
    QString PartPrefix;              // "" for sd* drives, "p" for all others
    int32_t FirstStart = 2048;       // lowest start sector of any partition
    int64_t SizeBlocks = 0;          // KiB
    int32_t PartCount = 0;
    TPartList Parts;                 // owned

    // The partition separator for a drive name: "" for sd*, else "p".
    static QString PrefixFor(const QString &devName);

    // Model, SectorSize, TableType, Serial, FirstStart and SizeBlocks from
    // the program-wide SysInfo (or the given reader), given DevName.
    void ReadDrive();
    void ReadDrive(const TSysInfo &info);

    QString ShortDesc() const;
    // The drive as a confirmation names it: device name, model, size and
    // serial (when it has one), so that two drives of one model differ.
    QString IdentText() const;
    QString HintText() const;
    void WriteReport(QStringList &lines) const;

    bool NoTable() const { return TableType == QLatin1String("loop"); }
    bool UnknownTable() const { return TableType == QLatin1String("unknown"); }

    // --- Implemented with the imaging engine (src/engine/) ---
    // Saves (acBackup), writes back (acRestore), copies to the target drive
    // (acClone, fileName unused) or writes fitted to this drive (acCloneF)
    // the partition table; false after an error message. A table write
    // waits for the kernel and udev (a second or more): idle is called
    // meanwhile.
    bool sfdisk(TWrenType kind, const QString &fileName, const std::function<void()> &idle = {},
                const TDrive *target = nullptr);
    // Copies the boot code area in front of the first partition into fileName.
    bool GrubBackup(const QString &fileName);
    // Writes the boot code of a backup set's ".grub" file onto this drive;
    // the set's table file (tableFile, by default fileName with its ".grub"
    // ending made ".sfdisk") says gpt or msdos. False after a message, also
    // when that file cannot be read.
    bool GrubRestore(const QString &fileName, const QString &tableFile = QString());
    // Copies this drive's boot code onto target.
    bool GrubClone(const TDrive &target);
    // Fills TableType and Parts from a saved sfdisk dump (SectorSize is set
    // before); false when a number in it could not be read.
    bool Readsfdisk(const QString &fileName);
};

// All drives of the running system, in the order parted lists them; the
// list owns them.
class TSystem {
public:
    TSystem() = default;
    TSystem(const TSystem &) = delete;
    TSystem &operator=(const TSystem &) = delete;

    int Count() const { return int(items_.size()); }
    TDrive *Items(int i) const { return items_.at(size_t(i)).get(); }
    TDrive *operator[](int i) const { return Items(i); }
    TDrive *Add(std::unique_ptr<TDrive> drive);
    TDrive *Add() { return Add(std::make_unique<TDrive>()); }
    void Clear() { items_.clear(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    // The drive whose DevName begins text (the longest such name, so that
    // "sdab1" finds sdab and not sda), or -1.
    int IndexOfDrive(const QString &text) const;
    // The last drive whose Action is role, or -1; that drive or nullptr.
    int IndexOfAction(TActionType role) const;
    TDrive *DriveWithAction(TActionType role) const;
    // Gives the drives of that role acNone, their ticks left as they are.
    void DropAction(TActionType role);
    // Unticks the partitions of every drive with that role (every drive for
    // acNone) and gives those drives acNone.
    void ClearAction(TActionType role);
    // The drive a backup was taken from, or -1 after a message.
    int FindModel(const QString &model, const QString &serial) const;
    // Whether the partition that text begins with has an operating system.
    bool HasOS(const QString &text) const;
    // Attaches os-prober's system names to partitions; the number of lines
    // os-prober wrote.
    int ReadOSList(const std::function<void()> &idle = {});
    // Marks the drive the running system was started from.
    void FindBootDrive();
    // Whether the ticked partitions of the source fit on the destination
    // partition (asking the user when only compression makes them fit).
    bool CheckSpace() const;
    // The same check for a destination named name with availableKiB free
    // (a network share).
    bool CheckSpaceAt(const QString &name, int64_t availableKiB) const;
    // Forces split image files while the destination is FAT32 (on) and
    // takes that back afterwards (off).
    void SetFat32Split(bool on);
    // Unmounts, after a sync, every partition of these drives that this
    // program mounted itself (under /mnt/wrenbolt/); a failure is said.
    void UnmountOurs();

private:
    std::vector<std::unique_ptr<TDrive>> items_;
};

// The program-wide inventory and reader, rebuilt by every start-up scan
// (nullptr before the first one).
extern TSystem *DriveList;

// The backup file options of the settings page (compressed by default).
// The free-space check reads them and the FAT32 rule adds or removes the
// split bit; the settings panel sets them from its boxes.
extern TBackSet BackSet;
// The compressor of compressed backups (the settings page; gzip by default).
extern TCompressor BackCompressor;
// The size of one piece of a split image, in MiB (2048 by default; tools
// that test split sets lower it to get several pieces from small drives).
extern int SplitPieceMiB;
// Whether a backup checks every image it wrote before it ends (the
// settings page; off by default).
extern bool VerifyAfterBackup;
// Whether the user ticked "split" on the settings page; the settings panel
// installs its own test here (until then: not ticked).
extern std::function<bool()> SplitTicked;

// The three counters a scan reports.
enum TUpdateType { udrive = 0, upart = 1, uOS = 2 };

// What a scan tells as it goes, for a window that shows it (each may be
// empty).
struct TScanProgress {
    // A new step begins (its text).
    std::function<void(const QString &text)> step;
    // Called between short waits for a command that may take seconds
    // (udev settling, os-prober), so that the window stays painted.
    std::function<void()> idle;
    // The drives to read are known (parts -1), then the partitions too.
    std::function<void(int drives, int parts)> totals;
    // One counter moved: drives read, partitions read, systems found.
    std::function<void(TUpdateType kind, int value)> count;
};

// The whole scan, the one the start-up window shows and the one after a
// run: a new SysInfo and DriveList (the old ones freed first), drives read,
// partitions created and read, operating systems attached and the boot
// drive marked. Returns the number of lines os-prober wrote.
int scanSystem(const TScanProgress &progress = {});

// The steps of that scan, for a window that shows them one by one.
// Creates the drives of the names parted listed, in parted's order, each
// with its name, separator, partition count and an empty partition list.
void createDrives(TSystem &system, const TSysInfo &info);
// Creates the partitions of one drive from its dump (or the one
// whole-drive partition "0" of a "loop" drive).
void createParts(TDrive &drive, const TSysInfo &info);
