/*
 * Builds a fixed panel from an image, a title and a read-only memo, created in that order because
 * the place of each later one is computed from the one before. Afterwards a resize changes only
 * the memo's width. The constructor does not set the global AboutPanel, but the destructor clears
 * it when it points at the panel being destroyed.
 */
#include "about.h"

#include "GTKlabel.h"
#include "il8nstrings.h"
#include "pixmaps.h"

#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QResizeEvent>

using namespace il8nstrings;

namespace {

constexpr int kImageTop = 30;
constexpr int kImageLeft = 15;
constexpr int kTitleGap = 15;
constexpr int kTitleFontSize = 14;

} // namespace

QStringList TAboutPanel::aboutLines()
{
    return {raboutstr,    QString(), rcopyrightstr, QString(),    rimagestr, QString(),
            QString(),    rlicencestr1, QString(),  rlicencestr2, QString(), rlicencestr3};
}

TAboutPanel *AboutPanel = nullptr;

TAboutPanel::TAboutPanel(QWidget *owner) : QFrame(owner)
{
    setObjectName(QStringLiteral("AboutPanel"));
    setFrameShape(QFrame::NoFrame);
    // The window's background colour.
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    AboutImage = new QLabel(this);
    AboutImage->setObjectName(QStringLiteral("AboutImage"));
    const QPixmap icon = loadPixmap(QStringLiteral("wren-icon96.png"));
    AboutImage->setPixmap(icon);
    AboutImage->setGeometry(kImageLeft, kImageTop, icon.width(), icon.height());

    AboutTitle = new TLabelGTK(this);
    AboutTitle->setObjectName(QStringLiteral("AboutTitle"));
    QFont titleFont = AboutTitle->font();
    titleFont.setPointSize(kTitleFontSize);
    AboutTitle->setFont(titleFont);
    AboutTitle->FitCaption(QStringLiteral("Wrenbolt"));
    AboutTitle->move(AboutImage->x() + AboutImage->width() + kTitleGap, AboutImage->y() + 10);

    AboutMemo = new QPlainTextEdit(this);
    AboutMemo->setObjectName(QStringLiteral("AboutMemo"));
    AboutMemo->setReadOnly(true);
    AboutMemo->setFrameShape(QFrame::NoFrame);
    AboutMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    AboutMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette memoPalette = AboutMemo->palette();
    // A text edit fills its background with the Base role, so giving that role the window colour
    // makes the text blend into the panel.
    memoPalette.setColor(QPalette::Base, palette().color(QPalette::Window));
    AboutMemo->setPalette(memoPalette);
    AboutMemo->setPlainText(aboutLines().join(u'\n'));
    AboutMemo->setGeometry(AboutTitle->x(), AboutTitle->geometry().bottom() + 1 + 10,
                           614 - AboutImage->width(), 436 - AboutTitle->height());
}

void TAboutPanel::AboutLayout()
{
    // The height stays as the constructor set it. The lower bound keeps the width from going
    // negative: with an image 96 wide, a panel of 700 gives 700 - 96 - 180 = 424, and one of 276
    // or less gives 0.
    AboutMemo->resize(qMax(0, width() - AboutImage->width() - 180), AboutMemo->height());
}

void TAboutPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    AboutLayout();
}

TAboutPanel::~TAboutPanel()
{
    if (AboutPanel == this) AboutPanel = nullptr;
}
