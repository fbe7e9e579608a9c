// The Settings tab: defaults, the backup file options, partition selection,
// the font size that the main window and every panel follow, and the debug
// switch.
#include "panel_fixture.h"
#include "textmeasure.h"

#include "GTKlabel.h"
#include "debuglog.h"
#include "drives.h"
#include "il8nstrings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

using namespace il8nstrings;
using namespace panelfixture;

using SettingsPanelTest = PanelTest;

// Widgets and the state behind them are checked side by side, so a box whose starting tick
// disagrees with BackSet, DebugOn or PartSelect fails here.
TEST_F(SettingsPanelTest, Defaults)
{
    TSettings *s = SettingsPanel;
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->CompressBox->isChecked());
    EXPECT_FALSE(s->SplitBox->isChecked());
    EXPECT_FALSE(s->PartSelectBox->isChecked());
    EXPECT_FALSE(s->PartSelect);
    EXPECT_FALSE(s->DebugBox->isChecked());
    // Nine entries running from 10 to 18 mean that index i holds size 10 + i. The font test below
    // relies on this when it picks a size by index.
    EXPECT_EQ(s->FontCombo->count(), 9);
    EXPECT_EQ(s->FontCombo->itemText(0), "10");
    EXPECT_EQ(s->FontCombo->itemText(8), "18");
    EXPECT_EQ(s->fontSize(), 10);
    EXPECT_EQ(BackSet, seComp);
    EXPECT_FALSE(DebugOn);
    // SplitTicked is a callable set from elsewhere, so it has to be known to be filled before the
    // next line calls it.
    ASSERT_TRUE(bool(SplitTicked));
    EXPECT_FALSE(SplitTicked());
    EXPECT_EQ(s->TitleLabel->text(), rsettingtitle);
    EXPECT_EQ(s->TitleLabel->font().pointSize(), 14);
    // Every option says what it does.
    EXPECT_EQ(s->SplitBox->toolTip(), rsplithint);
    EXPECT_EQ(s->PartSelectBox->toolTip(), rpartselecthint);
    for (QWidget *w : {static_cast<QWidget *>(s->CompressBox), static_cast<QWidget *>(s->FontCombo),
                       static_cast<QWidget *>(s->DebugBox)})
        EXPECT_FALSE(w->toolTip().isEmpty()) << w->objectName().toStdString();
}

// The steps build on each other: each click starts from the boxes the previous one left, so their
// order matters. From compression alone, ticking split gives seBoth, unticking compression
// seSplit, unticking split seNone, and ticking compression brings back seComp.
TEST_F(SettingsPanelTest, BackupOptionsFollowTheBoxes)
{
    TSettings *s = SettingsPanel;
    struct Step {
        QCheckBox *box;
        TBackSet expected;
    };
    const QList<Step> steps{
        {s->SplitBox, seBoth},
        {s->CompressBox, seSplit},
        {s->SplitBox, seNone},
        {s->CompressBox, seComp},
    };
    for (const Step &st : steps) {
        st.box->click();
        EXPECT_EQ(BackSet, st.expected) << qPrintable(st.box->text());
        EXPECT_EQ(SplitTicked(), s->SplitBox->isChecked());
    }
    // The FAT32 rule added the split bit; the next click goes by the boxes.
    BackSet = seBoth;
    // Compression is ticked and split is not at this point, so this click leaves both boxes off
    // and seNone is due. A handler that merely took the compression bit out of BackSet would leave
    // seSplit instead.
    s->CompressBox->click();
    EXPECT_EQ(BackSet, seNone);

    s->PartSelectBox->click();
    EXPECT_TRUE(s->PartSelect);
    s->PartSelectBox->click();
    EXPECT_FALSE(s->PartSelect);
}

TEST_F(SettingsPanelTest, CompressorIsGzipUntilZstdIsChosenAndOnlyForCompressedBackups)
{
    TSettings *s = SettingsPanel;
    EXPECT_EQ(BackCompressor, cmGzip);
    // Asserted rather than expected, because index 1 is selected below and has to exist.
    ASSERT_EQ(s->CompressorCombo->count(), 2);
    EXPECT_EQ(s->CompressorCombo->currentText(), rgzipstr);
    EXPECT_TRUE(s->CompressorCombo->isEnabled());
    s->CompressorCombo->setCurrentIndex(1);
    EXPECT_EQ(BackCompressor, cmZstd);
    // Without compression there is nothing to choose; the choice stays.
    s->CompressBox->click();
    EXPECT_FALSE(s->CompressorCombo->isEnabled());
    s->CompressBox->click();
    EXPECT_TRUE(s->CompressorCombo->isEnabled());
    EXPECT_EQ(BackCompressor, cmZstd);
    // The combo sits beside its box, clear of the split box below.
    EXPECT_GE(s->CompressorCombo->x(), s->CompressBox->x() + s->CompressBox->sizeHint().width());
    EXPECT_GE(s->SplitBox->y(), s->CompressorCombo->geometry().bottom());
    // Going back to the first entry shows that the choice works in both directions, and it leaves
    // the global BackCompressor at gzip.
    s->CompressorCombo->setCurrentIndex(0);
    EXPECT_EQ(BackCompressor, cmGzip);
}

