// Text measured in the windows' font, and a long path shortened to a width.
#include "textmeasure.h"

#include <QChar>
#include <QGuiApplication>
#include <gtest/gtest.h>

TEST(Text, ShortenPathCases)
{
    const QFont font = QGuiApplication::font();
    // The mark put before a shortened path: one ellipsis character, then a slash.
    const QString lead = QString(QChar(0x2026)) + "/";
    const QString path = "/media/user/Backups/2024/laptop/disk.backup";
    struct Case { QString path; int width; QString result; };
    // Widths are measured in the same font, so the cases hold on any machine. The third leaves
    // room for exactly the last two names; the last shows that the file name is kept whole even at
    // width 5.
    const Case cases[] = {
        {path, textWidth(path, font), path},                                      // fits
        {"no-slash-but-very-wide-name.backup", 10, "no-slash-but-very-wide-name.backup"},
        {path, textWidth(lead, font) + textWidth("laptop/disk.backup", font), lead + "laptop/disk.backup"},
        {path, textWidth(lead, font) + textWidth("disk.backup", font), lead + "disk.backup"},
        {path, 5, lead + "disk.backup"},                                          // last name too wide
    };
    for (const Case &c : cases)
        EXPECT_EQ(shortenPath(c.path, font, c.width), c.result) << c.width;
    // Empty text has no width.
    EXPECT_EQ(textWidth("", font), 0);
    EXPECT_GT(textHeight("Ag", font), 0);
}
