// The partition model: reading a partition of the running system (with its
// measuring mount), sfdisk dump lines, the texts, Imageable, Mount/Unmount
// and the lookup of a row's partition.
#include "Info.h"
#include "il8nstrings.h"
#include "lsblk_lines.h"
#include "partitions.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"
#include "utilities.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

using namespace il8nstrings;

namespace {

const QString kDir = QStringLiteral("handmade/inventory/");
// The device name is appended to this text. It is the question TPart asks before it mounts or
// unmounts, so it also shows up in the command lists of tests where nothing is mounted.
const QString kNoMount = QStringLiteral("pkexec lsblk -nio mountpoint /dev/");

// The number "0" stands for a filesystem on the whole drive. The prefix of an NVMe drive or a card
// carries the "p" that separates the number, as in "nvme0n1p". The sector size matters only where
// sectors are turned into blocks.
std::unique_ptr<TPart> part(const QString &prefix, const QString &number, int sector = 512)
{
    auto p = std::make_unique<TPart>();
    p->DevPrefix = prefix;
    p->Number = number;
    p->SectorSize = sector;
    return p;
}

// A partition that lsblk reports unmounted until "pkexec mount" ran for it,
// and unmounted again after "pkexec umount".
struct MountState {
    // The answers installed below share these two fields through the captured this pointer, so the
    // object must stay in place and outlive each command the runner answers.
    bool mounted = false;
    QString folder;
    void install(ScriptedRunner &r, const QString &device, const QByteArray &mountErr = {},
                 int mountStatus = -1)
    {
        // mount's own status for a failure it reports ("32: mount failure").
        if (mountStatus < 0) mountStatus = mountErr.isEmpty() ? 0 : 32;
        // The "$" keeps the answer for sda1 from matching sda10. An unmounted device gives a blank
        // line, not an empty output.
        r.onCall(QRegularExpression::escape(kNoMount + device) + "$", [this](const QString &) {
            ScriptedAnswer a;
            a.out = (mounted ? folder : QString()).toUtf8() + "\n";
            return a;
        });
        // The blank after the device name serves the same purpose as the "$" above, and ".*" lets
        // any mount options through, so a test must check the options in the recorded command.
        r.onCall("^pkexec mount .*/dev/" + device + " ", [this, mountErr, mountStatus](const QString &c) {
            ScriptedAnswer a;
            a.err = mountErr;
            a.exitStatus = mountStatus;
            // Only a silent mount with status 0 changes the state. With a message or another
            // status, lsblk goes on reporting the device as unmounted.
            if (mountErr.isEmpty() && mountStatus == 0) {
                mounted = true;
                // The folder is the text after the last blank of the command.
                folder = c.section(u' ', -1);
            }
            return a;
        });
        r.onCall("^pkexec umount /dev/" + device + "$", [this](const QString &) {
            mounted = false;
            return ScriptedAnswer{};
        });
    }
};

class SystemPartTest : public ::testing::Test {
protected:
    // The number format is fixed first, so that no result depends on the locale of the machine.
    // The answers for parted, the block devices and sfdisk must be in place before reread(),
    // because ReadDumps() asks for them.
    SystemPartTest()
    {
        setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        runner.on("pkexec parted -lm", fixture(kDir + "sys-parted-lm.txt"));
        runner.on("pkexec parted -l 2>&1", fixture(kDir + "sys-parted-l.txt"));
        runner.on("ls /sys/block", fixture(kDir + "sys-block.txt"));
        for (const char *d : {"sda", "sdb", "nvme0n1"})
            runner.on(QStringLiteral("pkexec sfdisk --dump /dev/") + d,
                      fixture(kDir + "sys-sfdisk-" + d + ".txt"));
        reread();
    }
    // A new reader, after a test has added its answers.
    void reread()
    {
        // A test that adds an lsblk or df listing of the whole system must call this afterwards.
        // Tests that only script mount, umount and the df of one folder need not, as ReadPart()
        // runs those itself.
        info = std::make_unique<TSysInfo>();
        info->ReadDumps();
    }
    // df of the folder the scan mounted the device on: its line while
    // mounted.
    void answerDfAt(MountState &st, const QString &device, const QString &line)
    {
        // The state is captured by reference and the line by value: the MountState must live as
        // long as the runner is used. Before the mount or after the umount only the heading comes
        // back, so a measurement in the wrong order finds no figures.
        runner.onCall("^" + QRegularExpression::escape("pkexec df /mnt/wrenbolt/" + device) + "$",
                      [&st, line](const QString &) {
                          ScriptedAnswer a;
                          a.out = "Filesystem     1K-blocks     Used Available Use% Mounted on\n";
                          if (st.mounted) a.out += (line + "\n").toUtf8();
                          return a;
                      });
    }
    int mountCommands() const
    {
        // Mounts and unmounts are counted together, whatever their outcome. The lsblk question
        // about the mount point is not one of them, so a count of 0 still allows the code to look.
        int n = 0;
        for (const QString &c : runner.commands())
            if (c.startsWith("pkexec mount ") || c.startsWith("pkexec umount")) ++n;
        return n;
    }
    // The runner is not passed to TSysInfo or TPart; creating it is enough for their commands to
    // reach it. Members are destroyed in reverse order, so info goes first and the runner last.
    ScriptedRunner runner;
    RecordingDialogs dialogs;
    std::unique_ptr<TSysInfo> info;
};

} // namespace

