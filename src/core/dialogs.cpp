/*
 * Picks who answers the program's dialogs and wraps the answers in helpers for messages and
 * internal errors. WrenMsg logs the text, hands it to the listener and then asks the seam that
 * dialogSeam() picks at that moment; internalError and gpartedRunning report through WrenMsg, so
 * their messages are logged and heard too. The seams, the listener and the end hook are plain
 * globals without a lock, and their setters return the previous value so that a temporary one can
 * be undone.
 */
#include "dialogs.h"

#include "il8nstrings.h"
#include "utilities.h"

#include <cstdio>

namespace {

// Without a front end: every message on standard error, every question
// answered with its refusing button, every file dialog cancelled.
class PlainDialogs : public TDialogSeam {
public:
    int message(const QString &caption, const QStringList &lines, TMsgDlgType,
                const QList<TMsgDlgBtn> &buttons) override
    {
        errorBox(caption, lines.join(u'\n'));
        // The refusing answers are tried first: {mbYes, mbNo} gives mrNo (7), {mbOK, mbCancel}
        // gives mrCancel (2), {mbOK} alone gives mrOk (1), and {mbClose} alone falls through to
        // mrNone (0).
        if (buttons.contains(mbNo)) return mrNo;
        if (buttons.contains(mbCancel)) return mrCancel;
        if (buttons.contains(mbOK)) return mrOk;
        return mrNone;
    }
    void errorBox(const QString &caption, const QString &text) override
    {
        std::fprintf(stderr, "%s\n%s\n", qPrintable(caption), qPrintable(text));
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &,
                         const QString &) override
    {
        return QString();
    }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return QString();
    }
    QString folderName(QWidget *, const QString &, const QString &) override { return QString(); }
    int execModal(QDialog *) override { return mrCancel; }
};

// Neither pointer is owned: whoever installs a seam keeps it alive until another takes its place.
TDialogSeam *g_seam = nullptr;
TDialogSeam *g_defaultSeam = nullptr;
TMessageListener g_listener;
TEndHook g_endHook;

} // namespace

TDialogSeam &dialogSeam()
{
    static PlainDialogs plain;
    if (g_seam) return *g_seam;
    return g_defaultSeam ? *g_defaultSeam : plain;
}

TDialogSeam *setDialogSeam(TDialogSeam *seam)
{
    TDialogSeam *old = g_seam;
    g_seam = seam;
    return old;
}

TDialogSeam *setDefaultDialogSeam(TDialogSeam *seam)
{
    TDialogSeam *old = g_defaultSeam;
    g_defaultSeam = seam;
    return old;
}

TMessageListener setMessageListener(TMessageListener listener)
{
    TMessageListener old = std::move(g_listener);
    g_listener = std::move(listener);
    return old;
}

int WrenMsg(const QString &caption, const QStringList &lines, TMsgDlgType type,
            const QList<TMsgDlgBtn> &buttons)
{
    logLine(false, QStringLiteral("WrenMsg"), caption, lines.join(QString()));
    // The listener runs before the dialog, so a message is recorded even while a modal window
    // still waits for its answer.
    if (g_listener) g_listener(caption, lines);
    return dialogSeam().message(caption, lines, type, buttons);
}

QString internalErrorMessage(int number)
{
    using namespace il8nstrings;
    // Pointers in number order, not copies: 18 is messages[17]. rsyserrmsg18a has no number of its
    // own and is left out. The 26 in the check below must match the count of rows.
    static const QString *const messages[] = {
        &rsyserrmsg1,  &rsyserrmsg2,  &rsyserrmsg3,  &rsyserrmsg4,  &rsyserrmsg5,  &rsyserrmsg6,
        &rsyserrmsg7,  &rsyserrmsg8,  &rsyserrmsg9,  &rsyserrmsg10, &rsyserrmsg11, &rsyserrmsg12,
        &rsyserrmsg13, &rsyserrmsg14, &rsyserrmsg15, &rsyserrmsg16, &rsyserrmsg17, &rsyserrmsg18,
        &rsyserrmsg19, &rsyserrmsg20, &rsyserrmsg21, &rsyserrmsg22, &rsyserrmsg23, &rsyserrmsg24,
        &rsyserrmsg25, &rsyserrmsg26};
    if (number < 1 || number > 26) return QString();
    return *messages[number - 1];
}

TEndHook setInternalErrorEndHook(TEndHook hook)
{
    TEndHook old = std::move(g_endHook);
    g_endHook = std::move(hook);
    return old;
}

void internalError(int number, const QString &methodName, const QString &detail)
{
    const QString title = il8nstrings::rsyserrorcaption + " [" + QString::number(number) + "]";
    QStringList lines{methodName};
    const QString message = internalErrorMessage(number);
    if (!message.isEmpty()) lines << message;
    if (!detail.isEmpty()) lines << detail;
    lines << il8nstrings::rclosemsgstr;
    WrenMsg(title, lines, mtCustom, {mbOK});
    // Runs only after the message has been answered. With no hook installed internalError simply
    // returns, so a caller must not count on it ending the program.
    if (g_endHook) g_endHook();
}

bool gpartedRunning()
{
    // ps -A prints command names without their arguments, so the grep in the pipe shows as grep
    // and does not match itself. Empty output, whatever the cause, counts as not running.
    if (runToString(QStringLiteral("ps -A | grep gparted")).isEmpty()) return false;
    WrenMsg(il8nstrings::rgpartedtitle, {il8nstrings::rgpartederror1, il8nstrings::rgpartederror2},
            mtError, {mbOK});
    return true;
}

namespace fdialog {
const QString ryesstr = QStringLiteral("Yes");
const QString rnostr = QStringLiteral("No");
const QString rokstr = QStringLiteral("OK");
const QString rcancelstr = QStringLiteral("Cancel");
const QString rabortstr = QStringLiteral("Abort");
const QString rretrystr = QStringLiteral("Retry");
const QString rignorestr = QStringLiteral("Ignore");
const QString rallstr = QStringLiteral("All");
const QString rnoallstr = QStringLiteral("No to All");
const QString ryesallstr = QStringLiteral("Yes to All");
const QString rhelpstr = QStringLiteral("Help");
const QString rclosestr = QStringLiteral("Close");

// The values after the caption are result, isDefault, isCancel and keepFlags. mbCancel sets both
// flags, so Enter and Escape both press it; mbHelp gives mrNone (0) and leaves the window open.
ButtonKind buttonKind(TMsgDlgBtn button)
{
    switch (button) {
    case mbYes: return {ryesstr, mrYes, true, false, false};
    case mbNo: return {rnostr, mrNo, false, true, false};
    case mbOK: return {rokstr, mrOk, true, false, false};
    case mbCancel: return {rcancelstr, mrCancel, true, true, false};
    case mbAbort: return {rabortstr, mrAbort, false, true, false};
    case mbRetry: return {rretrystr, mrRetry, true, false, false};
    case mbIgnore: return {rignorestr, mrIgnore, false, true, false};
    case mbAll: return {rallstr, mrAll, true, false, false};
    case mbNoToAll: return {rnoallstr, mrNoToAll, false, true, false};
    case mbYesToAll: return {ryesallstr, mrYesToAll, true, false, false};
    case mbHelp: return {rhelpstr, mrNone, false, false, true};
    case mbClose: return {rclosestr, mrClose, true, false, false};
    }
    // Reached only by a value outside the enumerators, which is treated as OK.
    return {rokstr, mrOk, true, false, false};
}
} // namespace fdialog
