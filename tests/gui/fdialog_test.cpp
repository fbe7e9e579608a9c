// The message dialog's layout arithmetic and buttons, WrenMsg through the
// real seam, internalError, gpartedRunning and the text-fitting label.
#include "fdialog.h"

#include "GTKlabel.h"
#include "il8nstrings.h"
#include "pixmaps.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"
#include "textmeasure.h"
#include "utilities.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QPushButton>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A key press and release delivered where the window's keyboard focus is
// (unhandled keys travel up to the window, as typed keys do).
void pressKey(QWidget *window, Qt::Key key)
{
    // A window without a focused child gets the key itself, so the tests need not care whether a
    // button has taken the focus.
    QWidget *target = window->focusWidget() ? window->focusWidget() : window;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    // sendEvent returns after the key has been handled, so the caller can check isVisible() and
    // result() straight away.
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// A hidden widget gets its pending resize event on being shown; handling the events here means
// that the figures read afterwards are the settled ones.
void showAndSettle(QWidget *w)
{
    w->show();
    QApplication::processEvents();
}

// A main window stand-in with a given font size, installed for one test.
class MainWindowFont {
public:
    // The font size is set before the window is installed, and the object has to be declared ahead
    // of the dialog, which takes its font size from the main window when it is constructed.
    explicit MainWindowFont(int points)
    {
        QFont f = window_.font();
        f.setPointSize(points);
        window_.setFont(f);
        setMainWindow(&window_);
    }
    // Runs before window_ is destroyed, so the global pointer is cleared while the window still
    // exists.
    ~MainWindowFont() { setMainWindow(nullptr); }

private:
    QWidget window_;
};

// Figures of one message window: text rows, then the heights in pixels of the text area, the
// window and its lower limit.
struct Layout {
    int rows, memoHeight, height, minHeight;
};

// What the window's figures must be, recomputed from the measured texts.
Layout expectedLayout(const TWrenMsg &dlg, const QStringList &lines)
{
    // Call this after setMessage: it reads the window's present width, the memo's font and the
    // caption of Button1.
    const QFont memoFont = dlg.TextMemo->font();
    // The text starts 78 pixels from the left and ends 15 before the right edge, together 93.
    const int area = dlg.width() - 93;
    int rows = 0;
    // The extra 1 is the empty row below each line, so a line that fits on one row counts as two.
    for (const QString &l : lines) rows += fdialog::wrappedRows(textWidth(l, memoFont), area) + 1;
    const int rh = textHeight("Ag", memoFont);
    // A button is as tall as its caption plus 14 pixels.
    const int bh = textHeight(dlg.Button1->text(), dlg.Button1->font()) + 14;
    // The 45 covers the 15 pixels above the text and 30 below the button. With 2 rows of 20 and a
    // button of 34, the memo is 40 and the window 119. The minimum reckons two rows per line, as
    // if nothing wrapped.
    return {rows, rows * rh, rows * rh + bh + 45, int(lines.size()) * rh * 2 + bh + 45};
}

} // namespace

TEST(WrenMsgLayout, RowRoundingIsHalfToEven)
{
    // The expected rows agree with width / area + 0.5, rounded half to even: 300 gives 1.5 and so
    // 2, 600 gives 2.5 and also 2, 900 gives 3.5 and so 4. An empty text takes no row.
    struct Case { int width, area, rows; };
    const Case cases[] = {{0, 300, 0},   {1, 300, 1},   {299, 300, 1}, {300, 300, 2},
                          {301, 300, 2}, {600, 300, 2}, {750, 300, 3}, {900, 300, 4}};
    for (const Case &c : cases) EXPECT_EQ(fdialog::wrappedRows(c.width, c.area), c.rows) << c.width;
}

TEST(WrenMsgLayout, MinimumWidthByFontSize)
{
    // From 10 to 18 points the width grows by 10 pixels a point, 320 + 10 * (size - 10), so 14
    // gives 360. Sizes outside that range set no minimum, shown as 0.
    const int table[][2] = {{9, 0}, {10, 320}, {11, 330}, {14, 360}, {18, 400}, {19, 0}, {20, 0}};
    for (const auto &row : table) {
        EXPECT_EQ(fdialog::minimumWidthFor(row[0]), row[1]) << row[0];
        // Installed anew for each size and removed at the end of the round, before the next one
        // sets its own.
        MainWindowFont mw(row[0]);
        TWrenMsg dlg;
        EXPECT_EQ(dlg.fontSize(), row[0]);
        EXPECT_EQ(dlg.font().pointSize(), row[0]);
        EXPECT_EQ(dlg.minimumWidth(), row[1]) << row[0];
    }
}

