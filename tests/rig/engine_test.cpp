// The imaging engine on virtual drives with the real tools: partition
// tables and boot code saved, written back and copied (bytes checked on the
// target), a saved table read back into a drive, and every partclone line
// run for real (each backup file option, the clone line, the dd fallback,
// the verify line on a good and on a damaged image, the swap re-creation).
#include "backupset.h"
#include "drives.h"
#include "partitions.h"
#include "recording_dialogs.h"
#include "rig_guard.h"
#include "utilities.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "shell_run.h"
#include <unistd.h>

namespace {

const QString kRig = QStringLiteral(WRENBOLT_RIG_DIR) + "/rig";
const QString kRigRoot =
    qEnvironmentVariableIsSet("WRENBOLT_RIG_ROOT") ? qEnvironmentVariable("WRENBOLT_RIG_ROOT")
                                                   : QStringLiteral("/tmp/wrenbolt-rig");

QByteArray readAt(const QString &path, qint64 offset, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset)) return {};
    return f.read(size);
}

void writeAt(const QString &path, qint64 offset, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) << path.toStdString();
    ASSERT_TRUE(f.seek(offset));
    ASSERT_EQ(f.write(data), data.size());
}

QByteArray randomBytes(qint64 n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i) b[i] = char(QRandomGenerator::global()->bounded(256));
    return b;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Virtual drives for the whole test program, removed at its end (and by
// the rig's stale check should the program die).
class EngineRig : public ::testing::Test {
public:
    static inline QString instance;
    static inline QStringList drives; // in layout order
    static inline QTemporaryDir *layouts = nullptr;
    static inline QString setupError;

    enum { Laptop, OldPc, Sector4k, Dest, Blank512, Big512, Blank4k, Big4k };

    static void SetUpTestSuite()
    {
        if (!rigUnavailableReason({"partclone.ext4", "sfdisk", "pigz", "losetup"}).isEmpty()) return;
        layouts = new QTemporaryDir;
        const auto layout = [](const QString &name, int sector, const QString &size) {
            const QString p = layouts->path() + "/" + name + ".layout";
            QFile f(p);
            f.open(QIODevice::WriteOnly);
            f.write(QString("table empty\nsector %1\nsize %2\n").arg(sector).arg(size).toUtf8());
            return p;
        };
        instance = QString("engine-%1").arg(getpid());
        const QStringList names{"laptop", "oldpc", "sector4k", "dest",
                                layout("b512", 512, "1200M"), layout("g512", 512, "1500M"),
                                layout("b4k", 4096, "1400M"), layout("g4k", 4096, "1700M")};
        const ShRun up = sh(kRig + " up --name " + instance + " --owner " + QString::number(getpid())
                          + " " + names.join(' '));
        if (up.status != 0) {
            setupError = "rig up failed: " + up.err;
            return;
        }
        for (const QString &line : QString::fromUtf8(fileBytes(kRigRoot + "/" + instance + "/drives")).split('\n'))
            if (!line.isEmpty()) drives << line.section(' ', 0, 0);
        if (drives.size() != names.size()) setupError = "rig gave " + drives.join(' ');
        // The program's pkexec, mount, parted and sfdisk are the rig's.
        qputenv("PATH", (QStringLiteral(WRENBOLT_RIG_DIR) + "/bin:" + qEnvironmentVariable("PATH")).toUtf8());
        qputenv("WRENBOLT_RIG_DEVICES", drives.join(' ').toUtf8());
        QDir().mkpath("/tmp/wrenbolt");
    }
    static void TearDownTestSuite()
    {
        if (!instance.isEmpty()) sh(kRig + " down " + instance);
        delete layouts;
        layouts = nullptr;
    }

protected:
    void SetUp() override
    {
        REQUIRE_RIG({"partclone.ext4", "partclone.dd", "partclone.chkimg", "sfdisk", "pigz", "losetup"});
        ASSERT_TRUE(setupError.isEmpty()) << setupError.toStdString();
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + "/set dir; $x 'q' \"d\"";
        ASSERT_TRUE(QDir().mkpath(folder));
        savedList = DriveList;
        DriveList = &system;
    }
    void TearDown() override { DriveList = savedList; }

    static QString dev(int i) { return "/dev/" + drives.value(i); }
    static QString part(int i, int n) { return dev(i) + "p" + QString::number(n); }
    static qint64 sectorSize(int i) { return sh("blockdev --getss " + dev(i)).out.trimmed().toLongLong(); }
    static qint64 sizeBytes(int i) { return sh("blockdev --getsize64 " + dev(i)).out.trimmed().toLongLong(); }

    // A drive of the inventory as the scan reads it, from its real dump.
    TDrive *addDrive(int i, TActionType role)
    {
        TDrive *d = system.Add();
        d->SectorSize = int32_t(sectorSize(i));
        const QString dump = dir.path() + QString("/scan%1.sfdisk").arg(i);
        sh("sfdisk -d " + dev(i) + " > " + dump + " 2>/dev/null");
        d->Readsfdisk(dump);
        d->DevName = drives.value(i);
        d->PartPrefix = "p";
        if (d->Parts.isEmpty()) d->FirstStart = 0;
        d->SizeBlocks = sizeBytes(i) / 1024;
        d->Action = role;
        for (const auto &p : d->Parts)
            if (fileBytes(dump).contains("21686148-6449-6E6F-744E-656564454649") && p->Number == "1")
                p->Flags = "bios_grub";
        return d;
    }

    // Clears a target: its table (both GPT copies) and boot area.
    static void wipe(int i)
    {
        const qint64 size = sizeBytes(i);
        writeAt(dev(i), 0, QByteArray(4 << 20, '\0'));
        writeAt(dev(i), size - (1 << 20), QByteArray(1 << 20, '\0'));
        sh("blockdev --rereadpt " + dev(i) + " 2>/dev/null; udevadm settle 2>/dev/null");
    }

    // The dump of a drive without the lines that name it or its size.
    static QStringList tableOf(int i)
    {
        QStringList keep;
        for (QString line : sh("sfdisk -d " + dev(i)).out.split('\n')) {
            if (line.startsWith("device:") || line.startsWith("last-lba:") || line.isEmpty()) continue;
            line.replace(dev(i), "DEV");
            keep << line;
        }
        return keep;
    }
    static QString lastLba(int i)
    {
        for (const QString &line : sh("sfdisk -d " + dev(i)).out.split('\n'))
            if (line.startsWith("last-lba:")) return line.mid(9).trimmed();
        return QString();
    }

    QTemporaryDir dir;
    QString folder;
    TSystem system;
    TSystem *savedList = nullptr;
    RecordingDialogs dialogs;
};

} // namespace

