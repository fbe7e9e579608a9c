// The restore and clone runs on a recording view, every command answered by
// the strict scripted runner. The set: sda with an ext4 (sda1) and swap
// (sda2), compressed; the target sdb with its swap active. Each case checks
// the command lines in order, or a refusal that writes nothing, and the end
// message and swap state.
#include "run.h"

#include "backupset.h"
#include "drives.h"
#include "il8nstrings.h"
#include "partitions.h"
#include "recording_dialogs.h"
#include "recording_view.h"
#include "scripted_runner.h"
#include "targetprep.h"
#include "utilities.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace il8nstrings;

namespace {

// Only sdb2 gets this UUID, through mkswap -U; the set's swap partition has no image, so its
// identity is all that is carried over.
const QString kUuid = QStringLiteral("0a1b2c3d-1111-4222-8333-444455556666");
// The sums in the tests below rest on these numbers. sda1 ends where sda2 starts (2048 + 1638400 =
// 1640448), and sda2 ends before sector 1845248. The last usable sector 2457566 plus the 33
// sectors of the backup GPT gives a drive of 2457600 sectors.
const QByteArray kDump = "label: gpt\nlabel-id: 11111111-2222-3333-4444-555555555555\ndevice: /dev/sda\n"
                         "unit: sectors\nfirst-lba: 34\nlast-lba: 2457566\n\n"
                         "/dev/sda1 : start=        2048, size=     1638400, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n"
                         "/dev/sda2 : start=     1640448, size=      204800, type=0657FD6D-A4AB-43C4-84E5-0933C84B4F4F\n";
// sdc2 belongs to a drive that takes no part in the run, so a swapoff that reached beyond the
// target would show up in the command list.
const QString kSwaps = QStringLiteral("Filename\tType\tSize\tUsed\tPriority\n"
                                      "/dev/sdb2                               partition\t102396\t0\t-2\n"
                                      "/dev/sdc2                               partition\t102396\t0\t-3\n");

// The ASSERT returns from this helper only, not from the test that called it. The file is flushed
// and closed when f goes out of scope.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// The drive's DevName must be set before this is called, because DevPrefix is built from it here.
// The returned pointer lets the caller set further fields, such as the swap UUID.
TPart *addPart(TDrive *d, const char *number, const char *fs, int64_t used = 0)
{
    TPart *p = d->Parts.Add();
    p->DevPrefix = d->DevName + d->PartPrefix;
    p->Number = QString::fromLatin1(number);
    p->FsType = QString::fromLatin1(fs);
    p->SizeBlocks = 800000;
    p->UsedBlocks = used;
    return p;
}

// Points the program's globals at a drive list and a set of its own and puts them back at the end.
// A case changes the set, the target or the input first and calls run() last.
struct Fixture {
    ScriptedRunner runner;
    RecordingDialogs dialogs;
    RecordingView view;
    QTemporaryDir dir;
    QString set;
    TSystem system;
    // These initialisers save the globals before the constructor body replaces them, so the
    // assignments must stay in the body.
    TSystem *oldList = DriveList;
    TBackSet oldSet = RestoreBackSet;
    int oldWait = partitionNodeWaitMs;
    TDrive backup;
    TDrive *target = nullptr;
    TRunInput in;

