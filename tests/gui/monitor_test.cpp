// The partclone monitor fed with real partclone error output through the
// scripted runner: header labels, bars, the overall line, the result and the
// messages, for whole captures, captures split across reads, failures in the
// header and mid-way, a cancel, and the failures partclone does not name.
#include "progressform.h"

#include "GTKlabel.h"
#include "drives.h"
#include "fdialog.h"
#include "il8nstrings.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <memory>
#include <sys/wait.h>

namespace {

const QDateTime kT0(QDate(2025, 3, 1), QTime(10, 0, 0));
const QString kSet = QStringLiteral("/mnt/wrenbolt/loop9p1/set.backup");

// Splits a capture into pieces of n bytes (what successive reads of a slow
// pipe return).
QList<QByteArray> pieces(const QByteArray &all, int n)
{
    QList<QByteArray> list;
    for (qsizetype i = 0; i < all.size(); i += n) list << all.mid(i, n);
    return list;
}

// Splits a capture at every carriage return that starts a new progress
// line: one read per write of partclone.
QList<QByteArray> perWrite(const QByteArray &all)
{
    QList<QByteArray> list;
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = all.indexOf("\r   ", start + 1);
        if (at < 0) break;
        list << all.mid(start, at - start);
        start = at;
    }
    list << all.mid(start);
    return list;
}

struct Fixture {
    ScriptedRunner runner;
    RecordingDialogs dialogs;
    std::unique_ptr<TProgressFm> fm;
    std::unique_ptr<TRun> run;
    TPart part;
    TRun::Clock oldClock;
    int64_t clockSecs = 100;

    Fixture()
    {
        oldClock = TRun::setClock([this] { return kT0.addSecs(clockSecs); });
        BackSet = seComp;
        fm = std::make_unique<TProgressFm>();
        fm->Kind = acBackup;
        fm->FileName = kSet;
        useBackSet(seComp);
        part.DevPrefix = QStringLiteral("loop7p");
        part.Number = QStringLiteral("2");
        part.FsType = QStringLiteral("ext4");
        part.UsedBlocks = 400000;
        run->TotalBlocks = 1000000;
        run->DoneBlocks = 200000;
    }
    ~Fixture() { TRun::setClock(oldClock); }

    // A new run whose input writes with the backup file option set.
    void useBackSet(TBackSet set)
    {
        TRunInput in;
        in.fileName = kSet;
        in.backSet = set;
        run = std::make_unique<TRun>(*fm, in);
        run->StartTime = kT0;
        run->TotalBlocks = 1000000;
        run->DoneBlocks = 200000;
    }

    void answer(const ScriptedAnswer &a) { runner.onMatch(QStringLiteral("partclone\\.ext4 -c"), a); }
    int partcloneRuns() const { return int(runner.commands().filter(QStringLiteral("partclone.ext4 -c")).size()); }
    // Signals to the step's own process group (a scripted step is 4242).
    int kills() const { return int(runner.commands().filter(QRegularExpression(QStringLiteral("^pkexec kill -TERM -- -[0-9]+$"))).size()); }
};

ScriptedAnswer err(const QByteArray &bytes, int exitStatus = 0)
{
    ScriptedAnswer a;
    a.err = bytes;
    a.exitStatus = exitStatus;
    return a;
}

ScriptedAnswer chunks(const QList<QByteArray> &list, int exitStatus = 0)
{
    ScriptedAnswer a;
    a.errChunks = list;
    a.exitStatus = exitStatus;
    return a;
}

} // namespace

// ---------------------------------------------------------------------------
// Whole runs of real captures, read in different pieces.

struct ReadCase {
    const char *name;
    const char *fixture;
    int pieceSize; // 0: as one piece (read 2048 bytes at a time); -1: one read per write
    // Whether partclone's last progress line arrives whole (not cut across
    // two reads that are looked at apart).
    bool lastLineWhole;
};

class MonitorReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(MonitorReads, SucceedsWithHeaderAndFullBars)
{
    const ReadCase c = GetParam();
    Fixture f;
    const QByteArray all = fixture(QString::fromLatin1(c.fixture));
    ASSERT_FALSE(all.isEmpty());
    if (c.pieceSize == 0) f.answer(err(all));
    else if (c.pieceSize < 0) f.answer(chunks(perWrite(all)));
    else f.answer(chunks(pieces(all, c.pieceSize)));

