#include "fdialog.h"

#include <climits>

#include "il8nstrings.h"
#include "pixmaps.h"
#include "textmeasure.h"
#include "utilities.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace fdialog {

QString iconFile(TMsgDlgType type)
{
    switch (type) {
    case mtWarning: return QStringLiteral("dialog-warning.png");
    case mtError: return QStringLiteral("dialog-error.png");
    case mtInformation: return QStringLiteral("dialog-information.png");
    case mtConfirmation: return QStringLiteral("dialog-question.png");
    case mtCustom: return QStringLiteral("dialog-system-error.png");
    }
    return QStringLiteral("dialog-information.png");
}

int minimumWidthFor(int pointSize)
{
    if (pointSize < 10 || pointSize > 18) return 0;
    return 320 + (pointSize - 10) * 10;
}

int wrappedRows(int width, int areaWidth)
{
    if (areaWidth <= 0) return width > 0 ? 1 : 0;
    // Ties go to the even neighbour (the default rounding mode).
    return int(std::nearbyint(double(width) / double(areaWidth) + 0.5));
}
} // namespace fdialog

namespace {
constexpr int kMargin = 15;
constexpr int kTextLeft = 78;
constexpr int kTextRightRoom = 93;
constexpr int kButtonRoom = 45;
constexpr int kButtonExtraHeight = 14;
constexpr int kMinButtonWidth = 75;

// The rows a paragraph really takes in the text area: the area wraps at
// word boundaries, and anywhere inside a word (a path) wider than a row,
// which can need more rows than its width alone says.
int laidOutRows(const QString &paragraph, const QFont &font, int areaWidth)
{
    if (paragraph.isEmpty() || areaWidth <= 0) return 1;
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    int rows = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(areaWidth);
        ++rows;
    }
    layout.endLayout();
    return std::max(rows, 1);
}

QPushButton *makeButton(QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setAutoDefault(false);
    return b;
}
} // namespace

TWrenMsg::TWrenMsg(QWidget *parent) : QDialog(parent)
{
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setModal(true);

    // The font size chosen on the settings page is the main window's.
    QWidget *mw = mainWindow();
    fontSize_ = mw ? mw->font().pointSize() : QApplication::font().pointSize();
    QFont f = font();
    if (fontSize_ > 0) f.setPointSize(fontSize_);
    setFont(f);

    const int minWidth = fdialog::minimumWidthFor(fontSize_);
    if (minWidth > 0) {
        setMinimumWidth(minWidth);
        resize(minWidth, 200);
    } else {
        // No rule for this size: keep the width in step with the font.
        resize(std::max(320, 32 * std::max(fontSize_, 1)), 200);
    }

    IconImage = new QLabel(this);
    IconImage->move(kMargin, kMargin);
    IconImage->resize(0, 0);

    TextMemo = new QPlainTextEdit(this);
    TextMemo->setReadOnly(true);
    TextMemo->setFrameShape(QFrame::NoFrame);
    TextMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    TextMemo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Sized to its rows; the trailing empty row absorbs any line spacing.
    TextMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TextMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TextMemo->document()->setDocumentMargin(0);
    TextMemo->setFocusPolicy(Qt::NoFocus);
    QPalette p = TextMemo->palette();
    p.setColor(QPalette::Base, palette().color(QPalette::Window));
    TextMemo->setPalette(p);
    TextMemo->move(kTextLeft, kMargin);

    Button1 = makeButton(this);
    Button2 = makeButton(this);
    Button2->hide();
    Button2->setEnabled(false);
    connect(Button1, &QPushButton::clicked, this, [this] {
        if (result1_ != mrNone) done(result1_);
    });
    connect(Button2, &QPushButton::clicked, this, [this] {
        if (result2_ != mrNone) done(result2_);
    });
    relayout(false);
}

void TWrenMsg::applyButton(QPushButton *button, TMsgDlgBtn kind, int &result)
{
    const fdialog::ButtonKind k = fdialog::buttonKind(kind);
    button->setText(k.caption);
    result = k.result;
    if (k.keepFlags) return;
    // One default and one cancel button per window: a later setting wins.
    if (k.isDefault) default_ = button;
    else if (default_ == button) default_ = nullptr;
    if (k.isCancel) cancel_ = button;
    else if (cancel_ == button) cancel_ = nullptr;
    Button1->setDefault(default_ == Button1);
    Button2->setDefault(default_ == Button2);
}

void TWrenMsg::sizeButtons()
{
    buttonHeight_ = textHeight(Button1->text(), Button1->font()) + kButtonExtraHeight;
    for (QPushButton *b : {Button1, Button2})
        b->resize(std::max(kMinButtonWidth, textWidth(b->text(), b->font()) + 20), buttonHeight_);
}

