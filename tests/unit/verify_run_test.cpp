// The verify run on its own, shown through a recording view, every command
// answered by the strict scripted runner with captured partclone.chkimg
// output. The set: laptop-like partitions loop2p1 (fat32), loop2p2 (ext4),
// loop2p3 (swap) and loop2p4 (ext4, not ticked), in a folder with a blank in
// its name. The answers write partclone's log as partclone.chkimg does, so
// the header the run puts on top of it can be read back.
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
#include <sys/stat.h>

using namespace il8nstrings;

namespace {

const QDateTime kT0(QDate(2025, 3, 1), QTime(10, 0, 0));
const QString kStamp = QStringLiteral("01 Mar 2025, 10:00");
const QString kGroupKill = QStringLiteral("pkexec kill -TERM -- -4242"); // the scripted process's group
const QString kOldLog = QStringLiteral("partclone's log of an earlier check");

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QString modeName(TBackSet s)
{
    static const char *names[] = {"none", "comp", "split", "both"};
    return QString::fromLatin1(names[s]);
}

// The fixture partclone.chkimg wrote checking an image of that option.
QString chkimgFixture(TBackSet mode)
{
    static const char *names[] = {"none", "comp", "split", "both"};
    return QStringLiteral("partclone/chkimg-%1.stderr").arg(QString::fromLatin1(names[mode]));
}

struct Verify {
    ScriptedRunner runner;
    RecordingDialogs dialogs;
    RecordingView view;
    QTemporaryDir dir;
    QString set;
    TDrive drive;
    QList<bool> marks{true, true, false, false};
    TBackSet oldSet = RestoreBackSet;
    TRun::Clock oldClock;
    std::unique_ptr<TRun> run;
    TRunResult result;

    explicit Verify(TBackSet mode = seComp)
    {
        runner.setStrict(true);
        // After a cancel the step's group is looked for: it is gone.
        runner.on(QStringLiteral("ps -e -o pgid=,pid=,stat=,args="), QByteArray());
        runner.on(kGroupKill, QByteArray());
        oldClock = TRun::setClock([] { return kT0; });
        RestoreBackSet = mode;
        QDir().mkpath(dir.filePath(QStringLiteral("my sets")));
        set = dir.filePath(QStringLiteral("my sets/laptop.backup"));
        drive.DevName = QStringLiteral("loop2");
        drive.PartPrefix = QStringLiteral("p");
        drive.TableType = QStringLiteral("gpt");
        struct P { const char *n, *fs; int64_t used; };
        for (const P &p : {P{"1", "fat32", 6001}, P{"2", "ext4", 37674}, P{"3", "swap", 0}, P{"4", "ext4", 0}}) {
            TPart *t = drive.Parts.Add();
            t->DevPrefix = QStringLiteral("loop2p");
            t->Number = QString::fromLatin1(p.n);
            t->FsType = QString::fromLatin1(p.fs);
            t->SizeBlocks = 400000;
            t->UsedBlocks = p.used;
            t->Selected = p.used > 0 || t->FsType == QLatin1String("swap");
        }
        // The image files of loop2p1 and loop2p2 as the option writes them.
        for (const QString &part : {QStringLiteral("loop2p1"), QStringLiteral("loop2p2")})
            writeFile(imageFirstFile(set, part, mode), "image");
    }
    ~Verify()
    {
        TRun::setClock(oldClock);
        RestoreBackSet = oldSet;
    }

    QString log(const QString &part) const { return verifyLogFileName(set, part); }

    // partclone.chkimg over part's image answers with the fixture (and its
    // exit status) and writes its log.
    void answerCheck(const QString &part, const QString &fixtureName, int status = 0)
    {
        const QString path = log(part);
        runner.onCall("partclone\\.chkimg .*" + QRegularExpression::escape(shellEscape(path)) + "$",
                      [path, fixtureName, status](const QString &) {
                          QFile f(path);
                          if (f.open(QIODevice::WriteOnly)) f.write(fixture(QStringLiteral("partclone/chkimg-none.log")));
                          ScriptedAnswer a;
                          a.err = fixture(fixtureName);
                          a.exitStatus = status;
                          return a;
                      });
    }

    void start()
    {
        answerCheck(QStringLiteral("loop2p1"), chkimgFixture(RestoreBackSet));
        answerCheck(QStringLiteral("loop2p2"), chkimgFixture(RestoreBackSet));
        TRunInput in;
        in.kind = acVerify;
        in.fileName = set;
        in.source = &drive;
        in.backSet = RestoreBackSet;
        in.selectMap = marks;
        run = std::make_unique<TRun>(view, in);
        result = run->runVerify();
    }

