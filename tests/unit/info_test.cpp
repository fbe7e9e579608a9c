// The tool output readers on listings of a six-drive system (hand-made:
// sd, nvme, mmcblk and device-mapper names cannot be made on loop devices).
#include "Info.h"
#include "il8nstrings.h"
#include "recording_dialogs.h"
#include "lsblk_lines.h"
#include "scripted_runner.h"

#include <gtest/gtest.h>

namespace {

// The trailing slash matters: file names are appended to this string directly.
const QString kDir = QStringLiteral("handmade/inventory/");

// The runner answers the whole-system commands from the fixtures; the
// device listings are added by each test, which reads the system again.
void scriptSystem(ScriptedRunner &r)
{
    r.on("pkexec parted -lm", fixture(kDir + "sys-parted-lm.txt"));
    r.on("pkexec parted -l 2>&1", fixture(kDir + "sys-parted-l.txt"));
    r.on("ls /sys/block", fixture(kDir + "sys-block.txt"));
    for (const char *d : {"sda", "sdb", "nvme0n1"})
        r.on(QStringLiteral("pkexec sfdisk --dump /dev/") + d,
             fixture(kDir + "sys-sfdisk-" + d + ".txt"));
}

class InfoTest : public ::testing::Test {
protected:
    InfoTest()
    {
        scriptSystem(runner);
        info = std::make_unique<TSysInfo>();
        info->ReadDumps();
    }
    // A new reader, after a test has added its answers.
    void reread()
    {
        info = std::make_unique<TSysInfo>();
        info->ReadDumps();
    }
    ScriptedRunner runner;
    RecordingDialogs dialogs;
    std::unique_ptr<TSysInfo> info;
};

} // namespace

TEST_F(InfoTest, CountsDrivesAndPartitionsLeavingOutDeviceMapper)
{
    // Six drive lines are listed but mapper/ventoy is not counted, which leaves five.
    EXPECT_EQ(info->DriveTotal, 5);
    // sfdisk runs for every drive line, the device-mapper one included.
    for (const char *d : {"sda", "sdb", "sdc", "mapper/ventoy", "nvme0n1", "mmcblk0"})
        EXPECT_EQ(runner.count(QStringLiteral("pkexec sfdisk --dump /dev/") + d), 1) << d;
    // A drive whose sfdisk call prints nothing gets no entry, so DumpNames is shorter than the
    // drive list and keeps the listing's order.
    EXPECT_EQ(info->DumpNames, QStringList({"sda", "sdb", "nvme0n1"}));
    EXPECT_EQ(info->Dumps.size(), 3);
    // 4 + 4 + 3 dump lines, and the whole-card filesystem of mmcblk0 once.
    EXPECT_EQ(info->PartTotal, 12);

    // Unlike DumpNames, this list includes sdc and mmcblk0, since it does not depend on a dump.
    QStringList names;
    info->DriveNames(names);
    EXPECT_EQ(names, QStringList({"sda", "sdb", "sdc", "nvme0n1", "mmcblk0"}));
}

