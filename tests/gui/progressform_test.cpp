// The progress window offscreen: its layout and buttons, the step rows and
// the completion steps as a run shows them, the close handler, the note
// button and StartOperation.
#include "progressform.h"

#include "GTKlabel.h"
#include "backupset.h"
#include "drives.h"
#include "fdialog.h"
#include "buttonkeys.h"
#include "il8nstrings.h"
#include "noteform.h"
#include "panels.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"
#include "textmeasure.h"
#include "utilities.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

using namespace il8nstrings;

namespace {

// Start time shared by the clock tests. They set StartTime to it and install a clock that answers
// a fixed number of seconds later, so elapsed times come out exact: 761 seconds later reads as
// 00:12:41.
const QDateTime kT0(QDate(2025, 3, 1), QTime(10, 0, 0));

// Qt holds a deferred delete back until control returns to an event loop, and these tests run
// none. Naming the event type delivers such deletes at once, so a QPointer to a closed window can
// be checked on the next line.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A file that cannot be opened gives an empty list, the same as an empty file, so a comparison
// with expected lines fails in both cases instead of stopping the test.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    // Splitting "a\n" gives "a" and an empty string; the empty one stands for the final newline
    // and is dropped. Only one is removed, so a blank line at the end of the text still counts.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// A backup's destination as the window finds it: loop9p1, the ticked
// partition of the target drive, mounted on the set's folder while mounted
// is true.
struct SetFolder {
    ScriptedRunner runner;
    TSystem system;
    // Takes the global list's value before the constructor body replaces it, so the destructor can
    // put it back.
    TSystem *old = DriveList;
    QTemporaryDir dir;
    QString set;
    // Looked up again at each lsblk call, so a test can clear it in the middle to lose the
    // destination and set it to bring the destination back.
    bool mounted = true;
    SetFolder()
    {
        // Only a path: no set file is created. It lies directly in dir, the folder that the
        // scripted lsblk reports as the mount point.
        set = dir.filePath(QStringLiteral("my set.backup"));
        DriveList = &system;
        TDrive *d = system.Add();
        d->DevName = QStringLiteral("loop9");
        d->PartPrefix = QStringLiteral("p");
        d->Action = acTarget;
        TPart *p = d->Parts.Add();
        p->DevPrefix = QStringLiteral("loop9p");
        p->Number = QStringLiteral("1");
        p->Selected = true;
        // The callback keeps a pointer to this object, so a SetFolder must stay where it was
        // constructed and not be copied. The anchored pattern answers for loop9p1 alone; without
        // the end anchor it would also match loop9p10.
        runner.onCall(QStringLiteral("^pkexec lsblk -nio mountpoint /dev/loop9p1$"), [this](const QString &) {
            ScriptedAnswer a;
            if (mounted) a.out = (dir.path() + "\n").toUtf8();
            return a;
        });
    }
    // The body runs before the members are destroyed, so DriveList stops pointing at system while
    // system still exists.
    ~SetFolder() { DriveList = old; }
};

} // namespace

// ---------------------------------------------------------------------------
// Window

TEST(ProgressWindow, LayoutAndButtonsFollowTheWindowSize)
{
    TProgressFm fm;
    EXPECT_EQ(fm.windowTitle(), QStringLiteral("Progress"));
    EXPECT_GE(fm.width(), 510);
    EXPECT_EQ(fm.height(), 320);
    // The size the window opens with is also its smallest size, which makes minimumSize() the
    // lower end of the layout check below.
    EXPECT_EQ(fm.minimumSize(), fm.size());
    EXPECT_EQ(fm.FileSystemLbl->text(), QStringLiteral("File system:"));
    EXPECT_EQ(fm.DeviceSizeLbl->text(), QStringLiteral("Device Size:"));
    EXPECT_EQ(fm.SpaceUsedLbl->text(), QStringLiteral("Space in use:"));
    EXPECT_EQ(fm.FinishBtn->text(), buttonCaption(rfinishstr));
    EXPECT_EQ(fm.CancelBtn->text(), buttonCaption(rnotecancel));
    EXPECT_EQ(fm.NoteBtn->text(), buttonCaption(raddnotestr));
    EXPECT_FALSE(fm.FinishBtn->isEnabled());
    EXPECT_TRUE(fm.CancelBtn->isEnabled());
    EXPECT_FALSE(fm.NoteBtn->isEnabled());
    EXPECT_FALSE(fm.Cancelled);

    fm.show();
    // The same formulas must hold at the smallest size and at a larger one, so a control that
    // stays put when the window grows fails in the second round. At 900 by 500 both bars are 870
    // wide.
    for (QSize size : {fm.minimumSize(), QSize(900, 500)}) {
        fm.resize(size);
        // Lets pending resize and layout events run before any geometry is read.
        QCoreApplication::processEvents();
        const int w = fm.width(), h = fm.height(), bw = fm.ButtonWidth, bh = fm.ButtonHeight;
        EXPECT_EQ(fm.FinishBtn->geometry(), QRect(w - bw - 15, h - bh - 15, bw, bh));
        EXPECT_EQ(fm.CancelBtn->pos(), QPoint(w - 2 * bw - 30, h - bh - 15));
        EXPECT_EQ(fm.NoteBtn->pos(), QPoint(w - bw - 15, h - 2 * bh - 30));
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1 before the gap
        // of 15. A label at y 15 with height 20 has its bottom at 34, and the bar starts at 50.
        EXPECT_EQ(fm.PartBar->geometry(), QRect(15, fm.SpaceUsedLbl->geometry().bottom() + 1 + 15, w - 30, 15));
        EXPECT_EQ(fm.OverallBar->width(), w - 30);
        EXPECT_EQ(fm.StepList->x(), 15);
        // The list starts at 15 and so ends at w - 2 * bw - 60, which leaves 30 free before the
        // Cancel button's left edge at w - 2 * bw - 30.
        EXPECT_EQ(fm.StepList->width(), w - 2 * bw - 75);
        EXPECT_EQ(fm.StepList->y(), fm.OverallLbl->geometry().bottom() + 1 + 15);
    }
}

