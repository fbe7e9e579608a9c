/*
 * Turns clicks in the four boxes into drive roles and partition ticks in DriveList, and a press of
 * the button into a started backup. A choice in box 1 or 3 clears the boxes after it, and the
 * button is enabled only when the destination in box 4 passes its free-space check. A network
 * share takes the place of a target drive: its folder is kept in DestShareFolder and no drive gets
 * acTarget. The handlers keep no drive pointers between clicks but look the roles up again through
 * driveWith.
 */
#include "backup.h"

#include "GTKlabel.h"
#include "backupset.h"
#include "checks.h"
#include "clone.h"
#include "confform.h"
#include "dialogs.h"
#include "drives.h"
#include "fdialog.h"
#include "il8nstrings.h"
#include "netshare.h"
#include "progressform.h"
#include "restore.h"
#include "settings.h"
#include "shareform.h"
#include "utilities.h"
#include "verify.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

using namespace il8nstrings;

QString BackFile;
TBack *BackPanel = nullptr;

namespace {

// A settings panel that does not exist counts as the option being off.
bool partSelectOn() { return SettingsPanel && SettingsPanel->PartSelect; }

// Gives nullptr when there is no list or no drive has the role, so callers test the result.
TDrive *driveWith(TActionType role)
{
    const int d = DriveList ? DriveList->IndexOfAction(role) : -1;
    return d >= 0 ? DriveList->Items(d) : nullptr;
}

// Box 3 offers every drive a backup of the chosen source may write to.
bool backupDriveOffered(const TDrive &drive)
{
    // Without a source there is nothing to judge the drive against; a known partition table is
    // then enough.
    const TDrive *src = driveWith(acSource);
    return src ? backupDriveVerdict(drive, *src).ok() : !drive.UnknownTable();
}

// A share chosen as the destination is let go when the choice changes.
void dropShareChoice()
{
    // The unmount needs the folder name, so it is emptied afterwards; with an empty name a second
    // call does nothing.
    if (!DestShareFolder.isEmpty()) unmountShare(DestShareFolder);
    DestShareFolder.clear();
}

} // namespace

bool runOperation(TWrenType kind, const QString &file, const QList<bool> &selectMap)
{
    // The confirmation window shows what will be overwritten; only what the
    // user confirmed is started.
    logLine(false, QStringLiteral("runOperation"), QString::number(int(kind)), file);
    if (!ConfirmOperation(kind, file)) return false;
    StartOperation(kind, file, selectMap);
    // NextBtnCK uses this result, passed on by saveIntoFolder, to decide whether a destination it
    // mounted stays mounted.
    return true;
}

TBack::TBack(QWidget *owner) : TBasePanel(owner)
{
    // The first panel built becomes the global one. The destructor clears the pointer only if it
    // names this panel, so destroying another instance leaves it alone.
    if (!BackPanel) BackPanel = this;
    // The base constructor has laid the boxes out before these types are set. Hints, bold rows,
    // PopulateBox1 and the picture's place all depend on them, hence the ResizeBoxes at the end.
    Box1->BoxType = bkBox1;
    Box2->BoxType = bkBox2;
    Box3->BoxType = bkBox3;
    Box4->BoxType = bkBox4;
    PartMsgShown = false;
    connect(Box1, &TWrenBox::rowClicked, this, &TBack::Box1CK);
    connect(Box2, &TWrenBox::rowClicked, this, &TBack::Box2CK);
    connect(Box3, &TWrenBox::rowClicked, this, &TBack::Box3CK);
    connect(Box4, &TWrenBox::rowClicked, this, &TBack::Box4CK);
    connect(NextBtn, &QPushButton::clicked, this, &TBack::NextBtnCK);
    // A click on a box 2 mark changes nothing by itself.
    connect(Box2, &TWrenCheckBox::markClicked, this, [this](int row) {
        logLine(true, QStringLiteral("TBack.Box2 mark"), QString::number(row));
        // Shows the stored flag again; value() gives false for a row that has no flag.
        Box2->setChecked(row, Box2->CheckFlags.value(row));
    });
    ResizeBoxes();
}

TBack::~TBack()
{
    if (BackPanel == this) BackPanel = nullptr;
}

// Drive roles in DriveList are not touched here; Box1CK clears them itself.
void TBack::ResetBoxes()
{
    dropShareChoice();
    // Box 1 keeps its rows and only loses its marks, while boxes 2 to 4 are emptied and disabled.
    ClearBox(1);
    ClearBox(2);
    ClearBox(3);
    ClearBox(4);
    // The choices are gone: nothing to save until they are made again.
    NextBtn->setEnabled(false);
}

