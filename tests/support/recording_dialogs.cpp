/*
 * Takes over the dialog seam for the object's lifetime and records each request before answering
 * it from a queue or a default, so a cancelled dialog leaves its trace too.
 */
#include "recording_dialogs.h"

RecordingDialogs::RecordingDialogs() { previous_ = setDialogSeam(this); }
// Nested recorders must go in reverse order of construction, or a stale seam is put back.
RecordingDialogs::~RecordingDialogs() { setDialogSeam(previous_); }

int buttonResult(TMsgDlgBtn button)
{
    // Indexed by the button's enum value, so the order must match TMsgDlgBtn.
    static const int results[] = {mrYes, mrNo, mrOk, mrCancel, mrAbort, mrRetry,
                                  mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrNone, mrClose};
    return results[button];
}

int RecordingDialogs::message(const QString &caption, const QStringList &lines, TMsgDlgType type,
                              const QList<TMsgDlgBtn> &buttons)
{
    messages.append({caption, lines, type, buttons});
    if (!answers.isEmpty()) return answers.takeFirst();
    return buttons.isEmpty() ? mrNone : buttonResult(buttons.first());
}

void RecordingDialogs::errorBox(const QString &caption, const QString &text)
{
    // Takes nothing from answers: a queued result stays for the next message().
    messages.append({caption, text.split('\n'), mtError, {mbOK}});
}

QString RecordingDialogs::saveFileName(QWidget *, const QString &, const QString &folder,
                                       const QString &fileName, const QString &)
{
    fileDialogFolders << folder;
    fileDialogNames << fileName;
    return savePaths.isEmpty() ? QString() : savePaths.takeFirst();
}

QString RecordingDialogs::openFileName(QWidget *, const QString &, const QString &folder, const QString &)
{
    // No name is recorded here, so fileDialogNames can be shorter than fileDialogFolders.
    fileDialogFolders << folder;
    return openPaths.isEmpty() ? QString() : openPaths.takeFirst();
}

QString RecordingDialogs::folderName(QWidget *, const QString &, const QString &folder)
{
    fileDialogFolders << folder;
    return folderPaths.isEmpty() ? QString() : folderPaths.takeFirst();
}

int RecordingDialogs::execModal(QDialog *dialog)
{
    // Counted before the handler runs, which sees 1 during the first dialog.
    ++modalCount;
    return modalHandler ? modalHandler(dialog) : mrCancel;
}