    QStringList checks() const { return runner.commands().filter(QStringLiteral("partclone.chkimg")); }
    // The row's text: label and state, every duration 00:00:00 on the fixed clock.
    QString rowText(int row, char state) const
    {
        const TStepState s = state == 'c' ? ssComplete : state == 'f' ? ssFailed : state == 'x' ? ssCancelled
                             : state == 's' ? ssNotSelected : ssNotStarted;
        return drive.Parts.Items(row)->ShortDesc() + TRun::suffixText(s, QStringLiteral("00:00:00"));
    }
    QStringList rowTexts(const char *states) const
    {
        QStringList rows;
        for (int i = 0; states[i]; ++i) rows << rowText(i, states[i]);
        return rows;
    }
    QString header(const QString &part) const { return readAll(log(part)).section(u'\n', 0, 0); }
};

// The command line of part's check for each option.
QString expectedCheck(const Verify &v, const QString &part, TBackSet mode)
{
    const QString image = shellEscape(imageFileName(v.set, part));
    const QString log = shellEscape(v.log(part));
    const QString pre = QStringLiteral("set -o pipefail; ");
    switch (mode) {
    case seNone: return pre + "partclone.chkimg -s " + image + " -L " + log;
    case seComp: return pre + "cat " + image + ".gz | unpigz -c | partclone.chkimg -s - -L " + log;
    case seSplit: return pre + "cat " + image + ".[0-9]*  | partclone.chkimg -s - -L " + log;
    case seBoth: return pre + "cat " + image + ".gz.[0-9]*  | unpigz -c | partclone.chkimg -s - -L " + log;
    }
    return QString();
}

} // namespace

// ---------------------------------------------------------------------------

class VerifyOptions : public ::testing::TestWithParam<TBackSet> {};

TEST_P(VerifyOptions, ChecksEachTickedImageAsItsOptionStoredItAndHeadsItsLog)
{
    const TBackSet mode = GetParam();
    Verify v(mode);
    v.start();

    // Without pkexec: a check only reads files.
    EXPECT_EQ(v.checks(), (QStringList{expectedCheck(v, "loop2p1", mode), expectedCheck(v, "loop2p2", mode)}));
    EXPECT_EQ(v.view.rows, v.rowTexts("ccss"));
    EXPECT_EQ(v.view.rowsAtEnd, v.view.rows);
    EXPECT_TRUE(v.result.complete);
    EXPECT_TRUE(v.result.failed.isEmpty());
    EXPECT_EQ(v.result.message, rverifyfinstr);
    EXPECT_TRUE(v.dialogs.messages.isEmpty()) << v.dialogs.messages.value(0).text().toStdString();

    // Every partition is named in turn, also those not checked; the end
    // message last.
    EXPECT_EQ(v.view.captions, (QStringList{"Verify", "Verify loop2p1", "Verify loop2p2", "Verify loop2p3",
                                            "Verify loop2p4", rverifyfinstr}));
    EXPECT_EQ(v.view.lastStatus(), rverifyfinstr);
    EXPECT_EQ(v.view.runEndedCalls, 1);
    EXPECT_EQ(v.view.closeCalls, 0);
    EXPECT_EQ(v.run->TotalBlocks, 6001 + 37674);
    EXPECT_EQ(v.view.lastOverallBar(), (RecordingView::Bar{43675, 43675}));
    EXPECT_TRUE(v.view.lastOverallLine().contains(QStringLiteral("100.00%")));

    // Each log: the header, an empty line, partclone's own log.
    for (const QString part : {"loop2p1", "loop2p2"}) {
        const QStringList lines = readAll(v.log(part)).split(u'\n');
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines[0], part + " backup image verified " + kStamp);
        EXPECT_EQ(lines[1], QString());
        EXPECT_EQ(lines[2], fixtureText(QStringLiteral("partclone/chkimg-none.log")).section(u'\n', 0, 0));
    }
    EXPECT_FALSE(QFile::exists(v.log("loop2p3")));
    EXPECT_FALSE(QFile::exists(v.log("loop2p4")));
}

INSTANTIATE_TEST_SUITE_P(Options, VerifyOptions, ::testing::Values(seNone, seComp, seSplit, seBoth),
                         [](const ::testing::TestParamInfo<TBackSet> &i) { return modeName(i.param).toStdString(); });

