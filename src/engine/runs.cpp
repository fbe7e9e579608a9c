// The runs of the progress window: each works through its list of steps,
// the partition-table step first and then one partclone step per
// partition, and ends with the window's completion steps.
#include "progressform.h"

#include "GTKlabel.h"
#include "backupset.h"
#include "drives.h"
#include "fdialog.h"
#include "il8nstrings.h"
#include "utilities.h"

#include <QCoreApplication>
#include <QPushButton>

using namespace il8nstrings;

namespace {

void processEvents() { QCoreApplication::processEvents(); }

// A backup in which a partition was not imaged is not a complete backup.
const QString rbackincompletestr = QStringLiteral("Backup incomplete");
const QString rbackincompletemsgstr =
    QStringLiteral("The backup is incomplete. These partitions are not in the backup set:");

} // namespace

// ---------------------------------------------------------------------------
// Backup: boot code and partition table, one image per selected partition,
// the description file last.

void TProgressFm::runBackup()
{
    StartTime = now();
    logLine(true, QStringLiteral("TProgressFm.runBackup"), QStringLiteral("Filename="), FileName);

    const int s = DriveList ? DriveList->IndexOfAction(acSource) : -1;
    if (s < 0) {
        internalError(1, QStringLiteral("TProgressFm.runBackup"));
        closeFromRun();
        return;
    }
    TDrive *source = DriveList->Items(s);

    addStep(rparttablestr, sNotStarted);
    for (const auto &p : source->Parts) addStep(p->ShortDesc(), p->Selected ? sNotStarted : sNotSelected);
    processEvents();

    // Partition-table step.
    setStepState(0, sStarted);
    processEvents();
    bool tableDone = source->GrubBackup(grubFileName(FileName));
    if (tableDone) tableDone = source->sfdisk(acBackup, sfdiskFileName(FileName));
    setStepState(0, tableDone ? sComplete : sFailed, hms(StartTime.secsTo(now())));
    processEvents();
    if (!tableDone) return;

    DriveList->SetFat32Split(true);
    const TBackSet usedSet = BackSet; // the mode the images are written with

    TotalBlocks = 0;
    for (const auto &p : source->Parts)
        if (p->Selected) TotalBlocks += p->UsedBlocks;
    OverallBar->setMaximum64(TotalBlocks);
    OverallBar->setValue64(0);

    QStringList notInSet; // selected partitions without a whole image
    for (int i = 0; i < source->Parts.Count(); ++i) {
        TPart *part = source->Parts.Items(i);
        if (!part->Selected) continue;
        if (Cancelled) break;
        const QString partName = part->DevPrefix + part->Number;
        const int row = i + 1;
        setWindowTitle(rbackuptitlestr + partName);
        processEvents();
        setStepState(row, sStarted);
        const QDateTime stepStart = now();

        if (!part->Unmount()) {
            setStepState(row, sFailed, hms(stepStart.secsTo(now())));
            notInSet << partName;
            break;
        }
        if (runPartClone(acBackup, part)) {
            setStepState(row, sComplete, hms(stepStart.secsTo(now())));
            if (!part->MountPoint.isEmpty()) {
                QString where;
                part->Mount(where, true, part->MountPoint);
            }
        } else {
            setStepState(row, sFailed, hms(stepStart.secsTo(now())));
            notInSet << partName;
        }
        DoneBlocks += part->UsedBlocks;
    }

    if (Cancelled) {
        DriveList->SetFat32Split(false);
        setEnabled(false);
        WrenMsg(rnotecancel, {rpartclonecancelstr}, mtInformation, {mbOK});
        setEnabled(true);
        closeFromRun();
        return;
    }

    // Partitions that a failed unmount left out were never imaged either.
    for (int i = 0; i < source->Parts.Count(); ++i) {
        TPart *part = source->Parts.Items(i);
        if (part->Selected && stepText(i + 1).endsWith(sNotStarted))
            notInSet << part->DevPrefix + part->Number;
    }
    bool whole = notInSet.isEmpty();
    completeRun(whole ? rbackfinishstr : rbackincompletestr, whole);
    DriveList->SetFat32Split(false);
    if (!WriteBackupFile(FileName, *source, usedSet, notInSet)) {
        // Without its description file the set cannot be restored.
        whole = false;
        StatusLbl->FitCaption(rbackincompletestr);
    } else if (!whole) {
        QStringList lines{rbackincompletemsgstr};
        lines << notInSet.join(QStringLiteral(", "));
        WrenMsg(rbackincompletestr, lines, mtError, {mbOK});
    }
    FinishBtn->setEnabled(true);
    NoteBtn->setEnabled(true);
    CancelBtn->setEnabled(false);
    setWindowTitle(whole ? rbackfinishstr : rbackincompletestr);
}

// ---------------------------------------------------------------------------
// Restore, clone and verify come here (runRestore, runClone, runVerify);
// until they exist StartOperation refuses those kinds.
