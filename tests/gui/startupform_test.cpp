// The start-up scan window: its counters and marks, the bar, the close
// guard, the end of the scan (closed at once, no hold), the main window
// kept disabled, events served between the steps and a second scan that
// keeps nothing of the first.
//
// The system scanned is three real captures put side by side, as parted
// lists several drives one block after another: the laptop-like gpt drive
// (five partitions), a filesystem on a whole drive (parted's "loop" table)
// and a blank drive (no table, no sfdisk dump).
#include "startupform.h"

#include "GTKlabel.h"
#include "fdialog.h"
#include "Info.h"
#include "drives.h"
#include "il8nstrings.h"
#include "basepanel.h"
#include "mainform.h"
#include "panels.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"
#include "utilities.h"

#include <QApplication>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

using namespace il8nstrings;

namespace {

const QStringList kLayouts{"laptop", "whole", "blank"};

// Every command a layout's capture recorded, answered with what the tool
// printed (standard error for the ".stderr" files).
void answerLayout(ScriptedRunner &runner, const QString &layout)
{
    const QStringList lines = fixtureText(layout + "/commands.txt").split('\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const qsizetype tab = line.indexOf('\t');
        if (tab < 0) continue;
        const QString file = line.left(tab);
        const QString command = line.mid(tab + 1);
        if (command.startsWith("pkexec parted")) continue; // the joined listing below
        if (file.contains("-mounted") || file.contains("-swapon")) continue; // later states
        ScriptedAnswer answer;
        if (file.endsWith(".stderr"))
            answer.err = fixture(layout + "/" + file);
        else
            answer.out = fixture(layout + "/" + file);
        runner.on(command, answer);
    }
}

void answerSystem(ScriptedRunner &runner, const QStringList &layouts = kLayouts)
{
    QByteArray machine, human;
    for (const QString &layout : layouts) {
        machine += fixture(layout + "/parted-lm.txt");
        human += fixture(layout + "/parted-l.txt");
        answerLayout(runner, layout);
    }
    runner.on("pkexec parted -lm", machine);
    runner.on("pkexec parted -l 2>&1", human);
    runner.on("pkexec os-prober", fixture("system/os-prober.txt"));
}

// The kernel name of a layout's drive in its capture (the loop numbers are
// whatever the capture got).
QString driveOf(const QString &layout)
{
    for (const QString &line : fixtureText(layout + "/parted-lm.txt").split('\n')) {
        const qsizetype at = line.indexOf("/dev/");
        if (at >= 0) return line.mid(at + 5, line.indexOf(':') - at - 5);
    }
    return {};
}

// "[n]": the number of systems os-prober listed in its capture.
QString osCountText()
{
    return "[" + QString::number(fixtureText("system/os-prober.txt").split('\n', Qt::SkipEmptyParts).size()) + "]";
}

struct Step {
    int kind;
    int value;
    QString count;
    QString label;
};

class StartupFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setNumberLocale(QLocale::c());
        oldHold = TStartupFm::setHoldFunction([this](int ms) {
            holds << ms;
            doneAtHold = form && form->Done;
            if (mainForm) mainEnabledAtHold = mainForm->isEnabled();
        });
        oldFiller = TStartupFm::setPanelFiller([this] {
            ++fills;
            doneAtFill = form && form->Done;
        });
    }
    void TearDown() override
    {
        delete form.data();
        TStartupFm::setHoldFunction(oldHold);
        TStartupFm::setPanelFiller(oldFiller);
        delete DriveList;
        DriveList = nullptr;
        delete SysInfo;
        SysInfo = nullptr;
    }

    TStartupFm *makeForm()
    {
        form = new TStartupFm;
        QObject::connect(form.data(), &TStartupFm::stepShown, [this](int kind, int value) {
            TLabelGTK *count = kind == udrive ? form->DrivesCount
                               : kind == upart ? form->PartsCount
                                               : form->OSCount;
            TLabelGTK *label = kind == udrive ? form->DrivesLabel
                               : kind == upart ? form->PartsLabel
                                               : form->OSLabel;
            steps.append({kind, value, count->text(), label->text()});
        });
        form->show();
        QApplication::processEvents();
        return form.data();
    }
    QStringList countsOf(int kind) const
    {
        QStringList out;
        for (const Step &s : steps)
            if (s.kind == kind) out << s.count;
        return out;
    }

    RecordingDialogs dialogs;
    ScriptedRunner runner;
    QPointer<TStartupFm> form;
    QPointer<QWidget> mainForm;
    QList<Step> steps;
    QList<int> holds;
    int fills = 0;
    bool doneAtHold = false;
    bool doneAtFill = true;
    bool mainEnabledAtHold = true;
    TStartupFm::HoldFunction oldHold;
    TStartupFm::PanelFiller oldFiller;
};

