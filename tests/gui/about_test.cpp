// The About panel: picture, title, the texts in their order, and the text
// width following the panel.
#include "about.h"

#include "GTKlabel.h"
#include "il8nstrings.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

using namespace il8nstrings;

TEST(AboutPanel, ShowsIconTitleAndTheTextsInOrder)
{
    TAboutPanel panel;
    ASSERT_FALSE(panel.AboutImage->pixmap().isNull());
    EXPECT_EQ(panel.AboutImage->geometry(), QRect(15, 30, 96, 96));

    EXPECT_EQ(panel.AboutTitle->text(), "Wrenbolt");
    EXPECT_EQ(panel.AboutTitle->font().pointSize(), 14);
    // The picture's left edge, its width and an equal gap add up to 126.
    EXPECT_EQ(panel.AboutTitle->x(), 15 + 96 + 15);
    EXPECT_EQ(panel.AboutTitle->y(), 30 + 10);

    // A text with a newline of its own would split into extra entries and fail the comparison, so
    // each constant has to stay a single line.
    const QStringList lines = panel.AboutMemo->toPlainText().split('\n');
    const QStringList expected{raboutstr, "", rcopyrightstr, "", rimagestr, "", "",
                               rlicencestr1, "", rlicencestr2, "", rlicencestr3};
    EXPECT_EQ(lines, expected);
    // The comparison above uses the same constants as the panel, so it cannot notice changed
    // wording; these checks pin the wording itself.
    EXPECT_TRUE(raboutstr.startsWith("An image backup, restore and clone tool. Wrenbolt is a front "
                                     "end for partclone"));
    EXPECT_TRUE(rlicencestr1.contains("GNU General Public License"));
    EXPECT_TRUE(rlicencestr1.contains("version 3"));
    EXPECT_TRUE(rlicencestr2.contains("WITHOUT ANY WARRANTY"));

    EXPECT_TRUE(panel.AboutMemo->isReadOnly());
    EXPECT_EQ(panel.AboutMemo->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(panel.AboutMemo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(panel.AboutMemo->x(), panel.AboutTitle->x());
    // QRect::bottom() is y + height - 1, hence the + 1: a title at y 40, 24 high, has bottom 63
    // and puts the memo at 74.
    EXPECT_EQ(panel.AboutMemo->y(), panel.AboutTitle->geometry().bottom() + 1 + 10);
    EXPECT_EQ(panel.AboutMemo->width(), 614 - 96);
    EXPECT_EQ(panel.AboutMemo->height(), 436 - panel.AboutTitle->height());
}

TEST(AboutPanel, LayoutFitsTheTextToThePanelWidth)
{
    TAboutPanel panel;
    for (int width : {800, 1200}) {
        panel.resize(width, 500);
        // Qt holds back resize events while a widget is hidden, so the layout is run directly.
        panel.AboutLayout();
        // Gives 524, then 924.
        EXPECT_EQ(panel.AboutMemo->width(), width - 96 - 180);
    }
}
