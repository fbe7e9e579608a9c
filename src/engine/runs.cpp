// The runs of the progress window: each works through its list of steps,
// the partition-table step first and then one partclone step per
// partition, and ends with the window's completion steps.
#include "run.h"

#include "backupset.h"
#include "drives.h"
#include "dialogs.h"
#include "il8nstrings.h"
#include "partitions.h"
#include "utilities.h"

#include <QDir>
#include <QFileInfo>

using namespace il8nstrings;

namespace {

// The options a partition is mounted with at folder ("ro,relatime"), as
// findmnt lists them; empty when it is not mounted there.
QString mountOptions(const TPart &part, const QString &folder)
{
    if (folder.isEmpty()) return QString();
    QStringList lines;
    runToList("findmnt -rn -o TARGET,OPTIONS -S " + shellEscape("/dev/" + part.DeviceName()), lines);
    for (const QString &line : lines) {
        const qsizetype blank = line.lastIndexOf(u' ');
        if (blank <= 0) continue;
        if (QDir::cleanPath(unescapeLsblk(line.left(blank))) == QDir::cleanPath(folder))
            return line.mid(blank + 1).trimmed();
    }
    return QString();
}

} // namespace

// ---------------------------------------------------------------------------
// Backup: boot code and partition table, one image per selected partition,
// the description file last.

QStringList cancelledSetLines(const QString &fileName, const TDrive *drive, const TPart *destination,
                              const QString &shareFolder, const QString &shareUrl)
{
    // What was written stays: say where, as the user knows the place, and
    // which files, so that the user can delete them.
    const QStringList left = setFilesPresent(fileName);
    if (left.isEmpty()) return {rcancelnofilesstr};
    QString folder = QDir::cleanPath(QFileInfo(fileName).absolutePath());
    QString partition = rcancelfolderstr;
    const QString share = QDir::cleanPath(shareFolder);
    if (!shareFolder.isEmpty() && (folder == share || folder.startsWith(share + u'/'))) {
        partition = shareUrl;
        folder = folder == share ? QStringLiteral("/") : folder.mid(share.size());
    } else if (destination) {
        const QString mount = mountHolding(folder, *destination);
        if (mount == QLatin1String("/")) {
            // The partition is the running system's root: the path is whole.
        } else if (!mount.isEmpty()) {
            folder = folder == mount ? QStringLiteral("/") : folder.mid(mount.size());
        }
        partition = destination->Name() + (drive ? " (" + drive->IdentText() + ")" : QString());
    }
    return {QString(rpartclonecancelstr).replace("[partition]", partition).replace("[folder]", folder),
            left.join(u'\n'), rcancelleftstr};
}