TEST_F(InfoTest, PartitionListsFollowTheDumps)
{
    // The names are compared in order, so sda10 must follow sda3 as in the dump. The bare "sd"
    // checks that a drive is looked up by its whole name, not by a prefix.
    struct Case { const char *drive; int count; QStringList names; } cases[] = {
        {"sda", 4, {"sda1", "sda2", "sda3", "sda10"}},
        {"sdb", 4, {"sdb1", "sdb2", "sdb5", "sdb6"}},
        {"nvme0n1", 3, {"nvme0n1p1", "nvme0n1p2", "nvme0n1p3"}},
        {"mmcblk0", 0, {}},
        {"sdc", 0, {}},
        {"sd", 0, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(info->DumpPartCount(c.drive), c.count) << c.drive;
        // The marker entry shows whether PartNames appends or replaces: with a dump it stays in
        // front of the new names, without one it disappears.
        QStringList list{"left over"};
        info->PartNames(list, c.drive);
        if (c.names.isEmpty())
            EXPECT_TRUE(list.isEmpty()) << c.drive; // no dump: the list is emptied
        else
            EXPECT_EQ(list, QStringList{"left over"} + c.names) << c.drive;
    }
}

TEST_F(InfoTest, DriveReadersAndTheirDefaults)
{
    // A drive that is not found reads as an empty model, 512-byte sectors, table "unknown" and
    // first start 0. The first start is in the drive's own sectors: 256 of 4096 bytes on nvme0n1
    // and 2048 of 512 bytes on sda are both 1 MiB.
    struct Case { const char *drive; QString model; int sector; QString table; int first; } cases[] = {
        {"sda", "ATA Samsung SSD 860", 512, "gpt", 2048},
        {"sdb", "ATA ST1000DM003-1CH1", 512, "msdos", 2048},
        {"sdc", "ATA VBOX HARDDISK", 512, "unknown", 0},
        {"nvme0n1", "Samsung SSD 970 EVO Plus 1TB", 4096, "gpt", 256},
        {"mmcblk0", "SD SL32G", 512, "loop", 0},
        {"sdz", "", 512, "unknown", 0},      // not in the listing
        {"sd", "", 512, "unknown", 0},       // a prefix of real names finds nothing
    };
    for (const Case &c : cases) {
        EXPECT_EQ(info->DriveModel(c.drive), c.model) << c.drive;
        EXPECT_EQ(info->DriveSectorSize(c.drive), c.sector) << c.drive;
        EXPECT_EQ(info->DriveTableType(c.drive), c.table) << c.drive;
        EXPECT_EQ(info->DriveFirstStart(c.drive), c.first) << c.drive;
    }
}

TEST_F(InfoTest, SerialAndKernelSize)
{
    // 1953525168 sectors of the kernel's 512 bytes.
    runner.on(TSysInfo::DevicesCommand, lsblkLines({{"sda", "", "", "", "", "S3Z9NB0K123456A", "500107862016"},
                                                    {"sdb", "", "", "", "", "\\x20\\x20", "0"},
                                                    {"nvme0n1", "", "", "", "", "", "1000204886016"}}));
    reread();
    EXPECT_EQ(info->DriveSerial("sda"), "S3Z9NB0K123456A");
    EXPECT_EQ(info->DriveSerial("sdb"), "");
    // The kernel counts 512-byte units whatever the logical sector size.
    EXPECT_EQ(info->DriveSizeKiB("nvme0n1"), 976762584);
    EXPECT_EQ(info->DriveSizeKiB("sdc"), 0); // not listed
}

TEST_F(InfoTest, SerialOfADriveWhoseNameBeginsAnother)
{
    // sdab's line after sda's own, sdba's before sdb's.
    runner.on(TSysInfo::DevicesCommand, lsblkLines({{"sda", "", "", "", "", "AAA111", "1"},
                                                    {"sdab", "", "", "", "", "BBB222", "1"},
                                                    {"sdba", "", "", "", "", "CCC333", "1"},
                                                    {"sdb", "", "", "", "", "DDD444", "1"}}));
    reread();
    EXPECT_EQ(info->DriveSerial("sda"), "AAA111");
    EXPECT_EQ(info->DriveSerial("sdb"), "DDD444");
}

TEST_F(InfoTest, FirstStartIsCappedAt9999)
{
    ScriptedRunner r;
    r.on("pkexec parted -lm", "BYT;\n/dev/sdx:10GB:scsi:512:512:msdos:X:;\n1:1MB:10GB:10GB:ext4::;\n");
    r.on("ls /sys/block", "sdx\n");
    r.on("pkexec sfdisk --dump /dev/sdx",
         "label: dos\n\n/dev/sdx1 : start=       65536, size=    20000000, type=83\n");
    TSysInfo late;
    late.ReadDumps();
    EXPECT_EQ(late.DriveFirstStart("sdx"), 9999);
    EXPECT_EQ(late.PartStart("sdx", "1"), 65536);
}

TEST_F(InfoTest, PartitionReadersFromPartedAndSfdisk)
{
    // Empty parted filesystems are looked up in the lsblk listing.
    runner.on(TSysInfo::DevicesCommand, lsblkLines({{"sdb2"}, {"nvme0n1p1"}, {"nvme0n1p2"}}));
    reread();

    struct Case {
        const char *prefix, *number;
        QString flags, name;
        int64_t start, size;
        QString kind, fs;
    } cases[] = {
        {"sda", "1", "boot, esp", "EFI System Partition", 2048, 524288, "primary", "fat32"},
        {"sda", "2", "", "root", 1050624, 104857600, "primary", "ext4"},
        {"sda", "3", "swap", "", 210765824, 8388608, "primary", "swap"},
        {"sda", "10", "msftdata", "Basic data partition", 227543040, 52428800, "primary", "ntfs"},
        {"sdb", "1", "boot", "", 2048, 524288, "primary", "ext4"},
        {"sdb", "2", "lba", "", 1052670, 976235521, "extended", "unknown"},
        {"sdb", "5", "", "", 1052672, 16777216, "logical", "swap"},
        {"sdb", "6", "", "", 34609152, 959457280, "logical", "ntfs"},
        // 4096-byte sectors: 256 sectors are 1024 KiB.
        {"nvme0n1p", "1", "bios_grub", "", 256, 1024, "primary", "unknown"},
        {"nvme0n1p", "2", "msftres", "Microsoft reserved partition", 512, 16384, "primary", "unknown"},
        {"nvme0n1p", "3", "msftdata", "Basic data partition", 4608, 488267776, "primary", "ntfs"},
        // A filesystem on the whole card: parted's partition 1, no dump.
        {"mmcblk0p", "0", "", "", 0, 0, "primary", "fat32"},
        // Not there at all.
        {"sda", "4", "", "", 0, 0, "primary", "unknown"},
        {"sdb", "7", "", "", 0, 0, "primary", "unknown"},
    };
    for (const Case &c : cases) {
        const int sector = info->DriveSectorSize(TSysInfo::DriveOfPrefix(c.prefix));
        const QString what = QString(c.prefix) + c.number;
        EXPECT_EQ(info->PartFlags(c.prefix, c.number), c.flags) << what.toStdString();
        EXPECT_EQ(info->PartGptName(c.prefix, c.number), c.name) << what.toStdString();
        EXPECT_EQ(info->PartStart(c.prefix, c.number), c.start) << what.toStdString();
        EXPECT_EQ(info->PartSizeKiB(c.prefix, c.number, sector), c.size) << what.toStdString();
        EXPECT_EQ(info->PartKind(c.prefix, c.number), c.kind) << what.toStdString();
        EXPECT_EQ(info->PartFsType(c.prefix, c.number), c.fs) << what.toStdString();
    }
}

TEST(InfoFsType, PartedNamesAndLsblkFallback)
{
    ScriptedRunner r;
    r.on("pkexec parted -lm",
         "BYT;\n/dev/sdx:100GB:scsi:512:512:gpt:X:;\n"
         "1:1MB:2MB:1MB:fat16::;\n2:2MB:3MB:1MB:hfs::;\n3:3MB:4MB:1MB:hfsplus::;\n"
         "4:4MB:5MB:1MB:reiserfs::;\n5:5MB:6MB:1MB:vfat::;\n6:6MB:7MB:1MB:linux-swap(v1)::;\n"
         "7:7MB:8MB:1MB:btrfs::;\n8:8MB:9MB:1MB:::;\n9:9MB:10MB:1MB:::;\n10:10MB:11MB:1MB:::;\n"
         "11:11MB:12MB:1MB:hfs+::;\n12:12MB:13MB:1MB:xfs::;\n");
    // sdx10: not in lsblk's listing. sdx's own line names none.
    r.on(TSysInfo::DevicesCommand, lsblkLines({{"sdx", "ext4"}, {"sdx8", "vfat"}, {"sdx9", "exfat"}}));
    TSysInfo info;
    const QStringList want = {"unknown", "unknown", "unknown", "unknown", "fat32", "swap", "btrfs",
                              "unknown", "exfat", "unknown", "hfs+", "xfs"};
    for (int i = 0; i < want.size(); ++i)
        EXPECT_EQ(info.PartFsType("sdx", QString::number(i + 1)), want[i]) << i + 1;
    // Partition 1 is met before 10, and 10 is not taken for 1.
    EXPECT_EQ(info.PartFsType("sdx", "1"), "unknown");
}

TEST_F(InfoTest, LsblkColumnsAndTheirCommandLines)
{
    runner.on(TSysInfo::DevicesCommand,
              lsblkLines({{"sda2", "ext4", "say\\x20\\x22hi\\x22", "1a2b", "/"},
                          {"sda3", "swap", "", "2b3c4d5e-aaaa", "[SWAP]"},
                          {"sdb1", "ext4", "", "77", "/media/me/My\\x20Disk"},
                          {"nvme0n1p3", "ntfs", "Windows", "01D9A1B2C3D4E5F6"},
                          {"mmcblk0", "vfat", "CARD", "AB12-CD34"}}));
    reread();
    // One listing for all devices; the readers run nothing more.
    EXPECT_EQ(runner.count(TSysInfo::DevicesCommand), 2); // the fixture's reader and this one
    runner.clear();
    EXPECT_EQ(info->PartMountPoint("sda", "3"), "");   // active swap
    EXPECT_EQ(info->PartMountPoint("sda", "2"), "/");
    EXPECT_EQ(info->PartMountPoint("sdb", "1"), "/media/me/My Disk");
    EXPECT_EQ(info->PartMountPoint("mmcblk0p", "0"), "");
    EXPECT_EQ(info->PartLabel("mmcblk0p", "0"), "CARD");
    EXPECT_EQ(info->PartLabel("sda", "2"), "say \"hi\"");
    EXPECT_EQ(info->PartUuid("nvme0n1p", "3"), "01D9A1B2C3D4E5F6");
    EXPECT_EQ(info->PartUuid("sdb", "6"), "");          // not listed
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(runner.commands().isEmpty());
}

TEST_F(InfoTest, UsedSpaceFromDfOrTheWholeSizeAfterAWarning)
{
    // sda2 mounted before the scan: the scan's df listing; the card mounted
    // by the scan itself: df of that mount point.
    runner.on(TSysInfo::DiskFreeCommand, "Filesystem     1K-blocks     Used Available Use% Mounted on\n"
                                         "/dev/sda2      102626232 45678912  51685112  47% /\n");
    runner.on("pkexec df /mnt/wrenbolt/mmcblk0",
              "Filesystem     1K-blocks     Used Available Use% Mounted on\n"
              "/dev/mmcblk0    31154688   123456  31031232   1% /mnt/wrenbolt/mmcblk0\n");
    reread();
    EXPECT_EQ(info->PartUsedKiB("sda", "2", 512), 45678912);
    EXPECT_EQ(info->PartUsedKiB("mmcblk0p", "0", 512, -1, "/mnt/wrenbolt/mmcblk0"), 123456);
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // Not listed by df: one warning, and the partition counts as full.
    EXPECT_EQ(info->PartUsedKiB("sda", "10", 512), 52428800);
    ASSERT_EQ(dialogs.messages.size(), 1);
    const RecordedMessage &m = dialogs.messages.first();
    EXPECT_EQ(m.caption, il8nstrings::rwarningstr);
    EXPECT_EQ(m.type, mtWarning);
    EXPECT_EQ(m.buttons, QList<TMsgDlgBtn>{mbOK});
    EXPECT_EQ(m.lines, QStringList({il8nstrings::rusederrstr + "sda10" + il8nstrings::rusederrstr3,
                                    il8nstrings::rusederrstr2}));
    // A whole-drive filesystem has no dump size; the caller's size stands.
    EXPECT_EQ(info->PartUsedKiB("mmcblk0p", "5", 512, 777), 777);
}

TEST_F(InfoTest, UsedSpaceOfAFilesystemThatReportsNoSize)
{
    // df's whole listing leaves out a filesystem of 0 blocks (a small FAT
    // through a user-space driver); asked about its mount point it shows
    // it, and it is measured no better: a warning, the partition full.
    runner.on("pkexec df /mnt/wrenbolt/sda1", "Filesystem     1K-blocks  Used Available Use% Mounted on\n"
                                              "/dev/sda1              0     0         0    - /mnt/wrenbolt/sda1\n");
    reread();
    EXPECT_EQ(info->PartUsedKiB("sda", "1", 512, -1, "/mnt/wrenbolt/sda1"), info->PartSizeKiB("sda", "1", 512));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.first().lines.first(), il8nstrings::rusederrstr + "sda1" + il8nstrings::rusederrstr3);
}

