/*
 * Builds the settings page and keeps the user's choices in plain members that are updated by the
 * handlers of the controls. There is no layout manager: placeGroups computes the positions from
 * the controls' current sizes, so whatever changes a size or a font has to place the groups again.
 * The check boxes are connected through clicked, which setChecked does not emit, while the combo
 * boxes report index changes made by code as well. A new font size also goes out from here to the
 * main window, its pages and the other panels.
 */
#include "settings.h"

#include "GTKlabel.h"
#include "backup.h"
#include "clone.h"
#include "debuglog.h"
#include "dialogs.h"
#include "fdialog.h"
#include "drives.h"
#include "il8nstrings.h"
#include "mainform.h"
#include "pixmaps.h"
#include "systemreport.h"
#include "restore.h"
#include "textmeasure.h"
#include "utilities.h"
#include "verify.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>

using namespace il8nstrings;

TSettings *SettingsPanel = nullptr;

namespace {

QFrame *makeGroup(QWidget *parent, const char *name)
{
    auto *g = new QFrame(parent);
    g->setObjectName(QLatin1String(name));
    g->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    g->setAutoFillBackground(true);
    g->setBackgroundRole(QPalette::Window);
    return g;
}

TLabelGTK *makeLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new TLabelGTK(parent);
    l->setObjectName(QLatin1String(name));
    l->FitCaption(text);
    return l;
}

QCheckBox *makeCheck(QWidget *parent, const char *name, const QString &text)
{
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(QLatin1String(name));
    c->setFocusPolicy(Qt::StrongFocus);
    c->adjustSize();
    return c;
}

// The first free row below w, one more than QRect::bottom() gives: y 10 and height 20 make 30.
int bottom(const QWidget *w) { return w->y() + w->height(); }

// Changes the size alone and keeps the rest of the font. The widget then has a size of its own and
// no longer follows its parent's, so FontComboChange has to set such widgets one by one.
void setPointSize(QWidget *w, int size)
{
    QFont f = w->font();
    f.setPointSize(size);
    w->setFont(f);
}

} // namespace

TSettings::TSettings(QWidget *owner) : QWidget(owner)
{
    // The first panel made takes the global pointer; the destructor clears it only for that one.
    if (!SettingsPanel) SettingsPanel = this;
    PartSelect = false;
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    const QPixmap pix = loadPixmap(QStringLiteral("settings64.png"));
    Image->setPixmap(pix);
    Image->resize(pix.isNull() ? QSize(64, 64) : pix.size());
    Image->move(700, 10);

    TitleLabel = makeLabel(this, "TitleLabel", QString());
    // The font is set before the caption, so that the label is fitted to the larger text.
    setPointSize(TitleLabel, 14);
    TitleLabel->FitCaption(rsettingtitle);
    TitleLabel->move(15, 20);
    // A starting share for each group until the first resize: a title 26 high gives (410 - 26) / 3
    // = 128.
    groupHeight_ = (410 - TitleLabel->height()) / 3;

    BackupGroup = makeGroup(this, "BackupGroup");
    BackupLabel = makeLabel(BackupGroup, "BackupLabel", rbackupsettings);
    CompressBox = makeCheck(BackupGroup, "CompressBox", rcompfiles);
    CompressBox->setChecked(true);
    SplitBox = makeCheck(BackupGroup, "SplitBox", rsplitfiles);
    connect(CompressBox, &QCheckBox::clicked, this, &TSettings::CompressBoxCK);
    connect(SplitBox, &QCheckBox::clicked, this, &TSettings::SplitBoxCK);
    CompressorCombo = new QComboBox(BackupGroup);
    CompressorCombo->setObjectName(QStringLiteral("CompressorCombo"));
    CompressorCombo->setEditable(false);
    CompressorCombo->addItems({rgzipstr, rzstdstr});
    CompressorCombo->setCurrentIndex(0);
    CompressorCombo->setAccessibleName(rcompressorstr);
    // Connected after the list is filled and its index set, so the handler does not run during
    // construction; BackCompressor gets its first value below.
    connect(CompressorCombo, &QComboBox::currentIndexChanged, this, &TSettings::CompressorComboChange);
    VerifyAfterBox = makeCheck(BackupGroup, "VerifyAfterBox", rverifyafterstr);
    connect(VerifyAfterBox, &QCheckBox::clicked, this, &TSettings::VerifyAfterBoxCK);

    UserGroup = makeGroup(this, "UserGroup");
    UserLabel = makeLabel(UserGroup, "UserLabel", rusersettings);
    PartSelectBox = makeCheck(UserGroup, "PartSelectBox", rpartselect);
    connect(PartSelectBox, &QCheckBox::clicked, this, &TSettings::PartSelectBoxCK);
    FontCombo = new QComboBox(UserGroup);
    FontCombo->setObjectName(QStringLiteral("FontCombo"));
    FontCombo->setEditable(false);
    // fontSize() reads the item's text, not its index, so the range can change without touching
    // it.
    for (int s = 10; s <= 18; ++s) FontCombo->addItem(QString::number(s));
    FontCombo->setCurrentIndex(0);
    FontCombo->resize(textWidth(QStringLiteral("00"), FontCombo->font()) + 30,
                      FontCombo->sizeHint().height());
    FontLabel = makeLabel(UserGroup, "FontLabel", rfontsize);
    FontCombo->setAccessibleName(rfontsize);
    FontLabel->setBuddy(FontCombo);
    // The connection has to follow the filling of the list: FontComboChange works on labels and
    // boxes that are created further down.
    connect(FontCombo, &QComboBox::currentIndexChanged, this, &TSettings::FontComboChange);

    TroubleGroup = makeGroup(this, "TroubleGroup");
    TroubleLabel = makeLabel(TroubleGroup, "TroubleLabel", rtroubleshoot);
    DebugBox = makeCheck(TroubleGroup, "DebugBox", renabledebug);
    DebugPathLabel = makeLabel(TroubleGroup, "DebugPathLabel", QString());
    connect(DebugBox, &QCheckBox::clicked, this, &TSettings::DebugBoxCK);

    // What each option does, as a hint over it.
    CompressBox->setToolTip(rcomphint);
    SplitBox->setToolTip(rsplithint);
    PartSelectBox->setToolTip(rpartselecthint);
    FontCombo->setToolTip(rfonthint);
    FontLabel->setToolTip(rfonthint);
    DebugBox->setToolTip(rdebughint);
    CompressorCombo->setToolTip(rcompressorhint);
    VerifyAfterBox->setToolTip(rverifyafterhint);

    // The controls were not created in the order they are seen in: the compressor stands beside
    // CompressBox but was made after SplitBox. The chain makes Tab follow the rows.
    setTabOrder(CompressBox, CompressorCombo);
    setTabOrder(CompressorCombo, SplitBox);
    setTabOrder(SplitBox, VerifyAfterBox);
    setTabOrder(VerifyAfterBox, PartSelectBox);
    setTabOrder(PartSelectBox, FontCombo);
    setTabOrder(FontCombo, DebugBox);

    // The handlers have not run yet, so these values are set by hand to match the controls as they
    // start: compression ticked, gzip chosen, the rest off.
    BackSet = seComp;
    BackCompressor = cmGzip;
    VerifyAfterBackup = false;
    DebugOn = false;
    ::SplitTicked = [this] { return SplitBox && SplitBox->isChecked(); };
    placeGroups();
}

