#include "restore.h"

#include "GTKlabel.h"
#include "backup.h"
#include "backupset.h"
#include "clone.h"
#include "drives.h"
#include "fdialog.h"
#include "il8nstrings.h"
#include "pixmaps.h"
#include "utilities.h"
#include "verify.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

using namespace il8nstrings;

TRestore *RestorePanel = nullptr;

TRestore::TRestore(QWidget *owner) : TBasePanel(owner)
{
    // The clone and verify panels are restore panels too; only the first
    // plain restore panel is the program's RestorePanel.
    Box1->BoxType = reBox1;
    Box2->BoxType = reBox2;
    Box3->BoxType = reBox3;
    PartMsgShown = false;

    TitleLabel->FitCaption(rresttitlestr);
    setCaption(Box1Label, rrestbox1str);
    setCaption(Box2Label, rrestbox2str);
    setCaption(Box3Label, rrestbox3str);
    NextBtn->setText(rresttabstr);
    const QPixmap pix = loadPixmap(QStringLiteral("restore.png"));
    Image->setPixmap(pix);
    if (!pix.isNull()) Image->resize(pix.size());

    // Box 3 lists partitions of the backup.
    Box3->OwnerDrawn = true;
    setHintKind(Box3, hkPart);

    delete Box4;
    Box4 = nullptr;
    DestList = new TWrenListBox(this);
    DestList->setObjectName(QStringLiteral("DestList"));
    DestList->BoxType = reBox4;
    DestList->resize(Box1->size());
    attachBox(DestList, hkList, true);
    DestList->setEnabled(false);
    setCaption(Box4Label, rrestbox4str);
    NextAnchor = baDestList;

    auto makeLabel = [this](const char *name, const QString &text) {
        auto *l = new TLabelGTK(this);
        l->setObjectName(QLatin1String(name));
        l->FitCaption(text);
        l->setEnabled(false);
        l->hide();
        return l;
    };
    BackupDateLabel = makeLabel("BackupDateLabel", rrestdatestr + ":");
    TimeNowLabel = makeLabel("TimeNowLabel", rtimenowstr + ":");
    BackupDateValue = makeLabel("BackupDateValue", QString());
    TimeNowValue = makeLabel("TimeNowValue", QString());
    ViewNoteBtn = new QPushButton(rnotebtnstr, this);
    ViewNoteBtn->setObjectName(QStringLiteral("ViewNoteBtn"));
    ViewNoteBtn->setEnabled(false);
    ViewNoteBtn->hide();
    ExtraLabel = makeLabel("ExtraLabel", rexiststr);

    setTabOrder(Box3, DestList);
    setTabOrder(DestList, ViewNoteBtn);
    setTabOrder(ViewNoteBtn, NextBtn);

    connect(Box1, &TWrenBox::rowClicked, this, &TRestore::Box1CK);
    if (!RestorePanel) RestorePanel = this;
    ApplyFontSize();
}

TRestore::~TRestore()
{
    if (RestorePanel == this) RestorePanel = nullptr;
}

void TRestore::afterFontSize()
{
    if (!BackupDateLabel) return;
    for (TLabelGTK *l : {BackupDateLabel, BackupDateValue, TimeNowLabel, TimeNowValue})
        l->FitCaption(l->text());
    const int w = std::max(BackupDateLabel->width(), TimeNowLabel->width());
    BackupDateLabel->resize(w, BackupDateLabel->height());
    TimeNowLabel->resize(w, TimeNowLabel->height());
    const QFont f = font();
    ViewNoteBtn->resize(textWidth(rnotebtnstr, f) + 20, textHeight(rnotebtnstr, f) + 14);
}

void TRestore::placeInfo()
{
    if (!BackupDateLabel || !Box3) return;
    const int below = Box3->y() + Box3->height();
    BackupDateLabel->move(Box1->x(), below + 10);
    TimeNowLabel->move(Box1->x(), BackupDateLabel->y() + BackupDateLabel->height() + 5);
    BackupDateValue->move(BackupDateLabel->x() + BackupDateLabel->width() + 15, BackupDateLabel->y());
    TimeNowValue->move(BackupDateValue->x(), TimeNowLabel->y());
    ViewNoteBtn->move(BackupDateValue->x() + BackupDateValue->width() + 45, below + 20);
}

void TRestore::afterResize()
{
    placeInfo();
    RefreshBox3Caption();
}

void TRestore::RefreshBox3Caption()
{
    if (!Box3Label || !Box3Label->isEnabled()) return;
    const QFont f = font();
    const QString path = shortenPath(RestoreFile, f, Box1->width() - textWidth(rrestbox3str, f));
    setCaption(Box3Label, rrestbox3str + " " + path);
}

void TRestore::ShowBackupInfo(bool show)
{
    if (!BackupDateLabel) return;
    if (show) {
        BackupDateValue->FitCaption(BackupDate);
        TimeNowValue->FitCaption(backupDateText(QDateTime::currentDateTime()));
    }
    for (QWidget *w : {static_cast<QWidget *>(BackupDateLabel), static_cast<QWidget *>(BackupDateValue),
                       static_cast<QWidget *>(TimeNowLabel), static_cast<QWidget *>(TimeNowValue)}) {
        w->setEnabled(show);
        w->setVisible(show);
    }
    const bool note = show && QFileInfo::exists(noteFileName(RestoreFile));
    ViewNoteBtn->setEnabled(note);
    ViewNoteBtn->setVisible(note);
    placeInfo();
}

bool TRestore::Box3Checked(int i) const
{
    return Box3 && i >= 0 && i < Box3->count() && Box3->isChecked(i);
}

void TRestore::ResetBoxes()
{
    ClearBox(1);
    ClearBox(2);
    ClearBox(3);
    if (DestList) ClearBox(40);
    ShowBackupInfo(false);
}

void TRestore::resetOtherPanels()
{
    if (BackPanel) BackPanel->ResetBoxes();
    if (ClonePanel) ClonePanel->ResetBoxes();
    if (VerifyPanel) VerifyPanel->ResetBoxes();
}

void TRestore::PopulateBox2()
{
    Box2->setEnabled(true);
    Box2->clearRows();
    const int d = DriveList ? DriveList->IndexOfAction(acSource) : -1;
    if (d >= 0)
        for (const auto &p : DriveList->Items(d)->Parts)
            if (p->Imageable()) Box2->addRow(p->Description(), false);
    FitScrollWidth(Box2);
}

void TRestore::Box1CK()
{
    const int r = Box1->currentRow();
    logLine(true, className() + ".Box1CK", Box1->rowText(r));
    resetOtherPanels();
    if (DriveList) DriveList->ClearAction(acNone);
    if (r < 0) return;
    ClearBox(2);
    ClearBox(3);
    if (Box4) ClearBox(4);
    if (DestList) ClearBox(40);
    ShowBackupInfo(false);
    NextBtn->setEnabled(false);
    const bool checked = singleChoice(Box1, r);
    Box2Label->setEnabled(true);
    if (!checked) return;
    const QString text = Box1->rowText(r);
    const int d = DriveList ? DriveList->IndexOfDrive(text) : -1;
    if (d < 0) {
        internalError(className() == QLatin1String("TClone") ? 19 : 12, className() + ".Box1CK", text);
        return;
    }
    DriveList->Items(d)->Action = acSource;
    PopulateBox2();
}
