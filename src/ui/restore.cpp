/*
 * Takes the user through a restore in dependent steps: a drive or network share, the partition and
 * backup file on it, what to write from the set, and the drive it goes to. Each click clears all
 * that rests on the earlier choice before it works out the next box, so a stale choice can't reach
 * the final button. The steps share RestoreFile, BackupDrive and the acSource and acTarget roles
 * kept in DriveList, and the later ones read what the earlier ones set. A target too small for the
 * saved layout is accepted only with a fitted one, and that plan is worked out again before the
 * run starts.
 */
#include "restore.h"

#include "buttonkeys.h"
#include "GTKlabel.h"
#include "backup.h"
#include "backupset.h"
#include "checks.h"
#include "clone.h"
#include "drivechecks.h"
#include "drives.h"
#include "dialogs.h"
#include "fdialog.h"
#include "fittarget.h"
#include "il8nstrings.h"
#include "netshare.h"
#include "noteform.h"
#include "pixmaps.h"
#include "settings.h"
#include "targetprep.h"
#include "textmeasure.h"
#include "shareform.h"
#include "utilities.h"
#include "layoutplan.h"
#include "verify.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>

#include <algorithm>

using namespace il8nstrings;

TRestore *RestorePanel = nullptr;

TRestore::TRestore(QWidget *owner) : TBasePanel(owner)
{
    // The clone and verify panels are restore panels too; only the first
    // plain restore panel is the program's RestorePanel.
    Box1->BoxType = reBox1;
    Box2->BoxType = reBox2;
    Box3->BoxType = reBox3;
    PartMsgShown = false;

    TitleLabel->FitCaption(rresttitlestr);
    setCaption(Box1Label, rrestbox1str);
    setCaption(Box2Label, rrestbox2str);
    setCaption(Box3Label, rrestbox3str);
    NextBtn->setText(buttonCaption(rresttabstr));
    const QPixmap pix = loadPixmap(QStringLiteral("restore.png"));
    Image->setPixmap(pix);
    if (!pix.isNull()) Image->resize(pix.size());

    // Box 3 lists partitions of the backup.
    Box3->OwnerDrawn = true;
    setHintKind(Box3, hkPart);

    // The destination is only shown, not marked, so a plain list takes the place of the fourth
    // check box list. Box4 is null from here on, and code shared with derived panels has to test
    // Box4 and DestList before it uses either.
    delete Box4;
    Box4 = nullptr;
    DestList = new TWrenListBox(this);
    DestList->setObjectName(QStringLiteral("DestList"));
    DestList->BoxType = reBox4;
    DestList->resize(Box1->size());
    attachBox(DestList, hkList, true);
    DestList->setEnabled(false);
    setCaption(Box4Label, rrestbox4str);
    NextAnchor = baDestList;

    auto makeLabel = [this](const char *name, const QString &text) {
        auto *l = new TLabelGTK(this);
        l->setObjectName(QLatin1String(name));
        l->FitCaption(text);
        l->setEnabled(false);
        l->hide();
        return l;
    };
    BackupDateLabel = makeLabel("BackupDateLabel", rrestdatestr + ":");
    TimeNowLabel = makeLabel("TimeNowLabel", rtimenowstr + ":");
    BackupDateValue = makeLabel("BackupDateValue", QString());
    TimeNowValue = makeLabel("TimeNowValue", QString());
    ViewNoteBtn = new QPushButton(buttonCaption(rnotebtnstr), this);
    ViewNoteBtn->setObjectName(QStringLiteral("ViewNoteBtn"));
    ViewNoteBtn->setEnabled(false);
    ViewNoteBtn->hide();
    ExtraLabel = makeLabel("ExtraLabel", rexiststr);
    GrowBox = new QCheckBox(rfitgrowstr, this);
    GrowBox->setObjectName(QStringLiteral("GrowBox"));
    GrowBox->setAccessibleName(rfitgrowstr);
    GrowBox->setEnabled(false);
    // GrowToFill follows the box through this handler alone in this code, so unchecking the box
    // elsewhere also takes the choice back.
    connect(GrowBox, &QCheckBox::toggled, this, [](bool on) { GrowToFill = on; });

    setTabOrder(Box3, DestList);
    setTabOrder(DestList, GrowBox);
    setTabOrder(GrowBox, ViewNoteBtn);
    setTabOrder(ViewNoteBtn, NextBtn);

    connect(Box1, &TWrenBox::rowClicked, this, &TRestore::Box1CK);
    // The derived panels give boxes 2 and 3 and the button their own rules.
    connect(Box2, &TWrenBox::rowClicked, this, [this] { Box2CK(); });
    connect(Box3, &TWrenBox::rowClicked, this, [this] { Box3CK(); });
    connect(NextBtn, &QPushButton::clicked, this, [this] { NextBtnCK(); });
    // A click on a box 3 mark decides nothing by itself.
    connect(Box3, &TWrenCheckBox::markClicked, this,
            [this](int row) { Box3->setChecked(row, Box3->CheckFlags.value(row)); });
    connect(ViewNoteBtn, &QPushButton::clicked, this, &TRestore::ViewNote);
    if (!RestorePanel) RestorePanel = this;
    // Comes last because the sizes it leads to are measured on the labels, the note button and the
    // grow box made above.
    ApplyFontSize();
}

