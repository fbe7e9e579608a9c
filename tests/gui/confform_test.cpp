// The confirmation window for each kind it shows: captions, values, rows and
// their marks, the order of the halves and their pictures, the fitted file
// name, marks that cannot be changed, the internal errors of missing roles,
// and what Ok, Cancel and the close box answer.
#include "confform.h"

#include "GTKlabel.h"
#include "backupset.h"
#include "drives.h"
#include "il8nstrings.h"
#include "recording_dialogs.h"
#include "textmeasure.h"
#include "utilities.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>

using namespace il8nstrings;

namespace {

struct PartDef {
    QString number;
    QString fs;
    int64_t size;
    bool selected;
};

// Builds a drive that belongs to no list yet. The caller decides the owner: SetUp moves the result
// into DriveList, makeBackupDrive releases it into the global BackupDrive.
std::unique_ptr<TDrive> makeDrive(const QString &name, const QString &model, int64_t size,
                                  const QList<PartDef> &parts)
{
    auto d = std::make_unique<TDrive>();
    d->DevName = name;
    // The prefix follows from the device name and has to be set before the loop, which reads it
    // for DevPrefix. An nvme name yields the "p" separator, an sd name nothing, so partition 2
    // reads nvme0n1p2 or sda2.
    d->PartPrefix = TDrive::PrefixFor(name);
    d->Model = model;
    d->SizeBlocks = size;
    d->TableType = "gpt";
    for (const PartDef &s : parts) {
        TPart *p = d->Parts.Add();
        p->DevPrefix = name + d->PartPrefix;
        p->Number = s.number;
        p->FsType = s.fs;
        p->SizeBlocks = s.size;
        // A quarter of the size counts as used, so the descriptions have a used figure that
        // differs from the size: 524288 blocks give 131072.
        p->UsedBlocks = s.size / 4;
        p->Selected = s.selected;
    }
    // Taken from the filled list, after the loop, so the stored count and the list agree.
    d->PartCount = d->Parts.Count();
    return d;
}

// Gives the tests two listed drives, sda and nvme0n1, with no role assigned. A test picks the
// roles with setRoles before it fills a window, and calls makeBackupDrive first when the window
// reads its rows from a backup set.
class ConfFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sizes appear inside the compared texts, so the number format is pinned to the C locale
        // and does not follow the machine's settings.
        setNumberLocale(QLocale::c());
        DriveList = new TSystem;
        // Add takes the drive over and hands back a plain pointer. source and target are therefore
        // borrowed and end with DriveList in TearDown.
        source = DriveList->Add(makeDrive("sda", "Samsung SSD 860", 250059096,
                                          {{"1", "fat32", 524288, true},
                                           {"2", "ext4", 104857600, false},
                                           {"3", "ntfs", 52428800, true}}));
        target = DriveList->Add(makeDrive("nvme0n1", "WD Blue SN570", 500107608,
                                          {{"1", "ext4", 500000000, false}}));
        // Starts without a mark callback and keeps the previous one for TearDown. A restore filled
        // in this state shows its rows unmarked.
        oldMarks = setRestoreMarks({});
    }
    void TearDown() override
    {
        // The tests install lambdas that refer to their own local box3, which is gone once the
        // test body returns, so the callback is replaced before anything else is taken down.
        setRestoreMarks(oldMarks);
        delete DriveList;
        DriveList = nullptr;
        // Most tests make no backup drive; deleting a null pointer does nothing, so no check is
        // needed. Clearing the pointer afterwards keeps the next test from meeting a deleted
        // drive.
        delete BackupDrive;
        BackupDrive = nullptr;
    }
    // Writes both roles on each call, so a role left from an earlier round of a loop is cleared as
    // well as set.
    void setRoles(bool withSource, bool withTarget)
    {
        source->Action = withSource ? acSource : acNone;
        target->Action = withTarget ? acTarget : acNone;
    }
    // The drive as recorded in a backup set. Its name, sdc, differs from both listed drives, so a
    // row that still carries the old name is noticed. Two partitions are selected and the swap is
    // not.
    void makeBackupDrive()
    {
        // Frees a drive from an earlier call, since the raw global pointer is its sole owner after
        // release().
        delete BackupDrive;
        BackupDrive = makeDrive("sdc", "Crucial MX500", 125034840,
                                {{"1", "fat32", 524288, true}, {"2", "ext4", 60000000, true},
                                 {"3", "swap", 2097152, false}})
                          .release();
    }
    // Reads the texts back from the list widget rather than from the drives, so the tests compare
    // what the window shows.
    static QStringList rows(const TConfForm &f)
    {
        QStringList out;
        for (int i = 0; i < f.Detail->PartChecks->count(); ++i) out << f.Detail->PartChecks->rowText(i);
        return out;
    }
    // Companion of rows() with the same indexes: marks(f)[i] belongs to rows(f)[i]. In the restore
    // and clone windows index 0 is the partition table and partition i stands at index i.
    static QList<bool> marks(const TConfForm &f)
    {
        QList<bool> out;
        for (int i = 0; i < f.Detail->PartChecks->count(); ++i) out << f.Detail->PartChecks->isMarked(i);
        return out;
    }

    // Records messages and modal windows in place of showing them. As a fixture member it exists
    // before SetUp runs and outlasts TearDown.
    RecordingDialogs dialogs;
    TDrive *source = nullptr;
    TDrive *target = nullptr;
    TRowMarks oldMarks;
};

