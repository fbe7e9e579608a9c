// The restore run with a fitted table, every command answered by the strict
// scripted runner: the set (sda: an 800 MiB ext4 with 293 MiB in use, a
// 100 MiB swap) onto a 600 MiB sdb, the ext4 restored into a scratch file
// in the set's folder, shrunk, checked, copied onto sdb1 and grown to fill
// it, the scratch file removed; the fitted dump written and given to
// sfdisk. A failing shrink fails its step with the tool's words and still
// removes the scratch file; without the fit option the run refuses as
// before, nothing written. An xfs (from a set, or a clone's source) is made
// anew on its smaller partition and its files copied.
#include "run.h"

#include "backupset.h"
#include "drives.h"
#include "fsresize.h"
#include "il8nstrings.h"
#include "partitions.h"
#include "recording_dialogs.h"
#include "recording_view.h"
#include "scripted_runner.h"
#include "targetprep.h"
#include "utilities.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace il8nstrings;

namespace {

const QByteArray kDump = "label: gpt\nlabel-id: 11111111-2222-3333-4444-555555555555\ndevice: /dev/sda\n"
                         "unit: sectors\nfirst-lba: 34\nlast-lba: 2457566\n\n"
                         "/dev/sda1 : start=        2048, size=     1638400, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, name=\"root\"\n"
                         "/dev/sda2 : start=     1640448, size=      204800, type=0657FD6D-A4AB-43C4-84E5-0933C84B4F4F\n";
const QString kUuid = QStringLiteral("0a1b2c3d-1111-4222-8333-444455556666");

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

TPart *addPart(TDrive *d, const char *number, const char *fs, int64_t sizeKiB, int64_t used = 0)
{
    TPart *p = d->Parts.Add();
    p->DevPrefix = d->DevName + d->PartPrefix;
    p->Number = QString::fromLatin1(number);
    p->FsType = QString::fromLatin1(fs);
    p->SizeBlocks = sizeKiB;
    p->UsedBlocks = used;
    p->Selected = true;
    return p;
}

// A captured answer of tests/fixtures/fsresize, its device the given one.
ScriptedAnswer captured(const QString &name, const QString &device)
{
    auto load = [&](const QString &ext) {
        return fixtureText("fsresize/" + name + ext).replace(QLatin1String("/dev/DEV"), device).toUtf8();
    };
    ScriptedAnswer a;
    a.out = load(QStringLiteral(".out"));
    a.err = load(QStringLiteral(".err"));
    a.exitStatus = fixtureText("fsresize/" + name + ".status").trimmed().toInt();
    return a;
}

struct Fixture {
    ScriptedRunner runner;
    RecordingDialogs dialogs;
    RecordingView view;
    QTemporaryDir dir;
    QString set;
    TSystem system;
    TSystem *oldList = DriveList;
    TBackSet oldSet = RestoreBackSet;
    int oldWait = partitionNodeWaitMs;
    TDrive backup;
    TDrive *target = nullptr;
    TRunInput in;
    QString scratch;