void TWrenMsg::setMessage(const QString &caption, const QStringList &lines, TMsgDlgType type,
                          const QList<TMsgDlgBtn> &buttons)
{
    setWindowTitle(caption);

    const QPixmap pix = loadPixmap(fdialog::iconFile(type));
    IconImage->setPixmap(pix);
    IconImage->resize(pix.isNull() ? QSize(0, 0) : pix.size());

    applyButton(Button1, buttons.isEmpty() ? mbOK : buttons.first(), result1_);
    if (buttons.size() == 2) {
        applyButton(Button2, buttons.at(1), result2_);
        Button2->show();
        Button2->setEnabled(true);
    }
    sizeButtons();

    // Each paragraph, then one empty line.
    memoLines_.clear();
    for (const QString &line : lines) {
        memoLines_ << line.split(u'\n');
        memoLines_ << QString();
    }
    TextMemo->setPlainText(memoLines_.join(u'\n'));

    const QFont memoFont = TextMemo->font();
    const int areaWidth = width() - kTextRightRoom;
    rows_ = 0;
    for (const QString &line : lines) {
        const QStringList parts = line.split(u'\n');
        if (parts.size() == 1) {
            rows_ += std::max(fdialog::wrappedRows(textWidth(line, memoFont), areaWidth),
                              laidOutRows(line, memoFont, areaWidth));
        } else {
            // A paragraph with line breaks of its own: each of its lines
            // takes at least one row.
            for (const QString &part : parts)
                rows_ += std::max({1, fdialog::wrappedRows(textWidth(part, memoFont), areaWidth),
                                   laidOutRows(part, memoFont, areaWidth)});
        }
        rows_ += 1;
    }
    // A row as the text area lays it out, never less than the font's height.
    rowHeight_ = std::max(textHeight(QStringLiteral("Ag"), memoFont),
                          int(std::ceil(QFontMetricsF(memoFont).height())));

    const int memoHeight = rows_ * rowHeight_;
    const int roomHeight = screenRoom().height();
    setMinimumHeight(std::min(int(lines.size()) * rowHeight_ * 2 + buttonHeight_ + kButtonRoom, roomHeight));
    resize(width(), std::min(memoHeight + buttonHeight_ + kButtonRoom, roomHeight));
    relayout(false);
}

QSize TWrenMsg::screenRoom() const
{
    const QScreen *s = screen();
    if (!s) return {INT_MAX / 2, INT_MAX / 2};
    return (s->availableGeometry().size() - (frameGeometry().size() - geometry().size()).expandedTo(QSize(0, 0)))
        .expandedTo(QSize(1, 1));
}

int TWrenMsg::countRowsNow() const { return countRowsAt(width()); }

int TWrenMsg::countRowsAt(int windowWidth) const
{
    const QFont memoFont = TextMemo->font();
    const int areaWidth = windowWidth - kTextRightRoom;
    int rows = 0;
    for (const QString &line : memoLines_)
        rows += line.isEmpty() ? 1
                               : std::max(fdialog::wrappedRows(textWidth(line, memoFont), areaWidth),
                                          laidOutRows(line, memoFont, areaWidth));
    return rows;
}

void TWrenMsg::relayout(bool recountRows)
{
    // The room the screen gives (a high scale factor or a large font can
    // make a message taller than the screen): wider first, then the text
    // scrolls.
    const QSize room = screenRoom();
    const int below = buttonHeight_ + kButtonRoom;
    bool widened = false;
    if (rowHeight_ > 0 && std::max(rows_, countRowsNow()) * rowHeight_ + below > room.height()) {
        int wider = width();
        while (wider < room.width() && countRowsAt(wider) * rowHeight_ + below > room.height())
            wider = std::min(room.width(), wider + 40);
        if (wider > width()) {
            resize(wider, height());
            if (width() != wider) return; // laid out again at the new width
            widened = true;
        }
    }
    const int w = width();
    if ((recountRows || widened) && rowHeight_ > 0) rows_ = countRowsNow();
    const int memoHeight = std::min(rows_ * rowHeight_, std::max(rowHeight_, room.height() - below));
    TextMemo->setVerticalScrollBarPolicy(memoHeight < rows_ * rowHeight_ ? Qt::ScrollBarAsNeeded
                                                                       : Qt::ScrollBarAlwaysOff);
    TextMemo->setGeometry(kTextLeft, IconImage->y(), std::max(0, w - kTextRightRoom), memoHeight);
    // The buttons hang directly below the text, right-aligned, 15 px apart.
    const int top = TextMemo->y() + TextMemo->height();
    Button1->move(w - Button1->width() - kMargin, top);
    Button2->move(w - Button2->width() - Button1->width() - 2 * kMargin, top);
    // A narrower window has more rows: it grows so that the last one and
    // the buttons stay in view.
    const int need = std::min(rows_ * rowHeight_ + below, room.height());
    if ((recountRows || widened) && height() < need) resize(w, need);
}

void TWrenMsg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    relayout(true);
}

void TWrenMsg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    QRect area;
    if (QWidget *mw = mainWindow(); mw && mw->isVisible()) area = mw->frameGeometry();
    else if (QScreen *s = screen()) area = s->availableGeometry();
    if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
}

void TWrenMsg::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (default_ && default_->isVisible() && default_->isEnabled()) default_->click();
        event->accept();
        return;
    case Qt::Key_Escape:
        if (cancel_ && cancel_->isVisible() && cancel_->isEnabled()) cancel_->click();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TWrenMsg::reject()
{
    // Closed by the window manager: as the cancel button, else Cancel.
    if (cancel_ && cancel_->isVisible()) {
        const int r = cancel_ == Button1 ? result1_ : result2_;
        if (r != mrNone) {
            done(r);
            return;
        }
    }
    done(mrCancel);
}