    Fixture()
    {
        // Together with the rules below this pins down the exact command lines: a command that
        // differs finds no rule meant for it.
        runner.setStrict(true);
        // No real waiting for partition nodes, so the case whose node stays away does not slow the
        // tests down.
        partitionNodeWaitMs = 0;
        DriveList = &system;
        RestoreBackSet = seComp;
        // The space in the name makes the quoting of the path matter in each command line that
        // holds it.
        set = dir.filePath(QStringLiteral("my set.backup"));
        writeFile(sfdiskFileName(set), kDump);
        writeFile(grubFileName(set), QByteArray(1047552, '\0'));
        // Only sda1 has an image. The swap partition is made anew by mkswap and needs none.
        writeFile(imageFileName(set, QStringLiteral("sda1")) + ".gz", "image");
        backup.DevName = QStringLiteral("sda");
        addPart(&backup, "1", "ext4", 300000);
        addPart(&backup, "2", "swap")->Uuid = kUuid;
        target = system.Add();
        target->DevName = QStringLiteral("sdb");
        // This is 2457600 sectors of 512 bytes, exactly what the saved table needs, with none to
        // spare. The refusal cases make the target only a few blocks smaller to fall below it.
        target->SizeBlocks = 1228800; // 1200 MiB: room for the table
        target->Action = acTarget;
        addPart(target, "1", "ext4");
        addPart(target, "2", "swap");
        in.kind = acRestore;
        in.fileName = set;
        in.source = &backup;
        in.target = target;
        in.backSet = seComp;
        // The ticks stand in step order: the partition table, then sdb1, then sdb2. The steps of
        // the result use the same indexes.
        in.selectMap = {true, true, true};
    }
    // Runs before the members are destroyed, so DriveList no longer points at system when system
    // goes.
    ~Fixture()
    {
        DriveList = oldList;
        RestoreBackSet = oldSet;
        partitionNodeWaitMs = oldWait;
    }
    QString esc(const QString &s) const { return shellEscape(s); }
    // A partition has a block node under /dev too, but no entry of its own directly under
    // /sys/block, so the second test is the one that tells a whole drive from a partition.
    QString kernelDrive(const QString &drive) const
    {
        return "test -b /dev/" + drive + " && test -d /sys/block/" + drive;
    }
    // The sysfs path goes through sdb, so the check also proves that the partition belongs to the
    // target drive. It fits partitions of sdb only.
    QString node(const QString &part) const
    {
        return "test -b /dev/" + part + " && test -e /sys/class/block/sdb/" + part + "/partition";
    }
    // Built with the program's own RestoreStr, so the tests check when the line is run and for
    // which drive, not how it is put together. It reads RestoreBackSet at the time of the call.
    // With pipefail, a failure early in the pipe is not hidden by a later command that succeeds.
    QString restoreLine() const
    {
        return "set -o pipefail; " + backup.Parts.Items(0)->RestoreStr(set, QStringLiteral("sdb"), RestoreBackSet, RestoreCompressor);
    }
    // The answers of a good run; rules a case added before win.
    void addDefaultRules()
    {
        runner.on(QStringLiteral("pkexec rm /tmp/wrenbolt/*.log"), QByteArray());
        runner.on(QStringLiteral("cat /proc/swaps"), kSwaps.toUtf8());
        // Covers sda as well, because a clone checks its source drive in the same way.
        runner.onMatch(QStringLiteral("^test -b /dev/sd[ab] && test -d /sys/block/sd[ab]$"), ScriptedAnswer{});
        // Names sdb2 alone, so switching sdc2 off or on has no answer here.
        runner.onMatch(QStringLiteral("^pkexec swapo(ff|n) /dev/sdb2$"), ScriptedAnswer{});
        // Empty output with success means that the partition is not mounted.
        runner.onMatch(QStringLiteral("^pkexec lsblk -nio mountpoint /dev/sd[ab][0-9]$"), ScriptedAnswer{});
        runner.onMatch(QStringLiteral("^pkexec sfdisk /dev/sdb < "), ScriptedAnswer{});
        runner.on(QStringLiteral("pkexec partx -u /dev/sdb"), QByteArray());
        runner.on(QStringLiteral("udevadm settle --timeout=10"), QByteArray());
        // The space after the digit keeps this to the partition checks; the whole-drive check has
        // no digit and is answered by its own rule above.
        runner.onMatch(QStringLiteral("^test -b /dev/sdb[0-9] "), ScriptedAnswer{});
        // Not anchored, since the line starts with "set -o pipefail" and partclone stands further
        // along in the pipe.
        runner.onMatch(QStringLiteral("partclone"), ScriptedAnswer{});
        runner.onMatch(QStringLiteral("^pkexec mkswap "), ScriptedAnswer{});
    }
    // The default rules are added last so that those of a case come first and win. A case must
    // therefore add its own rules before calling this.
    TRunResult run()
    {
        addDefaultRules();
        TRun r(view, in);
        return r.runRestore();
    }
    // The commands, each question that runToString repeats while a command
    // prints nothing (old logs removed, a partition not mounted) once.
    QStringList commandsOnce() const
    {
        // Drops a command only when it equals the one just before it: A, A, B, A becomes A, B, A.
        // The node check before and the one after a restore thus both stay in the list, while
        // back-to-back repeats of a command look like one.
        QStringList c;
        for (const QString &cmd : runner.commands())
            if (c.isEmpty() || c.last() != cmd) c << cmd;
        return c;
    }
    // Whether any command wrote to a drive.
    QStringList writes() const
    {
        // Found by parts of the line. "sfdisk /dev/" takes in writing a table but not "sfdisk
        // --dump /dev/sda", which only reads. Switching swap off or unmounting does not count as a
        // write.
        QStringList w;
        for (const QString &c : runner.commands())
            if (c.contains(QLatin1String("sfdisk /dev/")) || c.contains(QLatin1String("partclone"))
                || c.contains(QLatin1String("mkswap")) || c.contains(QLatin1String(" dd ")))
                w << c;
        return w;
    }
};

// The text goes to the error output and the status is not zero; a plain ScriptedAnswer{} stands
// for success without output.
ScriptedAnswer failing(const QByteArray &err, int status = 1)
{
    ScriptedAnswer a;
    a.err = err;
    a.exitStatus = status;
    return a;
}

} // namespace