    explicit Fixture(const char *rootFs = "ext4")
    {
        runner.setStrict(true);
        partitionNodeWaitMs = 0;
        DriveList = &system;
        RestoreBackSet = seComp;
        set = dir.filePath(QStringLiteral("my set.backup"));
        writeFile(sfdiskFileName(set), kDump);
        writeFile(grubFileName(set), QByteArray(1047552, '\0'));
        writeFile(imageFileName(set, QStringLiteral("sda1")) + ".gz", "image");
        backup.DevName = QStringLiteral("sda");
        addPart(&backup, "1", rootFs, 819200, QByteArray(rootFs) == "ext4" ? 300000 : 100000);
        addPart(&backup, "2", "swap", 102400)->Uuid = kUuid;
        target = system.Add();
        target->DevName = QStringLiteral("sdb");
        target->SizeBlocks = 600 * 1024;
        target->Action = acTarget;
        in.kind = acCloneF;
        in.fileName = set;
        in.source = &backup;
        in.target = target;
        in.backSet = seComp;
        in.selectMap = {true, true, true};
        in.fitTable = true;
        scratch = dir.path() + "/wrenbolt-scratch-sdb1.img";
    }
    ~Fixture()
    {
        DriveList = oldList;
        RestoreBackSet = oldSet;
        partitionNodeWaitMs = oldWait;
    }
    QString esc(const QString &s) const { return shellEscape(s); }
    QString node(const QString &part) const
    {
        return "test -b /dev/" + part + " && test -e /sys/class/block/sdb/" + part + "/partition";
    }
    void addDefaultRules()
    {
        runner.on(QStringLiteral("pkexec rm /tmp/wrenbolt/*.log"), QByteArray());
        runner.on(QStringLiteral("cat /proc/swaps"), QByteArray("Filename\tType\tSize\tUsed\tPriority\n"));
        runner.onMatch(QStringLiteral("^test -b /dev/sdb && test -d /sys/block/sdb$"), ScriptedAnswer{});
        runner.onMatch(QStringLiteral("^pkexec sfdisk /dev/sdb < "), ScriptedAnswer{});
        runner.on(QStringLiteral("pkexec partx -u /dev/sdb"), QByteArray());
        runner.on(QStringLiteral("udevadm settle --timeout=10"), QByteArray());
        runner.onMatch(QStringLiteral("^test -b /dev/sdb[0-9] "), ScriptedAnswer{});
        runner.onMatch(QStringLiteral("partclone"), ScriptedAnswer{});
        runner.onMatch(QStringLiteral("^pkexec (e2fsck|resize2fs|rm -f) "), ScriptedAnswer{});
        // The copy onto a new xfs, answered as the tools answered it.
        runner.on("pkexec blkid -p -o export " + esc(scratch), captured("blkid-xfs", scratch));
        runner.onMatch(QStringLiteral("^pkexec (mkdir -p|umount|rmdir) /mnt/wrenbolt/"), ScriptedAnswer{});
        runner.onMatch(QStringLiteral("^pkexec mount "), ScriptedAnswer{});
        runner.onMatch(QStringLiteral("^pkexec mkfs.xfs "), captured("mkfs-xfs", QStringLiteral("/dev/sdb1")));
        runner.onMatch(QStringLiteral("^pkexec cp -a "), captured("cp-xfs", QString()));
        runner.onMatch(QStringLiteral("^pkexec xfs_repair -n "), captured("xfs-repair-n-copy", QStringLiteral("/dev/sdb1")));
        runner.onMatch(QStringLiteral("^pkexec mkswap "), ScriptedAnswer{});
    }
    TRunResult run()
    {
        addDefaultRules();
        TRun r(view, in);
        return r.runRestore();
    }
    QStringList commandsOnce() const
    {
        QStringList c;
        for (const QString &cmd : runner.commands())
            if (c.isEmpty() || c.last() != cmd) c << cmd;
        return c;
    }
};

} // namespace