TRestore::~TRestore()
{
    if (RestorePanel == this) RestorePanel = nullptr;
}

void TRestore::afterFontSize()
{
    // A size change can be asked for while the labels are not there yet.
    if (!BackupDateLabel) return;
    for (TLabelGTK *l : {BackupDateLabel, BackupDateValue, TimeNowLabel, TimeNowValue})
        l->FitCaption(l->text());
    // Both captions get the wider one's width, so that the two values, placed to the right of the
    // first caption, stand in one column clear of both.
    const int w = std::max(BackupDateLabel->width(), TimeNowLabel->width());
    BackupDateLabel->resize(w, BackupDateLabel->height());
    TimeNowLabel->resize(w, TimeNowLabel->height());
    const QFont f = font();
    ViewNoteBtn->resize(textWidth(rnotebtnstr, f) + 20, textHeight(rnotebtnstr, f) + 14);
}

// Returns the largest of several needs, since the two columns under the boxes are filled
// independently. With date labels 20 high and a note button 34 high, the dates take 10 + 20 + 5 +
// 20 = 55 and need 70 with the margin. The button needs 20 + 34 + 15 = 69 beside them, but 55 + 8
// + 34 + 15 = 112 below them. The offsets repeat those in placeInfo and placeOwnControls and must
// change together with them.
int TRestore::belowBoxes() const
{
    int need = TBasePanel::belowBoxes();
    if (!BackupDateLabel) return need;
    // The set's dates under box 3, View Note beside them (or below them
    // when box 3 is too narrow for both), a margin below.
    const int dates = 10 + BackupDateLabel->height() + 5 + TimeNowLabel->height();
    need = std::max(need, dates + 15);
    need = std::max(need, noteBesideDates() ? 20 + ViewNoteBtn->height() + 15 : dates + 8 + ViewNoteBtn->height() + 15);
    // The destination's caption line, the grow box, the button below them.
    // (Measured as they will be wrapped to the list's width.)
    if (GrowBox && DestList && ExtraLabel) {
        // Dates that reach into the second column push both below them.
        const int extra = textHeight(extraText(), font()) + 4;
        const int top = datesReachColumn2() ? dates + 6 + extra : extra;
        need = std::max(need, top + growHeight(DestList->width()) + 10 + NextBtn->height() + 15);
    }
    return need;
}

// Works from the bottom of box 3 downwards, each control placed from the one before it, so the
// order of the moves matters. It has to run again whenever the boxes move or a value's width
// changes.
void TRestore::placeInfo()
{
    if (!BackupDateLabel || !Box3) return;
    const int below = Box3->y() + Box3->height();
    BackupDateLabel->move(Box1->x(), below + 10);
    TimeNowLabel->move(Box1->x(), BackupDateLabel->y() + BackupDateLabel->height() + 5);
    BackupDateValue->move(BackupDateLabel->x() + BackupDateLabel->width() + 15, BackupDateLabel->y());
    TimeNowValue->move(BackupDateValue->x(), TimeNowLabel->y());
    if (noteBesideDates())
        ViewNoteBtn->move(BackupDateValue->x() + BackupDateValue->width() + 45, below + 20);
    else
        ViewNoteBtn->move(Box1->x(), TimeNowLabel->y() + TimeNowLabel->height() + 8);
}