// Saved, written back onto a blank drive of the same size, copied drive to
// drive onto a larger one and written from the set onto a larger one: for
// gpt, msdos and a 4096-byte-sector gpt drive with a BIOS boot partition.
TEST_F(EngineRig, TableAndBootCodeSavedRestoredAndCloned)
{
    struct Case {
        int source, same, bigger;
    };
    for (const Case c : {Case{Laptop, Blank512, Big512}, Case{OldPc, Blank512, Big512},
                         Case{Sector4k, Blank4k, Big4k}}) {
        system.Clear();
        const std::string what = drives.value(c.source).toStdString();
        TDrive *src = addDrive(c.source, acSource);
        const qint64 ss = src->SectorSize;
        const bool gpt = src->TableType == "gpt";
        const bool biosBoot = c.source == Sector4k;
        const qint64 area = (src->FirstStart - 1) * ss;
        // Boot code and the gap behind the table get bytes of their own.
        const qint64 gapStart = gpt ? (2 + 16384 / ss) * ss : 512;
        writeAt(dev(c.source), 0, randomBytes(446));
        writeAt(dev(c.source), gapStart, randomBytes(area - gapStart));
        const QByteArray srcArea = readAt(dev(c.source), 0, area);

        // Backup into a folder whose name needs escaping.
        const QString set = folder + "/" + drives.value(c.source) + " set.backup";
        ASSERT_TRUE(src->GrubBackup(grubFileName(set))) << what;
        ASSERT_TRUE(src->sfdisk(acBackup, sfdiskFileName(set))) << what;
        EXPECT_EQ(fileBytes(grubFileName(set)), srcArea) << what;
        const QString saved = QString::fromUtf8(fileBytes(sfdiskFileName(set)));
        EXPECT_FALSE(saved.contains("sector-size:")) << what;
        EXPECT_TRUE(saved.startsWith("label: ")) << what;

        // The saved table rebuilds the drive.
        TDrive rebuilt;
        rebuilt.SectorSize = int32_t(ss);
        ASSERT_TRUE(rebuilt.Readsfdisk(sfdiskFileName(set)));
        EXPECT_EQ(rebuilt.DevName, drives.value(c.source));
        EXPECT_EQ(rebuilt.PartPrefix, "p");
        EXPECT_EQ(rebuilt.FirstStart, src->FirstStart);
        ASSERT_EQ(rebuilt.Parts.Count(), src->Parts.Count()) << what;
        for (int k = 0; k < rebuilt.Parts.Count(); ++k) {
            const TPart *p = rebuilt.Parts[k];
            EXPECT_EQ(p->DevPrefix, drives.value(c.source) + "p");
            const QString node = "/dev/" + p->Name();
            const qint64 real = sh("blockdev --getsize64 " + node).out.trimmed().toLongLong();
            if (real > 1024) EXPECT_EQ(p->SizeBlocks * 1024, real) << node.toStdString();
            EXPECT_EQ(p->Start * ss, sh("cat /sys/class/block/" + p->Name() + "/start").out.trimmed().toLongLong() * 512)
                << node.toStdString();
        }

        // Restore onto a blank drive of the same size.
        wipe(c.same);
        TDrive *same = addDrive(c.same, acNone);
        ASSERT_TRUE(same->sfdisk(acRestore, sfdiskFileName(set))) << what;
        ASSERT_TRUE(same->GrubRestore(grubFileName(set))) << what;
        EXPECT_EQ(tableOf(c.same), tableOf(c.source)) << what;
        const QByteArray restored = readAt(dev(c.same), 0, area);
        if (!gpt) {
            EXPECT_EQ(restored, srcArea) << what; // boot code, table and the whole gap
        } else {
            // Only a BIOS boot drive gets the boot code, and never the gap.
            EXPECT_EQ(restored.left(446) == srcArea.left(446), biosBoot) << what;
            EXPECT_EQ(restored.mid(gapStart), QByteArray(area - gapStart, '\0')) << what;
        }

        // Drive to drive onto a larger drive: last-lba fitted to it.
        wipe(c.bigger);
        system.Clear();
        src = addDrive(c.source, acSource);
        TDrive *big = addDrive(c.bigger, acTarget);
        ASSERT_TRUE(src->sfdisk(acClone, QString(), {}, big)) << what;
        ASSERT_TRUE(src->GrubClone(*big)) << what;
        EXPECT_EQ(tableOf(c.bigger), tableOf(c.source)) << what;
        const QByteArray cloned = readAt(dev(c.bigger), 0, area);
        if (!gpt) EXPECT_EQ(cloned, srcArea) << what;
        else EXPECT_EQ(cloned.left(446) == srcArea.left(446), biosBoot) << what;
        if (gpt) {
            // The last usable sector stands before the backup table: its
            // header and its 128 entries of 128 bytes (34 sectors of 512
            // bytes, 6 of 4096), as sfdisk itself places it.
            const qint64 backupTable = 1 + (128 * 128 + ss - 1) / ss;
            EXPECT_EQ(lastLba(c.bigger), QString::number(big->SizeBlocks * 1024 / ss - 1 - backupTable)) << what;
            EXPECT_NE(lastLba(c.bigger), lastLba(c.source)) << what;
        }

        // From the set onto the larger drive (clone from a backup file).
        wipe(c.bigger);
        ASSERT_TRUE(big->sfdisk(acCloneF, sfdiskFileName(set))) << what;
        ASSERT_TRUE(big->GrubRestore(grubFileName(set))) << what;
        EXPECT_EQ(tableOf(c.bigger), tableOf(c.source)) << what;
        if (gpt) EXPECT_EQ(lastLba(c.bigger), QString::number(big->SizeBlocks * 1024 / ss - 1 - (1 + (128 * 128 + ss - 1) / ss))) << what;
        else EXPECT_EQ(readAt(dev(c.bigger), 0, area), srcArea) << what;
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
}

// A table that the target cannot take, and a dump of a drive that cannot
// be read, are failures with the message, never a success.
TEST_F(EngineRig, TableFailuresAreReported)
{
    system.Clear();
    TDrive *src = addDrive(Laptop, acSource);
    const QString set = folder + "/t.backup";
    ASSERT_TRUE(src->sfdisk(acBackup, sfdiskFileName(set)));
    // A 1500M layout onto the 1200M drive: partitions beyond its end.
    TDrive *small = addDrive(Blank512, acNone);
    QByteArray dump = fileBytes(sfdiskFileName(set));
    dump.replace("size=      204800, type=0657", "size=     9204800, type=0657");
    const QString bad = folder + "/bad.sfdisk";
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(dump);
    f.close();
    EXPECT_FALSE(small->sfdisk(acRestore, bad));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].lines.value(0), "Failed to copy partition table:");

    TDrive ghost;
    ghost.DevName = "loop-none";
    EXPECT_FALSE(ghost.sfdisk(acBackup, folder + "/ghost.sfdisk"));
    EXPECT_EQ(dialogs.messages.size(), 2);
}

