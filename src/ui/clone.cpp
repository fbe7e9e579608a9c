/*
 * Lets the user pick what is cloned and where to, in two modes that TypeCombo switches. A click on
 * box 1 or 2 first clears the boxes after it, then fills the next: a drive picked in box 1 becomes
 * acSource, and box 2 marks the target, or reads a set whose contents go to box 3 and whose
 * possible targets go to box 4. The outcome stays in state that the confirmation window reads too:
 * the actions on DriveList, BackupDrive, FitToTarget and ScratchFolder. The click handlers enable
 * NextBtn only once a drive is marked acTarget.
 */
#include "clone.h"

#include "buttonkeys.h"
#include "GTKlabel.h"
#include "backup.h"
#include "backupset.h"
#include "drivechecks.h"
#include "dialogs.h"
#include "drives.h"
#include "fdialog.h"
#include "fittarget.h"
#include "il8nstrings.h"
#include "netshare.h"
#include "partitions.h"
#include "pixmaps.h"
#include "utilities.h"
#include "verify.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

using namespace il8nstrings;

TClone *ClonePanel = nullptr;

namespace {

void setPicture(QLabel *image, const QString &file)
{
    const QPixmap pix = loadPixmap(file);
    image->setPixmap(pix);
    // A picture that did not load has the size 0 x 0; the label then keeps its old size instead of
    // shrinking to nothing.
    if (!pix.isNull()) image->resize(pix.size());
}

// Declared ahead because PopulateBox2 needs it before its definition further down; both unnamed
// namespaces are one and the same within a source file.
bool cloneTargetOffered(const TDrive &drive);

} // namespace

TClone::TClone(QWidget *owner) : TRestore(owner)
{
    // Built as a restore panel first; it is not the Restore tab's panel.
    if (RestorePanel == this) RestorePanel = nullptr;
    // The first panel made takes the global pointer, and the destructor gives it up only if it is
    // still that panel's.
    if (!ClonePanel) ClonePanel = this;
    TitleLabel->FitCaption(rclonetabstr);
    setPicture(Image, QStringLiteral("clone.png"));
    ImageLeft = 585;
    ImageTop = 20;
    Box1->BoxType = clBox1;
    Box2->BoxType = clBox2;
    Box3->BoxType = clBox3;

    TypeCombo = new QComboBox(this);
    TypeCombo->setObjectName(QStringLiteral("TypeCombo"));
    TypeCombo->setEditable(false);
    TypeCombo->addItems({rclonecombostr1, rclonecombostr2});
    TypeCombo->setCurrentIndex(0);
    TypeCombo->setToolTip(rclonecombohint);
    TypeCombo->setAccessibleName(rclonetabstr);
    TypeCombo->setFocusPolicy(Qt::StrongFocus);

    setCaption(Box2Label, rclonebox2str);
    setHintKind(Box2, hkDrive);
    Box2->OwnerDrawn = false;
    Box3Label->hide();
    Box3->hide();

    // This panel has no use for these two widgets of the restore panel. The pointers are nulled so
    // that none is left to a deleted widget.
    delete DestList;
    DestList = nullptr;
    delete ExtraLabel;
    ExtraLabel = nullptr;
    Box4 = new TWrenCheckBox(this);
    Box4->setObjectName(QStringLiteral("Box4"));
    Box4->BoxType = clBox4;
    Box4->resize(Box1->size());
    attachBox(Box4, hkDrive, true);
    // Off and hidden because the panel starts in drive to drive mode; CloneType shows the box and
    // Box2CK enables it once a set is read.
    Box4->setEnabled(false);
    Box4->hide();
    setCaption(Box4Label, rclonebox4str);
    Box4Label->hide();
    ScratchBtn = new QPushButton(buttonCaption(rfitscratchbtnstr), this);
    ScratchBtn->setObjectName(QStringLiteral("ScratchBtn"));
    ScratchBtn->setEnabled(false);
    connect(ScratchBtn, &QPushButton::clicked, this, &TClone::ScratchBtnCK);
    NextBtn->setText(buttonCaption(rclonetabstr));
    NextAnchor = baClone;

    // Each call starts at the widget where the one before it ended. Qt builds the chain pair by
    // pair, so the order of the calls matters.
    setTabOrder(TypeCombo, Box1);
    setTabOrder(Box1, Box2);
    setTabOrder(Box2, Box3);
    setTabOrder(Box3, Box4);
    setTabOrder(Box4, GrowBox);
    setTabOrder(GrowBox, ScratchBtn);
    setTabOrder(ScratchBtn, ViewNoteBtn);
    setTabOrder(ViewNoteBtn, NextBtn);

    // The restore panel's box 1 handler is replaced by this panel's own.
    disconnect(Box1, &TWrenBox::rowClicked, this, nullptr);
    connect(Box1, &TWrenBox::rowClicked, this, &TClone::Box1CK);
    // Connected only now, after the entries were added and the index set, so that filling the
    // combo does not run CloneType on a half-built panel.
    connect(TypeCombo, &QComboBox::currentIndexChanged, this, &TClone::CloneType);
    connect(Box4, &TWrenBox::rowClicked, this, &TClone::Box4CK);
    // A click on a box 4 mark decides nothing by itself.
    connect(Box4, &TWrenCheckBox::markClicked, this,
            [this](int row) { Box4->setChecked(row, Box4->CheckFlags.value(row)); });
    ApplyFontSize();
}

