// A backup through the real widgets, as a user makes it: the main window
// scans the virtual drives (the demo's laptop-like drive and its backup
// destination), the Backup tab's boxes are clicked, "Save to File" is
// answered with a name that has a blank, the confirmation with Ok; the
// progress window runs and Finish closes it. Once in the default mode
// (compressed) and once split, switched on the Settings tab.
#include "rig.h"

#include "GTKlabel.h"
#include "Info.h"
#include "backup.h"
#include "backupset.h"
#include "basepanel.h"
#include "confform.h"
#include "drives.h"
#include "il8nstrings.h"
#include "mainform.h"
#include "progressform.h"
#include "box_clicks.h"
#include "recording_dialogs.h"
#include "rig_guard.h"
#include "rig_runs.h"
#include "settings.h"
#include "startupform.h"
#include "utilities.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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

namespace {

bool mounted(const QString &device)
{
    QFile f(QStringLiteral("/proc/mounts"));
    return f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains("/dev/" + device + u' ');
}

// The save dialog takes the proposed folder and types a name with a blank;
// the confirmation is answered with Ok.
struct UserDialogs : RecordingDialogs {
    QString typed;
    int confirmations = 0;
    UserDialogs()
    {
        modalHandler = [this](QDialog *d) {
            auto *conf = qobject_cast<TConfForm *>(d);
            EXPECT_NE(conf, nullptr);
            if (!conf) return int(mrCancel);
            EXPECT_EQ(conf->Kind, acBackup);
            ++confirmations;
            return int(mrOk);
        };
    }
    QString saveFileName(QWidget *parent, const QString &title, const QString &folder,
                         const QString &fileName, const QString &filter) override
    {
        RecordingDialogs::saveFileName(parent, title, folder, fileName, filter);
        return folder + u'/' + typed;
    }
};

// partclone.chkimg over an image as the mode stored it.
RigResult checkImage(const QString &image, TBackSet mode, const QString &log)
{
    const QString chk = " | partclone.chkimg -s - -L " + shellEscape(log);
    const QString img = shellEscape(image);
    switch (mode) {
    case seNone: return Rig::sh("partclone.chkimg -s " + img + " -L " + shellEscape(log));
    case seComp: return Rig::sh("set -o pipefail; unpigz -c " + img + ".gz" + chk);
    case seSplit: return Rig::sh("set -o pipefail; cat " + img + ".[0-9]*" + chk);
    case seBoth: return Rig::sh("set -o pipefail; cat " + img + ".gz.[0-9]* | unpigz -c" + chk);
    }
    return {};
}

} // namespace