TEST(VerifyRun, AFailedCheckIsNamedAtTheEndAndItsLogSaysFailed)
{
    Verify v(seNone);
    v.answerCheck(QStringLiteral("loop2p1"), QStringLiteral("partclone/chkimg-damaged.stderr"), 1);
    v.start();

    EXPECT_EQ(v.view.rows, v.rowTexts("fcss"));
    EXPECT_FALSE(v.result.complete);
    EXPECT_EQ(v.result.failed, QStringList{"loop2p1"});
    // The run goes on after a failed check.
    EXPECT_EQ(v.checks().size(), 2);
    const QString end = rverifyfailedstr + ": loop2p1";
    EXPECT_EQ(v.result.message, end);
    EXPECT_EQ(v.view.lastCaption(), end);
    EXPECT_EQ(v.view.lastStatus(), end);
    EXPECT_NE(v.view.lastCaption(), rverifyfinstr);
    EXPECT_EQ(v.view.runEndedCalls, 1);

    // partclone's error, then the summary naming the failed image.
    ASSERT_EQ(v.dialogs.messages.size(), 2);
    EXPECT_EQ(v.dialogs.messages[0].caption, rerrorstr);
    EXPECT_TRUE(v.dialogs.messages[0].text().contains(QStringLiteral("CRC error")));
    EXPECT_EQ(v.dialogs.messages[1].caption, rverifyfailedstr);
    EXPECT_EQ(v.dialogs.messages[1].lines, (QStringList{rverifyfailmsgstr, "loop2p1"}));

    EXPECT_EQ(v.header("loop2p1"), "loop2p1 backup image FAILED verification " + kStamp);
    EXPECT_EQ(v.header("loop2p2"), "loop2p2 backup image verified " + kStamp);
}

TEST(VerifyRun, TheHeaderOfEachOutcome)
{
    const QDateTime t(QDate(2024, 12, 31), QTime(17, 5));
    EXPECT_EQ(verifyLogHeader("sda1", voPassed, t), "sda1 backup image verified 31 Dec 2024, 17:05");
    EXPECT_EQ(verifyLogHeader("sda1", voFailed, t), "sda1 backup image FAILED verification 31 Dec 2024, 17:05");
    EXPECT_EQ(verifyLogHeader("sda1", voCancelled, t), "sda1 backup image NOT verified, check cancelled 31 Dec 2024, 17:05");
    // Only a check that passed may say "verified" without a "NOT" or "FAILED".
    for (TVerifyOutcome o : {voFailed, voCancelled}) {
        const QString h = verifyLogHeader("sda1", o, t);
        EXPECT_TRUE(h.contains(QStringLiteral("FAILED")) || h.contains(QStringLiteral("NOT"))) << h.toStdString();
    }
}

// ---------------------------------------------------------------------------
// Files gone from the set: the step fails on the file's name and partclone
// is never handed a short stream.

struct Missing {
    const char *name;
    TBackSet mode;
    QStringList remove;   // files of loop2p2's image to delete (suffixes after BASE.loop2p2.img)
    QStringList add;      // files to add
    const char *missing;  // the file the message names (suffix)
};

void PrintTo(const Missing &m, std::ostream *os) { *os << m.name; }

class VerifyMissing : public ::testing::TestWithParam<Missing> {};

TEST_P(VerifyMissing, FailsTheStepNamingTheFileWithoutRunningTheCheck)
{
    const Missing &c = GetParam();
    Verify v(c.mode);
    const QString image = imageFileName(v.set, "loop2p2");
    for (const QString &s : c.remove) ASSERT_TRUE(QFile::remove(image + s)) << s.toStdString();
    for (const QString &s : c.add) writeFile(image + s, "piece");
    // An earlier check that passed left its log.
    writeFile(v.log("loop2p2"), ("loop2p2 backup image verified 01 Jan 2025, 09:00\n\n" + kOldLog + "\n").toUtf8());
    v.start();

    EXPECT_EQ(v.view.rows, v.rowTexts("cfss"));
    EXPECT_EQ(v.result.failed, QStringList{"loop2p2"});
    EXPECT_EQ(v.checks().size(), 1);
    EXPECT_TRUE(v.checks().filter(QStringLiteral("loop2p2")).isEmpty());
    ASSERT_EQ(v.dialogs.messages.size(), 2);
    EXPECT_EQ(v.dialogs.messages[0].lines, (QStringList{rverifymissingstr, image + QString::fromLatin1(c.missing)}));
    EXPECT_EQ(v.result.message, rverifyfailedstr + ": loop2p2");
    // The old log now begins with this check's failure.
    const QStringList lines = readAll(v.log("loop2p2")).split(u'\n');
    EXPECT_EQ(lines.value(0), "loop2p2 backup image FAILED verification " + kStamp);
    EXPECT_TRUE(lines.contains(kOldLog));
}