TEST(StartupBar, MaximumAddsAQuarterRoundedHalfToEven)
{
    struct Case {
        int drives, parts, maximum;
    } cases[] = {
        {2, 5, 9},   // 7 + 1.75 -> 2
        {2, 2, 5},   // 4 + 1
        {1, 1, 2},   // 2 + 0.5 -> 0
        {3, 3, 8},   // 6 + 1.5 -> 2
        {5, 5, 12},  // 10 + 2.5 -> 2
        {7, 7, 18},  // 14 + 3.5 -> 4
        {1, 2, 4},   // 3 + 0.75 -> 1
        {0, 0, 0},
        {200, 255, 455 + 114}, // 113.75 -> 114
    };
    for (const Case &c : cases)
        EXPECT_EQ(TStartupFm::barMaximum(c.drives, c.parts), c.maximum) << c.drives << "+" << c.parts;
}

TEST_F(StartupFormTest, WindowStartsWithItsCaptionsAndEmptyCounters)
{
    TStartupFm *fm = makeForm();
    EXPECT_EQ(fm->windowTitle(), "Reading System");
    EXPECT_TRUE(fm->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(fm->minimumSize(), fm->maximumSize()); // not resizable
    EXPECT_EQ(fm->height(), 150);
    EXPECT_FALSE(fm->Done);
    EXPECT_EQ(fm->DrivesLabel->text(), "Drives");
    EXPECT_EQ(fm->PartsLabel->text(), "Partitions");
    EXPECT_EQ(fm->OSLabel->text(), "Operating systems");
    EXPECT_EQ(fm->DrivesCount->text(), "[0..0]");
    EXPECT_EQ(fm->PartsCount->text(), "[0..0]");
    EXPECT_EQ(fm->OSCount->text(), "[?]");
    EXPECT_FALSE(fm->ScanBar->isTextVisible());
    // The counters end where the bar ends.
    for (TLabelGTK *count : {fm->DrivesCount, fm->PartsCount, fm->OSCount}) {
        EXPECT_EQ(count->width(), 50);
        EXPECT_EQ(count->geometry().right(), fm->ScanBar->geometry().right());
        EXPECT_TRUE(count->alignment() & Qt::AlignRight);
    }
    EXPECT_EQ(fm->width() - fm->ScanBar->width(), 40);
}

TEST_F(StartupFormTest, ScanCountsDrivesThenPartitionsAndMarksEachWhenComplete)
{
    answerSystem(runner);
    TStartupFm *fm = makeForm();
    bool timerServed = false;
    bool servedBeforeEnd = false;
    QTimer::singleShot(0, [&] { timerServed = true; });
    TStartupFm::setHoldFunction([&](int ms) {
        holds << ms;
        doneAtHold = fm->Done;
        servedBeforeEnd = timerServed;
    });
    fm->ScanSystem();

    EXPECT_EQ(fm->DrivesToRead, 3);
    EXPECT_EQ(fm->PartsToRead, 6); // five in the gpt dump, the whole-drive one
    EXPECT_EQ(countsOf(udrive), QStringList({"[0..3]", "[1..3]", "[2..3]", "[3..3]"}));
    EXPECT_EQ(countsOf(upart), QStringList({"[0..6]", "[1..6]", "[2..6]", "[3..6]", "[4..6]",
                                            "[5..6]", "[6..6]"}));
    // The mark comes with the last count, not before.
    for (const Step &s : steps) {
        if (s.kind == uOS) continue;
        const bool last = s.count.startsWith("[" + QString::number(s.kind == udrive ? 3 : 6));
        EXPECT_EQ(s.label.endsWith(QStringLiteral("   \u2714")), last) << s.count.toStdString();
    }
    EXPECT_EQ(fm->DrivesLabel->text(), QStringLiteral("Drives   \u2714"));
    EXPECT_EQ(fm->PartsLabel->text(), QStringLiteral("Partitions   \u2714"));
    EXPECT_EQ(fm->OSLabel->text(), QStringLiteral("Operating systems   \u2714"));
    EXPECT_EQ(fm->OSCount->text(), osCountText());
    EXPECT_EQ(fm->StepLabel->text(), "Complete");
    EXPECT_EQ(fm->ScanBar->maximum(), TStartupFm::barMaximum(3, 6));
    EXPECT_EQ(fm->ScanBar->value(), fm->ScanBar->maximum());

    // The inventory left behind.
    ASSERT_NE(DriveList, nullptr);
    ASSERT_NE(SysInfo, nullptr);
    ASSERT_EQ(DriveList->Count(), 3);
    EXPECT_EQ(DriveList->Items(0)->DevName, driveOf("laptop"));
    EXPECT_EQ(DriveList->Items(0)->Parts.Count(), 5);
    EXPECT_EQ(DriveList->Items(1)->DevName, driveOf("whole"));
    ASSERT_EQ(DriveList->Items(1)->Parts.Count(), 1);
    EXPECT_EQ(DriveList->Items(1)->Parts[0]->Number, "0");
    EXPECT_EQ(DriveList->Items(1)->Parts[0]->SizeBlocks, DriveList->Items(1)->SizeBlocks);
    EXPECT_EQ(DriveList->Items(2)->DevName, driveOf("blank"));
    EXPECT_EQ(DriveList->Items(2)->Parts.Count(), 0);

    // Box 1 of the panels is filled once, before the scan counts as done;
    // then the finished state is held for two seconds.
    EXPECT_EQ(fills, 1);
    EXPECT_FALSE(doneAtFill);
    EXPECT_EQ(holds, QList<int>({0})); // closed as soon as the scan is done
    EXPECT_TRUE(doneAtHold);
    EXPECT_TRUE(fm->Done);
    // Pending events were served during the scan, not only afterwards.
    EXPECT_TRUE(servedBeforeEnd);
}

// A dump line that names no partition of its drive is counted at first
// but never read: the counter ends at what was read, with its mark.
TEST_F(StartupFormTest, PartitionCounterEndsAtThePartitionsRead)
{
    const QString dump = "pkexec sfdisk --dump /dev/" + driveOf("laptop");
    runner.on(dump, fixture("laptop/sfdisk-dump.txt")
                        + "/dev/" + driveOf("laptop").toUtf8() + "px9 : start=1, size=1, type=L\n");
    answerSystem(runner);
    TStartupFm *fm = makeForm();
    fm->ScanSystem();
    EXPECT_EQ(fm->PartsToRead, 6);
    EXPECT_EQ(countsOf(upart).first(), "[0..7]");
    EXPECT_EQ(countsOf(upart).last(), "[6..6]");
    EXPECT_TRUE(fm->PartsLabel->text().endsWith(TStartupFm::DoneMark));
    EXPECT_EQ(fm->ScanBar->value(), fm->ScanBar->maximum());
}

TEST_F(StartupFormTest, EmptySystemLeavesZeroCountersWithTheirMarks)
{
    // parted printed nothing (authorisation refused).
    TStartupFm *fm = makeForm();
    fm->ScanSystem();
    EXPECT_EQ(fm->DrivesCount->text(), "[0..0]");
    EXPECT_EQ(fm->PartsCount->text(), "[0..0]");
    EXPECT_TRUE(fm->DrivesLabel->text().endsWith(TStartupFm::DoneMark));
    EXPECT_TRUE(fm->PartsLabel->text().endsWith(TStartupFm::DoneMark));
    EXPECT_EQ(fm->OSCount->text(), "[0]");
    ASSERT_NE(DriveList, nullptr);
    EXPECT_EQ(DriveList->Count(), 0);
    EXPECT_TRUE(fm->Done);
}

TEST_F(StartupFormTest, CloseIsRefusedWhileScanningAndAcceptedSilentlyAfter)
{
    TStartupFm *fm = makeForm();
    bool stillOpen = false;
    // Added first, so it answers before the fixture's rule.
    runner.onCall("^pkexec os-prober$", [&](const QString &) {
        fm->close(); // the user's close box, in the middle of the scan
        stillOpen = fm->isVisible();
        return ScriptedAnswer{fixture("system/os-prober.txt"), {}, 0, {}};
    });
    answerSystem(runner);
    fm->ScanSystem();

    auto refusals = [&] {
        QList<RecordedMessage> out;
        for (const RecordedMessage &m : dialogs.messages)
            if (m.caption == rstartcaptionstr) out << m;
        return out;
    };
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(refusals().size(), 1);
    const RecordedMessage m = refusals()[0];
    EXPECT_EQ(m.caption, "Cannot close");
    EXPECT_EQ(m.lines, QStringList({"Cannot close until the system has been read"}));
    EXPECT_EQ(m.type, mtInformation);
    EXPECT_EQ(m.buttons, QList<TMsgDlgBtn>({mbOK}));
    // The scan went on to its end.
    EXPECT_TRUE(fm->Done);
    EXPECT_EQ(fm->OSCount->text(), osCountText());

    const qsizetype before = dialogs.messages.size();
    EXPECT_TRUE(fm->close());
    EXPECT_EQ(dialogs.messages.size(), before);
}

TEST_F(StartupFormTest, MainWindowIsDisabledDuringTheScanAndTheWindowFreedAfter)
{
    runner.on("uname -r", "6.1.0-18-amd64\n");
    answerSystem(runner);
    auto *main = new TMainFm;
    mainForm = main;
    main->setScanOnActivate(false);
    main->show();
    QApplication::processEvents();

    QPointer<TStartupFm> seen;
    bool seenEnabled = false, seenVisible = false;
    TStartupFm::setHoldFunction([&](int ms) {
        holds << ms;
        mainEnabledAtHold = main->isEnabled();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *s = qobject_cast<TStartupFm *>(w)) seen = s;
        if (seen) {
            seenEnabled = seen->isEnabled();
            seenVisible = seen->isVisible();
        }
    });
    main->FormActivate(); // the first activation runs the scan

    EXPECT_EQ(holds.size(), 1);
    EXPECT_FALSE(mainEnabledAtHold);
    EXPECT_TRUE(seenEnabled); // the user can still try to close it
    EXPECT_TRUE(seenVisible);
    EXPECT_TRUE(main->isEnabled());
    EXPECT_TRUE(seen.isNull()); // closed and freed
    EXPECT_EQ(DriveList->Count(), 3);
    delete main;
}

