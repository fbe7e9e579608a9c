// The main window: its size limits and layout, the tabs, the version label,
// the one start-up scan, closing, and the private working folder check.
#include "mainform.h"

#include "GTKlabel.h"
#include "fdialog.h"
#include "about.h"
#include "il8nstrings.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"
#include "textmeasure.h"
#include "utilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace il8nstrings;

namespace {

// Qt keeps deleteLater requests as DeferredDelete events, which a plain processEvents call outside
// a running event loop does not deliver. They are sent by hand first, so a QPointer to a closed
// window is null when this returns.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Holds one window at a time and counts the start-up scans. The scan function is shared by the
// whole class TMainFm, so it is swapped in SetUp and put back in TearDown.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be scripted before a window is built, since building one asks for the kernel
        // release for the version label.
        runner.on("uname -r", "6.5.0-35-generic\n");
        // Fixes the decimal sign, so the label reads 1.00 whatever the locale of the machine.
        setNumberLocale(QLocale::c());
        // The function captures the fixture, so it must not stay installed after the test.
        previousScan = TMainFm::setStartupScan([this](QWidget *form) {
            ++scans;
            enabledDuringScan = form->isEnabled();
        });
    }
    void TearDown() override
    {
        // The QPointer is null if the test already let the window go, and deleting null does
        // nothing.
        delete form.data();
        flushDeletes();
        TMainFm::setStartupScan(previousScan);
    }
    // Only the last window made is remembered. A test that makes several must delete each one
    // before the next, or TearDown will not reach it.
    TMainFm *makeForm(bool scan = false)
    {
        form = new TMainFm;
        form->setScanOnActivate(scan);
        return form.data();
    }

    RecordingDialogs dialogs;
    ScriptedRunner runner;
    TMainFm::ScanFunction previousScan;
    QPointer<TMainFm> form;
    int scans = 0;
    // Starts as true, so a false value proves that the scan ran and found the window disabled.
    bool enabledDuringScan = true;
};

TEST_F(MainFormTest, OpensAt800x600AndNeverSmaller)
{
    TMainFm *fm = makeForm();
    EXPECT_EQ(fm->size(), QSize(800, 600));
    EXPECT_EQ(fm->minimumSize(), QSize(800, 600));
    EXPECT_EQ(fm->windowTitle(), "Wrenbolt");
    EXPECT_EQ(fm->font().pointSize(), 10);
    EXPECT_EQ(MainFm, fm);
    EXPECT_EQ(mainWindow(), fm);
    fm->show();
    // Asks for less than the minimum size; Qt raises the request to 800 by 600.
    fm->resize(640, 480);
    QCoreApplication::processEvents();
    EXPECT_EQ(fm->size(), QSize(800, 600));
}

// The pages leave 60 pixels below them; Quit sits 10 under the pages at the
// left and the label's text ends 20 pixels short of the pages' right edge,
// at every size.
TEST_F(MainFormTest, BottomRowFollowsTheWindowSize)
{
    TMainFm *fm = makeForm();
    fm->show();
    for (const QSize size : {QSize(800, 600), QSize(1024, 700), QSize(1300, 900)}) {
        SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        fm->resize(size);
        QCoreApplication::processEvents();
        const QRect pages = fm->Pages->geometry();
        EXPECT_EQ(pages, QRect(0, 0, size.width(), size.height() - 60));
        const QRect quit = fm->QuitBtn->geometry();
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1. At 800x600 the
        // pages cover rows 0 to 539 and Quit starts at 550, so its 30 pixels end at row 579.
        EXPECT_EQ(quit.top(), pages.bottom() + 1 + 10);
        EXPECT_EQ(quit.left(), 15);
        EXPECT_EQ(quit.height(), 30);
        EXPECT_EQ(quit.width(), textWidth(rquitstr, fm->QuitBtn->font()) + 60);
        const QRect label = fm->VersionLabel->geometry();
        // Counted from the label's left edge plus the measured text, because the label itself may
        // be wider than what it shows.
        const int textEnd = label.left() + textWidth(fm->VersionLabel->text(), fm->VersionLabel->font());
        EXPECT_EQ(textEnd, pages.width() - 20);
        // Whole-pixel centres of rectangles of different heights can differ by one through
        // rounding.
        EXPECT_NEAR(label.center().y(), quit.center().y(), 1);
        EXPECT_LE(label.bottom(), size.height());
    }
}

