/*
 * Asks the user to confirm a run; the answer is true only on Ok, or at once for a verify.
 * ConfirmOperation makes the window, has one method per kind of run fill it from the drives'
 * actions, BackupDrive and the fit settings, and shows it only if that worked. Two halves are
 * stacked around an arrow, what is read above what is written. The half with the row list is the
 * upper one, except in a restore, where it shows the target. relayout places all parts again
 * whenever the window is resized or a half grows.
 */
#include "confform.h"

#include "buttonkeys.h"
#include "confirmtext.h"
#include "GTKlabel.h"
#include "backupset.h"
#include "clone.h"
#include "dialogs.h"
#include "drives.h"
#include "fdialog.h"
#include "fittarget.h"
#include "il8nstrings.h"
#include "netshare.h"
#include "pixmaps.h"
#include "restore.h"
#include "textmeasure.h"
#include "utilities.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

using namespace il8nstrings;

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;
constexpr int kCaptionLeft = 90;
constexpr int kInfoHeight = 80;
const QString kPartitionPic = QStringLiteral("partition64.png");
const QString kFilePic = QStringLiteral("file2-64.png");
const QString kDrivePic = QStringLiteral("drive80.png");

// A function-local static, so it exists at its first use. While it is empty, setMarks asks the
// panel instead.
TRowMarks &restoreMarks()
{
    static TRowMarks marks;
    return marks;
}

QFont mainFont(const QFont &fallback)
{
    if (QWidget *main = mainWindow()) return main->font();
    return fallback;
}

// How much larger than at 10 points the font's lines are; the window's
// sizes are made for 10 points and grow by this, never shrink.
double fontScale(const QFont &font)
{
    // Only the point size differs between the two fonts measured, so the quotient is purely the
    // effect of size. Line heights of 24 against 16 give 1.5; a font smaller than 10 points gives
    // 1.0.
    QFont base(font);
    base.setPointSize(10);
    const double h = QFontMetricsF(base).height();
    return h > 0 ? std::max(1.0, QFontMetricsF(font).height() / h) : 1.0;
}

// At a scale of 1.5 a size of 400 becomes 600.
int scaled(int size, const QFont &font) { return std::max(size, int(std::lround(size * fontScale(font)))); }


// Null when there is no drive list or no drive has the role; the callers turn that into an
// internal error.
TDrive *driveWithRole(TActionType role)
{
    if (!DriveList) return nullptr;
    const int i = DriveList->IndexOfAction(role);
    return i >= 0 ? DriveList->Items(i) : nullptr;
}

// What the run writes of the set, row by row of the panel's box 3 (row 0:
// the table), rows of them.
QList<bool> setMarks(const TRestore *panel, int rows)
{
    const TRowMarks &marks = restoreMarks();
    QList<bool> list;
    // The override, when set, decides every row by itself and the panel is not asked. With neither
    // an override nor a panel, all rows are unmarked.
    for (int i = 0; i < rows; ++i) list << (marks ? marks(i) : panel && panel->Box3Checked(i));
    return list;
}

// The layout the run writes when the panel chose to fit or grow it, in one
// line (and the folder of a clone's scratch files); empty when it goes on
// as it is.
QString fitNote(const QStringList &dump, const TDrive &source, const QList<bool> &marks, const TDrive &target,
                bool fitLastLba)
{
    // The two flags are what the panel left behind when the user took an offer. The plan is
    // computed again here, from the same kind of input, rather than handed over.
    if (!FitToTarget && !GrowToFill) return QString();
    const TFitVerdict v = fitVerdict(dump, source, marks, target, fitLastLba, GrowToFill);
    if (!v.plan.fits) return QString();
    QString note = rfitlayoutstr + " " + planLines(v.plan, target.DevName + target.PartPrefix).join(QStringLiteral("; "));
    // Reached only for a fitted or grown layout, so a folder is never named for a run that goes on
    // as it is.
    if (!ScratchFolder.isEmpty()) note += " " + QString(rfitscratchnotestr).replace(QLatin1String("[folder]"), ScratchFolder);
    return note;
}

} // namespace

