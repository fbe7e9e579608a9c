// The progress window offscreen: its layout and buttons, the step rows, the
// completion steps, the close handler, the note button, StartOperation, and
// whole backup runs over a scripted drive (rows, description file, the
// failure and cancel paths).
#include "progressform.h"

#include "GTKlabel.h"
#include "backupset.h"
#include "drives.h"
#include "fdialog.h"
#include "il8nstrings.h"
#include "noteform.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"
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

#include <memory>

using namespace il8nstrings;

namespace {

const QDateTime kT0(QDate(2025, 3, 1), QTime(10, 0, 0));

void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

} // namespace

// ---------------------------------------------------------------------------
// Window

TEST(ProgressWindow, LayoutAndButtonsFollowTheWindowSize)
{
    TProgressFm fm;
    EXPECT_EQ(fm.windowTitle(), QStringLiteral("Progress"));
    EXPECT_GE(fm.width(), 510);
    EXPECT_EQ(fm.height(), 320);
    EXPECT_EQ(fm.minimumSize(), fm.size());
    EXPECT_EQ(fm.FileSystemLbl->text(), QStringLiteral("File system:"));
    EXPECT_EQ(fm.DeviceSizeLbl->text(), QStringLiteral("Device Size:"));
    EXPECT_EQ(fm.SpaceUsedLbl->text(), QStringLiteral("Space in use:"));
    EXPECT_EQ(fm.FinishBtn->text(), rfinishstr);
    EXPECT_EQ(fm.CancelBtn->text(), rnotecancel);
    EXPECT_EQ(fm.NoteBtn->text(), raddnotestr);
    EXPECT_FALSE(fm.FinishBtn->isEnabled());
    EXPECT_TRUE(fm.CancelBtn->isEnabled());
    EXPECT_FALSE(fm.NoteBtn->isEnabled());
    EXPECT_FALSE(fm.Cancelled);
    EXPECT_EQ(fm.TotalBlocks, 0);
    EXPECT_EQ(fm.DoneBlocks, 0);

    fm.show();
    for (QSize size : {fm.minimumSize(), QSize(900, 500)}) {
        fm.resize(size);
        QCoreApplication::processEvents();
        const int w = fm.width(), h = fm.height(), bw = fm.ButtonWidth, bh = fm.ButtonHeight;
        EXPECT_EQ(fm.FinishBtn->geometry(), QRect(w - bw - 15, h - bh - 15, bw, bh));
        EXPECT_EQ(fm.CancelBtn->pos(), QPoint(w - 2 * bw - 30, h - bh - 15));
        EXPECT_EQ(fm.NoteBtn->pos(), QPoint(w - bw - 15, h - 2 * bh - 30));
        EXPECT_EQ(fm.PartBar->geometry(), QRect(15, fm.SpaceUsedLbl->geometry().bottom() + 1 + 15, w - 30, 15));
        EXPECT_EQ(fm.OverallBar->width(), w - 30);
        EXPECT_EQ(fm.StepList->x(), 15);
        EXPECT_EQ(fm.StepList->width(), w - 2 * bw - 75);
        EXPECT_EQ(fm.StepList->y(), fm.OverallLbl->geometry().bottom() + 1 + 15);
    }
}

TEST(ProgressWindow, RunningBackupLinesAndRowsAreNotClipped)
{
    for (int points : {10, 14}) {
        QWidget owner;
        QFont font = owner.font();
        font.setPointSize(points);
        owner.setFont(font);
        TProgressFm fm(&owner);
        EXPECT_GE(fm.width(), 510) << points;
        EXPECT_EQ(fm.minimumSize(), fm.size()) << points;
        fm.addStep(rparttablestr, QStringLiteral(" [Complete 00:00:01]"));
        fm.addStep(QStringLiteral("sda1 \u2022 fat32 \u2022 537MB"), QStringLiteral(" [Complete 00:00:04]"));
        fm.addStep(QStringLiteral("nvme0n1p2 \u2022 ext4 \u2022 120GB"), QStringLiteral(" [Complete 00:07:52]"));
        fm.addStep(QStringLiteral("nvme0n1p3 \u2022 ntfs \u2022 129GB"), QStringLiteral(" [Not Started]"));
        fm.PartBar->setMaximum64(1000);
        fm.ShowProgressLine(QStringLiteral("\r\rElapsed: 00:05:37, Remaining: 00:04:10, Completed:  57.41%, Rate:   4.81GB/min,\n"
                                           "\rcurrent block:    3014063, total block:    5250000, Complete:  57.41%\x1b[A\r"));
        fm.OverallLbl->FitCaption(
            QStringLiteral("Overall:   00:05:41, Remaining: 00:23:03, Completed:  19.78%,  2.17GB/min"));
        fm.show();
        QCoreApplication::processEvents();
        for (TLabelGTK *label : {fm.StatusLbl, fm.OverallLbl})
            EXPECT_LE(label->x() + textWidth(label->text(), label->font()), fm.width() - 15)
                << points << " " << label->text().toStdString();
        EXPECT_EQ(fm.StepList->width(), fm.width() - 2 * fm.ButtonWidth - 75);
        EXPECT_EQ(fm.StepList->horizontalScrollBar()->maximum(), 0) << points;
    }
}