TEST_F(MainFormTest, SixTabsInOrderBackupFirst)
{
    TMainFm *fm = makeForm();
    const QStringList expected = {rbacktabstr, rresttabstr, rclonetabstr,
                                  rverifytabstr, rsettabstr, rabouttabstr};
    ASSERT_EQ(fm->Pages->count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(fm->Pages->tabText(i), expected[i]);
        EXPECT_EQ(fm->tabPage(i), fm->Pages->widget(i));
        EXPECT_EQ(fm->tabPage(i)->objectName(), expected[i]);
    }
    // The loop compares the tabs with the same string constants the list is made of; this line
    // pins the words themselves.
    EXPECT_EQ(expected, QStringList({"Backup", "Restore", "Clone", "Verify", "Settings", "About"}));
    EXPECT_EQ(fm->Pages->currentIndex(), 0);
    // An index just outside either end gives null, not a page.
    EXPECT_EQ(fm->tabPage(-1), nullptr);
    EXPECT_EQ(fm->tabPage(6), nullptr);
}

// A panel put on a page fills it and grows with the window.
TEST_F(MainFormTest, PanelFillsItsPage)
{
    TMainFm *fm = makeForm();
    // Made without a parent. setPanel puts it under the page, so it is freed with the window.
    auto *panel = new QWidget;
    fm->setPanel(TMainFm::pgClone, panel);
    int resized = 0;
    fm->addResizeHandler([&] { ++resized; });
    fm->show();
    fm->Pages->setCurrentIndex(TMainFm::pgClone);
    fm->resize(1000, 750);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->parentWidget(), fm->tabPage(TMainFm::pgClone));
    EXPECT_EQ(panel->size(), fm->tabPage(TMainFm::pgClone)->size());
    // Of the 1000 pixels of window width, the frame around the page may take fewer than 10.
    EXPECT_GT(panel->width(), 990);
    EXPECT_GE(resized, 1);
}

// Only a lower-case "-generic" is dropped from the kernel release. Another flavour or an
// upper-case one stays, and empty output leaves a bare "k" before the comma.
TEST_F(MainFormTest, VersionLabelShowsKernelWithoutGeneric)
{
    const QString date = rverdatestr;
    struct Case {
        QByteArray unameOut;
        QString label;
    } cases[] = {
        {"6.5.0-35-generic\n", "Version 1.00 k6.5.0-35, " + date},
        {"6.1.0-18-amd64\n", "Version 1.00 k6.1.0-18-amd64, " + date},
        {"5.15.0-GENERIC\n", "Version 1.00 k5.15.0-GENERIC, " + date},
        {"", "Version 1.00 k, " + date},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unameOut.toStdString());
        // Answers in place of the fixture's runner for this round, which the count of its calls
        // below confirms.
        ScriptedRunner local;
        local.on("uname -r", c.unameOut);
        TMainFm *fm = makeForm();
        EXPECT_EQ(fm->VersionLabel->text(), c.label);
        EXPECT_GE(local.count("uname -r"), 1);
        EXPECT_EQ(fm->VersionLabel->font().pointSize(), 10);
        EXPECT_EQ(fm->VersionLabel->textFormat(), Qt::PlainText);
        // Frees this round's window while its runner still exists, and before makeForm overwrites
        // the pointer to it.
        delete fm;
    }
}

TEST_F(MainFormTest, VersionNumberFollowsTheNumberLocale)
{
    setNumberLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(versionCaption("6.1.0-18-amd64"), "Version 1,00 k6.1.0-18-amd64, " + rverdatestr);
    setNumberLocale(QLocale::c());
}

