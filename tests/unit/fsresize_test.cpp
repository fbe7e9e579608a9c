// The shrink, grow and check command lines of each filesystem, run through
// the strict scripted runner and answered with what the real tools said on
// small loop-device filesystems (tests/rig/capture-fsresize.sh): the exact
// lines in their order, the tool's failure words in the message, the
// unmount behind a resize while mounted also after a failure.
#include "fsresize.h"

#include "layoutplan.h"
#include "partitions.h"
#include "scripted_runner.h"
#include "utilities.h"

#include <gtest/gtest.h>

namespace {

// Each test builds the command list for one filesystem job, compares it with lines written out in
// full, and most then run that list against captured tool output. The tables kCases (resize in
// place) and kCopyCases (shrink by copying) feed two parameterised tests of the same shape: build,
// compare, script one answer per line, run, then compare what the runner recorded. The plain tests
// at the end of each half take up checks, refusals, escaping, size planning and stopping. The
// runner is never passed to runFsCommands, so a ScriptedRunner must be constructed before that
// call.
constexpr int64_t kMiB = 1024 * 1024;

// A captured answer, its device placeholder made sdb3 and its mount folder
// the resize's own.
ScriptedAnswer captured(const QString &name)
{
    // The replacements must yield the same device and folder the tests pass to the command
    // builders, or the answer would speak of a device the command never named.
    auto load = [&](const QString &ext) {
        QString text = fixtureText("fsresize/" + name + ext);
        text.replace(QLatin1String("/dev/DEV"), QLatin1String("/dev/sdb3"));
        text.replace(QLatin1String("/MNT"), resizeMountFolder(QStringLiteral("/dev/sdb3")));
        return text.toUtf8();
    };
    ScriptedAnswer a;
    a.out = load(QStringLiteral(".out"));
    a.err = load(QStringLiteral(".err"));
    // The status file is text, so its line break is trimmed first. Text that is not a number
    // becomes 0 and would count as exit status 0.
    a.exitStatus = fixtureText("fsresize/" + name + ".status").trimmed().toInt();
    return a;
}

QStringList lines(const QList<TFsCommand> &commands)
{
    // Reduces the commands to their text, so that one list comparison catches a wrong word, a
    // wrong order and a missing or extra step. How a command judges its result is not visible
    // here; that shows only when it is run.
    QStringList out;
    for (const TFsCommand &c : commands) out << c.line;
    return out;
}

// Spelled out instead of calling resizeMountFolder, so the expected lines pin the folder's form:
// the last part of the device path plus "-resize". It has to be defined above the tables, which
// join it into their strings while the globals are initialised in order.
const QString kMnt = QStringLiteral("/mnt/wrenbolt/sdb3-resize");

// One resize in place. The rows are filled by position, so the order of the fields matters; bytes
// is read only when shrink is true, and the grow rows carry 0.
struct Case {
    const char *name;
    const char *fs;
    bool shrink;
    int64_t bytes;
    QStringList expected;                  // the command lines, in order
    // Indexes count from 0 into expected, and a command without an entry gets a default answer. In
    // a failing row the last entry must be the failing command, because the test takes the start
    // of the expected message from it.
    QList<QPair<int, const char *>> answers; // command index -> captured answer
    bool ok;
    const char *words;                     // in the failure message
};

// The same size is written in the unit each tool is given: 80 MiB is 83886080 bytes for ntfsresize
// and 81920K for resize2fs. The ext4 rows check first because resize2fs refuses a filesystem that
// was not freshly checked. Btrfs and xfs are resized only while mounted, hence the five steps with
// the resize at index 2.
const Case kCases[] = {
    {"Ext4Shrunk", "ext4", true, 80 * kMiB,
     {"pkexec e2fsck -f -y /dev/sdb3", "pkexec resize2fs /dev/sdb3 81920K"},
     {{0, "e2fsck-f"}, {1, "resize2fs-shrink"}}, true, ""},
    {"Ext4BelowItsMinimum", "ext4", true, 8 * kMiB,
     {"pkexec e2fsck -f -y /dev/sdb3", "pkexec resize2fs /dev/sdb3 8192K"},
     {{0, "e2fsck-f"}, {1, "resize2fs-toosmall"}}, false, "New size smaller than minimum (60005)"},
    {"Ext4Grown", "ext4", false, 0,
     {"pkexec e2fsck -f -y /dev/sdb3", "pkexec resize2fs /dev/sdb3"},
     {{0, "e2fsck-f"}, {1, "resize2fs-grow"}}, true, ""},
    {"NtfsShrunkInBytes", "ntfs", true, 80 * kMiB,
     {"pkexec ntfsresize -f -f -P -s 83886080 /dev/sdb3"}, {{0, "ntfsresize-shrink"}}, true, ""},
    {"NtfsBelowItsData", "ntfs", true, 1 * kMiB,
     {"pkexec ntfsresize -f -f -P -s 1048576 /dev/sdb3"}, {{0, "ntfsresize-toosmall"}}, false,
     "New size can't be less than the space already occupied by data."},
    {"NtfsGrown", "ntfs", false, 0, {"pkexec ntfsresize -f -f -P /dev/sdb3"}, {{0, "ntfsresize-grow"}}, true, ""},
    {"BtrfsShrunkWhileMounted", "btrfs", true, 300 * kMiB,
     {"pkexec mkdir -p " + kMnt, "pkexec mount /dev/sdb3 " + kMnt,
      "pkexec btrfs filesystem resize 307200K " + kMnt, "pkexec umount " + kMnt, "pkexec rmdir " + kMnt},
     {{2, "btrfs-shrink"}}, true, ""},
    {"BtrfsBelowTheKernelsLeastIsUnmountedStill", "btrfs", true, 160 * kMiB,
     {"pkexec mkdir -p " + kMnt, "pkexec mount /dev/sdb3 " + kMnt,
      "pkexec btrfs filesystem resize 163840K " + kMnt, "pkexec umount " + kMnt, "pkexec rmdir " + kMnt},
     {{2, "btrfs-toosmall"}}, false, "ERROR: unable to resize"},
    {"BtrfsGrown", "btrfs", false, 0,
     {"pkexec mkdir -p " + kMnt, "pkexec mount /dev/sdb3 " + kMnt, "pkexec btrfs filesystem resize max " + kMnt,
      "pkexec umount " + kMnt, "pkexec rmdir " + kMnt},
     {{2, "btrfs-grow"}}, true, ""},
    {"XfsGrown", "xfs", false, 0,
     {"pkexec mkdir -p " + kMnt, "pkexec mount /dev/sdb3 " + kMnt, "pkexec xfs_growfs " + kMnt,
      "pkexec umount " + kMnt, "pkexec rmdir " + kMnt},
     {{2, "xfs-grow"}}, true, ""},
};

class FsResizeCases : public ::testing::TestWithParam<Case> {};

TEST_P(FsResizeCases, CommandLinesInOrderJudgedByStatusAndWords)
{
    const Case &c = GetParam();
    const QString fs = QString::fromLatin1(c.fs);
    const QList<TFsCommand> commands =
        c.shrink ? shrinkCommands(fs, QStringLiteral("/dev/sdb3"), c.bytes) : growCommands(fs, QStringLiteral("/dev/sdb3"));
    // Stops the test on a mismatch, since the answers below are scripted for the expected lines
    // and would not fit other commands.
    ASSERT_EQ(lines(commands), c.expected);

    ScriptedRunner runner;
    runner.setStrict(true);
    for (int i = 0; i < c.expected.size(); ++i) {
        // Made anew for each command, so an answer loaded for one index does not carry over to the
        // next.
        ScriptedAnswer a;
        for (const auto &[index, name] : c.answers)
            if (index == i) a = captured(QString::fromLatin1(name));
        runner.on(c.expected[i], a);
    }
    QString why;
    EXPECT_EQ(runFsCommands(commands, {}, why), c.ok) << why.toStdString();
    // Every command ran, the unmount behind a failed resize too.
    EXPECT_EQ(runner.commands(), c.expected);
    // Successful rows hold empty words and are not asked for a message. For a failing btrfs row
    // the message must begin with the resize line at index 2, although umount and rmdir ran after
    // it, so the cleanup may not replace the first failure.
    if (!c.ok) {
        EXPECT_TRUE(why.contains(QString::fromLatin1(c.words))) << why.toStdString();
        EXPECT_TRUE(why.startsWith(c.expected[c.answers.last().first])) << why.toStdString();
    }
}

// The row's name becomes the end of the test's name, so it must be unique in the table and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Table, FsResizeCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

TEST(FsResize, ChecksAndWhatEachFilesystemCanDo)
{
    const QString d = QStringLiteral("/dev/sdb3");
    EXPECT_EQ(checkCommand("ext4", d).line, QStringLiteral("pkexec e2fsck -fn /dev/sdb3"));
    EXPECT_EQ(checkCommand("ntfs", d).line, QStringLiteral("pkexec ntfsfix -n /dev/sdb3"));
    EXPECT_EQ(checkCommand("btrfs", d).line, QStringLiteral("pkexec btrfs check --readonly /dev/sdb3"));
    EXPECT_EQ(checkCommand("xfs", d).line, QStringLiteral("pkexec xfs_repair -n /dev/sdb3"));
    EXPECT_EQ(checkCommand("fat32", d).line, QStringLiteral("pkexec fsck.fat -n /dev/sdb3"));
    // No check exists for swap, and that is told by an empty line in the returned command, which a
    // caller has to look for before running it.
    EXPECT_TRUE(checkCommand("swap", d).line.isEmpty());
    for (const char *fs : {"ext4", "ntfs", "btrfs", "xfs", "fat32"}) {
        ScriptedRunner runner;
        runner.setStrict(true);
        // Wrapped in QByteArray because == on two char pointers would compare addresses. The last
        // arm takes whatever is left, so a filesystem added to the loop without an arm of its own
        // would be answered with the FAT capture.
        const char *name = QByteArray(fs) == "ext4"    ? "e2fsck-fn"
                           : QByteArray(fs) == "ntfs"  ? "ntfsfix-n"
                           : QByteArray(fs) == "btrfs" ? "btrfs-check"
                           : QByteArray(fs) == "xfs"   ? "xfs-repair-n"
                                                       : "fsck-fat-n";
        const TFsCommand check = checkCommand(fs, d);
        runner.on(check.line, captured(QString::fromLatin1(name)));
        QString why;
        EXPECT_TRUE(runFsCommands({check}, {}, why)) << fs << " " << why.toStdString();
    }
    // e2fsck that corrected errors (1) passes; one that left them (4) not.
    const TFsCommand fsck = shrinkCommands("ext4", d, kMiB).first();
    // A plain test for status 0 would turn down a shrink just after e2fsck had repaired the
    // filesystem, so the command carries its own idea of success.
    EXPECT_TRUE(fsCommandSucceeded(fsck, TCmdResult{1, {}, {}}));
    EXPECT_FALSE(fsCommandSucceeded(fsck, TCmdResult{4, {}, {}}));
    // ntfsresize with status 0 but without its words of success fails.
    const TFsCommand ntfs = growCommands("ntfs", d).first();
    EXPECT_FALSE(fsCommandSucceeded(ntfs, TCmdResult{0, "Syncing device ...\n", {}}));

    for (const char *fs : {"ext2", "ext3", "ext4", "ntfs", "btrfs"}) {
        EXPECT_TRUE(canShrinkFs(fs)) << fs;
        EXPECT_TRUE(canGrowFs(fs)) << fs;
    }
    // canShrinkFs speaks of shrinking in place only. Xfs and exfat are refused here and are
    // covered by shrinksByCopy in the test further down.
    EXPECT_FALSE(canShrinkFs("xfs"));
    EXPECT_TRUE(canGrowFs("xfs"));
    for (const char *fs : {"fat32", "exfat", "swap", "unknown"}) {
        EXPECT_FALSE(canShrinkFs(fs)) << fs;
        EXPECT_FALSE(canGrowFs(fs)) << fs;
        // An unsupported filesystem yields an empty list and not an error, so callers must not
        // take first() of it unasked.
        EXPECT_TRUE(shrinkCommands(fs, d, kMiB).isEmpty());
        EXPECT_TRUE(growCommands(fs, d).isEmpty());
    }
    // A device name from a set is escaped as a whole.
    const QString odd = QStringLiteral("/dev/sdb3;rm");
    // Makes sure the name really needs escaping; otherwise the next comparison would also hold for
    // a line that was never escaped.
    ASSERT_NE(shellEscape(odd), odd);
    EXPECT_EQ(growCommands("ntfs", odd).first().line, "pkexec ntfsresize -f -f -P " + shellEscape(odd));
    // A scratch file is mounted through a loop device.
    const QList<TFsCommand> file = shrinkCommands("btrfs", "/scratch/wrenbolt-sdb3.img", 300 * kMiB);
    // The usual five mounted steps and then the truncate. An assertion that stops the test,
    // because the elements are indexed below.
    ASSERT_EQ(file.size(), 6);
    EXPECT_EQ(file[1].line, QStringLiteral("pkexec mount -o loop /scratch/wrenbolt-sdb3.img "
                                           "/mnt/wrenbolt/wrenbolt-sdb3.img-resize"));
    // Cut to the new size once unmounted (ntfs keeps its backup boot
    // sector at the end of what it lies in).
    EXPECT_EQ(file[4].line, QStringLiteral("pkexec rmdir /mnt/wrenbolt/wrenbolt-sdb3.img-resize"));
    EXPECT_EQ(file[5].line, QStringLiteral("pkexec truncate -s 307200K /scratch/wrenbolt-sdb3.img"));
    // Ntfs is resized unmounted, so only two steps remain. The same 80 MiB appears as plain bytes
    // in the first and as K in the second.
    EXPECT_EQ(lines(shrinkCommands("ntfs", "/scratch/x.img", 80 * kMiB)),
              QStringList({"pkexec ntfsresize -f -f -P -s 83886080 /scratch/x.img", "pkexec truncate -s 81920K /scratch/x.img"}));
    EXPECT_EQ(shrinkCommands("ext4", "/scratch/x.img", 80 * kMiB).size(), 2); // resize2fs cuts the file itself
}

// Two adjoining partitions of 1000 and 500 MiB (2048000 and 1024000 sectors of 512 bytes) are to
// fit into 700 MiB. Scaling both alike would leave the btrfs one about 233 MiB, so the plan must
// take more from partition 1 to keep partition 3 at 256 MiB or above.
TEST(FsResize, BtrfsNeverPlannedBelowWhatTheKernelTakes)
{
    TPart btrfs;
    btrfs.Number = QStringLiteral("3");
    btrfs.FsType = QStringLiteral("btrfs");
    btrfs.UsedBlocks = 8 * 1024;
    const TFitPart fit = fitPartOf(btrfs, QStringLiteral("0FC63DAF-8483-4772-8E79-3D69D8477DE4"), true);
    EXPECT_EQ(fit.role, frResizable);
    // So little is marked as used that the figure must come from the floor for btrfs and not from
    // the contents.
    EXPECT_EQ(fit.leastBytes, 256 * kMiB);
    TDumpTable t;
    ASSERT_TRUE(parseDump({"label: dos", "/dev/sda1 : start=2048, size=2048000, type=83",
                           "/dev/sda3 : start=2050048, size=1024000, type=83"},
                          t));
    TFitPart ext;
    ext.number = QStringLiteral("1");
    ext.role = frResizable;
    ext.usedBytes = 8 * kMiB;
    const TLayoutPlan plan = planLayout(t, {ext, fit}, 700 * 2048, 512, fmShrink);
    // Must stop here on failure: part() returns a pointer that the next line dereferences
    // unchecked.
    ASSERT_TRUE(plan.fits);
    EXPECT_GE(plan.part(QStringLiteral("3"))->newSize * 512, 256 * kMiB);
}

// ---------------------------------------------------------------------------
// Shrunk by copy: a new filesystem of the old identity and every file

// A captured answer of the copy, its image file and devices as the test's.
ScriptedAnswer capturedCopy(const QString &name, const QString &path)
{
    // Unlike captured(), this takes the device path from the caller, since a captured line may
    // concern either the image or the target. /MNT stands for the target's folder and /FROM for
    // the folder the image is mounted on.
    auto load = [&](const QString &ext) {
        QString text = fixtureText("fsresize/" + name + ext);
        text.replace(QLatin1String("/dev/DEV"), path);
        text.replace(QLatin1String("/MNT"), resizeMountFolder(QStringLiteral("/dev/sdb3")));
        text.replace(QLatin1String("/FROM"), resizeMountFolder(QStringLiteral("/scratch/x.img")));
        return text.toUtf8();
    };
    ScriptedAnswer a;
    a.out = load(QStringLiteral(".out"));
    a.err = load(QStringLiteral(".err"));
    a.exitStatus = fixtureText("fsresize/" + name + ".status").trimmed().toInt();
    return a;
}

// The folder keeps the image's extension, x.img-resize. Like kMnt, this and the UUID below must
// stand above the lists that are built from them.
const QString kFrom = QStringLiteral("/mnt/wrenbolt/x.img-resize");
// Has to equal the UUID in the blkid-xfs capture, from which the tests read the identity they pass
// to copyCommands.
const QString kXfsUuid = QStringLiteral("3ec31531-23eb-4fbe-ab01-719a591a95cd");

// One shrink by copy. fuse is handed to copyCommands and decides whether exfat is mounted with -t
// exfat-fuse.
struct CopyCase {
    const char *name;
    const char *fs;
    bool fuse;
    QStringList expected;                  // the command lines, in order
    QList<QPair<int, const char *>> answers; // command index -> captured answer
    // Also determines which commands the test expects to have run, not just whether the run
    // succeeds.
    int fails;                             // the index of the failing command; -1: none
    const char *words;                     // in the failure message
};

// The new filesystem gets the old one's UUID, and xfs refuses to mount two filesystems with the
// same UUID at once, so both mounts need nouuid. norecovery leaves the log unreplayed, which xfs
// allows only on a read-only mount. The "/." makes cp take the folder's contents, hidden files
// included, and not the folder itself. The last three lines undo the mounts, and the test relies
// on their being the tail.
const QStringList kXfsCopy{"pkexec mkdir -p " + kFrom + " " + kMnt,
                           "pkexec mount -r -o loop,norecovery,nouuid /scratch/x.img " + kFrom,
                           "pkexec mkfs.xfs -f -m uuid=" + kXfsUuid + " -L xfs\\ data /dev/sdb3",
                           "pkexec mount -o nouuid /dev/sdb3 " + kMnt,
                           "pkexec cp -a --preserve=all " + kFrom + "/. " + kMnt + "/",
                           "pkexec umount " + kMnt,
                           "pkexec umount " + kFrom,
                           "pkexec rmdir " + kFrom + " " + kMnt};
const QList<QPair<int, const char *>> kXfsAnswers{{1, "mount-xfs-from"}, {2, "mkfs-xfs"}, {3, "mount-xfs-to"},
                                                  {4, "cp-xfs"},         {5, "umount-xfs-to"}, {6, "umount-xfs-from"}};
// Works on its own copy of the list, so kXfsAnswers stays as it is for the other row. An index
// that is not in the list changes nothing and gives no sign of it.
QList<QPair<int, const char *>> withAnswer(QList<QPair<int, const char *>> list, int index, const char *name)
{
    for (auto &a : list)
        if (a.first == index) a.second = name;
    return list;
}

// The exfat serial 6FB7-F845 from blkid becomes 0x6fb7f845 for tune.exfat, which runs before the
// target is mounted. Exfat stores no owners or permissions, so its cp preserves timestamps only,
// where the xfs one preserves everything.
const CopyCase kCopyCases[] = {
    {"XfsMadeAnewWithItsUuidAndLabelEveryFileCopied", "xfs", false, kXfsCopy, kXfsAnswers, -1, ""},
    {"XfsCopyWithoutRoomFailsAndUnmountsBoth", "xfs", false, kXfsCopy, withAnswer(kXfsAnswers, 4, "cp-xfs-full"), 4,
     "No space left on device"},
    {"ExfatThroughItsFuseDriverSerialSetAfterwards", "exfat", true,
     {"pkexec mkdir -p " + kFrom + " " + kMnt, "pkexec mount -r -t exfat-fuse -o loop /scratch/x.img " + kFrom,
      "pkexec mkfs.exfat -L EX\\ F /dev/sdb3", "pkexec tune.exfat -I 0x6fb7f845 /dev/sdb3",
      "pkexec mount -t exfat-fuse /dev/sdb3 " + kMnt,
      "pkexec cp -R -P --preserve=timestamps " + kFrom + "/. " + kMnt + "/", "pkexec umount " + kMnt,
      "pkexec umount " + kFrom, "pkexec rmdir " + kFrom + " " + kMnt},
     {{1, "mount-exfat-from"}, {2, "mkfs-exfat"}, {3, "tune-exfat"}, {4, "mount-exfat-to"}, {5, "cp-exfat"},
      {6, "umount-exfat-to"}, {7, "umount-exfat-from"}},
     -1, ""},
    {"ExfatWithTheKernelsDriver", "exfat", false,
     {"pkexec mkdir -p " + kFrom + " " + kMnt, "pkexec mount -r -o loop /scratch/x.img " + kFrom,
      "pkexec mkfs.exfat -L EX\\ F /dev/sdb3", "pkexec tune.exfat -I 0x6fb7f845 /dev/sdb3",
      "pkexec mount /dev/sdb3 " + kMnt, "pkexec cp -R -P --preserve=timestamps " + kFrom + "/. " + kMnt + "/",
      "pkexec umount " + kMnt, "pkexec umount " + kFrom, "pkexec rmdir " + kFrom + " " + kMnt},
     {{2, "mkfs-exfat"}, {3, "tune-exfat"}, {5, "cp-exfat"}}, -1, ""},
};

class FsCopyCases : public ::testing::TestWithParam<CopyCase> {};

TEST_P(FsCopyCases, CommandLinesInOrderTheMountsUndoneHoweverTheCopyEnds)
{
    const CopyCase &c = GetParam();
    const QString fs = QString::fromLatin1(c.fs);
    // The identity as blkid reads it from the image.
    const TFsIdentity id =
        parseBlkidExport(QString::fromUtf8(capturedCopy("blkid-" + fs, QStringLiteral("/scratch/x.img")).out));
    const QList<TFsCommand> commands = copyCommands(fs, QStringLiteral("/scratch/x.img"), QStringLiteral("/dev/sdb3"), id, c.fuse);
    ASSERT_EQ(lines(commands), c.expected);

    ScriptedRunner runner;
    runner.setStrict(true);
    for (int i = 0; i < c.expected.size(); ++i) {
        ScriptedAnswer a;
        // In every row command 1 mounts the image, so its captured text names the image file; the
        // other answers are filled in with the target device.
        for (const auto &[index, name] : c.answers)
            if (index == i)
                a = capturedCopy(QString::fromLatin1(name), i == 1 ? QStringLiteral("/scratch/x.img") : QStringLiteral("/dev/sdb3"));
        runner.on(c.expected[i], a);
    }
    QString why;
    EXPECT_EQ(runFsCommands(commands, {}, why), c.fails < 0) << why.toStdString();
    // After a failure nothing more is written, but both are unmounted and
    // their folders removed.
    QStringList ran = c.expected;
    // With the failure at index 4 of 8, the first five lines and the last three make up the whole
    // list. A failure at 2 would be expected to run 0 to 2 and then 5 to 7, leaving out the
    // target's mount and the copy.
    if (c.fails >= 0) {
        ran = c.expected.mid(0, c.fails + 1);
        ran << c.expected.mid(c.expected.size() - 3);
        EXPECT_TRUE(why.startsWith(c.expected[c.fails])) << why.toStdString();
        EXPECT_TRUE(why.contains(QString::fromLatin1(c.words))) << why.toStdString();
    }
    EXPECT_EQ(runner.commands(), ran);
}

INSTANTIATE_TEST_SUITE_P(Table, FsCopyCases, ::testing::ValuesIn(kCopyCases),
                         [](const ::testing::TestParamInfo<CopyCase> &i) { return std::string(i.param.name); });

TEST(FsCopy, IdentityKernelDriversAndWhatIsCopied)
{
    const TFsIdentity xfs = parseBlkidExport(fixtureText(QStringLiteral("fsresize/blkid-xfs.out")));
    EXPECT_EQ(xfs.uuid, kXfsUuid);
    EXPECT_EQ(xfs.label, QStringLiteral("xfs data"));
    const TFsIdentity exfat = parseBlkidExport(fixtureText(QStringLiteral("fsresize/blkid-exfat.out")));
    // The serial stays in blkid's form here; turning it into a hexadecimal number is left to
    // copyCommands.
    EXPECT_EQ(exfat.uuid, QStringLiteral("6FB7-F845"));
    EXPECT_EQ(exfat.label, QStringLiteral("EX F"));
    EXPECT_EQ(identityCommand(QStringLiteral("/scratch/my x.img")), QStringLiteral("pkexec blkid -p -o export /scratch/my\\ x.img"));
    // A label with the shell's characters goes back as it was, escaped as a
    // whole on the mkfs line.
    const TFsIdentity odd = parseBlkidExport("UUID=" + kXfsUuid + "\nLABEL=a\\;b\\$c\n");
    // The parser takes off the backslashes of the export format: a\;b\$c is read as a;b$c. Without
    // that, the escaping on the mkfs line would come on top of them and the label would change
    // with the copy.
    EXPECT_EQ(odd.label, QStringLiteral("a;b$c"));
    const QList<TFsCommand> oddCopy = copyCommands("xfs", "/scratch/x.img", "/dev/sdb3", odd, false);
    // Index 2 is read next, the mkfs line after mkdir and the image's mount.
    ASSERT_FALSE(oddCopy.isEmpty());
    EXPECT_TRUE(oddCopy[2].line.contains(" -L " + shellEscape(odd.label) + " /dev/sdb3")) << oddCopy[2].line.toStdString();
    // Without a UUID (or with one that is none) nothing is made; without a
    // label none is given.
    EXPECT_TRUE(copyCommands("xfs", "/scratch/x.img", "/dev/sdb3", {}, false).isEmpty());
    // This serial would do for exfat but is no xfs UUID, so the accepted form depends on the
    // filesystem. The next line shows that the whole value must match, not just its beginning, as
    // it goes into a command line.
    EXPECT_TRUE(copyCommands("xfs", "/scratch/x.img", "/dev/sdb3", {"6FB7-F845", "x"}, false).isEmpty());
    EXPECT_TRUE(copyCommands("exfat", "/scratch/x.img", "/dev/sdb3", {"6FB7-F845; rm", "x"}, true).isEmpty());
    // A valid identity is not enough: ext4 is not shrunk by copy and gets no commands.
    EXPECT_TRUE(copyCommands("ext4", "/scratch/x.img", "/dev/sdb3", xfs, false).isEmpty());
    EXPECT_EQ(copyCommands("xfs", "/scratch/x.img", "/dev/sdb3", {kXfsUuid, {}}, false)[2].line,
              "pkexec mkfs.xfs -f -m uuid=" + kXfsUuid + " /dev/sdb3");
    for (const char *fs : {"xfs", "exfat"}) EXPECT_TRUE(shrinksByCopy(fs)) << fs;
    for (const char *fs : {"ext4", "ntfs", "btrfs", "fat32", "swap"}) EXPECT_FALSE(shrinksByCopy(fs)) << fs;
    // This kernel's list: xfs of its own, exfat and vfat not.
    const QString kernel = fixtureText(QStringLiteral("fsresize/filesystems.out"));
    EXPECT_TRUE(kernelHasFs(kernel, "xfs"));
    EXPECT_TRUE(kernelHasFs(kernel, "proc")); // a nodev one
    EXPECT_FALSE(kernelHasFs(kernel, "exfat"));
    EXPECT_FALSE(kernelHasFs(kernel, "vfat"));
    // Shows that exfat is found when it is listed, so the refusal above comes from the kernel's
    // list and not from the name.
    EXPECT_TRUE(kernelHasFs("nodev\tsysfs\n\texfat\n", "exfat"));
    // The check of the new exfat.
    EXPECT_EQ(checkCommand("exfat", "/dev/sdb3").line, QStringLiteral("pkexec fsck.exfat -n /dev/sdb3"));
    ScriptedRunner runner;
    runner.setStrict(true);
    runner.on(QStringLiteral("pkexec fsck.exfat -n /dev/sdb3"), capturedCopy("fsck-exfat-n", "/dev/sdb3"));
    runner.on(QStringLiteral("pkexec xfs_repair -n /dev/sdb3"), capturedCopy("xfs-repair-n-copy", "/dev/sdb3"));
    QString why;
    EXPECT_TRUE(runFsCommands({checkCommand("exfat", "/dev/sdb3"), checkCommand("xfs", "/dev/sdb3")}, {}, why))
        << why.toStdString();
    // Once stopped only the undoing runs, and no failure is told.
    ScriptedRunner stopped;
    stopped.setStrict(true);
    // Every line is answered with a default answer, so only the stop request can end this run
    // early.
    for (const QString &line : kXfsCopy) stopped.on(line, ScriptedAnswer{});
    int calls = 0;
    QString none;
    // The callback says no four times and yes from the fifth call on. It is asked before a command
    // starts, so mkdir, both mounts and mkfs run and the copy at index 4 does not.
    EXPECT_FALSE(runFsCommands(copyCommands("xfs", "/scratch/x.img", "/dev/sdb3", xfs, false), {}, none,
                               [&] { return ++calls > 4; }));
    // A stopped run returns false just as a failed one does; the empty message is what tells them
    // apart.
    EXPECT_TRUE(none.isEmpty()) << none.toStdString();
    EXPECT_EQ(stopped.commands(), kXfsCopy.mid(0, 4) + kXfsCopy.mid(5));
}

} // namespace
