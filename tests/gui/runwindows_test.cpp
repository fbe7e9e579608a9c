// The main window and the progress window around a real backup run: the
// program's own windows and panels, StartOperation, and every command
// answered by the scripted runner with captured tool output. Close requests
// come in at each kind of step, Cancel ends the run, and after the run the
// panels start over.
#include "progressform.h"

#include "GTKlabel.h"
#include "backup.h"
#include "backupset.h"
#include "clone.h"
#include "drives.h"
#include "il8nstrings.h"
#include "mainform.h"
#include "partitions.h"
#include "recording_dialogs.h"
#include "restore.h"
#include "scripted_runner.h"
#include "utilities.h"
#include "verify.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

using namespace il8nstrings;

namespace {

const QString kPs = QStringLiteral("ps -e -o pgid=,pid=,stat=,args=");
// The scripted process's group, as ps shows it while it lives.
const QByteArray kLivePartclone("   4242    4243 S    partclone.ext4 -c -s /dev/loop8p2\n");

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// sfdisk's captured dump (of the capture's laptop drive) as the backed-up drive loop8
// gives it: the backup reads its set back, so the table's partitions are
// those the description names.
QByteArray loop8Dump()
{
    return fixture(QStringLiteral("laptop/sfdisk-dump.txt"))
        .replace("/dev/" + fixture(QStringLiteral("laptop/drive.txt")).trimmed(), "/dev/loop8");
}

ScriptedAnswer errAnswer(const QByteArray &err)
{
    ScriptedAnswer a;
    a.err = err;
    return a;
}

// A close as the window manager asks it: through the window, not the widget.
void windowManagerClose(QWidget *w)
{
    if (w && w->windowHandle()) w->windowHandle()->close();
}

// loop8 (fat32 and ext4, both ticked) backed up to loop9p1, mounted on a
// temporary folder, from the program's own main window.
struct ScriptedBackup {
    ScriptedRunner runner;
    RecordingDialogs dialogs;
    QTemporaryDir dir;
    QString set;
    TSystem *oldList = DriveList;
    QPointer<TMainFm> main;
    QPointer<TProgressFm> fm;

    ScriptedBackup()
    {
        set = dir.filePath(QStringLiteral("laptop.backup"));
        runner.on(QStringLiteral("uname -r"), QByteArray("6.5.0-35-generic\n"));
        DriveList = new TSystem;
        TDrive *src = DriveList->Add();
        src->DevName = QStringLiteral("loop8");
        src->PartPrefix = QStringLiteral("p");
        src->Action = acSource;
        struct P { const char *n, *fs; int64_t used; };
        for (const P &p : {P{"1", "fat32", 2000}, P{"2", "ext4", 300000}}) {
            TPart *t = src->Parts.Add();
            t->DevPrefix = QStringLiteral("loop8p");
            t->Number = QString::fromLatin1(p.n);
            t->FsType = QString::fromLatin1(p.fs);
            t->SizeBlocks = 400000;
            t->UsedBlocks = p.used;
            t->Selected = true;
        }
        TDrive *dst = DriveList->Add();
        dst->DevName = QStringLiteral("loop9");
        dst->PartPrefix = QStringLiteral("p");
        dst->Action = acTarget;
        TPart *d = dst->Parts.Add();
        d->DevPrefix = QStringLiteral("loop9p");
        d->Number = QStringLiteral("1");
        d->FsType = QStringLiteral("ext4");
        d->Selected = true;

        main = new TMainFm;
        main->setScanOnActivate(false);
        main->show();
    }
    ~ScriptedBackup()
    {
        delete fm.data();
        delete main.data();
        flushDeletes();
        delete DriveList;
        DriveList = oldList;
        TProgressFm::EndWaitMs = 30000;
    }

    // The answers of a good run; rules added before win.
    void addDefaultRules()
    {
        runner.on(QStringLiteral("pkexec lsblk -nio mountpoint /dev/loop9p1"), (dir.path() + "\n").toUtf8());
        runner.onMatch(QStringLiteral("^pkexec dd if=/dev/loop8 of="), ScriptedAnswer{});
        runner.onCall(QStringLiteral("^pkexec sfdisk -d /dev/loop8 > "), [this](const QString &) {
            QFile f(sfdiskFileName(set));
            if (f.open(QIODevice::WriteOnly)) f.write(loop8Dump());
            return ScriptedAnswer{};
        });
        runner.onMatch(QStringLiteral("partclone\\.fat32 -c"),
                       errAnswer(fixture(QStringLiteral("partclone/backup-fat32-4k.stderr"))));
        runner.onMatch(QStringLiteral("partclone\\.ext4 -c"),
                       errAnswer(fixture(QStringLiteral("partclone/backup-ext4-comp.stderr"))));
    }