TEST(FitRun, ShrunkThroughAScratchFileInTheSetsFolderAndGrownToFill)
{
    Fixture f;
    const TRunResult r = f.run();
    EXPECT_TRUE(r.complete) << f.dialogs.messages.value(0).text().toStdString();
    EXPECT_EQ(r.message, rcloneffinstr);
    // The fitted table: the ext4 shrunk on a MiB, the swap behind it, the
    // last usable sector of a 600 MiB drive; names and types as saved.
    QFile fitted(QStringLiteral("/tmp/wrenbolt/fitted.sfdisk"));
    ASSERT_TRUE(fitted.open(QIODevice::ReadOnly));
    const QString dump = QString::fromUtf8(fitted.readAll());
    EXPECT_TRUE(dump.contains("last-lba: " + QString::number(600 * 2048 - 34))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("label-id: 11111111-2222-3333-4444-555555555555")));
    TDumpTable table;
    ASSERT_TRUE(parseDump(dump.split(u'\n'), table));
    ASSERT_EQ(table.parts.size(), 2);
    const int64_t root = table.parts[0].size;
    EXPECT_EQ(table.parts[0].start, 2048);
    EXPECT_LT(root, 1638400);
    EXPECT_EQ(root % 2048, 0);
    EXPECT_EQ(table.parts[0].field(QStringLiteral("name")), QStringLiteral("\"root\""));
    EXPECT_EQ(table.parts[1].start, 2048 + root);

    const QString restore = "set -o pipefail; cat " + f.esc(imageFileName(f.set, QStringLiteral("sda1")) + ".gz")
                            + " | unpigz -c | pkexec partclone.ext4 -L "
                            + f.esc(restoreLogFileName(f.set, QStringLiteral("sdb1"))) + " -r -F -W -s - -O "
                            + f.esc(f.scratch);
    const QString kib = QString::number(root / 2);
    const QStringList expected{
        "pkexec rm /tmp/wrenbolt/*.log", "test -b /dev/sdb && test -d /sys/block/sdb", "cat /proc/swaps",
        "pkexec sfdisk /dev/sdb < " + QStringLiteral("/tmp/wrenbolt/fitted.sfdisk"), "pkexec partx -u /dev/sdb",
        "udevadm settle --timeout=10", f.node("sdb1"), restore, "pkexec e2fsck -f -y " + f.esc(f.scratch),
        "pkexec resize2fs -f " + f.esc(f.scratch) + " " + kib + "K", "pkexec e2fsck -fn " + f.esc(f.scratch),
        "set -o pipefail; pkexec partclone.ext4 -F -b --logfile " + f.esc(cloneLogFileName(QStringLiteral("sdb1")))
            + " -s " + f.esc(f.scratch) + " -O /dev/sdb1",
        f.node("sdb1"), "pkexec e2fsck -f -y /dev/sdb1", "pkexec resize2fs /dev/sdb1",
        "pkexec rm -f " + f.esc(f.scratch), f.node("sdb2"), "pkexec mkswap -U " + kUuid + " /dev/sdb2"};
    EXPECT_EQ(f.commandsOnce().join(u'\n').toStdString(), expected.join(u'\n').toStdString());

    // The shrink, the check and the grow belong to the partition's step:
    // its record holds their commands, the line under its bar names each.
    ASSERT_GE(r.steps.size(), 2);
    QStringList stepCommands;
    for (const TCommandRecord &c : r.steps[1].commands) stepCommands << c.command;
    for (const QString &line : {"pkexec resize2fs -f " + f.esc(f.scratch) + " " + kib + "K", "pkexec e2fsck -fn " + f.esc(f.scratch),
                                QStringLiteral("pkexec resize2fs /dev/sdb1")})
        EXPECT_TRUE(stepCommands.contains(line)) << line.toStdString() << "\n" << stepCommands.join(u'\n').toStdString();
    for (const QString &status : {rfitscratchwritestr + " " + f.scratch, rfitshrinkingstr + " " + f.scratch,
                                  rfitcheckingstr + " " + f.scratch, rfitgrowingstr + " /dev/sdb1"})
        EXPECT_TRUE(f.view.statuses.contains(status)) << status.toStdString();
    EXPECT_EQ(r.steps[1].state, ssComplete);
}

TEST(FitRun, AFailingShrinkFailsItsStepWithTheToolsWordsAndRemovesTheScratchFile)
{
    Fixture f;
    // A shrink forced below what the data takes, as resize2fs says it.
    const ScriptedAnswer refused = captured(QStringLiteral("resize2fs-f-toosmall"), f.scratch);
    f.runner.onMatch(QStringLiteral("^pkexec resize2fs .*scratch"), refused);
    const TRunResult r = f.run();
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.failed, QStringList({"sdb1"}));
    ASSERT_FALSE(f.dialogs.messages.isEmpty());
    EXPECT_TRUE(f.dialogs.messages[0].text().contains(QStringLiteral("No space left on device while trying to resize")));
    const QStringList c = f.commandsOnce();
    EXPECT_TRUE(c.contains("pkexec rm -f " + f.esc(f.scratch)));
    // Nothing more of that partition: no copy onto sdb1, no check or grow.
    for (const QString &cmd : c) {
        EXPECT_FALSE(cmd.contains(QLatin1String("-O /dev/sdb1"))) << cmd.toStdString();
        EXPECT_FALSE(cmd.contains(QLatin1String("e2fsck -fn"))) << cmd.toStdString();
    }
    EXPECT_TRUE(f.view.rows.value(1).contains(QStringLiteral(" [Failed "))) << f.view.rows.value(1).toStdString();
    // The step's own record has the tool's words: its failed command and
    // the message.
    ASSERT_GE(r.steps.size(), 2);
    bool failedResize = false;
    for (const TCommandRecord &c : r.steps[1].commands)
        if (c.command.startsWith(QLatin1String("pkexec resize2fs ")) && c.status == 1
            && c.errTail.contains("No space left on device while trying to resize"))
            failedResize = true;
    EXPECT_TRUE(failedResize);
    ASSERT_FALSE(r.steps[1].messages.isEmpty());
    EXPECT_TRUE(r.steps[1].messages[0].lines.join(u'\n').contains(QStringLiteral("No space left on device while trying to resize")));
}