// Returns the marks that were in force, so that the caller can put them back after its run.
TRowMarks setRestoreMarks(TRowMarks marks)
{
    TRowMarks old = restoreMarks();
    restoreMarks() = std::move(marks);
    return old;
}

// ---------------------------------------------------------------------------

TConfChecks::TConfChecks(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    // Qt lets the user toggle a checkable item, so each change is answered by restoreMark, which
    // sets the mark back.
    connect(this, &QListWidget::itemChanged, this, &TConfChecks::restoreMark);
}

void TConfChecks::addRow(const QString &text, bool marked)
{
    auto *item = new QListWidgetItem(text);
    // Shown, never changed by the user.
    item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    item->setCheckState(marked ? Qt::Checked : Qt::Unchecked);
    // Recorded before the item joins the list, so that the index in marks_ is the item's row and
    // restoreMark finds a value for it from the start.
    marks_.append(marked);
    addItem(item);
}

void TConfChecks::restoreMark(QListWidgetItem *item)
{
    const int r = row(item);
    if (r < 0 || r >= marks_.size()) return;
    const Qt::CheckState wanted = marks_[r] ? Qt::Checked : Qt::Unchecked;
    // Setting the state emits itemChanged again and so calls this slot a second time; the
    // comparison ends it there, because the states are then equal.
    if (item->checkState() != wanted) item->setCheckState(wanted);
}

// item() gives null for a row out of range, which counts as not marked; rowText answers an empty
// string in the same case.
bool TConfChecks::isMarked(int r) const
{
    const QListWidgetItem *it = item(r);
    return it && it->checkState() == Qt::Checked;
}

QString TConfChecks::rowText(int r) const
{
    const QListWidgetItem *it = item(r);
    return it ? it->text() : QString();
}

// The widest text plus 40 pixels, so a widest row of 200 gives 240 and an empty list gives 40. It
// has to run again after rows are added.
int TConfChecks::fitScrollWidth()
{
    int widest = 0;
    for (int i = 0; i < count(); ++i) widest = std::max(widest, textWidth(item(i)->text(), font()));
    scrollWidth_ = widest + 40;
    return scrollWidth_;
}

// The highlight goes with the mouse, since a selected row has no meaning in a list that is only
// read.
void TConfChecks::leaveEvent(QEvent *event)
{
    QListWidget::leaveEvent(event);
    clearSelection();
}

// ---------------------------------------------------------------------------

TConfHalf::TConfHalf(QWidget *parent, int width, int height) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Taken from the main window, and set before a derived class measures or scales anything by
    // font().
    setFont(mainFont(font()));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    resize(width, height);
    PictureImg = new QLabel(this);
    PictureImg->setObjectName(QStringLiteral("PictureImg"));
    CaptionLbl = new TLabelGTK(this);
    CaptionLbl->setObjectName(QStringLiteral("CaptionLbl"));
    ValueLbl = new TLabelGTK(this);
    ValueLbl->setObjectName(QStringLiteral("ValueLbl"));
}

// The label takes the size of the picture first, because placePicture centres it by that height.
void TConfHalf::setPicture(const QString &fileName)
{
    PictureName = fileName;
    const QPixmap pic = loadPixmap(fileName);
    PictureImg->setPixmap(pic);
    PictureImg->resize(pic.size());
    placePicture();
}

// A picture 64 high in a half of 135 is placed at (135 - 64) / 2 = 35.
void TConfHalf::placePicture() { PictureImg->move(10, (height() - PictureImg->height()) / 2); }

// The value starts where the caption ends, so this has to follow every change of the caption's
// text or position.
void TConfHalf::placeValue(TLabelGTK *caption, TLabelGTK *value)
{
    value->move(caption->x() + caption->width(), caption->y());
}