TEST(WrenMsgLayout, OneLineAndOk)
{
    MainWindowFont mw(11);
    TWrenMsg dlg;
    const QStringList lines{"Unable to mount sdb1"};
    dlg.setMessage("Error", lines, mtError, {mbOK});
    // Computed once the message is set, because width and button caption enter the figures.
    const Layout want = expectedLayout(dlg, lines);
    EXPECT_EQ(dlg.windowTitle(), "Error");
    EXPECT_EQ(dlg.rowCount(), 2); // the line and the empty row below it
    EXPECT_EQ(want.rows, 2);
    EXPECT_EQ(dlg.TextMemo->height(), want.memoHeight);
    EXPECT_EQ(dlg.height(), want.height);
    EXPECT_EQ(dlg.minimumHeight(), want.minHeight);
    // The trailing line break is the empty row that the row count includes.
    EXPECT_EQ(dlg.TextMemo->toPlainText(), "Unable to mount sdb1\n");
    EXPECT_EQ(dlg.TextMemo->geometry().topLeft(), QPoint(78, 15));
    EXPECT_EQ(dlg.TextMemo->width(), dlg.width() - 93);
    EXPECT_EQ(dlg.IconImage->pos(), QPoint(15, 15));
    EXPECT_EQ(dlg.Button1->text(), "OK");
    EXPECT_EQ(dlg.Button1->height(), textHeight("OK", dlg.Button1->font()) + 14);
    // Button1 keeps 15 pixels to the right edge, the same margin as the text area above it.
    EXPECT_EQ(dlg.Button1->x(), dlg.width() - dlg.Button1->width() - 15);
    // The button follows directly below the text: 15 pixels of top margin and then the memo's
    // height.
    EXPECT_EQ(dlg.Button1->y(), 15 + want.memoHeight);
    EXPECT_TRUE(dlg.Button2->isHidden());
    // The unused second button is disabled as well as hidden, so it cannot be triggered by a key
    // either.
    EXPECT_FALSE(dlg.Button2->isEnabled());

    showAndSettle(&dlg);
    EXPECT_EQ(dlg.height(), want.height); // the resize on showing keeps the figures
    // Escape goes first, since Return closes the window and nothing could be tried after it.
    pressKey(&dlg, Qt::Key_Escape); // no cancel button: stays open
    EXPECT_TRUE(dlg.isVisible());
    pressKey(&dlg, Qt::Key_Return);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), mrOk);
}

TEST(WrenMsgLayout, LongLineWrapsAndResizeRecounts)
{
    MainWindowFont mw(10);
    TWrenMsg shortDlg, longDlg;
    const QStringList shortLines{"short", "second"};
    QString longLine;
    // Adds words until the line is at least three text areas wide. Three full widths count as 4
    // rows, so with the empty row and the two rows of "second" the total comes to 7 or more.
    while (textWidth(longLine, longDlg.TextMemo->font()) < 3 * (longDlg.width() - 93))
        longLine += "partclone ";
    const QStringList longLines{longLine, "second"};
    shortDlg.setMessage("T", shortLines, mtWarning, {mbOK});
    longDlg.setMessage("T", longLines, mtWarning, {mbOK});
    // Two short lines with an empty row below each.
    EXPECT_EQ(shortDlg.rowCount(), 4);
    const Layout want = expectedLayout(longDlg, longLines);
    EXPECT_GE(want.rows, 6);
    EXPECT_EQ(longDlg.rowCount(), want.rows);
    // Both windows share font, buttons and margins, so the rows beyond the short one's 4 account
    // for the whole difference in height.
    EXPECT_EQ(longDlg.height() - shortDlg.height(), (want.rows - 4) * longDlg.rowHeight());

    // Wider window: fewer rows, buttons follow the right edge and the text.
    longDlg.resize(longDlg.width() * 3, longDlg.height());
    showAndSettle(&longDlg);
    EXPECT_LT(longDlg.rowCount(), want.rows);
    EXPECT_EQ(longDlg.TextMemo->width(), longDlg.width() - 93);
    EXPECT_EQ(longDlg.TextMemo->height(), longDlg.rowCount() * longDlg.rowHeight());
    EXPECT_EQ(longDlg.Button1->x(), longDlg.width() - longDlg.Button1->width() - 15);
    EXPECT_EQ(longDlg.Button1->y(), 15 + longDlg.TextMemo->height());
    longDlg.hide();
}

