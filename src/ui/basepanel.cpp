/*
 * Supplies the box widgets and the common page on which the tab panels are built. A box paints its
 * rows through its delegate and reports clicks, keys and pointer moves as signals; CheckFlags
 * holds the accepted marks, which the panel changes through setRow or singleChoice. Hints and bold
 * rows come from looking a row's text up in the inventory, so that text is the key back to a drive
 * or partition. Layout runs through ResizeBoxes, which sets widths, wraps the captions to them,
 * shares out the height that remains and then places the controls. ApplyFontSize and resizeEvent
 * both end there.
 */
#include "basepanel.h"

#include "buttonkeys.h"
#include "GTKlabel.h"
#include "backupset.h"
#include "dialogs.h"
#include "drivechecks.h"
#include "drives.h"
#include "fdialog.h"
#include "il8nstrings.h"
#include "netshare.h"
#include "pixmaps.h"
#include "textmeasure.h"
#include "utilities.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

using namespace il8nstrings;

namespace {

// The one-drive message is shown once per run, whichever panel meets it.
bool oneDriveShown = false;

// A plain membership test: true when t is one of kinds.
bool isDriveKind(TBoxType t, std::initializer_list<TBoxType> kinds)
{
    return std::find(kinds.begin(), kinds.end(), t) != kinds.end();
}

bool isContentsBox(TBoxType t) { return isDriveKind(t, {reBox3, clBox3, veBox3}); }

bool mainWindowEnabled()
{
    // No main window counts as enabled, so rows are not drawn engraved then.
    QWidget *w = mainWindow();
    return !w || w->isEnabled();
}

// Row 0 of the restore and clone contents boxes is a fixed text.
bool fixedFirstRow(TBoxType t) { return t == reBox3 || t == clBox3; }

} // namespace

QFont mainWindowFont()
{
    // The application's font serves while there is no main window.
    if (QWidget *w = mainWindow()) return w->font();
    return QApplication::font();
}

// ---------------------------------------------------------------------------
// TWrenRowDelegate

TWrenRowDelegate::TWrenRowDelegate(TWrenBox *box) : QStyledItemDelegate(box), box_(box) {}

// initStyleOption is protected, so markRect gets its filled-in option here. It is the option paint
// works from, which keeps the clickable mark where the drawn one is.
QStyleOptionViewItem TWrenRowDelegate::rowOption(const QStyleOptionViewItem &base,
                                                 const QModelIndex &index) const
{
    QStyleOptionViewItem opt(base);
    initStyleOption(&opt, index);
    return opt;
}

void TWrenRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    if (!box_->OwnerDrawn) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // With the text emptied the style paints only the rest of the row; the text follows below in a
    // font and colour chosen here.
    opt.text.clear();
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    // Background, selection and check mark as the toolkit paints them.
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    const QRect textRect =
        style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget).adjusted(2, 0, 0, 0);

    // The view paints its rows with one painter, so the font and pen set here must not carry over
    // to the next row.
    painter->save();
    QFont font = opt.font;
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    if (mainWindowEnabled()) {
        font.setBold(TBasePanel::rowIsBold(box_->BoxType, text));
        painter->setFont(font);
        const bool selected = opt.state & QStyle::State_Selected;
        const QPalette::ColorGroup group =
            (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        // A selected row needs the palette's highlighted text colour to stay readable on the
        // selection background.
        painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(textRect, flags, text);
    } else {
        // Engraved while a modal window of the program is open.
        font.setBold(false);
        painter->setFont(font);
        // A light copy one pixel down and to the right gives the engraved look. It is drawn first
        // so that the grey text lies over it.
        painter->setPen(opt.palette.color(QPalette::Normal, QPalette::Light));
        painter->drawText(textRect.translated(1, 1), flags, text);
        painter->setPen(opt.palette.color(QPalette::Disabled, QPalette::Text));
        painter->drawText(textRect, flags, text);
    }
    painter->restore();
}

QSize TWrenRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Row sizes are uniform, so one row's natural width may be too small for the longest row. A
    // scroll width above 0 replaces it and sets how far the box scrolls sideways.
    const int width = box_->scrollWidth() > 0 ? box_->scrollWidth()
                                                : QStyledItemDelegate::sizeHint(option, index).width();
    return {width, box_->itemHeight()};
}

bool TWrenRowDelegate::editorEvent(QEvent *, QAbstractItemModel *, const QStyleOptionViewItem &,
                                   const QModelIndex &)
{
    // Marks are the panel's decision: a click or key on the mark is never
    // turned into a toggle here; the click reaches the panel's handler.
    return false;
}

// ---------------------------------------------------------------------------
// TWrenBox

