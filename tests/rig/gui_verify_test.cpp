// A verify through the real widgets, as a user makes it: the main window
// scans the virtual drives, a set is written onto the destination by the
// backup run, then on the Verify tab the destination drive and partition
// are clicked, the set's description file is chosen in the open dialog,
// both images are ticked and Verify is pressed. The progress window shows
// which images are sound, "View Log" shows the checks' logs, Finish closes.
#include "rig.h"

#include "GTKlabel.h"
#include "Info.h"
#include "backupset.h"
#include "basepanel.h"
#include "drives.h"
#include "buttonkeys.h"
#include "il8nstrings.h"
#include "mainform.h"
#include "noteform.h"
#include "progressform.h"
#include "box_clicks.h"
#include "recording_dialogs.h"
#include "recording_view.h"
#include "rig_guard.h"
#include "rig_runs.h"
#include "run.h"
#include "startupform.h"
#include "utilities.h"
#include "verify.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace il8nstrings;
using namespace rigruns;

TEST(GuiVerifyRig, TheVerifyTabChecksASetWrittenOnTheRig)
{
    REQUIRE_RIG({"partclone.ext4", "partclone.fat32", "partclone.chkimg", "pigz", "unpigz", "losetup", "sfdisk",
                 "parted"});
    QTemporaryDir layouts;
    auto layout = [&layouts](const QString &name, const QByteArray &text) { return layoutFile(layouts, name, text); };
    Rig rig({layout("small", "table gpt\nsector 512\nsize 300M\n"
                             "part 1 size=64M name=EFI fs=fat32 label=EFI\n"
                             "part 2 size=rest name=root fs=ext4 label=root\n"),
             layout("sets", "table gpt\nsector 512\nsize 600M\n"
                            "part 1 size=rest name=sets fs=ext4 label=sets files=no\n")});
    ASSERT_TRUE(rig.ok()) << rig.error().toStdString();
    const QString destDrive = rig.drive(1), destPart = rig.part(1, 1);

    RecordingDialogs dialogs;
    QString logText;
    dialogs.modalHandler = [&logText](QDialog *d) {
        if (auto *note = qobject_cast<TNoteForm *>(d)) logText = note->NoteMemo->toPlainText();
        return int(mrCancel);
    };
    RigMainWindow window;
    const QPointer<TMainFm> &form = window.form;
    ASSERT_TRUE(form) << "the scan ended the program";
    ASSERT_NE(DriveList, nullptr);
    ASSERT_EQ(DriveList->Count(), 2);

    // The set: written by the backup run onto the destination, compressed.
    TDrive *source = DriveList->Items(DriveList->IndexOfDrive(rig.drive(0)));
    TDrive *dest = DriveList->Items(DriveList->IndexOfDrive(destDrive));
    QString set;
    ASSERT_NO_FATAL_FAILURE(writeSet(source, dest, QStringLiteral("small set"), dialogs, &set));
    // fusefat reports no sizes for a volume as small as the EFI partition:
    // the scan's only message.
    expectOnlyUnmeasuredNotes(dialogs.messages, "message", rig.part(0, 1));
    DriveList->ClearAction(acNone);
    dialogs.messages.clear();

    // The user's clicks on the Verify tab.
    form->Pages->setCurrentIndex(TMainFm::pgVerify);
    QCoreApplication::processEvents();
    TVerify *v = VerifyPanel;
    ASSERT_NE(v, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickDevice(v->Box1, destDrive));
    dialogs.openPaths << set;
    ASSERT_NO_FATAL_FAILURE(clickDevice(v->Box2, destPart));
    ASSERT_EQ(v->Box3->count(), 2) << dialogs.messages.value(0).text().toStdString();
    clickRow(v->Box3, 0);
    clickRow(v->Box3, 1);
    ASSERT_TRUE(v->NextBtn->isEnabled()) << dialogs.messages.value(0).text().toStdString();
    QTest::mouseClick(v->NextBtn, Qt::LeftButton); // returns when the run has

    ASSERT_NE(ProgressFm, nullptr);
    TProgressFm *fm = ProgressFm;
    for (const RecordedMessage &m : dialogs.messages)
        ADD_FAILURE() << "message: " << m.caption.toStdString() << ": " << m.text().toStdString();
    const QStringList rows = fm->stepTexts();
    ASSERT_EQ(rows.size(), 2);
    expectAllComplete(rows);
    EXPECT_EQ(fm->windowTitle(), rverifyfinstr);
    EXPECT_EQ(fm->StatusLbl->text(), rverifyfinstr);
    EXPECT_TRUE(fm->FinishBtn->isEnabled());
    EXPECT_FALSE(fm->CancelBtn->isEnabled());
    ASSERT_EQ(fm->NoteBtn->text(), buttonCaption(rviewlogstr));

    // "View Log": every check's log, headed as passed.
    QTest::mouseClick(fm->NoteBtn, Qt::LeftButton);
    for (int n : {1, 2})
        EXPECT_TRUE(logText.contains(rig.part(0, n) + " backup image verified ")) << logText.left(400).toStdString();
    EXPECT_FALSE(logText.contains(QStringLiteral("FAILED")));

    finish(fm);
    EXPECT_TRUE(form->isEnabled());
}
