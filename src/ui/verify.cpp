#include "verify.h"

#include "GTKlabel.h"
#include "backup.h"
#include "clone.h"
#include "il8nstrings.h"
#include "pixmaps.h"

#include <QLabel>
#include <QPushButton>

using namespace il8nstrings;

TVerify *VerifyPanel = nullptr;

TVerify::TVerify(QWidget *owner) : TRestore(owner)
{
    // Built as a restore panel first; it is not the Restore tab's panel.
    if (RestorePanel == this) RestorePanel = nullptr;
    if (!VerifyPanel) VerifyPanel = this;
    Box1->BoxType = veBox1;
    Box2->BoxType = veBox2;
    Box3->BoxType = veBox3;
    TitleLabel->FitCaption(rverifytitlestr);
    const QPixmap pix = loadPixmap(QStringLiteral("verify.png"));
    Image->setPixmap(pix);
    if (!pix.isNull()) Image->resize(pix.size());

    // The caption stands beside box 3, shown once a backup is read.
    delete DestList;
    DestList = nullptr;
    setCaption(Box4Label, rverifybox4str);
    Box4Label->setEnabled(true);
    Box4Label->hide();
    Box4LabelBesideBox3 = true;
    NextBtn->setText(rverifytabstr);
    NextAnchor = baBox3;
    ApplyFontSize();
}

TVerify::~TVerify()
{
    if (VerifyPanel == this) VerifyPanel = nullptr;
}

void TVerify::resetOtherPanels()
{
    if (BackPanel) BackPanel->ResetBoxes();
    if (RestorePanel) RestorePanel->ResetBoxes();
    if (ClonePanel) ClonePanel->ResetBoxes();
}
