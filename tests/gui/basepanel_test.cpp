// The selection panel framework: which drives box 1 offers and the hint
// naming those left out, the click rule, layout, hints, painting, the
// keyboard and screen reader names, emptying boxes and the one-drive end.
#include "panel_fixture.h"
#include "textmeasure.h"

#include "GTKlabel.h"
#include "il8nstrings.h"

#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace il8nstrings;
using namespace panelfixture;

namespace {

#define kBootLine ("sda: " + rnothintbootstr + "\n")
#define kLoopLine ("sdc: " + rnothintloopstr + "\n")
#define kBlankLine ("sdd: " + rnothintblankstr + "\n")

QString excluded(const QString &lines) { return rnothintstr + ": \n\n" + lines + " "; }

// A point of the box's viewport below its last row.
QPoint emptyArea(TWrenBox *box) { return QPoint(10, box->viewport()->height() - 3); }

} // namespace

using BasePanelTest = PanelTest;

TEST_F(BasePanelTest, BoxOneOffersEligibleDrivesAndNamesTheOthers)
{
    form->resize(1000, 900); // room below the rows
    QCoreApplication::processEvents();
    ClonePanel->TypeCombo->setCurrentIndex(1); // clone from a backup file
    struct Case {
        const char *panel;
        TBasePanel *p;
        int page;
        TBoxType type;
        QStringList names;
        QString hint;
    };
    const QStringList strict{"sdb", "nvme0n1", "sde", "sdf"};
    // The restore family's box 1 ends with the network share row.
    const QStringList loose{"sda", "sdb", "sdc", "nvme0n1", "sde", "sdf", "Network"};
    const QList<Case> cases{
        {"backup", BackPanel, TMainFm::pgBackup, bkBox1, strict, excluded(kBootLine + kLoopLine + kBlankLine)},
        {"restore", RestorePanel, TMainFm::pgRestore, reBox1, loose, excluded(kBlankLine)},
        {"clone from file", ClonePanel, TMainFm::pgClone, clBox1File, loose, excluded(kBlankLine)},
        {"verify", VerifyPanel, TMainFm::pgVerify, veBox1, loose, excluded(kBlankLine)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.panel);
        form->Pages->setCurrentIndex(c.page);
        QCoreApplication::processEvents();
        EXPECT_EQ(c.p->Box1->BoxType, c.type);
        EXPECT_EQ(rowNames(c.p->Box1), c.names);
        EXPECT_EQ(marks(c.p->Box1), std::string(size_t(c.names.size()), '0'));
        movePointer(c.p->Box1->viewport(), emptyArea(c.p->Box1));
        EXPECT_EQ(c.p->Box1->hint(), c.hint);
    }

    // Drive to drive takes the strict rule as the backup panel does.
    ClonePanel->TypeCombo->setCurrentIndex(0);
    EXPECT_EQ(ClonePanel->Box1->BoxType, clBox1);
    EXPECT_EQ(rowNames(ClonePanel->Box1), strict);

    // One line per reason: a boot drive without partition table has two.
    drive("sdc")->BootDrive = true;
    EXPECT_EQ(TBasePanel::excludedDrivesHint(bkBox1),
              excluded(kBootLine + "sdc: " + rnothintbootstr + "\n" + kLoopLine + kBlankLine));
    // With no blank drive the restore family's hint is empty, without heading.
    drive("sdd")->TableType = "gpt";
    EXPECT_EQ(TBasePanel::excludedDrivesHint(reBox1), QString());
    EXPECT_EQ(TBasePanel::excludedDrivesHint(veBox1), QString());
}

