// The backup run on its own, shown through a recording view, every command
// answered by the strict scripted runner with captured tool output. The
// drive: loop8 with an EFI partition, an ext4 root the user has mounted,
// swap and an unticked ext4; the set goes to loop9p1, mounted on a folder
// with a blank in its name. Each case fails, cancels or loses the
// destination at one step and checks the rows, the result, the messages,
// the description file and how the run ended.
#include "run.h"

#include "backupset.h"
#include "drives.h"
#include "il8nstrings.h"
#include "partitions.h"
#include "recording_dialogs.h"
#include "recording_view.h"
#include "scripted_runner.h"
#include "utilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

using namespace il8nstrings;

namespace {

const QDateTime kT0(QDate(2025, 3, 1), QTime(10, 0, 0));
const QString kGroupKill = QStringLiteral("pkexec kill -TERM -- -4242"); // the scripted process's group
const QString kMountBack = QStringLiteral("pkexec mount  /dev/loop8p2 /media/user/root");

QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// sfdisk's captured dump (of the capture's laptop drive) as the backed-up drive loop8
// gives it: the backup reads its set back, so the table's partitions are
// those the description names.
QByteArray loop8Dump()
{
    return fixture(QStringLiteral("laptop/sfdisk-dump.txt"))
        .replace("/dev/" + fixture(QStringLiteral("laptop/drive.txt")).trimmed(), "/dev/loop8");
}

ScriptedAnswer answer(const QByteArray &err, int status = 0)
{
    ScriptedAnswer a;
    a.err = err;
    a.exitStatus = status;
    return a;
}

struct Backup {
    ScriptedRunner runner;
    RecordingDialogs dialogs;
    RecordingView view;
    QTemporaryDir dir;
    QString mount;
    QString set;
    TSystem system;
    TSystem *oldList = DriveList;
    TBackSet oldSet = BackSet;
    TRun::Clock oldClock;
    TDrive *source = nullptr;
    TPart *destination = nullptr;
    // What lsblk says of loop9p1's mount point at its successive questions
    // (the last repeats): "M" the set's folder, "E" the folder as lsblk
    // escapes its blank, "S" a sibling folder whose name is a prefix of it,
    // "" not mounted (asked again by the reader, so it does not advance).
    QStringList destAnswers{QStringLiteral("M")};
    int destAsked = 0;
    std::unique_ptr<TRun> run;
    TRunResult result;
    bool verifyAfter = false;

    explicit Backup(const QString &destFs = QStringLiteral("ext4"))
    {
        runner.setStrict(true);
        // After a cancel the step's group is looked for: it is gone.
        runner.on(QStringLiteral("ps -e -o pgid=,pid=,stat=,args="), QByteArray());
        oldClock = TRun::setClock([] { return kT0; });
        BackSet = seComp;
        mount = dir.filePath(QStringLiteral("my disk"));
        QDir().mkpath(mount);
        set = mount + QStringLiteral("/laptop.backup");
        DriveList = &system;
        source = system.Add();
        source->DevName = QStringLiteral("loop8");
        source->PartPrefix = QStringLiteral("p");
        source->Model = QStringLiteral("Loop Disk");
        source->TableType = QStringLiteral("gpt");
        source->Action = acSource;
        struct P { const char *n, *fs, *mp; int64_t used; bool sel; };
        for (const P &p : {P{"1", "fat32", "", 2000, true}, P{"2", "ext4", "/media/user/root", 300000, true},
                           P{"3", "swap", "", 0, true}, P{"4", "ext4", "", 100000, false}}) {
            TPart *t = source->Parts.Add();
            t->DevPrefix = QStringLiteral("loop8p");
            t->Number = QString::fromLatin1(p.n);
            t->FsType = QString::fromLatin1(p.fs);
            t->MountPoint = QString::fromLatin1(p.mp);
            t->SizeBlocks = 400000;
            t->UsedBlocks = p.used;
            t->Selected = p.sel;
        }
        TDrive *dst = system.Add();
        dst->DevName = QStringLiteral("loop9");
        dst->PartPrefix = QStringLiteral("p");
        dst->Action = acTarget;
        destination = dst->Parts.Add();
        destination->DevPrefix = QStringLiteral("loop9p");
        destination->Number = QStringLiteral("1");
        destination->FsType = destFs;
        destination->Selected = true;
    }
    ~Backup()
    {
        TRun::setClock(oldClock);
        DriveList = oldList;
        BackSet = oldSet;
    }

    // The answers of a good run; rules a case added before win.
    void addDefaultRules()
    {
        runner.onCall(QStringLiteral("^pkexec lsblk -nio mountpoint /dev/loop9p1$"), [this](const QString &) {
            const QString a = destAnswers.value(std::min<qsizetype>(destAsked, destAnswers.size() - 1));
            if (!a.isEmpty()) ++destAsked;
            ScriptedAnswer out;
            if (a == "M") out.out = (mount + "\n").toUtf8();
            if (a == "S") out.out = (mount.chopped(1) + "\n").toUtf8();
            if (a == "E") out.out = (dir.path() + "/my\\x20disk\n").toUtf8();
            return out;
        });
        runner.onMatch(QStringLiteral("^pkexec dd if=/dev/loop8 of="), ScriptedAnswer{});
        // sfdisk's dump goes into the set's table file.
        runner.onCall(QStringLiteral("^pkexec sfdisk -d /dev/loop8 > "), [](const QString &cmd) {
            const qsizetype from = cmd.indexOf(QLatin1String("> ")) + 2;
            QFile f(shellUnescape(cmd.mid(from)));
            if (f.open(QIODevice::WriteOnly)) f.write(loop8Dump());
            return ScriptedAnswer{};
        });
        runner.on(QStringLiteral("pkexec lsblk -nio mountpoint /dev/loop8p1"), QByteArray());
        runner.on(QStringLiteral("pkexec lsblk -nio mountpoint /dev/loop8p2"), QByteArray());
        runner.on(QStringLiteral("findmnt -rn -o TARGET,OPTIONS -S /dev/loop8p2"), QByteArray());
        runner.on(QStringLiteral("if [ -d /media/user/root ]; then ls /media/user/root | wc -l; else pkexec mkdir -p /media/user/root; fi"), QByteArray());
        runner.on(kMountBack, QByteArray());
        runner.onMatch(QStringLiteral("partclone\\.fat32 -c"), answer(fixture(QStringLiteral("partclone/backup-fat32-4k.stderr"))));
        runner.onMatch(QStringLiteral("partclone\\.ext4 -c"), answer(fixture(QStringLiteral("partclone/backup-ext4-comp.stderr"))));
        runner.on(kGroupKill, QByteArray());
    }