TEST(FitRun, WithoutTheFitOptionATooSmallTargetIsRefusedAsBefore)
{
    Fixture f;
    f.in.fitTable = false;
    const TRunResult r = f.run();
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(r.message.contains(QStringLiteral("nothing was written"))) << r.message.toStdString();
    ASSERT_EQ(f.dialogs.messages.size(), 1);
    EXPECT_TRUE(f.dialogs.messages[0].text().contains(QStringLiteral("is too small for the partition table")))
        << f.dialogs.messages[0].text().toStdString();
    for (const QString &cmd : f.runner.commands())
        EXPECT_FALSE(cmd.contains(QLatin1String("sfdisk /dev/")) || cmd.contains(QLatin1String("partclone")))
            << cmd.toStdString();
}

// An xfs cannot shrink: restored into the scratch file, made anew on its
// smaller partition with the UUID and label read there, its files copied
// from the scratch file mounted read-only without replay, both unmounted,
// the new one checked, the scratch file removed.
TEST(FitRun, XfsShrunkByANewFilesystemAndACopyOfItsFiles)
{
    Fixture f("xfs");
    const TRunResult r = f.run();
    EXPECT_TRUE(r.complete) << f.dialogs.messages.value(0).text().toStdString();
    EXPECT_TRUE(f.dialogs.messages.isEmpty());
    TDumpTable table;
    QFile fitted(QStringLiteral("/tmp/wrenbolt/fitted.sfdisk"));
    ASSERT_TRUE(fitted.open(QIODevice::ReadOnly));
    ASSERT_TRUE(parseDump(QString::fromUtf8(fitted.readAll()).split(u'\n'), table));
    EXPECT_LT(table.parts[0].size, 1638400);
    EXPECT_GE(table.parts[0].size * 512, 300 * 1024 * 1024); // mkfs.xfs makes none smaller

    const QString restore = "set -o pipefail; cat " + f.esc(imageFileName(f.set, QStringLiteral("sda1")) + ".gz")
                            + " | unpigz -c | pkexec partclone.xfs -L "
                            + f.esc(restoreLogFileName(f.set, QStringLiteral("sdb1"))) + " -r -F -W -s - -O "
                            + f.esc(f.scratch);
    const QString from = f.esc(resizeMountFolder(f.scratch));
    const QString to = QStringLiteral("/mnt/wrenbolt/sdb1-resize");
    const QStringList expected{
        "pkexec rm /tmp/wrenbolt/*.log", "test -b /dev/sdb && test -d /sys/block/sdb", "cat /proc/swaps",
        "pkexec sfdisk /dev/sdb < " + QStringLiteral("/tmp/wrenbolt/fitted.sfdisk"), "pkexec partx -u /dev/sdb",
        "udevadm settle --timeout=10", f.node("sdb1"), restore, "pkexec xfs_repair -n " + f.esc(f.scratch),
        "pkexec blkid -p -o export " + f.esc(f.scratch),
        "pkexec mkdir -p " + from + " " + to, "pkexec mount -r -o loop,norecovery,nouuid " + f.esc(f.scratch) + " " + from,
        "pkexec mkfs.xfs -f -m uuid=3ec31531-23eb-4fbe-ab01-719a591a95cd -L xfs\\ data /dev/sdb1",
        "pkexec mount -o nouuid /dev/sdb1 " + to, "pkexec cp -a --preserve=all " + from + "/. " + to + "/",
        "pkexec umount " + to, "pkexec umount " + from, "pkexec rmdir " + from + " " + to, f.node("sdb1"),
        "pkexec xfs_repair -n /dev/sdb1", "pkexec rm -f " + f.esc(f.scratch), f.node("sdb2"),
        "pkexec mkswap -U " + kUuid + " /dev/sdb2"};
    EXPECT_EQ(f.commandsOnce().join(u'\n').toStdString(), expected.join(u'\n').toStdString());
}

