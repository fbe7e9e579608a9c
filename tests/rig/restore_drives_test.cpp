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
#include "shell_run.h"
#include "utilities.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace il8nstrings;

namespace {

const QString kRig = QStringLiteral(WRENBOLT_RIG_DIR) + "/rig";
const QStringList kTools{"partclone.ext4", "partclone.ext2", "partclone.ntfs", "partclone.fat32", "partclone.xfs",
                         "partclone.btrfs", "partclone.exfat", "partclone.dd", "zstd", "losetup", "partx"};

// oldpc, sector4k, dest (holds the sets), a 4096-byte blank, and 512-byte
// blanks larger than oldpc and of exactly its size (1000M).
enum { kOldPc, kSector4k, kDest, kBlank4k, kMsBig, kMsExact, kDriveCount };

class RigEnv : public ::testing::Environment {
public:
    static inline QString instance;
    static inline QStringList drives;
    static inline QString error;
    static inline QString mount; // dest's partition, where the sets go
    QTemporaryDir layouts;

    void SetUp() override
    {
        if (!rigUnavailableReason(kTools).isEmpty()) return;
        instance = QStringLiteral("restoredrives-%1").arg(getpid());
        auto blank = [this](const QString &name, const QByteArray &sector, const QByteArray &size) {
            QFile f(layouts.filePath(name + ".layout"));
            f.open(QIODevice::WriteOnly);
            f.write("table empty\nsector " + sector + "\nsize " + size + "\n");
            return f.fileName();
        };
        const ShRun up = sh(kRig + " up --name " + instance + " --owner " + QString::number(getpid())
                            + " oldpc sector4k dest " + blank(QStringLiteral("blank4k"), "4096", "1400M") + " "
                            + blank(QStringLiteral("msbig"), "512", "1100M") + " "
                            + blank(QStringLiteral("msexact"), "512", "1000M"));
        drives = up.out.split(u'\n', Qt::SkipEmptyParts);
        if (up.status != 0 || drives.size() != kDriveCount) {
            error = "rig up failed: " + up.err;
            return;
        }
        // Boot code on the msdos drive: the MBR's code area (in front of the
        // disk identifier) and the sectors up to its first partition.
        const QString old = "/dev/" + drives[kOldPc];
        sh("head -c 440 /dev/urandom | dd of=" + old + " bs=440 count=1 conv=notrunc status=none");
        sh("head -c 1047552 /dev/urandom | dd of=" + old + " bs=512 seek=1 conv=notrunc status=none");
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

#define REQUIRE_DRIVES_RIG()                                                   \
    REQUIRE_RIG(kTools);                                                       \
    ASSERT_TRUE(RigEnv::error.isEmpty()) << RigEnv::error.toStdString();      \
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

QMap<int, QString> othersHashed(const QList<int> &written)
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

// A zstd backup of every partition of source into the dest partition.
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
    BackCompressor = cmZstd;
    RecordingDialogs dialogs;
    RecordingView view;
    TRunInput in;
    in.kind = acBackup;
    in.fileName = set;
    in.source = source;
    in.target = dest;
    in.destination = dest->Parts.Items(0);
    in.backSet = mode;
    in.compressor = cmZstd;
    TRun run(view, in);
    const TRunResult r = run.runBackup();
    EXPECT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(0).text().toStdString();
    BackSet = seComp;
    BackCompressor = cmGzip;
    return set;
}

// The set read as the restore panel reads it, every row ticked, the table
// row included.
TRunResult restore(TWrenType kind, const QString &set, TDrive *target, RecordingView &view)
{
    RestoreFile = set;
    EXPECT_TRUE(ReadBackupFile(true));
    EXPECT_EQ(RestoreCompressor, cmZstd);
    DriveList->ClearAction(acNone);
    target->Action = acTarget;
    TRunInput in;
    in.kind = kind;
    in.fileName = set;
    in.source = BackupDrive;
    in.target = target;
    in.backSet = RestoreBackSet;
    in.compressor = RestoreCompressor;
    in.selectMap << true;
    for (const auto &p : BackupDrive->Parts) in.selectMap << p->Selected;
    TRun run(view, in);
    return run.runRestore();
}

// Every filesystem's start overwritten, then a new empty table of the kind.
void wipe(TDrive *d, const char *label)
{
    for (const auto &p : d->Parts)
        if (p->PartType != QLatin1String("extended"))
            sh("dd if=/dev/zero of=/dev/" + p->DeviceName() + " bs=1M count=4 conv=notrunc status=none");
    sh(QStringLiteral("echo 'label: ") + label + "' | sfdisk -q /dev/" + d->DevName);
    ASSERT_FALSE(QFile::exists("/dev/" + d->DevName + d->PartPrefix + "2"));
}

void expectFiles(const QString &from, const QString &to, const QList<int> &numbers)
{
    for (int n : numbers) {
        const QString source = sums(from + "p" + QString::number(n));
        ASSERT_TRUE(QFile::exists(source)) << source.toStdString();
        const ShRun v = sh(kRig + " verify /dev/" + to + "p" + QString::number(n) + " " + source);
        EXPECT_EQ(v.status, 0) << to.toStdString() << "p" << n << ": " << (v.out + v.err).toStdString();
    }
}

void expectAllComplete(const RecordingView &view)
{
    for (const QString &row : view.rows) EXPECT_TRUE(row.contains(QStringLiteral(" [Complete "))) << row.toStdString();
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
    const QString set = backUp(old, QStringLiteral("oldpc zstd"), seComp);
    ASSERT_TRUE(QFile::exists(imageFileName(set, d + "p5") + ".zst"));
    const auto others = othersHashed({kOldPc});

    wipe(old, "dos");
    RecordingDialogs dialogs;
    RecordingView view;
    const TRunResult r = restore(acRestore, set, old, view);
    EXPECT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(0).text().toStdString();
    EXPECT_EQ(r.message, rrestfinishstr);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
    expectAllComplete(view);
    EXPECT_EQ(table(d), tableBefore);                     // primaries, extended, logicals
    EXPECT_EQ(sha(d, QStringLiteral("count=1")), bootBefore); // boot code and the first MiB
    for (auto [n, label] : {std::pair{1, "WINXP"}, {2, "oldboot"}, {5, "oldroot"}, {7, "SHARED"}})
        EXPECT_EQ(blkid(d + "p" + QString::number(n), QStringLiteral("LABEL")), QString::fromLatin1(label)) << n;
    EXPECT_EQ(blkid(d + "p6", QStringLiteral("UUID")), swapUuid);
    // Hashed before the files are compared (the comparison mounts them).
    expectOthersUnchanged(others);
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
    const QString set = backUp(k4, QStringLiteral("sector4k zstd"), seBoth);
    ASSERT_TRUE(QFile::exists(imageFileName(set, d + "p2") + ".zst.00"));
    auto others = othersHashed({kSector4k});

    wipe(k4, "gpt");
    {
        RecordingDialogs dialogs;
        RecordingView view;
        const TRunResult r = restore(acRestore, set, k4, view);
        EXPECT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(0).text().toStdString();
        EXPECT_EQ(r.message, rrestfinishstr);
        expectAllComplete(view);
    }
    // Hashed before any file is compared: a read-only mount of the xfs for
    // the comparison may replay its log, which is the test's doing.
    expectOthersUnchanged(others);
    EXPECT_EQ(table(d), tableBefore);
    EXPECT_EQ(sha(d, QStringLiteral("count=1")), bootBefore);
    EXPECT_EQ(sha(d + "p1"), biosBefore); // the bios_grub area, byte for byte
    for (auto [n, label] : {std::pair{2, "xfsdata"}, {3, "btrdata"}, {4, "EXF"}, {5, "FAT4K"}})
        EXPECT_EQ(blkid(d + "p" + QString::number(n), QStringLiteral("LABEL")), QString::fromLatin1(label)) << n;
    expectFiles(d, d, {2, 3, 4, 5});

    // Drive to drive onto the blank of the same sector size.
    TDrive *blank = drive(kBlank4k);
    others = othersHashed({kBlank4k});
    RecordingDialogs dialogs;
    RecordingView view;
    DriveList->ClearAction(acNone);
    k4->Action = acSource;
    blank->Action = acTarget;
    TRunInput in;
    in.kind = acClone;
    in.source = k4;
    in.target = blank;
    TRun run(view, in);
    const TRunResult r = run.runClone();
    EXPECT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(0).text().toStdString();
    EXPECT_EQ(r.message, rclonefinstr);
    expectAllComplete(view);
    // The source among them: the clone only reads it.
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
    expectOthersUnchanged(others);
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
    const auto others = othersHashed({GetParam()});

    DriveList->ClearAction(acNone);
    old->Action = acSource;
    target->Action = acTarget;
    RecordingDialogs dialogs;
    RecordingView view;
    TRunInput in;
    in.kind = acClone;
    in.source = old;
    in.target = target;
    TRun run(view, in);
    const TRunResult r = run.runClone();
    EXPECT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(0).text().toStdString();
    EXPECT_EQ(r.message, rclonefinstr);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
    expectAllComplete(view);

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
    expectOthersUnchanged(others);
    expectFiles(s, t, {1, 2, 5, 7});
}

INSTANTIATE_TEST_SUITE_P(Rig, MsdosClone, ::testing::Values(int(kMsBig), int(kMsExact)),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::string(i.param == kMsBig ? "Larger" : "ExactSize");
                         });