void TConfHalf::setCaption(TLabelGTK *caption, TLabelGTK *value, const QString &text)
{
    caption->FitCaption(text + ":");
    if (value) placeValue(caption, value);
}

TDetail::TDetail(QWidget *parent) : TConfHalf(parent, 400, 135)
{
    setObjectName(QStringLiteral("Detail"));
    setPicture(kPartitionPic);
    CaptionLbl->move(kCaptionLeft, 5);
    setCaption(CaptionLbl, ValueLbl, rsourcestr);
    PartChecks = new TConfChecks(this);
    PartChecks->setObjectName(QStringLiteral("PartChecks"));
    layoutChecks();
}

// The list starts 5 pixels below the caption and ends at the lower edge of the half. QRect's
// bottom() is the last row inside, hence the + 1: a caption at 5 with a height of 20 has its
// bottom at 24, and the list starts at 30.
void TDetail::layoutChecks()
{
    PartChecks->setGeometry(CaptionLbl->x(), CaptionLbl->geometry().bottom() + 1 + 5,
                            width() - 100, height() - CaptionLbl->height() - 10);
}

void TDetail::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    placePicture();
    layoutChecks();
}

TInfo::TInfo(QWidget *parent) : TConfHalf(parent, 400, kInfoHeight)
{
    // The base constructor was given the plain height because the font is known only after it has
    // run. relayout subtracts the same scaled height, so a half without a note counts as not
    // grown.
    resize(width(), scaled(kInfoHeight, font()));
    setObjectName(QStringLiteral("InfoPanel"));
    CaptionLbl->move(kCaptionLeft, 10);
    setCaption(CaptionLbl, ValueLbl, rdestinationstr);
    Caption2Lbl = new TLabelGTK(this);
    Caption2Lbl->setObjectName(QStringLiteral("Caption2Lbl"));
    Value2Lbl = new TLabelGTK(this);
    Value2Lbl->setObjectName(QStringLiteral("Value2Lbl"));
    Caption2Lbl->move(kCaptionLeft, CaptionLbl->geometry().bottom() + 1 + 10);
    setCaption(Caption2Lbl, Value2Lbl, rfilestr);
    Caption3Lbl = new TLabelGTK(this);
    Caption3Lbl->setObjectName(QStringLiteral("Caption3Lbl"));
    Caption3Lbl->setWordWrap(true);
    Caption3Lbl->hide();
}

void TInfo::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    placePicture();
    placeNote();
}

// The width used here must equal the one showNote measures with, or the note would wrap into more
// lines than there is room for: 400 - 90 - 10 = 300 in a window of 400.
void TInfo::placeNote()
{
    // Under the second caption, as wide as the panel allows.
    const int w = std::max(40, width() - kCaptionLeft - 10);
    Caption3Lbl->move(kCaptionLeft, Caption2Lbl->geometry().bottom() + 1 + 4);
    Caption3Lbl->resize(w, Caption3Lbl->heightForWidth(w));
}

// ---------------------------------------------------------------------------

