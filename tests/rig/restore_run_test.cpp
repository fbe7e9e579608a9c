// Restores and clones on virtual drives with the real tools, each run over a
// recording view: a laptop-like gpt drive backed up in each backup file
// option, wiped (new empty table, filesystems overwritten) and restored
// (every file, the labels, the swap UUID, the table and the boot area as
// before); a restore with the table row unticked onto the unchanged drive;
// a set with a missing piece that stops before writing; a gpt drive with an
// EFI, an ext4, a partition no partclone program knows and swap cloned onto
// a blank larger drive and onto a blank drive of exactly its size, a
// too-small target refused, and its backup set written onto a blank drive
// of another name and size. Drives a run does not write stay byte for byte
// as they were.
#include "run.h"

#include "backupset.h"
#include "drives.h"
#include "il8nstrings.h"
#include "recording_dialogs.h"
#include "recording_view.h"
#include "rig_guard.h"
#include "rig_runs.h"
#include "shell_run.h"
#include "targetprep.h"
#include "utilities.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace il8nstrings;
using namespace rigruns;

namespace {

const QString kSwapUuid = QStringLiteral("0a1b2c3d-1111-4222-8333-444455556666");
const QString kCloneSwapUuid = QStringLiteral("5e6f7a8b-2222-4333-8444-555566667777");

// Drives of this program: laptop, dest (holds the sets), the clone source,
// blanks larger than it, of exactly its size, too small for it and of
// another size for a set.
enum { kLaptop, kDest, kSource, kBig, kExact, kSmall, kOther, kDriveCount };

const QStringList kTools{"partclone.ext4", "partclone.dd", "pigz", "losetup", "partx"};

class RigEnv : public RigRunEnv {
public:
    RigEnv() : RigRunEnv(QStringLiteral("restorerun"), kTools, kDest) {}

protected:
    QStringList layouts() override
    {
        const QString source = layout(QStringLiteral("clonesrc"),
                                      "table gpt\nsector 512\nsize 400M\n"
                                      "part 1 size=50M flags=esp name=EFI fs=fat32 label=CEFI\n"
                                      "part 2 size=200M name=root fs=ext4 label=croot\n"
                                      "part 3 size=20M name=raw fs=none\n"
                                      "part 4 size=rest name=swap fs=swap label=cswap uuid="
                                          + kCloneSwapUuid.toLatin1() + "\n");
        return {QStringLiteral("laptop"), QStringLiteral("dest"), source, blank(QStringLiteral("big"), "500M"),
                blank(QStringLiteral("exact"), "400M"), blank(QStringLiteral("small"), "300M"),
                blank(QStringLiteral("other"), "460M")};
    }
    void prepare() override
    {
        // Bytes no partclone program understands on the raw partition.
        sh("head -c 20M /dev/urandom | dd of=/dev/" + drives[kSource] + "p3 bs=1M conv=notrunc status=none");
    }
};

const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new RigEnv);

#define REQUIRE_RESTORE_RIG() REQUIRE_RUN_RIG(kTools)

TDrive *drive(int index) { return RigEnv::drive(index); }

// The set read as the restore panel reads it, every row ticked.
TRunResult restore(TWrenType kind, const QString &set, TDrive *target, bool withTable,
                   RecordingView *shown = nullptr)
{
    RecordingView local;
    return runRestore(shown ? *shown : local, kind, set, target, withTable);
}