TEST(ProgressWindow, CancelOnlySetsTheFlag)
{
    TProgressFm fm;
    QTest::mouseClick(fm.CancelBtn, Qt::LeftButton);
    EXPECT_TRUE(fm.Cancelled);
    EXPECT_FALSE(fm.CancelBtn->isEnabled());
}

TEST(ProgressWindow, StepRowsChangeOnlyTheirSuffix)
{
    TProgressFm fm;
    fm.addStep(rparttablestr, TProgressFm::sNotStarted);
    fm.addStep(QStringLiteral("sda1 • ext4 • 50GB"), TProgressFm::sNotSelected);
    fm.addStep(QStringLiteral("sda2 • ext4 • 9GB"), TProgressFm::sNotStarted);
    fm.setStepState(0, TProgressFm::sStarted);
    EXPECT_EQ(fm.stepText(0), QStringLiteral("Partition table [Started]"));
    fm.setStepState(0, TProgressFm::sComplete, TProgressFm::hms(65));
    EXPECT_EQ(fm.stepText(0), QStringLiteral("Partition table [Complete 00:01:05]"));
    fm.setStepState(1, TProgressFm::sStarted);
    EXPECT_EQ(fm.stepText(1), QStringLiteral("sda1 • ext4 • 50GB [Not Selected]"));
    fm.setStepState(2, TProgressFm::sStarted);
    fm.setStepState(2, TProgressFm::sFailed, TProgressFm::hms(86400 + 3 * 3600 + 7));
    EXPECT_EQ(fm.stepText(2), QStringLiteral("sda2 • ext4 • 9GB [Failed 03:00:07]"));
}

TEST(ProgressWindow, CompletionSetsTheOverallLineToItsEnd)
{
    TProgressFm fm;
    fm.StartTime = kT0;
    fm.OverallBar->setMaximum64(5000);
    fm.OverallBar->setValue64(4900);
    fm.OverallLbl->FitCaption(QStringLiteral("Overall:   00:12:41, Remaining: 00:00:03, Completed:  99.62%,  4.10GB/min"));
    fm.FileSystemLbl->FitCaption(QStringLiteral("File system:  EXTFS"));
    fm.completeRun(rbackfinishstr);
    EXPECT_EQ(fm.OverallLbl->text(), QStringLiteral("Overall:   00:12:41, Remaining: 00:00:00, Completed: 100.00%,  4.10GB/min"));
    EXPECT_EQ(fm.OverallBar->value64(), 5000);
    EXPECT_EQ(fm.StatusLbl->text(), rbackfinishstr);
    EXPECT_EQ(fm.FileSystemLbl->text(), QStringLiteral(" "));
    EXPECT_EQ(fm.DeviceSizeLbl->text(), QStringLiteral(" "));

    // A run that ended with failed steps does not claim 100 %.
    TProgressFm part;
    part.OverallBar->setMaximum64(5000);
    part.OverallBar->setValue64(2500);
    part.OverallLbl->FitCaption(QStringLiteral("Overall:   00:12:41, Remaining: 00:10:03, Completed:  50.00%,  4.10GB/min"));
    part.completeRun(QStringLiteral("Backup incomplete"), false);
    EXPECT_EQ(part.OverallLbl->text(), QStringLiteral("Overall:   00:12:41, Remaining: 00:00:00, Completed:  50.00%,  4.10GB/min"));
    EXPECT_EQ(part.OverallBar->value64(), 2500);
}