TConfForm::TConfForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("ConfForm"));
    setFont(mainFont(font()));
    // A larger font makes a larger window: the file line keeps clear of the
    // buttons and the rows stay readable.
    const int w = scaled(kWidth, font()), h = scaled(kHeight, font());
    setMinimumSize(w, h);
    // The window is still hidden, and Qt holds back its resize event until it is shown. relayout
    // therefore does not run while the halves are not yet made, and the constructor calls it
    // itself at the end.
    resize(w, h);
    if (owner) {
        const QRect r = owner->frameGeometry();
        move(r.x() + (r.width() - w) / 2, r.y() + (r.height() - h) / 2);
    }

    Detail = new TDetail(this);
    Detail->move(0, 0);
    ArrowImage = new QLabel(this);
    ArrowImage->setObjectName(QStringLiteral("ArrowImage"));
    const QPixmap arrow = loadPixmap(QStringLiteral("downarrow.png"));
    ArrowImage->setPixmap(arrow);
    ArrowImage->resize(arrow.size());
    ArrowImage->move(30, ArrowImage->y());
    InfoPanel = new TInfo(this);
    InfoPanel->move(0, InfoPanel->y());

    // Both buttons get the width of the longer caption plus 30, measured without the mnemonic's
    // ampersand.
    ButtonWidth = std::max(textWidth(rokstr, font()), textWidth(rnotecancel, font())) + 30;
    ButtonHeight = textHeight(rokstr, font()) + 15;
    CancelBtn = new QPushButton(buttonCaption(rnotecancel), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    OkBtn = new QPushButton(buttonCaption(rokstr), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    for (QPushButton *b : {CancelBtn, OkBtn}) b->resize(ButtonWidth, ButtonHeight);
    // Cancel is the default and has the focus: Enter and Escape start
    // nothing; only Ok, clicked or focused and pressed, starts the run.
    CancelBtn->setDefault(true);
    CancelBtn->setFocus();
    enableEnterOnButtons();
    connect(OkBtn, &QPushButton::clicked, this, &TConfForm::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TConfForm::CancelBtnClick);

    stack(Detail, InfoPanel, 30);
    relayout();
}

// Sets which half stands above the arrow and which below. relayout also tells a restore from the
// other runs by finding Detail as the last one.
void TConfForm::stack(QWidget *first, QWidget *last, int arrowLeft)
{
    first_ = first;
    last_ = last;
    ArrowImage->move(arrowLeft, ArrowImage->y());
    relayout();
}

// Sizes the halves first and then places them from top to bottom, each from the lower edge of the
// one before. It resizes only children, never the window, so the call from resizeEvent does not
// repeat itself. At 10 points, a window of 300 leaves Detail 300 - 165 = 135; with a note that
// adds 40 to both the window and InfoPanel, it is 340 - 165 - 40 = 135 again.
void TConfForm::relayout()
{
    // A taller destination half (the clone note) takes nothing from the window.
    Detail->resize(width(), height() - scaled(165, font()) - (InfoPanel->height() - scaled(kInfoHeight, font())));
    InfoPanel->resize(width(), InfoPanel->height());
    if (first_ && last_) {
        first_->move(0, 0);
        ArrowImage->move(ArrowImage->x(), first_->geometry().bottom() + 1);
        last_->move(0, ArrowImage->geometry().bottom() + 1);
    }
    Detail->PartChecks->fitScrollWidth();
    fitFileName();
    const int top = height() - ButtonHeight - 10;
    // A half below the arrow ends above the buttons (the restore's list and
    // its scroll bar lay under Cancel and Ok).
    if (last_ == Detail) Detail->resize(width(), std::max(40, top - 5 - Detail->y()));
    // With buttons 90 wide in a window of 400, Cancel starts at 200 and Ok at 300, which leaves 10
    // pixels at the right edge.
    CancelBtn->move(width() - 2 * ButtonWidth - 20, top);
    OkBtn->move(CancelBtn->x() + ButtonWidth + 10, top);
    CancelBtn->raise();
    OkBtn->raise();
}

void TConfForm::fitWidthToCaptions()
{
    // Every caption and value whole, within the screen: the file name is
    // shortened to fit and the wrapping note follows the width, so neither
    // counts.
    int need = width();
    // isHidden() is asked rather than isVisible(), because the window is not shown yet and nothing
    // in it would count as visible. A value at 150 that is 400 wide needs 560.
    for (QWidget *half : {static_cast<QWidget *>(Detail), static_cast<QWidget *>(InfoPanel)})
        for (const TLabelGTK *l : half->findChildren<TLabelGTK *>())
            if (!l->isHidden() && !l->wordWrap() && l != fileLabel_) need = std::max(need, l->x() + l->width() + 10);
    if (const QScreen *s = screen()) need = std::min(need, s->availableGeometry().width());
    if (need > width()) {
        setMinimumWidth(need);
        resize(need, height());
        // Called directly, as a hidden window gets no resize event yet and the texts below are
        // measured against the new layout.
        relayout();
    }
    // On a screen too narrow for a value, it ends in "..." within the
    // window, the whole text in its hint (the device name comes first).
    for (QWidget *half : {static_cast<QWidget *>(Detail), static_cast<QWidget *>(InfoPanel)})
        for (TLabelGTK *l : half->findChildren<TLabelGTK *>()) {
            const int room = width() - 10 - l->x();
            if (l->isHidden() || l->wordWrap() || l == fileLabel_ || l->width() <= room || room < 20) continue;
            // The hint must be set before the text is cut, or it would hold the shortened text
            // too.
            l->setToolTip(l->text());
            l->setText(l->fontMetrics().elidedText(l->text(), Qt::ElideRight, room));
            l->resize(room, l->height());
        }
}

void TConfForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    relayout();
}