TEST(WrenMsgButtons, EachKindAlone)
{
    // For a button shown alone: its caption, the result it gives and which of the two keys closes
    // the window through it.
    struct Case { TMsgDlgBtn b; const char *caption; int result; bool enterCloses, escapeCloses; };
    const Case cases[] = {
        {mbYes, "Yes", mrYes, true, false},          {mbNo, "No", mrNo, false, true},
        {mbOK, "OK", mrOk, true, false},             {mbCancel, "Cancel", mrCancel, true, true},
        {mbAbort, "Abort", mrAbort, false, true},    {mbRetry, "Retry", mrRetry, true, false},
        {mbIgnore, "Ignore", mrIgnore, false, true}, {mbAll, "All", mrAll, true, false},
        {mbNoToAll, "No to All", mrNoToAll, false, true},
        {mbYesToAll, "Yes to All", mrYesToAll, true, false},
        {mbHelp, "Help", mrNone, false, false},      {mbClose, "Close", mrClose, true, false},
    };
    for (const Case &c : cases) {
        TWrenMsg dlg;
        dlg.setMessage("T", {"text"}, mtInformation, {c.b});
        EXPECT_EQ(dlg.Button1->text().toStdString(), c.caption);
        EXPECT_EQ(dlg.button1Result(), c.result) << c.caption;
        // Checks the table against buttonResult too, so the dialog and that function cannot drift
        // apart.
        EXPECT_EQ(c.result, buttonResult(c.b)) << c.caption;
        dlg.show();
        pressKey(&dlg, Qt::Key_Return);
        EXPECT_EQ(!dlg.isVisible(), c.enterCloses) << c.caption;
        // Escape is tried on a window that Return left open. Cancel, which answers to both keys,
        // is already closed here; its Escape is covered in the next test.
        if (!c.enterCloses) {
            pressKey(&dlg, Qt::Key_Escape);
            EXPECT_EQ(!dlg.isVisible(), c.escapeCloses) << c.caption;
        }
        // Of the kinds listed, Help alone gets this far, since neither key closes it.
        if (dlg.isVisible()) {
            dlg.Button1->click(); // Help gives 0 and does not close
            EXPECT_EQ(dlg.isVisible(), c.result == mrNone) << c.caption;
        }
        if (!dlg.isVisible()) EXPECT_EQ(dlg.result(), c.result) << c.caption;
        dlg.hide();
    }
}

TEST(WrenMsgButtons, TwoAndThreeButtons)
{
    // enter and escape hold the expected result of the key, or -1 where the key leaves the window
    // open.
    struct Case { QList<TMsgDlgBtn> buttons; bool two; int enter, escape; };
    const Case cases[] = {
        {{mbYes, mbNo}, true, mrYes, mrNo},
        {{mbOK, mbCancel}, true, mrCancel, mrCancel}, // Cancel is default and cancel
        {{mbOK, mbHelp}, true, mrOk, -1},
        {{mbYes, mbNo, mbCancel}, false, mrYes, -1}, // only the first is shown
    };
    for (const Case &c : cases) {
        // A new dialog for each key, because the first key may already have closed the window.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            TWrenMsg dlg;
            dlg.setMessage("Q", {"Really?"}, mtConfirmation, c.buttons);
            // Exactly two buttons bring out Button2. With three, the first alone is shown, so
            // Escape finds no cancel button although mbCancel was asked for.
            EXPECT_EQ(dlg.Button2->isHidden(), !c.two);
            EXPECT_EQ(dlg.Button2->isEnabled(), c.two);
            if (c.two) {
                EXPECT_EQ(dlg.Button2->text(), fdialog::buttonKind(c.buttons[1]).caption);
                EXPECT_EQ(dlg.Button2->height(), dlg.Button1->height());
                EXPECT_EQ(dlg.Button2->y(), dlg.Button1->y());
                // The 30 is the right margin and the gap between the buttons, 15 each. In a window
                // of 400 with buttons of 80, Button2 starts at 210 and ends at 290, and Button1
                // starts at 305.
                EXPECT_EQ(dlg.Button2->x(),
                          dlg.width() - dlg.Button2->width() - dlg.Button1->width() - 30);
            }
            dlg.show();
            pressKey(&dlg, key);
            const int want = key == Qt::Key_Return ? c.enter : c.escape;
            EXPECT_EQ(dlg.isVisible(), want == -1);
            if (want != -1) EXPECT_EQ(dlg.result(), want);
            dlg.hide();
        }
    }
    TWrenMsg yesNo;
    yesNo.setMessage("Q", {"Really?"}, mtConfirmation, {mbYes, mbNo});
    yesNo.show();
    // The mouse path: clicking the second button has to give its own result and not that of the
    // first.
    yesNo.Button2->click();
    EXPECT_EQ(yesNo.result(), mrNo);
}

