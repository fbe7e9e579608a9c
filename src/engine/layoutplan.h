// Fitting a saved partition layout to a target drive of another size: the
// plan of new starts and sizes (pure arithmetic over an sfdisk dump and
// each partition's minimum), its refusal with the numbers when the data
// cannot fit, and the sfdisk dump that writes the plan. Everything but the
// starts, sizes and the GPT's last usable sector stays as saved: order,
// numbers, types, names, partition GUIDs, attributes, the bootable flag,
// the disk identifier.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>

class TPart;

// One partition line of an sfdisk dump, its fields in their order.
struct TDumpPart {
    QString device;                        // "/dev/sda1"
    int64_t start = 0;                     // sectors
    int64_t size = 0;                      // sectors
    // Every field but start and size, as "key" and "value" ("type",
    // "0FC63DAF-..."); a bare word ("bootable") has an empty value.
    QList<QPair<QString, QString>> fields;
    QString field(const QString &key) const;
    bool isExtended() const;               // msdos type 5, f or 85
    // The partition's number: the digits at the end of the device name.
    QString number() const;
};

// An sfdisk dump read into its header lines and partitions.
struct TDumpTable {
    QStringList header;                    // "label: gpt", "first-lba: 2048", ...
    QList<TDumpPart> parts;                // in the dump's order
    QString label() const;                 // "gpt", "dos"
    // The value of a "key: value" header line; empty when there is none.
    QString headerValue(const QString &key) const;
};

// Reads the lines of a dump; false when a partition line has no readable
// start and size, or the dump has no "label:".
bool parseDump(const QStringList &lines, TDumpTable &table);
// The dump's text again, with each partition's start and size as given.
QStringList dumpText(const TDumpTable &table);

// How a partition may change in a fitted layout.
enum TFitRole {
    frFixed,     // keeps its size (EFI, reserved, BIOS boot, raw, not restored)
    frResizable, // its filesystem can be shrunk and grown (or, swap, made anew)
    frGrowOnly,  // can be grown but not shrunk
    // Shrunk by a new filesystem with its UUID and label and a copy of its
    // files (xfs, exfat); grown in place where its tool can (xfs), else
    // kept at its size on a larger target (exfat).
    frCopied,
    // FAT and filesystems without a tool here keep their size.
};

// What the planner knows of one partition besides its line in the dump.
struct TFitPart {
    QString number;          // as in the dump ("2")
    TFitRole role = frFixed;
    int64_t usedBytes = 0;   // the data the image holds (resizable ones)
    int64_t leastBytes = 0;  // the least its filesystem's tool takes at all
    QString fsType;          // the room its tool needs to work in (floorBytes)
};

// The role a partition of a backup set has: by its GPT type, its
// filesystem and whether its image is written at all.
TFitRole fitRole(const QString &fsType, const QString &gptType, bool written);
// The fit entry of a partition of a set (or a source drive): its role and
// the used space its image holds.
TFitPart fitPartOf(const TPart &part, const QString &gptType, bool written);

// The least a resizable partition may get (the data, the room its
// filesystem's own tools need to work in: 2 %, at least 16 MiB; ext and
// btrfs 10 %, at least 64 MiB; xfs made anew 64 MiB more for its log) and the size wished for it (the
// data and headroom: 10 %, at least 256 MiB), both capped by its old size
// and rounded up to whole MiB. Bytes.
int64_t floorBytes(int64_t usedBytes, int64_t oldBytes, const QString &fsType = QString());
int64_t wishBytes(int64_t usedBytes, int64_t oldBytes);

struct TPlannedPart {
    QString number;
    TFitRole role = frFixed;
    bool container = false;  // the msdos extended partition
    bool logical = false;
    int64_t oldStart = 0, oldSize = 0; // sectors
    int64_t newStart = 0, newSize = 0; // sectors
    bool changed() const { return oldStart != newStart || oldSize != newSize; }
    bool shrinks() const { return newSize < oldSize; }
    bool grows() const { return newSize > oldSize; }
};

enum TFitMode {
    fmShrink, // only as small as the target needs: no partition grows
    fmGrow,   // fill the target: no partition shrinks
};

struct TLayoutPlan {
    bool fits = false;
    int sectorSize = 512;
    int64_t targetSectors = 0;
    // The room the partitions may take on the target and what the data
    // needs at the least (refusal: neededBytes > roomBytes).
    int64_t roomBytes = 0;
    int64_t neededBytes = 0;
    int64_t lastLba = -1;    // gpt: the target's last usable sector
    QList<TPlannedPart> parts; // in the dump's order
    const TPlannedPart *part(const QString &number) const;
};

// The plan of the dump's partitions on a target of targetSectors sectors
// of sectorSize bytes. Partitions without an entry in fit keep their size.
// First start as saved (the boot code lies in front of it), every other
// start on a MiB; resizable partitions share the room in proportion to
// their old sizes, each at least its floor, and get their wish first when
// the room allows; the extended container holds its logicals, each behind
// its one-MiB gap for the logical's table sector.
TLayoutPlan planLayout(const TDumpTable &table, const QList<TFitPart> &fit, int64_t targetSectors,
                       int sectorSize, TFitMode mode);

// The dump that writes the plan: the saved one with the new starts and
// sizes and, for gpt, the target's last usable sector.
QStringList plannedDump(const TDumpTable &table, const TLayoutPlan &plan);

// The refusal of a plan that does not fit, with its numbers in MiB: what
// the partitions need at the least, the room on the drive, the difference.
QString planRefusal(const TLayoutPlan &plan, const QString &drive);
// One line per partition for a confirmation or a panel: "sda2: 400 MiB →
// 250 MiB" (shrunk or grown),
// "sda1: 100 MiB (as it is)".
QStringList planLines(const TLayoutPlan &plan, const QString &prefix);