    void start()
    {
        addDefaultRules();
        TRunInput in;
        in.kind = acBackup;
        in.fileName = set;
        in.source = source;
        in.target = destination ? system.Items(1) : nullptr;
        in.destination = destination;
        // As the program builds a backup's input: the FAT32 rule applied once.
        in.backSet = withFat32Split(BackSet, destination);
        in.verifyAfter = verifyAfter;
        run = std::make_unique<TRun>(view, in);
        result = run->runBackup();
    }

    QStringList partcloneCommands() const { return runner.commands().filter(QStringLiteral("partclone.")); }
    QStringList description() const { return readLines(set); }
    // The row's text as the run shows it: the step's label and its state,
    // every duration 00:00:00 on the fixed clock.
    QString rowText(int row, char state) const
    {
        const QString label = row == 0 ? rparttablestr : source->Parts.Items(row - 1)->ShortDesc();
        const TStepState s = state == 'c' ? ssComplete : state == 'f' ? ssFailed : state == 'x' ? ssCancelled
                             : state == 's' ? ssNotSelected : ssNotStarted;
        return label + TRun::suffixText(s, QStringLiteral("00:00:00"));
    }
};

struct Msg {
    QString caption;
    QStringList contains; // fragments of its text ("@set", "@mount": the set's file, its folder)
    QStringList absent;   // fragments it must not hold
};

struct Case {
    const char *name;
    std::function<void(Backup &)> setup;
    const char *rows; // per row: c complete, f failed, n not started, s not selected
    QStringList failed;
    bool complete;
    QList<Msg> messages;
    bool description;
    QStringList descLines; // lines the description holds
    bool ended;            // runEnded; else the run closed the window
    int images;            // partclone runs
    int mountsBack;        // the user's root mounted again
    bool killed;           // the step's group stopped
    QStringList never;     // patterns no command matches
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Message fragments that name the case's own paths.
QString resolve(const Backup &b, const QString &fragment)
{
    if (fragment == "@set") return b.set;
    if (fragment == "@mount") return b.mount;
    if (fragment == "@gone") return b.mount + ", is no longer mounted";
    return fragment;
}

const QString kPartsList = QStringLiteral("loop8p1, loop8p2, loop8p3");

// The destination answers of a lost-destination case.
std::function<void(Backup &)> destination(QStringList answers)
{
    return [answers](Backup &b) { b.destAnswers = answers; };
}

// Cancel pressed while the pattern's partclone runs: the capture of a
// partclone that was stopped.
std::function<void(Backup &)> cancelDuring(const QString &pattern)
{
    return [pattern](Backup &b) {
        RecordingView *view = &b.view;
        b.runner.onCall(pattern, [view](const QString &) {
            view->cancelNow();
            ScriptedAnswer a;
            a.errChunks = {fixture(QStringLiteral("partclone/cancelled.stderr"))};
            return a;
        });
    };
}

const QStringList kGoodDesc{QStringLiteral("Compression:YES"), QStringLiteral("Split files:NO"),
                            QStringLiteral("Blocks:loop8p1,2000"), QStringLiteral("Blocks:loop8p2,300000"),
                            QStringLiteral("Blocks:loop8p4,0"), QStringLiteral("End")};
const QStringList kNoTableCopy{QStringLiteral("^pkexec (dd|sfdisk) "), QStringLiteral("partclone")};

// Built when the tests are registered, after the catalog's texts exist.
std::vector<Case> cases()
{
    // The folder and the set's files that are left; the set's description
    // file was never written.
    const Msg kCancelMsg{rnotecancel,
                         {rpartclonecancelstr.section(QStringLiteral("[partition]"), 0, 0),
                          QStringLiteral("loop9p1 (loop9"), QStringLiteral(", in its folder /:\n"), QStringLiteral("laptop.sfdisk"),
                          rcancelleftstr},
                         {QStringLiteral("laptop.backup"), QStringLiteral("[folder]"), QStringLiteral("[partition]")}};
    const Msg kGoneMsg{rerrorstr, {QStringLiteral("/dev/loop9p1"), QStringLiteral("@gone")}, {}};
    return {
    {"all_steps_succeed", nullptr, "ccccs", {}, true, {}, true, kGoodDesc, true, 2, 1, false, {}},
    {"escaped_blank_in_the_mount_point", destination({"E"}), "ccccs", {}, true, {}, true, kGoodDesc, true, 2, 1, false, {}},

    // A step fails.
    {"boot_code_copy_fails",
     [](Backup &b) {
         b.runner.onMatch(QStringLiteral("^pkexec dd if=/dev/loop8 of="),
                          answer("dd: failed to open '/dev/loop8': Permission denied\n"));
     },
     "fnnns", {"loop8p1", "loop8p2", "loop8p3"}, false,
     {{rerrorstr, {rgruberrorstr, QStringLiteral("Permission denied")}, {}}}, false, {}, true, 0, 0, false,
     {QStringLiteral("^pkexec sfdisk "), QStringLiteral("partclone")}},
    {"table_dump_fails",
     [](Backup &b) {
         // The dump's redirection leaves the table file empty; sfdisk says
         // why on standard error.
         b.runner.onCall(QStringLiteral("^pkexec sfdisk -d /dev/loop8 > "), [](const QString &cmd) {
             const qsizetype from = cmd.indexOf(QLatin1String("> ")) + 2;
             QFile f(shellUnescape(cmd.mid(from)));
             f.open(QIODevice::WriteOnly);
             return answer("sfdisk: cannot open /dev/loop8: Permission denied\n", 1);
         });
     },
     "fnnns", {"loop8p1", "loop8p2", "loop8p3"}, false,
     {{rerrorstr, {rsfdiskerrorstr, QStringLiteral("Permission denied")}, {}}}, false, {}, true, 0, 0, false,
     {QStringLiteral("partclone")}},
    {"first_image_fails_in_partclone",
     [](Backup &b) {
         b.runner.onMatch(QStringLiteral("partclone\\.fat32 -c"), answer(fixture(QStringLiteral("partclone/fail-nodevice.stderr")), 1));
     },
     "cfccs", {"loop8p1"}, false,
     {{rerrorstr, {rpartclonemsgstr}, {}},
      {rbackincompletestr, {rbackincompletemsgstr, QStringLiteral("loop8p1")}, {QStringLiteral("loop8p2")}}},
     true, {QStringLiteral("Blocks:loop8p1,0"), QStringLiteral("Blocks:loop8p2,300000")}, true, 2, 1, false, {}},
    {"root_pipeline_fails_silently",
     [](Backup &b) {
         BackSet = seSplit;
         b.runner.onMatch(QStringLiteral("partclone\\.ext4 -c"), answer(fixture(QStringLiteral("monitor/split-full.stderr")), 1));
     },
     "ccfcs", {"loop8p2"}, false,
     {{rerrorstr, {QStringLiteral("partclone.ext4")}, {}},
      {rbackincompletestr, {rbackincompletemsgstr, QStringLiteral("loop8p2")}, {QStringLiteral("loop8p1")}}},
     true, {QStringLiteral("Blocks:loop8p1,2000"), QStringLiteral("Blocks:loop8p2,0"), QStringLiteral("Split files:YES")},
     true, 2, 0, false, {}},
    {"root_has_unreadable_sectors",
     [](Backup &b) {
         b.runner.onMatch(QStringLiteral("partclone\\.ext4 -c"), answer(fixture(QStringLiteral("monitor/bad-sectors.stderr"))));
     },
     "ccfcs", {"loop8p2"}, false,
     {{rerrorstr, {rbadsectorsstr, QStringLiteral("partclone.ext4 -c -F -s /dev/loop8p2"), QStringLiteral("bad sectors")}, {}},
      {rbackincompletestr, {rbackincompletemsgstr, QStringLiteral("loop8p2")}, {QStringLiteral("loop8p1")}}},
     true, {QStringLiteral("Blocks:loop8p1,2000"), QStringLiteral("Blocks:loop8p2,0")}, true, 2, 0, true, {}},
    {"unmount_fails",
     [](Backup &b) {
         b.runner.on(QStringLiteral("pkexec lsblk -nio mountpoint /dev/loop8p2"), QByteArray("/media/user/root\n"));
         b.runner.on(QStringLiteral("pkexec umount /dev/loop8p2"),
                     answer("umount: /media/user/root: target is busy.\n"));
     },
     "ccfns", {"loop8p2", "loop8p3"}, false,
     {{rerrorstr, {rumountfailstr + " /dev/loop8p2", QStringLiteral("target is busy")}, {}},
      {rbackincompletestr, {rbackincompletemsgstr, QStringLiteral("loop8p2, loop8p3")}, {QStringLiteral("loop8p1")}}},
     true, {QStringLiteral("Blocks:loop8p1,2000"), QStringLiteral("Blocks:loop8p2,0"), QStringLiteral("Blocks:loop8p3,0")},
     true, 1, 0, false, {}},
    {"description_file_cannot_be_written",
     [](Backup &b) { QDir().mkpath(b.set); }, // a folder where the file goes
     "ccccs", {}, false,
     {{rerrorstr, {rwritefailstr, QStringLiteral("@set")}, {}},
      {rbackincompletestr, {rnodescfilestr, QStringLiteral("@set")}, {rbackincompletemsgstr}}},
     false, {}, true, 2, 1, false, {}},
    // The set as written is read back with the reader's rules: one it
    // refuses is no backup, whatever was written (the reader says why).
    {"written_set_does_not_read_back",
     [](Backup &b) { b.source->Parts.Items(2)->Uuid = QStringLiteral("x\" UUID=\"0a1b"); }, // misread by the scan
     "ccccs", {}, false,
     {{rerrorstr, {rbadsetvaluestr, QStringLiteral("@set"), QStringLiteral("Line 14: Partition:loop8p3 : swap : x")}, {}},
      {rbackincompletestr, {rsetreadbackstr, QStringLiteral("@set")}, {rbackincompletemsgstr, rnodescfilestr}}},
     true, {QStringLiteral("Blocks:loop8p1,2000"), QStringLiteral("Blocks:loop8p2,300000")}, true, 2, 1, false, {}},
    {"table_file_of_another_drive",
     [](Backup &b) {
         b.runner.onCall(QStringLiteral("^pkexec sfdisk -d /dev/loop8 > "), [](const QString &cmd) {
             QFile f(shellUnescape(cmd.mid(cmd.indexOf(QLatin1String("> ")) + 2)));
             // The captured laptop dump under another drive's name.
             QByteArray dump = fixture(QStringLiteral("laptop/sfdisk-dump.txt"));
             dump.replace("/dev/" + fixture(QStringLiteral("laptop/drive.txt")).trimmed(), "/dev/loop99");
             if (f.open(QIODevice::WriteOnly)) f.write(dump);
             return ScriptedAnswer{};
         });
     },
     "ccccs", {}, false,
     {{rerrorstr, {rsyserrmsg17, QStringLiteral("@set"), QStringLiteral("Partition:loop8p1 ")}, {}},
      {rbackincompletestr, {rsetreadbackstr, QStringLiteral("@set")}, {rbackincompletemsgstr, rnodescfilestr}}},
     true, {}, true, 2, 1, false, {}},

    // Cancel at each step: the window closes, no description.
    {"cancel_during_the_table", [](Backup &b) { b.view.cancelWhenRowStarts(0); }, "cnnns", {}, false, {kCancelMsg},
     false, {}, false, 0, 0, false, {QStringLiteral("partclone")}},
    {"cancel_during_the_first_image", cancelDuring(QStringLiteral("partclone\\.fat32 -c")), "cxnns", {}, false,
     {kCancelMsg}, false, {}, false, 1, 0, true, {QStringLiteral("partclone\\.ext4")}},
    {"cancel_during_the_second_image", cancelDuring(QStringLiteral("partclone\\.ext4 -c")), "ccxns", {}, false,
     {kCancelMsg}, false, {}, false, 2, 0, true, {}},
    {"cancel_during_the_last_step", [](Backup &b) { b.view.cancelWhenRowStarts(3); }, "ccccs", {}, false,
     {kCancelMsg}, false, {}, false, 2, 1, false, {}},

    // The destination is lost: nothing more is written there.
    {"destination_gone_before_the_table", destination({""}), "fnnns", {"loop8p1", "loop8p2", "loop8p3"}, false,
     {kGoneMsg, {rbackincompletestr, {rbackincompletemsgstr, kPartsList, rnodescfilestr, QStringLiteral("@set")}, {}}},
     false, {}, true, 0, 0, false, kNoTableCopy},
    {"a_sibling_folder_is_not_the_mount", destination({"S"}), "fnnns", {"loop8p1", "loop8p2", "loop8p3"}, false,
     {kGoneMsg, {rbackincompletestr, {kPartsList, rnodescfilestr, QStringLiteral("@set")}, {}}},
     false, {}, true, 0, 0, false, kNoTableCopy},
    {"destination_gone_before_a_partition", destination({"M", "M", ""}), "ccfns", {"loop8p2", "loop8p3"}, false,
     {kGoneMsg, {rbackincompletestr, {rbackincompletemsgstr, QStringLiteral("loop8p2, loop8p3"), rnodescfilestr,
                                      QStringLiteral("@set")}, {QStringLiteral("loop8p1")}}},
     false, {}, true, 1, 0, false, {QStringLiteral("partclone\\.ext4")}},
    {"destination_gone_before_the_description", destination({"M", "M", "M", "M", ""}), "ccccs", {}, false,
     {kGoneMsg, {rbackincompletestr, {rnodescfilestr, QStringLiteral("@set")}, {rbackincompletemsgstr}}},
     false, {}, true, 2, 1, false, {}},
    };
}

class BackupRunCase : public ::testing::TestWithParam<Case> {};

TEST_P(BackupRunCase, RowsResultMessagesDescriptionAndEnd)
{
    const Case &c = GetParam();
    Backup b;
    if (c.setup) c.setup(b);
    const TBackSet setBefore = BackSet;
    b.start();
    const TRunResult &r = b.result;

    // Rows, in the view and in the result.
    const int n = int(strlen(c.rows));
    ASSERT_EQ(b.view.rows.size(), n);
    ASSERT_EQ(r.steps.size(), n);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(b.view.rows[i], b.rowText(i, c.rows[i])) << i;
        const TStepState want = c.rows[i] == 'c' ? ssComplete : c.rows[i] == 'f' ? ssFailed
                                : c.rows[i] == 'x' ? ssCancelled : c.rows[i] == 's' ? ssNotSelected : ssNotStarted;
        EXPECT_EQ(r.steps[i].state, want) << i;
    }
    EXPECT_EQ(b.view.rowsAtEnd, b.view.rows) << "rows changed after the end";