TEST(ProgressWindow, CompletionWithoutAnyProgressLineStillEndsTheLine)
{
    TProgressFm::Clock old = TProgressFm::setClock([] { return kT0.addSecs(20); });
    TProgressFm fm;
    fm.StartTime = kT0;
    fm.TotalBlocks = 0;
    fm.completeRun(rbackfinishstr);
    EXPECT_EQ(fm.OverallLbl->text(), QStringLiteral("Overall:   00:00:20, Remaining: 00:00:00, Completed:  0.00%,  0.00GB/min"));
    TProgressFm::setClock(old);
}

// ---------------------------------------------------------------------------
// Close handler

struct CloseCase {
    const char *name;
    const char *ps;
    bool runActive;
    bool closes;
};

class CloseHandler : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseHandler, RefusesWhilePartcloneOrTheRunLives)
{
    const CloseCase c = GetParam();
    ScriptedRunner runner;
    runner.on(QStringLiteral("ps -A | grep partclone"), QByteArray(c.ps));
    RecordingDialogs dialogs;
    QWidget main;
    setMainWindow(&main);
    main.setEnabled(false);
    int resets = 0;
    TProgressFm::setPanelResetHook([&resets] { ++resets; });

    QPointer<TProgressFm> fm = new TProgressFm(&main);
    fm->RunActive = c.runActive;
    fm->show();
    fm->close();
    flushDeletes();
    EXPECT_EQ(fm.isNull(), c.closes);
    EXPECT_EQ(main.isEnabled(), c.closes);
    EXPECT_EQ(resets, c.closes ? 1 : 0);
    if (!c.closes) {
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].caption, fdialog::rclosestr);
        EXPECT_EQ(dialogs.messages[0].lines.value(0), rpartclonerunstr);
        if (!c.runActive) EXPECT_EQ(dialogs.messages[0].lines.value(1), QString::fromLatin1(c.ps).chopped(1));
        EXPECT_TRUE(fm->isVisible());
        delete fm.data();
    } else {
        EXPECT_TRUE(dialogs.messages.isEmpty());
    }
    TProgressFm::setPanelResetHook({});
    setMainWindow(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloseHandler,
    ::testing::Values(CloseCase{"nothing_running", "", false, true},
                      CloseCase{"partclone_alive", "   4711 ?        00:00:03 partclone.ext4\n", false, false},
                      CloseCase{"partclone_defunct", "   4711 ?        00:00:00 partclone.ext4 <defunct>\n", false, true},
                      CloseCase{"run_between_steps", "", true, false}),
    [](const ::testing::TestParamInfo<CloseCase> &i) { return std::string(i.param.name); });

TEST(ProgressClose, UnmountsWhatWrenboltMountedAndRescansOnlyAfterRestoreOrClone)
{
    for (TWrenType kind : {acBackup, acVerify, acRestore, acClone, acCloneF}) {
        ScriptedRunner runner;
        RecordingDialogs dialogs;
        runner.on(QStringLiteral("df | grep ^/dev/"),
                  QByteArray("/dev/loop5p1      7923120   1520 7496916   1% /mnt/wrenbolt/loop5p1\n"
                             "/dev/loop5p2       499656     24  462936   1% /media/user/home\n"));
        runner.on(QStringLiteral("pkexec lsblk -nio mountpoint /dev/loop5p1"), QByteArray("/mnt/wrenbolt/loop5p1\n"));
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
        EXPECT_EQ(runner.count(QStringLiteral("pkexec umount -l /dev/loop5p1")), 1);
        EXPECT_EQ(runner.count(QStringLiteral("pkexec umount -l /dev/loop5p2")), 0);
        EXPECT_EQ(rescans, kind == acRestore || kind == acClone || kind == acCloneF ? 1 : 0) << int(kind);
        TProgressFm::setRescanHook({});
        DriveList = old;
    }
}

// ---------------------------------------------------------------------------
// Note button

