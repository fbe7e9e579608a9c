// Restores and clones of the drives that differ from the laptop's: an older
// msdos drive with an extended partition and logicals, and a drive with
// 4096-byte logical sectors. Each is backed up once as a zstd set (the msdos
// drive compressed, the 4096-byte drive compressed and split), wiped and
// restored file for file with its table as before; the 4096-byte drive is
// also cloned onto a blank 4096-byte drive, and the msdos drive's set (512-
// byte sectors) is refused on that blank before anything is written. The
// msdos drive, with boot code in front of its first partition, is cloned
// drive to drive onto a blank larger drive and onto a blank drive of exactly
// its size. Drives a run does not write stay byte for byte as they were.
// The rig comes up once per test program (a global environment).
#include "run.h"

#include "backupset.h"
#include "drives.h"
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
#include <unistd.h>

using namespace il8nstrings;
using namespace rigruns;

namespace {

const QStringList kTools{"partclone.ext4", "partclone.ext2", "partclone.ntfs", "partclone.fat32", "partclone.xfs",
                         "partclone.btrfs", "partclone.exfat", "partclone.dd", "zstd", "losetup", "partx"};

// oldpc, sector4k, dest (holds the sets), a 4096-byte blank, and 512-byte
// blanks larger than oldpc and of exactly its size (1000M).
enum { kOldPc, kSector4k, kDest, kBlank4k, kMsBig, kMsExact, kDriveCount };

class RigEnv : public RigRunEnv {
public:
    RigEnv() : RigRunEnv(QStringLiteral("restoredrives"), kTools, kDest) {}

protected:
    QStringList layouts() override
    {
        return {QStringLiteral("oldpc"), QStringLiteral("sector4k"), QStringLiteral("dest"),
                blank(QStringLiteral("blank4k"), "1400M", "4096"), blank(QStringLiteral("msbig"), "1100M"),
                blank(QStringLiteral("msexact"), "1000M")};
    }
    void prepare() override
    {
        // Boot code on the msdos drive: the MBR's code area (in front of the
        // disk identifier) and the sectors up to its first partition.
        const QString old = "/dev/" + drives[kOldPc];
        sh("head -c 440 /dev/urandom | dd of=" + old + " bs=440 count=1 conv=notrunc status=none");
        sh("head -c 1047552 /dev/urandom | dd of=" + old + " bs=512 seek=1 conv=notrunc status=none");
    }
};

const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new RigEnv);

#define REQUIRE_DRIVES_RIG() REQUIRE_RUN_RIG(kTools)

TDrive *drive(int index) { return RigEnv::drive(index); }

// The set read as the restore panel reads it, every row ticked, the table
// row included.
TRunResult restore(TWrenType kind, const QString &set, TDrive *target, RecordingView &view)
{
    const TRunResult r = runRestore(view, kind, set, target);
    EXPECT_EQ(RestoreCompressor, cmZstd);
    return r;
}

void expectFiles(const QString &from, const QString &to, const QList<int> &numbers)
{
    for (int n : numbers) {
        const QString source = RigEnv::sums(from + "p" + QString::number(n));
        ASSERT_TRUE(QFile::exists(source)) << source.toStdString();
        const ShRun v = sh(kRigTool + " verify /dev/" + to + "p" + QString::number(n) + " " + source);
        EXPECT_EQ(v.status, 0) << to.toStdString() << "p" << n << ": " << (v.out + v.err).toStdString();
    }
}

} // namespace

