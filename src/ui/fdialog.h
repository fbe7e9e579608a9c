// The program's message dialog: an icon, a read-only text whose height
// follows the amount of text, and one or two buttons. WrenMsg is the one
// way to show it; internalError and gpartedRunning are built on it.
#pragma once

#include "dialogs.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace fdialog {
// The picture file of an icon kind, such as "dialog-error.png".
QString iconFile(TMsgDlgType type);
// The minimum window width for a font size (0 when there is no entry).
int minimumWidthFor(int pointSize);
// Display rows of a line measured width pixels wide in a text area
// areaWidth wide: width / areaWidth + 0.5, rounded half to even.
int wrappedRows(int width, int areaWidth);
} // namespace fdialog

class TWrenMsg : public QDialog {
    Q_OBJECT
public:
    // Creates the window (font size from the main window, minimum width,
    // child controls placed); setMessage fills it.
    explicit TWrenMsg(QWidget *parent = nullptr);

    // Title, icon, buttons and text, and the heights that follow from them.
    void setMessage(const QString &caption, const QStringList &lines, TMsgDlgType type,
                    const QList<TMsgDlgBtn> &buttons);

    QLabel *IconImage;
    QPlainTextEdit *TextMemo;
    QPushButton *Button1; // right
    QPushButton *Button2; // left; only with exactly two buttons

    // The layout figures, for checking without showing the window.
    int fontSize() const { return fontSize_; }
    int rowCount() const { return rows_; }
    int rowHeight() const { return rowHeight_; }
    int buttonHeight() const { return buttonHeight_; }
    int button1Result() const { return result1_; }
    int button2Result() const { return result2_; }
    QPushButton *defaultButton() const { return default_; }
    QPushButton *cancelButton() const { return cancel_; }
    // The lines as they stand in TextMemo (each paragraph, then an empty line).
    const QStringList &memoLines() const { return memoLines_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    void applyButton(QPushButton *button, TMsgDlgBtn kind, int &result);
    void sizeButtons();
    // Text area width, row count and height, and the button positions for
    // the window's current width.
    void relayout(bool recountRows);
    int countRowsNow() const;
    int countRowsAt(int windowWidth) const;
    // The size the screen leaves for the window (less its frame).
    QSize screenRoom() const;

    int fontSize_ = 0;
    int rows_ = 0;
    int rowHeight_ = 0;
    int buttonHeight_ = 0;
    int result1_ = 0;
    int result2_ = 0;
    QPushButton *default_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QStringList memoLines_;
};

// The main window, for dialogs to centre on and for internalError to close.
// Set by the main window when it is created.
QWidget *mainWindow();
void setMainWindow(QWidget *window);

// Installs the real windows as the dialog seam's default (message dialog,
// error box, file dialogs, modal forms) and lets internalError close the
// main window. The program and the window tests call it once at start.
void installWidgetDialogs();