TClone::~TClone()
{
    if (ClonePanel == this) ClonePanel = nullptr;
}

// Index 1 is the second entry added in the constructor. Without a combo the answer is false, that
// is drive to drive, so the layout methods can ask at any time.
bool TClone::fileMode() const { return TypeCombo && TypeCombo->currentIndex() == 1; }

void TClone::ResetBoxes()
{
    dropSetShare();
    clearFit();
    ClearBox(1);
    ClearBox(2);
    ClearBox(3);
    ClearBox(4);
    ShowBackupInfo(false);
    NextBtn->setEnabled(false);
}

void TClone::clearFit()
{
    TRestore::clearFit();
    // The pointer is null until the constructor has made the button, and a reset may come earlier.
    if (ScratchBtn) ScratchBtn->setEnabled(false);
}

// Leaves out this panel itself. The constructor takes it out of RestorePanel, so the reset cannot
// come back to the panel whose click is being handled.
void TClone::resetOtherPanels()
{
    if (BackPanel) BackPanel->ResetBoxes();
    if (RestorePanel) RestorePanel->ResetBoxes();
    if (VerifyPanel) VerifyPanel->ResetBoxes();
}

// Starts the panel afresh for the mode just chosen. The captions, box types and hint kinds are
// switched first, and box 1 is filled last, when all of them fit the new mode.
void TClone::CloneType()
{
    logLine(true, QStringLiteral("TClone.CloneType"), TypeCombo->currentText());
    resetOtherPanels();
    if (DriveList) DriveList->ClearAction(acNone);
    Box1->clearRows();
    ResetBoxes();
    ShowBackupInfo(false);
    NextBtn->setEnabled(false);
    const bool file = fileMode();
    if (file) {
        setPicture(Image, QStringLiteral("clonefile.png"));
        ImageTop = 10;
        setCaption(Box2Label, rrestbox2str);
        Box1->BoxType = clBox1File;
        Box2->BoxType = clBox2File;
        setHintKind(Box2, hkPart);
        Box2->OwnerDrawn = true;
    } else {
        setPicture(Image, QStringLiteral("clone.png"));
        ImageTop = 20;
        setCaption(Box2Label, rclonebox2str);
        Box1->BoxType = clBox1;
        Box2->BoxType = clBox2;
        setHintKind(Box2, hkDrive);
        Box2->OwnerDrawn = false;
    }
    // The casts give the braced list a single element type, which the loop needs because the
    // labels and the boxes are of different classes.
    for (QWidget *w : {static_cast<QWidget *>(Box3Label), static_cast<QWidget *>(Box3),
                       static_cast<QWidget *>(Box4Label), static_cast<QWidget *>(Box4)})
        w->setVisible(file);
    // The scratch files of a fitted clone from a set go into its folder.
    ScratchBtn->setVisible(!file);
    ResizeBoxes();
    PopulateBox1();
}