TEST(RestoreRun, StepsInOrderOnTheTargetsOwnDevices)
{
    Fixture f;
    const TRunResult r = f.run();
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.message, rrestfinishstr);
    // value(0) gives an empty message when the list is empty, so the text after << can be built
    // even when the check holds.
    EXPECT_TRUE(f.dialogs.messages.isEmpty()) << f.dialogs.messages.value(0).text().toStdString();
    // Only the target's own swap (sdb2, not sdc2) goes off and back on; the
    // table goes first, the nodes are awaited, swap is made with its UUID.
    EXPECT_EQ(f.commandsOnce().join(u'\n').toStdString(),
              QStringList({"pkexec rm /tmp/wrenbolt/*.log", f.kernelDrive("sdb"), "cat /proc/swaps", "pkexec swapoff /dev/sdb2",
                           "pkexec lsblk -nio mountpoint /dev/sdb1",
                           "pkexec sfdisk /dev/sdb < " + f.esc(sfdiskFileName(f.set)), "pkexec partx -u /dev/sdb",
                           "udevadm settle --timeout=10", f.node("sdb1"), f.restoreLine(), f.node("sdb1"), f.node("sdb2"),
                           "pkexec mkswap -U " + kUuid + " /dev/sdb2", "pkexec swapon /dev/sdb2"})
                  .join(u'\n')
                  .toStdString());
    // Row 0 is the partition table, so row 1 is the first partition, shown under its name on the
    // target and not as sda1.
    EXPECT_EQ(f.view.rows.value(1).left(4), QStringLiteral("sdb1"));
    EXPECT_TRUE(f.view.captions.contains(QStringLiteral("Restore sdb2")));
}

// Every refusal comes before anything is written, says what is wrong and
// switches nothing off (or back on what it did).
struct Refusal {
    // Also becomes the last part of the test's name, so it has to be unique and made of letters
    // and digits.
    const char *name;
    // Called on a finished fixture before the default rules are added, so a rule set here beats
    // the default one.
    std::function<void(Fixture &)> arrange;
    // Takes the fixture because many of the messages hold a path in its temporary folder, which
    // differs from run to run.
    std::function<QString(const Fixture &)> said; // a text the message holds
};

class RestoreRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(RestoreRefusals, NothingIsWritten)
{
    Fixture f;
    GetParam().arrange(f);
    const TRunResult r = f.run();
    EXPECT_FALSE(r.complete);
    // Both partitions count as failed although no step began. The partition table is not in this
    // list, and the end message names no partition.
    EXPECT_EQ(r.failed, QStringList({"sdb1", "sdb2"}));
    EXPECT_EQ(r.message, QStringLiteral("Restore: nothing was written"));
    EXPECT_TRUE(f.writes().isEmpty()) << f.writes().join(u'\n').toStdString();
    // Must be an ASSERT: last() on an empty list is undefined.
    ASSERT_FALSE(f.dialogs.messages.isEmpty());
    const QString text = f.dialogs.messages.last().text();
    EXPECT_TRUE(text.contains(GetParam().said(f))) << text.toStdString();
    // What went off comes on again; a swapoff that failed left it on.
    const int off = f.runner.count(QStringLiteral("pkexec swapoff /dev/sdb2"));
    // Refusals that come before the swap is touched give 0 and 0. A mounted partition is found
    // only after swapoff, so that case gives 1 and 1.
    const int on = f.runner.count(QStringLiteral("pkexec swapon /dev/sdb2"));
    // Converted to std::string because == on two char pointers would compare addresses. In the
    // SwapStaysOn case the failed swapoff is still counted in off, so 0 is named there.
    EXPECT_EQ(on, std::string(GetParam().name) == "SwapStaysOn" ? 0 : off);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreRefusals,
    ::testing::Values(
        Refusal{"MissingImage",
                [](Fixture &f) { QFile::remove(imageFileName(f.set, "sda1") + ".gz"); },
                [](const Fixture &f) { return rimagemissingstr + " " + imageFileName(f.set, "sda1") + ".gz"; }},
        Refusal{"MissingFirstPiece",
                [](Fixture &f) {
                    // The run's input and the global are set together, as the fixture does; the
                    // destructor puts the global back. The unsplit .gz image stays in the folder
                    // and does not stand in for the missing pieces.
                    f.in.backSet = RestoreBackSet = seSplit;
                    writeFile(imageFileName(f.set, "sda1") + ".01", "piece");
                },
                [](const Fixture &f) { return rimagemissingstr + " " + imageFileName(f.set, "sda1") + ".00"; }},
        Refusal{"PieceAfterAGap",
                [](Fixture &f) {
                    f.in.backSet = RestoreBackSet = seBoth;
                    // Pieces 00 and 02 without 01: counting from 00 stops at the gap, and the
                    // piece behind it is the one named.
                    writeFile(imageFileName(f.set, "sda1") + ".gz.00", "piece");
                    writeFile(imageFileName(f.set, "sda1") + ".gz.02", "piece");
                },
                [](const Fixture &f) { return rimageextrastr + " " + imageFileName(f.set, "sda1") + ".gz.02"; }},
        // The set's folder may have been prepared by anyone: a link or a
        // FIFO among its files is never read (named before anything runs).
        Refusal{"ImageIsALink",
                [](Fixture &f) {
                    const QString image = imageFileName(f.set, "sda1") + ".gz";
                    // The name has to be free first, since a link is not made over an existing
                    // file.
                    QFile::remove(image);
                    ASSERT_TRUE(QFile::link(f.dir.filePath("my set.sfdisk"), image));
                },
                [](const Fixture &f) { return rimagenotplainstr + " " + imageFileName(f.set, "sda1") + ".gz"; }},
        Refusal{"PieceIsAFifo",
                [](Fixture &f) {
                    f.in.backSet = RestoreBackSet = seSplit;
                    // The first piece is a plain file, so the case shows that the later pieces are
                    // looked at as well. Opening a FIFO to read would block until something writes
                    // to it.
                    writeFile(imageFileName(f.set, "sda1") + ".00", "piece");
                    ASSERT_EQ(::mkfifo(QFile::encodeName(imageFileName(f.set, "sda1") + ".01").constData(), 0644), 0);
                },
                [](const Fixture &f) { return rimagenotplainstr + " " + imageFileName(f.set, "sda1") + ".01"; }},
        Refusal{"TableIsALink",
                [](Fixture &f) {
                    const QString table = sfdiskFileName(f.set);
                    // The link leads to the same valid table, so its being a link is the only
                    // possible ground for the refusal.
                    ASSERT_TRUE(QFile::rename(table, f.dir.filePath("elsewhere.sfdisk")));
                    ASSERT_TRUE(QFile::link(f.dir.filePath("elsewhere.sfdisk"), table));
                },
                [](const Fixture &f) { return rnotplainstr + "\n" + sfdiskFileName(f.set); }},
        Refusal{"BootCodeIsAFifo",
                [](Fixture &f) {
                    QFile::remove(grubFileName(f.set));
                    ASSERT_EQ(::mkfifo(QFile::encodeName(grubFileName(f.set)).constData(), 0644), 0);
                },
                [](const Fixture &f) { return rnotplainstr + "\n" + grubFileName(f.set); }},
        Refusal{"TargetTooSmall", [](Fixture &f) { f.target->SizeBlocks = 1228782; },
                [](const Fixture &) { return QStringLiteral("/dev/sdb is too small"); }},
        // The saved last usable sector lies on the target, the backup
        // table behind it would not.
        Refusal{"BackupTableBeyondTheTarget", [](Fixture &f) { f.target->SizeBlocks = 1228790; },
                [](const Fixture &) {
                    // 1228790 blocks are 2457580 sectors. Sector 2457566 still fits, but only 13
                    // sectors follow it where the backup table takes 33. In the case above,
                    // 1228782 blocks are 2457564 sectors, so even the last usable sector lies
                    // outside.
                    return QStringLiteral("/dev/sdb is too small for the partition table: it has 2457580 sectors, the table needs 2457600.");
                }},
        // A partition array whose size in bytes overflows int64_t.
        Refusal{"TableLengthBeyondTheTarget",
                [](Fixture &f) {
                    // A copy, because replace() changes the array in place and kDump is const.
                    QByteArray dump = kDump;
                    // 72057594037927936 is 2 to the 56th; at 128 bytes for each entry the array
                    // would be 2 to the 63rd bytes, one more than int64_t holds.
                    writeFile(sfdiskFileName(f.set), dump.replace("last-lba: 2457566\n",
                                                                  "last-lba: 2457566\ntable-length: 72057594037927936\n"));
                },
                [](const Fixture &) { return QStringLiteral("it has 2457600 sectors, the table says table-length: 72057594037927936"); }},
        Refusal{"OtherSectorSize", [](Fixture &f) { f.target->SectorSize = 4096; },
                [](const Fixture &) { return QStringLiteral("of 4096 bytes"); }},
        Refusal{"SwapStaysOn",
                [](Fixture &f) { f.runner.on("pkexec swapoff /dev/sdb2", failing("swapoff: /dev/sdb2: Device or resource busy\n")); },
                [](const Fixture &) { return rswapoffstr + " /dev/sdb2"; }},
        Refusal{"PartitionStaysMounted",
                [](Fixture &f) {
                    // Beats the default rule that reports nothing mounted. Both the plain and the
                    // lazy umount have to fail, or the run would go on to write.
                    f.runner.on("pkexec lsblk -nio mountpoint /dev/sdb1", QByteArray("/media/user/data\n"));
                    f.runner.on("pkexec umount -l /dev/sdb1", failing("umount: /media/user/data: target is busy.\n", 32));
                    // Anchored at both ends so that it answers the plain form only.
                    f.runner.onMatch("^pkexec umount /dev/sdb1$", failing("umount: /media/user/data: target is busy.\n", 32));
                },
                [](const Fixture &) { return rumountfailstr + " /dev/sdb1"; }},
        // A target the kernel does not list as a drive (a partition passed
        // off as one) is never written.
        Refusal{"TargetNotAKernelDrive",
                [](Fixture &f) { f.runner.on(f.kernelDrive("sdb"), failing("")); },
                [](const Fixture &) { return QString(rnotadrivestr).replace("[drive]", "/dev/sdb"); }}),
    [](const ::testing::TestParamInfo<Refusal> &i) { return std::string(i.param.name); });