TEST_F(InfoTest, KindOnMsdosReadsTheRightAlignedRow)
{
    ScriptedRunner r;
    // Partition 5's row is " 5"; a row "15" must not be taken for it, and
    // the next drive's rows are not searched.
    r.on("pkexec parted -lm",
         "BYT;\n/dev/sdx:10GB:scsi:512:512:msdos:X:;\n1:1MB:2MB:1MB:ext4::;\n5:1MB:2MB:1MB:ext4::;\n"
         "15:1MB:2MB:1MB:ext4::;\n\nBYT;\n/dev/sdy:10GB:scsi:512:512:msdos:Y:;\n");
    // Row 15 stands first and is logical while row 1 is extended, so a search for a bare "1" would
    // stop at the wrong row and answer "logical".
    r.on("pkexec parted -l 2>&1",
         "Disk /dev/sdx: 10GB\nPartition Table: msdos\n\n"
         "Number  Start   End     Size    Type      File system  Flags\n"
         "15      1MB     2MB     1MB     logical   ext4\n"
         " 1      1MB     2MB     1MB     extended\n"
         " 5      1MB     2MB     1MB     logical   ext4\n\n"
         "Disk /dev/sdy: 10GB\nPartition Table: msdos\n\n"
         "Number  Start   End     Size    Type      File system  Flags\n"
         " 2      1MB     2MB     1MB     logical   ext4\n");
    TSysInfo msdos;
    EXPECT_EQ(msdos.PartKind("sdx", "1"), "extended");
    EXPECT_EQ(msdos.PartKind("sdx", "5"), "logical");
    EXPECT_EQ(msdos.PartKind("sdx", "15"), "logical");
    EXPECT_EQ(msdos.PartKind("sdy", "2"), "logical");
    EXPECT_EQ(msdos.PartKind("sdy", "3"), "primary");   // no row
    // sdy does have a logical partition 2, so reading on past the end of sdx's table would show up
    // here.
    EXPECT_EQ(msdos.PartKind("sdx", "2"), "primary");   // no row, sdy's not read
}