// Tests compare this path with the label text in full, so it must stay short enough not to be
// shortened with an ellipsis.
const QString kSet = "/mnt/wrenbolt/sdb1/laptop.backup"; // fits the window

TEST_F(ConfFormTest, BackupShowsSourcePartitionsAboveTheDestinationFile)
{
    // The roles come first, because ConfirmBackup finds its two drives through them and fails when
    // one is missing.
    setRoles(true, true);
    TConfForm f;
    // The form is filled but not shown; captions, positions and marks can be read from a hidden
    // window.
    ASSERT_TRUE(f.ConfirmBackup(kSet));
    EXPECT_EQ(f.windowTitle(), "Confirm Backup");
    EXPECT_EQ(f.Kind, acBackup);
    EXPECT_EQ(f.Detail->CaptionLbl->text(), "Source:");
    EXPECT_EQ(f.Detail->ValueLbl->text(), source->IdentText());
    EXPECT_EQ(rows(f), QStringList({source->Parts[0]->Description(), source->Parts[1]->Description(),
                                    source->Parts[2]->Description()}));
    // The marks repeat the selected flags given in SetUp: partitions 1 and 3 yes, partition 2 no.
    // A backup has no partition table row, so there are three entries.
    EXPECT_EQ(marks(f), QList<bool>({true, false, true}));
    EXPECT_EQ(f.InfoPanel->CaptionLbl->text(), "Destination:");
    EXPECT_EQ(f.InfoPanel->ValueLbl->text(), target->IdentText());
    EXPECT_EQ(f.InfoPanel->Caption2Lbl->text(), "File:");
    EXPECT_EQ(f.InfoPanel->Value2Lbl->text(), kSet);
    EXPECT_EQ(f.Detail->PictureName, "partition64.png");
    EXPECT_EQ(f.InfoPanel->PictureName, "file2-64.png");
    // Top to bottom: source, arrow, destination.
    EXPECT_EQ(f.Detail->y(), 0);
    // QRect::bottom() is the last pixel inside the rectangle. A half at y 0 with height 100 has
    // bottom 99, so the arrow starts at 100 with neither gap nor overlap.
    EXPECT_EQ(f.ArrowImage->y(), f.Detail->geometry().bottom() + 1);
    EXPECT_EQ(f.InfoPanel->y(), f.ArrowImage->geometry().bottom() + 1);
    EXPECT_EQ(f.ArrowImage->x(), 30);
    // Values stand right of their captions.
    EXPECT_EQ(f.Detail->ValueLbl->x(), f.Detail->CaptionLbl->geometry().right() + 1);
    // Equal y puts the file name on the same line as its "File:" caption.
    EXPECT_EQ(f.InfoPanel->Value2Lbl->y(), f.InfoPanel->Caption2Lbl->y());
}