TEST_F(BasePanelTest, ClickRuleOfSingleChoiceBox)
{
    // Each case starts from box 1 with no choice. 'r' clicks a row's text,
    // 'm' the row's check mark; the expected marks follow.
    struct Case {
        const char *clicks;
        const char *expected;
    };
    const QList<Case> cases{
        {"r0", "1000"},         // check
        {"r0r0", "0000"},       // uncheck the checked row
        {"r0r0r0", "1000"},     // and check it again
        {"r0r2", "0010"},       // another row becomes the only one
        {"m1", "0100"},         // a click on the mark obeys the same rule
        {"m1m1", "0000"},
        {"r0m3", "0001"},
        {"m2r2", "0000"},
    };
    TWrenCheckBox *box = BackPanel->Box1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clicks);
        BackPanel->PopulateBox1();
        DriveList->ClearAction(acNone);
        for (const char *k = c.clicks; *k; k += 2) {
            const int row = k[1] - '0';
            if (k[0] == 'm')
                clickMark(box, row);
            else
                clickRow(box, row);
        }
        EXPECT_EQ(marks(box), c.expected);
        const int chosen = QString(c.expected).indexOf(u'1');
        const int source = DriveList->IndexOfAction(acSource);
        if (chosen < 0) {
            EXPECT_EQ(source, -1);
            EXPECT_EQ(BackPanel->Box2->count(), 0);
            EXPECT_FALSE(BackPanel->Box2->isEnabled());
        } else {
            ASSERT_GE(source, 0);
            EXPECT_TRUE(box->rowText(chosen).startsWith(DriveList->Items(source)->DevName + " "));
            EXPECT_TRUE(BackPanel->Box2->isEnabled());
            EXPECT_EQ(BackPanel->Box2->count(), DriveList->Items(source)->Parts.Count());
        }
    }
}

TEST_F(BasePanelTest, LayoutFollowsThePage)
{
    QWidget page;
    page.resize(800, 520);
    TBack panel(&page);
    panel.resize(page.size());
    panel.ResizeBoxes();
    const auto right = [](QWidget *w) { return w->x() + w->width(); };
    const auto bottom = [](QWidget *w) { return w->y() + w->height(); };

    for (TWrenBox *b : {panel.Box1, panel.Box2, panel.Box3, panel.Box4}) EXPECT_EQ(b->width(), 377);
    EXPECT_EQ(right(panel.NextBtn), 800 - 15);
    EXPECT_EQ(panel.Image->x(), 800 - 198);
    EXPECT_EQ(panel.TitleLabel->pos(), QPoint(15, 20));
    EXPECT_EQ(panel.Box1Label->y(), bottom(panel.TitleLabel) + 40);
    EXPECT_EQ(panel.Box1->y(), bottom(panel.Box1Label) + 10);
    EXPECT_EQ(panel.Box2Label->x(), right(panel.Box1) + 15);
    EXPECT_EQ(panel.Box2Label->y(), panel.Box1Label->y());
    EXPECT_EQ(panel.Box3Label->y(), bottom(panel.Box1) + 20);
    EXPECT_EQ(panel.Box4->x(), panel.Box2->x());
    EXPECT_EQ(panel.Box4->y(), panel.Box3->y());
    EXPECT_EQ(panel.NextBtn->y(), bottom(panel.Box4) + 20);
    const int boxHeight =
        (520 - panel.TitleLabel->height() - 2 * panel.Box1Label->height() - 168) / 2;
    EXPECT_EQ(panel.Box1->height(), boxHeight);

    // In the main window at its smallest every panel's button is on the page.
    for (TBasePanel *p : {static_cast<TBasePanel *>(BackPanel), static_cast<TBasePanel *>(RestorePanel),
                          static_cast<TBasePanel *>(ClonePanel), static_cast<TBasePanel *>(VerifyPanel)}) {
        EXPECT_LE(bottom(p->NextBtn), p->parentWidget()->height());
        EXPECT_EQ(right(p->NextBtn), p->parentWidget()->width() - 15);
    }
}