TEST(InfoLookups, WholeNamesDecideBetweenSdaAndSdab)
{
    ScriptedRunner r;
    r.on("pkexec parted -lm",
         "BYT;\n/dev/sdab:20GB:scsi:4096:4096:gpt:Second:;\n1:1MB:2MB:1MB:xfs:ab:;\n\n"
         "BYT;\n/dev/sda:10GB:scsi:512:512:msdos:First:;\n1:1MB:2MB:1MB:ext4::boot;\n");
    r.on("ls /sys/block", "sda\nsdab\n");
    r.on("pkexec sfdisk --dump /dev/sdab",
         "label: gpt\n\n/dev/sdab1 : start=         256, size=         512, type=X\n");
    r.on("pkexec sfdisk --dump /dev/sda",
         "label: dos\n\n/dev/sda1 : start=        2048, size=        4096, type=83\n");
    TSysInfo info;
    info.ReadDumps();
    EXPECT_EQ(info.PartedDriveLine("sda"), 5);
    EXPECT_EQ(info.PartedDriveLine("sdab"), 1);
    EXPECT_EQ(info.DumpIndex("sda"), 1);
    EXPECT_EQ(info.DumpIndex("sd"), kNoPos);
    EXPECT_EQ(info.DriveModel("sda"), "First");
    EXPECT_EQ(info.DriveSectorSize("sda"), 512);
    EXPECT_EQ(info.DriveFirstStart("sda"), 2048);
    EXPECT_EQ(info.PartFsType("sda", "1"), "ext4");
    EXPECT_EQ(info.PartFlags("sda", "1"), "boot");
    QStringList names;
    info.PartNames(names, "sda");
    EXPECT_EQ(names, QStringList{"sda1"});
}