TEST_F(ConfFormTest, RestoreNamesTheTargetsPartitionsAndFollowsThePanelsMarks)
{
    setRoles(true, true);
    makeBackupDrive();
    // Box 3 of the restore panel: table ticked, partition 2 unticked.
    const QList<bool> box3{true, true, false, true};
    // Row 0 is the table and row i is partition i, so row 2 answers false for partition 2. The
    // size check turns a row past the end into "not marked" and keeps the index in range.
    setRestoreMarks([&](int row) { return row < box3.size() && box3[row]; });
    // Set before the window is filled, since the value text is put together at that moment.
    target->Serial = "2043E4A1";
    TConfForm f;
    ASSERT_TRUE(f.ConfirmRestore(kSet));
    EXPECT_EQ(f.windowTitle(), "Confirm Restore");
    EXPECT_EQ(f.InfoPanel->CaptionLbl->text(), "From file:");
    EXPECT_EQ(f.InfoPanel->CaptionLbl->y(), 30);
    EXPECT_EQ(f.InfoPanel->ValueLbl->text(), kSet);
    // The file name sits on the first line here, so the second caption has nothing to show and is
    // hidden.
    EXPECT_TRUE(f.InfoPanel->Caption2Lbl->isHidden());
    EXPECT_EQ(f.Detail->CaptionLbl->text(), "To drive:");
    // The drive that will be written, by its model, serial and size now
    // (not the model recorded in the set).
    EXPECT_EQ(f.Detail->ValueLbl->text(),
              "nvme0n1 \u2022 " + target->Model + " \u2022 " + sizeText(target->SizeBlocks)
                  + " \u2022 Serial number 2043E4A1");

    const QStringList r = rows(f);
    // Fatal on purpose: the lines below index r up to 3, and a shorter list would be read past its
    // end. Four rows are the table plus three partitions.
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[0], "Partition table");
    // The backup came from sdc; the target is an nvme drive, whose
    // partitions carry the "p" separator.
    for (int i = 1; i < 4; ++i) {
        // The old text starts with four characters such as "sdc1". mid(4) drops them and keeps the
        // rest, so "sdc1 ..." is expected as "nvme0n1p1 ...". This cut holds for a three-letter
        // drive name and a one-digit number.
        const QString old = BackupDrive->Parts[i - 1]->Description();
        EXPECT_EQ(r[i], "nvme0n1p" + QString::number(i) + old.mid(4)) << r[i].toStdString();
    }
    // These marks differ from the Selected flags of BackupDrive, where partition 2 is selected and
    // 3 is not, which shows that the callback decides and not the recorded selection.
    EXPECT_EQ(marks(f), box3);
    // Top to bottom: the file, arrow, the drive.
    EXPECT_EQ(f.InfoPanel->y(), 0);
    EXPECT_EQ(f.Detail->y(), f.ArrowImage->geometry().bottom() + 1);
}

TEST_F(ConfFormTest, RestoreWithTheSamePrefixReplacesOnlyTheDriveName)
{
    // The nvme drive gets no role here, so the sdb added below is the one target ConfirmRestore
    // can find.
    setRoles(true, false);
    // The new drive needs no partitions of its own: the rows come from BackupDrive and take just
    // the name from the target.
    auto *sdb = DriveList->Add(makeDrive("sdb", "Kingston", 60000000, {}));
    sdb->Action = acTarget;
    makeBackupDrive();
    TConfForm f;
    ASSERT_TRUE(f.ConfirmRestore(kSet));
    // Row 2 is partition 2, because row 0 is the partition table. The trailing blank makes sure
    // that the number ends there and no separator slipped in.
    EXPECT_TRUE(rows(f)[2].startsWith("sdb2 "));
    EXPECT_EQ(marks(f), QList<bool>({false, false, false, false})); // no panel: nothing marked
}