TEST(ProgressWindow, RunningBackupLinesAndRowsAreNotClipped)
{
    // Text grows with the font while the minimum width of 510 does not, so the larger size shows
    // whether the window widens enough for its lines.
    for (int points : {10, 14}) {
        QWidget owner;
        QFont font = owner.font();
        font.setPointSize(points);
        owner.setFont(font);
        TProgressFm fm(&owner);
        EXPECT_GE(fm.width(), 510) << points;
        EXPECT_EQ(fm.minimumSize(), fm.size()) << points;
        // The rows are added with their state suffix already in the text, so the scroll bar check
        // below measures them at full length.
        fm.addStepRow(rparttablestr + QStringLiteral(" [Complete 00:00:01]"));
        fm.addStepRow(QStringLiteral("sda1 \u2022 fat32 \u2022 537MB [Complete 00:00:04]"));
        fm.addStepRow(QStringLiteral("nvme0n1p2 \u2022 ext4 \u2022 120GB [Complete 00:07:52]"));
        fm.addStepRow(QStringLiteral("nvme0n1p3 \u2022 ntfs \u2022 129GB [Not Started]"));
        TRun run(fm, TRunInput{});
        // The output that follows is a terminal redraw in one chunk: carriage returns restart a
        // line and the escape sequence ESC [A moves the cursor up one. The status line has to be
        // taken from between them.
        run.setPartBar(1000, 0);
        run.feedOutput(QByteArrayLiteral("\r\rElapsed: 00:05:37, Remaining: 00:04:10, Completed:  57.41%, Rate:   4.81GB/min,\n"
                                           "\rcurrent block:    3014063, total block:    5250000, Complete:  57.41%\x1b[A\r"));
        fm.OverallLbl->FitCaption(
            QStringLiteral("Overall:   00:05:41, Remaining: 00:23:03, Completed:  19.78%,  2.17GB/min"));
        fm.show();
        QCoreApplication::processEvents();
        // The text's right end is measured in the label's own font, because the label's width
        // alone would not tell whether the text is cut off. The 15 is the window's right margin.
        for (TLabelGTK *label : {fm.StatusLbl, fm.OverallLbl})
            EXPECT_LE(label->x() + textWidth(label->text(), label->font()), fm.width() - 15)
                << points << " " << label->text().toStdString();
        EXPECT_EQ(fm.StepList->width(), fm.width() - 2 * fm.ButtonWidth - 75);
        // A scroll bar whose maximum is 0 has nowhere to scroll to, which means that the widest
        // row fits in the list.
        EXPECT_EQ(fm.StepList->horizontalScrollBar()->maximum(), 0) << points;
    }
}

// A bar with maximum 0 is a busy indicator: neither bar is one before the
// run sets it, nor after a run that failed before it had a total.
TEST(ProgressWindow, BarsAreNeverBusyIndicators)
{
    TProgressFm fm;
    for (TBlockBar *bar : {fm.PartBar, fm.OverallBar}) {
        EXPECT_GT(bar->maximum(), 0);
        // A total of zero has to be turned into some positive maximum while the value stays 0, so
        // the bar looks empty rather than busy or full.
        bar->setMaximum64(0);
        EXPECT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), 0);
    }
    TRun run(fm, TRunInput{}); // no source: the run ends at once
    RecordingDialogs dialogs;
    run.runBackup();
    EXPECT_GT(fm.OverallBar->maximum(), 0);
}

TEST(ProgressWindow, CancelOnlySetsTheFlag)
{
    TProgressFm fm;
    QTest::mouseClick(fm.CancelBtn, Qt::LeftButton);
    EXPECT_TRUE(fm.Cancelled);
    // Once it is disabled the button takes no further clicks, so it can raise the flag only once.
    EXPECT_FALSE(fm.CancelBtn->isEnabled());
}