TWrenBox::TWrenBox(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is held, and the hover hints would not
    // appear.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // The box is the delegate's parent and so deletes it.
    setItemDelegate(new TWrenRowDelegate(this));
    // A click on a row that is only half in view must tick that row: the
    // view's own scrolling to the pressed row moved it away under the
    // pointer before the release, and the click then counted for nothing.
    // The keyboard still brings the highlighted row into view.
    setAutoScroll(false);
    connect(this, &QListWidget::clicked, this, [this](const QModelIndex &index) {
        // The signal carries no row: handlers read currentRow(), which the mouse press has already
        // set.
        if (index.isValid()) emit rowClicked();
    });
}

void TWrenBox::setItemHeight(int height)
{
    if (height == itemHeight_) return;
    itemHeight_ = height;
    // The view takes row heights from the delegate's sizeHint, so a new height shows only after a
    // new layout.
    doItemsLayout();
    viewport()->update();
}

void TWrenBox::setScrollWidth(int width)
{
    scrollWidth_ = width;
    doItemsLayout();
    viewport()->update();
}

QString TWrenBox::rowText(int row) const
{
    // item() gives nullptr for a row out of range, so handlers may log rowText(-1) before they
    // test the row.
    const QListWidgetItem *it = item(row);
    return it ? it->text() : QString();
}

int TWrenBox::rowAt(const QPoint &viewportPos) const
{
    const QModelIndex index = indexAt(viewportPos);
    return index.isValid() ? index.row() : -1;
}

void TWrenBox::showHint(const QString &text, const QPoint &globalPos)
{
    // An empty text takes the hint down, so callers use this one method to show and to clear.
    hint_ = text;
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(globalPos, text, viewport());
}

void TWrenBox::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The keyboard's way of clicking the highlighted row.
        if (currentRow() >= 0) {
            // The key ends here and the view does not act on it as well. With no current row it
            // goes on to QListWidget.
            event->accept();
            emit rowClicked();
            return;
        }
        break;
    default:
        break;
    }
    QListWidget::keyPressEvent(event);
    // Automatic scrolling is off, so the row reached with the keyboard is brought into view here.
    if (currentIndex().isValid()) scrollTo(currentIndex());
}

void TWrenBox::mouseMoveEvent(QMouseEvent *event)
{
    QListWidget::mouseMoveEvent(event);
    // The viewport position finds the row, the global one places the hint.
    emit pointerMoved(event->position().toPoint(), event->globalPosition().toPoint());
}

bool TWrenBox::viewportEvent(QEvent *event)
{
    // The leave event still goes on to the view; only the tooltip event below is swallowed.
    if (event->type() == QEvent::Leave) emit pointerLeft();
    // Hints are shown at once by the panel, never by the delayed mechanism.
    if (event->type() == QEvent::ToolTip) return true;
    return QListWidget::viewportEvent(event);
}

// ---------------------------------------------------------------------------
// TWrenCheckBox

TWrenCheckBox::TWrenCheckBox(QWidget *parent) : TWrenBox(parent)
{
    // itemChanged also fires for changes the box makes itself. settingMark_ tells them apart, so
    // code here that changes a check state sets it around the change.
    connect(this, &QListWidget::itemChanged, this, &TWrenCheckBox::guardMark);
}

void TWrenCheckBox::clearRows()
{
    // Rows and flags are emptied together, since the flag of row n is CheckFlags[n].
    settingMark_ = true;
    clear();
    CheckFlags.clear();
    settingMark_ = false;
}

void TWrenCheckBox::addRow(const QString &text, bool checked)
{
    settingMark_ = true;
    auto *it = new QListWidgetItem(text);
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    addItem(it);
    CheckFlags.append(checked);
    settingMark_ = false;
}

// Tells what the row shows, which for a moment can differ from CheckFlags when the mark was
// toggled from outside.
bool TWrenCheckBox::isChecked(int row) const
{
    const QListWidgetItem *it = item(row);
    return it && it->checkState() == Qt::Checked;
}

// Changes the visible mark only; setRow records the state in CheckFlags too. A row that does not
// exist is ignored.
void TWrenCheckBox::setChecked(int row, bool checked)
{
    QListWidgetItem *it = item(row);
    if (!it) return;
    settingMark_ = true;
    it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    settingMark_ = false;
}

void TWrenCheckBox::setRow(int row, bool checked)
{
    // Checked before the flags are filled up, so that the index below is valid for both the rows
    // and the flags.
    if (row < 0 || row >= count()) return;
    while (CheckFlags.size() < count()) CheckFlags.append(false);
    CheckFlags[row] = checked;
    setChecked(row, checked);
}