// Every backup line makes an image that the matching restore line writes
// back file for file; the verify line passes it and fails a damaged copy.
TEST_F(EngineRig, PartcloneLinesForEveryOption)
{
    // Targets with the laptop's table, and a mounted destination.
    system.Clear();
    ASSERT_TRUE(sh("sfdisk -d " + dev(Laptop) + " | sfdisk -q " + dev(Blank512)).status == 0);
    sh("udevadm settle 2>/dev/null");
    const QString mnt = dir.path() + "/dest";
    QDir().mkpath(mnt);
    ASSERT_EQ(sh(kRig + " mount " + part(Dest, 1) + " " + shellEscape(mnt)).status, 0);
    const QString sets = mnt + "/my sets; $HOME 'x'";
    QDir().mkpath(sets);
    struct Unmount {
        QString m;
        ~Unmount() { sh("umount " + shellEscape(m)); }
    } unmount{mnt};

    const QString sums = sh(kRig + " sums " + instance + " " + part(Laptop, 2)).out.trimmed();
    TPart root;
    root.DevPrefix = drives.value(Laptop) + "p";
    root.Number = "2";
    root.FsType = "ext4";
    struct Option {
        TBackSet set;
        TCompressor compressor;
    };
    for (const Option o : {Option{seNone, cmGzip}, Option{seComp, cmGzip}, Option{seSplit, cmGzip},
                           Option{seBoth, cmGzip}, Option{seComp, cmZstd}, Option{seBoth, cmZstd}}) {
        const TBackSet set = o.set;
        const std::string what = "set " + std::to_string(set) + " compressor " + std::to_string(o.compressor);
        const QString file = sets + QString("/root %1-%2.backup").arg(int(set)).arg(int(o.compressor));
        BackSet = set;
        RestoreBackSet = set;
        BackCompressor = o.compressor;
        RestoreCompressor = o.compressor;
        const ShRun back = sh(root.BackStr(file, BackSet, BackCompressor, SplitPieceMiB));
        ASSERT_EQ(back.status, 0) << what << back.err.right(400).toStdString();
        EXPECT_TRUE(QFile::exists(imageFirstFile(file, root.Name(), set, o.compressor))) << what;
        EXPECT_TRUE(QFile::exists(backupLogFileName(file, root.Name()))) << what;

        writeAt(part(Blank512, 2), 0, QByteArray(1 << 20, '\0'));
        const ShRun restore = sh(root.RestoreStr(file, drives.value(Blank512) + "p", RestoreBackSet, RestoreCompressor));
        ASSERT_EQ(restore.status, 0) << what << restore.err.right(400).toStdString();
        EXPECT_EQ(sh(kRig + " verify " + part(Blank512, 2) + " " + sums).status, 0) << what;
        EXPECT_TRUE(QFile::exists(restoreLogFileName(file, drives.value(Blank512) + "p2"))) << what;

        const ShRun check = sh(root.VerifyStr(file, RestoreBackSet, RestoreCompressor));
        EXPECT_EQ(check.status, 0) << what << check.err.right(400).toStdString();
        ASSERT_TRUE(QFile::exists(verifyLogFileName(file, root.Name()))) << what;
        // A second check reads only the image pieces, not its own old log.
        EXPECT_EQ(sh(root.VerifyStr(file, RestoreBackSet, RestoreCompressor)).status, 0) << what;
        EXPECT_TRUE(MarkVerified(file, root.Name(), voPassed));
        EXPECT_TRUE(fileBytes(verifyLogFileName(file, root.Name())).startsWith(root.Name().toUtf8() + " backup image verified "));
        // ... and a restore of a verified split set still works.
        if (set & seSplit) {
            const ShRun again = sh(root.RestoreStr(file, drives.value(Blank512) + "p", RestoreBackSet, RestoreCompressor));
            EXPECT_EQ(again.status, 0) << what << again.err.right(400).toStdString();
        }

        // Damage in the middle of the image.
        const QString first = imageFirstFile(file, root.Name(), set, o.compressor);
        const qint64 size = QFileInfo(first).size();
        writeAt(first, size / 2, randomBytes(4096));
        const ShRun damaged = sh(root.VerifyStr(file, RestoreBackSet, RestoreCompressor));
        EXPECT_NE(damaged.status, 0) << what;
    }
    BackSet = seComp;
    RestoreBackSet = seNone;
    BackCompressor = cmGzip;
    RestoreCompressor = cmGzip;
}