// The scan runs once, with the window disabled, on the first activation;
// later activations leave it alone.
TEST_F(MainFormTest, FirstActivationRunsTheScanOnce)
{
    TMainFm *fm = makeForm(true);
    EXPECT_FALSE(fm->Started);
    fm->show();
    // Lets the event loop run, as the activation that starts the scan is handled there.
    QTest::qWait(20);
    EXPECT_EQ(scans, 1);
    EXPECT_TRUE(fm->Started);
    EXPECT_FALSE(enabledDuringScan);
    EXPECT_TRUE(fm->isEnabled());

    // Tries the ways an activation can come again: a request to the window system, a hand-made
    // event that does not depend on it, hiding and showing, and a direct call.
    fm->activateWindow();
    QEvent activation(QEvent::ActivationChange);
    QCoreApplication::sendEvent(fm, &activation);
    fm->hide();
    fm->show();
    fm->FormActivate();
    QTest::qWait(20);
    EXPECT_EQ(scans, 1);
}

TEST_F(MainFormTest, ScanCanBeSwitchedOff)
{
    TMainFm *fm = makeForm(false);
    fm->show();
    QTest::qWait(20);
    EXPECT_EQ(scans, 0);
    // Started tells that the scan was begun, not that the window was shown.
    EXPECT_FALSE(fm->Started);
}

// A scan that ends the program (one drive only) closes and frees the window.
TEST_F(MainFormTest, ScanThatClosesTheWindowEndsIt)
{
    // Replaces the fixture's counting scan. TearDown still restores the right one, because
    // previousScan was saved before either was set.
    TMainFm::setStartupScan([this](QWidget *w) {
        ++scans;
        w->close();
    });
    // No plain pointer is kept, since the window may be gone once events run.
    makeForm(true)->show();
    QTest::qWait(20);
    flushDeletes();
    EXPECT_EQ(scans, 1);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(MainFm, nullptr);
    EXPECT_EQ(mainWindow(), nullptr);
}

TEST_F(MainFormTest, QuitClosesAndFreesTheWindow)
{
    TMainFm *fm = makeForm();
    fm->show();
    QTest::mouseClick(fm->QuitBtn, Qt::LeftButton);
    // The click is delivered at once, so the window is already hidden here. After the flush below,
    // fm must no longer be used.
    EXPECT_FALSE(fm->isVisible());
    flushDeletes();
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(dialogs.messages.isEmpty()); // no question on Quit
}

// --- the private working folder -----------------------------------------

class WorkFolderTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    // Uses lstat, so a link is reported itself and not its target. The mask keeps the sticky and
    // set-id bits, and a path that does not exist gives 0.
    static mode_t modeOf(const QString &p)
    {
        struct stat st {};
        lstat(QFile::encodeName(p).constData(), &st);
        return st.st_mode & 07777;
    }
    QTemporaryDir dir;
    RecordingDialogs dialogs;
};