int TRestore::datesWidth() const
{
    // Measured with a date of the longest kind while none is shown.
    const int date = std::max({BackupDateValue->width(), TimeNowValue->width(),
                               textWidth(QStringLiteral("30 Dec 2026, 10:00"), font())});
    return BackupDateLabel->width() + 15 + date;
}

// With box 1 at 400 and the dates at 300, a button 80 wide needs 300 + 45 + 80 = 425, more than
// the 410 there is, so it goes below. belowBoxes and placeInfo both ask here, which keeps the
// reserved height and the real position in step.
bool TRestore::noteBesideDates() const
{
    // Up to the gap before the second column.
    return datesWidth() + 45 + ViewNoteBtn->width() <= Box1->width() + 10;
}

bool TRestore::datesReachColumn2() const { return datesWidth() > Box1->width() + 10; }

// The text is wrapped here by hand, so the check mark, its spacing and 6 spare pixels come off the
// width first. A width of 300 with a mark of 16 and a spacing of 6 leaves 272 for the words. The
// floor of 60 keeps a very narrow or not yet sized list from giving a zero or negative width.
QString TRestore::growText(int width) const
{
    const QStyle *style = GrowBox->style();
    const int mark = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, GrowBox)
                     + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, GrowBox) + 6;
    return wrapWords(rfitgrowstr, GrowBox->font(), std::max(width - mark, 60));
}

// Predicts the height for belowBoxes without touching the box itself; the mark's own height counts
// when it is taller than the text.
int TRestore::growHeight(int width) const
{
    const int mark = GrowBox->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, GrowBox);
    return std::max(textHeight(growText(width), GrowBox->font()), mark) + 6;
}

QString TRestore::extraText() const { return wrapWords(rexiststr, font(), DestList->width()); }

void TRestore::fitGrowBox(int width)
{
    GrowBox->setText(growText(width));
    GrowBox->adjustSize();
}

// Places three controls in a chain, caption, grow box and button, each from the bottom of the one
// above. It reads the position placeInfo gave TimeNowLabel, so the dates have to be in place first
// when they reach into this column.
void TRestore::placeOwnControls()
{
    // The grow box under the destination's caption line.
    if (!GrowBox || !DestList || !ExtraLabel) return;
    // In as many lines as the destination's width takes, the final button
    // below it.
    // The destination's caption line, as wide as the list.
    ExtraLabel->FitCaption(extraText());
    fitGrowBox(DestList->width());
    // Dates that reach into the second column: the caption line goes below
    // them, never over them.
    const int underList = DestList->y() + DestList->height();
    const int underDates = TimeNowLabel->y() + TimeNowLabel->height() + 6;
    ExtraLabel->move(ExtraLabel->x(), datesReachColumn2() ? std::max(underList, underDates) : underList);
    const int top = ExtraLabel->y() + ExtraLabel->height() + 4;
    GrowBox->move(DestList->x(), top);
    NextBtn->move(NextBtn->x(), GrowBox->y() + GrowBox->height() + 10);
}

void TRestore::afterResize()
{
    placeInfo();
    RefreshBox3Caption();
}

// The path gets only the width that the fixed caption leaves within box 1, so it is shortened anew
// after each resize. While the label is disabled no set is shown and nothing happens, which is why
// PopulateBox3 enables the label before it calls this.
void TRestore::RefreshBox3Caption()
{
    if (!Box3Label || !Box3Label->isEnabled()) return;
    const QFont f = font();
    const QString path = shortenPath(RestoreFile, f, Box1->width() - textWidth(rrestbox3str, f));
    setCaption(Box3Label, rrestbox3str + " " + path);
}