TEST(RestoreDrives, MsdosDriveWithLogicalsFromAZstdSetAnd512SetRefusedOn4k)
{
    REQUIRE_DRIVES_RIG();
    TDrive *old = drive(kOldPc);
    ASSERT_TRUE(old);
    const QString d = old->DevName;
    const QString tableBefore = table(d);
    ASSERT_TRUE(tableBefore.contains(QStringLiteral("label: dos")));
    const QString bootBefore = sha(d, QStringLiteral("count=1"));
    const QString swapUuid = blkid(d + "p6", QStringLiteral("UUID"));
    ASSERT_FALSE(swapUuid.isEmpty());
    const QString set = RigEnv::backUp(old, QStringLiteral("oldpc zstd"), seComp, cmZstd);
    ASSERT_TRUE(QFile::exists(imageFileName(set, d + "p5") + ".zst"));
    const auto others = RigEnv::othersHashed({kOldPc});

    wipe(old, "dos");
    RecordingDialogs dialogs;
    RecordingView view;
    const TRunResult r = restore(acRestore, set, old, view);
    EXPECT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(0).text().toStdString();
    EXPECT_EQ(r.message, rrestfinishstr);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
    expectAllComplete(view.rows);
    EXPECT_EQ(table(d), tableBefore);                     // primaries, extended, logicals
    EXPECT_EQ(sha(d, QStringLiteral("count=1")), bootBefore); // boot code and the first MiB
    for (auto [n, label] : {std::pair{1, "WINXP"}, {2, "oldboot"}, {5, "oldroot"}, {7, "SHARED"}})
        EXPECT_EQ(blkid(d + "p" + QString::number(n), QStringLiteral("LABEL")), QString::fromLatin1(label)) << n;
    EXPECT_EQ(blkid(d + "p6", QStringLiteral("UUID")), swapUuid);
    // Hashed before the files are compared (the comparison mounts them).
    RigEnv::expectOthersUnchanged(others);
    expectFiles(d, d, {1, 2, 5, 7});

    // The same set (512-byte sectors) onto the blank 4096-byte drive.
    TDrive *blank = drive(kBlank4k);
    const QString blankBefore = sha(blank->DevName);
    RecordingDialogs refusal;
    RecordingView refused;
    const TRunResult c = restore(acCloneF, set, blank, refused);
    EXPECT_FALSE(c.complete);
    ASSERT_EQ(refusal.messages.size(), 1);
    EXPECT_TRUE(refusal.messages[0].text().contains(QStringLiteral("of 512 bytes")))
        << refusal.messages[0].text().toStdString();
    EXPECT_TRUE(refusal.messages[0].text().contains("/dev/" + blank->DevName + " of 4096 bytes"));
    EXPECT_TRUE(c.message.contains(QStringLiteral("nothing was written"))) << c.message.toStdString();
    EXPECT_EQ(sha(blank->DevName), blankBefore);
}

TEST(RestoreDrives, Sector4kDriveFromAZstdSplitSetAndClonedOntoA4kBlank)
{
    REQUIRE_DRIVES_RIG();
    TDrive *k4 = drive(kSector4k);
    ASSERT_TRUE(k4);
    ASSERT_EQ(k4->SectorSize, 4096);
    const QString d = k4->DevName;
    const QString tableBefore = table(d);
    const QString bootBefore = sha(d, QStringLiteral("count=1"));
    const QString biosBefore = sha(d + "p1");
    const QString set = RigEnv::backUp(k4, QStringLiteral("sector4k zstd"), seBoth, cmZstd);
    ASSERT_TRUE(QFile::exists(imageFileName(set, d + "p2") + ".zst.00"));
    auto others = RigEnv::othersHashed({kSector4k});

    wipe(k4, "gpt");
    {
        RecordingDialogs dialogs;
        RecordingView view;
        const TRunResult r = restore(acRestore, set, k4, view);
        EXPECT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(0).text().toStdString();
        EXPECT_EQ(r.message, rrestfinishstr);
        expectAllComplete(view.rows);
    }
    // Hashed before any file is compared: a read-only mount of the xfs for
    // the comparison may replay its log, which is the test's doing.
    RigEnv::expectOthersUnchanged(others);
    EXPECT_EQ(table(d), tableBefore);
    EXPECT_EQ(sha(d, QStringLiteral("count=1")), bootBefore);
    EXPECT_EQ(sha(d + "p1"), biosBefore); // the bios_grub area, byte for byte
    for (auto [n, label] : {std::pair{2, "xfsdata"}, {3, "btrdata"}, {4, "EXF"}, {5, "FAT4K"}})
        EXPECT_EQ(blkid(d + "p" + QString::number(n), QStringLiteral("LABEL")), QString::fromLatin1(label)) << n;
    expectFiles(d, d, {2, 3, 4, 5});

    // Drive to drive onto the blank of the same sector size.
    TDrive *blank = drive(kBlank4k);
    others = RigEnv::othersHashed({kBlank4k});
    RecordingDialogs dialogs;
    RecordingView view;
    const TRunResult r = runClone(view, k4, blank);
    EXPECT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(0).text().toStdString();
    EXPECT_EQ(r.message, rclonefinstr);
    expectAllComplete(view.rows);
    // The source among them: the clone only reads it. Compared before the
    // file comparison mounts the source.
    RigEnv::expectOthersUnchanged(others);
    const QString t = blank->DevName;
    EXPECT_EQ(sha(t + "p1"), biosBefore);
    expectFiles(d, t, {2, 3, 4, 5});
    // The partitions in the same 4096-byte sectors as on the source.
    const QString st = table(d), tt = table(t);
    EXPECT_TRUE(tt.contains(QStringLiteral("sector-size: 4096"))) << tt.toStdString();
    for (int n = 1; n <= 5; ++n) {
        QString line = st.split(u'\n').filter("/dev/" + d + "p" + QString::number(n) + " ").value(0);
        ASSERT_FALSE(line.isEmpty());
        line.replace("/dev/" + d + "p", "/dev/" + t + "p");
        EXPECT_TRUE(tt.contains(line)) << line.toStdString() << "\n" << tt.toStdString();
    }
}