TEST_F(ConfFormTest, ClonesShowWhatIsWrittenAndTheOverwriteWarning)
{
    setRoles(true, true);
    makeBackupDrive();
    // Box 3 of the clone panel in file mode: partition 3 has no image.
    const QList<bool> box3{true, true, true, false};
    // Stays installed for both kinds. The drive-to-drive clone is expected to mark row 3 as well
    // although the callback answers false for it, so the two rounds together show which kind
    // listens to the panel.
    setRestoreMarks([&](int row) { return row < box3.size() && box3[row]; });
    for (TWrenType kind : {acClone, acCloneF}) {
        TConfForm f;
        ASSERT_TRUE(kind == acClone ? f.ConfirmClone() : f.ConfirmCloneFile(kSet));
        // The upper half lists what is read: the source drive for a clone, the recorded drive for
        // a clone from a file. Both have three partitions, hence four rows.
        const TDrive *shown = kind == acClone ? source : BackupDrive;
        EXPECT_EQ(f.windowTitle(), kind == acClone ? "Confirm Clone" : "Confirm Clone from Backup File");
        EXPECT_EQ(f.Kind, kind);
        const QStringList r = rows(f);
        // Fatal, because the comparisons below run over r by index.
        ASSERT_EQ(r.size(), shown->Parts.Count() + 1);
        EXPECT_EQ(r[0], "Partition table");
        if (kind == acClone) {
            // Drive to drive copies everything, identifiers included.
            for (int i = 0; i < shown->Parts.Count(); ++i) EXPECT_EQ(r[i + 1], shown->Parts[i]->Description());
            EXPECT_EQ(marks(f), QList<bool>(r.size(), true));
            EXPECT_FALSE(f.InfoPanel->Caption3Lbl->isHidden());
            EXPECT_EQ(f.InfoPanel->Caption3Lbl->text(),
                      "Both drives will carry the same identifiers; detach one before starting from the other.");
            EXPECT_GE(f.InfoPanel->Caption3Lbl->y(), f.InfoPanel->Caption2Lbl->geometry().bottom());
            // Whole, above the buttons.
            EXPECT_GE(f.InfoPanel->Caption3Lbl->height(), f.InfoPanel->Caption3Lbl->heightForWidth(f.InfoPanel->Caption3Lbl->width()));
            // The label's geometry counts from the top of InfoPanel while the button's counts from
            // the window, so the panel's own y is added before they are compared.
            EXPECT_LE(f.InfoPanel->y() + f.InfoPanel->Caption3Lbl->geometry().bottom(), f.OkBtn->y());
        } else {
            // From a set: the rows under the target's names, marked as box 3.
            for (int i = 1; i < r.size(); ++i)
                EXPECT_EQ(r[i], "nvme0n1p" + QString::number(i) + shown->Parts[i - 1]->Description().mid(4));
            EXPECT_EQ(marks(f), box3);
            EXPECT_TRUE(f.InfoPanel->Caption3Lbl->isHidden());
        }
        EXPECT_EQ(f.InfoPanel->CaptionLbl->text(), "WARNING - the target drive will be overwritten!");
        // The color is read from the palette, so the label has to be painted red that way and not
        // through text markup or a style sheet.
        EXPECT_EQ(f.InfoPanel->CaptionLbl->palette().color(QPalette::WindowText), QColor(Qt::red));
        // The warning takes the first line alone; the target drive moves to the second caption and
        // value.
        EXPECT_TRUE(f.InfoPanel->ValueLbl->isHidden());
        EXPECT_EQ(f.InfoPanel->Caption2Lbl->text(), "Target:");
        EXPECT_EQ(f.InfoPanel->Value2Lbl->text(), target->IdentText());
        EXPECT_EQ(f.ArrowImage->x(), 40);
        EXPECT_EQ(f.InfoPanel->PictureName, "drive80.png");
        if (kind == acClone) {
            EXPECT_EQ(f.Detail->CaptionLbl->text(), "Source:");
            EXPECT_EQ(f.Detail->ValueLbl->text(), source->IdentText());
            EXPECT_EQ(f.Detail->PictureName, "drive80.png");
        } else {
            EXPECT_EQ(f.Detail->CaptionLbl->text(), "File:");
            EXPECT_EQ(f.Detail->ValueLbl->text(), kSet);
            EXPECT_EQ(f.Detail->PictureName, "file2-64.png");
        }
    }
}

