// The windows at the font sizes of the settings page: at 10, 14 and 18
// points the confirmation window, the progress window, the settings page
// and the main window's bottom row grow with the font, and nothing overlaps
// or is cut off.
#include "GTKlabel.h"
#include "backupset.h"
#include "confform.h"
#include "drives.h"
#include "il8nstrings.h"
#include "main_at_size.h"
#include "mainform.h"
#include "progressform.h"
#include "restore.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"
#include "settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace il8nstrings;

namespace {

// A widget's rectangle in its window's coordinates.
QRect inWindow(const QWidget *w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

void settle()
{
    // Several rounds, so that events which arise while earlier ones are handled are delivered too
    // before geometry is read.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

struct AtSize : MainAtFontSize {};

} // namespace

TEST_P(AtSize, ConfirmationFileLineClearsTheButtons)
{
    // Adds a drive straight to the global list, with its partitions numbered from 1 and all
    // selected. ConfirmBackup is given only the file name, so the drives and their roles have to
    // be in the list before it is called.
    auto add = [](const QString &name, const QString &model, TActionType role, int parts) {
        TDrive *d = DriveList->Add();
        d->DevName = name;
        d->PartPrefix = TDrive::PrefixFor(name);
        d->Model = model;
        d->SizeBlocks = 250059096;
        d->TableType = QStringLiteral("gpt");
        d->Action = role;
        for (int i = 1; i <= parts; ++i) {
            TPart *p = d->Parts.Add();
            p->DevPrefix = name;
            p->Number = QString::number(i);
            p->FsType = QStringLiteral("ext4");
            p->SizeBlocks = 50000000;
            p->UsedBlocks = 1000000;
            p->Selected = true;
        }
    };
    add(QStringLiteral("sda"), QStringLiteral("Samsung SSD 860"), acSource, 4);
    add(QStringLiteral("sdb"), QStringLiteral("WD Elements 2TB"), acTarget, 1);
    TConfForm f(main);
    f.ConfirmBackup(QStringLiteral("/mnt/wrenbolt/sdb1/backups/laptop-2025-01-01.backup"));
    f.show();
    settle();
    const int points = GetParam();
    EXPECT_GE(f.width(), 400);
    EXPECT_GE(f.height(), 300);
    // One rectangle around both buttons, including the gap between them, so a label that reaches
    // into the gap counts as an overlap as well.
    const QRect buttons = inWindow(f.CancelBtn).united(inWindow(f.OkBtn));
    EXPECT_TRUE(f.rect().contains(buttons)) << points;
    for (const QWidget *w : {static_cast<QWidget *>(f.InfoPanel->Caption2Lbl), static_cast<QWidget *>(f.InfoPanel->Value2Lbl),
                             static_cast<QWidget *>(f.InfoPanel->CaptionLbl), static_cast<QWidget *>(f.Detail->PartChecks)}) {
        EXPECT_FALSE(inWindow(w).intersects(buttons)) << points << " " << w->objectName().toStdString();
        EXPECT_LE(inWindow(w).bottom(), f.height()) << points;
    }
    // The list shows all four rows and the table row.
    EXPECT_GE(f.Detail->PartChecks->viewport()->height(), 4 * f.Detail->PartChecks->sizeHintForRow(0)) << points;
}

TEST_P(AtSize, ProgressWindowListNoticeAndButtonsFit)
{
    TProgressFm fm(main);
    // Five rows are added but the check below asks for room for four, so the fifth may need
    // scrolling.
    for (const char *row : {"Partition table", "sda1", "sda2", "sda3", "sda4"}) fm.addStepRow(QString::fromLatin1(row));
    // Set before the window is shown, so the first layout already has to find room for the notice
    // between the overall label and the buttons.
    fm.showNotice(rrunonstr);
    fm.show();
    settle();
    const int points = GetParam();
    EXPECT_EQ(fm.font().pointSize(), points);
    EXPECT_GE(fm.StepList->viewport()->height(), 4 * fm.StepList->sizeHintForRow(0)) << points;
    EXPECT_GT(fm.NoteBtn->y(), fm.OverallLbl->geometry().bottom()) << points;
    EXPECT_GE(fm.NoticeLbl->y(), fm.OverallLbl->geometry().bottom()) << points;
    for (const QString &text : {rrunonstr, rwaitendstr, rstillrunstr})
        EXPECT_LE(fm.NoticeLbl->heightForWidth(fm.NoticeLbl->width()), fm.NoticeLbl->height())
            << points << " " << text.toStdString();
    EXPECT_LE(fm.NoticeLbl->geometry().bottom(), fm.NoteBtn->y()) << points;
    EXPECT_LE(fm.NoticeLbl->geometry().right(), fm.width()) << points;
    EXPECT_LE(fm.StepList->geometry().right(), fm.CancelBtn->x()) << points;
}

TEST_P(AtSize, SettingsPageMarksAndVersionLabelFollowTheFont)
{
    const int points = GetParam();
    TSettings *s = SettingsPanel;
    // The page must be the current one before its geometry is read, since the layout of a hidden
    // page may not be up to date.
    main->Pages->setCurrentIndex(TMainFm::pgSettings);
    settle();
    // The font box and the check boxes lie wholly inside their frames.
    for (QWidget *w : {static_cast<QWidget *>(s->FontCombo), static_cast<QWidget *>(s->PartSelectBox),
                       static_cast<QWidget *>(s->SplitBox), static_cast<QWidget *>(s->DebugBox)}) {
        // A widget's geometry is given in its parent's coordinates, as is the parent's rect, so
        // the two compare without mapping.
        const QWidget *frame = w->parentWidget();
        EXPECT_TRUE(frame->rect().contains(w->geometry())) << points << " " << w->objectName().toStdString();
    }
    // Check marks grow with the text beside them.
    const int mark = s->CompressBox->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, s->CompressBox);
    if (points == 10) EXPECT_LE(mark, 16);
    else EXPECT_GE(mark, int(13 * points / 10.0 * 0.9)) << points;
    // The version label has the chosen size and stays inside the window,
    // clear of Quit.
    TLabelGTK *version = main->VersionLabel;
    EXPECT_EQ(version->font().pointSize(), points);
    EXPECT_LE(version->geometry().right(), main->width()) << points;
    EXPECT_LE(version->geometry().bottom(), main->height()) << points;
    EXPECT_FALSE(version->geometry().intersects(main->QuitBtn->geometry())) << points;
    EXPECT_LE(main->QuitBtn->geometry().bottom(), main->height()) << points;
}

// The main window grows with its panels (never past the screen): at every
// size the restore tab's set dates, View Note and final button stand whole
// inside the page, above the bottom row.
TEST_P(AtSize, MainWindowGrowsWithItsPanels)
{
    const int points = GetParam();
    QTemporaryDir dir;
    RestoreFile = dir.filePath(QStringLiteral("laptop.backup"));
    QFile note(noteFileName(RestoreFile));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.close();
    BackupDate = QStringLiteral("24 Dec 2026, 10:00");
    main->Pages->setCurrentIndex(TMainFm::pgRestore);
    RestorePanel->ShowBackupInfo(true);
    settle();
    EXPECT_GE(main->height(), 600) << points;
    if (points == 10) EXPECT_EQ(main->height(), 600);
    if (QScreen *screen = main->screen()) EXPECT_LE(main->height(), screen->availableGeometry().height());
    QWidget *page = main->tabPage(TMainFm::pgRestore);
    ASSERT_NE(page, nullptr);
    for (QWidget *w : {static_cast<QWidget *>(RestorePanel->ViewNoteBtn), static_cast<QWidget *>(RestorePanel->NextBtn),
                       static_cast<QWidget *>(RestorePanel->BackupDateLabel), static_cast<QWidget *>(RestorePanel->TimeNowLabel),
                       static_cast<QWidget *>(RestorePanel->TimeNowValue)}) {
        ASSERT_FALSE(w->isHidden()) << points;
        const QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
        EXPECT_TRUE(page->rect().contains(r)) << points << " " << w->objectName().toStdString();
        EXPECT_LE(inWindow(w).bottom(), main->QuitBtn->y()) << points;
    }
    // Boxes three rows high at least.
    EXPECT_GE(RestorePanel->Box1->height(), 3 * RestorePanel->ItemHeight) << points;
    RestorePanel->ShowBackupInfo(false);
    QFile::remove(noteFileName(RestoreFile));
    RestoreFile.clear();
}

// The value itself becomes the end of the test name, so a failure at 14 points is listed under /14
// and not under its index.
INSTANTIATE_TEST_SUITE_P(Points, AtSize, ::testing::Values(10, 14, 18),
                         [](const ::testing::TestParamInfo<int> &i) { return std::to_string(i.param); });
