/*
 * Refusals and questions are built here as plain values, and nothing is shown until acceptVerdict
 * opens the dialog and reduces the answer to a bool.
 */
#include "verdict.h"


TVerdict TVerdict::refuse(const QString &caption, const QStringList &lines, TMsgDlgType type)
{
    TVerdict v;
    v.kind = vkRefused;
    v.caption = caption;
    v.lines = lines;
    v.type = type;
    v.buttons = {mbOK};
    return v;
}

TVerdict TVerdict::ask(const QString &caption, const QStringList &lines, TMsgDlgType type,
                       const QList<TMsgDlgBtn> &buttons)
{
    TVerdict v;
    v.kind = vkQuestion;
    v.caption = caption;
    v.lines = lines;
    v.type = type;
    v.buttons = buttons;
    return v;
}

bool acceptVerdict(const TVerdict &verdict)
{
    if (verdict.ok()) return true;
    const int answer = WrenMsg(verdict.caption, verdict.lines, verdict.type, verdict.buttons);
    if (!verdict.question()) return false;
    // Reordering a question's buttons changes its meaning; with an empty list, value() falls back
    // to mbOK instead of reading out of range.
    return answer == fdialog::buttonKind(verdict.buttons.value(0, mbOK)).result;
}
