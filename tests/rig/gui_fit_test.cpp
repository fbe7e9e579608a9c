// A clone drive to drive onto a smaller drive through the real widgets: the
// main window scans the virtual drives while a partition of a third drive
// is mounted; on the Clone tab the source and the smaller target are
// clicked, the fitted layout offered with its scratch folder on that
// mounted partition is taken and the confirmation answered. The progress
// window shows every step complete; the target's files are the source's,
// its root partition shrunk to fit, and no scratch file is left.
#include "rig.h"

#include "GTKlabel.h"
#include "clone.h"
#include "confform.h"
#include "drives.h"
#include "fittarget.h"
#include "il8nstrings.h"
#include "mainform.h"
#include "progressform.h"
#include "box_clicks.h"
#include "recording_dialogs.h"
#include "rig_runs.h"
#include "rig_guard.h"
#include "utilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace il8nstrings;
using namespace rigruns;

TEST(GuiFitRig, DriveToDriveOntoASmallerDriveWithItsScratchFolderOnAThirdDrive)
{
    REQUIRE_RIG({"partclone.ext4", "partclone.fat32", "resize2fs", "e2fsck", "truncate", "losetup", "sfdisk",
                 "parted", "partx"});
    QElapsedTimer clock;
    clock.start();
    // The folder the third drive is mounted on outlives the rig, which
    // unmounts it.
    QTemporaryDir work;
    QTemporaryDir layouts;
    auto layout = [&layouts](const QString &name, const QByteArray &text) { return layoutFile(layouts, name, text); };
    Rig rig({layout("source", "table gpt\nsector 512\nsize 300M\n"
                              "part 1 size=64M name=EFI fs=fat32 label=EFI\n"
                              "part 2 size=rest name=root fs=ext4 label=root\n"),
             layout("target", "table empty\nsector 512\nsize 200M\n"),
             layout("third", "table gpt\nsector 512\nsize 400M\n"
                             "part 1 size=rest name=work fs=ext4 label=work files=no\n")});
    ASSERT_TRUE(rig.ok()) << rig.error().toStdString();
    const QString source = rig.drive(0), target = rig.drive(1), third = rig.part(2, 1);
    const RigResult mounted = Rig::sh("mount /dev/" + third + " " + shellEscape(work.path()));
    ASSERT_EQ(mounted.status, 0) << mounted.err.toStdString();

    int confirmations = 0;
    RecordingDialogs dialogs;
    dialogs.modalHandler = [&confirmations](QDialog *d) {
        if (qobject_cast<TConfForm *>(d)) {
            ++confirmations;
            return int(mrOk);
        }
        return int(mrCancel);
    };
    RigMainWindow window;
    const QPointer<TMainFm> &form = window.form;
    ASSERT_TRUE(form) << "the scan ended the program";
    ASSERT_NE(DriveList, nullptr);
    ASSERT_EQ(DriveList->Count(), 3);
    expectOnlyUnmeasuredNotes(dialogs.messages, "scan");
    dialogs.messages.clear();

    form->Pages->setCurrentIndex(TMainFm::pgClone);
    QCoreApplication::processEvents();
    TClone *c = ClonePanel;
    ASSERT_NE(c, nullptr);
    ASSERT_FALSE(c->fileMode());
    dialogs.answers << mrYes;
    ASSERT_NO_FATAL_FAILURE(clickDevice(c->Box1, source));
    ASSERT_NO_FATAL_FAILURE(clickDevice(c->Box2, target));
    ASSERT_EQ(dialogs.messages.size(), 1);
    const RecordedMessage offer = dialogs.messages[0];
    EXPECT_EQ(offer.caption, rfitofferstr) << offer.text().toStdString();
    EXPECT_TRUE(offer.lines.contains(QString(rfitscratchnotestr).replace("[folder]", work.path())))
        << offer.text().toStdString();
    dialogs.messages.clear();
    ASSERT_TRUE(c->NextBtn->isEnabled());
    EXPECT_EQ(ScratchFolder, work.path());

    QTest::mouseClick(c->NextBtn, Qt::LeftButton);
    EXPECT_EQ(confirmations, 1);
    TProgressFm *fm = waitForFinish();
    ASSERT_NE(fm, nullptr);
    EXPECT_EQ(fm->StatusLbl->text(), rclonefinstr);
    const QStringList rows = fm->stepTexts();
    ASSERT_EQ(rows.size(), 3);
    expectAllComplete(rows);
    expectOnlyUnmeasuredNotes(dialogs.messages, "clone");
    dialogs.messages.clear();
    finish(fm);

    // The root partition shrunk to fit; every file as on the source.
    auto rootSectors = [](const QString &drive) {
        static const QRegularExpression re(QStringLiteral("p2 : start=\\s*\\d+, size=\\s*(\\d+),.*name=\"root\""));
        return re.match(table(drive)).captured(1).toLongLong();
    };
    const qint64 before = rootSectors(source), after = rootSectors(target);
    EXPECT_GT(after, 0) << table(target).toStdString();
    EXPECT_LT(after, before);
    for (int n : {1, 2}) {
        QString why;
        EXPECT_TRUE(rig.verify(rig.part(1, n), rig.sums(rig.part(0, n)), &why)) << n << ": " << why.toStdString();
    }
    EXPECT_TRUE(QDir(work.path()).entryList({QStringLiteral("wrenbolt-scratch-*")}, QDir::Files).isEmpty());
    std::printf("gui fitted clone drive to drive: %.1f s\n", clock.elapsed() / 1000.0);
}
