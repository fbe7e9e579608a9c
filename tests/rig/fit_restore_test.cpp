// A laptop-like gpt set (EFI vfat, ext4 root with files, ext4 home, ntfs,
// swap) restored with a fitted table: onto a drive of 150 % of its size
// with the partitions grown to fill it, onto one of 60 % with the
// filesystems shrunk through scratch files; every file identical, labels,
// UUIDs, partition GUIDs and names as on the source, each filesystem's own
// check clean, each filesystem as large as its new partition, the table
// within the drive. A drive one MiB short of what the data needs is refused
// with the numbers and nothing is written; a shrink whose tool fails ends
// the run incomplete with the tool's words, its scratch file gone. The
// laptop drive is also cloned drive to drive onto a smaller drive, its
// scratch files on a third drive (without one such a clone is refused).
// The set is made once per test program, which brings the rig up once.
#include "run.h"

#include "backupset.h"
#include "drives.h"
#include "fittarget.h"
#include "il8nstrings.h"
#include "recording_dialogs.h"
#include "recording_view.h"
#include "rig_guard.h"
#include "rig_runs.h"
#include "shell_run.h"
#include "utilities.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace il8nstrings;
using namespace rigruns;

namespace {

const QStringList kTools{"partclone.ext4", "partclone.ntfs", "partclone.fat32", "resize2fs", "e2fsck",
                         "ntfsresize",     "ntfsfix",        "fsck.fat",        "losetup",   "partx"};

enum { kLaptop, kDest, kSmall, kLarge, kTight };

class RigEnv : public RigRunEnv {
public:
    RigEnv() : RigRunEnv(QStringLiteral("fitrestore"), kTools, kDest) {}
    static inline QString set;

protected:
    QStringList layouts() override
    {
        return {QStringLiteral("laptop"), QStringLiteral("dest"), blank(QStringLiteral("small"), "720M"),
                blank(QStringLiteral("large"), "1800M"), blank(QStringLiteral("tight"), "700M")};
    }
};

const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new RigEnv);

#define REQUIRE_FIT_RIG() REQUIRE_RUN_RIG(kTools)

TDrive *drive(int index) { return RigEnv::drive(index); }

// The laptop's set, made by the first test that needs it.
QString laptopSet()
{
    if (RigEnv::set.isEmpty()) RigEnv::set = RigEnv::backUp(drive(kLaptop), QStringLiteral("laptop"), seComp);
    return RigEnv::set;
}

auto fitted(bool grow)
{
    return [grow](TRunInput &in) {
        in.fitTable = true;
        in.growToFill = grow;
    };
}

// The partition lines of a drive's table by number: the fields beside
// start and size (type, uuid, name).
QMap<int, QString> identities(const QString &drive)
{
    QMap<int, QString> out;
    static const QRegularExpression re(QStringLiteral("p(\\d+) : start=\\s*\\d+, size=\\s*\\d+, (.*)$"));
    for (const QString &line : table(drive).split(u'\n')) {
        const auto m = re.match(line);
        if (m.hasMatch()) out[m.captured(1).toInt()] = m.captured(2);
    }
    return out;
}

int64_t bytesOf(const QString &device) { return sh("blockdev --getsize64 /dev/" + device).out.trimmed().toLongLong(); }

// ext4's own size (block count times block size) in bytes.
int64_t extBytes(const QString &device)
{
    const QString h = sh("dumpe2fs -h /dev/" + device + " 2>/dev/null").out;
    const auto count = QRegularExpression(QStringLiteral("Block count:\\s+(\\d+)")).match(h);
    const auto size = QRegularExpression(QStringLiteral("Block size:\\s+(\\d+)")).match(h);
    return count.captured(1).toLongLong() * size.captured(1).toLongLong();
}