TEST_F(StartupFormTest, ScanFillsThePanelsAndOneDriveEndsTheProgramOnce)
{
    runner.on("uname -r", "6.1.0-18-amd64\n");
    answerSystem(runner, {"laptop"}); // the only drive is the one to back up
    TBasePanel::resetOneDriveMessage();
    QPointer<TMainFm> main = new TMainFm;
    main->setScanOnActivate(false);
    main->show();
    QApplication::processEvents();

    main->FormActivate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();

    int fatal = 0;
    for (const RecordedMessage &m : dialogs.messages)
        if (m.caption == ronedrivet) ++fatal;
    EXPECT_EQ(fatal, 1);
    EXPECT_TRUE(main.isNull()); // closed and freed: the program ends
    EXPECT_TRUE(holds.isEmpty()); // the scan stopped there, with its window
    for (QWidget *w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<TStartupFm *>(w), nullptr);
    delete main.data();
}

TEST_F(StartupFormTest, ScanLeavesAnEnabledOwnerEnabledAndADisabledOneDisabled)
{
    auto *main = new QWidget;
    mainForm = main;
    QWidget *oldMain = mainWindow();
    setMainWindow(main);
    runStartupScan(main);
    EXPECT_FALSE(mainEnabledAtHold);
    EXPECT_TRUE(main->isEnabled());

    main->setEnabled(false); // a progress window holds it disabled
    runStartupScan(main);
    EXPECT_FALSE(main->isEnabled());
    setMainWindow(oldMain);
    delete main;
}