TEST(InfoLookups, LoopDrivesCountOnceWhateverTheirPath)
{
    ScriptedRunner r;
    // A loop device with a table is an ordinary drive; a filesystem on the
    // whole drive (table type "loop") is one partition without a dump.
    r.on("pkexec parted -lm",
         "BYT;\n/dev/loop3:10GB:loopback:512:512:gpt:Loopback device:;\n1:1MB:2MB:1MB:ext4::;\n\n"
         "BYT;\n/dev/loop4:10GB:loopback:512:512:loop:Loopback device:;\n1:0.00B:10GB:10GB:ext4::;\n");
    r.on("ls /sys/block", "loop3\nloop4\n");
    r.on("pkexec sfdisk --dump /dev/loop3",
         "label: gpt\n\n/dev/loop3p1 : start=        2048, size=        2048, type=X\n");
    TSysInfo info;
    info.ReadDumps();
    EXPECT_EQ(info.DriveTotal, 2);
    EXPECT_EQ(info.PartTotal, 2);
    EXPECT_EQ(info.DumpPartCount("loop4"), 0);
    EXPECT_EQ(info.DumpNames, QStringList{"loop3"});
}

TEST(InfoLookups, RefusedAuthorisationGivesEmptyResults)
{
    ScriptedRunner r; // every command prints nothing
    RecordingDialogs dialogs;
    TSysInfo info;
    info.ReadDumps();
    EXPECT_EQ(info.DriveTotal, 0);
    EXPECT_EQ(info.PartTotal, 0);
    QStringList names;
    info.DriveNames(names);
    EXPECT_TRUE(names.isEmpty());
    EXPECT_EQ(info.DriveTableType("sda"), "unknown");
    EXPECT_EQ(info.DriveSectorSize("sda"), 512);
    EXPECT_EQ(info.DriveSerial("sda"), "");
    EXPECT_EQ(info.DriveSizeKiB("sda"), 0);
    EXPECT_EQ(info.PartFsType("sda", "1"), "unknown");
    EXPECT_EQ(info.PartKind("sda", "1"), "primary");
    EXPECT_EQ(info.PartMountPoint("sda", "1"), "");
    // Once udev is done with what was written, the listings.
    EXPECT_EQ(r.commands().mid(0, 6),
              QStringList({"udevadm settle --timeout=10", "pkexec parted -lm", "pkexec parted -l 2>&1",
                           "ls /sys/block", TSysInfo::DevicesCommand, TSysInfo::DiskFreeCommand}));
}