TEST_F(WorkFolderTest, FreshFolderIsCreatedPrivate)
{
    // With no umask, the mode 0700 found below must come from the function itself. A folder made
    // with 0777 would otherwise pass under a umask of 077.
    const mode_t old = umask(0);
    // Set to the opposite of the expected result, so the check proves that the function writes it.
    bool refused = true;
    const QString p = path("wrenbolt") + "/";
    EXPECT_TRUE(ensurePrivateTempFolder(p, &refused));
    umask(old);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(QFileInfo(p).isDir());
    EXPECT_EQ(modeOf(path("wrenbolt")), mode_t(0700));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // A second start finds it and uses it.
    EXPECT_TRUE(ensurePrivateTempFolder(p, &refused));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(WorkFolderTest, OwnFolderOthersCannotWriteIsUsed)
{
    for (const mode_t mode : {mode_t(0700), mode_t(0755), mode_t(01700)}) {
        SCOPED_TRACE(mode);
        // The mode is written in octal, giving own700, own755 and own1700.
        const QString p = path(QString("own%1").arg(mode, 0, 8));
        ASSERT_EQ(mkdir(QFile::encodeName(p).constData(), 0700), 0);
        // Set separately, because the umask can take bits away from the mode given to mkdir.
        chmod(QFile::encodeName(p).constData(), mode);
        bool refused = true;
        EXPECT_TRUE(ensurePrivateTempFolder(p + "/", &refused));
        EXPECT_FALSE(refused);
        EXPECT_EQ(modeOf(p), mode); // left as it was
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(WorkFolderTest, UnsafeEntriesAreRefusedWithAMessage)
{
    // A private folder elsewhere that a link points at.
    const QString target = path("elsewhere");
    ASSERT_TRUE(QDir().mkdir(target));
    // The target would be accepted if named directly, so the link is the only ground for refusal.
    chmod(QFile::encodeName(target).constData(), 0700);

    struct Case {
        const char *name;
        std::function<void(const QString &)> make;
        const char *reason;
    } cases[] = {
        {"link", [&](const QString &p) { ASSERT_TRUE(QFile::link(target, p)); }, "symbolic link"},
        {"groupw",
         [](const QString &p) {
             ASSERT_EQ(mkdir(QFile::encodeName(p).constData(), 0700), 0);
             chmod(QFile::encodeName(p).constData(), 0770);
         },
         "other users can write"},
        {"otherw",
         [](const QString &p) {
             ASSERT_EQ(mkdir(QFile::encodeName(p).constData(), 0700), 0);
             // The sticky bit stops others from removing entries, but they can still add their
             // own, so it does not make the folder acceptable.
             chmod(QFile::encodeName(p).constData(), 01777);
         },
         "other users can write"},
        {"file",
         [](const QString &p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         "not a folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = path(c.name);
        c.make(p);
        // Leaves only this case's message to be counted.
        dialogs.messages.clear();
        bool refused = false;
        // The trailing slash must not make the check follow a link.
        EXPECT_FALSE(ensurePrivateTempFolder(p + "/", &refused));
        EXPECT_TRUE(refused);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].caption, rerrorstr);
        EXPECT_EQ(dialogs.messages[0].type, mtError);
        EXPECT_TRUE(dialogs.messages[0].text().contains(p + "/"));
        EXPECT_TRUE(dialogs.messages[0].text().contains(c.reason)) << dialogs.messages[0].text().toStdString();
    }
    EXPECT_EQ(modeOf(target), mode_t(0700)); // the link's target untouched
}

TEST_F(WorkFolderTest, FolderOfAnotherUserIsRefused)
{
    // Only root may give a folder to another owner, so an ordinary user skips this test.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    const QString p = path("foreign");
    ASSERT_EQ(mkdir(QFile::encodeName(p).constData(), 0700), 0);
    // The mode stays 0700, which leaves the owner as the only reason to refuse.
    ASSERT_EQ(chown(QFile::encodeName(p).constData(), 65534, 65534), 0);
    bool refused = false;
    EXPECT_FALSE(ensurePrivateTempFolder(p, &refused));
    EXPECT_TRUE(refused);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text().contains("another user"));
}

// Only one level is made, and a failure to make it is not reported.
TEST_F(WorkFolderTest, MissingParentIsNotCreatedNorReported)
{
    bool refused = true;
    EXPECT_FALSE(ensurePrivateTempFolder(path("no/such") + "/", &refused));
    // Both failures return false; this flag separates a folder that could not be made from one
    // that was found and rejected.
    EXPECT_FALSE(refused);
    EXPECT_FALSE(QFileInfo::exists(path("no")));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

} // namespace

// Each tab shows its panel filling the page, the About text laid out to the
// page's width even though its page was hidden while the window was sized.
TEST_F(MainFormTest, EveryTabHoldsItsPanel)
{
    TMainFm *fm = makeForm();
    fm->show();
    QCoreApplication::processEvents();
    for (int i = 0; i < TMainFm::pgCount; ++i) {
        // Each page is brought to the front and its events handled before measuring, since a
        // hidden page may not have its final layout yet.
        fm->Pages->setCurrentIndex(i);
        QCoreApplication::processEvents();
        const QWidget *page = fm->tabPage(i);
        // Only direct children count, so the controls inside a panel are left out.
        const QList<QWidget *> panels = page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_EQ(panels.size(), 1) << "tab " << i;
        EXPECT_EQ(panels.first()->size(), page->size()) << "tab " << i;
    }
    ASSERT_NE(AboutPanel, nullptr);
    // Well above the 100 by 30 pixels Qt gives a child widget that nothing has sized, so the text
    // box must have been laid out.
    EXPECT_GT(AboutPanel->AboutMemo->width(), 300);
    EXPECT_GT(AboutPanel->AboutMemo->height(), 300);
}
