// The whole inventory scan on virtual drives with the real tools: drives,
// partitions, sizes, filesystems, labels, names, flags, used space (as df
// reports it), operating systems and the boot mark; nothing left mounted,
// and a second scan builds all-new objects.
#include "drives.h"
#include "scan_guard.h"
#include "recording_dialogs.h"
#include "rig.h"
#include "rig_guard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>

namespace {

// The mounts of the rig's drives and partitions (other tests may mount
// their own drives meanwhile), as "device mountpoint" lines.
std::set<std::string> mounts(const Rig &rig)
{
    QFile f(QStringLiteral("/proc/mounts"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    std::set<std::string> lines;
    for (const QByteArray &l : f.readAll().split('\n')) {
        const QList<QByteArray> fields = l.split(' ');
        if (fields.size() < 2) continue;
        for (const QString &d : rig.drives()) {
            const QByteArray dev = "/dev/" + d.toUtf8();
            if (fields[0] == dev || fields[0].startsWith(dev + 'p')
                || fields[1].startsWith("/mnt/wrenbolt/" + d.toUtf8()))
                lines.insert((fields[0] + ' ' + fields[1]).toStdString());
        }
    }
    return lines;
}

int64_t kernelKiB(const QString &device)
{
    return Rig::sh("blockdev --getsize64 /dev/" + device).text().trimmed().toLongLong() / 1024;
}

// Used blocks as df reports them through a read-only mount of our own,
// one that replays no journal or log (a btrfs mounted so counts its global
// reserve as free, a few MiB less used than a plain mount shows).
int64_t dfUsed(const QString &device)
{
    // Never removed with its contents: the folder may still hold the mount.
    QTemporaryDir d;
    d.setAutoRemove(false);
    if (!d.isValid()) return -1;
    const bool mounted = Rig::mountReadOnly(device, d.path()).status == 0;
    const RigResult r = Rig::sh(mounted ? "df | awk '$1==\"/dev/" + device + "\" {print $3}'; umount -l " + d.path() : QString("true"));
    QDir().rmdir(d.path());
    if (!mounted) return -1;
    bool ok = false;
    const int64_t v = r.text().trimmed().toLongLong(&ok);
    return ok ? v : -1;
}

struct Want {
    QString number, kind, fs, label, name, flags;
};


} // namespace

TEST(InventoryRig, ScanOfSeveralLayouts)
{
    REQUIRE_RIG({"parted", "sfdisk", "lsblk", "df", "os-prober", "mkfs.ext4", "mkfs.xfs",
                 "mkfs.btrfs", "mkfs.exfat", "mkfs.ntfs", "mkfs.vfat"});
    Rig rig({"laptop", "oldpc", "sector4k", "whole", "blank"});
    ASSERT_TRUE(rig.ok()) << rig.error().toStdString();
    ScanGuard guard;
    RecordingDialogs dialogs;

    const std::set<std::string> before = mounts(rig);
    const int systems = scanSystem();
    EXPECT_EQ(mounts(rig), before) << "the scan left mounts behind";
    for (const QString &d : rig.drives())
        for (const QString &f : QDir(QStringLiteral("/mnt/wrenbolt")).entryList({d, d + "p*"}, QDir::Dirs))
            ADD_FAILURE() << "mount folder left: " << f.toStdString();

    ASSERT_NE(DriveList, nullptr);
    QStringList names;
    for (const auto &d : *DriveList) names << d->DevName;
    ASSERT_EQ(names, rig.drives());

    const QList<QList<Want>> want = {
        {{"1", "primary", "fat32", "EFI", "EFI", "boot, esp"},
         {"2", "primary", "ext4", "root", "root", ""},
         {"3", "primary", "ext4", "home", "home", ""},
         {"4", "primary", "ntfs", "DATA", "data", "msftdata"},
         {"5", "primary", "swap", "swap", "swap", "swap"}},
        {{"1", "primary", "ntfs", "WINXP", "", "boot"},
         {"2", "primary", "ext2", "oldboot", "", ""},
         {"3", "extended", "unknown", "", "", "*"},
         {"5", "logical", "ext4", "oldroot", "", ""},
         {"6", "logical", "swap", "oldswap", "", "*"},
         {"7", "logical", "fat32", "SHARED", "", "*"}},
        {{"1", "primary", "unknown", "", "bios", "bios_grub"},
         {"2", "primary", "xfs", "xfsdata", "xfs", ""},
         {"3", "primary", "btrfs", "btrdata", "btrfs", ""},
         {"4", "primary", "exfat", "EXF", "exfat", "*"},
         {"5", "primary", "fat32", "FAT4K", "fat", "*"}},
        {{"0", "primary", "ext4", "wholedisk", "", ""}},
        {},
    };
    QStringList unmeasurable;
    const QStringList tables = {"gpt", "msdos", "gpt", "loop", "unknown"};
    const int sectors[] = {512, 512, 4096, 512, 512};

    for (int i = 0; i < DriveList->Count(); ++i) {
        const TDrive *d = DriveList->Items(i);
        SCOPED_TRACE(d->DevName.toStdString());
        EXPECT_EQ(d->TableType, tables[i]);
        EXPECT_EQ(d->SectorSize, sectors[i]);
        EXPECT_EQ(d->PartPrefix, "p");
        EXPECT_EQ(d->Model, "Loopback device");
        EXPECT_EQ(d->SizeBlocks, kernelKiB(d->DevName));
        EXPECT_FALSE(d->BootDrive);
        ASSERT_EQ(d->Parts.Count(), want[i].size());
        EXPECT_EQ(d->PartCount, want[i].size());
        for (int j = 0; j < d->Parts.Count(); ++j) {
            const TPart *p = d->Parts[j];
            const Want &w = want[i][j];
            SCOPED_TRACE(p->Name().toStdString());
            EXPECT_EQ(p->DevPrefix, d->DevName + "p");
            EXPECT_EQ(p->Number, w.number);
            EXPECT_EQ(p->PartType, w.kind);
            EXPECT_EQ(p->FsType, w.fs);
            EXPECT_EQ(p->FsLabel, w.label);
            EXPECT_EQ(p->PartName, w.name);
            if (w.flags != "*") EXPECT_EQ(p->Flags, w.flags);
            EXPECT_EQ(p->SectorSize, d->SectorSize);
            // The kernel shows an extended partition as 1 KiB.
            if (w.kind != "extended") EXPECT_EQ(p->SizeBlocks, kernelKiB(p->DeviceName()));
            else EXPECT_GT(p->SizeBlocks, 1000);
            EXPECT_EQ(p->MountPoint, "");
            EXPECT_FALSE(p->RootFs);
            if (p->PartType == "extended") {
                EXPECT_EQ(p->UsedBlocks, 0);
                EXPECT_FALSE(p->Imageable());
            } else if (p->FsType == "swap") {
                EXPECT_FALSE(p->Imageable());
            } else if (p->FsType == "unknown") {
                EXPECT_EQ(p->UsedBlocks, p->SizeBlocks);
            } else if (const int64_t used = dfUsed(p->DeviceName()); used < 0) {
                // df cannot measure it here either (a user-space driver that
                // reports no sizes): counted as full, after the warning.
                EXPECT_EQ(p->UsedBlocks, p->SizeBlocks);
                unmeasurable << p->DeviceName();
            } else {
                EXPECT_EQ(p->UsedBlocks, used);
                EXPECT_GT(p->UsedBlocks, 0);
                EXPECT_LT(p->UsedBlocks, p->SizeBlocks);
            }
            if (p->FsType != "unknown" && p->PartType != "extended") EXPECT_FALSE(p->Uuid.isEmpty());
        }
    }
    // Partitions the program must not image.
    EXPECT_TRUE(DriveList->Items(0)->Parts[0]->EfiPart);
    EXPECT_FALSE(DriveList->Items(0)->Parts[0]->Imageable());
    EXPECT_FALSE(DriveList->Items(2)->Parts[0]->Imageable()); // bios_grub
    EXPECT_TRUE(DriveList->Items(1)->Parts[0]->Imageable());
    EXPECT_EQ(DriveList->Items(0)->Parts[4]->Uuid, "0a1b2c3d-1111-4222-8333-444455556666");

    // The installed-system look-alike on the laptop's root.
    EXPECT_GE(systems, 1);
    EXPECT_EQ(DriveList->Items(0)->Parts[1]->OsName, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_TRUE(DriveList->HasOS(DriveList->Items(0)->Parts[1]->Description()));
    EXPECT_EQ(DriveList->Items(0)->Parts[2]->OsName, "");
    ASSERT_EQ(dialogs.messages.size(), unmeasurable.size());
    for (int i = 0; i < unmeasurable.size(); ++i)
        EXPECT_TRUE(dialogs.messages[i].lines.value(0).contains(unmeasurable[i] + "."))
            << dialogs.messages[i].text().toStdString();

    // A second scan: all-new objects, same inventory.
    const TSystem *firstList = DriveList;
    const TDrive *firstDrive = DriveList->Items(0);
    const TPart *firstPart = firstDrive->Parts[1];
    const TSysInfo *firstInfo = SysInfo;
    scanSystem();
    EXPECT_NE(DriveList, firstList);
    EXPECT_NE(SysInfo, firstInfo);
    ASSERT_EQ(DriveList->Count(), rig.drives().size());
    EXPECT_NE(DriveList->Items(0), firstDrive);
    EXPECT_NE(DriveList->Items(0)->Parts[1], firstPart);
    EXPECT_EQ(DriveList->Items(0)->Parts[1]->OsName, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(mounts(rig), before);
}

TEST(InventoryRig, MountedPartitionsAndALiveMediumOnCdrom)
{
    REQUIRE_RIG({"parted", "sfdisk", "lsblk", "df", "mkfs.ext4"});
    // Only when /cdrom is free: the test borrows it for one of its drives.
    const QDir cdrom(QStringLiteral("/cdrom"));
    if ((cdrom.exists() && !cdrom.isEmpty()) || Rig::sh("mountpoint -q /cdrom").status == 0)
        GTEST_SKIP() << "/cdrom is in use on this machine";
    Rig rig({"laptop", "whole"});
    ASSERT_TRUE(rig.ok()) << rig.error().toStdString();
    ScanGuard guard;
    RecordingDialogs dialogs;
    const bool madeCdrom = !cdrom.exists();
    const QString home = rig.part(0, 3);
    const QString mnt = QDir::tempPath() + "/wrenbolt-inv-" + home;
    // Undone also when an assertion ends the test early.
    struct Cleanup {
        QString mnt;
        bool madeCdrom;
        ~Cleanup()
        {
            Rig::sh("umount -l " + mnt + " 2>/dev/null; umount -l /cdrom 2>/dev/null");
            QDir().rmdir(mnt);
            if (madeCdrom) QDir().rmdir("/cdrom");
        }
    } cleanup{mnt, madeCdrom};
    ASSERT_TRUE(QDir().mkpath("/cdrom"));
    ASSERT_TRUE(QDir().mkpath(mnt));
    ASSERT_EQ(Rig::mountReadOnly(rig.drive(1), "/cdrom").status, 0);
    ASSERT_EQ(Rig::sh("mount /dev/" + home + " " + mnt).status, 0);
    const std::set<std::string> before = mounts(rig);

    scanSystem();
    EXPECT_EQ(mounts(rig), before);
    ASSERT_EQ(DriveList->Count(), 2);
    // The whole-drive filesystem mounted on /cdrom is the live medium.
    EXPECT_FALSE(DriveList->Items(0)->BootDrive);
    EXPECT_TRUE(DriveList->Items(1)->BootDrive);
    EXPECT_EQ(DriveList->Items(1)->Parts[0]->MountPoint, "/cdrom");
    // A partition the user mounted stays mounted where it is, measured.
    const TPart *p = DriveList->Items(0)->Parts[2];
    EXPECT_EQ(p->MountPoint, mnt);
    EXPECT_EQ(p->UsedBlocks,
              Rig::sh("df | awk '$1==\"/dev/" + home + "\" {print $3}'").text().trimmed().toLongLong());

}

namespace {

// sha256 of every drive of the rig and of each of its partitions, read past
// the page cache (a filesystem's own writes bypass it): "device" -> sum.
std::map<std::string, std::string> deviceSums(const Rig &rig)
{
    std::map<std::string, std::string> sums;
    for (const QString &d : rig.drives()) {
        const QStringList devices =
            Rig::sh("lsblk -lnpo NAME /dev/" + d).text().split(u'\n', Qt::SkipEmptyParts);
        for (const QString &dev : devices) {
            const RigResult r =
                Rig::sh("dd if=" + dev + " bs=4M iflag=direct status=none | sha256sum");
            sums[dev.toStdString()] = r.status == 0 ? r.text().section(u' ', 0, 0).toStdString() : "?";
        }
    }
    return sums;
}

// Leaves a filesystem with a journal or log that a mount would replay: the
// device's bytes as they were on disk while it was mounted and written to,
// copied back after the unmount.
void freezeMidWrite(const Rig &rig, const QString &device, const QString &mountOptions,
                    const QString &write)
{
    const QString image = rig.stateDir() + "/midwrite-" + device + ".img";
    const RigResult r = Rig::sh(
        "set -e; d=$(mktemp -d); mount -o " + mountOptions + " /dev/" + device + " \"$d\"; "
        "cd \"$d\"; " + write + "; cd /; "
        "dd if=/dev/" + device + " of=" + image + " bs=4M iflag=direct status=none; "
        "umount \"$d\"; rmdir \"$d\"; "
        "dd if=" + image + " of=/dev/" + device + " bs=4M oflag=direct conv=fsync status=none; "
        "rm -f " + image);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
}

} // namespace

// Looking is not touching: the scan mounts every partition it measures so
// that nothing is written, also where a journal or log waits for replay.
TEST(InventoryRig, ScanLeavesEveryDeviceByteForByte)
{
    REQUIRE_RIG({"parted", "sfdisk", "lsblk", "df", "os-prober", "mkfs.ext4", "mkfs.xfs",
                 "mkfs.btrfs", "mkfs.exfat", "mkfs.ntfs", "mkfs.vfat", "dumpe2fs", "btrfs",
                 "sha256sum"});
    Rig rig({"laptop", "oldpc", "sector4k", "whole", "journals"});
    ASSERT_TRUE(rig.ok()) << rig.error().toStdString();
    ScanGuard guard;
    RecordingDialogs dialogs;

    const QString dirtyExt4 = rig.part(4, 1), dirtyBtrfs = rig.part(4, 2);
    freezeMidWrite(rig, dirtyExt4, "rw", "echo new > new.txt; sync");
    ASSERT_TRUE(Rig::sh("dumpe2fs -h /dev/" + dirtyExt4 + " 2>/dev/null | grep '^Filesystem features:'")
                    .text().contains("needs_recovery"));
    // A file fsynced before the transaction commits goes to the log tree.
    freezeMidWrite(rig, dirtyBtrfs, "commit=300",
                   "sync; dd if=/dev/urandom of=new.bin bs=64k count=4 conv=fsync status=none");
    const QString logRoot = Rig::sh("btrfs inspect-internal dump-super /dev/" + dirtyBtrfs
                                    + " | awk '$1==\"log_root\" {print $2}'").text().trimmed();
    ASSERT_NE(logRoot.toLongLong(), 0) << "no log tree: " << logRoot.toStdString();

    const std::map<std::string, std::string> before = deviceSums(rig);
    ASSERT_EQ(before.size(), 24u); // 5 drives, 19 partitions
    for (const auto &[dev, sum] : before) ASSERT_NE(sum, "?") << dev;
    scanSystem();
    const std::map<std::string, std::string> after = deviceSums(rig);
    for (const auto &[dev, sum] : before)
        EXPECT_EQ(after.count(dev) ? after.at(dev) : "", sum) << dev << " changed during the scan";

    // Still measured, as df sees them through a mount that writes nothing;
    // the dirty ones as the skipped replay leaves them, or counted full
    // after the warning when the kernel refuses such a mount.
    ASSERT_NE(DriveList, nullptr);
    ASSERT_EQ(DriveList->Count(), rig.drives().size());
    const auto warnedAbout = [&dialogs](const QString &device) {
        for (const auto &m : dialogs.messages)
            if (m.lines.value(0).endsWith(" /dev/" + device) || m.lines.value(0).contains(device + "."))
                return true;
        return false;
    };
    int measured = 0;
    for (const auto &d : *DriveList)
        for (const auto &p : d->Parts) {
            SCOPED_TRACE(p->DeviceName().toStdString());
            if (p->PartType == "extended" || p->FsType == "swap" || p->FsType == "unknown") continue;
            const bool dirty = p->DeviceName() == dirtyExt4 || p->DeviceName() == dirtyBtrfs;
            const int64_t used = dfUsed(p->DeviceName());
            if (used < 0 || (dirty && warnedAbout(p->DeviceName()))) {
                EXPECT_EQ(p->UsedBlocks, p->SizeBlocks);
                EXPECT_TRUE(warnedAbout(p->DeviceName()));
                continue;
            }
            EXPECT_EQ(p->UsedBlocks, used) << p->FsType.toStdString();
            EXPECT_GT(p->UsedBlocks, 0);
            EXPECT_LT(p->UsedBlocks, p->SizeBlocks);
            ++measured;
        }
    EXPECT_GE(measured, 14);
}