    EXPECT_TRUE(f.run->runPartClone(acBackup, &f.part));
    EXPECT_TRUE(f.dialogs.messages.isEmpty()) << f.dialogs.messages.value(0).text().toStdString();
    ASSERT_EQ(f.partcloneRuns(), 1);
    EXPECT_TRUE(f.runner.commands().last().startsWith(QStringLiteral("set -o pipefail; pkexec partclone.ext4 -c -F -s /dev/loop7p2")));
    EXPECT_EQ(f.kills(), 0);

    EXPECT_TRUE(f.fm->FileSystemLbl->text() == QStringLiteral("File system:  EXTFS")
                || f.fm->FileSystemLbl->text() == QStringLiteral("File system:  NTFS"))
        << f.fm->FileSystemLbl->text().toStdString();
    EXPECT_TRUE(f.fm->DeviceSizeLbl->text().startsWith(QStringLiteral("Device size:")));
    EXPECT_FALSE(f.fm->DeviceSizeLbl->text().contains(u'='));
    EXPECT_TRUE(f.fm->SpaceUsedLbl->text().startsWith(QStringLiteral("Space in use:")));
    EXPECT_FALSE(f.fm->SpaceUsedLbl->text().contains(u'\n'));

    // The last progress line says 100 %: the partition bar is full, and the
    // overall figures count this partition on top of the earlier ones.
    EXPECT_EQ(f.fm->PartBar->maximum64(), 400000);
    EXPECT_EQ(f.fm->PartBar->value64(), 400000);
    const QString overall = f.fm->OverallLbl->text();
    if (c.lastLineWhole) {
        EXPECT_EQ(overall, QStringLiteral("Overall:   00:01:40, Remaining: 00:01:07, Completed:  60.00%,  0.37GB/min"));
        EXPECT_EQ(f.fm->OverallBar->value64(), 600000);
    } else {
        EXPECT_TRUE(overall.startsWith(QStringLiteral("Overall:   00:01:40, Remaining: "))) << overall.toStdString();
    }
    const QString status = f.fm->StatusLbl->text();
    EXPECT_TRUE(status.startsWith(QStringLiteral("Elapsed: ")) || status == QStringLiteral("Cloned successfully")
                || status == QStringLiteral("Syncing..."))
        << status.toStdString();
    EXPECT_FALSE(status.contains(u'\r'));
}