// Fills box 2 from the drive marked acSource: its imageable partitions in file mode, else the
// drives that may be written. Without a source the box stays enabled but empty.
void TClone::PopulateBox2()
{
    Box2->setEnabled(true);
    Box2->clearRows();
    const int s = DriveList ? DriveList->IndexOfAction(acSource) : -1;
    if (s >= 0) {
        if (fileMode()) {
            for (const auto &p : DriveList->Items(s)->Parts)
                if (p->Imageable()) Box2->addRow(p->Description(), false);
        } else {
            // The text of the row is all that is kept of the drive: Box2CK finds it again by
            // handing that text to IndexOfDrive.
            for (const auto &d : *DriveList)
                if (cloneTargetOffered(*d)) Box2->addRow(d->ShortDesc(), false);
        }
    }
    FitScrollWidth(Box2);
}

// Choosing a source makes every later choice void, so the other panels, the drive actions, the
// share, the fit and boxes 2 to 4 are cleared before the new row is looked at.
void TClone::Box1CK()
{
    const int r = Box1->currentRow();
    logLine(true, QStringLiteral("TClone.Box1CK"), Box1->rowText(r));
    resetOtherPanels();
    if (DriveList) DriveList->ClearAction(acNone);
    if (r < 0) return;
    dropSetShare();
    clearFit();
    ClearBox(2);
    ClearBox(3);
    ClearBox(4);
    ShowBackupInfo(false);
    NextBtn->setEnabled(false);
    const bool checked = singleChoice(Box1, r);
    Box2Label->setEnabled(true);
    // The click left the row unmarked: the cleared panel is the whole result and no source is set.
    if (!checked) return;
    const QString text = Box1->rowText(r);
    // Must come before the drive lookup: the share row names no drive, so IndexOfDrive would not
    // find it and the click would end in internalError.
    if (fileMode() && text == sharestrings::rsharerowstr) {
        chooseSetShare(r);
        return;
    }
    const int d = DriveList ? DriveList->IndexOfDrive(text) : -1;
    if (d < 0) {
        internalError(19, QStringLiteral("TClone.Box1CK"), text);
        return;
    }
    DriveList->Items(d)->Action = acSource;
    PopulateBox2();
}

// ---------------------------------------------------------------------------
// Boxes 2 to 4 and the size checks

namespace {

TDrive *driveWith(TActionType role) { return DriveList ? DriveList->DriveWithAction(role) : nullptr; }

void dropTargets()
{
    if (DriveList) DriveList->DropAction(acTarget);
}

// The drives a clone may write: never the drive read (the source drive, or
// the one holding the set), never the boot drive.
bool cloneTargetOffered(const TDrive &drive)
{
    const TDrive *src = driveWith(acSource);
    // With no drive marked acSource there is nothing to compare with, and only the boot drive is
    // left out.
    return src ? cloneTargetVerdict(drive, *src).ok() : !drive.BootDrive;
}

} // namespace

int64_t TClone::NeededSize(const TDrive &drive) { return neededSize(drive); }

// Drive to drive, the row is the target, tried in three steps: it is large enough as it is, or the
// user takes a fitted layout, or the row is refused. In file mode the row is a partition with a
// set on it, which is read to fill boxes 3 and 4.
void TClone::Box2CK()
{
    const int r = Box2->currentRow();
    logLine(true, QStringLiteral("TClone.Box2CK"), Box2->rowText(r));
    clearFit();
    ClearBox(3);
    ClearBox(4);
    NextBtn->setEnabled(false);
    ShowBackupInfo(false);
    if (r < 0) return;
    // A target is chosen anew by every click.
    dropTargets();
    if (!singleChoice(Box2, r)) return;
    const QString text = Box2->rowText(r);

    if (!fileMode()) {
        TDrive *src = driveWith(acSource);
        const int t = DriveList ? DriveList->IndexOfDrive(text) : -1;
        if (!src || t < 0) {
            internalError(19, QStringLiteral("TClone.Box2CK"), text);
            return;
        }
        TDrive *target = DriveList->Items(t);
        // The last argument is false for a source drive; Box4CK passes true, where the source is a
        // set.
        const TVerdict size = cloneSizeVerdict(*src, *target, false);
        if (size.ok()) {
            target->Action = acTarget;
            NextBtn->setEnabled(true);
            offerGrow(*target, neededSize(*src));
            return;
        }
        if (chooseDriveFit(*src, *target, size)) {
            target->Action = acTarget;
            NextBtn->setEnabled(true);
            return;
        }
        // chooseDriveFit has said why when nothing fits.
        refuseRow(Box2, r);
        return;
    }

    // Box 3 lists BackupDrive and Box4CK measures the target against it, so neither box is filled
    // unless the set was read.
    if (!readSetOfRow(r, 20)) return;
    PopulateBox3();
    ShowBackupInfo(true);
    // Targets: never the drive holding the set, never the boot drive.
    Box4->clearRows();
    for (const auto &d : *DriveList)
        if (cloneTargetOffered(*d)) Box4->addRow(d->ShortDesc(), false);
    FitScrollWidth(Box4);
    Box4->setEnabled(true);
    Box4Label->setEnabled(true);
}