void TWrenCheckBox::restoreMarks()
{
    // A row without a flag is shown unticked.
    for (int i = 0; i < count(); ++i) setChecked(i, i < CheckFlags.size() && CheckFlags[i]);
}

QRect TWrenCheckBox::markRect(int row) const
{
    const QListWidgetItem *it = item(row);
    // An empty rectangle contains no point, so a click is never taken for one on the mark of a row
    // that does not exist.
    if (!it) return {};
    QStyleOptionViewItem base;
    const_cast<TWrenCheckBox *>(this)->initViewItemOption(&base);
    base.rect = visualItemRect(it);
    const QModelIndex index = indexFromItem(it);
    // Relies on the delegate set in the TWrenBox constructor; giving the box a delegate of another
    // type would break this cast.
    const auto *delegate = static_cast<const TWrenRowDelegate *>(itemDelegate());
    const QStyleOptionViewItem opt = delegate->rowOption(base, index);
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, this);
}

void TWrenCheckBox::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int r = rowAt(pos);
    // Sent before the base class turns the release into a click, so the panel handles markClicked
    // first and rowClicked after it.
    if (r >= 0 && event->button() == Qt::LeftButton && markRect(r).contains(pos)) emit markClicked(r);
    TWrenBox::mouseReleaseEvent(event);
}

void TWrenCheckBox::guardMark(QListWidgetItem *changed)
{
    if (settingMark_ || !changed) return;
    const int r = row(changed);
    if (r < 0 || r >= CheckFlags.size()) return;
    // itemChanged reports other changes of an item too; when mark and flag agree there is nothing
    // to undo.
    if ((changed->checkState() == Qt::Checked) == CheckFlags[r]) return;
    // The old mark comes back first and the panel then decides, as for a click. With the flag
    // false and the mark toggled on, the row shows unticked again until the rowClicked handler
    // sets it.
    setChecked(r, CheckFlags[r]);
    // Someone toggled the mark directly (an assistive tool): take it as a
    // click on the row, after the model has finished its change.
    QTimer::singleShot(0, this, [this, r] {
        // By the time this runs the rows may have been replaced or the box disabled; the request
        // is then dropped.
        if (r >= count() || !isEnabled()) return;
        setCurrentRow(r);
        emit rowClicked();
    });
}

// ---------------------------------------------------------------------------
// TWrenListBox

TWrenListBox::TWrenListBox(QWidget *parent) : TWrenBox(parent) {}

void TWrenListBox::addRow(const QString &text)
{
    auto *it = new QListWidgetItem(text);
    // Not user-checkable and given no check state, so these rows show no mark.
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    addItem(it);
}

// ---------------------------------------------------------------------------
// TBasePanel

TBasePanel::TBasePanel(QWidget *owner) : QWidget(owner)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    // Needed before the boxes are made, because attachBox hands it to them; ApplyFontSize measures
    // it again at the end.
    ItemHeight = textHeight(QStringLiteral("AHgp"), mainWindowFont()) + 4;

    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    const QPixmap pix = loadPixmap(QStringLiteral("backup.png"));
    Image->setPixmap(pix);
    // A picture that cannot be loaded leaves a label of 64 by 64 pixels.
    Image->resize(pix.isNull() ? QSize(64, 64) : pix.size());
    Image->setAccessibleName(QString());

    TitleLabel = new TLabelGTK(this);
    TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
    QFont tf = TitleLabel->font();
    tf.setPointSize(14);
    TitleLabel->setFont(tf);
    TitleLabel->FitCaption(rbacktitlestr);

    auto makeLabel = [this](const char *name, const QString &text, bool enabled) {
        auto *l = new TLabelGTK(this);
        l->setObjectName(QLatin1String(name));
        l->FitCaption(text);
        l->setEnabled(enabled);
        return l;
    };
    auto makeBox = [this](const char *name, HintKind kind, bool ownerDrawn, bool enabled) {
        auto *b = new TWrenCheckBox(this);
        b->setObjectName(QLatin1String(name));
        // Only a starting size, which ResizeBoxes replaces.
        b->resize(374, 139);
        attachBox(b, kind, ownerDrawn);
        b->setEnabled(enabled);
        return b;
    };

    Box1Label = makeLabel("Box1Label", rbackbox1str, true);
    Box1 = makeBox("Box1", hkDrive, false, true);
    Box2Label = makeLabel("Box2Label", rbackbox2str, false);
    // Partition boxes are owner-drawn, which lets the delegate set rows in bold; the drive boxes
    // are painted by the toolkit alone.
    Box2 = makeBox("Box2", hkPart, true, false);
    Box3Label = makeLabel("Box3Label", rbackbox3str, false);
    Box3 = makeBox("Box3", hkDrive, false, false);
    Box4Label = makeLabel("Box4Label", rbackbox4str, false);
    Box4 = makeBox("Box4", hkPart, true, false);
    // Only now do the boxes exist, so the captions are set once more to give each box its
    // accessible name and each label its buddy. NextBtn is created after this, and setCaption
    // tests for it before it lays anything out.
    for (TLabelGTK *l : {Box1Label, Box2Label, Box3Label, Box4Label}) setCaption(l, l->text());

    NextBtn = new QPushButton(buttonCaption(rnextstr), this);
    NextBtn->setObjectName(QStringLiteral("NextBtn"));
    NextBtn->setEnabled(false);
    NextBtn->setFocusPolicy(Qt::StrongFocus);

    // Keyboard order: the boxes in their number order, then the button.
    setTabOrder(Box1, Box2);
    setTabOrder(Box2, Box3);
    setTabOrder(Box3, Box4);
    setTabOrder(Box4, NextBtn);

    // Stays last, since it sizes and places the controls created above.
    ApplyFontSize();
}