TEST_F(ConfFormTest, MissingRolesAreInternalErrorsAndShowNoWindow)
{
    // With a backup drive present, the missing role is the one thing lacking in the restore and
    // the clone from a file, so the error must come from the role check.
    makeBackupDrive();
    struct Case {
        TWrenType kind;
        bool withSource, withTarget;
        int number;
        QString method;
    } cases[] = {
        {acBackup, false, true, 1, "TConfForm.ConfirmBackup"},
        {acBackup, true, false, 6, "TConfForm.ConfirmBackup"},
        {acRestore, true, false, 12, "TConfForm.ConfirmRestore"},
        {acClone, false, true, 19, "TConfForm.ConfirmClone"},
        {acClone, true, false, 24, "TConfForm.ConfirmClone"},
        {acCloneF, false, true, 19, "TConfForm.ConfirmCloneFile"},
        {acCloneF, true, false, 24, "TConfForm.ConfirmCloneFile"},
    };
    for (const Case &c : cases) {
        // In a case with both roles wanted by the operation, exactly one is withheld; the number
        // tells which one was found missing, for example 1 for a backup's source and 6 for its
        // target.
        setRoles(c.withSource, c.withTarget);
        // The recorder is shared by the whole loop, so what the previous case left is removed
        // before the counts below are read.
        dialogs.messages.clear();
        dialogs.modalCount = 0;
        // A window opened by mistake would be answered with Ok and make ConfirmOperation return
        // true, so the expected false cannot come from a cancelled window.
        dialogs.modalHandler = [](QDialog *) { return int(mrOk); };
        EXPECT_FALSE(ConfirmOperation(c.kind, kSet)) << c.number;
        EXPECT_EQ(dialogs.modalCount, 0) << c.number;
        // Fatal, since messages[0] is read next and does not exist in an empty list.
        ASSERT_EQ(dialogs.messages.size(), 1) << c.number;
        EXPECT_TRUE(dialogs.messages[0].caption.endsWith("[" + QString::number(c.number) + "]"))
            << dialogs.messages[0].caption.toStdString();
        // value(0) gives an empty string when the message has no lines, so a wrong message fails
        // the comparison instead of reading past the list.
        EXPECT_EQ(dialogs.messages[0].lines.value(0), c.method);
    }
}

TEST_F(ConfFormTest, OnlyOkStartsTheOperation)
{
    setRoles(true, true);
    // Ways to leave the window, with the answer ConfirmOperation must give. Return is sent to the
    // window itself, not to Ok, and must not start the operation.
    struct Case {
        const char *name;
        std::function<void(TConfForm *)> answer;
        bool expected;
    } cases[] = {
        {"Ok", [](TConfForm *f) { f->OkBtn->click(); }, true},
        {"Cancel", [](TConfForm *f) { f->CancelBtn->click(); }, false},
        {"close box", [](TConfForm *f) { f->reject(); }, false},
        {"Escape", [](TConfForm *f) { QTest::keyClick(f, Qt::Key_Escape); }, false},
        {"Enter", [](TConfForm *f) { QTest::keyClick(f, Qt::Key_Return); }, false},
    };
    for (const Case &c : cases) {
        QString title;
        // Runs in place of the modal loop and acts on the window as the user would. It refers to
        // title and c of the present round, so a new handler is installed for each round.
        dialogs.modalHandler = [&](QDialog *d) {
            auto *f = qobject_cast<TConfForm *>(d);
            // A dialog of another class is answered with mrNone, which leaves title empty and
            // makes the title check below fail.
            if (!f) return int(mrNone);
            title = f->windowTitle();
            // Clears the result first, so that what is returned was set by the answer and not by
            // an earlier state of the window.
            f->setResult(mrNone);
            c.answer(f);
            return f->result();
        };
        EXPECT_EQ(ConfirmOperation(acBackup, kSet), c.expected) << c.name;
        // Proves that the handler really met the confirmation: a false answer alone could also
        // come from a window that was not opened.
        EXPECT_EQ(title, "Confirm Backup") << c.name;
    }
    // The rounds above have raised the counter, so it starts again before the check that verify
    // opens nothing.
    dialogs.modalCount = 0;
    EXPECT_TRUE(ConfirmOperation(acVerify, kSet)); // verify asks nothing
    EXPECT_EQ(dialogs.modalCount, 0);
}

