// Text measured in a font: the windows size their labels, buttons and
// columns by it, and shorten a long path to the width they have.
#pragma once

#include <QFont>
#include <QString>

int textWidth(const QString &text, const QFont &font);
int textHeight(const QString &text, const QFont &font);
QString shortenPath(const QString &path, const QFont &font, int maxWidth);