TEST(RestoreRun, PartitionNodeThatNeverAppearsFailsItsStep)
{
    Fixture f;
    // Holds for each time the node is asked for. The table has been written by then, so this is a
    // failed step and not a refusal: sdb1 alone fails and the run goes on to the swap partition.
    f.runner.on(f.node("sdb1"), failing(""));
    const TRunResult r = f.run();
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.failed, QStringList{"sdb1"});
    EXPECT_EQ(r.message, QStringLiteral("Restore incomplete, failed: sdb1"));
    EXPECT_EQ(f.view.lastCaption(), r.message);
    // Step 1 is sdb1, as step 0 is the table.
    EXPECT_TRUE(r.steps.at(1).state == ssFailed);
    EXPECT_TRUE(f.runner.commands().filter(QStringLiteral("partclone")).isEmpty());
    ASSERT_EQ(f.dialogs.messages.size(), 1);
    EXPECT_TRUE(f.dialogs.messages[0].text().contains(QStringLiteral("/dev/sdb1 is not there on /dev/sdb")));
    EXPECT_EQ(f.runner.commands().last(), QStringLiteral("pkexec swapon /dev/sdb2"));
}

// The drive pulled out while partclone wrote: partclone says success (what
// it wrote went into a plain file it made under /dev); the step fails, that
// file goes, and only this partition is named.
TEST(RestoreRun, PartitionNodeThatGoesDuringItsStepFailsIt)
{
    Fixture f;
    int asked = 0;
    // The line is escaped because onCall takes a pattern. The first check, before partclone,
    // succeeds; the second, after it, fails. The same command gets two answers, which a fixed rule
    // could not give.
    f.runner.onCall(QRegularExpression::escape(f.node("sdb1")), [&asked](const QString &) {
        return ++asked == 1 ? ScriptedAnswer{} : failing("");
    });
    // "-type f" keeps this to a plain file: if the drive has come back and sdb1 is a block node
    // again, it is not deleted.
    const QString removal = QStringLiteral("pkexec find /dev -maxdepth 1 -type f -name sdb1 -delete");
    f.runner.on(removal, QByteArray());
    const TRunResult r = f.run();
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.failed, QStringList{"sdb1"});
    EXPECT_EQ(r.steps.at(1).state, ssFailed);
    const QStringList c = f.runner.commands();
    ASSERT_EQ(c.count(removal), 1);
    // The file can only be removed once partclone has ended, since partclone is what makes it.
    EXPECT_GT(c.indexOf(removal), c.indexOf(f.restoreLine()));
    ASSERT_EQ(f.dialogs.messages.size(), 1);
    EXPECT_TRUE(f.dialogs.messages[0].text().contains(
        QStringLiteral("/dev/sdb1 went from /dev/sdb while it was written; it was not written whole")))
        << f.dialogs.messages[0].text().toStdString();
}

// Without a table the partitions have no place to go, so the steps behind it are not run but are
// still named as failed. The swap that was switched off must come on again all the same.
TEST(RestoreRun, FailedTableStepStopsAndSwitchesSwapBackOn)
{
    Fixture f;
    // The pattern stops before the file name, so it holds wherever the table is read from.
    f.runner.onMatch(QStringLiteral("^pkexec sfdisk /dev/sdb < "), failing("sfdisk: Failed to add #1 partition\n"));
    const TRunResult r = f.run();
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.message, QStringLiteral("Restore incomplete, failed: Partition table, sdb1, sdb2"));
    EXPECT_TRUE(r.steps.at(0).state == ssFailed);
    EXPECT_TRUE(f.runner.commands().filter(QStringLiteral("partclone")).isEmpty());
    EXPECT_EQ(f.runner.commands().last(), QStringLiteral("pkexec swapon /dev/sdb2"));
}

