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
#include "shell_run.h"
#include "targetprep.h"
#include "utilities.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace il8nstrings;

namespace {

const QString kRig = QStringLiteral(WRENBOLT_RIG_DIR) + "/rig";
const QString kSwapUuid = QStringLiteral("0a1b2c3d-1111-4222-8333-444455556666");
const QString kCloneSwapUuid = QStringLiteral("5e6f7a8b-2222-4333-8444-555566667777");

// Drives of this program: laptop, dest (holds the sets), the clone source,
// blanks larger than it, of exactly its size, too small for it and of
// another size for a set.
enum { kLaptop, kDest, kSource, kBig, kExact, kSmall, kOther, kDriveCount };

class RigEnv : public ::testing::Environment {
public:
    static inline QString instance;
    static inline QStringList drives;
    static inline QString error;
    static inline QString mount; // dest's partition, where the sets go
    QTemporaryDir layouts;

    void SetUp() override
    {
        if (!rigUnavailableReason({"partclone.ext4", "partclone.dd", "pigz", "losetup", "partx"}).isEmpty()) return;
        instance = QStringLiteral("restorerun-%1").arg(getpid());
        auto layout = [this](const QString &name, const QByteArray &text) {
            QFile f(layouts.filePath(name + ".layout"));
            f.open(QIODevice::WriteOnly);
            f.write(text);
            return f.fileName();
        };
        const QString source = layout(QStringLiteral("clonesrc"),
                                      "table gpt\nsector 512\nsize 400M\n"
                                      "part 1 size=50M flags=esp name=EFI fs=fat32 label=CEFI\n"
                                      "part 2 size=200M name=root fs=ext4 label=croot\n"
                                      "part 3 size=20M name=raw fs=none\n"
                                      "part 4 size=rest name=swap fs=swap label=cswap uuid="
                                          + kCloneSwapUuid.toLatin1() + "\n");
        auto blank = [&](const QString &name, const char *size) {
            return layout(name, QByteArray("table empty\nsector 512\nsize ") + size + "\n");
        };
        const ShRun up = sh(kRig + " up --name " + instance + " --owner " + QString::number(getpid())
                            + " laptop dest " + source + " " + blank("big", "500M") + " " + blank("exact", "400M")
                            + " " + blank("small", "300M") + " " + blank("other", "460M"));
        drives = up.out.split(u'\n', Qt::SkipEmptyParts);
        if (up.status != 0 || drives.size() != kDriveCount) {
            error = "rig up failed: " + up.err;
            return;
        }
        // Bytes no partclone program understands on the raw partition.
        sh("head -c 20M /dev/urandom | dd of=/dev/" + drives[kSource] + "p3 bs=1M conv=notrunc status=none");
        takeRigEnv(kRig, instance);
        QDir().mkpath(QStringLiteral("/tmp/wrenbolt"));
        RecordingDialogs dialogs;
        scanSystem();
        if (!DriveList || DriveList->Count() != kDriveCount) {
            error = QStringLiteral("scan did not find the rig's drives");
            return;
        }
        TPart *d = DriveList->Items(DriveList->IndexOfDrive(drives[kDest]))->Parts.Items(0);
        d->Mount(mount, true);
        if (mount.isEmpty()) error = QStringLiteral("dest not mounted");
    }
    void TearDown() override
    {
        delete DriveList;
        DriveList = nullptr;
        if (!instance.isEmpty()) sh(kRig + " down " + instance);
    }
};

const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new RigEnv);

#define REQUIRE_RESTORE_RIG()                                                          \
    REQUIRE_RIG({"partclone.ext4", "partclone.dd", "pigz", "losetup", "partx"});      \
    ASSERT_TRUE(RigEnv::error.isEmpty()) << RigEnv::error.toStdString();             \
    ASSERT_NE(DriveList, nullptr)

TDrive *drive(int index)
{
    const int d = DriveList->IndexOfDrive(RigEnv::drives.value(index));
    return d < 0 ? nullptr : DriveList->Items(d);
}

QString sums(const QString &device)
{
    return "/tmp/wrenbolt-rig/" + RigEnv::instance + "/sums/" + device + ".sha256";
}

QString sha(const QString &device, const QString &limit = QString())
{
    return sh("dd if=/dev/" + device + " bs=1M " + limit + " status=none | sha256sum").out.left(64);
}