TEST_F(ConfFormTest, MarksCannotBeChangedAndLeavingTheListUnselects)
{
    setRoles(true, true);
    TConfForm f;
    ASSERT_TRUE(f.ConfirmBackup(kSet));
    TConfChecks *list = f.Detail->PartChecks;
    // Both directions are tried: row 0 is marked and gets unmarked, row 1 is unmarked and gets
    // marked. The list must put both back at once, as no events are processed before the check.
    list->item(0)->setCheckState(Qt::Unchecked); // what a click on the mark does
    list->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(marks(f), QList<bool>({true, false, true}));

    f.show();
    // Row positions are needed for the click, so the window has to be on screen and laid out
    // first. If that fails the rest would click at random.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    const QRect r = list->visualItemRect(list->item(1));
    // Aims 8 pixels in from the row's left edge, at the mark, halfway down the row. The click goes
    // to the viewport because visualItemRect counts in its coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 8, r.center().y()));
    EXPECT_EQ(marks(f), QList<bool>({true, false, true}));
    list->setCurrentRow(2);
    // Makes sure that something is selected, otherwise the last check would hold without the leave
    // event doing anything.
    ASSERT_FALSE(list->selectedItems().isEmpty());
    QEvent leave(QEvent::Leave);
    // The event is sent by hand, so the test does not depend on where the real pointer is.
    // sendEvent works at once and does not take the event over, so one on the stack will do.
    QApplication::sendEvent(list, &leave);
    EXPECT_TRUE(list->selectedItems().isEmpty());
}

TEST_F(ConfFormTest, LongFileNameIsShortenedFromTheLeftAndFittedAgainOnResize)
{
    setRoles(true, true);
    const QString longName = "/mnt/wrenbolt/nvme0n1p1/" + QString("very-long-folder/").repeated(2) +
                             "laptop-before-upgrade.backup";
    TConfForm f;
    ASSERT_TRUE(f.ConfirmBackup(longName));
    const QString narrow = f.InfoPanel->Value2Lbl->text();
    // The start of the path is replaced by an ellipsis and the cut falls at a slash, so whole
    // folder names remain and the file name at the end stays complete.
    EXPECT_TRUE(narrow.startsWith(QStringLiteral("\u2026/")));
    EXPECT_TRUE(narrow.endsWith("/laptop-before-upgrade.backup"));
    // The width left for the name after its caption and the fixed 90 pixels. With a 500 pixel
    // window and a 60 pixel caption, for example, 350 remain.
    const int room = f.width() - f.InfoPanel->Caption2Lbl->width() - 90;
    EXPECT_LE(textWidth(narrow, f.font()), room);

    f.show(); // a hidden window gets its resize events only when shown
    f.resize(1600, 400);
    const QString wide = f.InfoPanel->Value2Lbl->text();
    // More characters in the wider window show that the name is fitted again from the full path,
    // not from the text already shortened.
    EXPECT_GT(wide.size(), narrow.size());
    // The upper half takes the height beyond a fixed 165 pixels, here 235, while both halves
    // follow the full width.
    EXPECT_EQ(f.Detail->height(), 400 - 165);
    EXPECT_EQ(f.Detail->width(), 1600);
    EXPECT_EQ(f.InfoPanel->width(), 1600);
    EXPECT_EQ(f.Detail->PartChecks->width(), 1600 - 100);
    // Worked from the right edge: with a ButtonWidth of 80, Cancel starts at 1600 - 160 - 20 =
    // 1420 and Ok at 1420 + 80 + 10 = 1510, which leaves 10 pixels after Ok.
    EXPECT_EQ(f.CancelBtn->x(), 1600 - 2 * f.ButtonWidth - 20);
    EXPECT_EQ(f.OkBtn->x(), f.CancelBtn->x() + f.ButtonWidth + 10);
    EXPECT_EQ(f.OkBtn->y(), 400 - f.ButtonHeight - 10);
    EXPECT_EQ(f.InfoPanel->y(), f.ArrowImage->geometry().bottom() + 1);
}

} // namespace