TRunResult TRun::runBackup()
{
    startClock();
    logLine(true, QStringLiteral("TProgressFm.runBackup"), QStringLiteral("Filename="), in_.fileName);
    TDrive *source = in_.source;
    if (!source) {
        return refuseRun(1, QStringLiteral("TProgressFm.runBackup"));
    }

    // A set on a network share: every caption names the share.
    const QString onShare = in_.shareUrl.isEmpty() ? QString() : " \u2192 " + in_.shareUrl;

    addStep(rparttablestr, ssNotStarted);
    for (const auto &p : source->Parts) addStep(p->ShortDesc(), p->Selected ? ssNotStarted : ssNotSelected);
    const QList<int> checkRows = in_.verifyAfter ? addCheckSteps(*source) : QList<int>();
    view_.idle();

    // Every step first makes sure the destination is still mounted where
    // the set goes; once it is not, the run writes nothing more and ends
    // as incomplete.
    bool lost = false;
    auto destinationGone = [this, &lost] {
        if (lost) return true;
        // The check's lsblk (and its retries) comes on top of the step's
        // own waits: the window is served first.
        view_.idle();
        const QString why = lostDestination();
        if (why.isEmpty()) return false;
        lost = true;
        WrenMsg(rerrorstr, {why}, mtError, {mbOK});
        return true;
    };

    if (!onShare.isEmpty()) view_.setCaption(rbackuptitlestr.trimmed() + onShare);

    // Partition-table step.
    setStepState(0, ssStarted);
    view_.idle();
    bool tableDone = !destinationGone();
    // What each step wrote counts once it is on the destination drive, not
    // in the cache: a drive pulled out mid-run fails the step it took.
    const QString setFolder = QFileInfo(in_.fileName).absolutePath();
    TWriteWatch written(setFolder);
    // The write-out takes seconds after a large image: the window is served
    // meanwhile.
    auto onTheDrive = [this, &written, &setFolder] {
        const QString error = written.flush(idler());
        if (error.isEmpty()) return true;
        WrenMsg(rerrorstr, {rsyncfailstr, setFolder, error}, mtError, {mbOK});
        return false;
    };
    // Every file of an earlier set under this name goes first (the user
    // said to replace it): its description must not stand beside new files
    // that do not match it, its note and the images of partitions not
    // ticked now are none of the new set's, and a link, FIFO or device node
    // at a name of the set is removed itself, never what it points to, so
    // nothing of this run is written or read through one.
    if (tableDone)
        tableDone = removeSetFiles(QStringList{in_.fileName, recordFileName(in_.fileName)} + existingSetFiles(in_.fileName));
    if (tableDone) tableDone = source->GrubBackup(grubFileName(in_.fileName));
    if (tableDone) tableDone = source->sfdisk(acBackup, sfdiskFileName(in_.fileName), idler());
    if (tableDone) tableDone = onTheDrive();
    setStepState(0, tableDone ? ssComplete : ssFailed, hms(StartTime.secsTo(now())));
    view_.idle();
    if (!tableDone && !lost) {
        // The failing tool has said why; the window ends like any run, so
        // it can be closed and what was mounted is unmounted.
        completeRun(rbackincompletestr, false);
        TRunResult res = result();
        for (const auto &p : source->Parts)
            if (p->Selected) res.failed << p->DevPrefix + p->Number;
        saveBackupRecord(res);
        return res;
    }

    // The description records the mode the images are written with (a
    // fat32 destination's split is in the input already).
    const TBackSet usedSet = in_.backSet;

    int64_t total = 0;
    for (const auto &p : source->Parts)
        if (p->Selected) total += p->UsedBlocks;
    setOverallMaximum(total);

    QStringList notInSet; // selected partitions without a whole image
    for (int i = 0; i < source->Parts.Count() && !lost; ++i) {
        TPart *part = source->Parts.Items(i);
        if (!part->Selected) continue;
        if (cancelled()) break;
        const QString partName = part->DevPrefix + part->Number;
        const int row = i + 1;
        view_.setCaption(rbackuptitlestr + partName + onShare);
        view_.idle();
        setStepState(row, ssStarted);
        const QDateTime stepStart = now();
        auto failStep = [&] {
            setStepState(row, failedOrCancelled(), hms(stepStart.secsTo(now())));
            notInSet << partName;
        };

        // A partition the user had mounted comes back as it was (read-only
        // stays read-only).
        const QString options = mountOptions(*part, part->MountPoint);
        if (destinationGone() || !part->Unmount()) {
            failStep();
            break;
        }
        // The old image of this partition, in whatever form an earlier set
        // wrote it: pieces left by a longer image would be read with the
        // new ones.
        if (!removeSetFiles(oldImageFiles(in_.fileName, partName))) {
            failStep();
            DoneBlocks += part->UsedBlocks;
            continue;
        }
        // partclone's log is made new by the program first, so partclone
        // never follows a link put at its name.
        const bool imaged = !part->BackStr(in_.fileName, in_.backSet, in_.compressor, in_.pieceMiB).isEmpty();
        if (imaged && !claimSetFiles({backupLogFileName(in_.fileName, partName)})) {
            failStep();
            DoneBlocks += part->UsedBlocks;
            continue;
        }
        if (runPartClone(acBackup, part)) {
            const bool stored = onTheDrive();
            if (!part->MountPoint.isEmpty()) {
                QString where;
                part->Mount(where, true, part->MountPoint, options);
            }
            if (stored) setStepState(row, ssComplete, hms(stepStart.secsTo(now())));
            else failStep();
        } else {
            failStep();
        }
        DoneBlocks += part->UsedBlocks;
    }

    if (cancelled()) {
        // The record is a file the set leaves too: written before the list.
        if (!lost) saveBackupRecord(result());
        showCancelled(rbackcancelledstr);
        WrenMsg(rnotecancel, cancelledSetLines(in_.fileName, in_.target, in_.destination, in_.shareFolder, in_.shareUrl), mtInformation, {mbOK});
        written.close();
        view_.closeFromRun();
        return result();
    }

    // Partitions that a failed unmount left out were never imaged either.
    for (int i = 0; i < source->Parts.Count(); ++i) {
        TPart *part = source->Parts.Items(i);
        if (part->Selected && steps().at(i + 1).state == ssNotStarted) notInSet << part->DevPrefix + part->Number;
    }
    // A backup that checks itself reads every image back before the set is
    // described; an image that fails its check is not in the set.
    QStringList unsound;
    if (in_.verifyAfter && !lost) {
        unsound = checkWrittenImages(*source, checkRows, notInSet);
        if (cancelled()) {
            showCancelled(rbackcancelledstr);
            if (!lost) saveBackupRecord(result());
            WrenMsg(rnotecancel, cancelledSetLines(in_.fileName, in_.target, in_.destination, in_.shareFolder, in_.shareUrl), mtInformation,
                    {mbOK});
            written.close();
            view_.closeFromRun();
            return result();
        }
        notInSet += unsound;
    }
    // The description file goes last, and only onto the destination.
    if (!lost) destinationGone();
    bool whole = notInSet.isEmpty() && !lost;
    bool described = false;
    view_.idle();
    if (!lost) described = WriteBackupFile(in_.fileName, *source, usedSet, notInSet, in_.compressor);
    // The set as the restore will read it: one the reader refuses is no
    // backup, whatever was written.
    const bool unreadable = described && !setReadsBack(in_.fileName);
    // Without its description file the set cannot be restored.
    if (!described || unreadable) whole = false;
    completeRun(whole ? rbackfinishstr : rbackincompletestr, whole);
    if (lost) {
        QStringList lines;
        if (!notInSet.isEmpty()) lines << rbackincompletemsgstr << notInSet.join(QStringLiteral(", "));
        lines << rnodescfilestr << in_.fileName;
        WrenMsg(rbackincompletestr, lines, mtError, {mbOK});
    } else if (!whole) {
        // A description file that did not reach the disk leaves no set a
        // restore can read, whatever images were written: said as such.
        QStringList lines;
        if (!notInSet.isEmpty()) lines << rbackincompletemsgstr << notInSet.join(QStringLiteral(", "));
        if (!unsound.isEmpty()) lines << rverifyfailmsgstr << unsound.join(QStringLiteral(", "));
        if (!described) lines << rnodescfilestr << in_.fileName;
        if (unreadable) lines << rsetreadbackstr << in_.fileName;
        WrenMsg(rbackincompletestr, lines, mtError, {mbOK});
    }
    TRunResult res = result();
    res.failed = notInSet;
    res.complete = whole;
    if (!lost) saveBackupRecord(res);
    return res;
}