// The keys of the progress window: Escape cancels a running backup and
// closes a finished window; Enter clicks the focused button, or Finish once
// the run has ended; the buttons carry mnemonics.
TEST(ProgressWindow, KeysCancelCloseAndFinish)
{
    struct Case {
        const char *name;
        bool ended;       // the run has ended (Finish on)
        bool onFinish;    // the key goes to the Finish button, else the window
        int key;
        bool closed;
        bool cancelled;
    };
    // Enter sent to a running window must do nothing at all, neither cancel nor close. After the
    // end, the window and the Finish button both accept it, and the button also takes the keypad's
    // Enter and Space.
    const QList<Case> cases{
        {"escape while running", false, false, Qt::Key_Escape, false, true},
        {"enter while running", false, false, Qt::Key_Return, false, false},
        {"escape when ended", true, false, Qt::Key_Escape, true, false},
        {"enter when ended", true, false, Qt::Key_Return, true, false},
        {"enter on Finish", true, true, Qt::Key_Return, true, false},
        {"keypad enter on Finish", true, true, Qt::Key_Enter, true, false},
        {"space on Finish", true, true, Qt::Key_Space, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetFolder folder;
        RecordingDialogs dialogs;
        // A closed progress window deletes itself through a deferred delete, as the close tests
        // show. This one lives on the stack, so flushDeletes must not be called while it is in
        // scope.
        TProgressFm fm;
        fm.Kind = acBackup;
        fm.FileName = folder.set;
        fm.show();
        if (c.ended) {
            // Besides enabling Finish this moves the focus to it, which the next check confirms
            // before the key is sent.
            fm.runEnded();
            EXPECT_EQ(fm.focusWidget(), fm.FinishBtn);
        }
        QWidget *to = c.onFinish ? static_cast<QWidget *>(fm.FinishBtn) : &fm;
        // A real keypad Enter arrives as Key_Enter together with KeypadModifier, so the modifier
        // is added for that key. A handler that accepts Enter only without modifiers would fail
        // this case.
        QTest::keyClick(to, Qt::Key(c.key), c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(fm.isVisible(), !c.closed);
        EXPECT_EQ(fm.Cancelled, c.cancelled);
    }
    TProgressFm fm;
    // The captions are spelled out here because the layout test gets its expected texts from
    // buttonCaption itself and would not notice a change in that function.
    EXPECT_EQ(fm.FinishBtn->text(), "&Finish");
    EXPECT_EQ(fm.CancelBtn->text(), "&Cancel");
    EXPECT_EQ(fm.NoteBtn->text(), "&Add Note");
}

// A run over the window, with the run's own step and completion routines
// at hand.
struct WindowRun : TRun {
    // The input is empty, so there is nothing to back up. Tests call the single routines instead
    // and set StartTime and TotalBlocks themselves. The using lines make the inherited routines
    // public in this struct.
    explicit WindowRun(TProgressFm &fm) : TRun(fm, TRunInput{}) {}
    using TRun::addStep;
    using TRun::completeRun;
    using TRun::setStepState;
    using TRun::showOverall;
};

TEST(ProgressWindow, StepRowsChangeOnlyTheirSuffix)
{
    TProgressFm fm;
    WindowRun run(fm);
    // Steps are numbered from 0 in the order they are added, and the same number serves
    // setStepState, stepText and steps().
    run.addStep(rparttablestr, ssNotStarted);
    run.addStep(QStringLiteral("sda1 • ext4 • 50GB"), ssNotSelected);
    run.addStep(QStringLiteral("sda2 • ext4 • 9GB"), ssNotStarted);
    EXPECT_EQ(fm.stepText(1), QStringLiteral("sda1 • ext4 • 50GB [Not Selected]"));
    run.setStepState(0, ssStarted);
    EXPECT_EQ(fm.stepText(0), QStringLiteral("Partition table [Started]"));
    run.setStepState(0, ssComplete, TRun::hms(65));
    EXPECT_EQ(fm.stepText(0), QStringLiteral("Partition table [Complete 00:01:05]"));
    // A step that was not selected keeps that state whatever it is told later: neither its row nor
    // its entry in steps() changes.
    run.setStepState(1, ssStarted);
    EXPECT_EQ(fm.stepText(1), QStringLiteral("sda1 • ext4 • 50GB [Not Selected]"));
    run.setStepState(2, ssStarted);
    // The time is shown modulo 24 hours. 86400 + 10800 + 7 seconds is one day, three hours and
    // seven seconds, and it reads 03:00:07.
    run.setStepState(2, ssFailed, TRun::hms(86400 + 3 * 3600 + 7));
    EXPECT_EQ(fm.stepText(2), QStringLiteral("sda2 • ext4 • 9GB [Failed 03:00:07]"));
    EXPECT_EQ(run.steps().at(2).state, ssFailed);
    EXPECT_EQ(run.steps().at(1).state, ssNotSelected);
}

TEST(ProgressWindow, CompletionSetsTheOverallLineToItsEnd)
{
    // The clock is shared by all runs, so the old one is kept to be put back at the end. 761
    // seconds are 12 minutes and 41 seconds.
    TRun::Clock old = TRun::setClock([] { return kT0.addSecs(761); });
    SetFolder folder;
    TProgressFm fm;
    fm.FileName = folder.set;
    WindowRun run(fm);
    run.StartTime = kT0;
    run.TotalBlocks = 5000;
    // 4981 of 5000 blocks is 99.62 %. At the pace so far the other 19 blocks need 761 * 19 / 4981,
    // about 2.9 seconds, shown as 00:00:03.
    run.showOverall(4981);
    EXPECT_EQ(fm.OverallLbl->text(), QStringLiteral("Overall:   00:12:41, Remaining: 00:00:03, Completed:  99.62%,  0.00GB/min"));
    // Gives the label a text first, so the check for a single space below proves that completeRun
    // cleared it.
    fm.FileSystemLbl->FitCaption(QStringLiteral("File system:  EXTFS"));
    run.completeRun(rbackfinishstr);
    EXPECT_EQ(fm.OverallLbl->text(), QStringLiteral("Overall:   00:12:41, Remaining: 00:00:00, Completed: 100.00%,  0.00GB/min"));
    // The count stood at 4981, so completion itself moves the bar to the full total, in step with
    // the 100.00 % in the line above it.
    EXPECT_EQ(fm.OverallBar->value64(), 5000);
    EXPECT_EQ(fm.StatusLbl->text(), rbackfinishstr);
    EXPECT_EQ(fm.windowTitle(), rbackfinishstr);
    EXPECT_EQ(fm.FileSystemLbl->text(), QStringLiteral(" "));
    EXPECT_EQ(fm.DeviceSizeLbl->text(), QStringLiteral(" "));
    EXPECT_TRUE(fm.FinishBtn->isEnabled());
    EXPECT_TRUE(fm.NoteBtn->isEnabled());
    EXPECT_FALSE(fm.CancelBtn->isEnabled());

    // A run that ended with failed steps does not claim 100 %.
    TProgressFm part;
    WindowRun partRun(part);
    partRun.StartTime = kT0;
    partRun.TotalBlocks = 5000;
    partRun.showOverall(2500);
    // With false the line and the bar keep the last counted position, 2500 of 5000 or 50.00 %. The
    // remaining time still goes to zero, since the run is over.
    partRun.completeRun(QStringLiteral("Backup incomplete"), false);
    EXPECT_EQ(part.OverallLbl->text(), QStringLiteral("Overall:   00:12:41, Remaining: 00:00:00, Completed:  50.00%,  0.00GB/min"));
    EXPECT_EQ(part.OverallBar->value64(), 2500);
    // Only EXPECT checks stand above, so this line is reached even if one of them fails. An ASSERT
    // would return early and leave the fixed clock in place for later tests.
    TRun::setClock(old);
}

TEST(ProgressWindow, CompletionWithoutAnyProgressLineStillEndsTheLine)
{
    TRun::Clock old = TRun::setClock([] { return kT0.addSecs(20); });
    TProgressFm fm;
    WindowRun run(fm);
    run.StartTime = kT0;
    // With no total there is nothing to divide by. The line must still end, with 0.00 % and
    // without a rate, even though the run finished normally.
    run.TotalBlocks = 0;
    run.completeRun(rbackfinishstr);
    EXPECT_EQ(fm.OverallLbl->text(), QStringLiteral("Overall:   00:00:20, Remaining: 00:00:00, Completed:  0.00%"));
    TRun::setClock(old);
}

// ---------------------------------------------------------------------------
// Close handler

struct CloseCase {
    const char *name;
    // The scripted answer to the ps call: process group, pid, state and command line. The group
    // decides whether a partclone belongs to this window.
    const char *ps;
    // True stands for a run that is still going, which alone is enough to refuse the close, even
    // when ps lists no process.
    bool runActive;
    bool closes;
};

class CloseHandler : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseHandler, RefusesWhilePartcloneOrTheRunLives)
{
    const CloseCase c = GetParam();
    ScriptedRunner runner;
    runner.on(QStringLiteral("ps -e -o pgid=,pid=,stat=,args="), QByteArray(c.ps));
    RecordingDialogs dialogs;
    QWidget main;
    setMainWindow(&main);
    // The main window is disabled at the start, so finding it enabled afterwards shows that the
    // close handler did it.
    main.setEnabled(false);
    int resets = 0;
    TProgressFm::setPanelResetHook([&resets] { ++resets; });

    // Allocated with new because an accepted close deletes the window; the QPointer then turns
    // null, which is how the test sees it.
    QPointer<TProgressFm> fm = new TProgressFm(&main);
    // The run's one step so far ran in process group 4711.
    fm->ownProcessStarted(4711);
    fm->RunActive = c.runActive;
    fm->show();
    fm->close();
    // Matters only for an accepted close. After a refused one the window must outlive this call.
    flushDeletes();
    // These three go together: the window is gone, the main window can be used again and the
    // panels were reset once; or the close was refused and none of it happened.
    EXPECT_EQ(fm.isNull(), c.closes);
    EXPECT_EQ(main.isEnabled(), c.closes);
    EXPECT_EQ(resets, c.closes ? 1 : 0);
    if (!c.closes && c.runActive) {
        // No box may hold the run up: the window says it itself.
        EXPECT_TRUE(dialogs.messages.isEmpty());
        EXPECT_EQ(fm->notice(), rrunonstr);
        EXPECT_TRUE(fm->isVisible());
        delete fm.data();
    } else if (!c.closes) {
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].caption, fdialog::rclosestr);
        EXPECT_EQ(dialogs.messages[0].lines.value(0), rpartclonerunstr);
        // The second line of the message is the ps line of the process found, without its
        // surrounding blanks, so the user sees which process holds the window open.
        EXPECT_EQ(dialogs.messages[0].lines.value(1), QString::fromLatin1(c.ps).trimmed());
        EXPECT_TRUE(fm->isVisible());
        delete fm.data();
    } else {
        EXPECT_TRUE(dialogs.messages.isEmpty());
    }
    // The hook refers to the local counter and the main window pointer to a local widget, so both
    // are cleared before those go out of scope.
    TProgressFm::setPanelResetHook({});
    setMainWindow(nullptr);
}

