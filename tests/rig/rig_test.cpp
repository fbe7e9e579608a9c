// The rig itself: each layout as the real tools see it, refusal of devices
// the rig did not make, and a teardown that leaves nothing behind.
#include "rig.h"
#include "rig_guard.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Shared by the tests that build many filesystems. Tests with smaller needs give REQUIRE_RIG a
// short list of their own, and the capture test adds to this one.
const QStringList kTools = {"parted", "sfdisk", "partx", "losetup", "lsblk", "udevadm", "flock",
                            "mkfs.ext4", "mkfs.ntfs", "mkfs.vfat", "mkfs.xfs", "mkfs.btrfs",
                            "mkfs.exfat", "mkswap", "mcopy", "fusefat", "mount.exfat-fuse", "os-prober"};

// A file that can't be opened reads as empty text, so the teardown checks can ask about a process
// or file that is already gone.
QString fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

// "KEY" value of an lsblk -P line.
QString pval(const QString &line, const QString &key)
{
    QRegularExpression re("(?:^| )" + key + "=\"([^\"]*)\"");
    auto m = re.match(line);
    return m.hasMatch() ? m.captured(1) : QString("<none>");
}

QStringList devLines(const QString &text)
{
    QStringList out;
    for (const QString &l : text.split('\n'))
        if (l.startsWith("/dev/")) out << l;
    return out;
}

// What lsblk must report for one partition. Empty fstype and label mean a partition without a
// filesystem, which must then have no UUID either.
struct PartCase {
    int drive;      // index into the rig's layouts
    int number;     // 0: the whole drive
    const char *fstype; // as lsblk shows it
    const char *label;
    bool mountable; // df lists it once mounted
};

} // namespace