    EXPECT_EQ(r.failed, c.failed);
    EXPECT_EQ(r.complete, c.complete);
    EXPECT_EQ(r.cancelled, !c.ended);
    // A cancelled run says so in its caption and status line.
    if (!c.ended) {
        EXPECT_EQ(b.view.lastCaption(), rbackcancelledstr);
        EXPECT_EQ(b.view.lastStatus(), rbackcancelledstr);
    }

    // Messages, in order.
    ASSERT_EQ(b.dialogs.messages.size(), c.messages.size())
        << (b.dialogs.messages.isEmpty() ? std::string() : b.dialogs.messages.last().text().toStdString());
    for (int i = 0; i < c.messages.size(); ++i) {
        const RecordedMessage &m = b.dialogs.messages[i];
        EXPECT_EQ(m.caption, c.messages[i].caption) << i;
        for (const QString &f : c.messages[i].contains)
            EXPECT_TRUE(m.text().contains(resolve(b, f))) << i << " lacks " << resolve(b, f).toStdString()
                                                          << " in " << m.text().toStdString();
        for (const QString &f : c.messages[i].absent)
            EXPECT_FALSE(m.text().contains(resolve(b, f))) << i << " holds " << f.toStdString();
    }

    // The description file.
    EXPECT_EQ(QFileInfo(b.set).isFile(), c.description);
    const QStringList desc = b.description();
    for (const QString &line : c.descLines) EXPECT_TRUE(desc.contains(line)) << line.toStdString();
    if (c.description) {
        EXPECT_EQ(desc.value(desc.size() - 1), QStringLiteral("End"));
    }