INSTANTIATE_TEST_SUITE_P(Files, VerifyMissing, ::testing::Values(
    Missing{"image", seNone, {""}, {}, ""},
    Missing{"compressed_image", seComp, {".gz"}, {}, ".gz"},
    Missing{"the_only_piece", seSplit, {".00"}, {}, ".00"},
    Missing{"a_piece_in_the_middle", seSplit, {}, {".02", ".03"}, ".01"},
    Missing{"the_first_of_several_pieces", seSplit, {".00"}, {".01"}, ".00"},
    Missing{"a_compressed_piece", seBoth, {}, {".gz.01", ".gz.03"}, ".gz.02"},
    // A split image's pieces do not stand in for the compressed ones.
    Missing{"compressed_pieces_not_plain_ones", seBoth, {".gz.00"}, {".00"}, ".gz.00"}),
    [](const ::testing::TestParamInfo<Missing> &i) { return std::string(i.param.name); });

// The set's folder may have been prepared by anyone: an image file (or a
// piece) that is a link or a FIFO fails its step by name and is never
// read; a link or FIFO at the check's log is replaced by a file the run
// makes before partclone.chkimg writes it. The decoy a link points to
// keeps every byte.
TEST(VerifyRun, LinksAndFifosAmongTheSetsFilesAreNeverFollowed)
{
    struct Case {
        const char *name;
        TBackSet mode;
        const char *suffix; // of loop2p2's image name: the planted file
        bool fifo;
        bool isLog;         // the planted file is the check's log
    };
    const Case cases[] = {
        {"image as a link", seNone, "", false, false},
        {"compressed image as a fifo", seComp, ".gz", true, false},
        {"second piece as a link", seSplit, ".01", false, false},
        {"compressed piece as a fifo", seBoth, ".gz.00", true, false},
        {"log as a link", seComp, ".chk", false, true},
        {"log as a fifo", seNone, ".chk", true, true},
    };
    const QByteArray kept("a file of root's\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Verify v(c.mode);
        const QString decoy = v.dir.filePath(QStringLiteral("decoy"));
        writeFile(decoy, kept);
        const QString planted = imageFileName(v.set, "loop2p2") + QString::fromLatin1(c.suffix);
        if (c.mode == seSplit) writeFile(imageFileName(v.set, "loop2p2") + ".02", "piece");
        QFile::remove(planted);
        if (c.fifo) ASSERT_EQ(::mkfifo(QFile::encodeName(planted).constData(), 0644), 0);
        else ASSERT_TRUE(QFile::link(decoy, planted));
        v.start();

        EXPECT_EQ(readAll(decoy), QString::fromUtf8(kept));
        if (c.isLog) {
            EXPECT_TRUE(v.result.complete);
            EXPECT_TRUE(v.dialogs.messages.isEmpty()) << v.dialogs.messages.value(0).text().toStdString();
            EXPECT_TRUE(isPlainFile(planted));
            EXPECT_EQ(v.header("loop2p2"), "loop2p2 backup image verified " + kStamp);
        } else {
            EXPECT_EQ(v.view.rows, v.rowTexts("cfss"));
            EXPECT_TRUE(v.checks().filter(QStringLiteral("loop2p2")).isEmpty());
            ASSERT_GE(v.dialogs.messages.size(), 1);
            EXPECT_EQ(v.dialogs.messages[0].lines, (QStringList{rnotplainstr, planted}));
            EXPECT_EQ(v.result.failed, QStringList{"loop2p2"});
        }
    }
}

TEST(VerifyRun, PiecesPastEightyNineAndStrayNamesAreReadAsSplitNamesThem)
{
    EXPECT_EQ(splitPieceSuffix(0), "00");
    EXPECT_EQ(splitPieceSuffix(89), "89");
    EXPECT_EQ(splitPieceSuffix(90), "9000");
    EXPECT_EQ(splitPieceSuffix(989), "9899");
    EXPECT_EQ(splitPieceSuffix(990), "990000");
    for (qint64 i : {0, 1, 89, 90, 500, 989, 990, 12345}) EXPECT_EQ(splitPieceIndex(splitPieceSuffix(i)), i) << i;
    for (const char *s : {"", "0", "9", "90", "000", "9900", "0a", "chk", "00.bak"}) EXPECT_EQ(splitPieceIndex(s), -1) << s;

    QTemporaryDir dir;
    const QString set = dir.filePath("s.backup");
    const QString image = imageFileName(set, "sda1");
    for (qint64 i = 0; i < 92; ++i) writeFile(image + "." + splitPieceSuffix(i), "x");
    writeFile(image + ".chk", "a log"); // the verify log is no piece
    EXPECT_EQ(missingImageFile(set, "sda1", seSplit), QString());
    QFile::remove(image + ".9000");
    EXPECT_EQ(missingImageFile(set, "sda1", seSplit), image + ".9000");
}

