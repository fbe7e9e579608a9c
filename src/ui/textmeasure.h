// Text measured in a font: the windows size their labels, buttons and
// columns by it, and shorten a long path to the width they have.
#pragma once

#include <QFont>
#include <QString>

int textWidth(const QString &text, const QFont &font);
int textHeight(const QString &text, const QFont &font);
QString shortenPath(const QString &path, const QFont &font, int maxWidth);
// The text in lines of at most maxWidth, broken between words (a word
// longer than that stands on a line of its own).
QString wrapWords(const QString &text, const QFont &font, int maxWidth);