    // The end: results standing and the window closable, or closed by the run.
    if (c.ended) {
        EXPECT_EQ(b.view.runEndedCalls, 1);
        EXPECT_EQ(b.view.closeCalls, 0);
        EXPECT_EQ(b.view.events.value(b.view.events.size() - 1), QStringLiteral("ended"));
        const QString end = c.complete ? rbackfinishstr : rbackincompletestr;
        EXPECT_EQ(b.view.lastStatus(), end);
        EXPECT_EQ(b.view.lastCaption(), end);
        EXPECT_EQ(r.message, end);
        ASSERT_FALSE(b.view.headers.isEmpty());
        EXPECT_EQ(b.view.headers.last().fileSystem, QStringLiteral(" "));
        if (c.complete) {
            EXPECT_TRUE(b.view.lastOverallLine().contains(QStringLiteral("100.00%")));
            EXPECT_EQ(b.view.lastOverallBar(), (RecordingView::Bar{302000, 302000}));
        }
        EXPECT_TRUE(b.view.lastOverallLine().contains(QStringLiteral("Remaining: 00:00:00")));
    } else {
        EXPECT_EQ(b.view.closeCalls, 1);
        EXPECT_EQ(b.view.runEndedCalls, 0);
        EXPECT_EQ(b.view.events.value(b.view.events.size() - 1), QStringLiteral("closed"));
    }