// The window's group is 4711. A partclone of that group in state S keeps the window open; one in
// state Z has already ended and does not, nor does one of group 5120. The last lambda turns each
// case's name into the test's suffix, so the names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, CloseHandler,
    ::testing::Values(CloseCase{"nothing_running", "", false, true},
                      CloseCase{"own_partclone_alive", "   4711    4713 S    partclone.ext4 -c -F -s /dev/sda1\n", false, false},
                      CloseCase{"own_partclone_defunct", "   4711    4713 Z    [partclone.ext4] <defunct>\n", false, true},
                      // Another program's partclone is none of this window's concern.
                      CloseCase{"other_partclone_alive", "   5120    5121 S    partclone.ext4 -c -F -s /dev/sdc1\n", false, true},
                      CloseCase{"run_between_steps", "", true, false}),
    [](const ::testing::TestParamInfo<CloseCase> &i) { return std::string(i.param.name); });

TEST(ProgressClose, UnmountsWhatWrenboltMountedAndRescansOnlyAfterRestoreOrClone)
{
    for (TWrenType kind : {acBackup, acVerify, acRestore, acClone, acCloneF}) {
        ScriptedRunner runner;
        RecordingDialogs dialogs;
        // Two mounted partitions of one drive: the first below /mnt/wrenbolt, the second in the
        // user's own media folder. The mount point is what tells them apart, so only the first may
        // be unmounted.
        runner.on(QStringLiteral("df | grep ^/dev/"),
                  QByteArray("/dev/loop5p1      7923120   1520 7496916   1% /mnt/wrenbolt/loop5p1\n"
                             "/dev/loop5p2       499656     24  462936   1% /media/user/home\n"));
        // Shared by the two callbacks below: once umount has run, lsblk no longer reports a mount
        // point, as on a real system.
        bool mounted = true;
        runner.onCall(QStringLiteral("^pkexec lsblk -nio mountpoint /dev/loop5p1$"), [&mounted](const QString &) {
            ScriptedAnswer a;
            if (mounted) a.out = "/mnt/wrenbolt/loop5p1\n";
            return a;
        });
        runner.onCall(QStringLiteral("^pkexec umount /dev/loop5p1$"), [&mounted](const QString &) {
            mounted = false;
            return ScriptedAnswer{};
        });
        runner.on(QStringLiteral("pkexec lsblk -nio mountpoint /dev/loop5p2"), QByteArray("/media/user/home\n"));
        TSystem system;
        TDrive *d = system.Add();
        d->DevName = QStringLiteral("loop5");
        d->PartPrefix = QStringLiteral("p");
        for (const char *n : {"1", "2"}) {
            TPart *p = d->Parts.Add();
            p->DevPrefix = QStringLiteral("loop5p");
            p->Number = QString::fromLatin1(n);
            p->FsType = QStringLiteral("ext4");
        }
        TSystem *old = DriveList;
        DriveList = &system;
        int rescans = 0;
        TProgressFm::setRescanHook([&rescans](QWidget *) { ++rescans; });

        QPointer<TProgressFm> fm = new TProgressFm;
        fm->Kind = kind;
        fm->close();
        flushDeletes();
        EXPECT_TRUE(fm.isNull());
        // Exactly one umount is expected: asking again for a partition that is already unmounted
        // would raise the count.
        EXPECT_EQ(runner.count(QStringLiteral("pkexec umount /dev/loop5p1")), 1);
        EXPECT_EQ(runner.count(QStringLiteral("pkexec umount /dev/loop5p2")), 0);
        // Synced first, then unmounted.
        EXPECT_LT(runner.commands().indexOf(QStringLiteral("sync -f /mnt/wrenbolt/loop5p1")),
                  runner.commands().indexOf(QStringLiteral("pkexec umount /dev/loop5p1")));
        // indexOf gives -1 for a command that never ran, and -1 would pass the order check above.
        // This line makes sure that the sync really took place.
        EXPECT_GE(runner.commands().indexOf(QStringLiteral("sync -f /mnt/wrenbolt/loop5p1")), 0);
        // The conditional applies to the whole chain of comparisons, so restore, clone and
        // acCloneF expect one rescan, while backup and verify expect none.
        EXPECT_EQ(rescans, kind == acRestore || kind == acClone || kind == acCloneF ? 1 : 0) << int(kind);
        TProgressFm::setRescanHook({});
        DriveList = old;
    }
}