// Showing needs RestoreFile and BackupDate to be those of the chosen set. The current time is
// taken once at this call and does not run on. The note button appears only if the set has a note
// file, and hiding skips that lookup. The values change width, so the positions are worked out
// again at the end.
void TRestore::ShowBackupInfo(bool show)
{
    if (!BackupDateLabel) return;
    if (show) {
        BackupDateValue->FitCaption(BackupDate);
        TimeNowValue->FitCaption(backupDateText(QDateTime::currentDateTime()));
    }
    for (QWidget *w : {static_cast<QWidget *>(BackupDateLabel), static_cast<QWidget *>(BackupDateValue),
                       static_cast<QWidget *>(TimeNowLabel), static_cast<QWidget *>(TimeNowValue)}) {
        w->setEnabled(show);
        w->setVisible(show);
    }
    const bool note = show && QFileInfo::exists(noteFileName(RestoreFile));
    ViewNoteBtn->setEnabled(note);
    ViewNoteBtn->setVisible(note);
    placeInfo();
}

bool TRestore::Box3Checked(int i) const
{
    return Box3 && i >= 0 && i < Box3->count() && Box3->isChecked(i);
}

// Takes the panel back to its state before the first choice, including the unmounting of a share
// it had mounted for the set.
void TRestore::ResetBoxes()
{
    dropSetShare();
    clearFit();
    ClearBox(1);
    ClearBox(2);
    ClearBox(3);
    if (DestList) ClearBox(40);
    ShowBackupInfo(false);
    // Nothing is chosen any more: the button would start on what was.
    NextBtn->setEnabled(false);
}

void TRestore::resetOtherPanels()
{
    if (BackPanel) BackPanel->ResetBoxes();
    if (ClonePanel) ClonePanel->ResetBoxes();
    if (VerifyPanel) VerifyPanel->ResetBoxes();
}

// Lists only the partitions that can be imaged, so a row number is no index into Parts. If the
// second of three partitions is left out, row 1 is Parts[2]; readSetOfRow therefore looks the
// partition up by its text.
void TRestore::PopulateBox2()
{
    Box2->setEnabled(true);
    Box2->clearRows();
    const int d = DriveList ? DriveList->IndexOfAction(acSource) : -1;
    if (d >= 0)
        for (const auto &p : DriveList->Items(d)->Parts)
            if (p->Imageable()) Box2->addRow(p->Description(), false);
    FitScrollWidth(Box2);
}

// Starts the whole chain afresh: the other panels are reset, the drive roles cleared and a mounted
// share dropped before the new row is looked at. A click that leaves the row unmarked ends there,
// with everything below it empty. For the share row no drive is given the acSource role, and later
// steps have to cope with there being none.
void TRestore::Box1CK()
{
    const int r = Box1->currentRow();
    logLine(true, className() + ".Box1CK", Box1->rowText(r));
    resetOtherPanels();
    if (DriveList) DriveList->ClearAction(acNone);
    if (r < 0) return;
    dropSetShare();
    clearFit();
    ClearBox(2);
    ClearBox(3);
    if (Box4) ClearBox(4);
    if (DestList) ClearBox(40);
    ShowBackupInfo(false);
    NextBtn->setEnabled(false);
    const bool checked = singleChoice(Box1, r);
    Box2Label->setEnabled(true);
    if (!checked) return;
    const QString text = Box1->rowText(r);
    if (text == sharestrings::rsharerowstr) {
        chooseSetShare(r);
        return;
    }
    const int d = DriveList ? DriveList->IndexOfDrive(text) : -1;
    if (d < 0) {
        internalError(noDriveError(), className() + ".Box1CK", text);
        return;
    }
    // The role has to be set first, because PopulateBox2 finds its drive by it.
    DriveList->Items(d)->Action = acSource;
    PopulateBox2();
}

// ---------------------------------------------------------------------------
// Box 2: the partition holding the set, the set and its destination

namespace {

bool partSelectOn() { return SettingsPanel && SettingsPanel->PartSelect; }

TDrive *driveWith(TActionType role) { return DriveList ? DriveList->DriveWithAction(role) : nullptr; }

void dropTargets()
{
    if (DriveList) DriveList->DropAction(acTarget);
}

// What the set's table takes on target as saved, in KiB: a restore keeps
// the saved last usable sector, so the target is larger only beyond the
// drive the set was taken of.
int64_t savedTableKiB(const QStringList &dump, const TDrive &target)
{
    return sectorsToKiB(std::max<int64_t>(sectorsNeeded(dump, false, target.SectorSize), 0), target.SectorSize);
}

} // namespace