TEST(PartModel, DeviceNameOfWholeDriveFilesystems)
{
    // For number "0" the separator is dropped along with the number: "nvme0n1p" becomes "nvme0n1".
    // The prefix "sdb" has no separator and stays as it is.
    EXPECT_EQ(part("nvme0n1p", "0")->DeviceName(), "nvme0n1");
    EXPECT_EQ(part("nvme0n1p", "3")->DeviceName(), "nvme0n1p3");
    EXPECT_EQ(part("mmcblk0p", "0")->DeviceName(), "mmcblk0");
    EXPECT_EQ(part("sdb", "0")->DeviceName(), "sdb");
    EXPECT_EQ(part("sdb", "12")->DeviceName(), "sdb12");
}

TEST(PartModel, IndexOfNeedsTheNameAndABlank)
{
    // sda1 and sda10 are both in the list, so a comparison by prefix alone would confuse them. The
    // list takes ownership of each partition added.
    TPartList list;
    list.Add(part("sda", "1"));
    list.Add(part("sda", "10"));
    list.Add(part("nvme0n1p", "1"));
    // The name must be the whole text before the first blank. "sda1 " therefore finds row 0, while
    // "sda1" without the blank and "sda1:" find nothing and give -1.
    struct Case { const char *text; int index; } cases[] = {
        {"sda1 \u2022 ext4 \u2022 50GB", 0}, {"sda10 \u2022 ntfs", 1}, {"sda1 ", 0},
        {"sda1:", -1}, {"sda1", -1}, {"sda", -1}, {"nvme0n1p1 x", 2}, {"", -1},
    };
    for (const Case &c : cases) EXPECT_EQ(list.IndexOf(c.text), c.index) << c.text;
    EXPECT_EQ(list.ByName("sda10"), list[1]);
    EXPECT_EQ(TPartList().IndexOf("sda1 "), -1);
}

TEST(PartModel, Imageable)
{
    // An unknown filesystem alone does not rule a partition out: the flags "bios_grub" do, but
    // "bios_grub, legacy_boot" do not. Extended, swap and EFI partitions are refused.
    struct Case { QString fs, type, flags; bool efi, imageable; } cases[] = {
        {"ext4", "primary", "", false, true},
        {"fat32", "primary", "boot, esp", true, false},
        {"", "extended", "lba", false, false},
        {"swap", "logical", "swap", false, false},
        {"unknown", "primary", "bios_grub", false, false},
        {"unknown", "primary", "bios_grub, legacy_boot", false, true},
        {"ntfs", "primary", "msftdata", false, true},
    };
    for (const Case &c : cases) {
        TPart p;
        p.FsType = c.fs;
        p.PartType = c.type;
        p.Flags = c.flags;
        p.EfiPart = c.efi;
        EXPECT_EQ(p.Imageable(), c.imageable) << c.flags.toStdString() << c.type.toStdString();
    }
}

TEST(PartModel, SfdiskDumpLines)
{
    // The size is given in sectors and stored in blocks of 1024 bytes: 4096 sectors of 4096 bytes
    // make 16384 blocks. Start stays in sectors, so the two fields have different units when the
    // sector size is not 1024.
    TPart gpt;
    ASSERT_TRUE(gpt.ReadSfdiskLine("/dev/nvme0n1p2 : start=         512, size=        4096, "
                                   "type=E3C9E316-0B5C-4DB8-817D-F92DF00215AE, uuid=5E6F7081-92A3, "
                                   "name=\"Microsoft reserved partition\"",
                                   4096));
    // Number receives the whole device name from the line, not just the digits that part() puts
    // there.
    EXPECT_EQ(gpt.Number, "nvme0n1p2");
    EXPECT_EQ(gpt.Start, 512);
    EXPECT_EQ(gpt.SizeBlocks, 16384);
    EXPECT_EQ(gpt.SectorSize, 4096);
    EXPECT_EQ(gpt.Uuid, "5E6F7081-92A3");
    EXPECT_EQ(gpt.PartName, "Microsoft reserved partition");

    TPart dos;
    ASSERT_TRUE(dos.ReadSfdiskLine("/dev/sdb1 : start=        2048, size=     1048576, type=83, bootable", 512));
    EXPECT_EQ(dos.Number, "sdb1");
    // With sectors of 512 bytes two sectors make a block: 1048576 / 2 = 524288.
    EXPECT_EQ(dos.SizeBlocks, 524288);
    EXPECT_EQ(dos.Uuid, "bootable");
    EXPECT_EQ(dos.PartName, "");

    TPart plain;
    plain.Uuid = "kept";
    ASSERT_TRUE(plain.ReadSfdiskLine("/dev/sdb5 : start=     1052672, size=    33554432, type=82", 512));
    EXPECT_EQ(plain.Uuid, "kept"); // absent fields leave the values
    EXPECT_EQ(plain.Start, 1052672);

    TPart bad;
    // A number has to be readable as a whole. "12x" is refused, not read as 12, and an unreadable
    // size is refused just like an unreadable start.
    EXPECT_FALSE(bad.ReadSfdiskLine("/dev/sdb5 : start=  12x, size=     8, type=82", 512));
    EXPECT_FALSE(bad.ReadSfdiskLine("/dev/sdb5 : start=  12, size=     lots, type=82", 512));
}

