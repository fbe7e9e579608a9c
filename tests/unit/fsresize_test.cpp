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

constexpr int64_t kMiB = 1024 * 1024;

// A captured answer, its device placeholder made sdb3 and its mount folder
// the resize's own.
ScriptedAnswer captured(const QString &name)
{
    auto load = [&](const QString &ext) {
        QString text = fixtureText("fsresize/" + name + ext);
        text.replace(QLatin1String("/dev/DEV"), QLatin1String("/dev/sdb3"));
        text.replace(QLatin1String("/MNT"), resizeMountFolder(QStringLiteral("/dev/sdb3")));
        return text.toUtf8();
    };
    ScriptedAnswer a;
    a.out = load(QStringLiteral(".out"));
    a.err = load(QStringLiteral(".err"));
    a.exitStatus = fixtureText("fsresize/" + name + ".status").trimmed().toInt();
    return a;
}

QStringList lines(const QList<TFsCommand> &commands)
{
    QStringList out;
    for (const TFsCommand &c : commands) out << c.line;
    return out;
}

const QString kMnt = QStringLiteral("/mnt/wrenbolt/sdb3-resize");

struct Case {
    const char *name;
    const char *fs;
    bool shrink;
    int64_t bytes;
    QStringList expected;                  // the command lines, in order
    QList<QPair<int, const char *>> answers; // command index -> captured answer
    bool ok;
    const char *words;                     // in the failure message
};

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
      "pkexec btrfs filesystem resize 307200K " + kMnt, "pkexec umount " + kMnt},
     {{2, "btrfs-shrink"}}, true, ""},
    {"BtrfsBelowTheKernelsLeastIsUnmountedStill", "btrfs", true, 160 * kMiB,
     {"pkexec mkdir -p " + kMnt, "pkexec mount /dev/sdb3 " + kMnt,
      "pkexec btrfs filesystem resize 163840K " + kMnt, "pkexec umount " + kMnt},
     {{2, "btrfs-toosmall"}}, false, "ERROR: unable to resize"},
    {"BtrfsGrown", "btrfs", false, 0,
     {"pkexec mkdir -p " + kMnt, "pkexec mount /dev/sdb3 " + kMnt, "pkexec btrfs filesystem resize max " + kMnt,
      "pkexec umount " + kMnt},
     {{2, "btrfs-grow"}}, true, ""},
    {"XfsGrown", "xfs", false, 0,
     {"pkexec mkdir -p " + kMnt, "pkexec mount /dev/sdb3 " + kMnt, "pkexec xfs_growfs " + kMnt,
      "pkexec umount " + kMnt},
     {{2, "xfs-grow"}}, true, ""},
};

class FsResizeCases : public ::testing::TestWithParam<Case> {};

TEST_P(FsResizeCases, CommandLinesInOrderJudgedByStatusAndWords)
{
    const Case &c = GetParam();
    const QString fs = QString::fromLatin1(c.fs);
    const QList<TFsCommand> commands =
        c.shrink ? shrinkCommands(fs, QStringLiteral("/dev/sdb3"), c.bytes) : growCommands(fs, QStringLiteral("/dev/sdb3"));
    ASSERT_EQ(lines(commands), c.expected);

    ScriptedRunner runner;
    runner.setStrict(true);
    for (int i = 0; i < c.expected.size(); ++i) {
        ScriptedAnswer a;
        for (const auto &[index, name] : c.answers)
            if (index == i) a = captured(QString::fromLatin1(name));
        runner.on(c.expected[i], a);
    }
    QString why;
    EXPECT_EQ(runFsCommands(commands, {}, why), c.ok) << why.toStdString();
    // Every command ran, the unmount behind a failed resize too.
    EXPECT_EQ(runner.commands(), c.expected);
    if (!c.ok) {
        EXPECT_TRUE(why.contains(QString::fromLatin1(c.words))) << why.toStdString();
        EXPECT_TRUE(why.startsWith(c.expected[c.answers.last().first])) << why.toStdString();
    }
}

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
    EXPECT_TRUE(checkCommand("swap", d).line.isEmpty());
    for (const char *fs : {"ext4", "ntfs", "btrfs", "xfs", "fat32"}) {
        ScriptedRunner runner;
        runner.setStrict(true);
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
    EXPECT_TRUE(fsCommandSucceeded(fsck, TCmdResult{1, {}, {}}));
    EXPECT_FALSE(fsCommandSucceeded(fsck, TCmdResult{4, {}, {}}));
    // ntfsresize with status 0 but without its words of success fails.
    const TFsCommand ntfs = growCommands("ntfs", d).first();
    EXPECT_FALSE(fsCommandSucceeded(ntfs, TCmdResult{0, "Syncing device ...\n", {}}));

    for (const char *fs : {"ext2", "ext3", "ext4", "ntfs", "btrfs"}) {
        EXPECT_TRUE(canShrinkFs(fs)) << fs;
        EXPECT_TRUE(canGrowFs(fs)) << fs;
    }
    EXPECT_FALSE(canShrinkFs("xfs"));
    EXPECT_TRUE(canGrowFs("xfs"));
    for (const char *fs : {"fat32", "exfat", "swap", "unknown"}) {
        EXPECT_FALSE(canShrinkFs(fs)) << fs;
        EXPECT_FALSE(canGrowFs(fs)) << fs;
        EXPECT_TRUE(shrinkCommands(fs, d, kMiB).isEmpty());
        EXPECT_TRUE(growCommands(fs, d).isEmpty());
    }
    // A device name from a set is escaped as a whole.
    const QString odd = QStringLiteral("/dev/sdb3;rm");
    ASSERT_NE(shellEscape(odd), odd);
    EXPECT_EQ(growCommands("ntfs", odd).first().line, "pkexec ntfsresize -f -f -P " + shellEscape(odd));
    // A scratch file is mounted through a loop device.
    const QList<TFsCommand> file = shrinkCommands("btrfs", "/scratch/wrenbolt-sdb3.img", 300 * kMiB);
    ASSERT_EQ(file.size(), 5);
    EXPECT_EQ(file[1].line, QStringLiteral("pkexec mount -o loop /scratch/wrenbolt-sdb3.img "
                                           "/mnt/wrenbolt/wrenbolt-sdb3.img-resize"));
    // Cut to the new size once unmounted (ntfs keeps its backup boot
    // sector at the end of what it lies in).
    EXPECT_EQ(file[4].line, QStringLiteral("pkexec truncate -s 307200K /scratch/wrenbolt-sdb3.img"));
    EXPECT_EQ(lines(shrinkCommands("ntfs", "/scratch/x.img", 80 * kMiB)),
              QStringList({"pkexec ntfsresize -f -f -P -s 83886080 /scratch/x.img", "pkexec truncate -s 81920K /scratch/x.img"}));
    EXPECT_EQ(shrinkCommands("ext4", "/scratch/x.img", 80 * kMiB).size(), 2); // resize2fs cuts the file itself
}

TEST(FsResize, BtrfsNeverPlannedBelowWhatTheKernelTakes)
{
    TPart btrfs;
    btrfs.Number = QStringLiteral("3");
    btrfs.FsType = QStringLiteral("btrfs");
    btrfs.UsedBlocks = 8 * 1024;
    const TFitPart fit = fitPartOf(btrfs, QStringLiteral("0FC63DAF-8483-4772-8E79-3D69D8477DE4"), true);
    EXPECT_EQ(fit.role, frResizable);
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
    ASSERT_TRUE(plan.fits);
    EXPECT_GE(plan.part(QStringLiteral("3"))->newSize * 512, 256 * kMiB);
}

} // namespace
