/*
 * Builds one dialog that serves as a note editor or a read-only text viewer. The constructor
 * leaves both buttons hidden and the text locked, so an opener calls setupEditor or setupViewer
 * before showing it. The Save button's caption is what tells the two uses apart when it is
 * clicked. Only the editor path reaches saveNote, which replaces the file as a whole.
 */
#include "noteform.h"

#include "buttonkeys.h"
#include "dialogs.h"
#include "fdialog.h"
#include "il8nstrings.h"
#include "textmeasure.h"
#include "utilities.h"

#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScreen>
#include <QTextStream>
#include <algorithm>

using namespace il8nstrings;

namespace {

constexpr int kWidth = 500;
constexpr int kHeight = 300;
constexpr int kMemoLeft = 20;
constexpr int kMemoTop = 10;
constexpr int kGap = 20;

} // namespace

TNoteForm::TNoteForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("NoteForm"));
    // The font comes first because the button sizes below are measured with it.
    QFont f = font();
    if (QWidget *main = mainWindow()) f.setPointSize(main->font().pointSize());
    setFont(f);
    setWindowTitle(rnotetitle);
    setFocusPolicy(Qt::NoFocus);
    setMinimumSize(kWidth, kHeight);
    resize(kWidth, kHeight);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        // Centred within the available area, whose origin may be off zero: an area of 1920 x 1040
        // at (0, 0) puts the window at (710, 370).
        move(avail.x() + (avail.width() - kWidth) / 2, avail.y() + (avail.height() - kHeight) / 2);
    }

    buttonHeight_ = textHeight(QStringLiteral("AHlg"), font()) + 15;
    buttonWidth_ = std::max(textWidth(rnotesave, font()), textWidth(rnotecancel, font())) + 30;

    NoteMemo = new QPlainTextEdit(this);
    NoteMemo->setObjectName(QStringLiteral("NoteMemo"));
    NoteMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    NoteMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    NoteMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    NoteMemo->setReadOnly(true);

    NoteSaveBtn = new QPushButton(buttonCaption(rnotesave), this);
    NoteSaveBtn->setObjectName(QStringLiteral("NoteSaveBtn"));
    NoteSaveBtn->setDefault(true);
    NoteCancelBtn = new QPushButton(buttonCaption(rnotecancel), this);
    NoteCancelBtn->setObjectName(QStringLiteral("NoteCancelBtn"));
    // Push buttons in a QDialog are auto-default, so a focused Cancel would otherwise take Enter
    // away from Save.
    NoteCancelBtn->setAutoDefault(false);
    for (QPushButton *button : {NoteSaveBtn, NoteCancelBtn}) {
        button->resize(buttonWidth_, buttonHeight_);
        // Hidden explicitly, so showing the dialog does not bring the buttons up with it; a setup
        // has to turn on those it needs.
        button->setVisible(false);
        button->setEnabled(false);
    }
    connect(NoteSaveBtn, &QPushButton::clicked, this, &TNoteForm::NoteSaveBtnClick);
    connect(NoteCancelBtn, &QPushButton::clicked, this, &TNoteForm::NoteCancelBtnClick);

    // Has to follow the creation of the memo and both buttons, which it uses unchecked.
    layoutControls();
}

void TNoteForm::layoutControls()
{
    const int memoWidth = width() - 2 * kMemoLeft;
    NoteMemo->setGeometry(kMemoLeft, kMemoTop, memoWidth, height() - 90);
    // QRect's bottom() is the last row inside, hence the + 1. At a height of 300 the memo covers
    // rows 10 to 219 and the buttons start at 240.
    const int buttonTop = NoteMemo->geometry().bottom() + 1 + kGap;
    NoteSaveBtn->move(kMemoLeft + memoWidth - buttonWidth_, buttonTop);
    NoteCancelBtn->move(kMemoLeft + memoWidth - 2 * buttonWidth_ - kGap, buttonTop);
}

void TNoteForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layoutControls();
}

void TNoteForm::setupEditor(const QString &noteFile, bool loadText)
{
    NoteFile = noteFile;
    // Only a regular note is read, never what a link in its place points to.
    QByteArray data;
    QString error;
    // A note that cannot be read leaves the memo as it was, without a message.
    if (loadText && !noteFile.isEmpty() && readPlainFile(noteFile, data, error)) {
        QString text = QString::fromUtf8(data);
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        // The last line's end is the file's, not an empty line of the note.
        if (text.endsWith(u'\n')) text.chop(1);
        NoteMemo->setPlainText(text);
    }
    for (QPushButton *button : {NoteSaveBtn, NoteCancelBtn}) {
        button->setVisible(true);
        button->setEnabled(true);
    }
    NoteMemo->setReadOnly(false);
}

void TNoteForm::setupViewer(const QString &title, const QString &text)
{
    if (!title.isEmpty()) setWindowTitle(title);
    NoteMemo->setPlainText(text);
    // This caption also switches saving off: NoteSaveBtnClick compares against it, and NoteFile is
    // not set here.
    NoteSaveBtn->setText(buttonCaption(rclose));
    NoteSaveBtn->setVisible(true);
    NoteSaveBtn->setEnabled(true);
    NoteMemo->setReadOnly(true);
}

bool TNoteForm::saveNote()
{
    QString text = NoteMemo->toPlainText();
    // "a" is written as "a" plus a line end, while an empty note gives an empty file.
    if (!text.isEmpty() && !text.endsWith(u'\n')) text += u'\n';
    // Written beside the old note and put in its place only when complete,
    // so a full disk never leaves half a note behind.
    QSaveFile file(NoteFile);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Text);
    if (ok) ok = file.write(text.toUtf8()) == text.toUtf8().size();
    if (ok) ok = file.commit();
    if (ok) return true;
    // Fetched before cancelWriting, which can put its own error text in place of the real cause.
    const QString reason = file.errorString();
    file.cancelWriting();
    WrenMsg(rerrorstr, {NoteFile, reason}, mtError, {mbOK});
    return false;
}

void TNoteForm::NoteSaveBtnClick()
{
    if (NoteSaveBtn->text() != buttonCaption(rclose)) {
        // A note that could not be written keeps the window open, so the
        // text is not lost.
        if (!saveNote()) return;
    }
    done(mrOk);
}

// Closes without asking, and edits not yet saved are dropped.
void TNoteForm::NoteCancelBtnClick() { done(mrCancel); }