TEST(PartTexts, DescriptionShortDescAndHint)
{
    // The expected texts contain grouping commas, as in "50,000MB", which depend on this locale.
    setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString b = QStringLiteral(" \u2022 ");
    TPart p;
    p.DevPrefix = "sda";
    p.Number = "1";
    p.FsType = "ext4";
    p.FsLabel = "root";
    // Sizes are shown in decimal units: 48828125 blocks of 1024 bytes are exactly 50,000,000,000
    // bytes. The used 21972656 blocks come to just under 22,500MB, which rounds to that figure.
    p.SizeBlocks = 48828125; // 50GB
    p.UsedBlocks = 21972656; // 45%
    p.Flags = "boot";
    p.PartType = "logical";
    p.OsName = "Ubuntu 22.04";
    EXPECT_EQ(p.Description(),
              "sda1" + b + "ext4 [root]" + b + "50GB (45% used)" + b + "Flags: boot" + b + "logical" + b
                  + "Ubuntu 22.04");
    // The short text keeps only name, filesystem and size; label, usage, flags, type and system
    // are left out.
    EXPECT_EQ(p.ShortDesc(), "sda1" + b + "ext4" + b + "50GB");
    EXPECT_EQ(p.HintText(), "sda1 Ubuntu 22.04\n\nFilesystem: ext4\n\nSize: 50,000MB\n\n"
                            "Used: 22,500MB (45%)\n\nLabel: root\n\nType: logical\n\nFlags: boot");

    TPart efi;
    efi.DevPrefix = "nvme0n1p";
    efi.Number = "1";
    efi.FsType = "fat32";
    // 524288 blocks are 536,870,912 bytes, shown as 537MB. The 10486 used blocks are 10,737,664
    // bytes, shown as 11MB.
    efi.SizeBlocks = 524288;
    efi.UsedBlocks = 10486; // 2%
    efi.Flags = "boot, esp";
    efi.EfiPart = true;
    efi.PartName = "EFI System Partition";
    // For an EFI partition its own text takes the place of the flags, and the type "primary" is
    // not mentioned. The hint shows both the type and the flags.
    EXPECT_EQ(efi.Description(), "nvme0n1p1" + b + "fat32" + b + "537MB (2% used)" + b
                                     + refipartstr + b + "EFI System Partition");
    EXPECT_EQ(efi.HintText(), "nvme0n1p1 " + refipartstr + "\n\nFilesystem: fat32\n\nSize: 537MB\n\n"
                              "Used: 11MB (2%)\n\nName: EFI System Partition\n\nType: primary\n\n"
                              "Flags: boot, esp");

    TPart ext;
    ext.DevPrefix = "sdb";
    ext.Number = "2";
    ext.PartType = "extended";
    ext.FsType = "unknown";
    // These blocks are 999,665,173,504 bytes. The description rounds them to 1,000GB, while the
    // hint gives the finer 999,665MB.
    ext.SizeBlocks = 976235521;
    ext.Flags = "lba";
    // An extended partition only holds others, so its type stands where the filesystem would be,
    // and neither usage nor flags are shown.
    EXPECT_EQ(ext.Description(), "sdb2" + b + "extended" + b + "1,000GB");
    EXPECT_EQ(ext.ShortDesc(), "sdb2" + b + "extended" + b + "1,000GB");
    EXPECT_EQ(ext.HintText(), "sdb2\n\nType: extended\n\nSize: 999,665MB");

    TPart empty;
    empty.DevPrefix = "sdc";
    empty.Number = "1";
    empty.FsType = "ext4";
    // A size of zero must give 0% and not a division by zero.
    EXPECT_EQ(empty.Description(), "sdc1" + b + "ext4" + b + "0MB (0% used)");
}

TEST(PartTexts, WriteReport)
{
    setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    TPart p;
    p.DevPrefix = "sda";
    p.Number = "2";
    p.FsType = "ext4";
    // 104857600 blocks are 107,374,182,400 bytes, shown as 107GB; 45678912 of them are 43.56
    // percent, rounded to 44%.
    p.SizeBlocks = 104857600;
    p.UsedBlocks = 45678912;
    p.RootFs = true;
    p.MountPoint = "/";
    p.FsLabel = "root";
    p.PartName = "root";
    p.Uuid = "1a2b";
    p.OsName = "Debian";
    QStringList lines;
    p.WriteReport(lines);
    // The report opens with a rule of 80 dashes. RootFs chooses the heading "BOOT PARTITION", and
    // mount point and system get lines of their own because they are set.
    EXPECT_EQ(lines, QStringList({QString(80, u'-'),
                                  "BOOT PARTITION sda2; fs: ext4; size: 104,857,600 blocks (107GB); "
                                  "used: 45,678,912 blocks (44%); ",
                                  "type: primary; label: root; name: root; ",
                                  "mountpoint: /; ", "UUID: 1a2b; ", "OS: Debian; "}));

    TPart zero;
    zero.DevPrefix = "mmcblk0p";
    zero.Number = "0";
    zero.FsType = "fat32";
    zero.EfiPart = true;
    lines.clear();
    zero.WriteReport(lines);
    // A size of zero replaces both the size and the usage with an error text. Label, name, mount
    // point and system are left out when empty, but the UUID line is written even without a value.
    EXPECT_EQ(lines, QStringList({QString(80, u'-'),
                                  "EFI PARTITION mmcblk0; fs: fat32; size: ERROR partition size "
                                  "reported as zero; ",
                                  "type: primary; ", "UUID: ; "}));

    TPart ext;
    ext.DevPrefix = "sdb";
    ext.Number = "2";
    ext.PartType = "extended";
    ext.SizeBlocks = 1024;
    lines.clear();
    ext.WriteReport(lines);
    // An extended partition ends after its heading line, without usage, label or UUID. Its 1024
    // blocks are 1,048,576 bytes, shown as 1MB.
    EXPECT_EQ(lines, QStringList({QString(80, u'-'),
                                  "PARTITION sdb2; type: extended; size: 1,024 blocks (1MB); "}));
}

