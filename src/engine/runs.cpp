// The runs of the progress window: each works through its list of steps,
// the partition-table step first and then one partclone step per
// partition, and ends with the window's completion steps.
#include "progressform.h"

#include "GTKlabel.h"
#include "Info.h"
#include "backupset.h"
#include "drives.h"
#include "fdialog.h"
#include "il8nstrings.h"
#include "utilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>

using namespace il8nstrings;

namespace {

void processEvents() { QCoreApplication::processEvents(); }

// Whether the set's folder still lies on the destination partition (the
// last ticked partition of the acTarget drive). A destination that was
// unmounted under the run leaves its mount folder behind as a plain folder
// on whatever disk holds it (on a live system, memory that is gone at the
// next start): nothing may be written there. Empty when all is well, else
// the message line.
QString lostDestination(const QString &fileName)
{
    const QString folder = QDir::cleanPath(QFileInfo(fileName).absolutePath());
    const int t = DriveList ? DriveList->IndexOfAction(acTarget) : -1;
    TPart *dest = nullptr;
    if (t >= 0)
        for (const auto &p : DriveList->Items(t)->Parts)
            if (p->Selected) dest = p.get();
    if (!dest)
        return QString(rnodeststr).replace("[folder]", folder);
    const QString device = "/dev/" + dest->DeviceName();
    const QString answer = runToString("pkexec lsblk -nio mountpoint " + device);
    for (const QString &line : answer.split(u'\n')) {
        const QString mp = QDir::cleanPath(unescapeLsblk(trimControls(line)));
        if (mp.isEmpty() || !mp.startsWith(u'/')) continue;
        if (folder == mp || folder.startsWith(mp == QLatin1String("/") ? mp : mp + u'/')) return {};
    }
    return QString(rdestgonestr).replace("[device]", device).replace("[folder]", folder);
}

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

    // Every step first makes sure the destination is still mounted where
    // the set goes; once it is not, the run writes nothing more and ends
    // as incomplete.
    bool lost = false;
    auto destinationGone = [this, &lost] {
        if (lost) return true;
        const QString why = lostDestination(FileName);
        if (why.isEmpty()) return false;
        lost = true;
        WrenMsg(rerrorstr, {why}, mtError, {mbOK});
        return true;
    };

    // Partition-table step.
    setStepState(0, sStarted);
    processEvents();
    bool tableDone = !destinationGone();
    if (tableDone) tableDone = source->GrubBackup(grubFileName(FileName));
    if (tableDone) tableDone = source->sfdisk(acBackup, sfdiskFileName(FileName));
    setStepState(0, tableDone ? sComplete : sFailed, hms(StartTime.secsTo(now())));
    processEvents();
    if (!tableDone && !lost) return;

    DriveList->SetFat32Split(true);
    const TBackSet usedSet = BackSet; // the mode the images are written with

    TotalBlocks = 0;
    for (const auto &p : source->Parts)
        if (p->Selected) TotalBlocks += p->UsedBlocks;
    OverallBar->setMaximum64(TotalBlocks);
    OverallBar->setValue64(0);

    QStringList notInSet; // selected partitions without a whole image
    for (int i = 0; i < source->Parts.Count() && !lost; ++i) {
        TPart *part = source->Parts.Items(i);
        if (!part->Selected) continue;
        if (Cancelled) break;
        const QString partName = part->DevPrefix + part->Number;
        const int row = i + 1;
        setWindowTitle(rbackuptitlestr + partName);
        processEvents();
        setStepState(row, sStarted);
        const QDateTime stepStart = now();

        if (destinationGone()) {
            setStepState(row, sFailed, hms(stepStart.secsTo(now())));
            notInSet << partName;
            break;
        }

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
    // The description file goes last, and only onto the destination.
    if (!lost) destinationGone();
    bool whole = notInSet.isEmpty() && !lost;
    completeRun(whole ? rbackfinishstr : rbackincompletestr, whole);
    DriveList->SetFat32Split(false);
    if (lost) {
        QStringList lines;
        if (!notInSet.isEmpty()) lines << rbackincompletemsgstr << notInSet.join(QStringLiteral(", "));
        lines << rnodescfilestr << FileName;
        WrenMsg(rbackincompletestr, lines, mtError, {mbOK});
    } else if (!WriteBackupFile(FileName, *source, usedSet, notInSet)) {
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
