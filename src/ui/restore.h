// The Restore tab, and the base of the Clone and Verify tabs: the drive and
// partition that hold a backup, the backup's contents and the destination
// drive's present partitions, with the date of the backup and its note.
#pragma once

#include "basepanel.h"

class QCheckBox;
class QPushButton;
class TDrive;
class TPart;
struct TFitVerdict;
struct TLayoutPlan;
struct TVerdict;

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
    // "Grow the partitions to fill the target": on offer only for a target
    // larger than the layout written (on the Restore tab, with the table),
    // off at every new target or set.
    QCheckBox *GrowBox = nullptr;

    void ResetBoxes();
    void ShowBackupInfo(bool show);
    void RefreshBox3Caption();
    // The mark of box 3's row i; false beyond the rows.
    bool Box3Checked(int i) const;
    // Box 2: the Imageable partitions of the drive holding the backup.
    void PopulateBox2();

    void PopulateBox3();
    // The destination list: the present partitions of the acTarget drive.
    void PopulateBox4();
    // Whether the destination's partition table is the one saved in the set
    // (label type and partition lines); false after its message.
    bool TableUnchanged();
    // The open-file dialog for the description file on partition partIndex
    // of drive driveIndex (mounted if needed); sets RestoreFile.
    bool GetFile(int driveIndex, int partIndex);
    // The drive the set is written back to: never the drive holding the
    // set, never the boot drive; the one other drive of the set's model and
    // serial, or among several the one with the set's name at backup time.
    // nullptr after saying why.
    TDrive *FindDestination() const;
    // The marks of box 3, row by row (what the run takes).
    QList<bool> Box3Marks() const;
    void ViewNote();

    void Box1CK();
    virtual void Box2CK();
    virtual void Box3CK();
    virtual void NextBtnCK();

    // Compares two sfdisk dumps by label type and partition lines (number,
    // start, size, type, name, attributes), not by their headers; the saved
    // dump's partitions are named after savedDrive, the current one's after
    // currentDrive. On a difference, why gets the two lines of the message.
    static bool sameTable(const QStringList &saved, const QString &savedDrive,
                          const QStringList &current, const QString &currentDrive,
                          QStringList &why);

protected:
    // Box 2 steps shared by the restore family: the partition behind row r
    // of the acSource drive, then the checks and the reading of the set
    // (row r refused when one fails); a network share's row instead opens
    // the dialog in the share's folder. False when the set was not read.
    bool readSetOfRow(int r, int noSourceError);
    // Box 1's "Network share...": the share form, then the share's row in
    // box 2. The share is let go when the choice changes.
    void chooseSetShare(int row);
    static void dropSetShare();
    // The open dialog in folder; true with RestoreFile when a set in it was
    // chosen.
    bool openSetIn(const QString &folder);
    // The panels reset by a click in box 1 of this one, and this panel's
    // name in the debug log.
    virtual void resetOtherPanels();
    virtual QString className() const { return QStringLiteral("TRestore"); }
    // What differs in the shared steps, asked of the panel itself: whether
    // a set is read for the clone panel's backup-file box (no search for
    // the drive of its model), and the internal error of a box 1 row that
    // names no drive.
    virtual bool readsSetForClone() const { return false; }
    virtual int noDriveError() const { return 12; }
    // The fit of a target: dropped (nothing fitted or grown, the grow box
    // off) with every new target or set.
    virtual void clearFit();
    // The grow box on offer when target has room beyond needed KiB (the
    // end of the layout written) and, on the Restore tab, the table is
    // ticked.
    void offerGrow(const TDrive &target, int64_t needed);
    // A target too small for the layout as it is (v from fitVerdict): the
    // fitted layout offered when the data fits (need: the question's first
    // line, with [Tdrive]; extra: lines before the question), true when the
    // user takes it; else refusal shown, its last line (the advice) the
    // plan's numbers, and false.
    bool offerFit(const TFitVerdict &v, const TDrive &target, const QString &need, const QStringList &extra,
                  TVerdict refusal);
    // The Restore tab's fit for the set's destination: as saved (the grow
    // box offered), or fitted when the user takes it; false when it is
    // turned down or the data does not fit (after saying so).
    bool chooseFit(const TDrive &target);
    // The fit taken still holds for the partitions ticked now (one left
    // unticked keeps its size); false after the refusal with its numbers.
    bool fitStillHolds();
    // The set's partition has room for the plan's largest scratch file;
    // false after saying what it needs.
    bool setFolderHoldsScratch(const TLayoutPlan &plan);
    void afterResize() override;
    void placeOwnControls() override;
    // The grow box's caption in lines of at most width, mark included.
    void fitGrowBox(int width);
    QString growText(int width) const;
    int growHeight(int width) const;
    // The destination's caption line wrapped to the list's width.
    QString extraText() const;
    void afterFontSize() override;
    int belowBoxes() const override;
    void placeInfo();
    // Whether View Note stands beside the set's dates: box 3 is wide enough.
    bool noteBesideDates() const;
    // The width of the dates with their captions, and whether they reach
    // into the second column (a large font): then the grow box stands
    // below them.
    int datesWidth() const;
    bool datesReachColumn2() const;
};

extern TRestore *RestorePanel;