// Box 2 gets a single row holding the share's address, and readSetOfRow later tells a share from a
// partition by that same text. SetShareFolder records that this panel has a mount to undo, which
// dropSetShare does.
void TRestore::chooseSetShare(int row)
{
    TShareMount mount;
    if (!askForShare(this, mount)) {
        refuseRow(Box1, row);
        return;
    }
    SetShareFolder = mount.folder;
    Box2->setEnabled(true);
    Box2->clearRows();
    Box2->addRow(mount.url, false);
    FitScrollWidth(Box2);
}

void TRestore::dropSetShare()
{
    if (!SetShareFolder.isEmpty()) unmountShare(SetShareFolder);
    SetShareFolder.clear();
}

// Callers go by the result and not by RestoreFile: a cancelled dialog leaves it empty, but a file
// outside the folder is still in it when false is returned.
bool TRestore::openSetIn(const QString &folder)
{
    RestoreFile.clear();
    const QString path = dialogSeam().openFileName(this, rrestfiletitlestr, folder, QStringLiteral("Backup files (*.backup)"));
    if (path.isEmpty()) return false;
    RestoreFile = path;
    if (TBack::insideMount(path, folder)) return true;
    WrenMsg(rwrongparttitle, {rwrongpartmsg1, path, rwrongpartmsg2 + " " + folder, rwrongpartmsg3}, mtInformation,
            {mbOK});
    return false;
}

// Gets a set from the clicked row, either on the mounted share or on a partition of the source
// drive. noSourceError is the number reported when no drive has the source role, so that each
// caller can pass its own; Box2CK passes 14. On a refusal the row is handed to refuseRow here, and
// the caller only has to stop.
bool TRestore::readSetOfRow(int r, int noSourceError)
{
    const QString method = className() + ".Box2CK";
    if (const TShareMount *share = setShare(); share && Box2->rowText(r) == share->url) {
        if (openSetIn(share->folder) && ReadBackupFile(readsSetForClone())) return true;
        refuseRow(Box2, r);
        return false;
    }
    TDrive *src = driveWith(acSource);
    if (!src) {
        internalError(noSourceError, method);
        return false;
    }
    const QString text = Box2->rowText(r);
    const int p = src->Parts.IndexOf(text);
    if (p < 0) {
        internalError(15, method, text);
        return false;
    }
    TPart *part = src->Parts[p];
    const int d = DriveList->IndexOfDrive(text);
    // The order counts: the partition is judged before GetFile mounts it, and the file is read
    // only once GetFile has put its path in RestoreFile. The first failure skips the rest.
    const bool read = setPartitionVerdict(*part).ok() && GetFile(d, p)
                      && ReadBackupFile(readsSetForClone());
    if (!read) {
        refuseRow(Box2, r);
        return false;
    }
    // After a successful read exactly one partition of the source is selected, the one holding the
    // set. setFolderHoldsScratch finds it by this flag.
    for (const auto &q : src->Parts) q->Selected = false;
    part->Selected = true;
    return true;
}

// The button is enabled only at the very end, when a set has been read, a destination found and
// both questions about it passed. If either question fails, the boxes, the dates and the target
// role are all taken back.
void TRestore::Box2CK()
{
    const int r = Box2->currentRow();
    logLine(true, QStringLiteral("TRestore.Box2CK"), Box2->rowText(r));
    clearFit();
    ClearBox(3);
    if (DestList) ClearBox(40);
    NextBtn->setEnabled(false);
    ShowBackupInfo(false);
    if (r < 0) return;
    if (!singleChoice(Box2, r)) return;
    if (!readSetOfRow(r, 14)) return;

    TDrive *dest = FindDestination();
    if (!dest) {
        refuseRow(Box2, r);
        return;
    }
    dropTargets();
    // PopulateBox4 looks for the drive with this role, and chooseFit plans with the marks in box
    // 3, so the role and PopulateBox3 both come before them.
    dest->Action = acTarget;
    PopulateBox3();
    ShowBackupInfo(true);
    PopulateBox4();
    // The drive has another name than at backup time: asked first; then a
    // drive too small for the set's layout takes it only fitted.
    if (!acceptVerdict(renamedDriveVerdict(*BackupDrive, *dest)) || !chooseFit(*dest)) {
        clearFit();
        ClearBox(3);
        if (DestList) ClearBox(40);
        ShowBackupInfo(false);
        dropTargets();
        return;
    }
    NextBtn->setEnabled(true);
}

