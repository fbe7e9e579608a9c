// The dialog seam: every message, question and file dialog of the program
// goes through one TDialogSeam, so tests can answer them without leaving a
// modal window open. WrenMsg, the standard error box, the file dialogs and
// the modal forms (confirmation, note) all call dialogSeam(). The seam is
// only an interface here: the windows behind it belong to the front end,
// which installs them (installWidgetDialogs in the ui layer).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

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
    // A folder dialog opened in folder; an empty string when cancelled.
    virtual QString folderName(QWidget *parent, const QString &title, const QString &folder) = 0;
    // Shows a modal form built by the program and returns its result.
    virtual int execModal(QDialog *dialog) = 0;
};

// The seam in use: the one a test installed, else the front end's default,
// else a plain one that writes each message to standard error and answers
// with the refusing button (No, Cancel) where there is one, so that nothing
// is done without a front end that asked.
TDialogSeam &dialogSeam();
// Installs a seam (nullptr restores the default). Returns the old one.
TDialogSeam *setDialogSeam(TDialogSeam *seam);
// The front end's seam, used when no other is installed. Returns the old one.
TDialogSeam *setDefaultDialogSeam(TDialogSeam *seam);

// Everything WrenMsg is asked to show, while a run listens (its step
// records keep the messages it raised). Returns the old listener.
using TMessageListener = std::function<void(const QString &caption, const QStringList &lines)>;
TMessageListener setMessageListener(TMessageListener listener);

// The twelve button captions of the message dialog.
namespace fdialog {
extern const QString ryesstr;
extern const QString rnostr;
extern const QString rokstr;
extern const QString rcancelstr;
extern const QString rabortstr;
extern const QString rretrystr;
extern const QString rignorestr;
extern const QString rallstr;
extern const QString rnoallstr;
extern const QString ryesallstr;
extern const QString rhelpstr;
extern const QString rclosestr;

// What a button kind brings to the dialog.
struct ButtonKind {
    QString caption;
    int result;     // 0: the button does not close the window
    bool isDefault; // pressed by Enter
    bool isCancel;  // pressed by Escape
    bool keepFlags; // mbHelp: flags stay as they were
};
ButtonKind buttonKind(TMsgDlgBtn button);
} // namespace fdialog

// Shows the message dialog (through the dialog seam) and returns the result
// of the button that closed it. With exactly two buttons the first is the
// right one; otherwise only the first button is shown.
int WrenMsg(const QString &caption, const QStringList &lines, TMsgDlgType type,
            const QList<TMsgDlgBtn> &buttons);

// Reports a broken internal assumption with numbered message 1..26, then
// calls the front end's end hook (the program's: closes the main window,
// which ends the program).
void internalError(int number, const QString &methodName, const QString &detail = QString());
// The numbered message of internalError; empty outside 1..26.
QString internalErrorMessage(int number);
// What internalError does after its message. Returns the old hook.
using TEndHook = std::function<void()>;
TEndHook setInternalErrorEndHook(TEndHook hook);

// True, after telling the user, when the partition editor gparted runs.
bool gpartedRunning();