void TConfForm::showFileName(TLabelGTK *caption, TLabelGTK *value)
{
    fileCaption_ = caption;
    fileLabel_ = value;
    fitFileName();
}

// Shortens from the whole FileName each time, so a wider window shows more of the path again. The
// 90 is the captions' left edge: in a window of 400 with a caption of 60, the value starts at 150
// and has 250 pixels. Does nothing until showFileName has named the labels.
void TConfForm::fitFileName()
{
    if (!fileLabel_ || !fileCaption_) return;
    fileLabel_->FitCaption(shortenPath(shareDisplayPath(FileName), font(), width() - fileCaption_->width() - 90));
    TConfHalf::placeValue(fileCaption_, fileLabel_);
}

bool TConfForm::ConfirmBackup(const QString &fileName)
{
    const QString method = QStringLiteral("TConfForm.ConfirmBackup");
    setWindowTitle(rconfirmbackupstr);
    Kind = acBackup;
    // Set before showFileName, which fits the text from this field.
    FileName = fileName;
    stack(Detail, InfoPanel, 30);
    Detail->setPicture(kPartitionPic);
    InfoPanel->setPicture(kFilePic);

    TDrive *source = driveWithRole(acSource);
    if (!source) {
        internalError(1, method);
        return false;
    }
    Detail->ValueLbl->FitCaption(source->IdentText());
    for (const auto &part : source->Parts) Detail->PartChecks->addRow(part->Description(), part->Selected);
    Detail->PartChecks->fitScrollWidth();

    // A network share is named by its url.
    const TShareMount *share = destinationShare();
    TDrive *target = driveWithRole(acTarget);
    // A backup may go to a share instead of a drive, so only the lack of both is an error. When
    // both are there, the share is the one named.
    if (!target && !share) {
        internalError(6, method);
        return false;
    }
    InfoPanel->ValueLbl->FitCaption(share ? share->url : target->IdentText());
    showFileName(InfoPanel->Caption2Lbl, InfoPanel->Value2Lbl);
    fitWidthToCaptions();
    return true;
}

bool TConfForm::ConfirmRestore(const QString &fileName)
{
    const QString method = QStringLiteral("TConfForm.ConfirmRestore");
    setWindowTitle(rconfirmrestorestr);
    Kind = acRestore;
    FileName = fileName;
    stack(InfoPanel, Detail, 30);
    Detail->setPicture(kPartitionPic);
    InfoPanel->setPicture(kFilePic);

    // The caption is moved before setCaption is called, because the value is placed from the
    // caption's position.
    InfoPanel->CaptionLbl->move(kCaptionLeft, 30);
    TConfHalf::setCaption(InfoPanel->CaptionLbl, InfoPanel->ValueLbl, rfromfilestr);
    InfoPanel->Caption2Lbl->hide();
    InfoPanel->Value2Lbl->hide();
    showFileName(InfoPanel->CaptionLbl, InfoPanel->ValueLbl);

    TConfHalf::setCaption(Detail->CaptionLbl, Detail->ValueLbl, rtodrivestr);
    TDrive *target = driveWithRole(acTarget);
    if (!BackupDrive || !target) {
        internalError(12, method);
        return false;
    }
    // The drive that will be written, as it is now.
    Detail->ValueLbl->FitCaption(target->IdentText());
    // The caption above the list has changed, and no resize event comes while the window is
    // hidden, so the list is placed by hand.
    Detail->layoutChecks();

    addSetRows(*target, RestorePanel);
    // A fitted or grown layout: the confirmation names it, partition by
    // partition.
    const QList<bool> marks = setMarks(RestorePanel, BackupDrive->Parts.Count() + 1);
    const QString fit = fitNote(setDump(fileName), *BackupDrive, marks, *target, false);
    // The note comes before fitWidthToCaptions: its height is measured at the present width, and a
    // window made wider afterwards can only need fewer lines.
    if (!fit.isEmpty()) showNote(fit);
    fitWidthToCaptions();
    return true;
}