TEST(PartMount, MountsReadOnlyUnderTheProgramsFolder)
{
    ScriptedRunner r;
    RecordingDialogs dialogs;
    MountState st;
    st.install(r, "nvme0n1");
    auto p = part("nvme0n1p", "0");
    QString mp;
    // The second argument asks for a writable mount; false adds "-r". The two blanks before the
    // device in the expected command belong to the text and must match exactly.
    p->Mount(mp, false);
    EXPECT_EQ(mp, "/mnt/wrenbolt/nvme0n1");
    EXPECT_EQ(r.count("pkexec mount -r  /dev/nvme0n1 /mnt/wrenbolt/nvme0n1"), 1);
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // Already mounted: nothing is run.
    r.clear();
    // This call asks for a writable mount, but a device that is already mounted is used as it is.
    // The earlier read-only mount stays, and only its folder is returned.
    p->Mount(mp, true);
    EXPECT_EQ(mp, "/mnt/wrenbolt/nvme0n1");
    EXPECT_EQ(r.commands(), QStringList{kNoMount + "nvme0n1"});

    // Unmount: a plain umount, then the program's folder goes.
    r.clear();
    // Unmount() asks lsblk where the device is mounted before it acts; the folder it learns there
    // tells whether the directory is the program's own to remove.
    EXPECT_TRUE(p->Unmount());
    EXPECT_EQ(r.count("pkexec umount /dev/nvme0n1"), 1);
    EXPECT_EQ(r.count("pkexec rmdir /mnt/wrenbolt/nvme0n1"), 1);
    // Not mounted any more: true without a command.
    r.clear();
    EXPECT_TRUE(p->Unmount());
    EXPECT_EQ(r.commands(), QStringList{kNoMount + "nvme0n1"});
}

TEST(PartMount, WritableAndOwnFolderAndFailures)
{
    ScriptedRunner r;
    RecordingDialogs dialogs;
    MountState st;
    st.install(r, "sdb1");
    auto p = part("sdb", "1");
    // The process number keeps test runs at the same time apart. The blank in "my disk" makes the
    // command wrong unless the folder is quoted for the shell.
    const QString folder = QDir::tempPath() + "/wrenbolt-test-" + QString::number(QCoreApplication::applicationPid()) + "/my disk";
    QString mp;
    p->Mount(mp, true, folder);
    EXPECT_EQ(mp, folder);
    EXPECT_EQ(r.count("pkexec mount  /dev/sdb1 " + shellEscape(folder)), 1);
    // Someone else's mount is unmounted but its folder stays.
    EXPECT_TRUE(p->Unmount());
    EXPECT_EQ(r.count("pkexec umount /dev/sdb1"), 1);
    for (const QString &c : r.commands()) EXPECT_FALSE(c.startsWith("pkexec rmdir")) << c.toStdString();

    // A mount that fails says so on standard error: no mount point.
    ScriptedRunner r2;
    MountState bad;
    bad.install(r2, "sdb6", "mount: /mnt/wrenbolt/sdb6: wrong fs type, bad option.\n");
    auto q = part("sdb", "6");
    q->Mount(mp, false);
    // The variable still held the folder of the first mount, so this also shows that a failed
    // mount clears it. A caller can take an empty text as failure.
    EXPECT_EQ(mp, "");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].caption, rwarningstr);
    EXPECT_EQ(dialogs.messages[0].lines.first(), rmountfailstr + " /dev/sdb6");
    EXPECT_TRUE(dialogs.messages[0].lines.at(1).contains("wrong fs type"));

    // A failed unmount: the error message, false, and the folder stays.
    ScriptedRunner r3;
    // This answer is fixed: the device stays mounted whatever is run, as it does when umount
    // refuses.
    r3.on(kNoMount + "sda1", "/mnt/wrenbolt/sda1\n");
    ScriptedAnswer busy;
    busy.err = "umount: /mnt/wrenbolt/sda1: target is busy.\n";
    busy.exitStatus = 32;
    r3.on("pkexec umount /dev/sda1", busy);
    auto s = part("sda", "1");
    EXPECT_FALSE(s->Unmount());
    // The warning of the failed mount above is message 0, so the error of the unmount is message
    // 1.
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[1].caption, rerrorstr);
    EXPECT_EQ(dialogs.messages[1].lines.first(), rumountfailstr + " /dev/sda1");
    EXPECT_EQ(r3.count("pkexec rmdir /mnt/wrenbolt/sda1"), 0);

    // Swap is never unmounted.
    ScriptedRunner r4;
    s->FsType = "swap";
    EXPECT_TRUE(s->Unmount());
    // Swap is settled before anything is asked; not even the lsblk question is run.
    EXPECT_TRUE(r4.commands().isEmpty());
}