// ---------------------------------------------------------------------------

TEST(VerifyRun, CancelStopsOnlyTheRunsOwnCheckAndClosesWithItsMessage)
{
    Verify v(seComp);
    // Cancel pressed while loop2p1's check runs: partclone writes its log
    // and its first lines, then the run stops it.
    const QString path = v.log("loop2p1");
    RecordingView *view = &v.view;
    v.runner.onCall(QStringLiteral("partclone\\.chkimg .*loop2p1"), [view, path](const QString &) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write("Partclone v0.3.23 http://partclone.org\n");
        view->cancelNow();
        ScriptedAnswer a;
        a.errChunks = {fixture(QStringLiteral("partclone/chkimg-comp.stderr")).left(200)};
        return a;
    });
    v.start();

    // Only the step's own group is signalled; nothing by program name.
    EXPECT_GE(v.runner.count(kGroupKill), 1);
    EXPECT_TRUE(v.runner.commands().filter(QStringLiteral("killall")).isEmpty());
    for (const QString &c : v.runner.commands().filter(QRegularExpression(QStringLiteral("\\bkill\\b"))))
        EXPECT_TRUE(c.endsWith(QStringLiteral(" -4242"))) << c.toStdString();
    EXPECT_EQ(v.view.groups, QList<qint64>{4242});

    EXPECT_EQ(v.checks().size(), 1);
    EXPECT_EQ(v.view.rowsAtEnd, v.rowTexts("xnss"));
    EXPECT_EQ(v.view.lastCaption(), rverifycancelledstr);
    EXPECT_EQ(v.view.lastStatus(), rverifycancelledstr);
    EXPECT_TRUE(v.result.cancelled);
    EXPECT_FALSE(v.result.complete);
    ASSERT_EQ(v.dialogs.messages.size(), 1);
    EXPECT_EQ(v.dialogs.messages[0].caption, rnotecancel);
    EXPECT_EQ(v.dialogs.messages[0].lines, QStringList{rpartclonecancelvstr});
    EXPECT_EQ(v.dialogs.messages[0].type, mtInformation);
    // The window closes itself; the results never stand as finished.
    EXPECT_EQ(v.view.closeCalls, 1);
    EXPECT_EQ(v.view.runEndedCalls, 0);
    EXPECT_EQ(v.view.events.value(v.view.events.size() - 1), QStringLiteral("closed"));
    EXPECT_EQ(v.header("loop2p1"), "loop2p1 backup image NOT verified, check cancelled " + kStamp);
    EXPECT_FALSE(QFile::exists(v.log("loop2p2")));
}

TEST(VerifyRun, ATickedSwapHasNothingToCheckAndAnEmptyMarkListChecksNothing)
{
    {
        Verify v(seNone);
        v.marks = {false, false, true, false};
        v.start();
        EXPECT_TRUE(v.checks().isEmpty());
        EXPECT_EQ(v.view.rows, v.rowTexts("sscs"));
        EXPECT_TRUE(v.result.complete);
        EXPECT_TRUE(v.dialogs.messages.isEmpty());
    }
    {
        Verify v(seNone);
        v.marks = {};
        v.start();
        EXPECT_TRUE(v.checks().isEmpty());
        EXPECT_EQ(v.view.rows, v.rowTexts("ssss"));
        EXPECT_EQ(v.view.captions.size(), 6);
    }
}

TEST(VerifyRun, WithoutTheSetsDriveTheRunIsRefusedAndRunsNothing)
{
    Verify v;
    TRunInput in;
    in.kind = acVerify;
    in.fileName = v.set;
    in.selectMap = v.marks;
    TRun run(v.view, in);
    const TRunResult r = run.runVerify();
    EXPECT_EQ(v.view.closeCalls, 0);
    EXPECT_EQ(v.view.runEndedCalls, 1);
    ASSERT_EQ(v.dialogs.messages.size(), 1);
    EXPECT_TRUE(v.dialogs.messages[0].lines.contains(internalErrorMessage(1)));
    EXPECT_TRUE(v.view.rows.isEmpty());
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(v.runner.commands().isEmpty());
}