TSettings::~TSettings()
{
    if (SettingsPanel == this) {
        SettingsPanel = nullptr;
        ::SplitTicked = nullptr;
    }
}

TBackSet TSettings::backSet() const { return BackSet; }

bool TSettings::SplitTicked() const { return SplitBox->isChecked(); }

int TSettings::fontSize() const { return FontCombo->currentText().toInt(); }

// Works from top to bottom, each control placed from the bottom of the one above it, in the
// coordinates of its group. The contents come first because the group heights are taken from them.
void TSettings::placeGroups()
{
    const int left = TitleLabel->x();
    QFrame *groups[] = {BackupGroup, UserGroup, TroubleGroup};
    BackupLabel->move(7, 0);
    CompressBox->move(15, bottom(BackupLabel) + 10);
    // The compressor stands beside the box it belongs to (its items say
    // what they are), "Verify after backup" below it beside the split box:
    // two rows, which fit the group at every font size.
    CompressorCombo->resize(CompressorCombo->sizeHint());
    CompressorCombo->move(CompressBox->x() + CompressBox->sizeHint().width() + 30,
                          CompressBox->y() + (CompressBox->height() - CompressorCombo->height()) / 2);
    // The combo box is centred on the check box and can be the taller of the two, so the next row
    // starts below whichever reaches lower.
    SplitBox->move(15, std::max(bottom(CompressBox), bottom(CompressorCombo)) + 10);
    VerifyAfterBox->move(CompressorCombo->x(), SplitBox->y());

    UserLabel->move(7, 0);
    PartSelectBox->move(UserLabel->x(), bottom(UserLabel) + 10);
    FontCombo->move(UserLabel->x(), bottom(PartSelectBox) + 10);
    FontLabel->move(FontCombo->x() + FontCombo->width() + 7,
                    FontCombo->y() + (FontCombo->height() - FontLabel->height()) / 2);

    TroubleLabel->move(7, 0);
    DebugBox->move(TroubleLabel->x(), bottom(TroubleLabel) + 10);
    DebugPathLabel->move(TroubleLabel->x(), bottom(DebugBox));

    // Each group as high as its share, and never lower than its contents
    // (a large font).
    const int need[] = {std::max(bottom(SplitBox), bottom(VerifyAfterBox)) + 10, bottom(FontCombo) + 10,
                        bottom(DebugBox) + 10};
    int top = bottom(TitleLabel) + 20;
    for (int i = 0; i < 3; ++i) {
        // With a share of 128 and contents needing 140, the group becomes 140 high and the next
        // one starts 20 below its end. The needs also keep the height positive when a small window
        // makes the share negative.
        groups[i]->setGeometry(left, top, groupWidth_, std::max({groupHeight_, need[i], 10}));
        top = bottom(groups[i]) + 20;
    }
}