QString blkid(const QString &device, const QString &tag)
{
    return sh("blkid -p -o value -s " + tag + " /dev/" + device).out.trimmed();
}

// The table as sfdisk dumps it, without the lines that name the drive.
QString table(const QString &drive)
{
    return sh("sfdisk -d /dev/" + drive + " | grep -v '^device:'").out;
}

// The hashes of the drives a run must leave alone.
QMap<int, QString> othersHashed(QList<int> written)
{
    QMap<int, QString> h;
    for (int i = 0; i < kDriveCount; ++i)
        if (i != kDest && !written.contains(i)) h[i] = sha(RigEnv::drives[i]);
    return h;
}

void expectOthersUnchanged(const QMap<int, QString> &before)
{
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(sha(RigEnv::drives[it.key()]), it.value()) << RigEnv::drives[it.key()].toStdString();
}

void roles(TDrive *source, TDrive *target)
{
    DriveList->ClearAction(acNone);
    if (source) source->Action = acSource;
    target->Action = acTarget;
}

// A backup of drive into the dest partition with the given options.
QString backUp(TDrive *source, const QString &name, TBackSet mode)
{
    const QString set = RigEnv::mount + "/" + name + ".backup";
    DriveList->ClearAction(acNone);
    source->Action = acSource;
    for (const auto &p : source->Parts) p->Selected = true;
    TDrive *dest = drive(kDest);
    dest->Action = acTarget;
    dest->Parts.Items(0)->Selected = true;
    BackSet = mode;
    RecordingView view;
    TRunInput in;
    in.kind = acBackup;
    in.fileName = set;
    in.source = source;
    in.target = dest;
    in.destination = dest->Parts.Items(0);
    in.backSet = mode;
    TRun run(view, in);
    const TRunResult r = run.runBackup();
    EXPECT_TRUE(r.complete) << r.message.toStdString();
    BackSet = seComp;
    return set;
}

// The set read as the restore panel reads it, every row ticked.
TRunResult restore(TWrenType kind, const QString &set, TDrive *target, bool withTable,
                   RecordingDialogs &dialogs, RecordingView *shown = nullptr)
{
    RestoreFile = set;
    EXPECT_TRUE(ReadBackupFile(true));
    roles(nullptr, target);
    TRunInput in;
    in.kind = kind;
    in.fileName = set;
    in.source = BackupDrive;
    in.target = target;
    in.backSet = RestoreBackSet;
    in.selectMap << withTable;
    for (const auto &p : BackupDrive->Parts) in.selectMap << p->Selected;
    RecordingView local;
    TRun run(shown ? *shown : local, in);
    (void)dialogs;
    return run.runRestore();
}

// A new empty table and every filesystem's start overwritten.
void wipe(TDrive *d)
{
    for (const auto &p : d->Parts)
        sh("dd if=/dev/zero of=/dev/" + p->DeviceName() + " bs=1M count=4 conv=notrunc status=none");
    sh("echo 'label: gpt' | sfdisk -q /dev/" + d->DevName);
    ASSERT_FALSE(QFile::exists("/dev/" + d->DevName + d->PartPrefix + "2"));
}