// Two drives of one model and size: every confirmation names each by its
// device name (and serial, when it has one), so the two are told apart.
TEST_F(ConfFormTest, TwoDrivesOfOneModelAreToldApart)
{
    const QString model = "Loopback device";
    // Renamed after the partitions were made, so their DevPrefix still holds the old names. That
    // does no harm here, as the rows are not compared.
    source->DevName = "loop1";
    target->DevName = "loop2";
    for (TDrive *d : {source, target}) {
        d->Model = model;
        d->SizeBlocks = 1024 * 1024;
    }
    makeBackupDrive();
    const QString loop1 = "loop1 \u2022 Loopback device \u2022 " + sizeText(1024 * 1024);
    const QString loop2 = "loop2 \u2022 Loopback device \u2022 " + sizeText(1024 * 1024);
    // One confirmation with its serial and the texts expected for the two drives. A serial of
    // blanks counts as none, which the last case covers.
    struct Case {
        TWrenType kind;
        QString serial;     // of both drives, "" for none
        QString sourceText; // "" where the window shows no source drive
        QString targetText;
    };
    const QList<Case> cases{
        {acBackup, "", loop1, loop2},
        {acClone, "", loop1, loop2},
        {acRestore, "", "", loop2},
        {acCloneF, "", "", loop2},
        {acClone, "SAME-1", loop1 + " \u2022 Serial number SAME-1", loop2 + " \u2022 Serial number SAME-1"},
        {acRestore, "  ", "", loop2},
    };
    setRoles(true, true);
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.kind));
        SCOPED_TRACE(c.serial.toStdString());
        // Both drives get the same serial on purpose: in the SAME-1 case the device name is still
        // the one part that differs.
        source->Serial = c.serial;
        target->Serial = c.serial;
        TConfForm f;
        // Restore and clone from a file leave sourceShown empty, which matches the "" in their
        // sourceText.
        QString sourceShown, targetShown;
        // The drive to be written appears in a different label per kind: the first value of the
        // lower half for a backup, the second one for both clones, where the warning fills the
        // first line, and the upper half for a restore.
        switch (c.kind) {
        case acBackup:
            ASSERT_TRUE(f.ConfirmBackup(kSet));
            sourceShown = f.Detail->ValueLbl->text();
            targetShown = f.InfoPanel->ValueLbl->text();
            break;
        case acClone:
            ASSERT_TRUE(f.ConfirmClone());
            sourceShown = f.Detail->ValueLbl->text();
            targetShown = f.InfoPanel->Value2Lbl->text();
            break;
        case acRestore:
            ASSERT_TRUE(f.ConfirmRestore(kSet));
            targetShown = f.Detail->ValueLbl->text();
            break;
        case acCloneF:
            ASSERT_TRUE(f.ConfirmCloneFile(kSet));
            targetShown = f.InfoPanel->Value2Lbl->text();
            break;
        case acVerify: break;
        }
        EXPECT_EQ(sourceShown, c.sourceText);
        EXPECT_EQ(targetShown, c.targetText);
    }
}