TEST_F(InfoTest, ReportsForTheDebugLog)
{
    QStringList machine, human, dumps;
    info->ReportPartedMachine(machine);
    info->ReportPartedHuman(human);
    info->ReportDumps(dumps);
    EXPECT_FALSE(machine.contains(QString()));
    // Only blank lines may be missing from the report, so its size is the listing's size less the
    // number of blanks.
    EXPECT_EQ(machine.size(), info->PartedMachine.size() - info->PartedMachine.count(QString()));
    EXPECT_EQ(human, info->PartedHuman);
    const QString rule(80, u'-');
    // One line of 80 dashes closes each of the three dumps, the last one included.
    EXPECT_EQ(dumps.count(rule), 3);
    EXPECT_EQ(dumps.last(), rule);
    EXPECT_FALSE(dumps.contains(QString()));
    EXPECT_EQ(dumps.first(), "label: gpt");
}

TEST_F(InfoTest, UsedSpaceOfSda1IsNotSda10s)
{
    // A df listing in which sda10 was mounted first.
    runner.on(TSysInfo::DiskFreeCommand, "Filesystem     1K-blocks     Used Available Use% Mounted on\n"
                                         "/dev/sda10      52428800 40000000  12428800  77% /media/data\n"
                                         "/dev/sda1         523248     6220    517028   2% /media/efi\n");
    reread();
    EXPECT_EQ(info->PartUsedKiB("sda", "1", 512), 6220);
    EXPECT_EQ(info->PartUsedKiB("sda", "10", 512), 40000000);
}

