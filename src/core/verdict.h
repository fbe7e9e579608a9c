// The answer of a check that decides whether an operation may start: go on,
// a refusal with its message, or a question whose answer decides. The checks
// themselves live with what they look at (drivechecks.h in the inventory,
// checks.h in the engine); every front end shows or prints the verdict.
#pragma once

#include "dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TVerdict {
    enum TKind { vkOk, vkRefused, vkQuestion };
    TKind kind = vkOk;
    // The message: caption, lines, icon and buttons, as the dialog shows it
    // (a refusal has the one OK button; a question two, the first for go on).
    QString caption;
    QStringList lines;
    TMsgDlgType type = mtError;
    QList<TMsgDlgBtn> buttons;

    bool ok() const { return kind == vkOk; }
    bool refused() const { return kind == vkRefused; }
    bool question() const { return kind == vkQuestion; }

    static TVerdict pass() { return {}; }
    static TVerdict refuse(const QString &caption, const QStringList &lines, TMsgDlgType type = mtError);
    static TVerdict ask(const QString &caption, const QStringList &lines, TMsgDlgType type,
                        const QList<TMsgDlgBtn> &buttons);
};

// Shows a verdict through the message dialog (nothing for one that is ok);
// true when the operation may go on: ok, or the question answered with its
// first button.
bool acceptVerdict(const TVerdict &verdict);
