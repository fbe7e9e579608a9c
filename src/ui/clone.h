// The Clone tab: a drive copied onto another drive (Drive to Drive), or a
// backup set written straight onto a drive (Backup file to Drive).
#pragma once

#include "restore.h"

#include <cstdint>

class QPushButton;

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
    // Box 3 in file mode: the set's contents, marked as the set holds them.
    void PopulateBox3();
    void Box1CK();
    void Box2CK() override;
    void Box3CK() override;
    void Box4CK();
    void NextBtnCK() override;

    // The size in KiB a target needs to hold every partition of drive: the
    // end of its last partition (each size in that partition's sectors),
    // plus the backup table of a gpt drive.
    static int64_t NeededSize(const TDrive &drive);

    // Drive to Drive fitted: the folder of the scratch files (picked on a
    // third drive, another chosen here through the folder dialog).
    QPushButton *ScratchBtn = nullptr;
    void ScratchBtnCK();

protected:
    void resetOtherPanels() override;
    void clearFit() override;
    void placeOwnControls() override;
    int belowBoxes() const override;
    // The width the grow box may take.
    int growRoom() const;
    // A target too small for the set's layout as saved (file mode) or the
    // source's (drive to drive, size the size check's refusal): the fitted
    // layout offered when the data fits, with its scratch folder on a
    // third drive for drive to drive; true when the user takes it.
    bool chooseSetFit(const TDrive &target);
    bool chooseDriveFit(const TDrive &source, const TDrive &target, const TVerdict &size);
    QString className() const override { return QStringLiteral("TClone"); }
    bool readsSetForClone() const override { return true; }
    int noDriveError() const override { return 19; }
};

extern TClone *ClonePanel;