INSTANTIATE_TEST_SUITE_P(
    Captures, MonitorReads,
    ::testing::Values(ReadCase{"ext4_comp_whole", "partclone/backup-ext4-comp.stderr", 0, true},
                      ReadCase{"ext4_comp_per_write", "partclone/backup-ext4-comp.stderr", -1, true},
                      ReadCase{"ext4_split_per_write", "partclone/backup-ext4-split.stderr", -1, true},
                      ReadCase{"ntfs_both_per_write", "partclone/backup-ntfs-both.stderr", -1, true},
                      ReadCase{"ext4_split_odd_pieces", "partclone/backup-ext4-split.stderr", 301, false}),
    [](const ::testing::TestParamInfo<ReadCase> &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Failures.

TEST(Monitor, ErrorInHeaderShowsItAndLeavesPartcloneAlone)
{
    Fixture f;
    const QByteArray all = fixture(QStringLiteral("partclone/fail-nodevice.stderr"));
    f.answer(err(all, 1));
    EXPECT_FALSE(f.run->runPartClone(acBackup, &f.part));
    ASSERT_EQ(f.dialogs.messages.size(), 1);
    const RecordedMessage &m = f.dialogs.messages.first();
    EXPECT_EQ(m.caption, il8nstrings::rerrorstr);
    EXPECT_EQ(m.type, mtError);
    // The message, the command and partclone's own words.
    ASSERT_EQ(m.lines.size(), 3);
    EXPECT_EQ(m.lines[0], il8nstrings::rpartclonemsgstr);
    EXPECT_TRUE(m.lines[1].contains(QStringLiteral("partclone.ext4 -c -F -s /dev/loop7p2")));
    EXPECT_TRUE(m.lines[2].contains(QStringLiteral("error")));
    EXPECT_FALSE(m.lines[2].contains(QChar(27)));
    EXPECT_EQ(f.kills(), 0);
    EXPECT_EQ(f.fm->PartBar->value64(), 0);
}

TEST(Monitor, ErrorMidwayStopsPartcloneAndFails)
{
    // partclone writing its image onto a full destination says "image write
    // ERROR" half-way, yet ends with "Cloned successfully" and status 0.
    Fixture f;
    const QByteArray all = fixture(QStringLiteral("partclone/fail-full.stderr"));
    ASSERT_TRUE(all.contains("ERROR"));
    ASSERT_TRUE(all.contains("successfully"));
    // The header up to the first cursor control comes in one read, the
    // rest write by write.
    const qsizetype esc = all.indexOf("\x1b[A") + 3;
    QList<QByteArray> reads{all.left(esc)};
    reads += perWrite(all.mid(esc));
    f.answer(chunks(reads, 0));
    EXPECT_FALSE(f.run->runPartClone(acBackup, &f.part));
    EXPECT_GE(f.kills(), 1);
    ASSERT_EQ(f.dialogs.messages.size(), 1);
    EXPECT_EQ(f.dialogs.messages[0].lines.value(0), il8nstrings::rpartclonemsgstr);
    EXPECT_TRUE(f.dialogs.messages[0].lines.value(2).contains(QStringLiteral("ERROR")));
    EXPECT_NE(f.fm->StatusLbl->text(), QStringLiteral("Cloned successfully"));
}

TEST(Monitor, UnreadableSectorsFailTheStepThoughPartcloneSaysSuccess)
{
    // Captured on a loop device over a file whose reads fail in a range:
    // partclone warns of bad sectors, writes other bytes in their place,
    // says "Cloned successfully" and exits 0.
    const QByteArray all = fixture(QStringLiteral("monitor/bad-sectors.stderr"));
    ASSERT_TRUE(all.contains("WARNING: The disk has bad sectors"));
    ASSERT_TRUE(all.contains("read(-1) and write(1048580) different"));
    ASSERT_TRUE(all.contains("Cloned successfully"));
    for (const bool wholeRead : {true, false}) {
        SCOPED_TRACE(wholeRead ? "one read" : "write by write");
        Fixture f;
        f.answer(wholeRead ? err(all, 0) : chunks(perWrite(all), 0));
        EXPECT_FALSE(f.run->runPartClone(acBackup, &f.part));
        EXPECT_GE(f.kills(), 1);
        ASSERT_EQ(f.dialogs.messages.size(), 1);
        const RecordedMessage &m = f.dialogs.messages.first();
        EXPECT_EQ(m.lines.value(0), il8nstrings::rbadsectorsstr);
        EXPECT_TRUE(m.lines.value(1).contains(QStringLiteral("partclone.ext4 -c -F -s /dev/loop7p2"))) << m.text().toStdString();
        EXPECT_TRUE(m.lines.value(2).contains(QStringLiteral("bad sectors"))) << m.text().toStdString();
        EXPECT_NE(f.fm->StatusLbl->text(), QStringLiteral("Cloned successfully"));
    }
    // Only partclone's own words: a set named after the warning is no failure.
    EXPECT_TRUE(isBadSectorLine(QStringLiteral("read(-1) and write(264192) different")));
    EXPECT_TRUE(isBadSectorLine(QStringLiteral("*******read(-1) and write(4096) different")));
    // A write that failed is a full destination, not an unreadable source.
    EXPECT_FALSE(isBadSectorLine(QStringLiteral("read(791552) and write(-1) different")));
    EXPECT_FALSE(isBadSectorLine(QStringLiteral(
        "Starting to clone device (/dev/sda1) to image (/mnt/The disk has bad sectors/read(-1) and write(1) different.img)")));
}

TEST(Monitor, PipelineThatFailedSilentlyIsAFailure)
{
    // split ran out of space: partclone died of the broken pipe without a
    // word, split's complaint holds no "error"; only the status tells.
    Fixture f;
    f.useBackSet(seSplit);
    f.answer(chunks(perWrite(fixture(QStringLiteral("monitor/split-full.stderr"))), 1));
    EXPECT_FALSE(f.run->runPartClone(acBackup, &f.part));
    ASSERT_EQ(f.dialogs.messages.size(), 1);
    const RecordedMessage &m = f.dialogs.messages.first();
    EXPECT_EQ(m.type, mtError);
    EXPECT_TRUE(m.text().contains(QStringLiteral("exit status 1")));
    EXPECT_TRUE(m.text().contains(QStringLiteral("| split -d -b 2048M - ")));  // the command
    EXPECT_TRUE(m.text().contains(QStringLiteral("No space left on device"))); // the tool's words
    EXPECT_FALSE(m.text().contains(QStringLiteral("\x1b")));
}

TEST(Monitor, RefusedAuthorisationIsAFailureWhateverTheStatus)
{
    for (int status : {127, 0}) {
        Fixture f;
        f.answer(err(fixture(QStringLiteral("monitor/handmade-pkexec-not-authorized.stderr")), status));
        EXPECT_FALSE(f.run->runPartClone(acBackup, &f.part)) << status;
        ASSERT_EQ(f.dialogs.messages.size(), 1);
        EXPECT_TRUE(f.dialogs.messages[0].text().contains(QStringLiteral("Not authorized")));
        EXPECT_TRUE(f.dialogs.messages[0].text().contains(QStringLiteral("pkexec partclone.ext4")));
    }
}

TEST(Monitor, CancelStopsTheRightPartcloneWithoutAMessage)
{
    struct Case {
        QString fsType;
        TWrenType kind;
        QString kill;
    };
    // Whatever partclone program runs, Cancel ends the step's own group.
    const QList<Case> cases{{"ext4", acBackup, "pkexec kill -TERM -- -4242"},
                            {"hfsplus", acBackup, "pkexec kill -TERM -- -4242"},
                            {"unknown", acBackup, "pkexec kill -TERM -- -4242"}};
    for (const Case &c : cases) {
        Fixture f;
        f.part.FsType = c.fsType;
        f.runner.onMatch(QStringLiteral("partclone\\.[a-z0-9]+ "),
                         chunks(perWrite(fixture(QStringLiteral("partclone/cancelled.stderr")))));
        // The click arrives while the window handles its pending events.
        QMetaObject::invokeMethod(f.fm->CancelBtn, "click", Qt::QueuedConnection);
        EXPECT_FALSE(f.run->runPartClone(c.kind, &f.part));
        EXPECT_TRUE(f.fm->Cancelled);
        EXPECT_FALSE(f.fm->CancelBtn->isEnabled());
        EXPECT_GE(f.runner.count(c.kill), 1) << c.fsType.toStdString();
        EXPECT_TRUE(f.dialogs.messages.isEmpty());
    }
}

// Starts the partition step as a real command that writes partclone's
// bitmap line and then stays silent for long; every other command goes to
// the scripted runner.
class SilentStepRunner : public TCommandRunner {
public:
    explicit SilentStepRunner(TCommandRunner &rest) : rest_(rest) { previous_ = setCommandRunner(this); }
    ~SilentStepRunner() override
    {
        setCommandRunner(previous_);
        if (pid > 0) {
            ::kill(pid_t(pid), SIGKILL);
            ::waitpid(pid_t(pid), nullptr, 0);
        }
    }
    std::unique_ptr<TProcess> start(const QString &command) override
    {
        if (!command.contains(QLatin1String("partclone.ext4 -c"))) return rest_.start(command);
        auto p = systemRunner().start(QStringLiteral("printf 'Calculating bitmap... Please wait...\\n' >&2; exec sleep 60"));
        pid = p->pid();
        return p;
    }
    qint64 pid = -1;

private:
    TCommandRunner &rest_;
    TCommandRunner *previous_ = nullptr;
};

TEST(Monitor, CancelDuringALongSilenceTakesEffectAtOnce)
{
    // partclone reading a large bitmap writes nothing for minutes: the
    // window still serves Cancel and its overall clock goes on meanwhile.
    Fixture f;
    SilentStepRunner step(f.runner);
    QElapsedTimer sinceClick;
    QString overallBeforeClick;
    QTimer::singleShot(300, f.fm.get(), [&f] { f.clockSecs = 101; });
    QTimer::singleShot(800, f.fm.get(), [&] {
        overallBeforeClick = f.fm->OverallLbl->text();
        sinceClick.start();
        f.fm->CancelBtn->click();
    });
    EXPECT_FALSE(f.run->runPartClone(acBackup, &f.part));
    const qint64 afterClick = sinceClick.isValid() ? sinceClick.elapsed() : -1;

    ASSERT_GT(step.pid, 0);
    EXPECT_EQ(::kill(pid_t(step.pid), 0), 0) << "the step's command ended before the cancel was served";
    EXPECT_GE(afterClick, 0);
    // One slice, plus the scripted kill's retries.
    EXPECT_LT(afterClick, 2000);
    EXPECT_GE(f.kills(), 1);
    EXPECT_TRUE(f.dialogs.messages.isEmpty());
    EXPECT_EQ(f.fm->StatusLbl->text(), QStringLiteral("Calculating bitmap..."));
    EXPECT_EQ(overallBeforeClick,
              QStringLiteral("Overall:   00:01:41, Remaining: 00:06:44, Completed:  20.00%,  0.12GB/min"));
}

TEST(Monitor, SwapAndExtendedRunNothing)
{
    Fixture f;
    f.part.FsType = QStringLiteral("swap");
    EXPECT_TRUE(f.run->runPartClone(acBackup, &f.part));
    f.part.FsType = QString();
    f.part.PartType = QStringLiteral("extended");
    EXPECT_TRUE(f.run->runPartClone(acBackup, &f.part));
    EXPECT_TRUE(f.runner.commands().filter(QStringLiteral("partclone")).isEmpty());
    EXPECT_EQ(f.fm->StatusLbl->text(), QStringLiteral(" "));
}

TEST(Monitor, HeaderWithoutProgressSucceedsAndShowsOnlyTheHeader)
{
    Fixture f;
    QByteArray all = fixture(QStringLiteral("partclone/backup-ext4-comp.stderr"));
    const qsizetype esc = all.indexOf('\x1b');
    ASSERT_GT(esc, 0);
    // Everything before the first progress line of the image phase.
    const QByteArray head = all.left(all.lastIndexOf("Block size", esc));
    f.answer(err(head + "Block size:   4096 Byte\n"));
    EXPECT_TRUE(f.run->runPartClone(acBackup, &f.part));
    EXPECT_EQ(f.fm->FileSystemLbl->text(), QStringLiteral("File system:  EXTFS"));
    EXPECT_EQ(f.fm->PartBar->value64(), 0);
    EXPECT_EQ(f.fm->OverallLbl->text(), QStringLiteral(" "));
}

TEST(Monitor, HeaderWithoutBlockSizeLeavesTheLabels)
{
    Fixture f;
    f.run->feedOutput(QByteArrayLiteral("File system:  EXTFS\nDevice size:  1 GB = 3 Blocks\n"));
    EXPECT_EQ(f.fm->FileSystemLbl->text(), QStringLiteral("File system:"));
    EXPECT_EQ(f.fm->DeviceSizeLbl->text(), QStringLiteral("Device Size:"));
}

// ---------------------------------------------------------------------------
// Progress lines and the overall line.

struct LineCase {
    const char *name;
    int64_t secs;       // since StartTime
    int64_t partUsed;   // PartBar maximum
    int64_t done;       // DoneBlocks
    int64_t total;      // TotalBlocks
    const char *completed; // text after "Completed:" in partclone's line
    int64_t partValue;
    const char *overall;
    int64_t overallValue;
};

class ProgressLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLines, FillBarsAndOverallLine)
{
    const LineCase c = GetParam();
    Fixture f;
    f.clockSecs = c.secs;
    f.part.UsedBlocks = c.partUsed;
    f.run->setPartBar(c.partUsed, 0);
    f.run->DoneBlocks = c.done;
    f.run->TotalBlocks = c.total;
    const QString line = QStringLiteral("\r%1\rElapsed: 00:01:05, Remaining: 00:04:10, Completed: %2, Rate:   4.81GB/min,\n"
                                        "\r%1\rcurrent block:     265193, total block:     307200, Complete:  20.63%\x1b[A\r")
                             .arg(QString(80, u' '), QString::fromLatin1(c.completed));
    f.run->feedOutput(line.toUtf8());
    EXPECT_EQ(f.fm->PartBar->value64(), c.partValue);
    EXPECT_EQ(f.fm->OverallLbl->text(), QString::fromLatin1(c.overall));
    EXPECT_EQ(f.fm->OverallBar->value64(), c.overallValue);
    EXPECT_TRUE(f.fm->StatusLbl->text().startsWith(QStringLiteral("Elapsed: 00:01:05, Remaining: 00:04:10, Completed: ")));
    EXPECT_TRUE(f.fm->StatusLbl->text().endsWith(QStringLiteral("4.81GB/min")));
    // Whatever the size, the bars stay within the int range and in proportion.
    for (TBlockBar *bar : {f.fm->PartBar, f.fm->OverallBar}) {
        EXPECT_LE(bar->maximum(), INT_MAX);
        EXPECT_LE(bar->value(), bar->maximum());
        if (bar->maximum64() > 0)
            EXPECT_NEAR(double(bar->value()) / bar->maximum(), double(bar->value64()) / double(bar->maximum64()), 1e-6);
    }
}

constexpr int64_t kTiB = int64_t(1) << 30; // in KiB

INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressLines,
    ::testing::Values(
        // 25 % of 40 M blocks after 10 M done, of 100 M: 20 M of 100 M in 100 s.
        LineCase{"quarter", 100, 40000000, 10000000, 100000000, " 25.00%", 10000000,
                 "Overall:   00:01:40, Remaining: 00:06:40, Completed:  20.00%,  12.29GB/min", 20000000},
        // A percentage partclone did not print as a number counts as 100 %.
        LineCase{"not_a_number", 60, 1000, 0, 2000, " -nan%", 1000,
                 "Overall:   00:01:00, Remaining: 00:01:00, Completed:  50.00%,  0.00GB/min", 1000},
        LineCase{"hundred", 60, 1000, 1000, 2000, " 100.00%", 1000,
                 "Overall:   00:01:00, Remaining: 00:00:00, Completed:  100.00%,  0.00GB/min", 2000},
        // No whole second yet, and nothing counted yet: no estimate, no rate.
        LineCase{"no_second_yet", 0, 1000, 0, 2000, "  50.00%", 500,
                 "Overall:   00:00:00, Remaining: --:--:--, Completed:  25.00%", 500},
        LineCase{"nothing_done", 30, 1000, 0, 2000, "   0.00%", 0,
                 "Overall:   00:00:30, Remaining: --:--:--, Completed:  0.00%", 0},
        // More than a day: the hours wrap.
        LineCase{"over_a_day", 90000, 1000, 0, 1000, "  50.00%", 500,
                 "Overall:   01:00:00, Remaining: 01:00:00, Completed:  50.00%,  0.00GB/min", 500},
        // Above 2 TiB in one partition and in the run: the bars are scaled.
        LineCase{"three_tib", 3600, 3 * kTiB, 2 * kTiB, 6 * kTiB, " 50.00%", 3 * kTiB / 2,
                 "Overall:   01:00:00, Remaining: 00:42:51, Completed:  58.33%,  64.14GB/min", 7 * kTiB / 2}),
    [](const ::testing::TestParamInfo<LineCase> &i) { return std::string(i.param.name); });