TEST(ProgressNote, AddNoteBecomesEditNoteOnlyWhenANoteWasSaved)
{
    QTemporaryDir dir;
    const QString set = dir.filePath(QStringLiteral("my set.backup"));
    RecordingDialogs dialogs;
    TProgressFm fm;
    fm.Kind = acBackup;
    fm.FileName = set;
    fm.NoteBtn->setEnabled(true);

    dialogs.modalHandler = [](QDialog *d) {
        auto *note = qobject_cast<TNoteForm *>(d);
        EXPECT_NE(note, nullptr);
        EXPECT_TRUE(note->NoteCancelBtn->isEnabled());
        note->NoteCancelBtn->click();
        return int(mrCancel);
    };
    fm.NoteBtn->click();
    EXPECT_EQ(fm.NoteBtn->text(), raddnotestr);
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
    EXPECT_EQ(fm.NoteBtn->text(), reditnotestr);
    EXPECT_EQ(readLines(dir.filePath(QStringLiteral("my set.note.txt"))), QStringList{"before the upgrade"});

    // The editor opens with the saved note.
    QString shown;
    dialogs.modalHandler = [&shown](QDialog *d) {
        shown = qobject_cast<TNoteForm *>(d)->NoteMemo->toPlainText();
        return int(mrCancel);
    };
    fm.NoteBtn->click();
    EXPECT_EQ(shown, QStringLiteral("before the upgrade"));
    EXPECT_EQ(dialogs.modalCount, 3);
}

TEST(ProgressNote, VerifyLogListsEveryCheckLogOfTheFolder)
{
    QTemporaryDir dir;
    auto write = [&dir](const QString &name, const QByteArray &text) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(QStringLiteral("b.sda2.img.chk"), "second\n");
    write(QStringLiteral("a.sda1.img.chk"), "first\n");
    write(QStringLiteral("a.sda1-log.txt"), "not a check log\n");
    RecordingDialogs dialogs;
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
    fm.AddLogBtnCK();
    const QStringList lines = text.split(u'\n');
    ASSERT_GE(lines.size(), 7);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Verify ")));
    EXPECT_EQ(lines[1], fm.FileName);
    EXPECT_EQ(lines[2], QString(80, u'-'));
    EXPECT_EQ(lines.mid(3, 4), (QStringList{"first", QString(80, u'-'), "second", QString(80, u'-')}));
    EXPECT_EQ(title, QStringLiteral("Verify Log"));
    EXPECT_EQ(button, rclose);
    EXPECT_TRUE(readOnly);
}

// ---------------------------------------------------------------------------
// StartOperation

TEST(StartOperation, RefusesKindsThisVersionCannotRun)
{
    for (TWrenType kind : {acRestore, acClone, acCloneF, acVerify}) {
        ScriptedRunner runner;
        RecordingDialogs dialogs;
        StartOperation(kind, QStringLiteral("/mnt/x/set.backup"));
        EXPECT_EQ(ProgressFm, nullptr);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].text().contains(QStringLiteral("not available")));
        EXPECT_TRUE(runner.commands().filter(QStringLiteral("partclone")).isEmpty());
    }
}

TEST(StartOperation, DoesNothingWhileGpartedRuns)
{
    ScriptedRunner runner;
    runner.on(QStringLiteral("ps -A | grep gparted"), QByteArray("  999 ?  00:00:01 gpartedbin\n"));
    RecordingDialogs dialogs;
    StartOperation(acBackup, QStringLiteral("/mnt/x/set.backup"));
    EXPECT_EQ(ProgressFm, nullptr);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].caption, rgpartedtitle);
    EXPECT_TRUE(runner.commands().filter(QStringLiteral("dd ")).isEmpty());
}

// ---------------------------------------------------------------------------
// Whole backup runs over a scripted drive: loop8 with an EFI partition, an
// ext4 root the user has mounted, swap and an unticked ext4; the set goes to
// loop9p1 (ext4, or fat32 for the split rule).

namespace {

struct ScriptedBackup {
    ScriptedRunner runner;
    RecordingDialogs dialogs;
    QTemporaryDir dir;
    TSystem system;
    TSystem *oldList = nullptr;
    TBackSet oldSet = BackSet;
    QWidget main;
    QString set;
    QByteArray capture = fixture(QStringLiteral("partclone/backup-ext4-comp.stderr"));

