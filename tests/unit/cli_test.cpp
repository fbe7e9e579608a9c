// The command line's refusals on the handmade system (scripted scan): each
// refused choice ends with the refusal's exit status and its message on
// standard error, before anything is written.
#include "cli.h"
#include "fdialog.h"
#include "run.h"
#include "backupset.h"
#include "handmade_system.h"
#include "recording_dialogs.h"
#include "scan_guard.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

struct CliRun {
    // Not an exit status of the program, so a run that never got one cannot pass for a finished
    // one.
    int status = -1;
    QString out;
    QString err;
    QStringList commands;
};

// Runs the command line on the handmade system. The destination's mount
// query answers folder once the scan is done (the partition is mounted
// there); fullDevice reports its filesystem as full; input is what the
// terminal answers.
CliRun runOn(const QStringList &args, const QString &folder, const QString &fullDevice = QString(),
             const QByteArray &input = QByteArray(), bool root = true)
{
    ScanGuard guard;
    ScriptedRunner r;
    // Shared by the two answers below. The os-prober query sets it, and from then on the mount
    // query reports the folder; before that each partition looks unmounted, as the scan expects of
    // the handmade system.
    bool scanned = false;
    r.onCall("^pkexec os-prober$", [&scanned](const QString &) {
        scanned = true;
        return ScriptedAnswer{fixture("handmade/inventory/sys-os-prober.txt"), {}};
    });
    r.onCall("^pkexec lsblk -nio mountpoint", [&](const QString &) {
        return ScriptedAnswer{scanned ? (folder + "\n").toUtf8() : QByteArray("\n"), {}};
    });
    if (!fullDevice.isEmpty())
        r.onCall("^pkexec df \\S*/mnt/wrenbolt/" + fullDevice + "\\b", [&](const QString &c) {
            ScriptedAnswer a;
            // 488267776 blocks less 488267775 used leave a single one of 1 KiB, too little for any
            // set. The last word of the command, the path that was asked about, is repeated as the
            // mount point.
            a.out = ("Filesystem 1K-blocks Used Available Use% Mounted on\n/dev/" + fullDevice
                     + " 488267776 488267775 1 100% " + c.section(u' ', -1) + "\n")
                        .toUtf8();
            return a;
        });
    scriptHandmadeSystem(r);
    // Without input the terminal holds one empty line, so the buffer given to fmemopen never has
    // length zero. The stream reads straight from this array, which therefore has to live until
    // fclose.
    QByteArray in = input.isEmpty() ? QByteArray("\n") : input;
    FILE *inFile = fmemopen(in.data(), size_t(in.size()), "r");
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    TCliIo io;
    io.out = &outStream;
    io.err = &errStream;
    io.in = inFile;
    CliRun run;
    run.status = runCli(args, io, root);
    // Text streams hold back what they are given; without the flush the strings copied below could
    // lack the end of the output.
    outStream.flush();
    errStream.flush();
    fclose(inFile);
    run.out = out;
    run.err = err;
    run.commands = r.commands();
    return run;
}

// Judges by pieces of the command text, so reading commands have to slip through: "pkexec sfdisk
// --dump /dev/sdb" contains neither "sfdisk /dev" nor "sfdisk --no". The spaces around dd keep
// longer words that contain it from counting. A new kind of writing command has to be added here,
// or the tests would not notice it.
bool wroteAnything(const QStringList &commands)
{
    for (const QString &c : commands)
        if (c.contains("partclone") || c.contains(" dd ") || c.contains("sfdisk /dev") || c.contains("sfdisk --no")
            || c.contains("mkswap"))
            return true;
    return false;
}

} // namespace