TBasePanel::~TBasePanel() = default;

// Lets PopulateBox1 show the message again, for instance after a new scan.
void TBasePanel::resetOneDriveMessage() { oneDriveShown = false; }

void TBasePanel::attachBox(TWrenBox *box, HintKind kind, bool ownerDrawn)
{
    box->OwnerDrawn = ownerDrawn;
    box->setItemHeight(ItemHeight);
    setHintKind(box, kind);
    connectHints(box);
}

void TBasePanel::setHintKind(TWrenBox *box, HintKind kind)
{
    if (box) box->HintHandler = int(kind);
}

void TBasePanel::connectHints(TWrenBox *box)
{
    connect(box, &TWrenBox::pointerMoved, this, [this, box](const QPoint &pos, const QPoint &global) {
        // Read at each move, so setHintKind can change a box's hints after it has been connected.
        switch (box->HintHandler) {
        case hkDrive: DriveHint(box, pos, global); break;
        case hkPart: PartHint(box, pos, global); break;
        default: LBoxHint(box, pos, global); break;
        }
    });
    connect(box, &TWrenBox::pointerLeft, this, [this, box] { ClearHover(box); });
}

QList<TWrenBox *> TBasePanel::boxes() const
{
    QList<TWrenBox *> list;
    for (TWrenBox *b : {static_cast<TWrenBox *>(Box1), static_cast<TWrenBox *>(Box2),
                        static_cast<TWrenBox *>(Box3), static_cast<TWrenBox *>(Box4),
                        static_cast<TWrenBox *>(DestList)})
        if (b) list.append(b);
    return list;
}

TWrenBox *TBasePanel::boxOfLabel(TLabelGTK *label) const
{
    if (!label) return nullptr;
    if (label == Box1Label) return Box1;
    if (label == Box2Label) return Box2;
    if (label == Box3Label) return Box3;
    // In a panel without box 4 this caption belongs to DestList.
    if (label == Box4Label) return Box4 ? static_cast<TWrenBox *>(Box4) : DestList;
    return nullptr;
}

// At large font sizes a caption such as "2 - Partition containing the
// backup:" is wider than its box and would run off the page: it wraps.
void TBasePanel::fitBoxCaption(TLabelGTK *label)
{
    // Wrapping goes off first, so that the caption is measured on one line. A text 400 pixels wide
    // makes the label 410 wide; over a box of 374 it is then wrapped to 374 and gets the height
    // that needs.
    label->setWordWrap(false);
    label->FitCaption(label->text());
    const TWrenBox *box = boxOfLabel(label);
    if (!box || label->width() <= box->width()) return;
    label->setWordWrap(true);
    label->resize(box->width(), label->heightForWidth(box->width()));
}

void TBasePanel::setCaption(TLabelGTK *label, const QString &text)
{
    if (!label) return;
    const int before = label->height();
    label->setText(text);
    fitBoxCaption(label);
    // A caption that wrapped anew moves the boxes below it, which get the
    // height that leaves room for what stands under them (once: while the
    // boxes are sized a caption only moves them).
    if (label->height() != before && Box1 && NextBtn) {
        if (sizing_) {
            placeControls();
        } else {
            // Keeps a setCaption made during ResizeBoxes from calling it again without end.
            sizing_ = true;
            ResizeBoxes();
            sizing_ = false;
        }
    }
    if (TWrenBox *box = boxOfLabel(label)) {
        // Screen readers announce a box by its caption.
        box->setAccessibleName(text);
        label->setBuddy(box);
    }
}

QString TBasePanel::caption(TLabelGTK *label) const { return label ? label->text() : QString(); }