TEST(WrenMsgSeam, RealSeamShowsModalWindowAndLogs)
{
    QTemporaryDir dir;
    // WrenMsg writes to the log while DebugOn is set; a file in the temporary folder keeps this
    // apart from a real log.
    LogFile = dir.filePath("log");
    DebugOn = true;
    QWidget main;
    main.setGeometry(100, 100, 800, 600);
    main.show();
    setMainWindow(&main);

    QString seenTitle;
    QPoint seenCentre;
    // WrenMsg does not return until its window is answered, so the answer has to come from a timer
    // that fires inside the modal loop.
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // The timer repeats until the message window is the active modal one; a tick that comes
        // too early finds no such window and does nothing.
        if (auto *dlg = qobject_cast<TWrenMsg *>(QApplication::activeModalWidget())) {
            seenTitle = dlg->windowTitle();
            seenCentre = dlg->frameGeometry().center();
            // Escape presses No, the cancel button of this pair, so mrNo comes back.
            pressKey(dlg, Qt::Key_Escape);
        }
    });
    answer.start();
    const int r = WrenMsg("Question", {"Go ", "on?"}, mtConfirmation, {mbYes, mbNo});
    answer.stop();
    // The globals are reset before the checks, so a fatal failure below does not leave a pointer
    // to this test's window behind.
    DebugOn = false;
    setMainWindow(nullptr);

    EXPECT_EQ(r, mrNo);
    EXPECT_EQ(seenTitle, "Question");
    // A few pixels are allowed for, as halving odd sizes and the window frames can shift the
    // centre slightly.
    EXPECT_LE((seenCentre - main.frameGeometry().center()).manhattanLength(), 4);
    QFile f(LogFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The two lines are joined without a separator; the blank in the log comes from "Go " itself.
    // What stands before the bracket is not compared.
    EXPECT_TRUE(f.readAll().endsWith("] function WrenMsg : Question, Go on?\n"));
    LogFile.clear();
}

TEST(InternalError, LinesTitleAndClosing)
{
    // The lines are the method, the text for the number, the detail and the closing sentence.
    // Numbers 0 and 27 have no text and an empty detail adds no line, so case 0 has two lines and
    // case 1 has four.
    struct Case { int number; QString detail; QString title; QStringList lines; };
    const Case cases[] = {
        {8, "", "Internal Error [8]",
         {"TSystem.CheckSpace", il8nstrings::rsyserrmsg8, il8nstrings::rclosemsgstr}},
        {1, "sdb", "Internal Error [1]",
         {"TSystem.CheckSpace", il8nstrings::rsyserrmsg1, "sdb", il8nstrings::rclosemsgstr}},
        {26, "", "Internal Error [26]",
         {"TSystem.CheckSpace", il8nstrings::rsyserrmsg26, il8nstrings::rclosemsgstr}},
        {27, "x", "Internal Error [27]", {"TSystem.CheckSpace", "x", il8nstrings::rclosemsgstr}},
        {0, "", "Internal Error [0]", {"TSystem.CheckSpace", il8nstrings::rclosemsgstr}},
    };
    for (const Case &c : cases) {
        // A fresh visible window in each round, because internalError closes the main window.
        QWidget main;
        main.show();
        setMainWindow(&main);
        RecordingDialogs dialogs;
        internalError(c.number, "TSystem.CheckSpace", c.detail);
        setMainWindow(nullptr);
        ASSERT_EQ(dialogs.messages.size(), 1);
        const RecordedMessage &m = dialogs.messages.first();
        EXPECT_EQ(m.caption, c.title);
        EXPECT_EQ(m.lines, c.lines);
        EXPECT_EQ(m.type, mtCustom);
        EXPECT_EQ(m.buttons, QList<TMsgDlgBtn>{mbOK});
        EXPECT_FALSE(main.isVisible()) << c.number;
    }
    // The loop left no main window installed, so this call has nothing to close and must still
    // report.
    RecordingDialogs dialogs;
    internalError(3, "TBack.Box2CK"); // no main window: only the message
    EXPECT_EQ(dialogs.messages.size(), 1);
}