void TBack::Box1CK()
{
    const int r = Box1->currentRow();
    logLine(true, QStringLiteral("TBack.Box1CK"), Box1->rowText(r));
    // The panels share the roles in DriveList, so the choices shown on the other tabs are dropped
    // before the roles behind them change.
    if (RestorePanel) RestorePanel->ResetBoxes();
    if (ClonePanel) ClonePanel->ResetBoxes();
    if (VerifyPanel) VerifyPanel->ResetBoxes();
    if (DriveList) DriveList->ClearAction(acNone);
    if (r < 0) return;
    dropShareChoice();
    ClearBox(2);
    ClearBox(3);
    ClearBox(4);
    NextBtn->setEnabled(false);
    // A second click on the ticked drive unticks it; the method then stops with boxes 2 to 4
    // empty.
    const bool checked = singleChoice(Box1, r);
    Box2Label->setEnabled(true);
    if (!checked) return;
    const QString text = Box1->rowText(r);
    const int d = DriveList ? DriveList->IndexOfDrive(text) : -1;
    if (d < 0) {
        internalError(1, QStringLiteral("TBack.Box1CK"), text);
        return;
    }
    // The role must be set first: PopulateBox2 finds the drive by it, and PopulateBox3 judges the
    // other drives against it.
    DriveList->Items(d)->Action = acSource;
    PopulateBox2();
    PopulateBox3();
}

void TBack::PopulateBox2()
{
    Box2->setEnabled(true);
    Box2->clearRows();
    if (TDrive *src = driveWith(acSource)) {
        for (const auto &p : src->Parts) {
            // The tick in the inventory and the mark of the row start out equal, whatever an
            // earlier choice left in Selected.
            p->Selected = true;
            Box2->addRow(p->Description(), true);
        }
    }
    FitScrollWidth(Box2);
}

void TBack::PopulateBox3()
{
    Box3->setEnabled(true);
    Box3Label->setEnabled(true);
    Box3->clearRows();
    if (DriveList)
        for (const auto &d : *DriveList)
            if (backupDriveOffered(*d)) Box3->addRow(d->ShortDesc(), false);
    // Added even when no drive qualifies. Box3CK recognises the row by this exact text.
    Box3->addRow(sharestrings::rsharerowstr, false);
    FitScrollWidth(Box3);
}

void TBack::Box2CK()
{
    const int r = Box2->currentRow();
    logLine(true, QStringLiteral("TBack.Box2CK"), Box2->rowText(r));
    if (r < 0) return;
    // Brings the visible mark back to the stored flag, so the toggle below starts from the flag
    // and not from what the view shows.
    Box2->setChecked(r, Box2->CheckFlags.value(r));
    if (partSelectOn()) {
        const QString text = Box2->rowText(r);
        TDrive *src = driveWith(acSource);
        // IndexOf expects the row to begin with the partition's name and a blank, so Description()
        // has to keep that form.
        const int p = src ? src->Parts.IndexOf(text) : -1;
        if (p < 0) {
            internalError(2, QStringLiteral("TBack.Box2CK"), text);
            return;
        }
        TPart *part = src->Parts[p];
        if (part->Imageable()) {
            // Flag, mark and Selected change together: a ticked ext4 partition has flag true, so
            // state is false and all three become false.
            const bool state = !Box2->CheckFlags.value(r);
            Box2->setRow(r, state);
            part->Selected = state;
        } else {
            // Boot areas, extended and swap partitions always go along.
            Box2->setRow(r, true);
        }
    } else if (!PartMsgShown) {
        WrenMsg(rparteditcapstr, {rparteditstr}, mtInformation, {mbOK});
        PartMsgShown = true;
    }
}

void TBack::Box3CK()
{
    const int r = Box3->currentRow();
    logLine(true, QStringLiteral("TBack.Box3CK"), Box3->rowText(r));
    if (r < 0) return;
    // The old target goes first, so unticking the row or failing to find its drive leaves no
    // target behind.
    if (DriveList) DriveList->ClearAction(acTarget);
    ClearBox(4);
    NextBtn->setEnabled(false);
    dropShareChoice();
    if (!singleChoice(Box3, r)) return;
    const QString text = Box3->rowText(r);
    // Tested before the drive lookup, because this row names no drive and would end in the
    // internal error.
    if (text == sharestrings::rsharerowstr) {
        chooseShare(r);
        return;
    }
    const int d = DriveList ? DriveList->IndexOfDrive(text) : -1;
    if (d < 0) {
        internalError(5, QStringLiteral("TBack.Box3CK"), text);
        return;
    }
    DriveList->Items(d)->Action = acTarget;
    PopulateBox4();
}

void TBack::chooseShare(int row)
{
    TShareMount mount;
    if (!askForShare(this, mount)) {
        // Without a mount the row loses its tick again, and box 4 stays empty as Box3CK left it.
        refuseRow(Box3, row);
        return;
    }
    DestShareFolder = mount.folder;
    // Box 4 holds the share's folder, chosen at once.
    Box4Label->setEnabled(true);
    Box4->setEnabled(true);
    Box4->addRow(mount.url, false);
    FitScrollWidth(Box4);
    // Setting the current row sends no click, so Box4CK is called directly. It reads the current
    // row and, as the new row's flag is false, ticks it.
    Box4->setCurrentRow(0);
    Box4CK();
}