// The drive comes back through target, which stays null when restoreTargetVerdict finds none; the
// verdict itself goes to acceptVerdict. Null is also the answer without a read set, so a caller
// that got a drive may rely on BackupDrive.
TDrive *TRestore::FindDestination() const
{
    if (!BackupDrive || !DriveList) return nullptr;
    logLine(false, QStringLiteral("TRestore.FindDestination"), BackupDrive->Model, BackupDrive->Serial);
    TDrive *target = nullptr;
    acceptVerdict(restoreTargetVerdict(*DriveList, *BackupDrive, driveWith(acSource), target));
    return target;
}

// The indexes are checked before anything is disabled, so an early return leaves the windows as
// they were. From there on each path runs to the end, where the main window and box 2 are enabled
// again. A failed mount shows as an empty mountPoint and gives false.
bool TRestore::GetFile(int driveIndex, int partIndex)
{
    logLine(false, QStringLiteral("TRestore.GetFile"), QString::number(driveIndex), QString::number(partIndex));
    if (!DriveList || driveIndex < 0 || driveIndex >= DriveList->Count()) return false;
    TDrive *drive = DriveList->Items(driveIndex);
    if (partIndex < 0 || partIndex >= drive->Parts.Count()) return false;
    QWidget *main = mainWindow();
    if (main) main->setEnabled(false);
    Box2->setEnabled(false);
    RestoreFile.clear();
    bool result = false;
    QString mountPoint;
    drive->Parts[partIndex]->Mount(mountPoint, true);
    if (!mountPoint.isEmpty()) {
        const QString path = dialogSeam().openFileName(this, rrestfiletitlestr, mountPoint,
                                                       QStringLiteral("Backup files (*.backup)"));
        if (!path.isEmpty()) {
            RestoreFile = path;
            result = acceptVerdict(setFileVerdict(path, mountPoint));
        }
    }
    if (main) main->setEnabled(true);
    Box2->setEnabled(true);
    return result;
}

// ---------------------------------------------------------------------------
// Box 3: the contents of the set, and the destination list

void TRestore::PopulateBox3()
{
    // The verify list has no row for the partition table and starts without marks. In the other
    // lists row 0 is the table, so the partition in row 3 is Parts[2].
    const bool verify = Box3->BoxType == veBox3;
    Box3->clearRows();
    if (!verify) Box3->addRow(rrestptable, true);
    if (BackupDrive)
        for (const auto &p : BackupDrive->Parts) Box3->addRow(p->Description(), !verify && p->Selected);
    FitScrollWidth(Box3);
    Box3->setEnabled(true);
    Box3Label->setEnabled(true);
    RefreshBox3Caption();
}

void TRestore::PopulateBox4()
{
    logLine(false, QStringLiteral("TRestore.PopulateBox4"));
    if (!DestList) return;
    DestList->clear();
    DestList->setEnabled(true);
    TDrive *dest = driveWith(acTarget);
    if (!dest) {
        internalError(18, QStringLiteral("TRestore.PopulateBox4"));
        return;
    }
    for (const auto &p : dest->Parts) DestList->addRow(p->Description());
    FitListScrollWidth(DestList);
    if (ExtraLabel) {
        ExtraLabel->setEnabled(true);
        ExtraLabel->show();
    }
    Box4Label->setEnabled(true);
    setCaption(Box4Label, rrestbox4str + " " + dest->IdentText());
}

// The marks are in row order, so where the list has a table row entry 0 is the table and a set of
// three partitions gives four entries.
QList<bool> TRestore::Box3Marks() const
{
    QList<bool> marks;
    for (int i = 0; i < Box3->count(); ++i) marks << Box3->isChecked(i);
    return marks;
}