// ---------------------------------------------------------------------------
// The msdos drive cloned drive to drive onto a blank 512-byte drive.

class MsdosClone : public ::testing::TestWithParam<int> {};

TEST_P(MsdosClone, BlankDriveBecomesTheOldDrive)
{
    REQUIRE_DRIVES_RIG();
    TDrive *old = drive(kOldPc);
    TDrive *target = drive(GetParam());
    ASSERT_TRUE(old && target);
    const QString s = old->DevName, t = target->DevName;
    const QString tableBefore = table(s);
    // The planted boot area ends where the first partition starts.
    ASSERT_TRUE(tableBefore.contains(QRegularExpression(QStringLiteral("p1 : start=\\s+2048,"))))
        << tableBefore.toStdString();
    const QString bootBefore = sha(s, QStringLiteral("count=1"));
    ASSERT_NE(bootBefore, sha(t, QStringLiteral("count=1")));
    const QString swapUuid = blkid(s + "p6", QStringLiteral("UUID"));
    ASSERT_FALSE(swapUuid.isEmpty());
    const auto others = RigEnv::othersHashed({GetParam()});

    RecordingDialogs dialogs;
    RecordingView view;
    const TRunResult r = runClone(view, old, target);
    EXPECT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(0).text().toStdString();
    EXPECT_EQ(r.message, rclonefinstr);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
    expectAllComplete(view.rows);

    // The whole dump as the source's, disk identifier included (a clone
    // keeps it); an msdos table has no last usable sector to fit.
    QString mine = tableBefore;
    mine.replace("/dev/" + s + "p", "/dev/" + t + "p");
    const QString tt = table(t);
    EXPECT_EQ(tt, mine);
    EXPECT_TRUE(tt.contains(QStringLiteral("label-id: "))) << tt.toStdString();
    // Boot code, disk identifier, table and the sectors up to the first
    // partition: the first MiB byte for byte.
    EXPECT_EQ(sha(t, QStringLiteral("count=1")), bootBefore);
    for (auto [n, label] : {std::pair{1, "WINXP"}, {2, "oldboot"}, {5, "oldroot"}, {6, "oldswap"}, {7, "SHARED"}})
        EXPECT_EQ(blkid(t + "p" + QString::number(n), QStringLiteral("LABEL")), QString::fromLatin1(label)) << n;
    EXPECT_EQ(blkid(t + "p6", QStringLiteral("UUID")), swapUuid);
    EXPECT_EQ(blkid(t + "p6", QStringLiteral("TYPE")), QStringLiteral("swap"));
    RigEnv::expectOthersUnchanged(others);
    expectFiles(s, t, {1, 2, 5, 7});
}

INSTANTIATE_TEST_SUITE_P(Rig, MsdosClone, ::testing::Values(int(kMsBig), int(kMsExact)),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::string(i.param == kMsBig ? "Larger" : "ExactSize");
                         });