TEST(GuiBackupRig, LaptopDriveOntoTheDestinationThroughTheWidgets)
{
    REQUIRE_RIG({"partclone.ext4", "partclone.fat32", "partclone.ntfs", "partclone.chkimg", "pigz",
                 "unpigz", "split", "losetup", "sfdisk", "parted"});
    Rig rig({"laptop", "dest"});
    ASSERT_TRUE(rig.ok()) << rig.error().toStdString();
    const QString laptop = rig.drive(0), destDrive = rig.drive(1), destPart = rig.part(1, 1);

    UserDialogs dialogs;
    RigMainWindow window; // the start-up scan over the rig's drives
    const QPointer<TMainFm> &form = window.form;
    ASSERT_TRUE(form) << "the scan ended the program";
    ASSERT_NE(DriveList, nullptr);
    ASSERT_EQ(DriveList->Count(), 2);
    // fusefat reports no sizes for a volume as small as the EFI partition,
    // so the scan says it cannot measure that one; nothing else is expected.
    expectOnlyUnmeasuredNotes(dialogs.messages, "scan message", rig.part(0, 1));
    TBack *back = BackPanel;
    ASSERT_NE(back, nullptr);
    const TDrive *source = DriveList->Items(DriveList->IndexOfDrive(laptop));
    ASSERT_EQ(source->Parts.Count(), 5);

    QTemporaryDir logs;
    for (TBackSet mode : {seComp, seSplit}) {
        SCOPED_TRACE(mode == seComp ? "compressed" : "split");
        dialogs.messages.clear();
        if (mode == seSplit) {
            // The user switches compression off and splitting on.
            form->Pages->setCurrentIndex(TMainFm::pgSettings);
            QTest::mouseClick(SettingsPanel->CompressBox, Qt::LeftButton);
            QTest::mouseClick(SettingsPanel->SplitBox, Qt::LeftButton);
            form->Pages->setCurrentIndex(TMainFm::pgBackup);
        }
        ASSERT_EQ(BackSet, mode);
        QCoreApplication::processEvents();

        ASSERT_NO_FATAL_FAILURE(clickDevice(back->Box1, laptop));
        ASSERT_EQ(back->Box2->count(), 5);
        ASSERT_NO_FATAL_FAILURE(clickDevice(back->Box3, destDrive));
        const int r4 = rowOf(back->Box4, destPart);
        ASSERT_EQ(r4, 0);
        clickRow(back->Box4, r4);
        ASSERT_TRUE(back->NextBtn->isEnabled()) << dialogs.messages.value(0).text().toStdString();

        dialogs.typed = mode == seComp ? QStringLiteral("laptop comp") : QStringLiteral("laptop split");
        QTest::mouseClick(back->NextBtn, Qt::LeftButton);
        ASSERT_EQ(dialogs.fileDialogFolders.value(dialogs.fileDialogFolders.size() - 1), "/mnt/wrenbolt/" + destPart);
        const QString set = "/mnt/wrenbolt/" + destPart + u'/' + dialogs.typed + ".backup";
        EXPECT_EQ(BackFile, set);

        waitForFinish();
        ASSERT_NE(ProgressFm, nullptr);
        TProgressFm *fm = ProgressFm;
        ASSERT_TRUE(fm->FinishBtn->isEnabled());
        EXPECT_EQ(fm->StatusLbl->text(), rbackfinishstr);
        expectAllComplete(fm->stepTexts());
        for (const RecordedMessage &m : dialogs.messages)
            ADD_FAILURE() << "message: " << m.caption.toStdString() << ": " << m.text().toStdString();

        // The set: boot code, table, one image per partition but swap, the
        // description file, and every image whole.
        const QString base = set.chopped(7);
        EXPECT_GT(QFileInfo(base + ".grub").size(), 0);
        EXPECT_TRUE(readLines(base + ".sfdisk").contains(QStringLiteral("label: gpt")));
        const QStringList desc = readLines(set);
        EXPECT_EQ(desc.value(desc.size() - 1), QStringLiteral("End"));
        EXPECT_TRUE(desc.contains(mode == seComp ? QStringLiteral("Compression:YES") : QStringLiteral("Compression:NO")));
        EXPECT_TRUE(desc.contains(mode == seSplit ? QStringLiteral("Split files:YES") : QStringLiteral("Split files:NO")));
        int images = 0;
        for (const auto &p : source->Parts) {
            if (p->FsType == QLatin1String("swap")) continue;
            const QString part = p->Name();
            EXPECT_TRUE(desc.contains(QStringLiteral("Blocks:%1,%2").arg(part).arg(p->UsedBlocks))) << part.toStdString();
            const QString first = imageFirstFile(set, part, mode);
            ASSERT_TRUE(QFile::exists(first)) << first.toStdString();
            const RigResult chk = checkImage(base + u'.' + part + ".img", mode, logs.filePath(part + ".log"));
            EXPECT_EQ(chk.status, 0) << part.toStdString() << ": " << chk.err.right(400).toStdString();
            ++images;
        }
        EXPECT_EQ(images, 4);

        // Finish; the close waits while any partclone still lives.
        finish(fm);
        EXPECT_EQ(ProgressFm, nullptr);
        EXPECT_TRUE(form->isEnabled());
        EXPECT_FALSE(mounted(destPart));
        for (const RecordedMessage &m : dialogs.messages)
            EXPECT_NE(m.caption, QStringLiteral("Backup incomplete")) << m.text().toStdString();
    }
}