void TRestore::Box3CK()
{
    const int r = Box3->currentRow();
    logLine(true, QStringLiteral("TRestore.Box3CK"), Box3->rowText(r));
    if (r < 0) return;
    while (Box3->CheckFlags.size() < Box3->count()) Box3->CheckFlags.append(false);
    // CheckFlags holds the marks that were decided, so the shown mark is first put back to it.
    // Only the rules below may then change it.
    Box3->setChecked(r, Box3->CheckFlags.value(r));
    if (!partSelectOn()) {
        if (!PartMsgShown) {
            WrenMsg(rparteditcapstr, {rparteditstr}, mtInformation, {mbOK});
            PartMsgShown = true;
        }
        return;
    }
    if (r == 0) {
        // A fitted layout is a new table.
        if (FitToTarget) {
            Box3->setRow(0, true);
            WrenMsg(rparttablestr, {rfittablekeptstr}, mtInformation, {mbOK});
            return;
        }
        // The table may be left out only if the target already has the same one. A marked row is
        // unmarked when TableUnchanged says so and stays marked otherwise; an unmarked row becomes
        // marked either way.
        Box3->setRow(0, TableUnchanged() ? !Box3->CheckFlags.value(0) : true);
        // Growing the partitions needs the table written.
        if (TDrive *dest = driveWith(acTarget)) offerGrow(*dest, savedTableKiB(setDump(RestoreFile), *dest));
        // An extended partition is part of the table.
        for (int k = 1; k < Box3->count() && BackupDrive && k - 1 < BackupDrive->Parts.Count(); ++k)
            if (followsTable(*BackupDrive->Parts[k - 1])) Box3->setRow(k, Box3->CheckFlags.value(0));
        return;
    }
    if (!BackupDrive || r - 1 >= BackupDrive->Parts.Count()) return;
    const TPart *part = BackupDrive->Parts[r - 1];
    bool mark = false;
    // Whether a partition may be toggled depends on the table's mark as well as on the partition,
    // so row 0 is passed along.
    const TVerdict rule = restoreMarkVerdict(*part, Box3->CheckFlags.value(0), mark);
    if (rule.ok()) {
        Box3->setRow(r, !Box3->CheckFlags.value(r));
        return;
    }
    // The row keeps the mark the rule gives it, and says why.
    Box3->setRow(r, mark);
    acceptVerdict(rule);
}

// ---------------------------------------------------------------------------
// The partition table comparison

bool TRestore::sameTable(const QStringList &saved, const QString &savedDrive, const QStringList &current,
                         const QString &currentDrive, QStringList &why)
{
    // The leading colons reach the free function; without them the method would call itself.
    return ::sameTable(saved, savedDrive, current, currentDrive, why);
}

// False keeps the table marked for writing, so that is also the answer when there is no target to
// compare with.
bool TRestore::TableUnchanged()
{
    TDrive *dest = driveWith(acTarget);
    if (!dest) {
        internalError(18, rsyserrmsg18a);
        return false;
    }
    return acceptVerdict(tableUnchangedVerdict(RestoreFile, BackupDrive ? BackupDrive->DevName : QString(), *dest));
}

// ---------------------------------------------------------------------------
// The note viewer and the final button

void TRestore::ViewNote()
{
    logLine(true, className() + ".ViewNote", noteFileName(RestoreFile));
    // A link or a special file in the note's place has been refused.
    QString note;
    // Leaves before the main window is disabled, as nothing would enable it again on this path.
    if (!readNote(RestoreFile, note)) return;
    QWidget *main = mainWindow();
    if (main) main->setEnabled(false);
    auto *form = new TNoteForm(this);
    form->setupViewer(rnotebtnstr, note);
    dialogSeam().execModal(form);
    delete form;
    if (main) main->setEnabled(true);
}

void TRestore::NextBtnCK()
{
    logLine(true, QStringLiteral("TRestore.NextBtnCK"), RestoreFile);
    // Box 3 can be changed after the fit was agreed to, so the plan is tested against the marks as
    // they are now.
    if (!fitStillHolds()) return;
    runOperation(acRestore, RestoreFile, Box3Marks());
}

// ---------------------------------------------------------------------------
// Fitting the layout onto a target of another size

void TRestore::clearFit()
{
    clearFitChoice();
    if (!GrowBox) return;
    // A checked box that is unchecked here also sets GrowToFill to false through its handler.
    GrowBox->setChecked(false);
    GrowBox->setEnabled(false);
}