TEST(Rig, LayoutsAsTheRealToolsSeeThem)
{
    REQUIRE_RIG(kTools);
    Rig rig({"laptop", "oldpc", "sector4k", "whole"});
    ASSERT_TRUE(rig.ok()) << rig.error().toStdString();
    const QString L = rig.drive(0), O = rig.drive(1), S = rig.drive(2), W = rig.drive(3);

    // parted -lm through the wrapper: exactly the rig's drives, real form.
    const QString lm = Rig::sh("pkexec parted -lm").text();
    // The first colon field of each drive line is its device path. Comparing whole lists checks
    // the order of the layouts too, and fails on a drive too many.
    const QStringList drives = [&] {
        QStringList d;
        for (const QString &l : lm.split('\n'))
            if (l.startsWith("/dev/")) d << l.section(':', 0, 0);
        return d;
    }();
    EXPECT_EQ(drives, QStringList({"/dev/" + L, "/dev/" + O, "/dev/" + S, "/dev/" + W})) << lm.toStdString();
    EXPECT_EQ(lm.count("BYT;"), 4);
    struct DriveCase { QString drive; const char *sector; const char *table; };
    for (const DriveCase &c : {DriveCase{L, "512", "gpt"}, DriveCase{O, "512", "msdos"},
                               DriveCase{S, "4096", "gpt"}, DriveCase{W, "512", "loop"}}) {
        // The closing colon keeps /dev/loop1 from matching /dev/loop10. If the drive is not
        // listed, value(0) is empty and the checks below fail instead of reading past the list.
        const QString line = devLines(lm).filter("/dev/" + c.drive + ":").value(0);
        // In parted's machine-readable line, field 3 counted from 0 is the logical sector size and
        // field 5 the table type; parted calls a filesystem without a table "loop".
        EXPECT_EQ(line.section(':', 3, 3), c.sector) << line.toStdString();
        EXPECT_EQ(line.section(':', 5, 5), c.table) << line.toStdString();
    }
    // The newline in front ties the 1 to the partition number. The numbers follow from the dump
    // checked below: start 2048 * 512 = 1048576 bytes, shown as 1049kB; size 204800 * 512 =
    // 104857600 bytes, shown as 105MB; the end is near 105.9 million bytes, shown as 106MB.
    EXPECT_TRUE(lm.contains("\n1:1049kB:106MB:105MB:fat32:EFI:boot, esp;\n")) << lm.toStdString();
    EXPECT_TRUE(lm.contains(":linux-swap(v1):swap:swap;")) << lm.toStdString();

    // parted -l: the msdos drive's Type column with its logical rows.
    const QString human = Rig::sh("pkexec parted -l 2>&1").text();
    // Takes the text after this drive's heading and cuts it at the next drive's heading, so rows
    // of the other drives can't satisfy the checks. A dot does not match a newline here, so each
    // pattern has to match within one row.
    const QString oldBlock = human.section("Disk /dev/" + O + ":", 1).section("Disk /dev/", 0, 0);
    EXPECT_TRUE(oldBlock.contains(QRegularExpression("\nNumber .* Type ")));
    EXPECT_TRUE(oldBlock.contains(QRegularExpression("\n 3 .* extended")));
    EXPECT_TRUE(oldBlock.contains(QRegularExpression("\n 5 .* logical .* ext4")));
    EXPECT_FALSE(human.contains("/dev/vd") || human.contains("/dev/sd") || human.contains("/dev/nvme"));

    // sfdisk dumps: labels, partitions, the bootable flag, none without a table.
    const QString dl = Rig::sh("pkexec sfdisk --dump /dev/" + L).text();
    const QString dold = Rig::sh("pkexec sfdisk --dump /dev/" + O).text();
    const QString ds = Rig::sh("pkexec sfdisk --dump /dev/" + S).text();
    EXPECT_TRUE(dl.contains("label: gpt\n"));
    EXPECT_EQ(devLines(dl).size(), 5);
    EXPECT_TRUE(dold.contains("label: dos\n"));
    // Partitions 1 and 2, the extended 3, and the logical 5, 6 and 7. The table of cases below has
    // no row for 3, since it only holds the logical ones.
    EXPECT_EQ(devLines(dold).size(), 6);
    EXPECT_TRUE(devLines(dold).value(0).contains("bootable"));
    EXPECT_TRUE(ds.contains("sector-size: 4096"));
    EXPECT_TRUE(devLines(dl).value(0).startsWith("/dev/" + L + "p1 : start=        2048, size=      204800,"));
    // Only standard output is looked at; a complaint of sfdisk about the missing table goes to err
    // and does not count here.
    EXPECT_TRUE(Rig::sh("pkexec sfdisk --dump /dev/" + W).out.isEmpty());

    // lsblk FSTYPE/LABEL/UUID (from udev), then df once mounted.
    const PartCase parts[] = {
        {0, 1, "vfat", "EFI", false}, {0, 2, "ext4", "root", true}, {0, 3, "ext4", "home", true},
        {0, 4, "ntfs", "DATA", true}, {0, 5, "swap", "swap", false},
        {1, 1, "ntfs", "WINXP", true}, {1, 2, "ext2", "oldboot", true}, {1, 5, "ext4", "oldroot", true},
        {1, 6, "swap", "oldswap", false}, {1, 7, "vfat", "SHARED", true},
        {2, 1, "", "", false}, {2, 2, "xfs", "xfsdata", true}, {2, 3, "btrfs", "btrdata", true},
        {2, 4, "exfat", "EXF", true}, {2, 5, "vfat", "FAT4K", true},
        {3, 0, "ext4", "wholedisk", true},
    };
    for (const PartCase &c : parts) {
        const QString dev = rig.part(c.drive, c.number);
        SCOPED_TRACE(dev.toStdString());
        // The quotes are escaped for the shell so that grep sees them. The closing one keeps loop1
        // from also finding loop10 or loop1p1.
        const QString fsline = Rig::sh("lsblk -iPo fstype,name | grep NAME=\\\"" + dev + "\\\"").text();
        EXPECT_EQ(pval(fsline, "FSTYPE"), c.fstype) << fsline.toStdString();
        // The columns are asked for in different orders here and in the next query; pval finds a
        // value by its key, so the order does not matter.
        EXPECT_EQ(pval(Rig::sh("lsblk -iPo uuid,label /dev/" + dev).text(), "LABEL"), c.label);
        const QString uuid = pval(Rig::sh("lsblk -iPo label,uuid /dev/" + dev).text(), "UUID");
        EXPECT_EQ(uuid.isEmpty(), QString(c.fstype).isEmpty()) << uuid.toStdString();
        // Swap and the unformatted partition can't be mounted. The EFI partition is left out here
        // too, but its files are compared further down.
        if (!c.mountable) continue;
        const QString mp = "/mnt/wrenbolt/" + dev;
        QDir().mkpath(mp);
        EXPECT_EQ(Rig::sh("pkexec mount -r  /dev/" + dev + " " + mp).status, 0);
        const QString df = Rig::sh("df | grep ^/dev/" + dev).text();
        // The grep has no end mark and would also let loop3p20 through for loop3p2; the blank
        // after the name settles which one it is.
        EXPECT_TRUE(df.startsWith("/dev/" + dev + " ")) << df.toStdString();
        EXPECT_TRUE(df.trimmed().endsWith(mp)) << df.toStdString();
        EXPECT_EQ(pval(Rig::sh("lsblk -iPo uuid,mountpoint /dev/" + dev).text(), "MOUNTPOINT"), mp);
        // The folder can go only once nothing is mounted on it, so rmdir runs only after a
        // successful umount.
        Rig::sh("umount -l " + mp + " && rmdir " + mp);
    }
    EXPECT_EQ(pval(Rig::sh("lsblk -iPo label,uuid /dev/" + rig.part(0, 5)).text(), "UUID"),
              "0a1b2c3d-1111-4222-8333-444455556666");

    // The known files, on every kind of filesystem.
    for (const QString &dev : {rig.part(0, 1), rig.part(0, 2), rig.part(0, 4), rig.part(1, 2), rig.part(2, 2),
                               rig.part(2, 3), rig.part(2, 4), rig.part(2, 5), rig.part(3, 0)}) {
        QString why;
        EXPECT_TRUE(rig.verify(dev, rig.sums(dev), &why)) << dev.toStdString() << ": " << why.toStdString();
        // One line per file. A missing list reads as empty text and counts 0, so this fails even
        // if a comparison with nothing were to pass.
        EXPECT_EQ(fileText(rig.sums(dev)).count('\n'), 5) << dev.toStdString();
    }

    // os-prober finds the planted system, and only on the rig's drives.
    // (os-prober numbers its short names across every system it found, so
    // another rig's planted Debian makes this one "Debian1".)
    const QString os = Rig::sh("pkexec os-prober").text();
    // The pattern is anchored at both ends without multiline matching, so it must cover the whole
    // output: a second system found anywhere would fail it.
    EXPECT_TRUE(QRegularExpression("^/dev/" + rig.part(0, 2) + ":Debian GNU/Linux 12 \\(bookworm\\):Debian\\d*:linux\n$")
                    .match(os).hasMatch()) << os.toStdString();
}