// Needs BackupDrive to be set; both callers test it first. One mark is made for each row, so the
// two lists can be read with the same index.
void TConfForm::addSetRows(const TDrive &target, const TRestore *panel)
{
    // The rows name the partitions as they will be written: the target
    // drive's name and separator with the backed-up partition's number.
    const QStringList rows = setRowsOnTarget(*BackupDrive, target);
    // Marked as the panel's box 3: what the run writes.
    const QList<bool> marks = setMarks(panel, int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) Detail->PartChecks->addRow(rows[i], marks[i]);
    Detail->PartChecks->fitScrollWidth();
}

bool TConfForm::ConfirmClone()
{
    const QString method = QStringLiteral("TConfForm.ConfirmClone");
    setWindowTitle(rconfirmclonestr);
    Kind = acClone;
    FileName.clear();
    stack(Detail, InfoPanel, 40);
    Detail->setPicture(kDrivePic);
    InfoPanel->setPicture(kDrivePic);

    TConfHalf::setCaption(Detail->CaptionLbl, Detail->ValueLbl, rsourcestr);
    TDrive *source = driveWithRole(acSource);
    if (!source) {
        internalError(19, method);
        return false;
    }
    Detail->ValueLbl->FitCaption(source->IdentText());
    Detail->PartChecks->addRow(rparttablestr, true);
    // A clone copies the whole drive, so every row is marked, whatever the partitions' Selected
    // flags say.
    for (const auto &part : source->Parts) Detail->PartChecks->addRow(part->Description(), true);
    Detail->PartChecks->fitScrollWidth();

    // Also makes sure that a target exists: the fitNote call below dereferences
    // driveWithRole(acTarget) without asking again.
    if (!fillCloneTarget(method)) return false;
    // The copy keeps the source's disk and partition identifiers; a fitted
    // or grown layout is named partition by partition.
    const QString fit = fitNote(driveDump(*source), *source, QList<bool>(source->Parts.Count() + 1, true),
                                *driveWithRole(acTarget), true);
    showNote(fit.isEmpty() ? rsameidsstr : rsameidsstr + " " + fit);
    fitWidthToCaptions();
    return true;
}

void TConfForm::showNote(const QString &text)
{
    // The window grows by the note's lines.
    TLabelGTK *note = InfoPanel->Caption3Lbl;
    note->setText(text);
    const int extra = note->heightForWidth(width() - kCaptionLeft - 10) + 4;
    // Each call adds to the height the half already has, so a window shows its note only once. The
    // half must grow before relayout, which takes that growth out of its sum for Detail.
    InfoPanel->resize(InfoPanel->width(), InfoPanel->height() + extra);
    setMinimumHeight(scaled(kHeight, font()) + extra);
    resize(width(), std::max(height(), scaled(kHeight, font()) + extra));
    note->show();
    relayout();
    // The label got its text after it was last placed, and the hidden half has had no resize event
    // since, so its height is set here.
    InfoPanel->placeNote();
}