    explicit ScriptedBackup(const QString &destFs = QStringLiteral("ext4"))
    {
        set = dir.filePath(QStringLiteral("laptop.backup"));
        oldList = DriveList;
        DriveList = &system;
        setMainWindow(&main);
        TDrive *src = system.Add();
        src->DevName = QStringLiteral("loop8");
        src->PartPrefix = QStringLiteral("p");
        src->Model = QStringLiteral("Loop Disk");
        src->TableType = QStringLiteral("gpt");
        src->Action = acSource;
        struct P { const char *n, *fs, *mp; int64_t used; bool sel; };
        for (const P &p : {P{"1", "fat32", "", 2000, true}, P{"2", "ext4", "/media/user/root", 300000, true},
                           P{"3", "swap", "", 0, true}, P{"4", "ext4", "", 100000, false}}) {
            TPart *t = src->Parts.Add();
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
        TPart *d1 = dst->Parts.Add();
        d1->DevPrefix = QStringLiteral("loop9p");
        d1->Number = QStringLiteral("1");
        d1->FsType = destFs;
        d1->Selected = true;
        // The set's folder is where the destination is mounted.
        runner.on(QStringLiteral("pkexec lsblk -nio mountpoint /dev/loop9p1"), (dir.path() + "\n").toUtf8());
        // sfdisk's dump goes into the set's table file.
        runner.onCall(QStringLiteral("^pkexec sfdisk -d /dev/loop8 > "), [](const QString &cmd) {
            const qsizetype from = cmd.indexOf(QLatin1String("> ")) + 2;
            QFile f(shellUnescape(cmd.mid(from, cmd.indexOf(QLatin1String(" 2>&1")) - from)));
            if (f.open(QIODevice::WriteOnly)) f.write(fixture(QStringLiteral("laptop/sfdisk-dump.txt")));
            return ScriptedAnswer{};
        });
    }
    // Runs the backup; partclone steps without a rule of the test's own get
    // the capture of a good backup.
    void start()
    {
        runner.onMatch(QStringLiteral("partclone\\.(ext4|fat32) -c"), answer(capture));
        StartOperation(acBackup, set);
    }
    ~ScriptedBackup()
    {
        if (ProgressFm) delete ProgressFm;
        flushDeletes();
        DriveList = oldList;
        BackSet = oldSet;
        setMainWindow(nullptr);
    }
    static ScriptedAnswer answer(const QByteArray &err, int status = 0)
    {
        ScriptedAnswer a;
        a.err = err;
        a.exitStatus = status;
        return a;
    }
    QStringList partcloneCommands() const { return runner.commands().filter(QStringLiteral("partclone.")); }
    QStringList description() const { return readLines(set); }
};

} // namespace

TEST(BackupRun, ImagesTheTickedPartitionsAndWritesTheDescriptionLast)
{
    ScriptedBackup b;
    BackSet = seComp;
    b.start();
    ASSERT_NE(ProgressFm, nullptr);
    TProgressFm *fm = ProgressFm;
    EXPECT_FALSE(b.main.isEnabled());
    EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.value(0).text().toStdString();

    const QStringList rows = fm->stepTexts();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("Partition table [Complete ")));
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral(" [Complete 00:00:00]"))) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].contains(QStringLiteral(" [Complete ")));
    EXPECT_TRUE(rows[3].endsWith(QStringLiteral(" [Complete 00:00:00]")));
    EXPECT_TRUE(rows[4].endsWith(QStringLiteral(" [Not Selected]")));
    EXPECT_EQ(fm->StatusLbl->text(), rbackfinishstr);
    EXPECT_EQ(fm->windowTitle(), rbackfinishstr);
    EXPECT_TRUE(fm->FinishBtn->isEnabled());
    EXPECT_TRUE(fm->NoteBtn->isEnabled());
    EXPECT_FALSE(fm->CancelBtn->isEnabled());
    EXPECT_EQ(fm->TotalBlocks, 302000);
    EXPECT_EQ(fm->DoneBlocks, 302000);

    // Boot code, table, two images (swap has none), in that order.
    const QStringList cmds = b.runner.commands();
    const qsizetype dd = cmds.indexOf(QRegularExpression(QStringLiteral("pkexec dd if=/dev/loop8 .*laptop\\.grub.*")));
    const qsizetype sf = cmds.indexOf(QRegularExpression(QStringLiteral("pkexec sfdisk -d /dev/loop8 > .*laptop\\.sfdisk.*")));
    ASSERT_GE(dd, 0);
    EXPECT_GT(sf, dd);
    const QStringList pc = b.partcloneCommands();
    ASSERT_EQ(pc.size(), 2);
    EXPECT_TRUE(pc[0].contains(QStringLiteral("partclone.fat32 -c -F -s /dev/loop8p1")));
    EXPECT_TRUE(pc[1].contains(QStringLiteral("partclone.ext4 -c -F -s /dev/loop8p2")));
    EXPECT_TRUE(pc[1].endsWith(QStringLiteral("laptop.loop8p2.img.gz")));
    // Each imaged partition is unmounted first; the user's root goes back.
    EXPECT_GT(cmds.indexOf(pc[1]), cmds.indexOf(QStringLiteral("pkexec lsblk -nio mountpoint /dev/loop8p2")));
    EXPECT_EQ(b.runner.count(QStringLiteral("pkexec mount  /dev/loop8p2 /media/user/root")), 1);

    const QStringList desc = b.description();
    EXPECT_TRUE(desc.contains(QStringLiteral("Compression:YES")));
    EXPECT_TRUE(desc.contains(QStringLiteral("Split files:NO")));
    EXPECT_TRUE(desc.contains(QStringLiteral("Blocks:loop8p1,2000")));
    EXPECT_TRUE(desc.contains(QStringLiteral("Blocks:loop8p2,300000")));
    EXPECT_TRUE(desc.contains(QStringLiteral("Blocks:loop8p4,0")));
    EXPECT_EQ(desc.value(desc.size() - 1), QStringLiteral("End"));

    // Finish closes and frees the window and gives the main window back.
    QPointer<TProgressFm> guard(fm);
    fm->FinishBtn->click();
    flushDeletes();
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(b.main.isEnabled());
}