TEST_F(StartupFormTest, SecondScanBuildsEveryObjectAnew)
{
    answerSystem(runner);
    TStartupFm *fm = makeForm();
    fm->ScanSystem();
    ASSERT_EQ(DriveList->Count(), 3);
    // Mark every object of the first scan; a new object cannot carry a mark.
    SysInfo->PartedMachine << "stale";
    for (const auto &drive : *DriveList) {
        drive->Model = "stale";
        drive->Action = acSource;
        for (const auto &part : drive->Parts) {
            part->OsName = "stale";
            part->Selected = true;
        }
    }
    delete form.data();

    steps.clear();
    fm = makeForm();
    fm->ScanSystem();
    ASSERT_EQ(DriveList->Count(), 3);
    EXPECT_FALSE(SysInfo->PartedMachine.contains("stale"));
    int parts = 0;
    for (const auto &drive : *DriveList) {
        EXPECT_NE(drive->Model, "stale");
        EXPECT_EQ(drive->Action, acNone);
        for (const auto &part : drive->Parts) {
            ++parts;
            EXPECT_NE(part->OsName, "stale");
            EXPECT_FALSE(part->Selected);
        }
    }
    EXPECT_EQ(parts, 6);
    // The counters of the new window start from nothing again.
    EXPECT_EQ(countsOf(udrive).value(0), "[0..3]");
}

} // namespace