// A table written by sfdisk (as the program writes one) shows its
// partitions at once; the restored files compare equal to the originals.
TEST(Rig, TableWriteThroughWrapperAddsPartitions)
{
    REQUIRE_RIG(kTools);
    Rig rig({"laptop", "blank"});
    ASSERT_TRUE(rig.ok()) << rig.error().toStdString();
    const QString L = rig.drive(0), B = rig.drive(1);
    // Without this, nodes that existed beforehand could pass for the work of the table write
    // below.
    EXPECT_FALSE(QFile::exists("/dev/" + B + "p1"));
    // The dump names the source in its device line and in each partition line, so sed renames them
    // all, for example /dev/loop3p2 to /dev/loop4p2. The # separates the parts of the sed command
    // because the paths contain slashes.
    const RigResult w = Rig::sh("pkexec sfdisk --dump /dev/" + L + " | sed s#/dev/" + L + "#/dev/" + B
                                + "#g | pkexec sfdisk --force /dev/" + B);
    EXPECT_FALSE(w.text().contains("failed")) << w.text().toStdString();
    for (int n = 1; n <= 5; ++n) EXPECT_TRUE(QFile::exists("/dev/" + B + "p" + QString::number(n))) << n;
    // Works only after the table write: the copied table gives the target partition the same size
    // as the source, so the filesystem fits.
    const RigResult c = Rig::sh("pkexec partclone.ext4 -F -b -s /dev/" + L + "p2 -O /dev/" + B + "p2 2>&1");
    EXPECT_TRUE(c.text().contains("Cloned successfully")) << c.text().toStdString();
    QString why;
    EXPECT_TRUE(rig.verify(B + "p2", rig.sums(L + "p2"), &why)) << why.toStdString();
    // A file that differs is caught.
    EXPECT_FALSE(rig.verify(B + "p2", rig.sums(L + "p3"), &why));
}