bool TConfForm::ConfirmCloneFile(const QString &fileName)
{
    const QString method = QStringLiteral("TConfForm.ConfirmCloneFile");
    setWindowTitle(rconfirmclonefilestr);
    Kind = acCloneF;
    FileName = fileName;
    stack(Detail, InfoPanel, 40);
    Detail->setPicture(kFilePic);
    InfoPanel->setPicture(kDrivePic);

    TConfHalf::setCaption(Detail->CaptionLbl, Detail->ValueLbl, rfilestr);
    showFileName(Detail->CaptionLbl, Detail->ValueLbl);
    if (!driveWithRole(acSource) || !BackupDrive) {
        internalError(19, method);
        return false;
    }
    // Has to succeed before the rows are added, because they are named after the target drive.
    if (!fillCloneTarget(method)) return false;
    addSetRows(*driveWithRole(acTarget), ClonePanel);
    // A fitted or grown layout: the confirmation names it, partition by
    // partition.
    const QList<bool> marks = setMarks(ClonePanel, BackupDrive->Parts.Count() + 1);
    const QString fit = fitNote(setDump(fileName), *BackupDrive, marks, *driveWithRole(acTarget), true);
    if (!fit.isEmpty()) showNote(fit);
    fitWidthToCaptions();
    return true;
}

// Shared by both kinds of clone. The first line of InfoPanel becomes a red warning without a
// value, and the target drive moves to the second line. False means that no drive is marked
// acTarget, which has then been reported under the caller's name.
bool TConfForm::fillCloneTarget(const QString &method)
{
    // A copy of the caption's own palette with just the text colour changed, so the other labels
    // keep theirs.
    QPalette red = InfoPanel->CaptionLbl->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    InfoPanel->CaptionLbl->setPalette(red);
    InfoPanel->CaptionLbl->FitCaption(rclonewarnstr);
    InfoPanel->ValueLbl->hide();
    TConfHalf::setCaption(InfoPanel->Caption2Lbl, InfoPanel->Value2Lbl, rtargetstr);
    TDrive *target = driveWithRole(acTarget);
    if (!target) {
        internalError(24, method);
        return false;
    }
    InfoPanel->Value2Lbl->FitCaption(target->IdentText());
    TConfHalf::placeValue(InfoPanel->Caption2Lbl, InfoPanel->Value2Lbl);
    return true;
}

void TConfForm::OKBtnClick()
{
    logLine(true, QStringLiteral("TConfForm.OKBtnClick"), QStringLiteral("Okay"));
    done(mrOk);
}

void TConfForm::CancelBtnClick()
{
    logLine(true, QStringLiteral("TConfForm.CancelBtnClick"), QStringLiteral("Cancelled"));
    // Ends the dialog with done() and not with reject(), which is overridden to call this method
    // and would never return.
    done(mrCancel);
}

// Escape and closing the window arrive here in Qt, so both are logged and answered like a click on
// Cancel.
void TConfForm::reject() { CancelBtnClick(); }

// ---------------------------------------------------------------------------

bool ConfirmOperation(TWrenType kind, const QString &fileName)
{
    // Verify only reads the set: nothing to confirm.
    if (kind == acVerify) return true;
    // The main window owns the form and may be destroyed while the dialog runs. The QPointer is
    // then null, and the delete below does nothing instead of freeing the form twice.
    QPointer<TConfForm> form(new TConfForm(mainWindow()));
    bool filled = false;
    switch (kind) {
    case acBackup: filled = form->ConfirmBackup(fileName); break;
    case acRestore: filled = form->ConfirmRestore(fileName); break;
    case acClone: filled = form->ConfirmClone(); break;
    case acCloneF: filled = form->ConfirmCloneFile(fileName); break;
    case acVerify: break;
    }
    // Stays at cancel when the form could not be filled: the window is then not shown and the run
    // does not start.
    int result = mrCancel;
    if (filled && form) result = dialogSeam().execModal(form.data());
    delete form.data();
    return filled && result == mrOk;
}