TEST(BackupRun, Fat32DestinationSplitsForThisBackupOnly)
{
    ScriptedBackup b(QStringLiteral("fat32"));
    BackSet = seComp;
    b.start();
    const QStringList pc = b.partcloneCommands();
    ASSERT_EQ(pc.size(), 2);
    EXPECT_TRUE(pc[1].endsWith(QStringLiteral("| split -d -b 2048M - ") + b.dir.path() + "/laptop.loop8p2.img.gz."));
    EXPECT_TRUE(b.description().contains(QStringLiteral("Split files:YES")));
    EXPECT_EQ(BackSet, seComp);
}

TEST(BackupRun, AFailedPartitionMakesTheBackupIncomplete)
{
    ScriptedBackup b;
    BackSet = seSplit;
    // The root's pipeline fails without partclone naming an error.
    b.runner.onMatch(QStringLiteral("partclone\\.ext4 -c"), ScriptedBackup::answer(fixture(QStringLiteral("monitor/split-full.stderr")), 1));
    b.start();
    ASSERT_NE(ProgressFm, nullptr);
    TProgressFm *fm = ProgressFm;
    const QStringList rows = fm->stepTexts();
    EXPECT_TRUE(rows[1].contains(QStringLiteral(" [Complete ")));
    EXPECT_TRUE(rows[2].contains(QStringLiteral(" [Failed ")));
    EXPECT_TRUE(rows[3].contains(QStringLiteral(" [Complete ")));
    EXPECT_NE(fm->StatusLbl->text(), rbackfinishstr);
    EXPECT_NE(fm->windowTitle(), rbackfinishstr);
    EXPECT_FALSE(fm->OverallLbl->text().contains(QStringLiteral("100.00")));
    // A failed partition stays unmounted.
    EXPECT_EQ(b.runner.count(QStringLiteral("pkexec mount  /dev/loop8p2 /media/user/root")), 0);
    // The step's message, then the one naming what is not in the set.
    ASSERT_EQ(b.dialogs.messages.size(), 2);
    EXPECT_TRUE(b.dialogs.messages[0].text().contains(QStringLiteral("partclone.ext4")));
    EXPECT_TRUE(b.dialogs.messages[1].text().contains(QStringLiteral("incomplete")));
    EXPECT_TRUE(b.dialogs.messages[1].text().contains(QStringLiteral("loop8p2")));
    EXPECT_FALSE(b.dialogs.messages[1].text().contains(QStringLiteral("loop8p1")));
    const QStringList desc = b.description();
    EXPECT_TRUE(desc.contains(QStringLiteral("Blocks:loop8p1,2000")));
    EXPECT_TRUE(desc.contains(QStringLiteral("Blocks:loop8p2,0")));
    EXPECT_TRUE(fm->FinishBtn->isEnabled());
}

