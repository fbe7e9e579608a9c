// The dialog seam: every message, question and file dialog of the program
// goes through one TDialogSeam, so tests can answer them without leaving a
// modal window open. WrenMsg, the standard error box, the file dialogs and
// the modal forms (confirmation, note) all call dialogSeam().
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

// Icon kinds and buttons of the message dialog, used by value.
enum TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };
enum TMsgDlgBtn {
    mbYes = 0, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll,
    mbHelp, mbClose
};
// Results that close a dialog.
enum TModalResult {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
    mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrClose = 11
};

class TDialogSeam {
public:
    virtual ~TDialogSeam() = default;
    // The program's own message dialog; returns the result of the button.
    virtual int message(const QString &caption, const QStringList &lines, TMsgDlgType type,
                        const QList<TMsgDlgBtn> &buttons) = 0;
    // The toolkit's plain error box with one OK button.
    virtual void errorBox(const QString &caption, const QString &text) = 0;
    // Save and open file dialogs; an empty string when the user cancelled.
    virtual QString saveFileName(QWidget *parent, const QString &title, const QString &folder,
                                 const QString &fileName, const QString &filter) = 0;
    virtual QString openFileName(QWidget *parent, const QString &title, const QString &folder,
                                 const QString &filter) = 0;
    // Shows a modal form built by the program and returns its result.
    virtual int execModal(QDialog *dialog) = 0;
};

// The seam in use: real windows unless a test installed another.
TDialogSeam &dialogSeam();
// Installs a seam (nullptr restores the real one). Returns the old one.
TDialogSeam *setDialogSeam(TDialogSeam *seam);

// The main window, for dialogs to centre on and for internalError to close.
// Set by the main window when it is created.
QWidget *mainWindow();
void setMainWindow(QWidget *window);