bool TBasePanel::singleChoice(TWrenCheckBox *box, int r)
{
    while (box->CheckFlags.size() < box->count()) box->CheckFlags.append(false);
    // With flags 0 1 0 0 a click on row 2 gives 0 0 1 0 and returns true; a click on row 1 clears
    // all four and returns false.
    const bool newState = !box->CheckFlags.value(r);
    for (int i = 0; i < box->count(); ++i) box->setRow(i, i == r ? newState : false);
    return newState;
}

// Takes back the tick singleChoice has just given, once a later check turns the choice down.
void TBasePanel::refuseRow(TWrenCheckBox *box, int r) { box->setRow(r, false); }

// ---------------------------------------------------------------------------
// Filling and emptying

bool TBasePanel::PopulateBox1()
{
    Box1->clearRows();
    Box1->setEnabled(true);
    // With a single drive box 1 stays empty and the result is false, for each panel that asks; the
    // message and the closing of the main window happen only the first time.
    if (DriveList && DriveList->Count() == 1) {
        if (!oneDriveShown) {
            // Set before the message is shown, so that another panel filled meanwhile does not
            // repeat it.
            oneDriveShown = true;
            WrenMsg(ronedrivet, {ronedrive1, ronedrive2, ronedrive3}, mtError, {mbOK});
            if (QWidget *w = mainWindow()) w->close();
        }
        return false;
    }
    if (DriveList) {
        const TBoxType type = Box1->BoxType;
        // A drive to back up or clone must pass sourceDriveVerdict; for the other kinds of box 1 a
        // known partition table is enough.
        const bool strict = type == bkBox1 || type == clBox1;
        for (const auto &d : *DriveList) {
            const bool eligible = strict ? sourceDriveVerdict(*d).ok() : !d->UnknownTable();
            if (eligible) Box1->addRow(d->ShortDesc(), false);
        }
        // The restore family may read a set from a network share.
        if (type == reBox1 || type == veBox1 || type == clBox1File) Box1->addRow(sharestrings::rsharerowstr, false);
    }
    FitScrollWidth(Box1);
    return true;
}

void TBasePanel::ClearBox(int n)
{
    auto clearOne = [](TWrenCheckBox *box, TLabelGTK *label) {
        if (box) {
            box->setEnabled(false);
            box->clearRows();
            // The width fitted to the old rows would leave the empty box scrolling sideways.
            box->setScrollWidth(box->width());
        }
        if (label) label->setEnabled(false);
    };
    // n is the number of the box; 40 means DestList, which shares the place and the caption of box
    // 4.
    switch (n) {
    case 1:
        // setChecked changes only what is shown, so the flags are cleared as well. A flag left
        // true would make the next click on that drive untick it instead of choosing it.
        for (int i = 0; i < Box1->count(); ++i) Box1->setChecked(i, false);
        for (auto &f : Box1->CheckFlags) f = false;
        break;
    case 2: clearOne(Box2, Box2Label); break;
    case 3:
        clearOne(Box3, Box3Label);
        // The caption may have been changed for a choice that is now gone, so it returns to the
        // wording that fits the kind of box 3.
        if (Box3Label)
            setCaption(Box3Label, Box3 && Box3->BoxType == bkBox3 ? rbackbox3str : rrestbox3str);
        break;
    case 4: clearOne(Box4, Box4Label); break;
    case 40:
        if (DestList) {
            DestList->setEnabled(false);
            DestList->clear();
            DestList->setScrollWidth(DestList->width());
        }
        if (Box4Label) {
            Box4Label->setEnabled(false);
            setCaption(Box4Label, rrestbox4str);
        }
        if (ExtraLabel) {
            ExtraLabel->setEnabled(false);
            ExtraLabel->hide();
        }
        break;
    default: break;
    }
    // Runs whichever case was taken, so the caption stays hidden in the panel whose box 1 is
    // veBox1.
    if (Box1->BoxType == veBox1 && Box4Label) Box4Label->hide();
}

void TBasePanel::FitScrollWidth(TWrenCheckBox *box)
{
    if (!box) return;
    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = std::max(widest, textWidth(box->rowText(i), box->font()));
    // The extra 40 pixels leave room for the check mark: a widest text of 300 gives 340, an empty
    // box 40. FitListScrollWidth adds nothing, as its rows have no mark.
    box->setScrollWidth(widest + 40);
}

void TBasePanel::FitListScrollWidth(TWrenListBox *list)
{
    if (!list) return;
    int widest = 0;
    for (int i = 0; i < list->count(); ++i)
        widest = std::max(widest, textWidth(list->rowText(i), list->font()));
    list->setScrollWidth(widest);
}