// A whole-drive destination (partition "0", named by df as the drive) is
// unmounted like a partition; a destination that stays busy is said, and
// the window still closes.
TEST(ProgressClose, WholeDriveDestinationUnmountedAndABusyOneSaid)
{
    struct Case { const char *name; QByteArray umountErr; int status; bool said; };
    for (const Case &c : {Case{"whole drive", {}, 0, false},
                          Case{"busy", "umount: /mnt/wrenbolt/loop7: target is busy.\n", 32, true}}) {
        ScriptedRunner runner;
        // In strict mode a command without a scripted answer is reported by unanswered(), which is
        // checked at the end. Each command that closing runs therefore needs its entry below.
        runner.setStrict(true);
        RecordingDialogs dialogs;
        runner.on(QStringLiteral("df | grep ^/dev/"),
                  QByteArray("/dev/loop7      7923120   1520 7496916   1% /mnt/wrenbolt/loop7\n"));
        bool mounted = true;
        runner.onCall(QStringLiteral("^pkexec lsblk -nio mountpoint /dev/loop7$"), [&mounted](const QString &) {
            ScriptedAnswer a;
            if (mounted) a.out = "/mnt/wrenbolt/loop7\n";
            return a;
        });
        runner.on(QStringLiteral("sync -f /mnt/wrenbolt/loop7"), QByteArray());
        // The mount disappears only when umount reports success; in the busy case lsblk goes on
        // naming the mount point.
        runner.onCall(QStringLiteral("^pkexec umount /dev/loop7$"), [&](const QString &) {
            ScriptedAnswer a;
            a.err = c.umountErr;
            a.exitStatus = c.status;
            if (c.status == 0) mounted = false;
            return a;
        });
        // Needed when the unmount succeeds, because the emptied mount folder is then removed. No
        // check below counts this command.
        runner.on(QStringLiteral("pkexec rmdir /mnt/wrenbolt/loop7"), QByteArray());
        TSystem system;
        TDrive *d = system.Add();
        d->DevName = QStringLiteral("loop7");
        TPart *p = d->Parts.Add();
        // The prefix is the bare drive name and the number is "0", yet the commands must name
        // /dev/loop7, not /dev/loop70.
        p->DevPrefix = QStringLiteral("loop7");
        p->Number = QStringLiteral("0");
        p->FsType = QStringLiteral("ext4");
        TSystem *old = DriveList;
        DriveList = &system;
        TProgressFm::setRescanHook([](QWidget *) {});
        QPointer<TProgressFm> fm = new TProgressFm;
        fm->Kind = acBackup;
        fm->close();
        flushDeletes();
        EXPECT_TRUE(fm.isNull()) << c.name;
        EXPECT_EQ(runner.count(QStringLiteral("pkexec umount /dev/loop7")), 1) << c.name;
        // Both sides agree in both cases: after a successful unmount nothing is mounted and
        // nothing is said; a busy destination stays mounted and is reported.
        EXPECT_EQ(mounted, c.said) << c.name;
        ASSERT_EQ(dialogs.messages.size(), c.said ? 1 : 0) << c.name;
        if (c.said) {
            EXPECT_TRUE(dialogs.messages[0].text().contains(QStringLiteral("target is busy"))) << c.name;
            EXPECT_TRUE(dialogs.messages[0].text().contains(rbusyhintstr)) << c.name;
        }
        EXPECT_TRUE(runner.unanswered().isEmpty()) << c.name;
        TProgressFm::setRescanHook({});
        DriveList = old;
    }
}