    // Commands.
    const QStringList cmds = b.runner.commands();
    EXPECT_EQ(b.partcloneCommands().size(), c.images);
    EXPECT_EQ(b.runner.count(kMountBack), c.mountsBack);
    EXPECT_EQ(b.runner.count(kGroupKill) >= 1, c.killed);
    for (const QString &p : c.never)
        EXPECT_TRUE(cmds.filter(QRegularExpression(p)).isEmpty()) << p.toStdString();
    if (c.images > 0) EXPECT_EQ(b.view.groups, QList<qint64>{4242});
    else EXPECT_TRUE(b.view.groups.isEmpty());
    // Nothing reached the folder when the destination was gone from the start.
    if (c.never == kNoTableCopy) EXPECT_TRUE(QDir(b.mount).entryList(QDir::Files).isEmpty());
    // The fat32 split rule is for the run only.
    EXPECT_EQ(BackSet, setBefore);
}

INSTANTIATE_TEST_SUITE_P(Steps, BackupRunCase, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------

TEST(BackupRun, ImagesTheTickedPartitionsInOrderAndShowsTheirProgress)
{
    Backup b;
    b.start();
    EXPECT_TRUE(b.result.complete);
    EXPECT_EQ(b.run->TotalBlocks, 302000);
    EXPECT_EQ(b.run->DoneBlocks, 302000);
    EXPECT_EQ(b.view.captions, (QStringList{rbackuptitlestr + "loop8p1", rbackuptitlestr + "loop8p2",
                                            rbackuptitlestr + "loop8p3", rbackfinishstr}));
    // A row shows Started while its step runs.
    EXPECT_TRUE(b.view.events.contains(QStringLiteral("row 2 ") + b.source->Parts.Items(1)->ShortDesc() + TRun::sStarted));
    EXPECT_EQ(b.view.overallBars.last(), (RecordingView::Bar{302000, 302000}));
    // partclone's header and its last status reached the view.
    bool sawExt4 = false;
    for (const auto &h : b.view.headers) sawExt4 |= h.fileSystem.contains(QStringLiteral("EXTFS")) || h.fileSystem.contains(QStringLiteral("ext4"));
    EXPECT_TRUE(sawExt4);
    EXPECT_TRUE(b.view.statuses.contains(QStringLiteral("Cloned successfully")));

    // Boot code, table, two images (swap has none), in that order.
    const QStringList cmds = b.runner.commands();
    const qsizetype dd = cmds.indexOf(QRegularExpression(QStringLiteral("^pkexec dd if=/dev/loop8 of=.*laptop\\.grub.*")));
    const qsizetype sf = cmds.indexOf(QRegularExpression(QStringLiteral("^pkexec sfdisk -d /dev/loop8 > .*laptop\\.sfdisk.*")));
    ASSERT_GE(dd, 0);
    EXPECT_GT(sf, dd);
    const QStringList pc = b.partcloneCommands();
    ASSERT_EQ(pc.size(), 2);
    EXPECT_GT(cmds.indexOf(pc[0]), sf);
    EXPECT_TRUE(pc[0].startsWith(QStringLiteral("set -o pipefail; pkexec partclone.fat32 -c -F -s /dev/loop8p1")));
    EXPECT_TRUE(pc[1].startsWith(QStringLiteral("set -o pipefail; pkexec partclone.ext4 -c -F -s /dev/loop8p2")));
    EXPECT_TRUE(pc[1].contains(QStringLiteral("| pigz -c -1 > ")));
    EXPECT_TRUE(pc[1].contains(QStringLiteral("laptop.loop8p2.img.gz")));
    // Each imaged partition is unmounted first; the user's root goes back after.
    EXPECT_LT(cmds.indexOf(QStringLiteral("pkexec lsblk -nio mountpoint /dev/loop8p2")), cmds.indexOf(pc[1]));
    EXPECT_GT(cmds.indexOf(kMountBack), cmds.indexOf(pc[1]));
}

TEST(BackupRun, AFailedLastImageKeepsTheOverallFiguresShort)
{
    Backup b;
    b.runner.onMatch(QStringLiteral("partclone\\.ext4 -c"), answer(fixture(QStringLiteral("monitor/split-full.stderr")), 1));
    b.start();
    EXPECT_FALSE(b.result.complete);
    EXPECT_FALSE(b.view.lastOverallLine().contains(QStringLiteral("100.00"))) << b.view.lastOverallLine().toStdString();
    EXPECT_LT(b.view.lastOverallBar().value, b.view.lastOverallBar().maximum);
}

TEST(BackupRun, Fat32DestinationSplitsTheImagesAndTheDescriptionSaysSo)
{
    Backup b(QStringLiteral("fat32"));
    b.start();
    EXPECT_TRUE(b.result.complete);
    const QStringList pc = b.partcloneCommands();
    ASSERT_EQ(pc.size(), 2);
    EXPECT_TRUE(pc[1].contains(QStringLiteral("| pigz -c -1  | split -d -b 2048M - "))) << pc[1].toStdString();
    EXPECT_TRUE(pc[1].contains(QStringLiteral("laptop.loop8p2.img.gz.")));
    // The set must say how its images were written, or it cannot be restored.
    const QStringList desc = b.description();
    EXPECT_TRUE(desc.contains(QStringLiteral("Split files:YES")));
    EXPECT_TRUE(desc.contains(QStringLiteral("Compression:YES")));
    EXPECT_EQ(BackSet, seComp);
}

// An earlier set under the same name: its description file goes before the
// first step, each partition's old image (every form, its pieces and its
// verify log) just before that partition is imaged; what is not this
// backup's (another set, an unticked partition's image, the note) stays.
TEST(BackupRun, AnEarlierSetOfTheNameIsReplacedWhole)
{
    for (const bool tableFails : {false, true}) {
        SCOPED_TRACE(tableFails ? "table fails" : "complete");
        Backup b;
        const QString base = b.mount + "/laptop";
        auto touch = [](const QString &path) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("old\n");
        };
        const QStringList firstOld{base + ".loop8p1.img.gz", base + ".loop8p1.img.chk"};
        const QStringList rootOld{base + ".loop8p2.img", base + ".loop8p2.img.gz.05", base + ".loop8p2.img.07"};
        // The old note and the images of partitions not in this backup are
        // files of the old set too; another set's files stay.
        const QStringList otherOld{base + ".loop8p4.img.gz", base + ".note.txt", base + ".loop8p22.img.gz"};
        const QStringList stay{b.mount + "/laptop.1.backup", b.mount + "/laptop.1.note.txt"};
        for (const QString &f : QStringList{b.set} + firstOld + rootOld + otherOld + stay) touch(f);
        QStringList atFirst, atRoot; // what was there when each image started
        auto present = [](const QStringList &files) {
            QStringList there;
            for (const QString &f : files)
                if (QFile::exists(f)) there << QFileInfo(f).fileName();
            return there;
        };
        b.runner.onCall(QStringLiteral("partclone\\.fat32 -c"), [&](const QString &) {
            atFirst = present(QStringList{b.set} + firstOld + rootOld + otherOld);
            return answer(fixture(QStringLiteral("partclone/backup-fat32-4k.stderr")));
        });
        b.runner.onCall(QStringLiteral("partclone\\.ext4 -c"), [&](const QString &) {
            atRoot = present(rootOld);
            return answer(fixture(QStringLiteral("partclone/backup-ext4-comp.stderr")));
        });
        if (tableFails)
            b.runner.onMatch(QStringLiteral("^pkexec dd if=/dev/loop8 of="),
                             answer("dd: failed to open '/dev/loop8': Permission denied\n"));
        b.start();
        EXPECT_EQ(b.result.complete, !tableFails);
        if (tableFails) {
            // No description of the old set beside the new table files.
            EXPECT_FALSE(QFile::exists(b.set));
            EXPECT_TRUE(b.partcloneCommands().isEmpty());
        } else {
            // Before the first image every old file is gone.
            EXPECT_TRUE(atFirst.isEmpty()) << atFirst.join(' ').toStdString();
            EXPECT_TRUE(atRoot.isEmpty()) << atRoot.join(' ').toStdString();
            for (const QString &f : otherOld) EXPECT_FALSE(QFile::exists(f)) << f.toStdString();
            EXPECT_EQ(b.description().value(b.description().size() - 1), QStringLiteral("End"));
            for (const QString &f : firstOld) EXPECT_FALSE(QFile::exists(f) && QFileInfo(f).size() == 4) << f.toStdString();
        }
        for (const QString &f : stay) EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
    }
}

// The user's root, mounted read-only (and bound elsewhere too), comes back
// read-only at its own folder after its image.
TEST(BackupRun, AUserMountComesBackWithItsOptions)
{
    Backup b;
    b.runner.on(QStringLiteral("findmnt -rn -o TARGET,OPTIONS -S /dev/loop8p2"),
                QByteArray("/srv/other\\x20copy rw,relatime\n/media/user/root ro,nosuid,relatime\n"));
    const QString back = "pkexec mount -o " + shellEscape(QStringLiteral("ro,nosuid,relatime"))
                         + "  /dev/loop8p2 /media/user/root";
    b.runner.on(back, QByteArray());
    b.start();
    EXPECT_TRUE(b.result.complete);
    EXPECT_EQ(b.runner.count(back), 1);
    EXPECT_EQ(b.runner.count(kMountBack), 0);
    // Asked before the partition was unmounted for its image.
    const QStringList cmds = b.runner.commands();
    EXPECT_LT(cmds.indexOf(QStringLiteral("findmnt -rn -o TARGET,OPTIONS -S /dev/loop8p2")),
              cmds.indexOf(QRegularExpression(QStringLiteral(".*partclone\\.ext4 .*"))));
}

// A run without its drive is refused: said once, ended like any run (the
// window stays to be closed), never the main window closed from the run.
TEST(BackupRun, WithoutASourceTheRunIsRefusedAndRunsNothing)
{
    Backup b;
    b.source = nullptr;
    b.addDefaultRules();
    TRunInput in;
    in.fileName = b.set;
    in.destination = b.destination;
    TRun run(b.view, in);
    const TRunResult r = run.runBackup();
    EXPECT_EQ(b.view.closeCalls, 0);
    EXPECT_EQ(b.view.runEndedCalls, 1);
    ASSERT_EQ(b.dialogs.messages.size(), 1);
    EXPECT_TRUE(b.dialogs.messages[0].caption.endsWith("[1]"));
    EXPECT_TRUE(b.dialogs.messages[0].lines.contains(internalErrorMessage(1)));
    EXPECT_TRUE(b.view.rows.isEmpty());
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(b.runner.commands().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(b.set));
}

} // namespace