// The same restored drive as the laptop in everything but its sizes.
void expectLaptopOn(const QString &t, bool grown)
{
    const QString s = drive(kLaptop)->DevName;
    // Identities: partition types, GUIDs and names, filesystem labels and UUIDs.
    const QMap<int, QString> source = identities(s), copy = identities(t);
    ASSERT_EQ(copy.size(), 5) << table(t).toStdString();
    EXPECT_EQ(copy, source);
    for (int n = 1; n <= 5; ++n)
        for (const QString tag : {QStringLiteral("LABEL"), QStringLiteral("UUID"), QStringLiteral("TYPE")})
            EXPECT_EQ(blkid(t + "p" + QString::number(n), tag), blkid(s + "p" + QString::number(n), tag))
                << "p" << n << " " << tag.toStdString();
    // The table is sound and within the drive.
    const ShRun verify = sh("sfdisk --verify /dev/" + t);
    EXPECT_EQ(verify.status, 0) << (verify.out + verify.err).toStdString();
    EXPECT_EQ(bytesOf(t + "p1"), bytesOf(s + "p1")); // the EFI partition as it was
    for (int n : {2, 3, 4}) {
        const QString p = t + "p" + QString::number(n);
        if (grown) EXPECT_GT(bytesOf(p), bytesOf(s + "p" + QString::number(n))) << n;
        else EXPECT_LT(bytesOf(p), bytesOf(s + "p" + QString::number(n))) << n;
    }
    // Each filesystem fills its partition and passes its own check.
    for (int n : {2, 3}) {
        const QString p = t + "p" + QString::number(n);
        EXPECT_EQ(extBytes(p), bytesOf(p)) << p.toStdString();
        const ShRun fsck = sh("e2fsck -fn /dev/" + p);
        EXPECT_EQ(fsck.status, 0) << (fsck.out + fsck.err).toStdString();
    }
    const ShRun ntfs = sh("ntfsresize -f -i /dev/" + t + "p4");
    const auto volume = QRegularExpression(QStringLiteral("Current volume size: (\\d+) bytes")).match(ntfs.out);
    ASSERT_TRUE(volume.hasMatch()) << ntfs.out.toStdString();
    EXPECT_GT(volume.captured(1).toLongLong(), bytesOf(t + "p4") - 1024 * 1024);
    const ShRun ntfsfix = sh("ntfsfix -n /dev/" + t + "p4");
    EXPECT_EQ(ntfsfix.status, 0) << (ntfsfix.out + ntfsfix.err).toStdString();
    const ShRun fat = sh("fsck.fat -n /dev/" + t + "p1");
    EXPECT_EQ(fat.status, 0) << (fat.out + fat.err).toStdString();
    // Every file as on the source.
    for (int n : {1, 2, 3, 4}) {
        const QString sums = RigEnv::sums(s + "p" + QString::number(n));
        const ShRun v = sh(kRigTool + " verify /dev/" + t + "p" + QString::number(n) + " " + sums);
        EXPECT_EQ(v.status, 0) << "p" << n << ": " << (v.out + v.err).toStdString();
    }
}

QStringList scratchFiles()
{
    return QDir(QFileInfo(RigEnv::set).absolutePath()).entryList({QStringLiteral("wrenbolt-scratch-*")}, QDir::Files);
}

} // namespace

TEST(FitRestore, OntoALargerDriveGrownAndOntoASmallerOneShrunkEveryFileAndIdentityKept)
{
    REQUIRE_FIT_RIG();
    const QString set = laptopSet();
    {
        SCOPED_TRACE("onto 150 %, grown");
        TDrive *large = drive(kLarge);
        RecordingDialogs dialogs;
        RecordingView view;
        const TRunResult r = runRestore(view, acCloneF, set, large, true, fitted(true));
        EXPECT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(0).text().toStdString();
        EXPECT_EQ(r.message, rcloneffinstr);
        expectAllComplete(view.rows);
        // The last partition ends near the drive's end.
        const QString t = large->DevName;
        const int64_t end = sh("cat /sys/class/block/" + t + "p5/start").out.trimmed().toLongLong()
                            + sh("cat /sys/class/block/" + t + "p5/size").out.trimmed().toLongLong();
        EXPECT_GT(end * 512, bytesOf(t) - 4 * 1024 * 1024);
        expectLaptopOn(t, true);
    }

    // Through scratch files in the set's folder.
    SCOPED_TRACE("onto 60 %, shrunk");
    TDrive *small = drive(kSmall);
    const QString sourceTable = table(drive(kLaptop)->DevName);
    RecordingDialogs dialogs;
    RecordingView view;
    const TRunResult r = runRestore(view, acCloneF, set, small, true, fitted(false));
    EXPECT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(0).text().toStdString();
    EXPECT_EQ(r.message, rcloneffinstr);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
    expectAllComplete(view.rows);
    EXPECT_TRUE(scratchFiles().isEmpty()) << scratchFiles().join(u' ').toStdString();
    EXPECT_EQ(table(drive(kLaptop)->DevName), sourceTable); // only its set was read
    expectLaptopOn(small->DevName, false);

    // Drive to drive onto a smaller drive, the scratch files on a third
    // drive; the source is only read.
    SCOPED_TRACE("cloned onto 700 MiB");
    TDrive *tight = drive(kTight);
    RecordingDialogs cloneDialogs;
    RecordingView cloneView;
    const TRunResult c = runClone(cloneView, drive(kLaptop), tight, [](TRunInput &in) {
        in.fitTable = true;
        in.scratchFolder = RigEnv::mount;
    });
    EXPECT_TRUE(c.complete) << c.message.toStdString() << " " << cloneDialogs.messages.value(0).text().toStdString();
    EXPECT_EQ(c.message, rclonefinstr);
    expectAllComplete(cloneView.rows);
    EXPECT_TRUE(scratchFiles().isEmpty()) << scratchFiles().join(u' ').toStdString();
    EXPECT_EQ(table(drive(kLaptop)->DevName), sourceTable);
    expectLaptopOn(tight->DevName, false);
}