TEST(GpartedRunning, AnswersFromPs)
{
    {
        // No answer is scripted here, so the command yields nothing, which counts as gparted not
        // running. The block ends the first runner and recorder before the second pair is made.
        ScriptedRunner runner;
        RecordingDialogs dialogs;
        EXPECT_FALSE(gpartedRunning());
        EXPECT_TRUE(dialogs.messages.isEmpty());
        EXPECT_EQ(runner.count("ps -A | grep gparted"), 1); // no answer is an answer: asked once
    }
    ScriptedRunner runner;
    // One process line as ps prints it. The process is called gpartedbin, so a match on part of
    // the name has to be enough.
    runner.on("ps -A | grep gparted", "  4711 ?        00:00:02 gpartedbin\n");
    RecordingDialogs dialogs;
    EXPECT_TRUE(gpartedRunning());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].caption, il8nstrings::rgpartedtitle);
    EXPECT_EQ(dialogs.messages[0].lines,
              (QStringList{il8nstrings::rgpartederror1, il8nstrings::rgpartederror2}));
    EXPECT_EQ(dialogs.messages[0].type, mtError);
    EXPECT_EQ(dialogs.messages[0].buttons, QList<TMsgDlgBtn>{mbOK});
}

TEST(LabelGTK, FitsItsCaption)
{
    TLabelGTK label;
    // A deliberately wrong size, so the figures below can only come from FitCaption.
    label.resize(3, 3);
    label.FitCaption("Debugging information will be saved in /home/u/Desktop/x.log");
    // The label is 10 pixels wider and 2 taller than its measured text.
    EXPECT_EQ(label.width(), textWidth(label.text(), label.font()) + 10);
    EXPECT_EQ(label.height(), textHeight(label.text(), label.font()) + 2);
    EXPECT_TRUE(label.alignment() & Qt::AlignVCenter);
    label.setText("<b>not markup</b>");
    label.FitWidth();
    // The tags are measured as ordinary characters; treated as markup, the text would be narrower
    // than this.
    EXPECT_EQ(label.width(), textWidth("<b>not markup</b>", label.font()) + 10);
}

TEST(Pixmaps, EmbeddedCopiesAndDialogIcons)
{
    EXPECT_TRUE(loadPixmap("no-such-picture.png").isNull());
    // Every picture of the data folder is embedded and loads.
    const QDir data(QStringLiteral(WRENBOLT_FIXTURES) + "/../../data/pixmaps");
    for (const QString &name : data.entryList({"*.png"}, QDir::Files)) {
        // The ":/" prefix reads from the resources built into the program, so this checks the
        // embedded copy and not the file on disk.
        EXPECT_TRUE(QFile::exists(":/pixmaps/" + name)) << name.toStdString();
        EXPECT_FALSE(loadPixmap(name).isNull()) << name.toStdString();
    }
    // The icon shown is the picture of the kind, at its own size.
    for (TMsgDlgType type : {mtWarning, mtError, mtInformation, mtConfirmation, mtCustom}) {
        TWrenMsg dlg;
        dlg.setMessage("T", {"x"}, type, {mbOK});
        const QPixmap pix = loadPixmap(fdialog::iconFile(type));
        // A kind whose picture cannot be loaded gets an icon of size 0 by 0 and not a leftover
        // size.
        EXPECT_EQ(dlg.IconImage->size(), pix.isNull() ? QSize(0, 0) : pix.size());
    }
    EXPECT_EQ(fdialog::iconFile(mtCustom), "dialog-system-error.png");
    EXPECT_EQ(pixmapPath("dialog-error.png"), QStringLiteral(WRENBOLT_PIXMAP_DIR) + "/dialog-error.png");
}

