// The Verify tab: the drive and partition that hold a backup and the
// images of the backup to check.
#pragma once

#include "restore.h"

class TVerify : public TRestore {
    Q_OBJECT
public:
    explicit TVerify(QWidget *owner = nullptr);
    ~TVerify() override;

protected:
    void resetOtherPanels() override;
    QString className() const override { return QStringLiteral("TVerify"); }
};

extern TVerify *VerifyPanel;
