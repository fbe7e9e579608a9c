// The command line on virtual drives with the real tools: wrenbolt-cli, run
// as a program, backs a small gpt drive up onto a destination, verifies the
// set, restores it onto the drive after its filesystems were wiped, writes it
// onto a blank drive (clone from file) and clones the drive onto that blank
// drive: each complete with status 0 and the files as they were, the drives
// a command does not write unchanged. A set of the same name is then not
// replaced without --yes (status 2, the set untouched).
#include "rig.h"
#include "rig_guard.h"
#include "rig_runs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <iostream>

using namespace rigruns;

namespace {

const QStringList kTools{"partclone.ext4", "partclone.chkimg", "pigz", "unpigz", "losetup", "partx", "mkswap"};

// The command line with the rig's PATH; input from /dev/null.
RigResult cli(const QString &args)
{
    QElapsedTimer clock;
    clock.start();
    const RigResult r = Rig::sh(QStringLiteral(WRENBOLT_CLI) + " " + args + " </dev/null");
    // What each command took, for the log of the test.
    std::cout << "wrenbolt-cli " << args.section(u' ', 0, 0).toStdString() << ": " << clock.elapsed() / 1000.0
              << " s\n";
    return r;
}

// A whole drive's sha256 read past the page cache: the cache of the drive's
// own device can hold pages that writes through its partitions' devices
// have since replaced.
QString whole(const QString &drive) { return sha(drive, QStringLiteral("iflag=direct")); }

QString said(const RigResult &r)
{
    return QString::fromLocal8Bit(r.out) + "\n--- stderr:\n" + QString::fromLocal8Bit(r.err);
}

} // namespace

TEST(CommandLine, BackupVerifyRestoreAndCloneFileForFile)
{
    REQUIRE_RIG(kTools);
    QTemporaryDir layouts;
    const QString source = layoutFile(layouts, "clisrc",
                                      "table gpt\nsector 512\nsize 160M\n"
                                      "part 1 size=60M name=one fs=ext4 label=one\n"
                                      "part 2 size=16M name=swap fs=swap\n"
                                      "part 3 size=rest name=three fs=ext4 label=three\n");
    const QString dest = layoutFile(layouts, "clidest",
                                    "table gpt\nsector 512\nsize 300M\npart 1 size=rest name=sets fs=ext4 files=no\n");
    const QString blank = layoutFile(layouts, "cliblank", "table empty\nsector 512\nsize 170M\n");
    const QString small = layoutFile(layouts, "clismall", "table empty\nsector 512\nsize 150M\n");
    Rig rig({source, dest, blank, small});
    ASSERT_TRUE(rig.ok()) << rig.error().toStdString();
    const QString src = rig.drive(0), dst = rig.part(1, 1), target = rig.drive(2);
    const QString sums1 = rig.sums(rig.part(0, 1)), sums3 = rig.sums(rig.part(0, 3));
    const QString swapUuid = blkid(rig.part(0, 2), "UUID");
    auto expectFiles = [&](const QString &drive, const char *when) {
        QString why;
        EXPECT_TRUE(rig.verify(drive + "p1", sums1, &why)) << when << ": " << why.toStdString();
        EXPECT_TRUE(rig.verify(drive + "p3", sums3, &why)) << when << ": " << why.toStdString();
        EXPECT_EQ(blkid(drive + "p2", "UUID"), swapUuid) << when;
    };

    // Backup, with its checks after: the blank drive is never written.
    const QString blankBefore = whole(target);
    RigResult r = cli("backup --source " + src + " --to " + dst + " --name cliset --verify-after --yes");
    ASSERT_EQ(r.status, 0) << said(r).toStdString();
    EXPECT_TRUE(r.text().contains("Backup complete")) << said(r).toStdString();
    EXPECT_TRUE(QString::fromLocal8Bit(r.err).contains("Confirm Backup")) << said(r).toStdString();

    r = cli("verify --from " + dst + " --set cliset.backup");
    ASSERT_EQ(r.status, 0) << said(r).toStdString();
    EXPECT_TRUE(r.text().contains("Verify complete")) << said(r).toStdString();

    // The set's own drive again, its filesystems wiped first.
    sh("wipefs -a /dev/" + rig.part(0, 1) + " /dev/" + rig.part(0, 3) + " >/dev/null");
    r = cli("restore --from " + dst + " --set cliset.backup --yes");
    ASSERT_EQ(r.status, 0) << said(r).toStdString();
    EXPECT_TRUE(r.text().contains("Restore complete")) << said(r).toStdString();
    expectFiles(src, "restored");
    EXPECT_EQ(whole(target), blankBefore);

    // The set onto the blank drive, then the drive itself onto it: the
    // source is only read.
    const QString sourceBefore = whole(src);
    r = cli("clone --from " + dst + " --set cliset.backup --target " + target + " --yes");
    ASSERT_EQ(r.status, 0) << said(r).toStdString();
    EXPECT_TRUE(r.text().contains("Clone from file complete")) << said(r).toStdString();
    expectFiles(target, "cloned from the set");
    sh("wipefs -a /dev/" + target + "p1 /dev/" + target + "p3 >/dev/null");
    r = cli("clone --source " + src + " --target " + target + " --yes");
    ASSERT_EQ(r.status, 0) << said(r).toStdString();
    EXPECT_TRUE(r.text().contains("Clone drive to drive complete")) << said(r).toStdString();
    expectFiles(target, "cloned drive to drive");
    EXPECT_EQ(whole(src), sourceBefore);

    // Onto a drive smaller than the layout: refused as it is, written
    // fitted with --fit, every file and the swap's UUID kept.
    const QString smaller = rig.drive(3);
    r = cli("clone --from " + dst + " --set cliset.backup --target " + smaller + " --yes");
    EXPECT_EQ(r.status, 2) << said(r).toStdString();
    r = cli("clone --from " + dst + " --set cliset.backup --target " + smaller + " --fit --yes");
    ASSERT_EQ(r.status, 0) << said(r).toStdString();
    EXPECT_TRUE(QString::fromLocal8Bit(r.err).contains("New layout:")) << said(r).toStdString();
    expectFiles(smaller, "cloned fitted onto a smaller drive");

    // An earlier set of the name stays without --yes (no answer on the
    // terminal is No).
    r = cli("backup --source " + src + " --to " + dst + " --name cliset");
    EXPECT_EQ(r.status, 2) << said(r).toStdString();
    EXPECT_TRUE(QString::fromLocal8Bit(r.err).contains("already holds files of a backup set named cliset"))
        << said(r).toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << said(r).toStdString();
    // Nothing is left mounted by a command, and the set is whole.
    EXPECT_TRUE(sh("findmnt -rn -S /dev/" + dst).out.trimmed().isEmpty());
    QDir().mkpath(layouts.filePath("m"));
    ASSERT_EQ(Rig::mountReadOnly(dst, layouts.filePath("m")).status, 0);
    EXPECT_TRUE(QFileInfo::exists(layouts.filePath("m/cliset.backup")));
    EXPECT_TRUE(QFileInfo::exists(layouts.filePath("m/cliset.sfdisk")));
    sh("umount " + layouts.filePath("m"));
}
