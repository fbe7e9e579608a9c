// Fitted restores of the drives that differ from the laptop's: the older
// msdos drive (ntfs, ext2, an extended partition with ext4, swap and fat32
// logicals) onto a smaller drive, its logicals shrunk inside a container
// that holds them; the drive with 4096-byte sectors (bios_grub, xfs, btrfs,
// exfat, fat32) onto a larger 4096-byte drive, xfs and btrfs grown while
// mounted. Every file identical, labels, UUIDs and table fields kept, each
// filesystem's own check clean. The rig comes up once per test program.
#include "run.h"

#include "backupset.h"
#include "drives.h"
#include "il8nstrings.h"
#include "recording_dialogs.h"
#include "recording_view.h"
#include "rig_guard.h"
#include "rig_runs.h"
#include "shell_run.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace il8nstrings;
using namespace rigruns;

namespace {

const QStringList kTools{"partclone.ext4", "partclone.ext2", "partclone.ntfs", "partclone.fat32",
                         "partclone.xfs",  "partclone.btrfs", "partclone.exfat", "partclone.dd",
                         "resize2fs",      "ntfsresize",      "xfs_growfs",      "btrfs", "losetup", "partx"};

enum { kOldPc, kSector4k, kDest, kSmall, kLarge4k };

class RigEnv : public RigRunEnv {
public:
    RigEnv() : RigRunEnv(QStringLiteral("fitdrives"), kTools, kDest) {}

protected:
    QStringList layouts() override
    {
        return {QStringLiteral("oldpc"), QStringLiteral("sector4k"), QStringLiteral("dest"),
                blank(QStringLiteral("small"), "700M"), blank(QStringLiteral("large4k"), "2000M", "4096")};
    }
};

const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new RigEnv);

TDrive *drive(int index) { return RigEnv::drive(index); }

// The fields of each partition line beside start and size, by number.
QMap<int, QString> identities(const QString &drive)
{
    QMap<int, QString> out;
    static const QRegularExpression re(QStringLiteral("p(\\d+) : start=\\s*\\d+, size=\\s*\\d+(.*)$"));
    for (const QString &line : table(drive).split(u'\n')) {
        const auto m = re.match(line);
        if (m.hasMatch()) out[m.captured(1).toInt()] = m.captured(2);
    }
    return out;
}

QString header(const QString &drive, const QString &key)
{
    for (const QString &line : table(drive).split(u'\n'))
        if (line.startsWith(key + u':')) return line;
    return QString();
}

int64_t bytesOf(const QString &device) { return sh("blockdev --getsize64 /dev/" + device).out.trimmed().toLongLong(); }

void expectSame(const QString &s, const QString &t, const QList<int> &withFiles, const QList<int> &all)
{
    EXPECT_EQ(identities(t), identities(s));
    EXPECT_EQ(header(t, QStringLiteral("label-id")), header(s, QStringLiteral("label-id")));
    const ShRun verify = sh("sfdisk --verify /dev/" + t);
    EXPECT_EQ(verify.status, 0) << (verify.out + verify.err).toStdString();
    for (int n : all)
        for (const QString tag : {QStringLiteral("LABEL"), QStringLiteral("UUID"), QStringLiteral("TYPE")})
            EXPECT_EQ(blkid(t + "p" + QString::number(n), tag), blkid(s + "p" + QString::number(n), tag))
                << "p" << n << " " << tag.toStdString();
    for (int n : withFiles) {
        const ShRun v = sh(kRigTool + " verify /dev/" + t + "p" + QString::number(n) + " "
                           + RigEnv::sums(s + "p" + QString::number(n)));
        EXPECT_EQ(v.status, 0) << "p" << n << ": " << (v.out + v.err).toStdString();
    }
}

void expectCheck(const QString &command)
{
    const ShRun r = sh(command);
    EXPECT_EQ(r.status, 0) << command.toStdString() << "\n" << (r.out + r.err).toStdString();
}