TEST(BackupRun, AFailedUnmountLeavesTheRestOutAndSaysSo)
{
    ScriptedBackup b;
    b.runner.on(QStringLiteral("pkexec lsblk -nio mountpoint /dev/loop8p2"), QByteArray("/media/user/root\n"));
    ScriptedAnswer busy;
    busy.err = "umount: /media/user/root: target is busy.\n";
    b.runner.on(QStringLiteral("pkexec umount -l /dev/loop8p2"), busy);
    b.start();
    ASSERT_NE(ProgressFm, nullptr);
    const QStringList rows = ProgressFm->stepTexts();
    EXPECT_TRUE(rows[2].contains(QStringLiteral(" [Failed ")));
    EXPECT_TRUE(rows[3].endsWith(QStringLiteral(" [Not Started]")));
    EXPECT_EQ(b.partcloneCommands().size(), 1);
    ASSERT_FALSE(b.dialogs.messages.isEmpty());
    EXPECT_TRUE(b.dialogs.messages.last().text().contains(QStringLiteral("loop8p2, loop8p3")));
    const QStringList desc = b.description();
    EXPECT_TRUE(desc.contains(QStringLiteral("Blocks:loop8p2,0")));
    EXPECT_NE(ProgressFm->StatusLbl->text(), rbackfinishstr);
}

TEST(BackupRun, AFailedTableStepStopsTheRun)
{
    ScriptedBackup b;
    ScriptedAnswer ddFails;
    ddFails.err = "dd: failed to open '/dev/loop8': Permission denied\n";
    b.runner.onMatch(QStringLiteral("^pkexec dd if=/dev/loop8 "), ddFails);
    b.start();
    ASSERT_NE(ProgressFm, nullptr);
    const QStringList rows = ProgressFm->stepTexts();
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("Partition table [Failed ")));
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral(" [Not Started]")));
    EXPECT_TRUE(b.partcloneCommands().isEmpty());
    EXPECT_FALSE(ProgressFm->FinishBtn->isEnabled());
    EXPECT_TRUE(ProgressFm->CancelBtn->isEnabled());
    EXPECT_FALSE(QFile::exists(b.set));
}

TEST(BackupRun, CancelDuringAPartitionClosesTheWindowWithoutADescription)
{
    ScriptedBackup b;
    // The rows as they stand when the cancel message shows.
    struct RowsAtMessage : RecordingDialogs {
        QStringList rows;
        int message(const QString &caption, const QStringList &lines, TMsgDlgType type,
                    const QList<TMsgDlgBtn> &buttons) override
        {
            if (ProgressFm) rows = ProgressFm->stepTexts();
            return RecordingDialogs::message(caption, lines, type, buttons);
        }
    } dialogs;
    // Cancel is pressed while the first partition is imaged.
    b.runner.onCall(QStringLiteral("partclone\\.fat32 -c"), [](const QString &) {
        QMetaObject::invokeMethod(ProgressFm->CancelBtn, "click", Qt::QueuedConnection);
        ScriptedAnswer a;
        a.errChunks = {fixture(QStringLiteral("partclone/cancelled.stderr"))};
        return a;
    });
    b.start();
    flushDeletes();
    EXPECT_EQ(ProgressFm, nullptr);
    EXPECT_TRUE(b.main.isEnabled());
    EXPECT_GE(b.runner.count(QStringLiteral("pkexec killall partclone.fat32")), 1);
    EXPECT_TRUE(b.partcloneCommands().filter(QStringLiteral("partclone.ext4 -c")).isEmpty());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].caption, rnotecancel);
    EXPECT_EQ(dialogs.messages[0].lines, QStringList{rpartclonecancelstr});
    ASSERT_EQ(dialogs.rows.size(), 5);
    EXPECT_TRUE(dialogs.rows[0].contains(QStringLiteral(" [Complete ")));
    EXPECT_TRUE(dialogs.rows[1].endsWith(QStringLiteral(" [Failed 00:00:00]"))) << dialogs.rows[1].toStdString();
    EXPECT_TRUE(dialogs.rows[2].endsWith(QStringLiteral(" [Not Started]")));
    EXPECT_TRUE(dialogs.rows[3].endsWith(QStringLiteral(" [Not Started]")));
    EXPECT_TRUE(dialogs.rows[4].endsWith(QStringLiteral(" [Not Selected]")));
    EXPECT_FALSE(QFile::exists(b.set));
    EXPECT_EQ(BackSet, b.oldSet);
}