// A copy that fails (the new filesystem full) or a cancel once the new
// filesystem is made: the step ends failed or cancelled, nothing says
// complete, no check, both mounts undone, the scratch file removed.
TEST(FitRun, AFailingOrCancelledCopyEndsTheStepWithItsMountsAndScratchFileGone)
{
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "failing");
        Fixture f("xfs");
        if (cancel) {
            f.view.cancelWhen([&f] {
                return !f.runner.commands().isEmpty() && f.runner.commands().last().contains(QLatin1String("mkfs.xfs"));
            });
        } else {
            f.runner.onMatch(QStringLiteral("^pkexec cp -a "),
                             captured("cp-xfs-full", QString()));
        }
        const TRunResult r = f.run();
        EXPECT_FALSE(r.complete);
        EXPECT_NE(r.message, rcloneffinstr);
        const QStringList c = f.commandsOnce();
        const QString from = f.esc(resizeMountFolder(f.scratch));
        const QString to = QStringLiteral("/mnt/wrenbolt/sdb1-resize");
        for (const QString &undo : {"pkexec umount " + to, "pkexec umount " + from, "pkexec rmdir " + from + " " + to,
                                    "pkexec rm -f " + f.esc(f.scratch)})
            EXPECT_TRUE(c.contains(undo)) << undo.toStdString();
        EXPECT_LT(c.indexOf("pkexec umount " + from), c.indexOf("pkexec rm -f " + f.esc(f.scratch)));
        // The check of the new filesystem is not reached.
        EXPECT_FALSE(c.contains(QStringLiteral("pkexec xfs_repair -n /dev/sdb1")));
        const QString row = f.view.rows.value(1);
        EXPECT_FALSE(row.contains(QStringLiteral("Complete"))) << row.toStdString();
        if (cancel) {
            EXPECT_FALSE(c.contains("pkexec mount -o nouuid /dev/sdb1 " + to));
            for (const auto &m : f.dialogs.messages)
                EXPECT_FALSE(m.text().contains(rfitcopyfailstr)) << m.text().toStdString();
        } else {
            EXPECT_EQ(r.failed, QStringList({"sdb1"}));
            EXPECT_TRUE(row.contains(QStringLiteral(" [Failed "))) << row.toStdString();
            ASSERT_FALSE(f.dialogs.messages.isEmpty());
            const QString text = f.dialogs.messages[0].text();
            EXPECT_TRUE(text.contains(rfitcopyfailstr)) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("No space left on device"))) << text.toStdString();
        }
    }
}

// An xfs in the scratch file whose log still holds changes: a mount without
// replay would not show them, so its check refuses it before anything is
// made on the target; the step fails with xfs_repair's words.
TEST(FitRun, AnXfsWithChangesInItsLogIsRefusedBeforeItsCopy)
{
    Fixture f("xfs");
    f.runner.on("pkexec xfs_repair -n " + f.esc(f.scratch), captured("xfs-repair-n-dirty", f.scratch));
    const TRunResult r = f.run();
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.failed, QStringList({"sdb1"}));
    ASSERT_FALSE(f.dialogs.messages.isEmpty());
    EXPECT_TRUE(f.dialogs.messages[0].text().contains(QStringLiteral("valuable metadata changes in a log")))
        << f.dialogs.messages[0].text().toStdString();
    const QStringList c = f.commandsOnce();
    EXPECT_TRUE(c.contains("pkexec rm -f " + f.esc(f.scratch)));
    for (const QString &cmd : c)
        EXPECT_FALSE(cmd.contains(QLatin1String("mkfs")) || cmd.contains(QLatin1String("mount "))
                     || cmd.contains(QLatin1String(" cp ")))
            << cmd.toStdString();
}