TEST(FitRestore, ADriveOneMiBShortIsRefusedNothingWrittenAndAFailingShrinkLeavesNoScratchFile)
{
    REQUIRE_FIT_RIG();
    const QString set = laptopSet();
    {
        SCOPED_TRACE("one MiB short");
        TDrive *tight = drive(kTight);
        // The least the set needs, as the run plans it; the drive made one MiB
        // smaller than that.
        RestoreFile = set;
        ASSERT_TRUE(ReadBackupFile(true));
        QList<bool> map{true};
        for (const auto &p : BackupDrive->Parts) map << p->Selected;
        const QStringList dump = readLines(sfdiskFileName(set));
        const TFitVerdict far = fitVerdict(dump, *BackupDrive, map, *drive(kTight), true, false);
        ASSERT_EQ(far.need, fnFitted); // 700 MiB take it
        TDrive probe;
        probe.DevName = tight->DevName;
        probe.SectorSize = 512;
        probe.SizeBlocks = 64 * 1024;
        const int64_t need = fitVerdict(dump, *BackupDrive, map, probe, true, false).plan.neededBytes;
        ASSERT_GT(need, 64 * 1024 * 1024);
        // Whole MiB: the drive holds one MiB less than the need rounded up.
        const int64_t bytes = (need + 1024 * 1024 - 1) / (1024 * 1024) * (1024 * 1024) - 1024 * 1024;
        const QString image = sh("awk '$1==\"" + tight->DevName + "\"{print $2}' /tmp/wrenbolt-rig/" + RigEnv::instance
                                 + "/drives")
                                  .out.trimmed();
        ASSERT_FALSE(image.isEmpty());
        ASSERT_EQ(sh("truncate -s " + QString::number(bytes) + " " + image + " && losetup -c /dev/" + tight->DevName).status, 0);
        ASSERT_EQ(bytesOf(tight->DevName), bytes);
        tight->SizeBlocks = bytes / 1024;
        const QString before = sha(tight->DevName);

        RecordingDialogs dialogs;
        RecordingView view;
        const TRunResult r = runRestore(view, acCloneF, set, tight, true, fitted(false));
        EXPECT_FALSE(r.complete);
        EXPECT_TRUE(r.message.contains(QStringLiteral("nothing was written"))) << r.message.toStdString();
        ASSERT_EQ(dialogs.messages.size(), 1);
        const QString why = dialogs.messages[0].text();
        EXPECT_TRUE(why.contains(QStringLiteral("(1 MiB missing)"))) << why.toStdString();
        EXPECT_TRUE(why.contains(QString::number((need + 1024 * 1024 - 1) / (1024 * 1024)) + " MiB")) << why.toStdString();
        EXPECT_TRUE(why.contains("/dev/" + tight->DevName)) << why.toStdString();
        EXPECT_EQ(sha(tight->DevName), before);
    }

    // A clone that must shrink has its scratch folder on a third drive.
    {
        SCOPED_TRACE("a clone without a scratch folder");
        const QString before = sha(drive(kSmall)->DevName, QStringLiteral("count=2"));
        RecordingDialogs dialogs;
        RecordingView view;
        const TRunResult c = runClone(view, drive(kLaptop), drive(kSmall), [](TRunInput &in) { in.fitTable = true; });
        EXPECT_FALSE(c.complete);
        EXPECT_TRUE(c.message.contains(QStringLiteral("nothing was written"))) << c.message.toStdString();
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].text().contains(QStringLiteral("neither the source nor the target")))
            << dialogs.messages[0].text().toStdString();
        EXPECT_EQ(sha(drive(kSmall)->DevName, QStringLiteral("count=2")), before);
    }

    SCOPED_TRACE("a failing shrink");
    // A resize2fs that fails, first on the path of every command the run
    // starts.
    QTemporaryDir bin;
    QFile tool(bin.filePath(QStringLiteral("resize2fs")));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\necho 'resize2fs: the test refuses this resize' >&2\nexit 1\n");
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit() + ":" + oldPath);
    RecordingDialogs dialogs;
    RecordingView view;
    const TRunResult r = runRestore(view, acCloneF, set, drive(kSmall), true, fitted(false));
    qputenv("PATH", oldPath);
    EXPECT_FALSE(r.complete);
    EXPECT_NE(r.message, rcloneffinstr);
    const QString t = drive(kSmall)->DevName;
    EXPECT_TRUE(r.failed.contains(t + "p2")) << r.failed.join(u' ').toStdString();
    EXPECT_TRUE(r.failed.contains(t + "p3"));
    EXPECT_FALSE(r.failed.contains(t + "p4")); // ntfs needs no resize2fs
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.messages[0].text().contains(QStringLiteral("the test refuses this resize")))
        << dialogs.messages[0].text().toStdString();
    EXPECT_TRUE(scratchFiles().isEmpty()) << scratchFiles().join(u' ').toStdString();
    for (const QString &row : view.rows)
        if (row.startsWith(t + "p2")) EXPECT_TRUE(row.contains(QStringLiteral(" [Failed "))) << row.toStdString();
}
