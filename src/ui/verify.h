// The Verify tab: the drive and partition that hold a backup and the
// images of the backup to check.
#pragma once

#include "restore.h"

class TVerify : public TRestore {
    Q_OBJECT
public:
    explicit TVerify(QWidget *owner = nullptr);
    ~TVerify() override;

    // The filesystems whose images partclone.chkimg can check: those the
    // backup images with a partclone program of their own (the others are
    // raw copies made by partclone.dd).
    static bool Verifiable(const QString &fsType);

    void Box2CK() override;
    void Box3CK() override;
    void NextBtnCK() override;

protected:
    void resetOtherPanels() override;
    QString className() const override { return QStringLiteral("TVerify"); }
};

extern TVerify *VerifyPanel;