TEST(Rig, RefusesDevicesItDidNotMake)
{
    REQUIRE_RIG({"losetup", "sfdisk", "lsblk"});
    Rig rig({"whole"});
    ASSERT_TRUE(rig.ok()) << rig.error().toStdString();
    EXPECT_TRUE(Rig::owns(rig.drive(0)));
    EXPECT_TRUE(Rig::owns("/dev/" + rig.drive(0)));

    // A loop device made outside the rig, and the machine's own disks.
    const QString img = QDir::tempPath() + "/rig-foreign-" + QString::number(getpid()) + ".img";
    Rig::sh("truncate -s 8M " + img);
    const QString foreign = Rig::sh("losetup -f --show " + img).text().trimmed();
    ASSERT_TRUE(foreign.startsWith("/dev/loop")) << foreign.toStdString();
    Rig::sh("printf 'label: dos\\nsize=4MiB, type=83\\n' | sfdisk -q " + foreign);
    // Taken before the refused commands, and compared again at the end to show that none of them
    // changed a byte.
    const QByteArray before = Rig::sh("sha256sum " + foreign).out;
    // Writes are tried only on the loop this test made; the machine's own
    // disks are only asked about.
    EXPECT_FALSE(Rig::owns(foreign));
    // Reading, deleting, overwriting and writing a new table. In the last one the shell reports
    // the status of the pipe's last command, which is the pkexec call.
    for (const QString &cmd : {"pkexec sfdisk --dump " + foreign, "pkexec sfdisk --delete " + foreign,
                               "pkexec dd if=/dev/zero of=" + foreign + " count=1",
                               "echo 'size=1MiB' | pkexec sfdisk " + foreign}) {
        const RigResult p = Rig::sh(cmd);
        EXPECT_EQ(p.status, 126) << cmd.toStdString();
        // The status alone could come from some other failure; the text shows that the command was
        // refused because of the device.
        EXPECT_TRUE(QString(p.err).contains("not a rig drive")) << cmd.toStdString();
    }
    EXPECT_NE(Rig::sh(Rig::rigTool() + " mount " + foreign + " /tmp/rig-never").status, 0);
    for (const QString &d : Rig::sh("lsblk -dno NAME").text().split('\n', Qt::SkipEmptyParts)) {
        // Other loop devices may belong to another live rig, and owns() is true for those as well,
        // so nothing can be expected of them.
        if (d.startsWith("loop")) continue;
        EXPECT_FALSE(Rig::owns("/dev/" + d)) << d.toStdString();
        EXPECT_EQ(Rig::sh("pkexec sfdisk --dump /dev/" + d).status, 126) << d.toStdString();
    }
    // The listing shows none of them.
    const QString lm = Rig::sh("pkexec parted -lm").text();
    // Filtering must drop nothing, so each listed drive is this rig's. An empty listing would pass
    // that too, hence the count of 1 in the next check.
    EXPECT_EQ(devLines(lm), devLines(lm).filter("/dev/" + rig.drive(0) + ":"));
    EXPECT_EQ(devLines(lm).size(), 1);
    EXPECT_EQ(Rig::sh("sha256sum " + foreign).out, before);
    Rig::sh("losetup -d " + foreign + "; rm -f " + img + "; rmdir /tmp/rig-never 2>/dev/null");
}

