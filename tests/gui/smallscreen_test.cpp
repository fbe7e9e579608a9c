// A 1600 x 1000 screen at a scale factor of 2 (800 x 500 to the program):
// no window needs more than the screen, at the smallest and the largest
// font size. The main window takes the screen and its pages scroll, with
// Quit and every panel's final button in reach; the confirmation, the
// progress window and a long message fit.
#include "GTKlabel.h"
#include "basepanel.h"
#include "confform.h"
#include "drives.h"
#include "fdialog.h"
#include "il8nstrings.h"
#include "main_at_size.h"
#include "mainform.h"
#include "panels.h"
#include "progressform.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"
#include "settings.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace il8nstrings;

namespace {

// Set before the application is made (main creates it).
const bool kSmallScreen = [] {
    // Qt reads both variables while the QApplication is being constructed, so setting them in a
    // test body would be too late. The initialiser of a namespace-scope constant runs before main
    // does.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" WRENBOLT_FIXTURES "/screens/laptop-1600x1000.json");
    qputenv("QT_SCALE_FACTOR", "2");
    return true;
}();

// One round of events can post more, such as a layout request that leads to a resize, so several
// rounds run before any geometry is read. The count is fixed: this does not wait for a timer or
// for the queue to stay empty.
void settle()
{
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

// frameGeometry() includes the window's title bar and borders, so a window whose contents just fit
// can still fail. Both rectangles are in scaled units, not physical pixels.
bool onScreen(const QWidget *window)
{
    return window->screen()->availableGeometry().contains(window->frameGeometry());
}

struct SmallScreen : MainAtFontSize {
    void SetUp() override
    {
        // A fatal failure here returns at once, so the base SetUp does not run on the wrong
        // screen.
        ASSERT_TRUE(kSmallScreen);
        MainAtFontSize::SetUp();
    }
};

} // namespace

TEST_P(SmallScreen, MainWindowTakesTheScreenAndItsPagesScroll)
{
    const int points = GetParam();
    // Proves that the screen file and the scale factor both took effect: 1600 / 2 by 1000 / 2.
    // Without it the checks below could pass on a larger screen.
    ASSERT_EQ(main->screen()->availableGeometry().size(), QSize(800, 500));
    EXPECT_TRUE(onScreen(main)) << points << ": " << main->width() << "x" << main->height();
    // The minimum is checked apart from the present size, since a layout that demands more than
    // 500 would keep the window from being made to fit.
    EXPECT_LE(main->minimumHeight(), 500) << points;
    EXPECT_TRUE(main->rect().contains(main->QuitBtn->geometry())) << points;
    EXPECT_TRUE(main->rect().contains(main->VersionLabel->geometry())) << points;
    // Each panel's final button can be scrolled into view, whole.
    for (int page : {TMainFm::pgBackup, TMainFm::pgRestore, TMainFm::pgClone, TMainFm::pgVerify}) {
        // The page has to be current and laid out before scrolling, or the button's position would
        // be out of date.
        main->Pages->setCurrentIndex(page);
        settle();
        const auto *panel = main->tabPage(page)->findChild<TBasePanel *>();
        ASSERT_NE(panel, nullptr);
        main->PagesScroll->ensureWidgetVisible(panel->NextBtn, 0, 0);
        settle();
        const QWidget *view = main->PagesScroll->viewport();
        // mapTo gives the position after scrolling, relative to the visible part of the page. The
        // whole rectangle must lie inside, so a button cut off at one edge fails.
        const QRect button(panel->NextBtn->mapTo(view, QPoint(0, 0)), panel->NextBtn->size());
        EXPECT_TRUE(view->rect().contains(button)) << points << " page " << page;
    }
}

TEST_P(SmallScreen, ConfirmationProgressWindowAndMessageFitTheScreen)
{
    const int points = GetParam();
    TDrive *source = DriveList->Add();
    source->DevName = QStringLiteral("sda");
    source->PartPrefix = TDrive::PrefixFor(source->DevName);
    source->Model = QStringLiteral("Samsung SSD 860");
    source->SizeBlocks = 250059096;
    source->TableType = QStringLiteral("gpt");
    source->Action = acSource;
    // Four selected partitions give the confirmation several rows to show. Together they take
    // 200000000 blocks, which stays within the drive's 250059096.
    for (int i = 1; i <= 4; ++i) {
        TPart *p = source->Parts.Add();
        p->DevPrefix = source->DevName;
        p->Number = QString::number(i);
        p->FsType = QStringLiteral("ext4");
        p->SizeBlocks = 50000000;
        p->UsedBlocks = 1000000;
        p->Selected = true;
    }
    TDrive *dest = DriveList->Add();
    dest->DevName = QStringLiteral("sdb");
    dest->Model = QStringLiteral("WD Elements 2TB");
    dest->SizeBlocks = 1953514584;
    dest->Action = acTarget;

    TConfForm conf(main);
    // The form is filled before it is shown, so the size measured is the one its contents ask for.
    conf.ConfirmBackup(QStringLiteral("/mnt/wrenbolt/sdb1/backups/laptop-2025-01-01.backup"));
    conf.show();
    settle();
    EXPECT_TRUE(onScreen(&conf)) << points << ": " << conf.width() << "x" << conf.height();
    EXPECT_TRUE(conf.rect().contains(conf.OkBtn->geometry())) << points;
    EXPECT_TRUE(conf.rect().contains(conf.CancelBtn->geometry())) << points;
    conf.hide();

    TProgressFm progress(main);
    // Five rows, one for the table and one for each partition of the source above.
    for (const char *row : {"Partition table", "sda1", "sda2", "sda3", "sda4"})
        progress.addStepRow(QString::fromLatin1(row));
    progress.show();
    settle();
    EXPECT_TRUE(onScreen(&progress)) << points << ": " << progress.width() << "x" << progress.height();
    EXPECT_TRUE(progress.rect().contains(progress.CancelBtn->geometry())) << points;
    progress.hide();

    TWrenMsg msg;
    // The last line is a long path without a space, which is harder to wrap than ordinary words
    // and so the likeliest to widen the window.
    msg.setMessage(rbackincompletestr,
                   {rbackincompletemsgstr, QStringLiteral("nvme0n1p2, nvme0n1p3"), rnodescfilestr,
                    "/mnt/wrenbolt/sdb1/backups/2025/laptop-before-the-upgrade-to-debian-13/laptop-2025-01-01.backup"},
                   mtError, {mbOK});
    msg.show();
    settle();
    EXPECT_TRUE(onScreen(&msg)) << points << ": " << msg.width() << "x" << msg.height();
    EXPECT_TRUE(msg.rect().contains(msg.Button1->geometry())) << points;
}

// The generator returns the bare number, so the cases end in /10 and /18 and a failure names its
// font size.
INSTANTIATE_TEST_SUITE_P(Points, SmallScreen, ::testing::Values(10, 18),
                         [](const ::testing::TestParamInfo<int> &i) { return std::to_string(i.param); });