// Both sizes are in KiB. A target of 1048576 with 1047000 needed has 1576 to spare and gets the
// offer; with 1047800 needed only 776 are left and it does not. A withdrawn offer also unchecks
// the box, so GrowToFill can't stay on behind a disabled control. A fitted layout gets no offer.
void TRestore::offerGrow(const TDrive &target, int64_t needed)
{
    if (!GrowBox) return;
    // Room beyond the layout's end (a MiB at least) the partitions may grow
    // into; on the Restore tab only with the table written.
    const bool table = !DestList || Box3Checked(0);
    const bool offered = table && !FitToTarget && target.SizeBlocks - needed >= 1024;
    if (!offered) GrowBox->setChecked(false);
    GrowBox->setEnabled(offered);
}

// True only if a fitted layout exists and the user answered Yes to it. The refusal is taken by
// value because its last line is replaced with the plan's own reason when there is one.
bool TRestore::offerFit(const TFitVerdict &v, const TDrive &target, const QString &need, const QStringList &extra,
                        TVerdict refusal)
{
    const QString drive = target.DevName;
    if (v.need == fnFitted) {
        QStringList lines{QString(need).replace(QLatin1String("[Tdrive]"), drive), rfitlayoutstr};
        lines << planLines(v.plan, drive + target.PartPrefix) << extra;
        lines << QString(rfitaskstr).replace(QLatin1String("[Tdrive]"), drive);
        return WrenMsg(rfitofferstr, lines, mtConfirmation, {mbYes, mbNo}) == mrYes;
    }
    // The data itself does not fit: by how much, in the plan's numbers.
    if (!v.refusal.isEmpty() && !refusal.lines.isEmpty()) refusal.lines.last() = v.refusal;
    acceptVerdict(refusal);
    return false;
}

// There are three ways out. A layout that fits as saved returns true and may offer growing, a
// fitted one returns true only after the user's Yes, and all else returns false, upon which Box2CK
// undoes the choice. FitToTarget is set only after the Yes, so a declined offer leaves no trace of
// a fit.
bool TRestore::chooseFit(const TDrive &target)
{
    clearFit();
    if (!BackupDrive) return false;
    const QStringList dump = setDump(RestoreFile);
    const TFitVerdict v = fitVerdict(dump, *BackupDrive, Box3Marks(), target, false, false);
    if (v.need == fnAsSaved) {
        offerGrow(target, savedTableKiB(dump, target));
        return true;
    }
    // A fit whose scratch files have no room in the set's folder is not offered.
    if (v.need == fnFitted && !setFolderHoldsScratch(v.plan)) return false;
    const QString why = tableFitProblem(dump, false, target);
    if (!offerFit(v, target, rfitneedstr, {}, TVerdict::refuse(rnoclonetitlestr, {why, rnoclonemsg2str})))
        return false;
    FitToTarget = true;
    return true;
}

// BackupDrive must be set, which chooseFit has checked. The selected partition of the source drive
// is the one judged; without a source drive or a selected partition there is nothing to judge and
// the answer is true.
bool TRestore::setFolderHoldsScratch(const TLayoutPlan &plan)
{
    // A share's room is the run's to check.
    const TDrive *holder = driveWith(acSource);
    if (!holder || setShare()) return true;
    for (const auto &p : holder->Parts)
        if (p->Selected)
            return acceptVerdict(setScratchVerdict(*p, QFileInfo(RestoreFile).absolutePath(), *BackupDrive, Box3Marks(), plan));
    return true;
}

// Matters only once a fit was chosen; otherwise the run goes ahead. Marking one more partition can
// push the data beyond what the target holds, and then the start is refused with the new plan's
// reason. Any result other than fnNoRoom lets the run begin.
bool TRestore::fitStillHolds()
{
    const TDrive *target = driveWith(acTarget);
    if (!FitToTarget || !BackupDrive || !target) return true;
    const QStringList dump = setDump(RestoreFile);
    const TFitVerdict v = fitVerdict(dump, *BackupDrive, Box3Marks(), *target, false, false);
    if (v.need != fnNoRoom) return true;
    acceptVerdict(TVerdict::refuse(rnoclonetitlestr, {tableFitProblem(dump, false, *target), v.refusal}));
    return false;
}