// mount and umount say nothing when they succeed: a status other than 0 is
// a failure even without a word, and so is their text with status 0.
TEST(PartMount, VerdictFromStatusAndText)
{
    // The field shown is the second line of the message: the command's own words if it said
    // something, otherwise its exit status.
    struct Case { const char *name; QByteArray err; int status; bool ok; QString shown; };
    // A process ended by a signal is reported by the shell as 128 plus the signal number, so
    // signal 15 gives 143.
    const Case cases[] = {
        {"silent success", {}, 0, true, {}},
        {"silent failure", {}, 32, false, "Exit status: 32"},
        {"killed", {}, 128 + 15, false, "Exit status: 143"},
        {"text with status 0", "mount: /mnt/wrenbolt/sdb1: WARNING: source write-protected, mounted read-only.\n",
         0, false, "mount: /mnt/wrenbolt/sdb1: WARNING: source write-protected, mounted read-only.\n"},
    };
    for (const Case &c : cases) {
        ScriptedRunner r;
        RecordingDialogs dialogs;
        MountState st;
        // The status is passed explicitly, so the silent failure keeps its 32 and the warning text
        // keeps its 0, where the default would have made it 32.
        st.install(r, "sdb1", c.err, c.status);
        auto p = part("sdb", "1");
        QString mp;
        p->Mount(mp, true);
        EXPECT_EQ(mp, c.ok ? "/mnt/wrenbolt/sdb1" : "") << c.name;
        ASSERT_EQ(dialogs.messages.size(), c.ok ? 0 : 1) << c.name;
        if (!c.ok) {
            EXPECT_EQ(dialogs.messages[0].lines.value(0), rmountfailstr + " /dev/sdb1") << c.name;
            EXPECT_EQ(dialogs.messages[0].lines.value(1), c.shown) << c.name;
        }
    }
    const Case unmounts[] = {
        {"silent success", {}, 0, true, {}},
        {"silent failure", {}, 32, false, "Exit status: 32"},
        {"text with status 0", "umount: /dev/sdb1: not mounted.\n", 0, false, "umount: /dev/sdb1: not mounted.\n"},
    };
    for (const Case &c : unmounts) {
        ScriptedRunner r;
        RecordingDialogs dialogs;
        // MountState always lets umount succeed, so this loop keeps its own flag and clears it
        // only in the good case.
        bool mounted = true;
        r.onCall(QRegularExpression::escape(kNoMount + "sdb1") + "$", [&mounted](const QString &) {
            ScriptedAnswer a;
            if (mounted) a.out = "/mnt/wrenbolt/sdb1\n";
            return a;
        });
        r.onCall("^pkexec umount /dev/sdb1$", [&](const QString &) {
            ScriptedAnswer a;
            a.err = c.err;
            a.exitStatus = c.status;
            if (c.ok) mounted = false;
            return a;
        });
        auto p = part("sdb", "1");
        EXPECT_EQ(p->Unmount(), c.ok) << c.name;
        // The program's folder goes only after a good unmount.
        EXPECT_EQ(r.count("pkexec rmdir /mnt/wrenbolt/sdb1"), c.ok ? 1 : 0) << c.name;
        ASSERT_EQ(dialogs.messages.size(), c.ok ? 0 : 1) << c.name;
        if (!c.ok) {
            EXPECT_EQ(dialogs.messages[0].lines.value(0), rumountfailstr + " /dev/sdb1") << c.name;
            EXPECT_EQ(dialogs.messages[0].lines.value(1), c.shown) << c.name;
        }
    }
}