void TBasePanel::FitAllScrollWidths()
{
    // Both helpers accept null, so a panel that lacks a box needs no test here.
    FitScrollWidth(Box1);
    FitScrollWidth(Box2);
    FitScrollWidth(Box3);
    FitScrollWidth(Box4);
    FitListScrollWidth(DestList);
}

// ---------------------------------------------------------------------------
// Layout

void TBasePanel::placeControls()
{
    // Only moves the controls; their sizes must be final, apart from the button's place being
    // worked out here. Each is placed from the edges of earlier ones, so the order of the moves
    // matters.
    const auto bottom = [](const QWidget *w) { return w->y() + w->height(); };
    const auto right = [](const QWidget *w) { return w->x() + w->width(); };

    Image->move(ImageLeft, ImageTop);
    TitleLabel->move(15, 20);
    if (TypeCombo) TypeCombo->move(right(TitleLabel) + 20, 20);
    Box1Label->move(TitleLabel->x(), bottom(TitleLabel) + 40);
    Box2Label->move(Box1Label->x() + Box1->width() + 15, Box1Label->y());
    // The boxes of a row start below the taller of their captions.
    const int row1 = std::max(bottom(Box1Label), bottom(Box2Label)) + 10;
    Box1->move(Box1Label->x(), row1);
    if (Box2) Box2->move(Box2Label->x(), row1);
    // Without box 2 its caption still marks the left edge of the second column.
    const int col2 = Box2 ? Box2->x() : Box2Label->x();
    Box3Label->move(TitleLabel->x(), bottom(Box1) + 20);
    // In this layout caption 4 stands at half the height of box 3 and the second box begins below
    // it. With box 3 at 300, 140 high, and a caption of 20, the caption goes to 360 and the box to
    // 390.
    const bool beside = Box4LabelBesideBox3 && Box3;
    if (!beside) Box4Label->move(col2, Box3Label->y());
    const int row2 = beside ? bottom(Box3Label) + 10 : std::max(bottom(Box3Label), bottom(Box4Label)) + 10;
    if (Box3) Box3->move(Box1Label->x(), row2);
    if (beside) Box4Label->move(col2, Box3->y() + (Box3->height() - Box4Label->height()) / 2);
    if (Box4) Box4->move(col2, beside ? bottom(Box4Label) + 10 : row2);
    if (DestList) DestList->move(col2, beside ? bottom(Box4Label) + 10 : row2);
    if (ExtraLabel && DestList) ExtraLabel->move(DestList->x(), bottom(DestList));

    int top = 0;
    // When the box chosen as anchor does not exist, the button goes 20 pixels below box 1.
    switch (NextAnchor) {
    case baBox4: top = Box4 ? bottom(Box4) + 20 : bottom(Box1) + 20; break;
    case baDestList: top = DestList ? bottom(DestList) + 20 : bottom(Box1) + 20; break;
    case baBox3: top = Box3 ? bottom(Box3) + 20 : bottom(Box1) + 20; break;
    // The place below a second row of boxes, worked out from the first: a gap of 20, the caption,
    // 10, the box height and 20 more, so the three gaps make the 50.
    case baClone: top = bottom(Box1) + Box1->height() + Box1Label->height() + 50; break;
    }
    NextBtn->move(nextLeft_, top);
    placeOwnControls();
}

void TBasePanel::ResizeBoxes()
{
    // The parent's area counts when there is one, not the panel's present size.
    const QSize area = parentWidget() ? parentWidget()->contentsRect().size() : size();
    const int W = area.width();
    const int H = area.height();
    // The 45 is three gaps of 15. A width of 1005 gives boxes of 480: the first from 15 to 495,
    // the second from 510 to 990.
    const int boxWidth = std::max(40, (W - 45) / 2);
    // Widths come first: captions wrap to the box width, and fixedHeight needs the caption heights
    // that result.
    for (TWrenBox *b : boxes()) b->resize(boxWidth, b->height());
    for (TLabelGTK *l : {Box1Label, Box2Label, Box3Label, Box4Label}) fitBoxCaption(l);
    // Two rows of boxes share what the fixed parts leave: 600 with 240 fixed gives 180 each. On a
    // very low page a box still keeps the height of one row.
    const int boxHeight = std::max(ItemHeight + 4, (H - fixedHeight()) / 2);
    for (TWrenBox *b : boxes()) b->resize(boxWidth, boxHeight);

    int offset = -198;
    switch (Box1->BoxType) {
    case clBox1: offset = -215; break;
    case clBox1File: offset = -205; break;
    case veBox1: offset = -200; break;
    default: break;
    }
    // The picture is placed from the right edge; at a width of 1005 the default offset puts it at
    // 807.
    ImageLeft = W + offset;
    // Kept in a member because placeControls also runs by itself, from setCaption.
    nextLeft_ = W - NextBtn->width() - 15;
    placeControls();
    // Runs after the boxes have their new size, so the scroll widths ClearBox took from the old
    // box width are replaced too.
    FitAllScrollWidths();
    afterResize();
}

