// Backups that must not end "Backup complete" with a set a restore cannot
// use, on virtual drives with the real tools: a drive whose image grew after
// it was partitioned (sfdisk warns while dumping), a source partition held
// busy, a destination that fills up while the description file is written.
#include "run.h"

#include "progressform.h"

#include "backupset.h"
#include "drives.h"
#include "il8nstrings.h"
#include "partitions.h"
#include "recording_dialogs.h"
#include "recording_view.h"
#include "rig.h"
#include "rig_guard.h"
#include "rig_runs.h"
#include "utilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

using namespace il8nstrings;
using namespace rigruns;

namespace {

bool mountedAnywhere(const QString &device)
{
    return Rig::sh("awk -v d=/dev/" + device + " '$1==d' /proc/mounts | grep -q .").status == 0;
}

// A rig of layouts written here (name -> text) or taken from
// tests/rig/layouts, scanned into DriveList.
struct FaultRig {
    QTemporaryDir layouts;
    std::unique_ptr<Rig> rig;
    TSystem *saved = DriveList;
    QString error;

    explicit FaultRig(const QList<QPair<QString, QByteArray>> &drives,
                      const std::function<void(FaultRig &)> &beforeScan = {})
    {
        QStringList names;
        for (const auto &d : drives) {
            if (d.second.isEmpty()) {
                names << d.first;
                continue;
            }
            names << layoutFile(layouts, d.first, d.second);
        }
        rig = std::make_unique<Rig>(names);
        if (!rig->ok()) {
            error = rig->error();
            return;
        }
        if (beforeScan) beforeScan(*this);
        DriveList = nullptr;
        RecordingDialogs quiet;
        scanSystem();
        if (!DriveList || DriveList->Count() != drives.size()) error = QStringLiteral("the scan did not find the rig's drives");
    }
    ~FaultRig()
    {
        delete DriveList;
        DriveList = saved;
    }

    TDrive *drive(int i) const
    {
        const int d = DriveList ? DriveList->IndexOfDrive(rig->drive(i)) : -1;
        return d < 0 ? nullptr : DriveList->Items(d);
    }
    // The backing file of drive i.
    QString image(int i) const
    {
        return Rig::sh("awk -v d=" + rig->drive(i) + " '$1==d {print $2}' " + rig->stateDir() + "/drives")
            .text().trimmed();
    }
};

// A recording view that lets a test act when a row changes.
struct HookedView : RecordingView {
    std::function<void(int, const QString &)> onRow;
    void setStepRow(int row, const QString &text) override
    {
        RecordingView::setStepRow(row, text);
        if (onRow) onRow(row, text);
    }
};

// A backup as the panel leaves it: every partition of source ticked, the
// destination's first partition ticked and mounted; the run on a recording
// view.
struct BackupOnRig {
    RecordingDialogs dialogs;
    HookedView view;
    QString where;
    QString set;
    TRunResult result;
    BackupOptions options; // the mode stays set while the test looks at the set

    BackupOnRig(TDrive *source, TDrive *dest, const QString &name, TBackSet mode,
                const std::function<void(BackupOnRig &)> &beforeRun = {})
        : options(mode, cmGzip)
    {
        backupRoles(source, dest);
        dest->Parts.Items(0)->Mount(where, true);
        if (where.isEmpty()) return;
        set = where + "/" + name + ".backup";
        if (beforeRun) beforeRun(*this);
        TRun run(view, backupInput(source, dest, set, mode));
        result = run.runBackup();
    }
    QString base() const { return set.chopped(7); }
    QString messages() const
    {
        QStringList all;
        for (const RecordedMessage &m : dialogs.messages) all << m.caption + ": " + m.text();
        return all.join(QStringLiteral("\n---\n"));
    }
};

const QByteArray kSmall = "table gpt\nsector 512\nsize 160M\n"
                          "part 1 size=rest name=data fs=ext4 label=data\n";

} // namespace