// A plain unmount that is refused while the filesystem is in use fails with
// umount's words; one mount of several taken away is not the partition
// unmounted: it is unmounted again until lsblk knows of no mount, and a
// mount that will not go is said.
TEST(PartMount, UnmountEndsOnlyWhenNoMountIsLeft)
{
    // The field umounts is the exact number of umount commands expected, including those that do
    // not help.
    struct Case {
        const char *name;
        int mounts;          // mounts lsblk reports before the first umount
        bool busy;           // umount refuses: target is busy
        bool sticky;         // umount succeeds but the mount stays
        bool ok;
        int umounts;
        QStringList shown;   // fragments of the message
    };
    // Mounted twice: the first umount leaves one mount, lsblk still reports it, the second removes
    // it, and the next question comes back blank. That makes 2. A mount that never goes is given
    // up after 9 attempts, so the loop has an end, and a refusal stops it after 1.
    const Case cases[] = {
        {"one mount", 1, false, false, true, 1, {}},
        {"mounted twice", 2, false, false, true, 2, {}},
        {"busy", 1, true, false, false, 1, {"target is busy", rbusyhintstr, rumountfailstr + " /dev/sdb1"}},
        {"never goes", 1, false, true, false, 9, {rstillmountedstr, "/mnt/wrenbolt/sdb1"}},
    };
    for (const Case &c : cases) {
        ScriptedRunner r;
        // Together with the check of unanswered() at the end of the loop this limits Unmount() to
        // the three commands scripted here; a new command needs an answer of its own.
        r.setStrict(true);
        RecordingDialogs dialogs;
        int mounts = c.mounts;
        r.onCall(QRegularExpression::escape(kNoMount + "sdb1") + "$", [&mounts](const QString &) {
            ScriptedAnswer a;
            if (mounts > 0) a.out = "/mnt/wrenbolt/sdb1\n";
            return a;
        });
        r.onCall("^pkexec umount /dev/sdb1$", [&](const QString &) {
            ScriptedAnswer a;
            if (c.busy) {
                a.err = "umount: /mnt/wrenbolt/sdb1: target is busy.\n";
                a.exitStatus = 32;
            } else if (!c.sticky) {
                // Each good umount takes away one mount. In the sticky case the command reports
                // success and the count stays, so only a new look at lsblk can reveal it.
                --mounts;
            }
            return a;
        });
        r.on("pkexec rmdir /mnt/wrenbolt/sdb1", QByteArray());
        auto p = part("sdb", "1");
        EXPECT_EQ(p->Unmount(), c.ok) << c.name;
        EXPECT_EQ(r.count("pkexec umount /dev/sdb1"), c.umounts) << c.name;
        EXPECT_EQ(r.count("pkexec rmdir /mnt/wrenbolt/sdb1"), c.ok ? 1 : 0) << c.name;
        // A lazy umount would detach the folder at once while the filesystem may still be in use,
        // and the partition would look free too early.
        for (const QString &cmd : r.commands()) EXPECT_FALSE(cmd.contains(" -l ")) << cmd.toStdString();
        ASSERT_EQ(dialogs.messages.size(), c.ok ? 0 : 1) << c.name;
        for (const QString &f : c.shown)
            EXPECT_TRUE(dialogs.messages[0].text().contains(f)) << c.name << " lacks " << f.toStdString();
        EXPECT_TRUE(r.unanswered().isEmpty()) << c.name;
    }
}

TEST_F(SystemPartTest, ReadPartMeasuresThroughAReadOnlyMountThatIsUndone)
{
    MountState st;
    st.install(runner, "sda1");
    // The fields are name, filesystem, label and UUID, with the mount point as an optional fifth.
    // It is absent here, so the partition counts as unmounted and has to be mounted to be
    // measured.
    runner.on(TSysInfo::DevicesCommand, lsblkLines({{"sda1", "vfat", "EFI", "0B1C-2D3E"}}));
    answerDfAt(st, "sda1", "/dev/sda1         523248     6220    517028   2% /mnt/wrenbolt/sda1");
    reread();
    auto p = part("sda", "1");
    p->ReadPart(*info);
    EXPECT_EQ(p->Flags, "boot, esp");
    EXPECT_TRUE(p->EfiPart);
    EXPECT_EQ(p->PartName, "EFI System Partition");
    EXPECT_EQ(p->FsLabel, "EFI");
    EXPECT_EQ(p->Start, 2048);
    EXPECT_EQ(p->SizeBlocks, 524288);
    EXPECT_EQ(p->PartType, "primary");
    // lsblk says vfat, but the model uses the name fat32.
    EXPECT_EQ(p->FsType, "fat32");
    // This is the "Used" column of the df line, in blocks of 1024 bytes like SizeBlocks.
    EXPECT_EQ(p->UsedBlocks, 6220);
    EXPECT_EQ(p->Uuid, "0B1C-2D3E");
    // The measuring mount is temporary, so it must not appear as the partition's mount point.
    EXPECT_EQ(p->MountPoint, "");
    EXPECT_FALSE(p->RootFs);
    EXPECT_FALSE(st.mounted);
    EXPECT_EQ(runner.count("pkexec mount -r  /dev/sda1 /mnt/wrenbolt/sda1"), 1);
    EXPECT_EQ(runner.count("pkexec umount /dev/sda1"), 1);
    EXPECT_EQ(runner.count("pkexec rmdir /mnt/wrenbolt/sda1"), 1);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(SystemPartTest, ReadPartOfTheRunningSystemIsNotMounted)
{
    // The fifth field gives the mount point "/". The usage then comes from the df listing of the
    // whole system, and no mount is needed.
    runner.on(TSysInfo::DevicesCommand, lsblkLines({{"sda2", "ext4", "", "1a2b", "/"}}));
    runner.on(TSysInfo::DiskFreeCommand, "Filesystem     1K-blocks     Used Available Use% Mounted on\n"
                                         "/dev/sda2      102626232 45678912  51685112  47% /\n");
    reread();
    auto p = part("sda", "2");
    p->ReadPart(*info);
    EXPECT_TRUE(p->RootFs);
    EXPECT_EQ(p->MountPoint, "/");
    EXPECT_EQ(p->UsedBlocks, 45678912);
    EXPECT_EQ(mountCommands(), 0);
}

TEST_F(SystemPartTest, ReadPartLeavesUnmeasurablePartitionsAlone)
{
    // Each of the four is left unmeasured for its own reason: an extended partition, a Microsoft
    // reserved one, swap, and one labelled Ventoy.
    runner.on(TSysInfo::DevicesCommand, lsblkLines({{"sdb2"},
                                                    {"nvme0n1p2", "ntfs"},
                                                    {"sda3", "swap", "", "2b3c", "[SWAP]"},
                                                    {"sdb6", "exfat", "Ventoy", "77"}}));
    reread();

    auto msr = part("nvme0n1p", "2", 4096); // Microsoft reserved: never measured
    msr->ReadPart(*info);
    EXPECT_EQ(msr->FsType, "unknown");
    // The partition counts as full: 4096 sectors of 4096 bytes are 16384 blocks. The ntfs that
    // lsblk reports for it is not taken over.
    EXPECT_EQ(msr->UsedBlocks, 16384);

    auto ext = part("sdb", "2");
    ext->ReadPart(*info);
    EXPECT_EQ(ext->PartType, "extended");
    EXPECT_EQ(ext->UsedBlocks, 0);

    auto swap = part("sda", "3");
    swap->ReadPart(*info);
    EXPECT_EQ(swap->FsType, "swap");
    // lsblk writes "[SWAP]" for swap in use. That is not a folder and must not be taken for one.
    EXPECT_EQ(swap->MountPoint, "");
    EXPECT_EQ(swap->UsedBlocks, 0);

    auto ventoy = part("sdb", "6");
    ventoy->ReadPart(*info);
    EXPECT_EQ(ventoy->PartType, "logical");
    EXPECT_EQ(ventoy->FsType, "unknown");
    // Here too the whole size counts as used, and the exfat from lsblk gives way to "unknown".
    // Extended and swap partitions count as 0 instead.
    EXPECT_EQ(ventoy->UsedBlocks, ventoy->SizeBlocks);

    EXPECT_EQ(mountCommands(), 0);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(SystemPartTest, AFailedMeasuringMountCountsAsFull)
{
    MountState st;
    st.install(runner, "sda10", "mount: /mnt/wrenbolt/sda10: unknown filesystem type 'ntfs'.\n");
    auto p = part("sda", "10");
    p->ReadPart(*info);
    // This is the full size of the partition. Without a measurement nothing smaller can be
    // assumed.
    EXPECT_EQ(p->UsedBlocks, 52428800);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].lines.first(), rmountfailstr + " /dev/sda10");
    // Nothing was mounted, so there is nothing to undo.
    EXPECT_EQ(runner.count("pkexec umount /dev/sda10"), 0);
}