TEST(Cli, RefusedChoicesSayWhyAndWriteNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    // An empty table file is enough to make the folder hold a set named old; the check at the end
    // of the test looks for the same file.
    QFile old(folder + "/old.sfdisk");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    // Longer than the 255 characters a file name may have, even before an ending is added.
    const QString longName = QString(260, u'n');
    struct Case {
        const char *name;
        QStringList args;
        QString fullDevice;
        int status;
        QString message;
    } cases[] = {
        {"boot drive as a clone target", {"clone", "--source", "sdb", "--target", "sda"}, "", ceRefused,
         "sda: is the boot drive"},
        {"boot drive as a backup source", {"backup", "--source", "sda", "--to", "sdb1", "--name", "x"}, "", ceRefused,
         "sda: is the boot drive"},
        {"the source as a clone target", {"clone", "--source", "sdb", "--target", "/dev/sdb"}, "", ceRefused,
         "sdb: is the source drive"},
        {"a drive without a table as a source", {"clone", "--source", "mmcblk0", "--target", "sdb"}, "", ceRefused,
         "mmcblk0: has no partition table"},
        {"target too small", {"clone", "--source", "nvme0n1", "--target", "sdc"}, "", ceRefused,
         "nvme0n1 will not clone to sdc"},
        {"no space on the destination", {"backup", "--source", "sdb", "--to", "nvme0n1p3", "--name", "x"},
         "nvme0n1p3", ceRefused, "Not enough space on nvme0n1p3"},
        {"a swap area as the destination", {"backup", "--source", "nvme0n1", "--to", "sdb5", "--name", "x"}, "",
         ceRefused, "sdb5: cannot hold a backup set"},
        {"the source's own partition as the destination",
         {"backup", "--source", "sdb", "--to", "sdb6", "--name", "x"}, "", ceRefused, "sdb: is the drive to be backed up"},
        {"existing set without --yes", {"backup", "--source", "sdb", "--to", "nvme0n1p3", "--name", "old"}, "",
         ceRefused, "already holds files of a backup set named old"},
        {"a double quote in the name", {"backup", "--source", "sdb", "--to", "nvme0n1p3", "--name", "a\"b"}, "",
         ceRefused, "may not contain a double quote"},
        {"a name too long", {"backup", "--source", "sdb", "--to", "nvme0n1p3", "--name", longName}, "", ceRefused,
         "The name is too long"},
        {"a name outside the destination", {"backup", "--source", "sdb", "--to", "nvme0n1p3", "--name", "../../x"}, "",
         ceRefused, "Destination drive/partition must be the same"},
        {"a folder that is not there", {"backup", "--source", "sdb", "--to", "nvme0n1p3", "--name", "no/x"}, "",
         ceRefused, "no folder " + folder + "/no on nvme0n1p3"},
        {"a partition the source does not have",
         {"backup", "--source", "sdb", "--to", "nvme0n1p3", "--name", "x", "--parts", "sda1"}, "", ceRefused,
         "sda1 is not a partition of sdb"},
        {"an unknown drive", {"clone", "--source", "sdz", "--target", "sdb"}, "", ceRefused, "no drive sdz"},
        {"a missing choice", {"restore", "--from", "sdb1"}, "", ceRefused, "restore needs --set"},
        {"a wrong option value",
         {"backup", "--source", "sdb", "--to", "nvme0n1p3", "--name", "x", "--compressor", "xz"}, "", ceRefused,
         "--compressor is gzip or zstd"},
        {"an unknown option", {"list", "--colour"}, "", ceRefused, "unknown option: --colour"},
        {"the confirmation answered no", {"backup", "--source", "sdb", "--to", "nvme0n1p3", "--name", "new"}, "",
         ceRefused, "Confirm Backup"},
    };
    for (const Case &c : cases) {
        // Every case gets the answer "n", though it matters only where a question is reached. The
        // last case has nothing wrong with its choices, gets as far as the confirmation and is
        // refused by this answer alone.
        const CliRun run = runOn(c.args, folder, c.fullDevice, "n\n");
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << qPrintable(run.err);
        EXPECT_TRUE(run.err.contains(c.message)) << c.name << "\n" << qPrintable(run.err);
        EXPECT_FALSE(wroteAnything(run.commands)) << c.name;
        // Refusals belong on standard error only, so a script that reads standard output gets
        // nothing it could take for a result.
        EXPECT_TRUE(run.out.isEmpty()) << c.name << "\n" << qPrintable(run.out);
    }
    // The set of that name was not touched.
    EXPECT_TRUE(QFile::exists(folder + "/old.sfdisk"));
}

TEST(Cli, NotRootSaysSoAndScansNothing)
{
    const CliRun run = runOn({"list"}, QString(), QString(), QByteArray(), false);
    EXPECT_EQ(run.status, ceNotRoot);
    EXPECT_TRUE(run.err.contains("must run as root")) << qPrintable(run.err);
    // No command at all may have run: the check for root comes before the scan, not after it.
    EXPECT_TRUE(run.commands.isEmpty());
}