// ---------------------------------------------------------------------------
// A backup that checks itself: one "Verify" row per image after the
// partition rows, partclone.chkimg reading the images as they were written,
// and "Backup complete" only when every check passed.

TEST(BackupRun, VerifyAfterBackupChecksEveryImageItWrote)
{
    struct Check {
        const char *name;
        const char *failing; // the image whose check fails, or ""
        bool cancel;         // Cancel during the first check
    };
    for (const Check c : {Check{"all sound", "", false}, Check{"root damaged", "loop8p2", false},
                          Check{"cancel in a check", "", true}}) {
        Backup b;
        b.verifyAfter = true;
        RecordingView *view = &b.view;
        const bool cancel = c.cancel;
        const QString failing = QString::fromLatin1(c.failing);
        b.runner.onCall(QStringLiteral("partclone\\.chkimg"), [view, cancel, failing](const QString &cmd) {
            if (cancel) view->cancelNow();
            ScriptedAnswer a;
            const bool bad = !failing.isEmpty() && cmd.contains(failing + ".img");
            a.errChunks = {fixture(bad ? QStringLiteral("partclone/chkimg-damaged.stderr")
                                       : QStringLiteral("partclone/chkimg-comp.stderr"))};
            a.exitStatus = bad ? 1 : 0;
            return a;
        });
        // The scripted partclone writes no files: the image appears where the
        // run looks for it before its check.
        TRun::setImageWrittenHook([](const QString &fileName, const QString &part) {
            QFile f(imageFirstFile(fileName, part, seComp));
            f.open(QIODevice::WriteOnly);
        });
        b.start();
        TRun::setImageWrittenHook({});
        SCOPED_TRACE(c.name);
        // Rows: the table, four partitions, then a check for the two images
        // (swap and the unticked partition have none).
        ASSERT_EQ(b.view.rows.size(), 7);
        EXPECT_TRUE(b.view.rows[5].startsWith(rverifytabstr + " " + b.source->Parts.Items(0)->ShortDesc()));
        EXPECT_TRUE(b.view.rows[6].startsWith(rverifytabstr + " " + b.source->Parts.Items(1)->ShortDesc()));
        // The checks read the compressed images, as the verify run does.
        const QStringList checks = b.runner.commands().filter(QStringLiteral("partclone.chkimg"));
        ASSERT_GE(checks.size(), 1);
        EXPECT_TRUE(checks[0].contains(QStringLiteral("laptop.loop8p1.img.gz | unpigz -c | partclone.chkimg -s - -L ")));
        if (c.cancel) {
            EXPECT_TRUE(b.result.cancelled);
            EXPECT_TRUE(b.view.rows[5].endsWith(QStringLiteral(" [Cancelled 00:00:00]"))) << b.view.rows[5].toStdString();
            EXPECT_EQ(b.view.lastCaption(), rbackcancelledstr);
            EXPECT_EQ(b.view.closeCalls, 1);
            EXPECT_FALSE(QFile::exists(b.set));
            continue;
        }
        ASSERT_EQ(checks.size(), 2);
        const bool sound = failing.isEmpty();
        EXPECT_EQ(b.result.complete, sound);
        EXPECT_EQ(b.view.lastStatus(), sound ? rbackfinishstr : rbackincompletestr);
        EXPECT_TRUE(b.view.rows[5].endsWith(QStringLiteral(" [Complete 00:00:00]")));
        EXPECT_TRUE(b.view.rows[6].endsWith(sound ? QStringLiteral(" [Complete 00:00:00]") : QStringLiteral(" [Failed 00:00:00]")));
        // The image that failed its check is not in the set, and the end
        // message says so.
        EXPECT_TRUE(b.description().contains(sound ? QStringLiteral("Blocks:loop8p2,300000") : QStringLiteral("Blocks:loop8p2,0")));
        if (!sound) {
            EXPECT_EQ(b.result.failed, QStringList{"loop8p2"});
            ASSERT_FALSE(b.dialogs.messages.isEmpty());
            EXPECT_TRUE(b.dialogs.messages.last().text().contains(rverifyfailmsgstr));
            EXPECT_TRUE(b.dialogs.messages.last().text().contains(QStringLiteral("loop8p2")));
        }
    }
}