// Partition names are the text of whoever prepared a drive. parted -m
// escapes ":" and "\" in them but prints a line break as it is, so a name
// can cut its record into lines that look like drive or partition lines.
TEST(InfoHostileNames, LineBreaksInNamesMakeNoDrivesAndRunNothing)
{
    ScriptedRunner r;
    r.on("pkexec parted -lm",
         "BYT;\n"
         "/dev/loop0:67.1MB:loopback:512:512:gpt:Loopback device:;\n"
         // name "a:b\c" + line break + "/dev/;touch /tmp/x;#"
         "1:1049kB:10.5MB:9437kB:ext4:a\\:b\\\\c\n/dev/;touch /tmp/x;#:;\n"
         // name "x" + line break + another drive's partition
         "2:10.5MB:21.0MB:10.5MB::x\n/dev/loop1p1:;\n"
         // a whole fake drive line for the next drive, and a fake row 1
         "3:21.0MB:31.5MB:10.5MB::\n/dev/loop1\\:1MB\\:x\\:4096\\:4096\\:loop\\:Fake\\:;\n1\\:dd:boot, esp;\n"
         "\nBYT;\n"
         "/dev/loop1:1049MB:loopback:512:512:msdos:Loopback device:;\n"
         "1:1049kB:211MB:210MB:ext2::boot;\n\n");
    r.on("ls /sys/block", "loop0\nloop1\nvda\n");
    TSysInfo info;
    info.ReadDumps();

    QStringList names;
    info.DriveNames(names);
    EXPECT_EQ(names, QStringList({"loop0", "loop1"}));
    EXPECT_EQ(info.DriveTotal, 2);
    QStringList dumps;
    for (const QString &c : r.commands())
        if (c.contains("sfdisk")) dumps << c;
    EXPECT_EQ(dumps, QStringList({"pkexec sfdisk --dump /dev/loop0", "pkexec sfdisk --dump /dev/loop1"}));

    // The names are whole again, data of their own partition.
    EXPECT_EQ(info.PartGptName("loop0p", "1"), "a:b\\c\n/dev/;touch /tmp/x;#");
    EXPECT_EQ(info.PartGptName("loop0p", "2"), "x\n/dev/loop1p1");
    EXPECT_EQ(info.PartFsType("loop0p", "1"), "ext4");
    EXPECT_EQ(info.PartFlags("loop0p", "1"), "");
    EXPECT_EQ(info.PartGptName("loop0p", "3"), "\n/dev/loop1:1MB:x:4096:4096:loop:Fake:;\n1:dd");
    // The next drive is read from its own lines.
    EXPECT_EQ(info.DriveModel("loop1"), "Loopback device");
    EXPECT_EQ(info.DriveSectorSize("loop1"), 512);
    EXPECT_EQ(info.DriveTableType("loop1"), "msdos");
    EXPECT_EQ(info.PartFsType("loop1p", "1"), "ext2");
    EXPECT_EQ(info.PartFlags("loop1p", "1"), "boot");
}