TEST_F(SettingsPanelTest, FontSizeIsFollowedEverywhere)
{
    // A drive is chosen first because the row height of Box2's first item is measured below, which
    // needs a row in that box.
    clickRow(BackPanel->Box1, 0);
    const QList<TBasePanel *> panels{BackPanel, RestorePanel, ClonePanel, VerifyPanel};
    const int labelWidth10 = BackPanel->Box1Label->width();
    // The sizes go up twice and then back to 10, so the last check can show that widths shrink
    // again and do not add up over the changes.
    for (int size : {14, 18, 10}) {
        SCOPED_TRACE(size);
        SettingsPanel->FontCombo->setCurrentIndex(size - 10);
        EXPECT_EQ(form->font().pointSize(), size);
        const QFont f = form->font();
        const int rowHeight = textHeight("Ag", f) + 4;
        int buttonWidth = 0;
        // The widest of the four button captions is measured in the new font. Every panel's button
        // must then have that width plus 20, whichever caption it shows itself.
        for (const QString &c : {rnextstr, rresttabstr, rclonetabstr, rverifytabstr})
            buttonWidth = std::max(buttonWidth, textWidth(c, BackPanel->NextBtn->font()));
        for (TBasePanel *p : panels) {
            SCOPED_TRACE(p->metaObject()->className());
            EXPECT_EQ(p->Box1->font().pointSize(), size);
            // The panel's own ItemHeight and the height its list really uses are separate values,
            // and both must follow the font.
            EXPECT_EQ(p->ItemHeight, rowHeight);
            EXPECT_EQ(p->Box1->itemHeight(), rowHeight);
            // One width for all four captions.
            EXPECT_EQ(p->NextBtn->width(), buttonWidth + 20);
            EXPECT_EQ(p->TitleLabel->font().pointSize(), size + 4);
            EXPECT_EQ(p->Box1Label->width(), textWidth(p->Box1Label->text(), p->Box1Label->font()) + 10);
            // Every caption stays on the page: within its box's width (a
            // long one wraps) and above its box.
            const QList<QPair<TLabelGTK *, QWidget *>> captions{
                {p->Box1Label, p->Box1}, {p->Box2Label, p->Box2}, {p->Box3Label, p->Box3},
                {p->Box4Label, p->Box4 ? static_cast<QWidget *>(p->Box4) : p->DestList}};
            for (const auto &[label, box] : captions) {
                // A panel without Box4 pairs that caption with DestList, and a pair with no box is
                // skipped. isVisibleTo asks about visibility within the panel, so captions on a
                // tab page that is not in front are still measured.
                if (!box || !label->isVisibleTo(p)) continue;
                SCOPED_TRACE(label->text().toStdString());
                EXPECT_LE(label->width(), box->width());
                // A caption narrower than its text needs several lines, so its height must cover
                // what heightForWidth asks for at the width it was given.
                EXPECT_GE(label->height(), label->heightForWidth(label->width()));
                EXPECT_LE(label->y() + label->height(), box->y());
            }
        }
        EXPECT_EQ(BackPanel->Box2->visualItemRect(BackPanel->Box2->item(0)).height(), rowHeight);
        EXPECT_EQ(SettingsPanel->TitleLabel->font().pointSize(), size + 4);
        const QFont qf = form->QuitBtn->font();
        EXPECT_EQ(form->QuitBtn->width(), textWidth(rquitstr, qf) + 60);
        EXPECT_EQ(form->QuitBtn->height(), textHeight(rquitstr, qf) + 14);
        if (size == 14) EXPECT_GT(BackPanel->Box1Label->width(), labelWidth10);
    }
    EXPECT_EQ(BackPanel->Box1Label->width(), labelWidth10);
}

TEST_F(SettingsPanelTest, DebugSwitch)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir().mkpath(root.filePath("erin/Desktop")));
    // The home lookup is replaced so that the log lands in the temporary folder and not on the
    // real user's desktop. The lambda holds root by reference, so the old lookup must be back
    // before root is destroyed at the end of the test.
    const THomeLookup old = setUserHomeLookup([&root](uint) { return root.filePath("erin"); });
    SettingsPanel->DebugBox->click();
    EXPECT_TRUE(DebugOn);
    EXPECT_EQ(SettingsPanel->DebugPathLabel->text(), rdebuginfo + LogFile);
    EXPECT_TRUE(LogFile.startsWith(root.filePath("erin/Desktop/")));
    SettingsPanel->DebugBox->click();
    EXPECT_FALSE(DebugOn);
    EXPECT_TRUE(SettingsPanel->DebugPathLabel->text().isEmpty());
    setUserHomeLookup(old);
}