// The bottom of the text's last line (the end of the last paragraph, above
// its trailing empty row) in the text area's own coordinates.
int lastLineBottom(QPlainTextEdit *memo)
{
    // The text ends with a line break, so the last block is empty and the one before it holds the
    // last words.
    QTextCursor cursor(memo->document()->lastBlock().previous());
    // A wrapped paragraph covers several rows; its end lies on the lowest of them.
    cursor.movePosition(QTextCursor::EndOfBlock);
    // cursorRect counts from the top of the viewport. Adding 1 turns the last pixel inside into
    // the edge below it, which can be compared with a height.
    return memo->cursorRect(cursor).bottom() + 1;
}

// Every line of the longest messages is wholly inside the text area, and the
// buttons inside the window, at the smallest and the largest font size:
// word-wrapped text and a long path without blanks take more rows than
// their width alone says.
TEST(WrenMsgLayout, LongestMessagesShowEveryLineAtSizes10And18)
{
    using namespace il8nstrings;
    QStringList longest;
    // Picks the long texts from the string table itself, so a long message added later is tested
    // without a change here.
    for (const QString &name : names())
        if (text(name).size() >= 90) longest << text(name);
    ASSERT_GE(longest.size(), 3);
    // The folder name is 96 characters without a blank, so it offers no word break to wrap at.
    const QString path = "/mnt/wrenbolt/sdb1/" + QString(8, u'x').repeated(12) + "/laptop 2025-03-01.backup";
    const QList<QStringList> messages{
        longest,
        {rparteditstr},
        {rbackincompletemsgstr, QStringLiteral("nvme0n1p1, nvme0n1p2, nvme0n1p3"), rnodescfilestr, path},
    };
    for (int points : {10, 18}) {
        MainWindowFont mw(points);
        for (const QStringList &lines : messages) {
            TWrenMsg dlg;
            dlg.setMessage(QStringLiteral("T"), lines, mtError, {mbOK, mbCancel});
            // The text is wrapped for the final width once the window is shown, and lastLineBottom
            // depends on that.
            showAndSettle(&dlg);
            QPlainTextEdit *memo = dlg.TextMemo;
            // Every line in view, or, where even the screen's width leaves
            // the text taller than the screen, within the window's own
            // scroll range.
            auto allReachable = [&] {
                // The scroll bar of a QPlainTextEdit counts lines, not pixels, so its maximum is
                // multiplied by the line height. A maximum of 3 with lines of 20 pixels adds 60 to
                // what the viewport shows.
                const int scroll = memo->verticalScrollBar()->maximum() * QFontMetrics(memo->font()).height();
                return lastLineBottom(memo) <= memo->viewport()->height() + scroll;
            };
            // The space on the screen without panels and docks, which the window must not exceed
            // even with the longest text.
            const QRect avail = dlg.screen()->availableGeometry();
            EXPECT_TRUE(allReachable()) << points << " pt: " << lines.join('|').left(60).toStdString();
            EXPECT_LE(dlg.height(), avail.height()) << points;
            EXPECT_LE(dlg.width(), avail.width()) << points;
            // With nothing to scroll, the last line has to lie within the viewport itself.
            if (memo->verticalScrollBar()->maximum() == 0)
                EXPECT_LE(lastLineBottom(memo), memo->viewport()->height()) << points;
            EXPECT_LE(dlg.Button1->geometry().bottom(), dlg.height()) << points;
            // The buttons start below the text area, so a tall text cannot run under them.
            EXPECT_GE(dlg.Button1->y(), memo->geometry().bottom()) << points;
            // A narrower window is taller, not cut.
            dlg.resize(dlg.minimumWidth(), dlg.minimumHeight());
            // Delivers the events that follow the resize. allReachable looks at the memo anew on
            // each call, so the check after this sees the narrower layout.
            QApplication::processEvents();
            EXPECT_TRUE(allReachable()) << points;
            EXPECT_LE(dlg.height(), avail.height()) << points;
            EXPECT_LE(dlg.Button1->geometry().bottom(), dlg.height()) << points;
            dlg.hide();
        }
    }
}