TEST_F(BasePanelTest, HintsExplainRowsAtThePointer)
{
    clickRow(BackPanel->Box1, 0); // sdb
    TWrenCheckBox *parts = BackPanel->Box2;
    ASSERT_EQ(rowNames(parts), QStringList({"sdb1", "sdb2", "sdb3", "sdb4"}));
    const TDrive *sdb = drive("sdb");

    auto hintAtRow = [](TWrenBox *box, int row) {
        movePointer(box->viewport(), box->visualItemRect(box->item(row)).center());
        return box->hint();
    };
    const QString autoBack = "\n" + rautobackstr;
    EXPECT_EQ(hintAtRow(parts, 0), sdb->Parts[0]->HintText() + "\n\n" + refipartmsgstr + autoBack + "\n ");
    EXPECT_EQ(hintAtRow(parts, 1), sdb->Parts[1]->HintText() + "\n ");
    EXPECT_EQ(hintAtRow(parts, 3), sdb->Parts[3]->HintText() + "\n\n" + rswapmsgstr + autoBack + "\n ");
    // The highlighted row does not follow the pointer over partitions.
    EXPECT_EQ(parts->currentRow(), -1);
    movePointer(parts->viewport(), emptyArea(parts));
    EXPECT_EQ(parts->hint(), QString());

    // Over drives the highlight follows the pointer, and leaving clears it.
    TWrenCheckBox *dest = BackPanel->Box3;
    EXPECT_EQ(hintAtRow(dest, 1), DriveList->Items(DriveList->IndexOfDrive(dest->rowText(1)))->HintText());
    EXPECT_EQ(dest->currentRow(), 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(dest->viewport(), &leave);
    EXPECT_EQ(dest->currentRow(), -1);
    // Box 3 names the drive being backed up and the blank drive.
    movePointer(dest->viewport(), emptyArea(dest));
    EXPECT_EQ(dest->hint(), excluded("sdb: " + rnothintsourcestr + "\n" + kBlankLine));

    // An extended partition on the msdos drive.
    clickRow(BackPanel->Box1, 1); // nvme0n1
    EXPECT_TRUE(hintAtRow(parts, 1).endsWith("\n\n" + rextendedstr + autoBack + "\n "));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(BasePanelTest, RowsBoldWhereASystemWasFoundAndEngravedWhileDisabled)
{
    clickRow(BackPanel->Box1, 0); // sdb: Windows on sdb2
    TWrenCheckBox *parts = BackPanel->Box2;
    EXPECT_FALSE(TBasePanel::rowIsBold(bkBox2, parts->rowText(0)));
    EXPECT_TRUE(TBasePanel::rowIsBold(bkBox2, parts->rowText(1)));
    EXPECT_FALSE(TBasePanel::rowIsBold(bkBox2, parts->rowText(2)));

    // The contents boxes ask the drive rebuilt from the backup set.
    freeBackupDrive();
    BackupDrive = new TDrive;
    BackupDrive->DevName = "sdx";
    addPart(*BackupDrive, "1", "ext4", GiB, 1024)->OsName = "Mint";
    addPart(*BackupDrive, "2", "ext4", GiB, 1024);
    EXPECT_TRUE(TBasePanel::rowIsBold(reBox3, BackupDrive->Parts[0]->Description()));
    EXPECT_FALSE(TBasePanel::rowIsBold(veBox3, BackupDrive->Parts[1]->Description()));
    EXPECT_FALSE(TBasePanel::rowIsBold(reBox3, rrestptable));
    // Not the running system's partitions of the same name.
    EXPECT_FALSE(TBasePanel::rowIsBold(clBox3, parts->rowText(1)));
    freeBackupDrive();

    const QImage normal = parts->grab().toImage();
    form->setEnabled(false);
    const QImage engraved = parts->grab().toImage();
    form->setEnabled(true);
    EXPECT_NE(normal, engraved);
    EXPECT_EQ(parts->grab().toImage(), normal);
}

TEST_F(BasePanelTest, KeyboardAndScreenReaders)
{
    struct Case {
        TBasePanel *p;
        QStringList captions;
    };
    const QList<Case> cases{
        {BackPanel, {rbackbox1str, rbackbox2str, rbackbox3str, rbackbox4str}},
        {RestorePanel, {rrestbox1str, rrestbox2str, rrestbox3str, rrestbox4str}},
        {ClonePanel, {rrestbox1str, rclonebox2str, rrestbox3str, rclonebox4str}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.p->metaObject()->className());
        const QList<TWrenBox *> boxes{c.p->Box1, c.p->Box2, c.p->Box3,
                                      c.p->Box4 ? static_cast<TWrenBox *>(c.p->Box4) : c.p->DestList};
        const QList<TLabelGTK *> labels{c.p->Box1Label, c.p->Box2Label, c.p->Box3Label, c.p->Box4Label};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(boxes[i]->accessibleName(), c.captions[i]);
            EXPECT_EQ(labels[i]->text(), c.captions[i]);
            EXPECT_EQ(labels[i]->buddy(), boxes[i]);
            EXPECT_NE(boxes[i]->focusPolicy() & Qt::TabFocus, 0);
        }
    }
    EXPECT_EQ(BackPanel->Box1->accessibleName(), QStringLiteral("1 - Drive to Backup:"));
    EXPECT_EQ(BackPanel->Box1->item(0)->text(), drive("sdb")->ShortDesc());

    // Tab order: the boxes by number, then the button.
    QList<QWidget *> chain;
    QWidget *w = BackPanel->Box1;
    do {
        chain << w;
        w = w->nextInFocusChain();
    } while (w != BackPanel->Box1 && chain.size() < 200);
    const QList<QWidget *> order{BackPanel->Box1, BackPanel->Box2, BackPanel->Box3, BackPanel->Box4,
                                 BackPanel->NextBtn};
    for (int i = 1; i < order.size(); ++i) EXPECT_LT(chain.indexOf(order[i - 1]), chain.indexOf(order[i]));

    // Arrow keys highlight, Space chooses, Space again unchooses.
    TWrenCheckBox *box = BackPanel->Box1;
    box->setFocus();
    box->setCurrentRow(0);
    pressKey(box, Qt::Key_Down);
    EXPECT_EQ(box->currentRow(), 1);
    pressKey(box, Qt::Key_Space);
    EXPECT_EQ(marks(box), "0100");
    EXPECT_EQ(DriveList->IndexOfAction(acSource), DriveList->IndexOfDrive("nvme0n1"));
    pressKey(box, Qt::Key_Space);
    EXPECT_EQ(marks(box), "0000");
    pressKey(box, Qt::Key_Return);
    EXPECT_EQ(marks(box), "0100");

    // A mark flipped from outside (an assistive tool's toggle) is put back
    // and taken as a click on the row.
    box->item(3)->setCheckState(Qt::Checked);
    EXPECT_EQ(marks(box), "0100");
    QCoreApplication::processEvents();
    EXPECT_EQ(marks(box), "0001");
}

TEST_F(BasePanelTest, ClearBoxAndScrollExtents)
{
    TBack *p = BackPanel;
    int widest = 0;
    for (const QString &r : rows(p->Box1)) widest = std::max(widest, textWidth(r, p->Box1->font()));
    EXPECT_EQ(p->Box1->scrollWidth(), widest + 40);

    clickRow(p->Box1, 0);
    clickRow(p->Box3, 0);
    ASSERT_TRUE(p->Box4->isEnabled());
    p->ClearBox(1);
    EXPECT_EQ(marks(p->Box1), "0000");
    EXPECT_EQ(p->Box1->count(), 4);
    p->ClearBox(3);
    EXPECT_FALSE(p->Box3->isEnabled());
    EXPECT_FALSE(p->Box3Label->isEnabled());
    EXPECT_EQ(p->Box3->count(), 0);
    EXPECT_EQ(p->Box3->scrollWidth(), p->Box3->width());
    EXPECT_EQ(p->Box3Label->text(), rbackbox3str);
    // A box whose drive has no partition that can hold files: 40 for the mark.
    drive("sdf")->Action = acTarget;
    p->PopulateBox4();
    EXPECT_EQ(p->Box4->count(), 0);
    EXPECT_EQ(p->Box4->scrollWidth(), 40);

    // The restore family: its box 3 caption, its destination list.
    RestorePanel->ClearBox(3);
    EXPECT_EQ(RestorePanel->Box3Label->text(), rrestbox3str);
    RestorePanel->ClearBox(40);
    EXPECT_EQ(RestorePanel->Box4Label->text(), rrestbox4str);
    EXPECT_FALSE(RestorePanel->DestList->isEnabled());
    EXPECT_TRUE(RestorePanel->ExtraLabel->isHidden());
    RestorePanel->FitListScrollWidth(RestorePanel->DestList);
    EXPECT_EQ(RestorePanel->DestList->scrollWidth(), 0);
    // The verify panel hides its right-hand caption on every clearing.
    VerifyPanel->Box4Label->show();
    VerifyPanel->ClearBox(7);
    EXPECT_TRUE(VerifyPanel->Box4Label->isHidden());
}

TEST_F(BasePanelTest, BoxOneClickResetsTheOtherPanels)
{
    clickRow(RestorePanel->Box1, 1);
    EXPECT_EQ(marks(RestorePanel->Box1), "0100000");
    EXPECT_TRUE(RestorePanel->Box2->isEnabled());
    clickRow(BackPanel->Box1, 0);
    EXPECT_EQ(marks(RestorePanel->Box1), "0000000");
    EXPECT_FALSE(RestorePanel->Box2->isEnabled());
    // Only the backup panel's drive keeps a role.
    EXPECT_EQ(DriveList->IndexOfAction(acSource), DriveList->IndexOfDrive("sdb"));
    clickRow(VerifyPanel->Box1, 0);
    EXPECT_EQ(marks(BackPanel->Box1), "0000");
    EXPECT_EQ(BackPanel->Box2->count(), 0);
    EXPECT_EQ(DriveList->IndexOfAction(acSource), DriveList->IndexOfDrive("sda"));
    // Every panel's click is handled once: the clicked drive stays chosen.
    for (TRestore *panel : {static_cast<TRestore *>(RestorePanel), static_cast<TRestore *>(ClonePanel),
                            static_cast<TRestore *>(VerifyPanel)}) {
        SCOPED_TRACE(panel->objectName().toStdString() + " " + panel->metaObject()->className());
        clickRow(panel->Box1, 0);
        EXPECT_EQ(marks(panel->Box1).substr(0, 1), "1");
        EXPECT_EQ(DriveList->IndexOfAction(acSource), DriveList->IndexOfDrive(panel->Box1->rowText(0)));
    }
}

TEST_F(BasePanelTest, OneDriveEndsTheProgramAfterOneMessage)
{
    delete DriveList;
    DriveList = new TSystem;
    addPart(*addDrive(*DriveList, "sda", "gpt", "Only Disk", 100 * GiB), "1", "ext4", 90 * GiB, GiB);
    populateAllPanels();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].caption, ronedrivet);
    EXPECT_EQ(dialogs.messages[0].lines, QStringList({ronedrive1, ronedrive2, ronedrive3}));
    EXPECT_EQ(dialogs.messages[0].type, mtError);
    // Another panel meeting the same inventory says nothing more.
    EXPECT_FALSE(RestorePanel->PopulateBox1());
    EXPECT_EQ(dialogs.messages.size(), 1);
    flushDeletes();
    EXPECT_TRUE(form.isNull());
}