auto fitted(bool grow)
{
    return [grow](TRunInput &in) {
        in.fitTable = true;
        in.growToFill = grow;
    };
}

} // namespace

TEST(FitDrives, MsdosLogicalsShrunkOntoASmallerDrive)
{
    REQUIRE_RUN_RIG(kTools);
    TDrive *old = drive(kOldPc);
    const QString set = RigEnv::backUp(old, QStringLiteral("oldpc"), seComp);
    TDrive *small = drive(kSmall);
    RecordingDialogs dialogs;
    RecordingView view;
    const TRunResult r = runRestore(view, acCloneF, set, small, true, fitted(false));
    EXPECT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(0).text().toStdString();
    expectAllComplete(view.rows);
    const QString s = old->DevName, t = small->DevName;
    // The logicals shrunk, each in the container; the fat32 one as it was.
    for (int n : {1, 2, 5}) EXPECT_LT(bytesOf(t + "p" + QString::number(n)), bytesOf(s + "p" + QString::number(n))) << n;
    EXPECT_EQ(bytesOf(t + "p7"), bytesOf(s + "p7"));
    expectSame(s, t, {1, 2, 5, 7}, {1, 2, 5, 6, 7});
    expectCheck("e2fsck -fn /dev/" + t + "p2");
    expectCheck("e2fsck -fn /dev/" + t + "p5");
    expectCheck("ntfsfix -n /dev/" + t + "p1");
    expectCheck("fsck.fat -n /dev/" + t + "p7");
}

TEST(FitDrives, Sector4kXfsAndBtrfsGrownOntoALarger4kDrive)
{
    REQUIRE_RUN_RIG(kTools);
    TDrive *k4 = drive(kSector4k);
    const QString set = RigEnv::backUp(k4, QStringLiteral("sector4k"), seComp);
    TDrive *large = drive(kLarge4k);
    RecordingDialogs dialogs;
    RecordingView view;
    const TRunResult r = runRestore(view, acCloneF, set, large, true, fitted(true));
    EXPECT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(0).text().toStdString();
    expectAllComplete(view.rows);
    const QString s = k4->DevName, t = large->DevName;
    EXPECT_EQ(sha(t + "p1"), sha(s + "p1")); // the bios_grub area byte for byte
    for (int n : {2, 3}) EXPECT_GT(bytesOf(t + "p" + QString::number(n)), bytesOf(s + "p" + QString::number(n))) << n;
    for (int n : {1, 4, 5}) EXPECT_EQ(bytesOf(t + "p" + QString::number(n)), bytesOf(s + "p" + QString::number(n))) << n;
    expectCheck("xfs_repair -n /dev/" + t + "p2");
    expectCheck("btrfs check --readonly /dev/" + t + "p3");
    // xfs and btrfs fill their partitions (within a MiB).
    const QString xfs = sh("xfs_db -r -c 'sb 0' -c 'p dblocks' -c 'p blocksize' /dev/" + t + "p2").out;
    const auto blocks = QRegularExpression(QStringLiteral("dblocks = (\\d+)")).match(xfs);
    const auto bsize = QRegularExpression(QStringLiteral("blocksize = (\\d+)")).match(xfs);
    EXPECT_GT(blocks.captured(1).toLongLong() * bsize.captured(1).toLongLong(), bytesOf(t + "p2") - 1024 * 1024) << xfs.toStdString();
    const QString btr = sh("btrfs inspect-internal dump-super /dev/" + t + "p3").out;
    const auto total = QRegularExpression(QStringLiteral("total_bytes\\s+(\\d+)")).match(btr);
    EXPECT_GT(total.captured(1).toLongLong(), bytesOf(t + "p3") - 1024 * 1024) << btr.left(400).toStdString();
    expectSame(s, t, {2, 3, 4, 5}, {2, 3, 4, 5});
}
