// The Backup tab: the drive to back up (box 1), its partitions (box 2), the
// destination drive (box 3) and partition (box 4), then "Save to File" to
// name the backup set. Every choice is written into the inventory as a
// drive role or a partition tick.
#pragma once

#include "basepanel.h"
#include "types.h"

#include <QString>

class TPart;

// Full path of the ".backup" description file chosen for the next backup.
extern QString BackFile;

// Hands a prepared operation to the confirmation window and, when the user
// confirms, to the run. The one place the panels start an operation; false
// when nothing started. selectMap: the marks the run takes (StartOperation).
bool runOperation(TWrenType kind, const QString &file, const QList<bool> &selectMap = {});

class TBack : public TBasePanel {
    Q_OBJECT
public:
    explicit TBack(QWidget *owner = nullptr);
    ~TBack() override;

    bool PartMsgShown = false;

    void ResetBoxes();
    void PopulateBox2();
    void PopulateBox3();
    void PopulateBox4();

    void Box1CK();
    void Box2CK();
    void Box3CK();
    void Box4CK();
    void NextBtnCK();

    // Whether path lies inside the folder mountPoint (a folder of its own
    // name or below it, on the same filesystem).
    static bool insideMount(const QString &path, const QString &mountPoint);

private:
    // The save dialog in the destination's folder, the checks of the name
    // and the confirmation; true when the backup was started. dest is none
    // for a network share.
    bool saveIntoFolder(const TPart *dest, const QString &mountPoint);
    // Box 3's "Network share..." row: the share form, then the share's
    // folder in box 4.
    void chooseShare(int row);
    // The free-space check of the chosen share (df of its folder).
    bool shareHasRoom();
};

extern TBack *BackPanel;