// A row cut by the box's lower edge: a click on its visible part ticks it
// (the view used to scroll it away under the pointer first), and the keys
// still bring the highlighted row into view.
TEST_F(BasePanelTest, AClickOnAHalfVisibleRowTicksThatRow)
{
    TWrenBox *box = BackPanel->Box1;
    ASSERT_GE(box->count(), 3);
    box->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box->window()));
    ASSERT_TRUE(box->isVisible());
    const QRect second = box->visualRect(box->model()->index(1, 0));
    box->resize(box->width(), box->height() - box->viewport()->height() + second.top() + second.height() / 2);
    QCoreApplication::processEvents();
    const QRect cut = box->visualRect(box->model()->index(1, 0));
    ASSERT_GT(cut.bottom(), box->viewport()->height()) << "row 1 is not cut by the edge";
    int clicks = 0;
    QObject::connect(box, &TWrenBox::rowClicked, box, [&clicks] { ++clicks; });
    // A hand's click: pressed, a pixel of movement near the edge while the
    // button is down, released a moment later.
    const QPoint at(cut.left() + 60, cut.top() + 3);
    QTest::mousePress(box->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseMove(box->viewport(), at + QPoint(1, 1));
    QTest::qWait(400);
    QTest::mouseRelease(box->viewport(), Qt::LeftButton, {}, at + QPoint(1, 1));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(box->currentRow(), 1);
    EXPECT_EQ(box->verticalScrollBar()->value(), 0);

    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down);
    const QRect shown = box->visualRect(box->currentIndex());
    EXPECT_GE(shown.top(), 0);
    EXPECT_LE(shown.bottom(), box->viewport()->height());
}