bool TBack::shareHasRoom()
{
    const TShareMount *share = destinationShare();
    if (!share || !DriveList) return false;
    QString error;
    const int64_t avail = shareFreeKiB(share->folder, error);
    // A negative size means the free space could not be read; after the message Box4CK unticks the
    // row.
    if (avail < 0) {
        WrenMsg(rerrorstr, {QString(sharestrings::rsharegonestr).replace("[share]", share->url).replace("[folder]", share->folder), error},
                mtError, {mbOK});
        return false;
    }
    return DriveList->CheckSpaceAt(share->url, avail);
}

void TBack::PopulateBox4()
{
    // ClearBox disables the box and its caption, so both are enabled again after it.
    ClearBox(4);
    NextBtn->setEnabled(false);
    Box4Label->setEnabled(true);
    Box4->setEnabled(true);
    if (TDrive *dst = driveWith(acTarget)) {
        if (!dst->Parts.isEmpty()) {
            for (const auto &p : dst->Parts)
                if (destinationPartVerdict(*p).ok()) Box4->addRow(p->Description(), false);
            FitScrollWidth(Box4);
        }
    }
}

void TBack::Box4CK()
{
    const int r = Box4->currentRow();
    logLine(true, QStringLiteral("TBack.Box4CK itemindex "), QString::number(r));
    logLine(true, QStringLiteral("TBack.Box4CK"), Box4->rowText(r));
    // Off until this click has been judged; the early returns below rely on it.
    NextBtn->setEnabled(false);
    if (r < 0) return;
    if (!singleChoice(Box4, r)) return;
    if (destinationShare()) {
        if (shareHasRoom()) NextBtn->setEnabled(true);
        else refuseRow(Box4, r);
        return;
    }
    TDrive *dst = driveWith(acTarget);
    if (!dst) {
        internalError(6, QStringLiteral("TBack.Box4CK"));
        return;
    }
    // On the target drive Selected marks the destination, which NextBtnCK looks for, so ticks from
    // an earlier choice must go.
    for (const auto &p : dst->Parts) p->Selected = false;
    const QString text = Box4->rowText(r);
    const int p = dst->Parts.IndexOf(text);
    if (p < 0) {
        internalError(11, QStringLiteral("TBack.Box4CK"), text);
        return;
    }
    TPart *part = dst->Parts[p];
    // CheckSpace takes no argument and reads the choice from the inventory, so the tick is set
    // before the call and taken back on refusal.
    part->Selected = true;
    if (DriveList->CheckSpace()) {
        NextBtn->setEnabled(true);
    } else {
        refuseRow(Box4, r);
        part->Selected = false;
    }
}

bool TBack::insideMount(const QString &path, const QString &mountPoint)
{
    // The leading :: picks the free function; without it the method would call itself without end.
    return ::insideMount(path, mountPoint);
}

void TBack::NextBtnCK()
{
    const QString method = QStringLiteral("TBack.NextBtnCK");
    if (const TShareMount *share = destinationShare()) {
        // The share stays mounted while it is the choice.
        saveIntoFolder(nullptr, share->folder);
        return;
    }
    TDrive *dst = driveWith(acTarget);
    if (!dst) {
        internalError(6, method);
        return;
    }
    TPart *dest = nullptr;
    for (const auto &p : dst->Parts)
        if (p->Selected) dest = p.get();
    if (!dest) {
        internalError(11, method);
        return;
    }
    QString mountPoint;
    // False when the partition was mounted already; such a mount is left in place below.
    const bool mountedHere = dest->Mount(mountPoint, true);
    // Mount has told the user why; there is no folder to save into.
    if (mountPoint.isEmpty()) return;
    // A destination mounted for a save that does not start is not left
    // mounted (a started run unmounts it when its window closes).
    if (!saveIntoFolder(dest, mountPoint) && mountedHere) dest->Unmount();
}

bool TBack::saveIntoFolder(const TPart *dest, const QString &mountPoint)
{
    const QString name = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    // A place outside the destination (one of the dialog's "Places") is
    // refused, and the dialog comes back at once in the destination with the
    // name typed, until a place on it is chosen or the user cancels.
    QString path;
    QString proposed = name;
    for (;;) {
        path = dialogSeam().saveFileName(this, rnextstr, mountPoint, proposed,
                                         QStringLiteral("Backup file (*.backup)"));
        // An empty path is the dialog's cancel, and NextBtnCK then unmounts what it mounted.
        if (path.isEmpty()) return false;
        if (acceptVerdict(saveFolderVerdict(path, mountPoint))) break;
        proposed = QFileInfo(path).fileName();
    }
    // The images of a fat32 destination are split whatever the setting.
    const TBackSet mode = dest ? backupModeFor(BackSet, *dest) : BackSet;
    // An old set's file chosen in the dialog names that set.
    const QString fileName = setBaseName(path) + ".backup";
    // Judges the final name and mode, so it comes after both have been worked out.
    if (!acceptVerdict(setNameVerdict(fileName, mountPoint, driveWith(acSource), mode))) return false;
    if (!acceptVerdict(replaceSetVerdict(fileName))) return false;
    // Set only after the verdicts are accepted, so a refusal keeps the previous name. A cancel in
    // the confirmation window comes later and leaves the new one.
    BackFile = fileName;
    logLine(true, QStringLiteral("BackFile"), BackFile);
    return runOperation(acBackup, BackFile);
}
