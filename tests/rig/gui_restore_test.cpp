// A restore and a clone through the real widgets, as a user makes them: the
// main window scans the virtual drives and a set of the small drive is
// written onto the sets drive by the backup run. On the Clone tab the small
// drive is clicked, then the blank drive, Clone pressed and the confirmation
// answered; then the small drive is wiped, and on the Restore tab the sets
// drive and partition are clicked, the set chosen in the open dialog and
// Restore pressed. Each time the progress window shows every step complete,
// and its close reads every drive again and resets the panels; the files
// on the written drive are those of the small drive.
#include "rig.h"

#include "GTKlabel.h"
#include "Info.h"
#include "backupset.h"
#include "basepanel.h"
#include "clone.h"
#include "confform.h"
#include "drives.h"
#include "buttonkeys.h"
#include "il8nstrings.h"
#include "mainform.h"
#include "progressform.h"
#include "box_clicks.h"
#include "recording_dialogs.h"
#include "recording_view.h"
#include "restore.h"
#include "rig_runs.h"
#include "rig_guard.h"
#include "run.h"
#include "startupform.h"
#include "utilities.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace il8nstrings;
using namespace rigruns;

TEST(GuiRestoreRig, RestoreAndCloneTabsWriteTheDrivesAndTheCloseRescans)
{
    REQUIRE_RIG({"partclone.ext4", "partclone.fat32", "pigz", "unpigz", "losetup", "sfdisk", "parted", "partx"});
    QTemporaryDir layouts;
    auto layout = [&layouts](const QString &name, const QByteArray &text) { return layoutFile(layouts, name, text); };
    Rig rig({layout("small", "table gpt\nsector 512\nsize 300M\n"
                             "part 1 size=64M name=EFI fs=fat32 label=EFI\n"
                             "part 2 size=rest name=root fs=ext4 label=root\n"),
             layout("sets", "table gpt\nsector 512\nsize 600M\n"
                            "part 1 size=rest name=sets fs=ext4 label=sets files=no\n"),
             layout("blank", "table empty\nsector 512\nsize 320M\n")});
    ASSERT_TRUE(rig.ok()) << rig.error().toStdString();
    const QString small = rig.drive(0), setsDrive = rig.drive(1), setsPart = rig.part(1, 1), blank = rig.drive(2);

    int confirmations = 0;
    RecordingDialogs dialogs;
    dialogs.modalHandler = [&confirmations](QDialog *d) {
        if (qobject_cast<TConfForm *>(d)) {
            ++confirmations;
            return int(mrOk);
        }
        return int(mrCancel);
    };
    // fusefat reports no sizes for a volume as small as the EFI partition:
    // every scan says so, and nothing else is expected.
    auto expectNoMessages = [&dialogs](const char *when) {
        expectOnlyUnmeasuredNotes(dialogs.messages, when);
        dialogs.messages.clear();
    };
    RigMainWindow window;
    const QPointer<TMainFm> &form = window.form;
    ASSERT_TRUE(form) << "the scan ended the program";
    ASSERT_NE(DriveList, nullptr);
    ASSERT_EQ(DriveList->Count(), 3);

    // The set: written by the backup run onto the sets drive.
    TDrive *source = DriveList->Items(DriveList->IndexOfDrive(small));
    TDrive *sets = DriveList->Items(DriveList->IndexOfDrive(setsDrive));
    QString set;
    ASSERT_NO_FATAL_FAILURE(writeSet(source, sets, QStringLiteral("small set"), dialogs, &set));
    sets->Parts.Items(0)->Unmount();
    DriveList->ClearAction(acNone);
    expectNoMessages("backup");
    const QString tableBefore = table(small);

    // The Clone tab, drive to drive: the small drive onto the blank one.
    form->Pages->setCurrentIndex(TMainFm::pgClone);
    QCoreApplication::processEvents();
    TClone *c = ClonePanel;
    ASSERT_NE(c, nullptr);
    ASSERT_FALSE(c->fileMode());
    ASSERT_NO_FATAL_FAILURE(clickDevice(c->Box1, small));
    ASSERT_NO_FATAL_FAILURE(clickDevice(c->Box2, blank));
    ASSERT_TRUE(c->NextBtn->isEnabled()) << dialogs.messages.value(0).text().toStdString();
    QTest::mouseClick(c->NextBtn, Qt::LeftButton);
    EXPECT_EQ(confirmations, 1);
    TProgressFm *fm = waitForFinish();
    ASSERT_NE(fm, nullptr);
    EXPECT_EQ(fm->StatusLbl->text(), rclonefinstr);
    EXPECT_FALSE(fm->CancelBtn->isVisible());
    expectAllComplete(fm->stepTexts());
    expectNoMessages("clone");
    const TSystem *before = DriveList;
    finish(fm);
    // The close read every drive again: the blank drive now has the
    // partitions the clone wrote; the panels start over.
    ASSERT_NE(DriveList, nullptr);
    EXPECT_NE(DriveList, before);
    const int b = DriveList->IndexOfDrive(blank);
    ASSERT_GE(b, 0);
    EXPECT_EQ(DriveList->Items(b)->Parts.Count(), 2);
    EXPECT_EQ(c->Box2->count(), 0);
    EXPECT_FALSE(c->NextBtn->isEnabled());
    EXPECT_TRUE(form->isEnabled());
    expectNoMessages("rescan after the clone");
    for (int n : {1, 2}) {
        QString why;
        EXPECT_TRUE(rig.verify(rig.part(2, n), rig.sums(rig.part(0, n)), &why)) << n << ": " << why.toStdString();
    }

    // The small drive wiped: filesystems overwritten, a new empty table.
    for (int n : {1, 2})
        Rig::sh("dd if=/dev/zero of=/dev/" + rig.part(0, n) + " bs=1M count=4 conv=notrunc status=none");
    Rig::sh("echo 'label: gpt' | sfdisk -q /dev/" + small);
    const QString otherBefore = Rig::sh("sha256sum < /dev/" + blank).text();

    // The Restore tab: the drive and partition holding the set, the set
    // chosen in the open dialog, every row as the set holds it.
    form->Pages->setCurrentIndex(TMainFm::pgRestore);
    QCoreApplication::processEvents();
    TRestore *r = RestorePanel;
    ASSERT_NE(r, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickDevice(r->Box1, setsDrive));
    dialogs.openPaths << "/mnt/wrenbolt/" + setsPart + "/small set.backup";
    ASSERT_NO_FATAL_FAILURE(clickDevice(r->Box2, setsPart));
    ASSERT_EQ(r->Box3->count(), 3) << dialogs.messages.value(0).text().toStdString();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(r->Box3Checked(i)) << i;
    ASSERT_TRUE(r->NextBtn->isEnabled()) << dialogs.messages.value(0).text().toStdString();
    QTest::mouseClick(r->NextBtn, Qt::LeftButton);
    EXPECT_EQ(confirmations, 2);
    fm = waitForFinish();
    ASSERT_NE(fm, nullptr);
    EXPECT_EQ(fm->StatusLbl->text(), rrestfinishstr);
    EXPECT_FALSE(fm->CancelBtn->isVisible());
    ASSERT_EQ(fm->NoteBtn->text(), buttonCaption(rviewlogstr));
    const QStringList rows = fm->stepTexts();
    ASSERT_EQ(rows.size(), 3);
    expectAllComplete(rows);
    expectNoMessages("restore");
    before = DriveList;
    finish(fm);
    ASSERT_NE(DriveList, nullptr);
    EXPECT_NE(DriveList, before);
    const int s = DriveList->IndexOfDrive(small);
    ASSERT_GE(s, 0);
    EXPECT_EQ(DriveList->Items(s)->Parts.Count(), 2);
    EXPECT_EQ(r->Box2->count(), 0);
    EXPECT_EQ(r->Box3->count(), 0);
    EXPECT_FALSE(r->NextBtn->isEnabled());
    expectNoMessages("rescan after the restore");
    EXPECT_EQ(table(small), tableBefore);
    for (int n : {1, 2}) {
        QString why;
        EXPECT_TRUE(rig.verify(rig.part(0, n), rig.sums(rig.part(0, n)), &why)) << n << ": " << why.toStdString();
    }
    EXPECT_EQ(Rig::sh("sha256sum < /dev/" + blank).text(), otherBefore);
}