void expectFilesOf(const QString &sourceDrive, const QString &targetDrive, const QList<int> &numbers)
{
    for (int n : numbers) {
        const QString from = sourceDrive + "p" + QString::number(n);
        const QString to = targetDrive + "p" + QString::number(n);
        if (!QFile::exists(sums(from))) continue;
        const ShRun v = sh(kRig + " verify /dev/" + to + " " + sums(from));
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
    const QString set = backUp(laptop, "laptop mode" + QString::number(int(mode)), mode);
    const auto others = othersHashed({kLaptop});

    wipe(laptop);
    RecordingDialogs dialogs;
    RecordingView view;
    const TRunResult r = restore(acRestore, set, laptop, true, dialogs, &view);
    EXPECT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(0).text().toStdString();
    EXPECT_EQ(r.message, rrestfinishstr);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
    for (const QString &row : view.rows) EXPECT_TRUE(row.contains(QStringLiteral(" [Complete "))) << row.toStdString();

    EXPECT_EQ(table(d), tableBefore);
    EXPECT_EQ(sha(d, QStringLiteral("count=1")), bootBefore); // protective MBR, GPT header and array
    // Filesystem labels come with the images; a swap area's label is not in
    // the set, its UUID is.
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(blkid(d + "p" + QString::number(n), QStringLiteral("LABEL")), labels.value(n - 1)) << n;
    EXPECT_EQ(blkid(d + "p5", QStringLiteral("UUID")), kSwapUuid);
    expectFilesOf(d, d, {1, 2, 3, 4});
    // One log per written partition, each its own (counted by this set's
    // name: other runs on the machine write and clear logs there too).
    const QString logs = "laptop mode" + QString::number(int(mode)) + ".*.log";
    EXPECT_EQ(QDir(QStringLiteral("/tmp/wrenbolt")).entryList({logs}).size(), 4);
    expectOthersUnchanged(others);
}

INSTANTIATE_TEST_SUITE_P(Rig, RestoreModes, ::testing::Values(seNone, seComp, seSplit, seBoth));

TEST(RestoreRun, TableUntickedOntoTheUnchangedDrive)
{
    REQUIRE_RESTORE_RIG();
    TDrive *laptop = drive(kLaptop);
    const QString d = laptop->DevName;
    const QString set = backUp(laptop, QStringLiteral("laptop again"), seComp);
    const QString bootBefore = sha(d, QStringLiteral("count=1"));
    // The files change after the backup; the restore brings them back.
    sh("dd if=/dev/zero of=/dev/" + d + "p3 bs=1M count=4 conv=notrunc status=none");
    RecordingDialogs dialogs;
    const TRunResult r = restore(acRestore, set, laptop, false, dialogs);
    EXPECT_TRUE(r.complete) << r.message.toStdString();
    EXPECT_EQ(sha(d, QStringLiteral("count=1")), bootBefore);
    expectFilesOf(d, d, {1, 2, 3, 4});
    EXPECT_EQ(blkid(d + "p5", QStringLiteral("UUID")), kSwapUuid);
}

TEST(RestoreRun, MissingPieceStopsBeforeWriting)
{
    REQUIRE_RESTORE_RIG();
    TDrive *laptop = drive(kLaptop);
    const QString set = backUp(laptop, QStringLiteral("laptop pieces"), seSplit);
    const QString piece = imageFileName(set, laptop->DevName + "p3") + ".00";
    ASSERT_TRUE(QFile::rename(piece, imageFileName(set, laptop->DevName + "p3") + ".01"));
    const QString before = sha(laptop->DevName);
    RecordingDialogs dialogs;
    const TRunResult r = restore(acRestore, set, laptop, true, dialogs);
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
    const auto others = othersHashed({GetParam()});
    roles(source, target);
    RecordingDialogs dialogs;
    RecordingView view;
    TRunInput in;
    in.kind = acClone;
    in.source = source;
    in.target = target;
    TRun run(view, in);
    const TRunResult r = run.runClone();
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
    expectOthersUnchanged(others);
}

INSTANTIATE_TEST_SUITE_P(Rig, CloneTargets, ::testing::Values(int(kBig), int(kExact)));

TEST(CloneRun, TooSmallTargetRefused)
{
    REQUIRE_RESTORE_RIG();
    TDrive *source = drive(kSource);
    TDrive *small = drive(kSmall);
    const QString before = sha(small->DevName);
    roles(source, small);
    RecordingDialogs dialogs;
    RecordingView view;
    TRunInput in;
    in.kind = acClone;
    in.source = source;
    in.target = small;
    TRun run(view, in);
    const TRunResult r = run.runClone();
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
    const QString set = backUp(source, QStringLiteral("clone source"), seComp);
    const auto others = othersHashed({kOther});
    RecordingDialogs dialogs;
    const TRunResult r = restore(acCloneF, set, other, true, dialogs);
    EXPECT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(0).text().toStdString();
    EXPECT_EQ(r.message, rcloneffinstr);
    expectFilesOf(source->DevName, other->DevName, {1, 2});
    EXPECT_EQ(sha(source->DevName + "p3"), sha(other->DevName + "p3"));
    EXPECT_EQ(blkid(other->DevName + "p4", QStringLiteral("UUID")), kCloneSwapUuid);
    // The table's last usable sector is the new drive's.
    const int64_t sectors = sh("blockdev --getsz /dev/" + other->DevName).out.trimmed().toLongLong();
    EXPECT_TRUE(table(other->DevName).contains("last-lba: " + QString::number(sectors - 34)));
    expectOthersUnchanged(others);
}