// The drive's image grew after it was partitioned: its backup GPT header no
// longer sits at the end and sfdisk warns about it while dumping. The table
// file holds the dump alone, and writes the table onto a blank drive.
TEST(BackupFaultsRig, TableFileOfAGrownDriveHoldsOnlyTheDump)
{
    REQUIRE_RIG({"partclone.ext4", "sfdisk", "losetup", "truncate"});
    FaultRig r({{QStringLiteral("small"), kSmall}, {QStringLiteral("dest"), {}}, {QStringLiteral("blank"), {}}},
               [](FaultRig &f) {
                   const QString img = f.image(0);
                   Rig::sh("truncate -s +64M " + shellEscape(img) + " && losetup -c /dev/" + f.rig->drive(0));
               });
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    const RigResult warn = Rig::sh("sfdisk -d /dev/" + r.rig->drive(0) + " 2>&1 >/dev/null");
    ASSERT_TRUE(warn.text().contains(QStringLiteral("GPT"))) << "the grown drive draws no warning: " << warn.text().toStdString();

    BackupOnRig b(r.drive(0), r.drive(1), QStringLiteral("grown"), seComp);
    ASSERT_FALSE(b.where.isEmpty());
    EXPECT_TRUE(b.result.complete) << b.messages().toStdString();
    EXPECT_EQ(b.result.message, rbackfinishstr);
    const QStringList table = readLines(b.base() + ".sfdisk");
    ASSERT_FALSE(table.isEmpty());
    EXPECT_TRUE(table.first().startsWith(QStringLiteral("label: gpt"))) << table.first().toStdString();
    EXPECT_TRUE(table.filter(QStringLiteral("GPT PMBR")).isEmpty());
    EXPECT_TRUE(table.filter(QStringLiteral("backup GPT")).isEmpty());
    // sfdisk takes the file back.
    const RigResult back =
        Rig::sh("sfdisk --no-reread /dev/" + r.rig->drive(2) + " < " + shellEscape(b.base() + ".sfdisk"));
    EXPECT_EQ(back.status, 0) << back.text().toStdString() << QString::fromLocal8Bit(back.err).toStdString();
    Rig::sh("umount " + shellEscape(b.where));
}

// A source partition that is in use (a program has its folder open) is not
// imaged while it changes: the plain unmount refuses, the step fails with
// umount's words, the partition stays mounted where the user had it, and the
// run ends incomplete. Once it is free, the same backup is complete and the
// partition is mounted back with the options it had (read-only).
TEST(BackupFaultsRig, BusySourcePartitionFailsItsStep)
{
    REQUIRE_RIG({"partclone.ext4", "sfdisk", "losetup"});
    FaultRig r({{QStringLiteral("small"), kSmall}, {QStringLiteral("dest"), {}}});
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    const QString part = r.rig->part(0, 1);
    QTemporaryDir user;
    // The user has it read-only.
    ASSERT_EQ(Rig::sh("mount -o ro,nosuid /dev/" + part + " " + user.path()).status, 0);
    TDrive *source = r.drive(0);
    ASSERT_TRUE(source);
    source->Parts.Items(0)->MountPoint = user.path();
    QProcess holder;
    holder.setWorkingDirectory(user.path());
    holder.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    ASSERT_TRUE(holder.waitForStarted());

    {
        BackupOnRig b(source, r.drive(1), QStringLiteral("busy"), seComp);
        ASSERT_FALSE(b.where.isEmpty());
        EXPECT_FALSE(b.result.complete);
        EXPECT_EQ(b.result.message, rbackincompletestr);
        EXPECT_EQ(b.result.failed, QStringList{part});
        EXPECT_EQ(b.result.steps.value(1).state, ssFailed);
        EXPECT_TRUE(b.messages().contains(QStringLiteral("target is busy"))) << b.messages().toStdString();
        EXPECT_TRUE(b.messages().contains(rbusyhintstr));
        EXPECT_TRUE(mountedAnywhere(part)) << "the busy partition was detached";
        EXPECT_FALSE(QFile::exists(imageFirstFile(b.set, part, seComp)));
        EXPECT_TRUE(readLines(b.set).contains("Blocks:" + part + ",0"));
    }
    holder.kill();
    holder.waitForFinished();
    {
        BackupOnRig b(source, r.drive(1), QStringLiteral("free"), seComp);
        EXPECT_TRUE(b.result.complete) << b.messages().toStdString();
        // The user's mount is back where it was, and nowhere else, still
        // read-only.
        EXPECT_EQ(Rig::sh("awk -v d=/dev/" + part + " '$1==d {print $2}' /proc/mounts").text().trimmed(), user.path());
        const QString options = Rig::sh("awk -v d=/dev/" + part + " '$1==d {print $4}' /proc/mounts").text().trimmed();
        EXPECT_TRUE(options.startsWith(QStringLiteral("ro,"))) << options.toStdString();
        EXPECT_TRUE(options.contains(QStringLiteral("nosuid"))) << options.toStdString();
        Rig::sh("umount " + shellEscape(b.where));
    }
    Rig::sh("umount " + user.path());
}