TEST(RestoreRun, FailedPartitionAndSwapOverAFilesystemNamedAtTheEnd)
{
    Fixture f;
    // Table unticked: sdb2 now holds ext4, so no swap area is made over it.
    f.in.selectMap = {false, true, true};
    f.target->Parts.Items(1)->FsType = QStringLiteral("ext4");
    // A failed image does not end the run: sdb2 is still reached and fails for a reason of its
    // own.
    f.runner.onMatch(QStringLiteral("partclone"), failing("read ERROR: no such file\n"));
    const TRunResult r = f.run();
    EXPECT_EQ(r.message, QStringLiteral("Restore incomplete, failed: sdb1, sdb2"));
    // sdb2 is refused before any command is run for it, so its ext4 is left as it was.
    EXPECT_TRUE(f.runner.commands().filter(QStringLiteral("mkswap")).isEmpty());
    EXPECT_TRUE(f.runner.commands().filter(QStringLiteral("sfdisk")).isEmpty());
    // The table row never changes; the swap row turned to failed.
    EXPECT_TRUE(r.steps.at(0).state == ssNotSelected);
    EXPECT_TRUE(r.steps.at(2).state == ssFailed);
}

TEST(RestoreRun, CloneFromFileFitsTheTableToTheTarget)
{
    Fixture f;
    f.in.kind = acCloneF;
    // 2000000 blocks are 4000000 sectors. Less the 33 of the backup table, the last usable sector
    // is 4000000 - 33 - 1 = 3999966, the number looked for below.
    f.target->SizeBlocks = 2000000;
    const TRunResult r = f.run();
    EXPECT_EQ(r.message, rcloneffinstr);
    EXPECT_TRUE(f.runner.commands().contains(QStringLiteral("pkexec sfdisk /dev/sdb < /tmp/wrenbolt/temp.sfdisk")));
    // Really written by the run, although the commands are only scripted. The path is fixed and
    // lies outside the fixture's folder, and the clone case uses the same one.
    QFile t(QStringLiteral("/tmp/wrenbolt/temp.sfdisk"));
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    // The line breaks on both sides make sure that the whole line matches and not just the start
    // of a longer number.
    EXPECT_TRUE(t.readAll().contains("\nlast-lba: 3999966\n"));
}

TEST(TargetPrep, SplitPieceNamesAndTableRoom)
{
    // The names follow the numeric suffixes of split, which grow by two digits before they run
    // out: 00 to 89 are 90 names, 9000 to 9899 are the next 900, and piece 990 starts at 990000.
    // Names in this order also sort in the order of the pieces.
    EXPECT_EQ(splitPieceSuffix(0), QStringLiteral("00"));
    EXPECT_EQ(splitPieceSuffix(89), QStringLiteral("89"));
    EXPECT_EQ(splitPieceSuffix(90), QStringLiteral("9000"));
    EXPECT_EQ(splitPieceSuffix(989), QStringLiteral("9899"));
    EXPECT_EQ(splitPieceSuffix(990), QStringLiteral("990000"));
    const QStringList dump = QString::fromUtf8(kDump).split(u'\n');
    // Written as saved: the whole original drive; fitted: the partitions and
    // the backup table behind them, in the target's sectors.
    EXPECT_EQ(sectorsNeeded(dump, false, 512), 2457600);
    // The end of sda2 is 1640448 + 204800 = 1845248. Behind it come 128 entries of 128 bytes,
    // which is 32 sectors, and one for the header.
    EXPECT_EQ(sectorsNeeded(dump, true, 512), 1845248 + 33);
    // The same 16384 bytes of entries take 4 sectors of 4096 bytes, plus one for the header. The
    // partition numbers are taken as they stand and not converted.
    EXPECT_EQ(sectorsNeeded(dump, true, 4096), 1845248 + 5);
    // Text that holds no table gives -1, which sets it apart from a table that needs little room.
    EXPECT_EQ(sectorsNeeded({QStringLiteral("garbage")}, true, 512), -1);
    // Lists the swap areas of every drive and skips the heading; choosing those of the target is
    // left to the caller.
    EXPECT_EQ(activeSwapAreas(kSwaps), QStringList({"/dev/sdb2", "/dev/sdc2"}));
}

