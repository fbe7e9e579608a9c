// The Restore tab, and the base of the Clone and Verify tabs: the drive and
// partition that hold a backup, the backup's contents and the destination
// drive's present partitions, with the date of the backup and its note.
#pragma once

#include "basepanel.h"

class QPushButton;

class TRestore : public TBasePanel {
    Q_OBJECT
public:
    explicit TRestore(QWidget *owner = nullptr);
    ~TRestore() override;

    bool PartMsgShown = false;
    TLabelGTK *BackupDateLabel = nullptr;
    TLabelGTK *BackupDateValue = nullptr;
    TLabelGTK *TimeNowLabel = nullptr;
    TLabelGTK *TimeNowValue = nullptr;
    QPushButton *ViewNoteBtn = nullptr;

    void ResetBoxes();
    void ShowBackupInfo(bool show);
    void RefreshBox3Caption();
    // The mark of box 3's row i; false beyond the rows.
    bool Box3Checked(int i) const;
    // Box 2: the Imageable partitions of the drive holding the backup.
    void PopulateBox2();

    void Box1CK();

protected:
    // The panels reset by a click in box 1 of this one, and this panel's
    // name in the debug log.
    virtual void resetOtherPanels();
    virtual QString className() const { return QStringLiteral("TRestore"); }
    void afterResize() override;
    void afterFontSize() override;
    void placeInfo();
};

extern TRestore *RestorePanel;