TEST(Cli, ListsTheDrivesWithTheBootDriveMarked)
{
    const CliRun plain = runOn({"list"}, QString());
    EXPECT_EQ(plain.status, ceComplete);
    const QStringList lines = plain.out.split('\n');
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].startsWith("sda")) << qPrintable(plain.out);
    EXPECT_TRUE(lines[0].endsWith("(boot drive)")) << qPrintable(plain.out);
    // Partitions stand below their drive, indented by four spaces.
    EXPECT_TRUE(plain.out.contains("    sdb6")) << qPrintable(plain.out);

    const CliRun json = runOn({"list", "--json"}, QString());
    EXPECT_EQ(json.status, ceComplete);
    const QJsonArray drives = QJsonDocument::fromJson(json.out.toUtf8()).array();
    // Text that is not valid JSON parses to an empty array, so this count also catches broken
    // output before the elements are indexed.
    ASSERT_EQ(drives.size(), 5);
    EXPECT_EQ(drives[0].toObject()["name"].toString(), "sda");
    EXPECT_TRUE(drives[0].toObject()["boot"].toBool());
    EXPECT_FALSE(drives[1].toObject()["boot"].toBool());
    // Index 3 is the fourth partition in the list, not partition number 3: sdb has sdb1, sdb2,
    // sdb5 and sdb6.
    EXPECT_EQ(drives[1].toObject()["partitions"].toArray()[3].toObject()["name"].toString(), "sdb6");
}

namespace {

// The terminal's streams over strings, answers from input.
struct Terminal {
    // Declared before the streams that write into them, since members are set up in the order of
    // declaration.
    QString out, err;
    QTextStream outStream{&out}, errStream{&err};
    // The input stream reads from these bytes without a copy of its own, so they must stay
    // unchanged for as long as it is open.
    QByteArray input;
    FILE *in = nullptr;
    TCliIo io;
    // With no answers the length is still given as 1, because fmemopen may refuse an empty buffer.
    // That one byte is the NUL that ends every QByteArray, so the reader gets no usable answer and
    // then the end of the input.
    explicit Terminal(const QByteArray &answers) : input(answers)
    {
        in = fmemopen(input.data(), size_t(std::max<qsizetype>(1, input.size())), "r");
        io.out = &outStream;
        io.err = &errStream;
        io.in = in;
    }
    // Runs before the members are destroyed, so the stream is closed while its bytes still exist.
    ~Terminal() { fclose(in); }
    // Returns all that was written since the start, not just what is new since the last call.
    QString said()
    {
        errStream.flush();
        return err;
    }
    QString shown()
    {
        outStream.flush();
        return out;
    }
};

} // namespace

TEST(Cli, MessagesAndQuestionsOnTheTerminal)
{
    struct Case {
        const char *name;
        QByteArray input;
        bool yes;
        QList<TMsgDlgBtn> buttons;
        // The negative answer depends on the buttons offered: No for Yes and No, Cancel for OK and
        // Cancel. With three buttons nothing typed counts, so "n" still gives Abort.
        int result;
    } cases[] = {
        {"one button", "", false, {mbOK}, mrOk},
        {"yes typed", "y\n", false, {mbYes, mbNo}, mrYes},
        {"anything else is no", "sure\n", false, {mbYes, mbNo}, mrNo},
        {"end of input is no", "", false, {mbOK, mbCancel}, mrCancel},
        {"--yes takes the first", "", true, {mbOK, mbCancel}, mrOk},
        {"three buttons: only the first", "n\n", false, {mbAbort, mbRetry, mbIgnore}, mrAbort},
    };
    for (const Case &c : cases) {
        Terminal t(c.input);
        // Set before the dialogs object is made from io, so that it holds from the first message
        // on.
        t.io.yes = c.yes;
        TTerminalDialogs dialogs(t.io);
        EXPECT_EQ(WrenMsg("Caption", {"first line", "", "second line"}, mtError, c.buttons), c.result) << c.name;
        const QString err = t.said();
        // The empty line between the two is left out and the others are indented by two spaces, so
        // the caption stands out.
        EXPECT_TRUE(err.startsWith("error: Caption\n  first line\n  second line\n")) << c.name << qPrintable(err);
        EXPECT_TRUE(t.shown().isEmpty()) << c.name;
    }
}

