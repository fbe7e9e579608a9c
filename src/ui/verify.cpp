/*
 * Adapts the restore panel to checking the images of a backup. The constructor relabels the
 * inherited boxes and removes the controls that only a restore needs. Choosing a row in box 2
 * reads the backup set and fills box 3, where several images can be ticked; NextBtnCK then starts
 * the verify with those marks.
 */
#include "verify.h"

#include "buttonkeys.h"
#include "GTKlabel.h"
#include "backup.h"
#include "clone.h"
#include "backupset.h"
#include "checks.h"
#include "drives.h"
#include "fdialog.h"
#include "il8nstrings.h"
#include "partitions.h"
#include "progressform.h"
#include "utilities.h"
#include "pixmaps.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>


using namespace il8nstrings;

TVerify *VerifyPanel = nullptr;

TVerify::TVerify(QWidget *owner) : TRestore(owner)
{
    // Built as a restore panel first; it is not the Restore tab's panel.
    if (RestorePanel == this) RestorePanel = nullptr;
    // Only the first panel registers itself, and the destructor clears the pointer only if it
    // still refers to that panel.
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
    // The inherited pointer must not go on referring to the deleted widget.
    DestList = nullptr;
    // A verify writes nothing: there is nothing to grow.
    delete GrowBox;
    GrowBox = nullptr;
    setCaption(Box4Label, rverifybox4str);
    Box4Label->setEnabled(true);
    Box4Label->hide();
    Box4LabelBesideBox3 = true;
    NextBtn->setText(buttonCaption(rverifytabstr));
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

bool TVerify::Verifiable(const QString &fsType)
{
    return TPart::hasOwnImager(fsType);
}

// Box 3, the button and the backup information are reset before any check, so each early return
// leaves nothing of the previously chosen backup to start from.
void TVerify::Box2CK()
{
    const int r = Box2->currentRow();
    logLine(true, QStringLiteral("TVerify.Box2CK"), Box2->rowText(r));
    ClearBox(3);
    NextBtn->setEnabled(false);
    ShowBackupInfo(false);
    if (r < 0) return;
    if (!singleChoice(Box2, r)) return;
    if (!readSetOfRow(r, 14)) return;
    PopulateBox3();
    ShowBackupInfo(true);
    Box4Label->show();
}

void TVerify::Box3CK()
{
    const int r = Box3->currentRow();
    logLine(true, QStringLiteral("TVerify.Box3CK"), Box3->rowText(r));
    if (r < 0) return;
    while (Box3->CheckFlags.size() < Box3->count()) Box3->CheckFlags.append(false);
    // Puts the tick back to the stored flag first; it changes below only if the verdict allows it.
    Box3->setChecked(r, Box3->CheckFlags.value(r));
    const QString text = Box3->rowText(r);
    // Without a backup drive the index is -1, which ends in the same internal error as a row text
    // that matches no partition.
    const int k = BackupDrive ? BackupDrive->Parts.IndexOf(text) : -1;
    if (k < 0) {
        internalError(23, QStringLiteral("TVerify.Box3CK"), text);
        return;
    }
    const TPart *part = BackupDrive->Parts[k];
    const TVerdict rule = verifyMarkVerdict(*part);
    if (rule.ok()) {
        Box3->setRow(r, !Box3->CheckFlags.value(r));
        NextBtn->setEnabled(false);
        // Read after setRow has toggled the row: unticking the only ticked image leaves no true
        // flag, so the button stays disabled.
        NextBtn->setEnabled(Box3->CheckFlags.contains(true));
    } else {
        refuseRow(Box3, r);
        acceptVerdict(rule);
    }
}

void TVerify::NextBtnCK()
{
    logLine(true, QStringLiteral("TVerify.NextBtnCK"), RestoreFile);
    // Verify only reads the set: it starts without a confirmation.
    StartOperation(acVerify, RestoreFile, Box3Marks());
}