// After a cancel the files left are named with the place the user chose:
// the partition, its drive, and the folder on the partition (not the folder
// Wrenbolt mounted it on).
TEST(BackupRun, CancelledSetLinesNameThePartitionAndItsFolder)
{
    QTemporaryDir mount;
    ASSERT_TRUE(QDir(mount.path()).mkpath(QStringLiteral("sets/old")));
    QFile f(mount.filePath(QStringLiteral("sets/old/pc.sfdisk")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    TDrive drive;
    drive.DevName = QStringLiteral("sdb");
    drive.Model = QStringLiteral("USB disk");
    drive.Serial = QStringLiteral("S123");
    TPart part;
    part.DevPrefix = QStringLiteral("sdb");
    part.Number = QStringLiteral("1");
    ScriptedRunner runner;
    runner.on(QStringLiteral("pkexec lsblk -nio mountpoint /dev/sdb1"), (mount.path() + "\n").toUtf8());

    const QStringList lines = cancelledSetLines(mount.filePath(QStringLiteral("sets/old/pc.backup")), &drive, &part);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QString(rpartclonecancelstr)
                            .replace("[partition]", "sdb1 (" + drive.IdentText() + ")")
                            .replace("[folder]", QStringLiteral("/sets/old")));
    EXPECT_EQ(lines[1], QStringLiteral("pc.sfdisk"));
    EXPECT_EQ(lines[2], rcancelleftstr);
    // At the partition's top, and with nothing left.
    QFile::rename(f.fileName(), mount.filePath(QStringLiteral("pc.sfdisk")));
    EXPECT_TRUE(cancelledSetLines(mount.filePath(QStringLiteral("pc.backup")), &drive, &part)[0].endsWith(" /:"));
    EXPECT_EQ(cancelledSetLines(mount.filePath(QStringLiteral("none.backup")), &drive, &part),
              QStringList{rcancelnofilesstr});
}

// ---------------------------------------------------------------------------
// The records of a backup: each step's commands with their status and the
// tool's words, its messages; saved as the set's record file, which no
// reader or clean-up of a set takes for a set file.

namespace {

const TCommandRecord *commandOf(const TRunStep &step, const QString &fragment)
{
    for (const TCommandRecord &c : step.commands)
        if (c.command.contains(fragment)) return &c;
    return nullptr;
}

QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(BackupRecord, AFailedStepNamesItsCommandStatusAndWords)
{
    struct Fault {
        const char *name;
        int row;              // the step that fails
        QString pattern;      // the command the runner fails
        QString command;      // a piece of that command's line
        QByteArray words;     // what the tool said on standard error
        int status;
    };
    const QByteArray ddWords = "dd: failed to open '/dev/loop8': Permission denied\n";
    const QList<Fault> faults{
        {"table", 0, QStringLiteral("^pkexec dd if=/dev/loop8 of="), QStringLiteral("pkexec dd if=/dev/loop8 of="), ddWords, 1},
        {"image", 2, QStringLiteral("partclone\\.ext4 -c"), QStringLiteral("partclone.ext4 -c"),
         fixture(QStringLiteral("monitor/split-full.stderr")), 1},
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.name);
        Backup b;
        b.runner.onMatch(f.pattern, answer(f.words, f.status));
        b.start();
        EXPECT_FALSE(b.result.complete);
        ASSERT_GT(b.result.steps.size(), f.row);
        const TRunStep &step = b.result.steps[f.row];
        EXPECT_EQ(step.state, ssFailed);
        EXPECT_TRUE(step.started.isValid());
        EXPECT_TRUE(step.ended.isValid());
        const TCommandRecord *c = commandOf(step, f.command);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->status, f.status);
        EXPECT_FALSE(c->errTail.isEmpty());
        EXPECT_TRUE(f.words.endsWith(c->errTail)); // the end of what it said
        // The message the step raised is in its record, with the tool's words.
        ASSERT_FALSE(step.messages.isEmpty());
        EXPECT_EQ(step.messages.first().caption, rerrorstr);
        // The step of another partition has its own commands, not these.
        if (f.row == 2) {
            EXPECT_EQ(commandOf(b.result.steps[1], f.command), nullptr);
            EXPECT_NE(commandOf(b.result.steps[1], QStringLiteral("partclone.fat32 -c")), nullptr);
            EXPECT_TRUE(step.messages.first().lines.join(u' ').contains(QStringLiteral("No space left on device")));
        } else {
            EXPECT_TRUE(step.messages.first().lines.join(u' ').contains(QStringLiteral("Permission denied")));
        }

        // The saved record: the step as the window showed it, its command,
        // status and words.
        const QString record = readText(recordFileName(b.set));
        ASSERT_FALSE(record.isEmpty());
        EXPECT_TRUE(record.startsWith(rbacktabstr + " ")) << record.left(200).toStdString();
        EXPECT_TRUE(record.contains(b.rowText(f.row, 'f')));
        EXPECT_TRUE(record.contains("$ " + c->command));
        EXPECT_TRUE(record.contains(rexitstatusstr + " " + QString::number(f.status)));
        const QStringList words = outputTailLines(c->errTail);
        ASSERT_FALSE(words.isEmpty());
        EXPECT_TRUE(record.contains("! " + words.last())) << record.toStdString();
        EXPECT_TRUE(record.contains(rbackincompletestr));
        // No reader takes it for a file of the set.
        EXPECT_FALSE(existingSetFiles(b.set).contains(recordFileName(b.set)));
        EXPECT_FALSE(setFilesPresent(b.set).contains(QFileInfo(recordFileName(b.set)).fileName()));
    }
}

