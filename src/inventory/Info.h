// The readers of the tools that describe the machine's drives: parted
// (twice), lsblk and df run once per start-up scan for all devices, sfdisk
// once per drive, and all of it is searched in memory afterwards. Only a
// partition that the scan mounts itself to measure is asked about alone.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <cstdint>

// Position in a text or list for "nothing found". Positions are plain ints,
// so a long listing can never wrap around onto a wrong line.
constexpr int kNoPos = -1;

// The sfdisk dumps, one string list per drive (the list owns its items).
class TSFlist : public QList<QStringList> {
};

class TSysInfo {
public:
    // Waits once for udev to have handled what was just written (lsblk
    // reads udev's database), runs "pkexec parted -lm" (its records put back
    // together where a name held a line break), "pkexec parted -l 2>&1",
    // "ls /sys/block", the one lsblk listing and the whole df, and counts
    // the drives; the dumps stay empty until ReadDumps.
    // idle, when given, is called while udev settles.
    explicit TSysInfo(const std::function<void()> &idle = {});

    // The command lines of the all-device listings.
    static const QString DevicesCommand;
    static const QString DiskFreeCommand;

    QStringList PartedMachine; // "pkexec parted -lm", one line per item
    QStringList PartedHuman;   // "pkexec parted -l 2>&1"
    QStringList KernelDrives;  // "ls /sys/block": the kernel's drives
    QStringList Devices;       // DevicesCommand: KEY="value" pairs, a line per device
    QStringList DiskFree;      // DiskFreeCommand: every mounted filesystem
    QStringList DumpNames;     // kernel name of the drive of each dump (sda)
    TSFlist Dumps;             // "pkexec sfdisk --dump /dev/<drive>" per drive
    int DriveTotal = 0;        // drive lines of parted, device-mapper left out
    int PartTotal = 0;         // partitions found by ReadDumps

    // Whole-system lists, in the order of the start-up scan.
    void ReadDumps();
    void DriveNames(QStringList &list) const;
    int DumpPartCount(const QString &drive) const;
    void PartNames(QStringList &list, const QString &drive) const;

    // Drive readers; drive is the kernel name without "/dev/".
    QString DriveModel(const QString &drive) const;
    int DriveSectorSize(const QString &drive) const;
    QString DriveTableType(const QString &drive) const;
    QString DriveSerial(const QString &drive) const;
    int DriveFirstStart(const QString &drive) const;
    int64_t DriveSizeKiB(const QString &drive) const;

    // Partition readers; prefix is the drive name plus its separator (sda,
    // nvme0n1p), number the partition number as text, "0" for a filesystem
    // that fills the whole drive.
    QString PartFlags(const QString &prefix, const QString &number) const;
    QString PartGptName(const QString &prefix, const QString &number) const;
    QString PartMountPoint(const QString &prefix, const QString &number) const;
    int64_t PartStart(const QString &prefix, const QString &number) const;
    int64_t PartSizeKiB(const QString &prefix, const QString &number, int sectorSize) const;
    QString PartKind(const QString &prefix, const QString &number) const;
    // Used space as df reports it for the mounted partition; when df cannot
    // tell, a warning and fullSize (PartSizeKiB when fullSize is negative).
    // measuredAt: where the scan has just mounted the partition itself, which
    // df is asked about alone; empty: a mount of the scan's start, looked up
    // in DiskFree.
    int64_t PartUsedKiB(const QString &prefix, const QString &number, int sectorSize,
                        int64_t fullSize = -1, const QString &measuredAt = QString()) const;
    QString PartFsType(const QString &prefix, const QString &number) const;
    QString PartLabel(const QString &prefix, const QString &number) const;
    QString PartUuid(const QString &prefix, const QString &number) const;

    // The raw texts for the head of the debug log.
    void ReportPartedMachine(QStringList &list) const;
    void ReportPartedHuman(QStringList &list) const;
    void ReportDumps(QStringList &list) const;

    // Position of the drive's line in PartedMachine, or kNoPos.
    int PartedDriveLine(const QString &drive) const;
    // Position of the drive's dump in Dumps, or kNoPos.
    int DumpIndex(const QString &drive) const;

    // The drive of a partition prefix: sda stays sda, nvme0n1p gives nvme0n1.
    static QString DriveOfPrefix(const QString &prefix);
    // The kernel device of a partition: prefix + number, or the drive itself
    // for number "0".
    static QString DeviceOf(const QString &prefix, const QString &number);

    // The drive name of a parted drive line when it names a drive of the
    // kernel (a kernel name that /sys/block lists), else an empty text.
    QString acceptedDrive(const QString &line) const;

private:
    // The partition's line in the drive's block of PartedMachine (the
    // number text at the start of the line), or kNoPos.
    int PartedPartLine(const QString &prefix, const QString &number) const;
    // The partition's line in the drive's dump; empty when there is none.
    QString DumpLine(const QString &prefix, const QString &number) const;
    // The kind of an msdos partition as its dump line tells it.
    QString DumpKind(const QString &prefix, const QString &number) const;
    // The value of one column of Devices for a kernel device (its line
    // found by the exact NAME), or an empty text.
    QString DeviceValue(const QString &device, const QString &key) const;
};

// The program-wide reader, rebuilt by every start-up scan (defined with the
// inventory in drives.cpp).
extern TSysInfo *SysInfo;

// The items of a parted -m line: split at every ":" that parted did not
// escape, with parted's escapes ("\:", "\\") undone.
QStringList partedItems(const QString &line);
// The lines of parted -m with every record that a line break inside an item
// (a partition name may hold one) cut into pieces put back together, the
// break kept in the item.
QStringList joinPartedRecords(const QStringList &lines);
// Whether a text has the form of a kernel device name: letters and digits.
bool isDriveName(const QString &name);
// The value of key in one line of lsblk's KEY="value" pairs, found by its
// exact key and unescaped; empty when the line has no such pair.
QString lsblkPair(const QString &line, const QString &key);

// The used KiB of df's line for a device (the first line that begins
// "/dev/" + device and a blank), or -1 when there is none, it cannot be read
// or the filesystem reports no size (df leaves such a one out of its whole
// listing, and a mount point asked about alone does not make it measurable).
int64_t dfUsedKiB(const QStringList &lines, const QString &device);

// lsblk writes unsafe characters of its values (a blank, quotes) as \xHH;
// this gives the text back.
QString unescapeLsblk(const QString &s);
