// Fitted restores of the drives that differ from the laptop's: the older
// msdos drive (ntfs, ext2, an extended partition with ext4, swap and fat32
// logicals) onto a smaller drive, its logicals shrunk inside a container
// that holds them; the drive with 4096-byte sectors (bios_grub, xfs, btrfs,
// exfat, fat32) onto a larger 4096-byte drive, xfs and btrfs grown while
// mounted, and onto a smaller one, its xfs (with a symbolic and a hard
// link, an extended attribute, an ACL, owners, modes and times of its own)
// and exfat made anew and their files copied, btrfs shrunk. Every file
// identical, labels, UUIDs and table fields kept, each filesystem's own
// check clean. The rig comes up once per test program.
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
                         "resize2fs",      "ntfsresize",      "xfs_growfs",      "btrfs", "losetup", "partx",
                         "mkfs.xfs",       "mkfs.exfat",      "tune.exfat",      "fsck.exfat", "setfacl", "getfacl",
                         "setfattr",       "getfattr"};

enum { kOldPc, kSector4k, kDest, kSmall, kLarge4k, kSmall4k };

class RigEnv : public RigRunEnv {
public:
    RigEnv() : RigRunEnv(QStringLiteral("fitdrives"), kTools, kDest) {}

protected:
    QStringList layouts() override
    {
        return {QStringLiteral("oldpc"), QStringLiteral("sector4k"), QStringLiteral("dest"),
                blank(QStringLiteral("small"), "700M"), blank(QStringLiteral("large4k"), "2000M", "4096"),
                blank(QStringLiteral("small4k"), "1200M", "4096")};
    }

public:
    static inline QString set4k;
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

// Files on the 4k drive's xfs whose every piece of metadata a copy must
// keep: a symbolic link (and one to nothing), a hard link, an extended
// attribute, an ACL, another owner, a set-group-id folder, old times.
void plantMetadata(const QString &device)
{
    const ShRun r = sh("set -e; d=$(mktemp -d); " + kRigTool + " mount /dev/" + device + " $d; cd $d; "
                       "mkdir -p meta/dir; printf 'one file, two names\\n' > meta/dir/file; ln meta/dir/file meta/hard; "
                       "ln -s dir/file meta/sym; ln -s /nowhere meta/dangling; "
                       "setfattr -n user.wrenbolt -v kept meta/dir/file; setfacl -m u:1234:rw,g:2345:r meta/dir/file; "
                       "setfacl -d -m u:1234:rwx meta/dir; chown 1234:2345 meta/dir meta/hard; chmod 2750 meta/dir; "
                       "touch -d '2001-02-03 04:05:06.789' meta/dir/file; touch -h -d '2002-03-04 05:06:07' meta/sym; "
                       "touch -d '2003-04-05 06:07:08' meta/dir meta; cd /; umount $d; rmdir $d");
    ASSERT_EQ(r.status, 0) << (r.out + r.err).toStdString();
}

// Everything of the files of a filesystem but their inode numbers: names,
// kinds, modes, owners, link counts, modification times, link targets,
// contents, extended attributes and ACLs, and whether the two names of
// the hard link are one file.
QString metadata(const QString &device)
{
    const ShRun r = sh("d=$(mktemp -d); " + kRigTool + " mount /dev/" + device + " $d ro && (cd $d && "
                       "find . -printf '%p %y %m %U:%G %n %T@ %l\\n' | LC_ALL=C sort && "
                       "find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum && "
                       "find . ! -type l -print0 | LC_ALL=C sort -z | xargs -0 getfattr -h -d -m - && "
                       "find . ! -type l -print0 | LC_ALL=C sort -z | xargs -0 getfacl -p && "
                       "if [ $(stat -c %i meta/hard) = $(stat -c %i meta/dir/file) ]; then echo hard link kept; fi); "
                       "rc=$?; umount $d; rmdir $d; exit $rc");
    EXPECT_EQ(r.status, 0) << (r.out + r.err).toStdString();
    return r.out;
}

// The 4k drive's set, its xfs with the metadata files, made once.
QString sector4kSet()
{
    if (RigEnv::set4k.isEmpty()) {
        plantMetadata(drive(kSector4k)->DevName + "p2");
        RigEnv::set4k = RigEnv::backUp(drive(kSector4k), QStringLiteral("sector4k"), seComp);
    }
    return RigEnv::set4k;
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
    const QString set = sector4kSet();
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

TEST(FitDrives, Sector4kXfsAndExfatMadeAnewWithTheirFilesOntoASmaller4kDrive)
{
    REQUIRE_RUN_RIG(kTools);
    TDrive *k4 = drive(kSector4k);
    const QString set = sector4kSet();
    const QString s = k4->DevName, t = drive(kSmall4k)->DevName;
    const QString before = metadata(s + "p2");
    ASSERT_TRUE(before.contains(QStringLiteral("user.wrenbolt=\"kept\""))) << before.toStdString();
    ASSERT_TRUE(before.contains(QStringLiteral("user:1234:rw-"))) << before.toStdString();
    ASSERT_TRUE(before.contains(QStringLiteral("hard link kept"))) << before.toStdString();
    RecordingDialogs dialogs;
    RecordingView view;
    const TRunResult r = runRestore(view, acCloneF, set, drive(kSmall4k), true, fitted(false));
    EXPECT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(0).text().toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
    expectAllComplete(view.rows);
    for (int n : {2, 3, 4}) EXPECT_LT(bytesOf(t + "p" + QString::number(n)), bytesOf(s + "p" + QString::number(n))) << n;
    for (int n : {1, 5}) EXPECT_EQ(bytesOf(t + "p" + QString::number(n)), bytesOf(s + "p" + QString::number(n))) << n;
    // The new xfs fills its partition; its files as they were in all.
    const QString xfs = sh("xfs_db -r -c 'sb 0' -c 'p dblocks' -c 'p blocksize' /dev/" + t + "p2").out;
    const auto blocks = QRegularExpression(QStringLiteral("dblocks = (\\d+)")).match(xfs);
    const auto bsize = QRegularExpression(QStringLiteral("blocksize = (\\d+)")).match(xfs);
    EXPECT_GT(blocks.captured(1).toLongLong() * bsize.captured(1).toLongLong(), bytesOf(t + "p2") - 1024 * 1024) << xfs.toStdString();
    EXPECT_EQ(metadata(t + "p2").toStdString(), before.toStdString());
    expectCheck("xfs_repair -n /dev/" + t + "p2");
    expectCheck("btrfs check --readonly /dev/" + t + "p3");
    expectCheck("fsck.exfat -n /dev/" + t + "p4");
    expectSame(s, t, {2, 3, 4, 5}, {2, 3, 4, 5});
    // No scratch file and no mount folder of the copies left.
    EXPECT_TRUE(sh("ls " + RigEnv::mount + " | grep wrenbolt-scratch").out.isEmpty());
    const QString folders = sh("ls /mnt/wrenbolt/ | grep -e '" + t + "p'").out;
    EXPECT_TRUE(folders.isEmpty()) << folders.toStdString();
    EXPECT_TRUE(sh("grep -e " + t + " -e wrenbolt-scratch /proc/mounts").out.isEmpty());
}