void expectFilesOf(const QString &sourceDrive, const QString &targetDrive, const QList<int> &numbers)
{
    for (int n : numbers) {
        const QString from = sourceDrive + "p" + QString::number(n);
        const QString to = targetDrive + "p" + QString::number(n);
        if (!QFile::exists(RigEnv::sums(from))) continue;
        const ShRun v = sh(kRigTool + " verify /dev/" + to + " " + RigEnv::sums(from));
        EXPECT_EQ(v.status, 0) << to.toStdString() << ": " << (v.out + v.err).toStdString();
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Restore

class RestoreModes : public ::testing::TestWithParam<TBackSet> {};

TEST_P(RestoreModes, WipedDriveComesBackAsItWas)
{
    REQUIRE_RESTORE_RIG();
    const TBackSet mode = GetParam();
    TDrive *laptop = drive(kLaptop);
    ASSERT_TRUE(laptop);
    const QString d = laptop->DevName;
    const QString tableBefore = table(d);
    const QString bootBefore = sha(d, QStringLiteral("count=1"));
    QStringList labels;
    for (int n = 1; n <= 5; ++n) labels << blkid(d + "p" + QString::number(n), QStringLiteral("LABEL"));
    const QString set = RigEnv::backUp(laptop, "laptop mode" + QString::number(int(mode)), mode);
    const auto others = RigEnv::othersHashed({kLaptop});

    wipe(laptop, "gpt");
    RecordingDialogs dialogs;
    RecordingView view;
    const TRunResult r = restore(acRestore, set, laptop, true, &view);
    EXPECT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(0).text().toStdString();
    EXPECT_EQ(r.message, rrestfinishstr);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
    expectAllComplete(view.rows);

    EXPECT_EQ(table(d), tableBefore);
    EXPECT_EQ(sha(d, QStringLiteral("count=1")), bootBefore); // protective MBR, GPT header and array
    // Filesystem labels come with the images; the swap area's label and
    // UUID with the description file.
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(blkid(d + "p" + QString::number(n), QStringLiteral("LABEL")), labels.value(n - 1)) << n;
    EXPECT_EQ(blkid(d + "p5", QStringLiteral("UUID")), kSwapUuid);
    expectFilesOf(d, d, {1, 2, 3, 4});
    // One log per written partition, each its own (counted by this set's
    // name: other runs on the machine write and clear logs there too).
    const QString logs = "laptop mode" + QString::number(int(mode)) + ".*.log";
    EXPECT_EQ(QDir(QStringLiteral("/tmp/wrenbolt")).entryList({logs}).size(), 4);
    RigEnv::expectOthersUnchanged(others);
}

INSTANTIATE_TEST_SUITE_P(Rig, RestoreModes, ::testing::Values(seNone, seComp, seSplit, seBoth));

TEST(RestoreRun, TableUntickedOntoTheUnchangedDrive)
{
    REQUIRE_RESTORE_RIG();
    TDrive *laptop = drive(kLaptop);
    const QString d = laptop->DevName;
    const QString set = RigEnv::backUp(laptop, QStringLiteral("laptop again"), seComp);
    const QString bootBefore = sha(d, QStringLiteral("count=1"));
    // The files change after the backup; the restore brings them back.
    sh("dd if=/dev/zero of=/dev/" + d + "p3 bs=1M count=4 conv=notrunc status=none");
    RecordingDialogs dialogs;
    const TRunResult r = restore(acRestore, set, laptop, false);
    EXPECT_TRUE(r.complete) << r.message.toStdString();
    EXPECT_EQ(sha(d, QStringLiteral("count=1")), bootBefore);
    expectFilesOf(d, d, {1, 2, 3, 4});
    EXPECT_EQ(blkid(d + "p5", QStringLiteral("UUID")), kSwapUuid);
}

TEST(RestoreRun, MissingPieceStopsBeforeWriting)
{
    REQUIRE_RESTORE_RIG();
    TDrive *laptop = drive(kLaptop);
    const QString set = RigEnv::backUp(laptop, QStringLiteral("laptop pieces"), seSplit);
    const QString piece = imageFileName(set, laptop->DevName + "p3") + ".00";
    ASSERT_TRUE(QFile::rename(piece, imageFileName(set, laptop->DevName + "p3") + ".01"));
    const QString before = sha(laptop->DevName);
    RecordingDialogs dialogs;
    const TRunResult r = restore(acRestore, set, laptop, true);
    EXPECT_FALSE(r.complete);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text().contains(piece)) << dialogs.messages[0].text().toStdString();
    EXPECT_EQ(sha(laptop->DevName), before);
}

// ---------------------------------------------------------------------------
// Clone

class CloneTargets : public ::testing::TestWithParam<int> {};

TEST_P(CloneTargets, BlankDriveBecomesTheSource)
{
    REQUIRE_RESTORE_RIG();
    TDrive *source = drive(kSource);
    TDrive *target = drive(GetParam());
    ASSERT_TRUE(source && target);
    const auto others = RigEnv::othersHashed({GetParam()});
    RecordingDialogs dialogs;
    RecordingView view;
    const TRunResult r = runClone(view, source, target);
    EXPECT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(0).text().toStdString();
    EXPECT_EQ(r.message, rclonefinstr);
    const QString s = source->DevName, t = target->DevName;
    expectFilesOf(s, t, {1, 2});
    EXPECT_EQ(sha(s + "p3"), sha(t + "p3")); // the raw partition, byte for byte
    EXPECT_EQ(blkid(t + "p4", QStringLiteral("UUID")), kCloneSwapUuid);
    EXPECT_EQ(blkid(t + "p2", QStringLiteral("LABEL")), QStringLiteral("croot"));
    // The partitions as on the source, the last usable sector the target's.
    const QString st = table(s), tt = table(t);
    for (int n = 1; n <= 4; ++n) {
        const QString line = st.split(u'\n').filter("/dev/" + s + "p" + QString::number(n) + " ").value(0);
        QString mine = line;
        mine.replace("/dev/" + s + "p", "/dev/" + t + "p");
        EXPECT_TRUE(tt.contains(mine)) << mine.toStdString() << "\n" << tt.toStdString();
    }
    RigEnv::expectOthersUnchanged(others);
}

INSTANTIATE_TEST_SUITE_P(Rig, CloneTargets, ::testing::Values(int(kBig), int(kExact)));

TEST(CloneRun, TooSmallTargetRefused)
{
    REQUIRE_RESTORE_RIG();
    TDrive *source = drive(kSource);
    TDrive *small = drive(kSmall);
    const QString before = sha(small->DevName);
    RecordingDialogs dialogs;
    RecordingView view;
    const TRunResult r = runClone(view, source, small);
    EXPECT_FALSE(r.complete);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text().contains(QStringLiteral("too small")));
    EXPECT_EQ(sha(small->DevName), before);
}

TEST(CloneFromFile, SetOntoADriveOfAnotherNameAndSize)
{
    REQUIRE_RESTORE_RIG();
    TDrive *source = drive(kSource);
    TDrive *other = drive(kOther);
    const QString set = RigEnv::backUp(source, QStringLiteral("clone source"), seComp);
    const auto others = RigEnv::othersHashed({kOther});
    RecordingDialogs dialogs;
    const TRunResult r = restore(acCloneF, set, other, true);
    EXPECT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(0).text().toStdString();
    EXPECT_EQ(r.message, rcloneffinstr);
    expectFilesOf(source->DevName, other->DevName, {1, 2});
    EXPECT_EQ(sha(source->DevName + "p3"), sha(other->DevName + "p3"));
    EXPECT_EQ(blkid(other->DevName + "p4", QStringLiteral("UUID")), kCloneSwapUuid);
    // The table's last usable sector is the new drive's.
    const int64_t sectors = sh("blockdev --getsz /dev/" + other->DevName).out.trimmed().toLongLong();
    EXPECT_TRUE(table(other->DevName).contains("last-lba: " + QString::number(sectors - 34)));
    RigEnv::expectOthersUnchanged(others);
}