// The clone line copies a partition; the dd fallback lines copy one byte for
// byte; the swap area is recreated with its UUID.
TEST_F(EngineRig, CloneLineDdFallbackAndSwap)
{
    ASSERT_TRUE(sh("sfdisk -d " + dev(Laptop) + " | sfdisk -q " + dev(Big512)).status == 0);
    sh("udevadm settle 2>/dev/null");
    TPart home;
    home.DevPrefix = drives.value(Laptop) + "p";
    home.Number = "3";
    home.FsType = "ext4";
    const ShRun clone = sh(home.CloneStr(drives.value(Big512) + "p"));
    ASSERT_EQ(clone.status, 0) << clone.err.right(400).toStdString();
    const QString sums = sh(kRig + " sums " + instance + " " + part(Laptop, 3)).out.trimmed();
    EXPECT_EQ(sh(kRig + " verify " + part(Big512, 3) + " " + sums).status, 0);

    // A filesystem without a partclone program of its own: partclone.dd.
    TPart efi;
    efi.DevPrefix = drives.value(Laptop) + "p";
    efi.Number = "1";
    efi.FsType = "hfsplus";
    const QString file = folder + "/dd set.backup";
    const QString whole = "cmp " + part(Laptop, 1) + " " + part(Big512, 1);
    for (TBackSet set : {seNone, seBoth}) {
        BackSet = set;
        RestoreBackSet = set;
        writeAt(part(Big512, 1), 0, QByteArray(1 << 20, '\0'));
        ASSERT_EQ(sh(efi.BackStr(file, BackSet, BackCompressor, SplitPieceMiB)).status, 0);
        ASSERT_EQ(sh(efi.RestoreStr(file, drives.value(Big512) + "p", RestoreBackSet, RestoreCompressor)).status, 0);
        EXPECT_EQ(sh(whole).status, 0) << "set " << set;
    }
    writeAt(part(Big512, 1), 0, QByteArray(1 << 20, '\0'));
    ASSERT_EQ(sh(efi.CloneStr(drives.value(Big512) + "p")).status, 0);
    EXPECT_EQ(sh(whole).status, 0);
    BackSet = seComp;
    RestoreBackSet = seNone;

    TPart swap;
    swap.DevPrefix = drives.value(Laptop) + "p";
    swap.Number = "5";
    swap.FsType = "swap";
    swap.Uuid = "5eed0000-1111-4222-8333-444455556666";
    EXPECT_TRUE(swap.RestoreSwap(drives.value(Big512) + "p"));
    EXPECT_EQ(sh("blkid -p -o value -s UUID " + part(Big512, 5)).out.trimmed(), swap.Uuid);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
}