TEST(Cli, TheRunViewPrintsALineForEachStepAtItsEnd)
{
    Terminal t("");
    TTerminalView view(t.io);
    // Rows are numbered from 0 in the order they are added; setStepRow below uses these numbers.
    view.addStepRow("Partition table" + TRun::sNotStarted);
    // A step that was not selected has no end to wait for, so its line comes out first, ahead of
    // the caption set below.
    view.addStepRow("sda2" + TRun::sNotSelected);
    view.addStepRow("sda3" + TRun::sNotStarted);
    view.setCaption("Backing up sda1");
    // A start prints nothing, and neither does the status after it. The row gets its one line when
    // its text shows an end, complete or failed.
    view.setStepRow(0, "Partition table" + TRun::sStarted);
    view.setStatus("Elapsed: 00:00:01, Remaining: 00:00:09, Completed: 10.00%");
    view.setStepRow(0, "Partition table [Complete 00:00:01]");
    view.setStepRow(2, "sda3 [Failed 00:00:02]");
    view.setCaption("Backup incomplete");
    // Repeats the caption on purpose: the expected output has it only once.
    view.setCaption("Backup incomplete");
    view.runEnded();
    EXPECT_EQ(t.shown(), "sda2 [Not Selected]\nBacking up sda1\nPartition table [Complete 00:00:01]\n"
                         "sda3 [Failed 00:00:02]\nBackup incomplete\n");
    // Not a terminal: no live line, so no status figures among the lines.
    cliCancelRequested = true;
    // While a step must not be interrupted the request is not passed on, and the user is told so
    // on standard error. The request is not lost: it takes effect as soon as cancelling is allowed
    // again.
    view.cancellable = false;
    EXPECT_FALSE(view.cancelRequested());
    view.cancellable = true;
    EXPECT_TRUE(view.cancelRequested());
    // The flag is global, as a signal handler would need it, and would cancel runs in later tests
    // if it stayed set.
    cliCancelRequested = false;
    EXPECT_TRUE(t.said().contains("cannot be cancelled")) << qPrintable(t.said());
}

TEST(Cli, RestoreSelectionFollowsTheRulesOfTheRestoreTab)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    {
        // A set of sdb without its ntfs partition, as a backup writes it.
        ScanGuard guard;
        // The inner block ends the life of this runner and its scan before the cases start, since
        // each call of runOn sets up its own.
        ScriptedRunner r;
        scriptHandmadeSystem(r);
        RecordingDialogs dialogs;
        scanSystem();
        // Index 1 is sdb, the second drive of the scan; index 0 is sda, the boot drive.
        for (const auto &p : DriveList->Items(1)->Parts) {
            p->Uuid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
            p->Selected = true;
        }
        // All partitions are marked, and sdb6 is then named as one to leave out. The set therefore
        // knows sdb6 but does not hold it, unlike sdb9, which it has never heard of; the last two
        // cases tell these apart.
        ASSERT_TRUE(WriteBackupFile(folder + "/s.backup", *DriveList->Items(1), seComp, {"sdb6"}));
        // The saved table has to lie beside the description under the same base name, s, to count
        // as part of the set.
        QFile::copy(QString(WRENBOLT_FIXTURES) + "/handmade/inventory/sys-sfdisk-sdb.txt", folder + "/s.sfdisk");
    }
    // The set is named relative to the partition it is read from; runOn reports that partition as
    // mounted at folder, where the files were just written.
    const QStringList restore{"restore", "--from", "nvme0n1p3", "--set", "s.backup"};
    struct Case {
        const char *name;
        QStringList parts;
        QStringList said;
    } cases[] = {
        {"everything in the set: asked",
         {},
         {"Confirm Restore", "  [x] Partition table", "  [x] sdb1 ", "  [x] sdb2 ", "  [x] sdb5 ", "  [ ] sdb6 "}},
        {"the table left as it is while unchanged: the extended partition follows it",
         {"--parts", "sdb1"},
         {"  [ ] Partition table", "  [x] sdb1 ", "  [ ] sdb2 ", "  [ ] sdb5 "}},
        {"a partition the set does not hold", {"--parts", "table,sdb1,sdb6"},
         {"sdb6 was not backed up when the backup was taken"}},
        {"a partition the set does not know", {"--parts", "table,sdb9"}, {"sdb9 is not a partition of the set"}},
    };
    for (const Case &c : cases) {
        // The accepted selections are declined at the confirmation, so all four cases end with the
        // same status. What tells them apart is the text: either the list of marks put to the user
        // or the reason for the refusal.
        const CliRun run = runOn(restore + c.parts, folder, QString(), "n\n");
        EXPECT_EQ(run.status, ceRefused) << c.name;
        for (const QString &line : c.said)
            EXPECT_TRUE(run.err.contains(line)) << c.name << ": " << qPrintable(line) << "\n" << qPrintable(run.err);
        EXPECT_FALSE(wroteAnything(run.commands)) << c.name;
    }
}