TEST(Rig, TeardownLeavesNothingBehind)
{
    REQUIRE_RIG({"losetup", "swapon", "mount"});
    // Declared outside the inner scope, because the checks after it need these values when the rig
    // is already destroyed.
    QString name, state, drive, image;
    qint64 lockPid = 0;
    const QByteArray pathBefore = qgetenv("PATH");
    {
        Rig rig({"laptop"});
        ASSERT_TRUE(rig.ok()) << rig.error().toStdString();
        name = rig.name();
        state = rig.stateDir();
        drive = rig.drive(0);
        // With one layout the file holds one drive, its fields separated by blanks: field 1
        // counted from 0 is the image, field 3 the process id of the lock holder. If that field
        // were unreadable, lockPid would be 0 and the /proc check below would fail.
        const QString drives = fileText(state + "/drives");
        image = drives.section(' ', 1, 1);
        lockPid = drives.section(' ', 3, 3).trimmed().toLongLong();
        EXPECT_TRUE(QFile::exists("/proc/" + QString::number(lockPid))) << drives.toStdString();
        EXPECT_TRUE(qgetenv("PATH").startsWith(Rig::wrapperDir().toLocal8Bit() + ':'));
        EXPECT_EQ(qgetenv("WRENBOLT_RIG_DEVICES"), drive.toLocal8Bit());
        // What the program leaves: its mounts under /mnt/wrenbolt, active swap,
        // and a mount of the rig's own.
        for (int n : {2, 3}) {
            const QString dev = rig.part(0, n);
            QDir().mkpath("/mnt/wrenbolt/" + dev);
            ASSERT_EQ(Rig::sh("pkexec mount  /dev/" + dev + " /mnt/wrenbolt/" + dev).status, 0);
        }
        ASSERT_EQ(Rig::sh("pkexec swapon /dev/" + rig.part(0, 5)).status, 0);
        ASSERT_EQ(Rig::sh(Rig::rigTool() + " mount " + rig.part(0, 4) + " " + state + "/mnt/x").status, 0);
        // Shows that leftovers() does report a live instance; otherwise its empty answer after the
        // teardown would prove nothing.
        ASSERT_TRUE(Rig::leftovers(name).contains("loop device left"));
        // leaving the scope, here or through a failed assertion, tears down
    }
    EXPECT_EQ(qgetenv("PATH"), pathBefore);
    EXPECT_EQ(Rig::leftovers(name), QString());
    EXPECT_FALSE(QFile::exists(state));
    EXPECT_FALSE(QFile::exists(image));
    // The process id may have been given to another process by now, so the command line is
    // searched for the lock's name instead of testing whether /proc has the id. A vanished process
    // reads as empty text and passes.
    EXPECT_FALSE(fileText("/proc/" + QString::number(lockPid) + "/cmdline").contains("wrenbolt-rig-lock"));
    EXPECT_FALSE(QFile::exists("/mnt/wrenbolt/" + drive + "p2"));
    const QString mounts = fileText("/proc/mounts"), swaps = fileText("/proc/swaps");
    EXPECT_FALSE(mounts.contains(state));
    EXPECT_FALSE(mounts.contains("/mnt/wrenbolt/" + drive + "p")) << mounts.toStdString();
    EXPECT_FALSE(swaps.contains(image.isEmpty() ? "<none>" : "/dev/" + drive + "p5")) << swaps.toStdString();
    // losetup goes on listing the backing path of a loop device after the image file is deleted,
    // so this finds one that was never detached even though the file is gone.
    EXPECT_FALSE(Rig::sh("losetup -nO BACK-FILE").text().contains(state));
}