    // Runs the backup as the Save button starts it; fm stays set to the
    // window when the run left it open.
    void run()
    {
        addDefaultRules();
        StartOperation(acBackup, set);
        if (ProgressFm) fm = ProgressFm;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Close requests during a run

struct CloseAt {
    const char *name;
    const char *pattern; // the command during which both windows are asked to close
};

class CloseDuringRun : public ::testing::TestWithParam<CloseAt> {};

TEST_P(CloseDuringRun, BothWindowsStayAndTheRunGoesOnUnheld)
{
    ScriptedBackup b;
    int requests = 0;
    QString noticeSeen;
    bool mainStayed = true;
    b.runner.onCall(QString::fromLatin1(GetParam().pattern), [&](const QString &cmd) {
        TProgressFm *fm = ProgressFm;
        EXPECT_NE(fm, nullptr) << cmd.toStdString();
        if (!fm) return ScriptedAnswer{};
        ++requests;
        // At once, while the step's command runs, and once more queued, to be
        // served by the window's event handling between the run's reads.
        windowManagerClose(b.main);
        windowManagerClose(fm);
        QMetaObject::invokeMethod(fm, [&b, fm] {
            windowManagerClose(b.main);
            windowManagerClose(fm);
        }, Qt::QueuedConnection);
        mainStayed = mainStayed && b.main && b.main->isVisible();
        noticeSeen = fm->notice();
        ScriptedAnswer a;
        if (cmd.contains(QLatin1String("partclone.fat32")))
            a.err = fixture(QStringLiteral("partclone/backup-fat32-4k.stderr"));
        else if (cmd.contains(QLatin1String("partclone.ext4")))
            a.err = fixture(QStringLiteral("partclone/backup-ext4-comp.stderr"));
        else if (cmd.contains(QLatin1String("lsblk")))
            a.out = (b.dir.path() + "\n").toUtf8();
        else if (cmd.contains(QLatin1String("sfdisk"))) {
            QFile f(sfdiskFileName(b.set));
            if (f.open(QIODevice::WriteOnly)) f.write(loop8Dump());
        }
        return a;
    });
    b.run();
    flushDeletes();

    EXPECT_GE(requests, 1);
    EXPECT_TRUE(mainStayed);
    ASSERT_FALSE(b.main.isNull());
    EXPECT_TRUE(b.main->isVisible());
    EXPECT_EQ(noticeSeen, rrunonstr);
    // The run went on to its end: no box held it up, every step is done.
    ASSERT_FALSE(b.fm.isNull());
    for (const RecordedMessage &m : b.dialogs.messages) ADD_FAILURE() << m.text().toStdString();
    const QStringList rows = b.fm->stepTexts();
    ASSERT_EQ(rows.size(), 3);
    for (const QString &row : rows) EXPECT_TRUE(row.contains(QLatin1String("[Complete"))) << row.toStdString();
    EXPECT_EQ(b.fm->windowTitle(), rbackfinishstr);
    EXPECT_TRUE(QFile::exists(b.set));

    // Once it has ended, closing the main window closes the progress window
    // first (which unmounts and resets the panels) and then itself.
    windowManagerClose(b.main);
    flushDeletes();
    EXPECT_TRUE(b.fm.isNull());
    EXPECT_TRUE(b.main.isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CloseDuringRun,
    ::testing::Values(CloseAt{"boot_code_copy", "^pkexec dd if=/dev/loop8 of="},
                      CloseAt{"table_dump", "^pkexec sfdisk -d /dev/loop8 > "},
                      CloseAt{"destination_check_between_steps", "^pkexec lsblk -nio mountpoint /dev/loop9p1$"},
                      CloseAt{"first_partition", "partclone\\.fat32 -c"},
                      CloseAt{"last_partition", "partclone\\.ext4 -c"}),
    [](const ::testing::TestParamInfo<CloseAt> &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// After the run

TEST(AfterRun, EveryFinalButtonIsOffUntilTheChoicesAreMadeAgain)
{
    ScriptedBackup b;
    for (TBasePanel *p : {static_cast<TBasePanel *>(BackPanel), static_cast<TBasePanel *>(RestorePanel),
                          static_cast<TBasePanel *>(ClonePanel), static_cast<TBasePanel *>(VerifyPanel)}) {
        ASSERT_NE(p, nullptr);
        p->NextBtn->setEnabled(true);
    }
    b.run();
    ASSERT_FALSE(b.fm.isNull());
    b.fm->FinishBtn->click();
    flushDeletes();
    EXPECT_TRUE(b.fm.isNull());
    EXPECT_TRUE(b.main->isEnabled());
    for (TBasePanel *p : {static_cast<TBasePanel *>(BackPanel), static_cast<TBasePanel *>(RestorePanel),
                          static_cast<TBasePanel *>(ClonePanel), static_cast<TBasePanel *>(VerifyPanel)})
        EXPECT_FALSE(p->NextBtn->isEnabled()) << p->metaObject()->className();
    // Nor do the old drive roles stay behind for a confirmation to show.
    for (const auto &d : *DriveList) {
        EXPECT_EQ(d->Action, acNone) << d->DevName.toStdString();
        for (const auto &p : d->Parts) EXPECT_FALSE(p->Selected);
    }
}

// ---------------------------------------------------------------------------
// Cancel

struct CancelCase {
    const char *name;
    int liveAnswers; // ps answers that still show the step's partclone (-1: always)
    bool closesItself;
};

class CancelEnd : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelEnd, WaitsForItsOwnPartcloneThenClosesOrOffersFinish)
{
    const CancelCase c = GetParam();
    int live = c.liveAnswers;
    ScriptedBackup b;
    TProgressFm::EndWaitMs = 600;
    // A file of another set beside the cancelled one; the first image's
    // piece is written by its step (a run removes an earlier set's images
    // before it writes its own).
    {
        QFile f(b.dir.filePath(QStringLiteral("laptop2.sfdisk")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString piece = b.dir.filePath(QStringLiteral("laptop.loop8p1.img.gz.00"));
    b.runner.onCall(QStringLiteral("partclone\\.fat32 -c"), [piece](const QString &) {
        QFile f(piece);
        f.open(QIODevice::WriteOnly);
        ScriptedAnswer a;
        a.errChunks = {fixture(QStringLiteral("partclone/backup-fat32-4k.stderr"))};
        return a;
    });
    int psAsked = 0;
    b.runner.onCall(QStringLiteral("^ps -e -o pgid=,pid=,stat=,args=$"), [&](const QString &) {
        ScriptedAnswer a;
        if (live < 0 || psAsked < live) a.out = kLivePartclone;
        ++psAsked;
        return a;
    });
    b.runner.onCall(QStringLiteral("partclone\\.ext4 -c"), [](const QString &) {
        ProgressFm->CancelBtn->click();
        ScriptedAnswer a;
        a.errChunks = {fixture(QStringLiteral("partclone/cancelled.stderr"))};
        return a;
    });
    b.run();
    flushDeletes();

    EXPECT_EQ(b.runner.count(QStringLiteral("pkexec kill -TERM -- -4242")), 1);
    EXPECT_GE(psAsked, c.liveAnswers < 0 ? 2 : c.liveAnswers + 1);
    // The message names the folder and the set's files that are left: with
    // the boot code file and the partclone logs the program made for its
    // tools to write into.
    ASSERT_EQ(b.dialogs.messages.size(), 1);
    EXPECT_EQ(b.dialogs.messages[0].caption, rnotecancel);
    // The file list is one paragraph, one file a line.
    const QStringList lines = b.dialogs.messages[0].lines;
    ASSERT_EQ(lines.size(), 3) << lines.join(u' ').toStdString();
    // The set lies at the top of the destination partition.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(", in its folder /:"))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("laptop.grub\nlaptop.loop8p1-log.txt\nlaptop.loop8p1.img.gz.00\n"
                                       "laptop.loop8p2-log.txt\nlaptop.sfdisk"));
    EXPECT_EQ(lines[2], rcancelleftstr);
    EXPECT_FALSE(QFile::exists(b.set));

    if (c.closesItself) {
        EXPECT_TRUE(b.fm.isNull());
        EXPECT_TRUE(b.main->isEnabled());
        return;
    }
    // Its partclone will not end: the window stays with Finish on and says why.
    ASSERT_FALSE(b.fm.isNull());
    EXPECT_TRUE(b.fm->isVisible());
    // The cancelled step and the window say cancelled, not failed or done.
    const QStringList rows = b.fm->stepTexts();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[1].contains(QStringLiteral(" [Complete "))) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].contains(QStringLiteral(" [Cancelled "))) << rows[2].toStdString();
    EXPECT_EQ(rows.filter(QStringLiteral("[Failed")), QStringList());
    EXPECT_EQ(b.fm->windowTitle(), rbackcancelledstr);
    EXPECT_EQ(b.fm->StatusLbl->text(), rbackcancelledstr);
    EXPECT_TRUE(b.fm->FinishBtn->isEnabled());
    EXPECT_FALSE(b.fm->CancelBtn->isEnabled());
    EXPECT_EQ(b.fm->notice(), rstillrunstr);
    EXPECT_FALSE(b.main->isEnabled());
    // Once it has ended, Finish closes the window.
    live = 0;
    b.fm->FinishBtn->click();
    flushDeletes();
    EXPECT_TRUE(b.fm.isNull());
    EXPECT_TRUE(b.main->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CancelEnd,
    ::testing::Values(CancelCase{"partclone_ends_soon", 2, true},
                      CancelCase{"partclone_does_not_end", -1, false}),
    [](const ::testing::TestParamInfo<CancelCase> &i) { return std::string(i.param.name); });