TEST_F(SystemPartTest, AWholeCardFilesystemIsMountedAsTheCard)
{
    MountState st;
    st.install(runner, "mmcblk0");
    answerDfAt(st, "mmcblk0", "/dev/mmcblk0    31154688   123456  31031232   1% /mnt/wrenbolt/mmcblk0");
    auto p = part("mmcblk0p", "0");
    p->SizeBlocks = 31154688; // set by the scan from the drive
    p->ReadPart(*info);
    // The size set before the call must survive ReadPart(), since the filesystem covers the whole
    // card.
    EXPECT_EQ(p->SizeBlocks, 31154688);
    EXPECT_EQ(p->FsType, "fat32");
    EXPECT_EQ(p->UsedBlocks, 123456);
    // The command names the card itself, without the "p" of the prefix.
    EXPECT_EQ(runner.count("pkexec mount -r  /dev/mmcblk0 /mnt/wrenbolt/mmcblk0"), 1);
    EXPECT_FALSE(st.mounted);
}

// A mount that only measures keeps the filesystem from writing: no log or
// journal replay (a read-only xfs mount rewrites its log otherwise).
TEST(PartMount, MeasuringMountsCarryTheNoReplayOptions)
{
    // The first four filesystems keep a log or journal that even a read-only mount may replay, and
    // each has its own option against it. The others are mounted with "-r" alone.
    const struct {
        const char *fs, *command;
    } cases[] = {
        {"xfs", "pkexec mount -r -o norecovery  /dev/sdb1 /mnt/wrenbolt/sdb1"},
        {"ext4", "pkexec mount -r -o noload  /dev/sdb1 /mnt/wrenbolt/sdb1"},
        {"ext3", "pkexec mount -r -o noload  /dev/sdb1 /mnt/wrenbolt/sdb1"},
        {"btrfs", "pkexec mount -r -o rescue=nologreplay  /dev/sdb1 /mnt/wrenbolt/sdb1"},
        {"ext2", "pkexec mount -r  /dev/sdb1 /mnt/wrenbolt/sdb1"},
        {"ntfs", "pkexec mount -r  /dev/sdb1 /mnt/wrenbolt/sdb1"},
        {"fat32", "pkexec mount -r  /dev/sdb1 /mnt/wrenbolt/sdb1"},
        {"exfat", "pkexec mount -r  /dev/sdb1 /mnt/wrenbolt/sdb1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fs);
        ScriptedRunner r;
        RecordingDialogs dialogs;
        MountState st;
        st.install(r, "sdb1");
        auto p = part("sdb", "1");
        p->FsType = c.fs;
        QString mp;
        p->Mount(mp, false);
        EXPECT_EQ(mp, "/mnt/wrenbolt/sdb1");
        QStringList mounts;
        for (const QString &cmd : r.commands())
            if (cmd.startsWith("pkexec mount ")) mounts << cmd;
        // The whole list is compared, so exactly one mount may run. For btrfs this means that the
        // older spelling is not tried once the first one has worked.
        EXPECT_EQ(mounts, QStringList{c.command});
        EXPECT_TRUE(dialogs.messages.isEmpty());
    }
    // A mount for writing (the backup destination) is a plain one.
    ScriptedRunner r;
    MountState st;
    st.install(r, "sdb1");
    auto p = part("sdb", "1");
    p->FsType = "xfs";
    QString mp;
    p->Mount(mp, true);
    // The option against replay belongs only to measuring; a filesystem that will be written to
    // needs its log in order.
    EXPECT_EQ(r.count("pkexec mount  /dev/sdb1 /mnt/wrenbolt/sdb1"), 1);
}

// btrfs has two spellings of its option; a kernel that refuses the new one
// gets the old one, never a mount without it.
TEST(PartMount, BtrfsTriesBothSpellingsOfNoLogReplay)
{
    const QString modern = "pkexec mount -r -o rescue=nologreplay  /dev/sdc1 /mnt/wrenbolt/sdc1";
    const QString older = "pkexec mount -r -o nologreplay  /dev/sdc1 /mnt/wrenbolt/sdc1";
    const QByteArray refused = "mount: /mnt/wrenbolt/sdc1: wrong fs type, bad option, bad superblock on "
                               "/dev/sdc1, missing codepage or helper program, or other error.\n";
    for (const bool olderWorks : {true, false}) {
        SCOPED_TRACE(olderWorks ? "older kernel" : "refused");
        ScriptedRunner r;
        RecordingDialogs dialogs;
        bool mounted = false;
        r.onCall(QRegularExpression::escape(kNoMount + "sdc1") + "$", [&mounted](const QString &) {
            ScriptedAnswer a;
            a.out = mounted ? "/mnt/wrenbolt/sdc1\n" : "\n";
            return a;
        });
        // The newer spelling is refused in both rounds. The older one works only in the first, and
        // only when the whole command matches.
        r.onCall("^pkexec mount ", [&](const QString &c) {
            ScriptedAnswer a;
            if (olderWorks && c == older) mounted = true;
            else a.err = refused;
            return a;
        });
        auto p = part("sdc", "1");
        p->FsType = "btrfs";
        QString mp;
        p->Mount(mp, false);
        QStringList mounts;
        for (const QString &cmd : r.commands())
            if (cmd.startsWith("pkexec mount ")) mounts << cmd;
        // The order counts, and so does the length: after both spellings are refused there is no
        // third attempt without the option.
        EXPECT_EQ(mounts, QStringList({modern, older}));
        if (olderWorks) {
            EXPECT_EQ(mp, "/mnt/wrenbolt/sdc1");
            // The refusal of the first spelling stays silent when the second works, because the
            // partition could be mounted after all.
            EXPECT_TRUE(dialogs.messages.isEmpty());
        } else {
            EXPECT_EQ(mp, "");
            // Two mounts were refused, but only one warning is shown.
            ASSERT_EQ(dialogs.messages.size(), 1);
            EXPECT_EQ(dialogs.messages[0].lines.first(), rmountfailstr + " /dev/sdc1");
            EXPECT_TRUE(dialogs.messages[0].lines.at(1).contains("bad option"));
        }
    }
}

// The kernel refuses the no-replay mount (an ext4 whose journal it cannot
// skip): the partition counts as full after the warning, and no other mount,
// one that could replay the journal, is tried.
TEST_F(SystemPartTest, ARefusedNoReplayMountLeavesThePartitionUnmeasured)
{
    MountState st;
    st.install(runner, "sdb1", "mount: /mnt/wrenbolt/sdb1: wrong fs type, bad option, bad superblock on /dev/sdb1.\n");
    // df has figures only while the device is mounted. If another mount were tried and worked, the
    // partition would be measured as 6220 blocks and the checks below would fail.
    runner.onCall("^pkexec df ", [&st](const QString &) {
        ScriptedAnswer a;
        if (st.mounted) a.out = "/dev/sdb1         523248     6220    517028   2% /mnt/wrenbolt/sdb1\n";
        return a;
    });
    auto p = part("sdb", "1");
    p->ReadPart(*info);
    EXPECT_EQ(p->FsType, "ext4");
    EXPECT_EQ(p->UsedBlocks, p->SizeBlocks);
    // Without this check a size of 0 would satisfy the comparison above and prove nothing.
    EXPECT_GT(p->SizeBlocks, 0);
    QStringList mounts;
    for (const QString &c : runner.commands())
        if (c.startsWith("pkexec mount ") || c.startsWith("pkexec umount")) mounts << c;
    // The list covers mounts and unmounts, so it shows both that no second mount was tried and
    // that nothing was unmounted after the refusal.
    EXPECT_EQ(mounts, QStringList{"pkexec mount -r -o noload  /dev/sdb1 /mnt/wrenbolt/sdb1"});
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].caption, rwarningstr);
    EXPECT_EQ(dialogs.messages[0].lines.first(), rmountfailstr + " /dev/sdb1");
}