TEST(BackupRecord, ACompleteBackupsRecordStandsBesideASetThatReadsBack)
{
    Backup b;
    b.start();
    ASSERT_TRUE(b.result.complete);
    const QString record = readText(recordFileName(b.set));
    EXPECT_TRUE(record.contains(rbackfinishstr));
    for (int row = 0; row < b.result.steps.size(); ++row)
        EXPECT_TRUE(record.contains(b.rowText(row, b.result.steps[row].state == ssNotSelected ? 's' : 'c')));
    EXPECT_TRUE(setReadsBack(b.set));
    EXPECT_FALSE(existingSetFiles(b.set).contains(recordFileName(b.set)));
}

// The record's name is no file of any set: not of its own (a new backup
// under the name would take it for an old image), not of a set whose name
// is a piece of it.
TEST(BackupRecord, ItsNameIsNoSetFileOfAnySet)
{
    QTemporaryDir dir;
    const QStringList names{"laptop", "laptop.record", "laptop.rec", "a.backup.b", "x-log", "x.sda1"};
    QStringList records;
    for (const QString &n : names) {
        const QString record = recordFileName(dir.filePath(n + ".backup"));
        QFile f(record);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        records << record;
    }
    for (const QString &n : names) {
        const QString set = dir.filePath(n + ".backup");
        for (const QString &r : records) EXPECT_FALSE(existingSetFiles(set).contains(r)) << n.toStdString() << " " << r.toStdString();
        EXPECT_TRUE(setFilesPresent(set).isEmpty()) << n.toStdString();
    }
}

// What a record shows of a tool's output: the last lines as a reader sees
// them (a line partclone rewrote in place as it stood last, terminal codes
// and empty lines out).
TEST(BackupRecord, OutputTailLinesAreTheLinesAsLastShown)
{
    struct Case { QByteArray tail; int maxLines; QStringList lines; };
    const QList<Case> cases{
        {"one\ntwo\n", 8, {"one", "two"}},
        {"\r                \rElapsed: 00:00:01\r                \rElapsed: 00:00:02\n", 8, {"Elapsed: 00:00:02"}},
        {"current block: 0\x1b[A\r\nCloned.\n\n\n", 8, {"current block: 0", "Cloned."}},
        {"a\nb\nc\nd\n", 2, {"c", "d"}},
        {"\x01" "bell\x07 and\ttab\n", 8, {"bell and\ttab"}},
        {"", 8, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(outputTailLines(c.tail, c.maxLines), c.lines) << c.tail.toStdString();
    // partclone's captured failure: its last status line and no code.
    const QStringList split = outputTailLines(fixture(QStringLiteral("monitor/split-full.stderr")));
    ASSERT_FALSE(split.isEmpty());
    EXPECT_TRUE(split.last().startsWith(QStringLiteral("current block:")));
    for (const QString &l : split) EXPECT_FALSE(l.contains(u'\x1b')) << l.toStdString();
}