TEST(InfoHostileNames, OnlyTheKernelsDrivesOfDeviceNameFormAreListed)
{
    struct Case { const char *path; bool listed; } cases[] = {
        {"/dev/loop1", true},
        {"/dev/loop1p1", false},   // a partition: not in /sys/block
        {"/dev/sdq", false},       // no such drive
        {"/dev/;id", false},
        {"/dev/lo$(id)", false},
        {"/dev/`id`", false},
        {"/dev/../sda", false},
    };
    for (const Case &c : cases) {
        ScriptedRunner r;
        r.on("pkexec parted -lm", QByteArray("BYT;\n") + c.path + ":1MB:x:512:512:gpt:M:;\n");
        r.on("ls /sys/block", "loop1\nsda\n");
        TSysInfo info;
        info.ReadDumps();
        QStringList names;
        info.DriveNames(names);
        EXPECT_EQ(names.size(), c.listed ? 1 : 0) << c.path;
        EXPECT_EQ(info.DriveTotal, c.listed ? 1 : 0) << c.path;
        // No text of a refused line reaches a command.
        for (const QString &command : r.commands())
            EXPECT_FALSE(!c.listed && command.contains("sfdisk")) << command.toStdString();
    }
}

TEST(InfoHostileNames, AFakeDiskLineInTheHumanListingLeavesTheKindToTheDump)
{
    ScriptedRunner r;
    r.on("pkexec parted -lm", "BYT;\n/dev/sdb:10GB:scsi:512:512:msdos:X:;\n1:1MB:2MB:1MB:ext4::;\n"
                              "2:1MB:2MB:1MB:::;\n5:1MB:2MB:1MB:ext4::;\n");
    // A gpt name of another drive printed "Disk /dev/sdb:" on a line of its
    // own before sdb's block.
    r.on("pkexec parted -l 2>&1",
         " 1      1MB     2MB     1MB     ext4  x\nDisk /dev/sdb:\n\n"
         "Disk /dev/sdb: 10GB\nPartition Table: msdos\n\n"
         "Number  Start   End     Size    Type      File system  Flags\n"
         " 1      1MB     2MB     1MB     primary   ext4\n"
         " 2      1MB     2MB     1MB     extended\n"
         " 5      1MB     2MB     1MB     logical   ext4\n");
    r.on("ls /sys/block", "sdb\n");
    r.on("pkexec sfdisk --dump /dev/sdb",
         "label: dos\n\n/dev/sdb1 : start=        2048, size=        2048, type=83\n"
         "/dev/sdb2 : start=        4096, size=        8192, type=5\n"
         "/dev/sdb5 : start=        6144, size=        2048, type=83\n");
    TSysInfo info;
    info.ReadDumps();
    EXPECT_EQ(info.PartKind("sdb", "1"), "primary");
    EXPECT_EQ(info.PartKind("sdb", "2"), "extended");
    EXPECT_EQ(info.PartKind("sdb", "5"), "logical");
}

TEST_F(InfoTest, LsblkValuesByTheirExactKeyAndWhole)
{
    // A label that holds another column's key, and values longer than the
    // start of an answer that one-value reads keep.
    const QString longPath = "/media/" + QString(200, u'd') + "/backups";
    const QString longLabel = QString(120, u'L');
    // A label that names another device comes before that device's line.
    runner.on(TSysInfo::DevicesCommand,
              lsblkLines({{"sdb5", "ext4", "NAME=\\x22sda3\\x22\\x20SERIAL=\\x22x\\x22", "5555"},
                          {"sda3", "swap", "UUID=\\x22dead\\x22\\x20x", "2b3c4d5e-aaaa"},
                          {"sdb6", "ntfs", longLabel, "", longPath}}));
    reread();
    EXPECT_EQ(info->PartUuid("sda", "3"), "2b3c4d5e-aaaa");
    EXPECT_EQ(info->PartLabel("sda", "3"), "UUID=\"dead\" x");
    EXPECT_EQ(info->PartMountPoint("sdb", "6"), longPath);
    EXPECT_EQ(info->PartLabel("sdb", "6"), longLabel);
    EXPECT_EQ(info->PartUuid("sdb", "6"), "");
    EXPECT_EQ(info->PartLabel("sdb", "5"), "NAME=\"sda3\" SERIAL=\"x\"");
    EXPECT_EQ(info->PartUuid("sdb", "5"), "5555");
}