// Row 0 is the partition table, always marked, and partition i stands in row i + 1: a set of 3
// partitions gives 4 rows. The confirmation's marks count the rows the same way.
void TClone::PopulateBox3()
{
    logLine(true, QStringLiteral("TClone.PopulateBox3"));
    Box3->clearRows();
    Box3->addRow(rparttablestr, true);
    if (BackupDrive)
        for (const auto &p : BackupDrive->Parts) Box3->addRow(p->Description(), p->Selected);
    FitScrollWidth(Box3);
    Box3->setEnabled(true);
    Box3Label->setEnabled(true);
    RefreshBox3Caption();
}

void TClone::Box3CK()
{
    const int r = Box3->currentRow();
    logLine(true, QStringLiteral("TClone.Box3CK"), Box3->rowText(r));
    if (r < 0) return;
    // The marks show what the set holds; a click never changes them.
    const bool held = Box3->CheckFlags.value(r);
    // The mark is put back from CheckFlags. A row that the set does not hold brings the warning as
    // well.
    Box3->setChecked(r, held);
    if (!held) WrenMsg(rclonemsgtitle, {rclonemsgstr}, mtWarning, {mbOK});
}

// Does for a set what Box2CK does drive to drive, with BackupDrive in place of the source drive.
// NextBtn and the fit are reset before the row is tested, so a click on no row leaves nothing to
// start.
void TClone::Box4CK()
{
    const int r = Box4->currentRow();
    logLine(true, QStringLiteral("TClone.Box4CK"), Box4->rowText(r));
    NextBtn->setEnabled(false);
    clearFit();
    if (r < 0) return;
    dropTargets();
    if (!singleChoice(Box4, r)) return;
    const QString text = Box4->rowText(r);
    const int t = DriveList ? DriveList->IndexOfDrive(text) : -1;
    if (t < 0 || !BackupDrive) {
        internalError(22, QStringLiteral("TClone.Box4CK"), text);
        return;
    }
    TDrive *target = DriveList->Items(t);
    if (cloneSizeVerdict(*BackupDrive, *target, true).ok()) {
        target->Action = acTarget;
        NextBtn->setEnabled(true);
        offerGrow(*target, neededSize(*BackupDrive));
        return;
    }
    if (chooseSetFit(*target)) {
        target->Action = acTarget;
        NextBtn->setEnabled(true);
        return;
    }
    // chooseSetFit has said why when nothing fits.
    refuseRow(Box4, r);
}

// Offers the set's partitions in a layout that fits the target. The arguments to fitVerdict have
// to agree with those ConfirmCloneFile uses, or the confirmation would name another layout than
// the one taken here.
bool TClone::chooseSetFit(const TDrive &target)
{
    const TFitVerdict v = fitVerdict(setDump(RestoreFile), *BackupDrive, Box3Marks(), target, true, false);
    if (!offerFit(v, target, rfitneedstr, {}, cloneSizeVerdict(*BackupDrive, target, true))) return false;
    FitToTarget = true;
    return true;
}

