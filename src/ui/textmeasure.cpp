/*
 * Measures text for layout and fits it to a width, either by dropping leading folders of a path or
 * by breaking between words. Both fitting functions build on textWidth.
 */
#include "textmeasure.h"

#include <QFontMetrics>
#include <QStringList>

int textWidth(const QString &text, const QFont &font)
{
    const QFontMetrics fm{QFont(font)};
    if (!text.contains(u'\n')) return fm.horizontalAdvance(text);
    // With line breaks, the width is that of the widest line.
    return fm.size(0, text).width();
}

int textHeight(const QString &text, const QFont &font)
{
    const QFontMetrics fm{QFont(font)};
    if (!text.contains(u'\n')) return fm.height();
    return fm.size(0, text).height();
}

QString shortenPath(const QString &path, const QFont &font, int maxWidth)
{
    if (textWidth(path, font) <= maxWidth) return path;
    if (!path.contains(u'/')) return path;
    static const QString lead = QString(QChar(0x2026)) + "/";
    const int room = maxWidth - textWidth(lead, font);
    QString rest = path;
    while (textWidth(rest, font) > room) {
        rest = rest.mid(rest.indexOf(u'/') + 1, 99);
        if (!rest.contains(u'/')) break;
    }
    // "/home/anna/x" loses its leading slash first, then "home/", giving "…/anna/x" if that fits.
    // The last name is kept even when it is too wide.
    return lead + rest;
}

QString wrapWords(const QString &text, const QFont &font, int maxWidth)
{
    QStringList lines;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!lines.isEmpty() && textWidth(lines.last() + u' ' + word, font) <= maxWidth)
            lines.last() += u' ' + word;
        else
            lines << word;
    }
    return lines.join(u'\n');
}