// ---------------------------------------------------------------------------
// Note button

// The note goes only next to its set: after a lost destination the button
// stays off, and one lost after the run turns it off with the reason; the
// leftover mount folder gets no note.
TEST(ProgressNote, NoNoteOffTheDestination)
{
    SetFolder folder;
    RecordingDialogs dialogs;
    installRunHooks();
    TProgressFm fm;
    fm.Kind = acBackup;
    fm.FileName = folder.set;
    folder.mounted = false;
    // Finish comes on however the destination fares, because the user must be able to leave the
    // window. Only the note button depends on the mount.
    fm.runEnded();
    EXPECT_TRUE(fm.FinishBtn->isEnabled());
    EXPECT_FALSE(fm.NoteBtn->isEnabled());

    folder.mounted = true;
    // A second call looks at the mount again, so the button comes on now that the destination is
    // back.
    fm.runEnded();
    ASSERT_TRUE(fm.NoteBtn->isEnabled());
    folder.mounted = false;
    dialogs.modalCount = 0;
    // The button was enabled while the destination was mounted, so the click has to check the
    // mount once more. It opens no editor, names the device in one message and turns the button
    // off.
    fm.NoteBtn->click();
    EXPECT_EQ(dialogs.modalCount, 0);
    EXPECT_FALSE(fm.NoteBtn->isEnabled());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text().contains(QStringLiteral("/dev/loop9p1")));
    // The folder itself still exists and could be written to, so only the mount check keeps a note
    // from landing in it.
    EXPECT_FALSE(QFile::exists(noteFileName(folder.set)));
}

TEST(ProgressNote, AddNoteBecomesEditNoteOnlyWhenANoteWasSaved)
{
    SetFolder folder;
    QTemporaryDir &dir = folder.dir;
    const QString set = folder.set;
    RecordingDialogs dialogs;
    installRunHooks();
    TProgressFm fm;
    fm.Kind = acBackup;
    fm.FileName = set;
    // No run has ended here, so the button is still off, and a click on a disabled button does
    // nothing.
    fm.NoteBtn->setEnabled(true);

    // The handler plays the user in the modal dialog: it presses a button of the form and returns
    // the result code that goes with that choice.
    dialogs.modalHandler = [](QDialog *d) {
        auto *note = qobject_cast<TNoteForm *>(d);
        EXPECT_NE(note, nullptr);
        EXPECT_TRUE(note->NoteCancelBtn->isEnabled());
        note->NoteCancelBtn->click();
        return int(mrCancel);
    };
    fm.NoteBtn->click();
    EXPECT_EQ(fm.NoteBtn->text(), buttonCaption(raddnotestr));
    // The note's name is the set's name with .backup replaced by .note.txt; the blank in the name
    // is kept.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("my set.note.txt"))));

    dialogs.modalHandler = [](QDialog *d) {
        auto *note = qobject_cast<TNoteForm *>(d);
        EXPECT_FALSE(note->NoteMemo->isReadOnly());
        EXPECT_EQ(note->NoteFile, QDir::cleanPath(note->NoteFile));
        note->NoteMemo->setPlainText(QStringLiteral("before the upgrade"));
        note->NoteSaveBtn->click();
        return int(mrOk);
    };
    fm.NoteBtn->click();
    EXPECT_EQ(fm.NoteBtn->text(), buttonCaption(reditnotestr));
    // readLines drops a final newline, so this holds whether or not the note is saved with one.
    EXPECT_EQ(readLines(dir.filePath(QStringLiteral("my set.note.txt"))), QStringList{"before the upgrade"});

    // The editor opens with the saved note.
    QString shown;
    dialogs.modalHandler = [&shown](QDialog *d) {
        shown = qobject_cast<TNoteForm *>(d)->NoteMemo->toPlainText();
        return int(mrCancel);
    };
    fm.NoteBtn->click();
    EXPECT_EQ(shown, QStringLiteral("before the upgrade"));
    // One editor each for the cancel, the save and the reopening; no other dialog was opened by
    // the clicks.
    EXPECT_EQ(dialogs.modalCount, 3);
}