// A gap of 20 above the button and 15 below: a button 33 high gives just 68, one 40 high gives 75.
int TBasePanel::belowBoxes() const
{
    // 68 at the smallest font; the button's own height beyond that.
    return std::max(68, 20 + NextBtn->height() + 15);
}

int TBasePanel::fixedHeight() const
{
    // Captions of one row count once, by the taller. Beside box 3, caption 4 takes no height of
    // its own. The sum must match the gaps in placeControls; a gap changed there has to change
    // here too.
    const int captions = std::max(Box1Label->height(), Box2Label->height())
                         + (Box4LabelBesideBox3 ? Box3Label->height()
                                                : std::max(Box3Label->height(), Box4Label->height()));
    // 20 above the title, 40 below it, 10 under each caption row, 20
    // between the rows of boxes.
    return TitleLabel->height() + captions + 100 + belowBoxes();
}

// Leaves room for three rows in each of the two rows of boxes: with rows of 20 pixels that is 2 *
// 64 = 128 on top of the fixed height.
int TBasePanel::neededHeight() const { return fixedHeight() + 2 * (3 * ItemHeight + 4); }

void TBasePanel::ApplyFontSize()
{
    const QFont mf = mainWindowFont();
    QFont tf = TitleLabel->font();
    // Keeps the title 4 points larger than the main window's font.
    tf.setPointSize(mf.pointSize() + 4);
    TitleLabel->setFont(tf);
    TitleLabel->FitCaption(TitleLabel->text());
    for (TLabelGTK *l : {Box1Label, Box2Label, Box3Label, Box4Label}) setCaption(l, l->text());

    // Must be current before ResizeBoxes, which derives the smallest box height from it.
    ItemHeight = textHeight(QStringLiteral("Ag"), mf) + 4;
    for (TWrenBox *b : boxes()) b->setItemHeight(ItemHeight);

    // One width for every panel's button, whatever its caption.
    const QFont bf = NextBtn->font();
    int widest = 0;
    for (const QString &c : {rnextstr, rresttabstr, rclonetabstr, rverifytabstr})
        widest = std::max(widest, textWidth(c, bf));
    NextBtn->resize(widest + 20, textHeight(rnextstr, bf) + 14);

    if (TypeCombo)
        TypeCombo->resize(std::max(textWidth(rclonecombostr1, font()), textWidth(rclonecombostr2, font()))
                              + 40,
                          TypeCombo->sizeHint().height());
    if (ExtraLabel) ExtraLabel->FitCaption(ExtraLabel->text());
    afterFontSize();
    // Comes last, because it places everything by the caption, row and button sizes set above.
    ResizeBoxes();
}

void TBasePanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ResizeBoxes();
}

// ---------------------------------------------------------------------------
// Painting and hints

bool TBasePanel::rowIsBold(TBoxType type, const QString &text)
{
    // These boxes list the partitions of a backup set, held in BackupDrive, so the row is looked
    // up there; for the other boxes DriveList decides from the text.
    if (isContentsBox(type)) {
        if (!BackupDrive) return false;
        const int p = BackupDrive->Parts.IndexOf(text);
        return p >= 0 && !BackupDrive->Parts[p]->OsName.isEmpty();
    }
    return DriveList && DriveList->HasOS(text);
}

QString TBasePanel::excludedDrivesHint(TBoxType type)
{
    QString lines;
    bool any = false;
    auto add = [&](const TDrive &d, const QString &reason) {
        lines += d.DevName + ": " + reason + "\n";
        any = true;
    };
    if (DriveList) {
        for (const auto &d : *DriveList) {
            switch (type) {
            case bkBox1:
            case clBox1:
                // Separate tests, so a drive that is ruled out for several reasons gets a line for
                // each.
                if (d->BootDrive) add(*d, rnothintbootstr);
                if (d->NoTable()) add(*d, rnothintloopstr);
                if (d->UnknownTable()) add(*d, rnothintblankstr);
                break;
            case bkBox3:
                if (d->Action == acSource) add(*d, rnothintsourcestr);
                if (d->UnknownTable()) add(*d, rnothintblankstr);
                break;
            case reBox1:
            case clBox1File:
            case veBox1:
                if (d->UnknownTable()) add(*d, rnothintblankstr);
                break;
            case clBox2:
            case clBox4:
                if (d->Action == acSource) add(*d, rnothintsource2str);
                if (d->BootDrive) add(*d, rnothintbootstr);
                break;
            default: break;
            }
        }
    }
    // The restore family gets no hint when no drive is left out; the other boxes then show the
    // heading alone.
    if (!any && (type == reBox1 || type == clBox1File || type == veBox1)) return QString();
    return rnothintstr + ": \n\n" + lines + " ";
}