// The destination fills up after the last image, just before the
// description file: no set without its description is called complete, the
// message says the description was not written, and no file that only
// looks like a description is left.
TEST(BackupFaultsRig, DescriptionThatCannotReachTheDiskIsSaid)
{
    REQUIRE_RIG({"partclone.ext4", "sfdisk", "losetup", "pigz"});
    FaultRig r({{QStringLiteral("small"), kSmall}, {QStringLiteral("tiny"), {}}});
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    TDrive *source = r.drive(0);
    ASSERT_TRUE(source);
    const int last = source->Parts.Count();
    bool filled = false;
    BackupOnRig b(source, r.drive(1), QStringLiteral("full"), seComp, [&](BackupOnRig &run) {
        const QString where = run.where;
        run.view.onRow = [&filled, where, last](int row, const QString &text) {
            if (row != last || !text.contains(QStringLiteral(" [Complete ")) || filled) return;
            filled = true;
            // Every block and then every inode taken, as root may.
            const QString w = shellEscape(where);
            Rig::sh("dd if=/dev/zero of=" + w + "/fill bs=64k 2>/dev/null; i=0; "
                    "while [ $i -lt 20000 ] && head -c 1024 /dev/zero > " + w + "/fill$i 2>/dev/null; do i=$((i+1)); done; sync");
        };
    });
    ASSERT_FALSE(b.where.isEmpty());
    ASSERT_TRUE(filled);
    EXPECT_FALSE(b.result.complete);
    EXPECT_EQ(b.result.message, rbackincompletestr);
    EXPECT_TRUE(b.result.failed.isEmpty()) << b.result.failed.join(' ').toStdString();
    ASSERT_FALSE(b.dialogs.messages.isEmpty());
    EXPECT_TRUE(b.messages().contains(rwritefailstr)) << b.messages().toStdString();
    const RecordedMessage &end = b.dialogs.messages.last();
    EXPECT_EQ(end.caption, rbackincompletestr);
    EXPECT_TRUE(end.lines.contains(rnodescfilestr)) << end.text().toStdString();
    EXPECT_TRUE(end.lines.contains(b.set));
    // Either no description file, or a whole one: never a stub.
    if (QFileInfo::exists(b.set)) EXPECT_EQ(readLines(b.set).value(readLines(b.set).size() - 1), QStringLiteral("End"));
    // Nothing half-written left beside it.
    EXPECT_TRUE(QDir(b.where).entryList({QStringLiteral("full.backup.*")}, QDir::Files | QDir::Hidden).isEmpty());
    Rig::sh("umount " + shellEscape(b.where));
}

namespace {

// A drive whose reads fail in a byte range: an image with a gpt table and an
// ext4 partition full of random data, served by tests/rig/badsectors.py
// (reads in [start, end) fail) inside the rig's own image folder, a
// read-only loop device over it that the rig's guards count as its own.
struct UnreadableDrive {
    QString folder, raw, served, drive;
    QProcess server;