// A backup that replaces a set of the same name: Add Note starts empty,
// not with the old set's note; a cancel writes nothing and leaves the
// button as it was; the note saved from here is the one shown again.
TEST(ProgressNote, ReplacedSetsNoteIsNotCarriedOver)
{
    SetFolder folder;
    const QString notePath = noteFileName(folder.set);
    {
        // The inner block closes the file, and so writes it out, before the window can look at it.
        QFile old(notePath);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old set's note\n");
    }
    RecordingDialogs dialogs;
    installRunHooks();
    TProgressFm fm;
    fm.Kind = acBackup;
    fm.FileName = folder.set;
    fm.runEnded();
    ASSERT_TRUE(fm.NoteBtn->isEnabled());

    // Differs from the empty text expected below, so a handler that never ran cannot pass for an
    // empty editor.
    QString shown = "unset";
    const QString typed = "the new set's note";
    auto answer = [&](bool save) {
        // save is captured by value because it is a parameter of answer and is gone when the
        // handler runs. shown and typed live until the test ends and can be held by reference.
        dialogs.modalHandler = [&shown, &typed, save](QDialog *d) {
            auto *note = qobject_cast<TNoteForm *>(d);
            EXPECT_NE(note, nullptr);
            if (!note) return int(mrCancel);
            shown = note->NoteMemo->toPlainText();
            if (!save) {
                note->NoteCancelBtn->click();
                return int(mrCancel);
            }
            note->NoteMemo->setPlainText(typed);
            note->NoteSaveBtn->click();
            return int(mrOk);
        };
    };
    // First round, cancel: the editor is empty although an old note lies on the disk, and that
    // file stays as it was.
    answer(false);
    fm.NoteBtn->click();
    EXPECT_EQ(shown, QString());
    EXPECT_EQ(fm.NoteBtn->text(), buttonCaption(raddnotestr));
    EXPECT_EQ(readLines(notePath), QStringList{"the old set's note"});

    // Second round, save: the editor still starts empty, and the saved text replaces the old note
    // entirely instead of being added to it.
    answer(true);
    fm.NoteBtn->click();
    EXPECT_EQ(shown, QString());
    EXPECT_EQ(fm.NoteBtn->text(), buttonCaption(reditnotestr));
    EXPECT_EQ(readLines(notePath), QStringList{typed});

    // Third round: a note saved from this window is now known to belong to the new set, so the
    // editor loads it.
    answer(false);
    fm.NoteBtn->click();
    EXPECT_EQ(shown, typed);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST(ProgressNote, VerifyLogListsEveryCheckLogOfTheFolder)
{
    QTemporaryDir dir;
    // ASSERT works in this lambda because it returns nothing. A failure leaves the lambda only,
    // and the test goes on.
    auto write = [&dir](const QString &name, const QByteArray &text) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // Written in reverse of the expected order, so the view has to sort by name. The log named b
    // counts although the set is a.backup, because the whole folder is searched; the file ending
    // in -log.txt does not.
    write(QStringLiteral("b.sda2.img.chk"), "second\n");
    write(QStringLiteral("a.sda1.img.chk"), "first\n");
    write(QStringLiteral("a.sda1-log.txt"), "not a check log\n");
    RecordingDialogs dialogs;
    installRunHooks();
    TProgressFm fm;
    fm.Kind = acVerify;
    fm.FileName = dir.filePath(QStringLiteral("a.backup"));
    QString text, title, button;
    bool readOnly = false;
    dialogs.modalHandler = [&](QDialog *d) {
        auto *note = qobject_cast<TNoteForm *>(d);
        text = note->NoteMemo->toPlainText();
        title = note->windowTitle();
        button = note->NoteSaveBtn->text();
        readOnly = note->NoteMemo->isReadOnly();
        return int(mrOk);
    };
    // Called directly, since without an ended run the button is still disabled.
    fm.AddLogBtnCK();
    const QStringList lines = text.split(u'\n');
    // Guards the indexing below: three lines of heading, then two logs of one line, each followed
    // by a rule, make seven.
    ASSERT_GE(lines.size(), 7);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Verify ")));
    EXPECT_EQ(lines[1], fm.FileName);
    EXPECT_EQ(lines[2], QString(80, u'-'));
    EXPECT_EQ(lines.mid(3, 4), (QStringList{"first", QString(80, u'-'), "second", QString(80, u'-')}));
    EXPECT_EQ(title, QStringLiteral("Verify Log"));
    EXPECT_EQ(button, buttonCaption(rclose));
    EXPECT_TRUE(readOnly);
}

// "View Log" after a restore whose table step failed: the step as its row
// showed it, the command it ran with its exit status and the tool's words,
// the message it raised; for a verify after the check logs. Nothing is run
// again for the view (no sfdisk dump of the target).
TEST(ProgressNote, ViewLogShowsWhatEachStepRanAndHowItEnded)
{
    for (const TWrenType kind : {acRestore, acVerify}) {
        SCOPED_TRACE(int(kind));
        QTemporaryDir dir;
        {
            QFile f(dir.filePath(QStringLiteral("a.sda1.img.chk")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("check log of sda1\n");
        }
        ScriptedRunner runner;
        runner.setStrict(true);
        // The scripted answer is looked up by this text, so the run further down passes the same
        // string to runCmd.
        const QString table = QStringLiteral("pkexec sfdisk /dev/sdb < /m/a.sfdisk");
        ScriptedAnswer refused;
        refused.err = "sfdisk: cannot open /dev/sdb: Device or resource busy\n";
        refused.exitStatus = 1;
        runner.on(table, refused);
        RecordingDialogs dialogs;
        installRunHooks();
        TProgressFm fm;
        fm.Kind = kind;
        fm.FileName = dir.filePath(QStringLiteral("a.backup"));
        {
            // The run is destroyed at the end of this block, before the button is clicked, so the
            // log view has to work from records that outlive it.
            WindowRun run(fm);
            run.addStep(rparttablestr, ssNotStarted);
            // This step never starts, and its row is still expected in the log, so that the view
            // also shows what was not reached.
            run.addStep(QStringLiteral("sdb1 • ext4 • 9GB"), ssNotStarted);
            run.setStepState(0, ssStarted);
            const TCmdResult r = runCmd(table);
            WrenMsg(rerrorstr, {rsfdiskerrorstr, r.failText()}, mtError, {mbOK});
            run.setStepState(0, ssFailed, TRun::hms(3));
            run.completeRun(QStringLiteral("Restore incomplete"), false);
        }
        const int ranBefore = int(runner.commands().size());
        QString text;
        dialogs.modalHandler = [&](QDialog *d) {
            text = qobject_cast<TNoteForm *>(d)->NoteMemo->toPlainText();
            return int(mrOk);
        };
        // No target drive is set up or mounted here: for a restore or a verify the button comes on
        // without the destination check that a backup's note needs.
        ASSERT_TRUE(fm.NoteBtn->isEnabled());
        fm.NoteBtn->click();
        EXPECT_EQ(int(runner.commands().size()), ranBefore); // the view runs nothing
        ASSERT_FALSE(text.isEmpty());
        // Compared with the row's current text, so the log must carry the suffix too, here the
        // failed state with 00:00:03.
        EXPECT_TRUE(text.contains(fm.stepText(0))) << text.toStdString();
        EXPECT_TRUE(text.contains("$ " + table));
        EXPECT_TRUE(text.contains(rexitstatusstr + " 1"));
        EXPECT_TRUE(text.contains(QStringLiteral("! sfdisk: cannot open /dev/sdb: Device or resource busy")));
        EXPECT_TRUE(text.contains(QStringLiteral("Message: ") + rerrorstr));
        EXPECT_TRUE(text.contains(rsfdiskerrorstr));
        EXPECT_TRUE(text.contains(fm.stepText(1)));
        EXPECT_TRUE(text.contains(QStringLiteral("Restore incomplete")));
        if (kind == acVerify) {
            // The check logs first, as before, then the records.
            EXPECT_LT(text.indexOf(QStringLiteral("check log of sda1")), text.indexOf("$ " + table));
        }
    }
}

// A check log's name in the set's folder that is a link to another file,
// or a FIFO: the log view shows none of what it points to and never waits.
TEST(ProgressNote, VerifyLogReadsNoLinkNorFifo)
{
    // The decoy lies in a second folder, so its text can reach the view only by following the
    // link.
    QTemporaryDir dir, elsewhere;
    const QString decoy = elsewhere.filePath(QStringLiteral("decoy"));
    {
        QFile f(decoy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("root's secret\n");
        // A regular log next to the link and the FIFO: its text must still be shown, which proves
        // that the view did read the folder.
        QFile c(dir.filePath(QStringLiteral("a.sda1.img.chk")));
        ASSERT_TRUE(c.open(QIODevice::WriteOnly));
        c.write("first\n");
    }
    ASSERT_TRUE(QFile::link(decoy, dir.filePath(QStringLiteral("b.sda2.img.chk"))));
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a plain open would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("c.sda3.img.chk"))).constData(), 0644), 0);
    RecordingDialogs dialogs;
    installRunHooks();
    TProgressFm fm;
    fm.Kind = acVerify;
    fm.FileName = dir.filePath(QStringLiteral("a.backup"));
    QString text;
    dialogs.modalHandler = [&](QDialog *d) {
        text = qobject_cast<TNoteForm *>(d)->NoteMemo->toPlainText();
        return int(mrOk);
    };
    fm.AddLogBtnCK();
    EXPECT_TRUE(text.contains(QStringLiteral("first")));
    EXPECT_FALSE(text.contains(QStringLiteral("secret"))) << text.toStdString();
}

// ---------------------------------------------------------------------------
// StartOperation

TEST(StartOperation, DoesNothingWhileGpartedRuns)
{
    ScriptedRunner runner;
    runner.on(QStringLiteral("ps -A | grep gparted"), QByteArray("  999 ?  00:00:01 gpartedbin\n"));
    RecordingDialogs dialogs;
    StartOperation(acBackup, QStringLiteral("/mnt/x/set.backup"));
    // The global window pointer is still null, so the operation stopped before it made a progress
    // window; the user gets one message instead.
    EXPECT_EQ(ProgressFm, nullptr);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].caption, rgpartedtitle);
    // filter keeps the commands that contain the given text, so an empty result means that no dd
    // was started either.
    EXPECT_TRUE(runner.commands().filter(QStringLiteral("dd ")).isEmpty());
}