// The numbers of a saved table lie on the target or the table is refused,
// naming the line, before any sum is made of them: a number beyond the drive
// or beyond int64_t, negative, or one whose sums would overflow (a huge
// partition array, a start at the end of int64_t).
TEST(TargetPrep, TableNumbersBeyondTheTargetAreRefused)
{
    TDrive target;
    target.DevName = QStringLiteral("sdb");
    target.SizeBlocks = 1228800; // 2457600 sectors
    // The two refusals differ in their message: small means a number that can be read but lies
    // beyond the drive, unreadable one that cannot be used as a number at all.
    enum Verdict { fits, small, unreadable };
    struct Case {
        // The text from is replaced by to in kDump. An empty from leaves the table as it is, an
        // empty to takes the text out.
        const char *what, *from, *to;
        bool fitted; // written fitted to the target (clone from file)
        Verdict verdict;
    };
    // The spaces must match those in kDump exactly, or the text is not found.
    const char *kSize2 = "size=      204800";
    const char *kStart2 = "start=     1640448";
    const char *kLast = "last-lba: 2457566";
    // The drive has 2457600 sectors, so 2457601 is the first value beyond it. 9223372036854775807
    // is the largest int64_t and still reads as a number, hence small; 99999999999999999999 does
    // not fit and is unreadable. A last-lba beyond the drive is refused only as saved, since
    // fitting replaces that line, while first-lba counts in both ways.
    const Case cases[] = {
        {"as saved", "", "", false, fits},
        {"fitted", "", "", true, fits},
        {"start beyond the drive", kStart2, "start=2457601", false, small},
        {"start at the end of int64_t", kStart2, "start=9223372036854775807", true, small},
        {"start beyond int64_t", kStart2, "start=99999999999999999999", true, unreadable},
        {"negative start", kStart2, "start=-1640448", true, unreadable},
        {"start without digits", kStart2, "start=0x1000", true, unreadable},
        {"size beyond the drive", kSize2, "size=2457601", true, small},
        {"size at the end of int64_t", kSize2, "size=9223372036854775807", true, small},
        {"no size", ", size=      204800", "", true, unreadable},
        {"table-length 128", kLast, "last-lba: 2457566\ntable-length: 128", false, fits},
        {"table-length 0", kLast, "last-lba: 2457566\ntable-length: 0", true, unreadable},
        {"array whose bytes overflow", kLast, "last-lba: 2457566\ntable-length: 72057594037927936", true, small},
        {"array beyond the drive", kLast, "last-lba: 2457566\ntable-length: 2457601", true, small},
        {"first-lba beyond the drive", "first-lba: 34", "first-lba: 9223372036854775807", true, small},
        {"last-lba beyond the drive, as saved", kLast, "last-lba: 9223372036854775807", false, small},
        {"last-lba not a number, as saved", kLast, "last-lba: 24575x6", false, unreadable},
        {"last-lba beyond the drive, fitted", kLast, "last-lba: 9223372036854775807", true, fits},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString text = QString::fromUtf8(kDump);
        if (*c.from) {
            // Stops the test when a text no longer occurs in kDump; the replacement would
            // otherwise do nothing and the case would check the plain table.
            ASSERT_TRUE(text.contains(QString::fromUtf8(c.from)));
            text.replace(QString::fromUtf8(c.from), QString::fromUtf8(c.to));
        }
        const QStringList dump = text.split(u'\n');
        const QString why = tableFitProblem(dump, c.fitted, target);
        EXPECT_EQ(why.isEmpty(), c.verdict == fits) << why.toStdString();
        // Both give the same answer in each case, so these refusals come from the check of the
        // single numbers and not from a later sum.
        EXPECT_EQ(tableNumberProblem(dump, c.fitted, target), why);
        // The line to be named is found by the last line of the new text: for "last-lba: 2457566"
        // followed by "table-length: 0" that is "table-length: 0". Where text was only taken out,
        // it is the line of sda2.
        if (c.verdict == fits) continue;
        // The message says why and names the line (and for a number beyond
        // the drive, the drive and its size).
        const QString changed = dump.filter(QString::fromUtf8(*c.to ? c.to : "/dev/sda2").section(u'\n', -1)).value(0);
        const QString said = c.verdict == small
                                 ? "The target drive /dev/sdb is too small for the partition table: it has 2457600 sectors, the table says " + changed
                                 : rtablereadstr + " " + changed;
        EXPECT_EQ(why, said);
        // The room it needs is counted without overflowing.
        EXPECT_GE(sectorsNeeded(dump, c.fitted, 512), 0);
    }
}

