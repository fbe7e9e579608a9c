// The Clone tab: a drive copied onto another drive (Drive to Drive), or a
// backup set written straight onto a drive (Backup file to Drive).
#pragma once

#include "restore.h"

class TClone : public TRestore {
    Q_OBJECT
public:
    explicit TClone(QWidget *owner = nullptr);
    ~TClone() override;

    // Whether "Backup file to Drive" is chosen.
    bool fileMode() const;

    void CloneType();
    void ResetBoxes();
    void PopulateBox2();
    void Box1CK();

protected:
    void resetOtherPanels() override;
    QString className() const override { return QStringLiteral("TClone"); }
};

extern TClone *ClonePanel;