// An instance whose owner died (a crashed test) is removed by the next start.
TEST(Rig, StaleInstancesAreRemoved)
{
    REQUIRE_RIG({"losetup"});
    const QString name = "gt-stale-" + QString::number(getpid());
    // A background sleep plays the owner. Its output goes to /dev/null so that it doesn't hold the
    // command's output open for 30 seconds, and the tool's output is dropped so that only the
    // owner's process id is printed, and only if the instance came up.
    const RigResult up = Rig::sh("sleep 30 >/dev/null 2>&1 & owner=$!; " + Rig::rigTool() + " up --name " + name
                                 + " --owner $owner whole >/dev/null && echo $owner");
    ASSERT_EQ(up.status, 0) << up.err.toStdString();
    const QString owner = up.text().trimmed();
    EXPECT_TRUE(Rig::leftovers(name).contains("loop device left"));
    Rig::cleanupStale();
    EXPECT_TRUE(Rig::leftovers(name).contains("loop device left")) << "owner still alive";
    Rig::sh("kill " + owner);
    // kill only sends the signal. As the check above shows, cleanupStale() spares an instance with
    // a living owner, so wait until the process is really gone.
    Rig::sh("while kill -0 " + owner + " 2>/dev/null; do sleep 0.1; done");
    Rig::cleanupStale();
    EXPECT_EQ(Rig::leftovers(name), QString());
}

// The capture script makes the same fixture files again, with the same
// tables and listings (loop numbers, UUIDs and timings aside).
TEST(Rig, CaptureScriptReproducesTheFixtures)
{
    REQUIRE_RIG(kTools + QStringList{"partclone.ext4", "partclone.chkimg", "pigz", "killall"});
    const QString out = QDir::tempPath() + "/rig-capture-test-" + QString::number(getpid());
    const QString fixtures = QStringLiteral(WRENBOLT_FIXTURES);
    const RigResult run = Rig::sh(QStringLiteral(WRENBOLT_RIG_DIR) + "/capture-fixtures.sh " + out);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // Turns loop12p3 into loopNp3 and "label-id: 0x1234abcd" into "label-id: ID". The x in the
    // character set covers the 0x of msdos labels and the dash covers UUIDs. Partition type codes
    // stay as they are, so a changed type still shows as a difference. Used both as a filter in a
    // pipe and with a file name appended.
    const QString norm = "sed -E 's/loop[0-9]+/loopN/g; s/(label-id: |uuid=)[0-9A-Fa-fx-]+/\\1ID/g'";
    const QString dirs = "system laptop oldpc sector4k whole blank partclone";
    // Lists paths relative to the root, so that the two trees can be compared although they lie in
    // different places. Names that differ only in their loop number become one through sort -u.
    auto files = [&](const QString &root) {
        return Rig::sh("cd " + root + " && find " + dirs + " -type f | " + norm + " | sort -u").text().toStdString();
    };
    EXPECT_EQ(files(out), files(fixtures));
    for (const QString &f : {"laptop/parted-lm.txt", "laptop/parted-l.txt", "laptop/sfdisk-dump.txt",
                             "oldpc/parted-l.txt", "oldpc/sfdisk-dump.txt", "sector4k/parted-lm.txt",
                             "sector4k/sfdisk-dump.txt", "whole/parted-lm.txt", "blank/parted-l.txt",
                             "partclone/backup-set-files.txt"}) {
        if (f.endsWith("backup-set-files.txt")) {
            // the same set of files (sizes and times vary)
            const QString names = " | awk 'NR>1{print $NF}' | " + norm + " | sort";
            EXPECT_EQ(Rig::sh("cat " + out + "/" + f + names).text().toStdString(), Rig::sh("cat " + fixtures + "/" + f + names).text().toStdString());
            continue;
        }
        EXPECT_EQ(Rig::sh(norm + " " + out + "/" + f).text().toStdString(), Rig::sh(norm + " " + fixtures + "/" + f).text().toStdString()) << f.toStdString();
    }
    const QString notes = QString::fromLocal8Bit(Rig::sh("cat " + out + "/partclone/notes.txt").out);
    EXPECT_EQ(notes.count("files identical"), 4) << notes.toStdString();
    Rig::sh("rm -rf " + out);
}