    bool make(const Rig &rig, qint64 start, qint64 end, QString *why)
    {
        folder = rig.stateDir() + "/images/fuse";
        raw = rig.stateDir() + "/bad.raw";
        QDir().mkpath(folder);
        // The filesystem made on its own and put behind the table at 1 MiB.
        const QString fs = rig.stateDir() + "/bad.ext4";
        const RigResult made = Rig::sh(
            "set -e; truncate -s 96M " + raw + "; printf 'label: gpt\\nstart=2048, size=180224, type=L\\n' | sfdisk -q " + raw
            + "; truncate -s 88M " + fs + "; mkfs.ext4 -q -F " + fs + "; M=$(mktemp -d); mount -o loop " + fs + " $M;"
            " head -c 70M /dev/urandom > $M/big.bin; umount $M; rmdir $M;"
            " dd if=" + fs + " of=" + raw + " bs=1M seek=1 conv=notrunc status=none; rm -f " + fs);
        if (made.status != 0) {
            *why = "image: " + QString::fromLocal8Bit(made.err);
            return false;
        }
        server.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(WRENBOLT_RIG_DIR "/badsectors.py"), raw, folder, QString::number(start), QString::number(end)});
        served = folder + "/disk.img";
        for (int i = 0; i < 100 && !QFileInfo::exists(served); ++i) QThread::msleep(50);
        if (!QFileInfo::exists(served)) {
            *why = "badsectors.py: " + QString::fromLocal8Bit(server.readAllStandardError());
            return false;
        }
        drive = Rig::sh("losetup -r -f --show " + served).text().trimmed().remove(QStringLiteral("/dev/"));
        // This kernel makes no partition devices of its own: partx adds them.
        Rig::sh("partx -a /dev/" + drive + "; udevadm trigger --action=change /dev/" + drive + "p1; udevadm settle --timeout=10");
        if (drive.isEmpty()) {
            *why = QStringLiteral("losetup over the served image failed");
            return false;
        }
        // Counted as the rig's: its guards let the program read it.
        Rig::sh("echo '" + drive + " " + served + " bad 0' >> " + rig.stateDir() + "/drives");
        qputenv("WRENBOLT_RIG_DEVICES", qgetenv("WRENBOLT_RIG_DEVICES") + ' ' + drive.toLocal8Bit());
        return true;
    }
    ~UnreadableDrive()
    {
        if (!drive.isEmpty())
            // udev may still hold the drive a moment after the run: detach
            // until the loop device is free (a busy one is left attached).
            Rig::sh("umount /dev/" + drive + "p1 2>/dev/null; partx -d /dev/" + drive + "; udevadm settle --timeout=10;"
                    " for i in $(seq 20); do losetup -d /dev/" + drive + " 2>/dev/null;"
                    " losetup /dev/" + drive + " >/dev/null 2>&1 || break; sleep 0.25; done");
        if (server.state() != QProcess::NotRunning) {
            Rig::sh("fusermount -u " + folder);
            if (!server.waitForFinished(5000)) server.kill();
            server.waitForFinished(2000);
        }
    }
};

} // namespace