// A zstd set's images end in .zst: its pieces are found there, and what is
// missing is named with that ending.
TEST(TargetPrep, ImageFilesOfAZstdSet)
{
    QTemporaryDir dir;
    const QString set = dir.filePath(QStringLiteral("z.backup"));
    TDrive d;
    d.DevName = QStringLiteral("sda");
    TPart *p = addPart(&d, "1", "ext4");
    const QString image = imageFileName(set, QStringLiteral("sda1"));
    EXPECT_EQ(imageFileProblems(set, *p, seComp, cmZstd), QStringList{rimagemissingstr + " " + image + ".zst"});
    writeFile(image + ".zst", "image");
    EXPECT_TRUE(imageFileProblems(set, *p, seComp, cmZstd).isEmpty());
    // The compressor passed in decides the ending; the .zst image lying there is not taken for a
    // gzip one.
    EXPECT_EQ(imageFileProblems(set, *p, seComp, cmGzip), QStringList{rimagemissingstr + " " + image + ".gz"});
    // The unsplit .zst file from before stays in the folder and is no problem for a split set.
    writeFile(image + ".zst.00", "piece");
    writeFile(image + ".zst.01", "piece");
    EXPECT_TRUE(imageFileProblems(set, *p, seBoth, cmZstd).isEmpty());
    // Piece 02 is left out, so 03 lies behind a gap. Only the piece behind the gap is listed.
    writeFile(image + ".zst.03", "piece");
    EXPECT_EQ(imageFileProblems(set, *p, seBoth, cmZstd), QStringList{rimageextrastr + " " + image + ".zst.03"});
}

// ---------------------------------------------------------------------------
// Clone

TEST(CloneRun, StepsInOrderAndRefusals)
{
    Fixture f;
    // The source is put into the same drive list as the target, whereas a restore uses a backup
    // drive outside the list.
    TDrive *source = f.system.Add();
    source->DevName = QStringLiteral("sda");
    source->TableType = QStringLiteral("gpt");
    source->Action = acSource;
    addPart(source, "1", "ext4", 1000);
    addPart(source, "2", "swap")->Uuid = kUuid;
    f.in.kind = acClone;
    f.in.source = source;
    // Answers both times the clone asks for the table: once before the checks and once just before
    // writing.
    f.runner.on(QStringLiteral("pkexec sfdisk --dump /dev/sda"), kDump);
    // Added by hand because the fixture's run() calls runRestore.
    f.addDefaultRules();
    {
        TRun run(f.view, f.in);
        const TRunResult r = run.runClone();
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.message, rclonefinstr);
        // The source is checked before the target is touched. No swap of sda is active, so only
        // sdb2 goes off. The table is dumped again after the target is freed and goes through a
        // temporary file.
        EXPECT_EQ(f.commandsOnce().join(u'\n').toStdString(),
                  QStringList({"pkexec rm /tmp/wrenbolt/*.log", "pkexec sfdisk --dump /dev/sda", f.kernelDrive("sda"),
                               "cat /proc/swaps", "pkexec lsblk -nio mountpoint /dev/sda1", f.kernelDrive("sdb"),
                               "cat /proc/swaps", "pkexec swapoff /dev/sdb2",
                               "pkexec lsblk -nio mountpoint /dev/sdb1", "pkexec sfdisk --dump /dev/sda",
                               "pkexec sfdisk /dev/sdb < /tmp/wrenbolt/temp.sfdisk", "pkexec partx -u /dev/sdb",
                               "udevadm settle --timeout=10", f.node("sdb1"),
                               "set -o pipefail; " + source->Parts.Items(0)->CloneStr(QStringLiteral("sdb")),
                               f.node("sdb1"), f.node("sdb2"), "pkexec mkswap -U " + kUuid + " /dev/sdb2",
                               "pkexec swapon /dev/sdb2"})
                      .join(u'\n')
                      .toStdString());
    }
    // Another sector size, or a drive too small: nothing is written.
    for (auto change : std::initializer_list<std::function<void()>>{
             [&] { f.target->SectorSize = 4096; }, [&] { f.target->SectorSize = 512; f.target->SizeBlocks = 900000; }}) {
        // Both changes act on the same fixture, in order. The second sets the sector size back to
        // 512 so that only the size of the drive is left as a reason: 900000 blocks are 1800000
        // sectors, and sda2 ends at 1845248.
        change();
        // The successful clone above did write, and its commands would otherwise be counted in the
        // check that nothing was written.
        f.runner.clear();
        f.dialogs.messages.clear();
        RecordingView view;
        TRun run(view, f.in);
        const TRunResult r = run.runClone();
        EXPECT_FALSE(r.complete);
        EXPECT_EQ(r.message, QStringLiteral("Clone Drive to Drive: nothing was written"));
        EXPECT_TRUE(f.writes().isEmpty());
        // Exactly one message, so a refusal is not reported a second time at the end of the run.
        EXPECT_EQ(f.dialogs.messages.size(), 1);
    }
}