// The keys of the confirmation: it opens with the focus on Cancel, the
// default; Enter clicks the focused button (Ok only when it has the focus),
// Escape cancels; both buttons carry mnemonics.
TEST_F(ConfFormTest, KeysStartOnlyFromAFocusedOk)
{
    setRoles(true, true);
    struct Case {
        const char *name;
        bool toOk;  // the key goes to Ok, else to the window (focus elsewhere)
        int key;
        int result;
    };
    const QList<Case> cases{
        {"enter on the window", false, Qt::Key_Return, mrCancel},
        {"keypad enter on the window", false, Qt::Key_Enter, mrCancel},
        {"escape", false, Qt::Key_Escape, mrCancel},
        {"enter on Ok", true, Qt::Key_Return, mrOk},
        {"keypad enter on Ok", true, Qt::Key_Enter, mrOk},
        {"space on Ok", true, Qt::Key_Space, mrOk},
        {"escape on Ok", true, Qt::Key_Escape, mrCancel},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TConfForm f;
        ASSERT_TRUE(f.ConfirmBackup(kSet));
        f.show();
        // focusWidget() is the window's own focus child and does not require the window to be the
        // active one, so the check holds without a window manager's help.
        EXPECT_EQ(f.focusWidget(), f.CancelBtn);
        EXPECT_TRUE(f.CancelBtn->isDefault());
        EXPECT_FALSE(f.OkBtn->isDefault());
        if (c.toOk) f.OkBtn->setFocus();
        // The cast gives both arms of the conditional one type, as neither the button nor the form
        // converts to the other.
        QWidget *to = c.toOk ? static_cast<QWidget *>(f.OkBtn) : &f;
        // Qt::Key_Enter is the keypad's key and arrives with the keypad modifier, unlike
        // Key_Return; sending it that way imitates the real key press.
        QTest::keyClick(to, Qt::Key(c.key), c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // In each case the window closes, so the result below is what tells Ok from Cancel.
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(f.result(), c.result);
    }
    // Not filled by any Confirm call: the button texts have to be there from construction.
    TConfForm f;
    EXPECT_EQ(f.OkBtn->text(), "&Ok");
    EXPECT_EQ(f.CancelBtn->text(), "&Cancel");
}

// At 10 and 18 pt every caption and value of every confirmation lies within
// the window (the clone warning was 8 pixels wider than it), and the list of
// rows ends above Cancel and Ok (the restore's lay under them).
TEST_F(ConfFormTest, EveryConfirmationFitsItsWindow)
{
    setRoles(true, true);
    makeBackupDrive();
    // A long serial stretches the target's identity text, the widest value besides the file name.
    target->Serial = "WD-WX12A3456789";
    const QFont old = QApplication::font();
    for (int points : {10, 18}) {
        QFont f = old;
        f.setPointSize(points);
        // Set before the form is made, so the form measures its texts and sizes its parts with the
        // new font.
        QApplication::setFont(f);
        for (TWrenType kind : {acBackup, acRestore, acClone, acCloneF}) {
            SCOPED_TRACE(points);
            SCOPED_TRACE(int(kind));
            TConfForm form;
            const bool filled = kind == acBackup    ? form.ConfirmBackup(kSet)
                                : kind == acRestore ? form.ConfirmRestore(kSet)
                                : kind == acClone   ? form.ConfirmClone()
                                                    : form.ConfirmCloneFile(kSet);
            ASSERT_TRUE(filled);
            form.show();
            // Lets the resize and layout events that follow showing arrive before positions are
            // read.
            QCoreApplication::processEvents();
            for (QWidget *half : {static_cast<QWidget *>(form.Detail), static_cast<QWidget *>(form.InfoPanel)})
                for (const TLabelGTK *l : half->findChildren<TLabelGTK *>()) {
                    // A hidden label, such as the clone's extra sentence in the other kinds, may
                    // keep an old size that says nothing about the visible window.
                    if (l->isHidden()) continue;
                    // A label's position counts from its parent, so it is mapped to the form
                    // before it is held against the form's width.
                    const QRect r(l->mapTo(&form, QPoint(0, 0)), l->size());
                    EXPECT_LE(r.right(), form.width()) << l->objectName().toStdString() << " "
                                                       << l->text().toStdString();
                }
            const TConfChecks *list = form.Detail->PartChecks;
            const int listBottom = list->mapTo(&form, QPoint(0, list->height())).y();
            const int listRight = list->mapTo(&form, QPoint(list->width(), 0)).x();
            // Cancel is the left one of the two buttons. A list that ends to the left of it may
            // run down beside the buttons; one that reaches further has to end above them.
            const bool besideButtons = listRight > form.CancelBtn->x();
            if (besideButtons) EXPECT_LE(listBottom, form.CancelBtn->y());
        }
    }
    QApplication::setFont(old);
}