TEST(Monitor, EndTextsFillThePartitionBar)
{
    Fixture f;
    f.run->setPartBar(5000, 0);
    f.run->feedOutput(QByteArrayLiteral("Syncing... OK!\n"));
    EXPECT_EQ(f.fm->StatusLbl->text(), QStringLiteral("Syncing..."));
    EXPECT_EQ(f.fm->PartBar->value64(), 5000);
    f.run->setPartBar(5000, 0);
    f.run->feedOutput(QByteArrayLiteral("Partclone successfully cloned the device\nCloned successfully.\n"));
    EXPECT_EQ(f.fm->StatusLbl->text(), QStringLiteral("Cloned successfully"));
    EXPECT_EQ(f.fm->PartBar->value64(), 5000);
}

TEST(Monitor, ErrorWordsInTheEchoedPathsAreNoFailure)
{
    // partclone repeats the image path in its first and last lines: a set
    // named "error log" in a folder "ERRORS" is no error of partclone's.
    Fixture f;
    QByteArray all = fixture(QStringLiteral("partclone/backup-fat32-none.stderr"));
    all.replace("/mnt/wrenbolt/loop6p1/capture.loop2p1.img", "/mnt/wrenbolt/loop6p1/ERRORS/error log.loop2p1.img");
    ASSERT_TRUE(all.contains("error log"));
    f.part.FsType = QStringLiteral("fat32");
    f.runner.onMatch(QStringLiteral("partclone\\.fat32 -c"), chunks(perWrite(all)));
    EXPECT_TRUE(f.run->runPartClone(acBackup, &f.part));
    EXPECT_TRUE(f.dialogs.messages.isEmpty()) << f.dialogs.messages.value(0).text().toStdString();
    EXPECT_EQ(f.fm->StatusLbl->text(), QStringLiteral("Cloned successfully"));
}