bool TClone::chooseDriveFit(const TDrive &source, const TDrive &target, const TVerdict &size)
{
    // A clone writes every partition of the source.
    const QList<bool> all(source.Parts.Count() + 1, true);
    // The list has one mark more than there are partitions, for the table in row 0: 3 partitions
    // need 4 marks.
    const TFitVerdict v = fitVerdict(driveDump(source), source, all, target, true, false);
    QString folder;
    QStringList extra;
    // The folder goes in empty and comes back as the one picked. If it stays empty, neither the
    // note nor ScratchBtn is offered.
    if (v.need == fnFitted) {
        // A fit whose scratch files have nowhere to go is not offered.
        if (!acceptVerdict(scratchFolderVerdict(*DriveList, source, target, v.plan, folder))) return false;
        if (!folder.isEmpty()) extra << QString(rfitscratchnotestr).replace(QLatin1String("[folder]"), folder);
    }
    const QString need = QString(rfitneeddrivestr).replace(QLatin1String("[Sdrive]"), source.DevName);
    if (!offerFit(v, target, need, extra, size)) return false;
    // The shared settings are written only after the user took the offer, so a refusal leaves them
    // as clearFit did.
    FitToTarget = true;
    ScratchFolder = folder;
    ScratchBtn->setEnabled(!folder.isEmpty());
    return true;
}

// Lets the user change the folder picked by chooseDriveFit. The plan is not kept, so it is worked
// out again to check the new folder against it; a cancelled dialog or a refused folder keeps the
// old one.
void TClone::ScratchBtnCK()
{
    const TDrive *source = driveWith(acSource);
    const TDrive *target = driveWith(acTarget);
    logLine(true, QStringLiteral("TClone.ScratchBtnCK"), ScratchFolder);
    if (!source || !target || !FitToTarget) return;
    QString folder = dialogSeam().folderName(this, rfitscratchtitlestr, ScratchFolder);
    if (folder.isEmpty()) return;
    const QList<bool> all(source->Parts.Count() + 1, true);
    const TFitVerdict v = fitVerdict(driveDump(*source), *source, all, *target, true, false);
    // The folder chosen is kept only when it is on a third drive with room.
    if (acceptVerdict(scratchFolderVerdict(*DriveList, *source, *target, v.plan, folder)) && !folder.isEmpty())
        ScratchFolder = folder;
}

// For example, with box 4 at 600 pixels and a button of 150, the grow box gets 600 - 150 - 10 =
// 440.
int TClone::growRoom() const
{
    // From a set the final button stands beside it, right of box 4.
    return fileMode() ? Box4->width() - NextBtn->width() - 10 : Box2->width();
}

int TClone::belowBoxes() const
{
    int need = TRestore::belowBoxes();
    // The 8 is the gap that placeOwnControls leaves above the grow box, and 15 stays free below
    // it. With a grow box of 50 that makes 73, which counts only if the restore panel's own need
    // is smaller.
    if (GrowBox && Box4 && fileMode()) need = std::max(need, 8 + growHeight(growRoom()) + 15);
    return need;
}

void TClone::placeOwnControls()
{
    if (!GrowBox || !Box4 || !ScratchBtn) return;
    // Under the target's box: box 4 from a set, box 2 drive to drive.
    const QWidget *under = fileMode() ? static_cast<QWidget *>(Box4) : static_cast<QWidget *>(Box2);
    // The grow box gets its size first, because ScratchBtn is placed from its height. Under a box
    // that ends at 300, a grow box of 40 starts at 308 and the button at 354.
    fitGrowBox(growRoom());
    GrowBox->move(under->x(), under->y() + under->height() + 8);
    ScratchBtn->adjustSize();
    ScratchBtn->move(under->x(), GrowBox->y() + GrowBox->height() + 6);
}

// Only a clone from a set passes a file and the marks of box 3; drive to drive, the source and
// target are known by their actions on DriveList.
void TClone::NextBtnCK()
{
    logLine(true, QStringLiteral("TClone.NextBtnCK"), fileMode() ? RestoreFile : QString());
    if (fileMode())
        runOperation(acCloneF, RestoreFile, Box3Marks());
    else
        runOperation(acClone, QString());
}