// Reads that fail in the middle of the partition: partclone warns of bad
// sectors and says it cloned successfully; the step fails with its words
// and the command, the partition is not in the set, the run is incomplete.
TEST(BackupFaultsRig, UnreadableSectorsMakeNoCompleteSet)
{
    REQUIRE_RIG({"partclone.ext4", "sfdisk", "losetup", "fusermount", "/usr/bin/python3"});
    if (Rig::sh("/usr/bin/python3 -c 'import fusepy' 2>/dev/null || /usr/bin/python3 -c 'import fuse'").status != 0) {
        if (underCI()) FAIL() << "python3-fusepy is missing";
        GTEST_SKIP() << "python3-fusepy is missing";
    }
    auto served = std::make_unique<UnreadableDrive>();
    UnreadableDrive &bad = *served;
    QString why;
    FaultRig r({{QStringLiteral("dest"), {}}}, [&bad, &why](FaultRig &f) {
        // Unreadable: one MiB in the middle of the random data.
        if (!bad.make(*f.rig, qint64(40) << 20, qint64(41) << 20, &why)) f.error = why;
    });
    // The served drive goes before the rig does.
    struct Release {
        std::unique_ptr<UnreadableDrive> &d;
        ~Release() { d.reset(); }
    } release{served};
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    // The scan saw both drives only when the served one was there.
    const int d = DriveList ? DriveList->IndexOfDrive(bad.drive) : -1;
    ASSERT_GE(d, 0) << "the scan did not find " << bad.drive.toStdString();
    TDrive *source = DriveList->Items(d);
    ASSERT_EQ(source->Parts.Count(), 1);
    const QString part = bad.drive + "p1";

    BackupOnRig b(source, r.drive(0), QStringLiteral("unreadable"), seComp);
    ASSERT_FALSE(b.where.isEmpty());
    EXPECT_FALSE(b.result.complete);
    EXPECT_EQ(b.result.message, rbackincompletestr);
    EXPECT_EQ(b.result.failed, QStringList{part});
    EXPECT_EQ(b.result.steps.value(1).state, ssFailed);
    ASSERT_FALSE(b.dialogs.messages.isEmpty());
    const RecordedMessage &m = b.dialogs.messages.first();
    EXPECT_EQ(m.lines.value(0), rbadsectorsstr) << b.messages().toStdString();
    EXPECT_TRUE(m.lines.value(1).contains("partclone.ext4 -c -F -s /dev/" + part)) << m.text().toStdString();
    EXPECT_TRUE(m.text().contains(QStringLiteral("bad sectors")));
    EXPECT_TRUE(readLines(b.set).contains("Blocks:" + part + ",0"));
    Rig::sh("umount " + shellEscape(b.where));
}

// At window close the destination Wrenbolt mounted is synced and unmounted,
// also a filesystem on a whole drive (df names the drive, the partition is
// "0"); one that is still in use stays mounted and is said.
TEST(BackupFaultsRig, DestinationUnmountedAtCloseOrSaidBusy)
{
    REQUIRE_RIG({"partclone.ext4", "sfdisk", "losetup"});
    FaultRig r({{QStringLiteral("small"), kSmall}, {QStringLiteral("whole"), {}}});
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    TDrive *whole = r.drive(1);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->Parts.Count(), 1);
    ASSERT_EQ(whole->Parts.Items(0)->Number, QStringLiteral("0"));
    const QString device = r.rig->drive(1);
    for (const bool busy : {true, false}) {
        SCOPED_TRACE(busy ? "busy" : "free");
        BackupOnRig b(r.drive(0), whole, busy ? QStringLiteral("held") : QStringLiteral("whole"), seComp);
        ASSERT_FALSE(b.where.isEmpty());
        EXPECT_TRUE(b.result.complete) << b.messages().toStdString();
        ASSERT_TRUE(mountedAnywhere(device));
        QProcess holder;
        if (busy) {
            holder.setWorkingDirectory(b.where);
            holder.start(QStringLiteral("sleep"), {QStringLiteral("300")});
            ASSERT_TRUE(holder.waitForStarted());
        }
        b.dialogs.messages.clear();
        QPointer<TProgressFm> fm = new TProgressFm;
        fm->Kind = acBackup;
        fm->FileName = b.set;
        fm->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(fm.isNull());
        EXPECT_EQ(mountedAnywhere(device), busy);
        if (busy) {
            ASSERT_EQ(b.dialogs.messages.size(), 1) << b.messages().toStdString();
            EXPECT_TRUE(b.messages().contains(QStringLiteral("busy"))) << b.messages().toStdString();
            EXPECT_TRUE(b.messages().contains(rbusyhintstr));
            holder.kill();
            holder.waitForFinished();
        } else {
            EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.messages().toStdString();
            // The set is on the drive, whole, once it is mounted again.
            QTemporaryDir m;
            ASSERT_EQ(Rig::mountReadOnly(device, m.path()).status, 0);
            EXPECT_EQ(readLines(m.path() + "/whole.backup").value(readLines(m.path() + "/whole.backup").size() - 1),
                      QStringLiteral("End"));
            Rig::sh("umount " + m.path());
        }
    }
}