void TSettings::ResizeSettings()
{
    // Measured on the parent when there is one, not on the panel's own size. Only the children are
    // moved here, so the call from resizeEvent does not set off another resize of the panel.
    const QSize area = parentWidget() ? parentWidget()->contentsRect().size() : size();
    Image->move(area.width() - 100, 10);
    groupWidth_ = area.width() - 125;
    groupHeight_ = (area.height() - TitleLabel->height() - 107) / 3;
    placeGroups();
}

void TSettings::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ResizeSettings();
}

void TSettings::CompressBoxCK()
{
    // Compression counts 1 and splitting 2, so both ticked give 3 and neither gives 0. The cast
    // relies on TBackSet being numbered the same way.
    BackSet = TBackSet((CompressBox->isChecked() ? 1 : 0) + (SplitBox->isChecked() ? 2 : 0));
    // The compressor matters only for compressed backups.
    CompressorCombo->setEnabled(CompressBox->isChecked());
}

// One sum holds both boxes, so either click recomputes it from the two.
void TSettings::SplitBoxCK() { CompressBoxCK(); }

void TSettings::VerifyAfterBoxCK() { VerifyAfterBackup = VerifyAfterBox->isChecked(); }

void TSettings::CompressorComboChange()
{
    // Index 1 is the second item added in the constructor. Any other index, including -1 for no
    // selection, means gzip.
    BackCompressor = CompressorCombo->currentIndex() == 1 ? cmZstd : cmGzip;
    CompressorCombo->setEnabled(CompressBox->isChecked());
}

void TSettings::PartSelectBoxCK() { PartSelect = PartSelectBox->isChecked(); }

void TSettings::DebugBoxCK()
{
    const bool on = DebugBox->isChecked();
    // The callback writes the caption it is handed into DebugPathLabel. The head rows are gathered
    // only when the log is being turned on.
    EnableDebug(on, [this](const QString &caption) { DebugPathLabel->FitCaption(caption); },
                on ? debugHeadRows() : QStringList());
}

void TSettings::FontComboChange()
{
    const int size = fontSize();
    // Text that is not a number, or no current item, gives 0, and a font's point size must be
    // above zero.
    if (size <= 0) return;
    // The main window and its tab pages; everything without a font of its
    // own follows them.
    if (QWidget *w = mainWindow()) {
        setPointSize(w, size);
        if (MainFm)
            for (int i = 0; i < TMainFm::pgCount; ++i)
                if (QWidget *page = MainFm->tabPage(i)) setPointSize(page, size);
    }
    // Measured after the new size has been handed out above, as are the widths below.
    FontCombo->resize(textWidth(QStringLiteral("00"), font()) + 40, FontCombo->sizeHint().height());
    if (MainFm && MainFm->QuitBtn) {
        QPushButton *q = MainFm->QuitBtn;
        q->resize(textWidth(rquitstr, q->font()) + 60, textHeight(rquitstr, q->font()) + 14);
    }
    // The version label has a font of its own: it follows the size too.
    if (MainFm && MainFm->VersionLabel) {
        setPointSize(MainFm->VersionLabel, size);
        MainFm->VersionLabel->FitCaption(MainFm->VersionLabel->text());
        MainFm->FormResize();
    }
    // A panel that does not exist stays null through the cast and is skipped.
    for (TBasePanel *p : {static_cast<TBasePanel *>(BackPanel), static_cast<TBasePanel *>(RestorePanel),
                          static_cast<TBasePanel *>(ClonePanel), static_cast<TBasePanel *>(VerifyPanel)})
        if (p) p->ApplyFontSize();
    // Comes after the panels have taken the new size, so that the window is fitted to their new
    // contents.
    if (MainFm) MainFm->fitToContents();
    for (TLabelGTK *t : {TitleLabel, AboutTitleLabel.data()}) {
        if (!t) continue;
        // Titles stay 4 points above the text: size 10 gives the 14 set in the constructor.
        setPointSize(t, size + 4);
        t->FitCaption(t->text());
    }
    for (TLabelGTK *l : {BackupLabel, UserLabel, FontLabel, TroubleLabel, DebugPathLabel})
        l->FitCaption(l->text());
    for (QCheckBox *c : {CompressBox, SplitBox, VerifyAfterBox, PartSelectBox, DebugBox}) c->adjustSize();
    // Called directly because a change of font need not bring a resize event. It has to come last,
    // since placeGroups reads the sizes the labels and boxes have just been given.
    ResizeSettings();
}