void TBasePanel::DriveHint(TWrenBox *box, const QPoint &pos, const QPoint &globalPos)
{
    const int r = box->rowAt(pos);
    // The highlight follows the pointer without counting as a click; off the rows it is removed.
    if (box->currentRow() != r) {
        box->setCurrentRow(r);
        if (r < 0) box->clearSelection();
    }
    QString hint;
    if (r >= 0) {
        const int d = DriveList ? DriveList->IndexOfDrive(box->rowText(r)) : -1;
        // A row that names no drive, such as the network share's, leaves the hint empty.
        if (d >= 0) hint = DriveList->Items(d)->HintText();
    } else {
        // Over the empty part of the box the hint explains which drives are not offered and why.
        hint = excludedDrivesHint(box->BoxType);
    }
    box->showHint(hint, globalPos);
}

void TBasePanel::PartHint(TWrenBox *box, const QPoint &pos, const QPoint &globalPos)
{
    const QString method = QStringLiteral("TBasePanel.PartHint");
    const int r = box->rowAt(pos);
    const TBoxType type = box->BoxType;
    // The fixed first row names no partition and would end in the internal error below.
    if (r < 0 || (r == 0 && fixedFirstRow(type))) {
        box->showHint(QString(), globalPos);
        return;
    }
    // A network share's row (box 4 of a backup, box 2 of the restore family).
    if (const TShareMount *share = shareOfUrl(box->rowText(r))) {
        box->showHint(share->url + "\n" + share->folder + "\n ", globalPos);
        // Leaves before the role lookup: with a share as the destination no drive has acTarget,
        // and the lookup would report an error.
        return;
    }
    const TPartList *parts = nullptr;
    // Points parts at the partitions of the drive with the given role; error is the number
    // reported when no drive has it.
    auto byRole = [&](TActionType role, int error) {
        const int d = DriveList ? DriveList->IndexOfAction(role) : -1;
        if (d < 0) {
            internalError(error, method);
            return false;
        }
        parts = &DriveList->Items(d)->Parts;
        return true;
    };
    switch (type) {
    case bkBox2:
        if (!byRole(acSource, 3)) return;
        break;
    case bkBox4:
        if (!byRole(acTarget, 7)) return;
        break;
    case reBox2:
    case clBox2File:
    case veBox2:
        if (!byRole(acSource, 13)) return;
        break;
    default:
        // Boxes that show a set's contents use BackupDrive; without one parts stays null and the
        // lookup below reports the row.
        if (BackupDrive) parts = &BackupDrive->Parts;
        break;
    }
    const QString text = box->rowText(r);
    const int p = parts ? parts->IndexOf(text) : -1;
    if (p < 0) {
        internalError(4, method, text);
        return;
    }
    const TPart *part = parts->Items(p);
    QString hint = part->HintText();
    if (type == bkBox2) {
        // Tells why such a partition's mark cannot be taken off, in step with TBack::Box2CK; a
        // partition to which several reasons apply gets them all.
        auto reason = [&hint](const QString &why) { hint += "\n\n" + why + "\n" + rautobackstr; };
        if (part->PartType == QLatin1String("extended")) reason(rextendedstr);
        if (part->EfiPart) reason(refipartmsgstr);
        if (part->FsType == QLatin1String("swap")) reason(rswapmsgstr);
    }
    box->showHint(hint + "\n ", globalPos);
}

void TBasePanel::LBoxHint(TWrenBox *box, const QPoint &pos, const QPoint &globalPos)
{
    const QString method = QStringLiteral("TBasePanel.LBoxHint");
    const int r = box->rowAt(pos);
    if (r < 0) {
        box->showHint(QString(), globalPos);
        return;
    }
    // The rows of this kind of list are partitions of the target drive, so a drive must hold that
    // role while they are shown.
    const int d = DriveList ? DriveList->IndexOfAction(acTarget) : -1;
    if (d < 0) {
        internalError(21, method);
        return;
    }
    const TPartList &parts = DriveList->Items(d)->Parts;
    const QString text = box->rowText(r);
    const int p = parts.IndexOf(text);
    if (p < 0) {
        internalError(4, method, text);
        return;
    }
    box->showHint(parts[p]->HintText() + "\n ", globalPos);
}

void TBasePanel::ClearHover(TWrenBox *box)
{
    box->clearSelection();
    // With no current row, Space and Enter no longer count as a click until a row is highlighted
    // again.
    box->setCurrentRow(-1);
    box->showHint(QString(), QPoint());
}