// Drive to drive: the source's xfs read once into the scratch file in the
// given folder (the source only read), then made anew on the target and
// its files copied as from a set.
TEST(FitRun, ACloneReadsTheSourcesXfsIntoTheScratchFileAndCopiesItsFiles)
{
    Fixture f("xfs");
    QTemporaryDir scratchDir;
    TDrive *source = f.system.Add();
    source->DevName = QStringLiteral("sda");
    source->TableType = QStringLiteral("gpt");
    source->Action = acSource;
    addPart(source, "1", "xfs", 819200, 100000);
    addPart(source, "2", "swap", 102400)->Uuid = kUuid;
    f.in.kind = acClone;
    f.in.source = source;
    f.in.scratchFolder = scratchDir.path();
    f.scratch = scratchDir.path() + "/wrenbolt-scratch-sdb1.img";
    f.runner.on(QStringLiteral("pkexec sfdisk --dump /dev/sda"), kDump);
    f.runner.onMatch(QStringLiteral("^test -b /dev/sda && test -d /sys/block/sda$"), ScriptedAnswer{});
    f.runner.on(QStringLiteral("pkexec lsblk -nio mountpoint /dev/sda1"), QByteArray());
    f.runner.onMatch(QStringLiteral("^pkexec truncate -s 819200K "), ScriptedAnswer{});
    f.addDefaultRules();
    TRun run(f.view, f.in);
    const TRunResult r = run.runClone();
    EXPECT_TRUE(r.complete) << f.dialogs.messages.value(0).text().toStdString();
    EXPECT_EQ(r.message, rclonefinstr);
    const QString from = f.esc(resizeMountFolder(f.scratch));
    const QString to = QStringLiteral("/mnt/wrenbolt/sdb1-resize");
    const QStringList expected{
        "pkexec rm /tmp/wrenbolt/*.log", "pkexec sfdisk --dump /dev/sda", "test -b /dev/sda && test -d /sys/block/sda",
        "cat /proc/swaps", "pkexec lsblk -nio mountpoint /dev/sda1", "test -b /dev/sdb && test -d /sys/block/sdb",
        "cat /proc/swaps", "pkexec sfdisk /dev/sdb < /tmp/wrenbolt/fitted.sfdisk", "pkexec partx -u /dev/sdb",
        "udevadm settle --timeout=10", f.node("sdb1"), "pkexec truncate -s 819200K " + f.esc(f.scratch),
        "set -o pipefail; pkexec partclone.xfs -F -b --logfile " + f.esc(cloneLogFileName(QStringLiteral("sdb1-scratch")))
            + " -s /dev/sda1 -O " + f.esc(f.scratch),
        "pkexec xfs_repair -n " + f.esc(f.scratch), "pkexec blkid -p -o export " + f.esc(f.scratch),
        "pkexec mkdir -p " + from + " " + to, "pkexec mount -r -o loop,norecovery,nouuid " + f.esc(f.scratch) + " " + from,
        "pkexec mkfs.xfs -f -m uuid=3ec31531-23eb-4fbe-ab01-719a591a95cd -L xfs\\ data /dev/sdb1",
        "pkexec mount -o nouuid /dev/sdb1 " + to, "pkexec cp -a --preserve=all " + from + "/. " + to + "/",
        "pkexec umount " + to, "pkexec umount " + from, "pkexec rmdir " + from + " " + to, f.node("sdb1"),
        "pkexec xfs_repair -n /dev/sdb1", "pkexec rm -f " + f.esc(f.scratch), f.node("sdb2"),
        "pkexec mkswap -U " + kUuid + " /dev/sdb2"};
    EXPECT_EQ(f.commandsOnce().join(u'\n').toStdString(), expected.join(u'\n').toStdString());
}
