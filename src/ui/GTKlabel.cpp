/*
 * Sizes a plain-text label to its caption, measured in the label's own font, plus a small margin.
 */
#include "GTKlabel.h"

#include "textmeasure.h"
#include "utilities.h"

TLabelGTK::TLabelGTK(QWidget *parent) : QLabel(parent)
{
    // Plain text: captions carry file and device names, never markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

TLabelGTK::TLabelGTK(const QString &text, QWidget *parent) : TLabelGTK(parent)
{
    setText(text);
}

void TLabelGTK::FitWidth() { resize(textWidth(text(), font()) + 10, height()); }

void TLabelGTK::FitHeight() { resize(width(), textHeight(text(), font()) + 2); }

void TLabelGTK::FitCaption(const QString &text)
{
    // The text goes first, because both fits below measure what text() returns.
    setText(text);
    FitWidth();
    FitHeight();
}
