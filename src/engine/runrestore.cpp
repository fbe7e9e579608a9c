// The restore run: a backup set written onto a drive (restore, and clone
// from a backup file). Everything that can be checked is checked before the
// first byte is written: the sector size, the set's image files and the room
// for its table; then the target's partitions are unmounted and its own swap
// areas switched off, the table and boot code written, and the images.
#include "run.h"

#include "backupset.h"
#include "drives.h"
#include "dialogs.h"
#include "il8nstrings.h"
#include "partitions.h"
#include "targetprep.h"
#include "utilities.h"

#include <QFile>

using namespace il8nstrings;

namespace {

bool isSwap(const TPart &p) { return p.FsType == QLatin1String("swap"); }
bool isExtended(const TPart &p) { return p.PartType == QLatin1String("extended"); }

QStringList dumpLines(const QString &path, bool &read)
{
    QByteArray data;
    QString error;
    read = readPlainFile(path, data, error);
    if (!read) return {};
    return QString::fromUtf8(data).split(u'\n');
}

// The first of the set's table and boot code files that stands there as a
// link or a special file (sfdisk and dd would read through it); empty when
// none does.
QString nonPlainTableFile(const QString &fileName)
{
    for (const QString &path : {sfdiskFileName(fileName), grubFileName(fileName)})
        if (pathTaken(path) && !isPlainFile(path)) return path;
    return QString();
}

} // namespace

// ---------------------------------------------------------------------------
// The partition steps both the restore and the clone take.

bool TRun::writePartition(TWrenType kind, int row, TPart *part, const TDrive &target)
{
    const QDateTime stepStart = now();
    setStepState(row, ssStarted);
    view_.idle();
    bool ok = true;
    // A step with a command writes "/dev/" + target partition: that has to
    // be the kernel's partition of the target, not a missing node that
    // partclone would make a plain file under /dev; and it has to stay so
    // until the step is over (a drive pulled out mid-step).
    const bool writes = !isSwap(*part) && !isExtended(*part);
    const QString device = target.DevName + target.PartPrefix + part->Number;
    if (writes) ok = partitionNodeReady(target.DevName, device, [this] { view_.idle(); });
    if (ok) {
        if (writes) {
            stepGuard_ = [&target, &device] { return partitionNodeThere(target.DevName, device); };
            stepGuardClock_.start();
        }
        ok = runPartClone(kind, part);
        stepGuard_ = {};
        if (writes && !partitionNodeThere(target.DevName, device)) {
            partitionNodeLost(target.DevName, device);
            ok = false;
        }
    }
    setStepState(row, ok ? ssComplete : ssFailed, hms(stepStart.secsTo(now())));
    DoneBlocks += part->UsedBlocks;
    view_.idle();
    return ok;
}

bool TRun::writeSwap(int row, TPart *part, const TDrive &target)
{
    const QString prefix = target.DevName + target.PartPrefix;
    const bool ok = partitionNodeReady(target.DevName, prefix + part->Number, [this] { view_.idle(); })
                    && part->RestoreSwap(prefix);
    if (!ok && row < steps().size()) setStepState(row, ssFailed, steps().at(row).duration);
    return ok;
}

// ---------------------------------------------------------------------------
// Restore

TRunResult TRun::runRestore()
{
    const TWrenType kind = in_.kind == acCloneF ? acCloneF : acRestore;
    const QString title = kind == acCloneF ? rcloneftitlestr : rresttabstr;
    view_.setCaption(title);
    startClock();
    logLine(true, QStringLiteral("TProgressFm.runRestore"), in_.fileName);
    // The logs of the previous restore or clone go; "View Log" shows this
    // run's.
    runToString(QStringLiteral("pkexec rm /tmp/wrenbolt/*.log"));

    TDrive *backup = in_.source;
    TDrive *target = in_.target;
    if (!backup || !target) {
        return refuseRun(12, QStringLiteral("TProgresFm.runRestore"));
    }
    QList<bool> map = in_.selectMap;
    while (map.size() < backup->Parts.Count() + 1) map << false;
    const bool withTable = map.at(0);

    addStep(rparttablestr, withTable ? ssNotStarted : ssNotSelected);
    for (int i = 0; i < backup->Parts.Count(); ++i)
        addStep(backup->Parts.Items(i)->ShortDesc(), map.at(i + 1) ? ssNotStarted : ssNotSelected);
    const QString prefix = target->DevName + target->PartPrefix;
    replaceInLabels(backup->DevName + backup->PartPrefix, prefix);
    view_.idle();

    QStringList selected;
    for (int i = 0; i < backup->Parts.Count(); ++i)
        if (map.at(i + 1)) selected << prefix + backup->Parts.Items(i)->Number;
    // A run that stops before its partitions: none of them was written.
    auto stopped = [&](const QString &message, const QStringList &failed) {
        completeRun(message, false);
        TRunResult res = result();
        res.failed = failed;
        return res;
    };
    const QString nothing = QString(rnothingwrittenstr).replace(QLatin1String("[title]"), title);

    // Checks before anything is written.
    const QString sectors = sectorSizeMismatch(*backup, *target);
    if (!sectors.isEmpty()) {
        WrenMsg(rerrorstr, {sectors}, mtError, {mbOK});
        return stopped(nothing, selected);
    }
    QStringList missing;
    for (int i = 0; i < backup->Parts.Count(); ++i)
        if (map.at(i + 1)) missing << imageFileProblems(in_.fileName, *backup->Parts.Items(i), in_.backSet, in_.compressor);
    if (!missing.isEmpty()) {
        WrenMsg(rerrorstr, QStringList{rimagefilesstr} + missing, mtError, {mbOK});
        return stopped(nothing, selected);
    }
    const QString tableFile = sfdiskFileName(in_.fileName);
    const QString foreignTable = withTable ? nonPlainTableFile(in_.fileName) : QString();
    if (!foreignTable.isEmpty()) {
        WrenMsg(rerrorstr, {rnotplainstr, foreignTable}, mtError, {mbOK});
        return stopped(nothing, selected);
    }
    if (withTable) {
        bool read = false;
        const QStringList dump = dumpLines(tableFile, read);
        QString why = read ? tableFitProblem(dump, kind == acCloneF, *target) : rtablereadstr;
        // A fitted table instead of the saved one, when asked for.
        if (read && in_.fitTable) why = planFit(dump);
        if (!why.isEmpty()) {
            WrenMsg(rerrorstr, {why, tableFile}, mtError, {mbOK});
            return stopped(nothing, selected);
        }
    }

    // The target's partitions unmounted, its own swap off (and on again when
    // the run is over, however it ends).
    TDriveRelease release;
    if (!release.release(*target, idler())) return stopped(nothing, selected);

    // Partition-table step.
    bool tableWritten = false;
    if (withTable) {
        view_.setCaption(rrestptable);
        view_.idle();
        setStepState(0, ssStarted);
        bool ok = fitted() ? target->sfdisk(acRestore, fittedTableFile(), idler())
                           : target->sfdisk(kind, tableFile, idler());
        if (ok) ok = target->GrubRestore(grubFileName(in_.fileName), tableFile);
        // The kernel and udev catch up with the new table before any
        // partition is written.
        settlePartitions(*target, idler());
        setStepState(0, ok ? ssComplete : ssFailed, hms(StartTime.secsTo(now())));
        view_.idle();
        if (!ok) {
            const QString pattern = kind == acCloneF ? rclonefincompletestr : rrestincompletestr;
            const QStringList named = QStringList{rparttablestr} + selected;
            return stopped(QString(pattern).replace(QLatin1String("[parts]"), named.join(QStringLiteral(", "))),
                           selected);
        }
        tableWritten = true;
    }

    int64_t total = 0;
    for (int i = 0; i < backup->Parts.Count(); ++i)
        if (map.at(i + 1)) total += backup->Parts.Items(i)->UsedBlocks;
    setOverallMaximum(total);

    QStringList failed;
    for (int i = 0; i < backup->Parts.Count(); ++i) {
        TPart *part = backup->Parts.Items(i);
        const QString name = prefix + part->Number;
        view_.setCaption(title + " " + name);
        view_.idle();
        if (!map.at(i + 1)) continue;
        if (!writeFitted(kind, i + 1, part, *target)) failed << name;
    }

    // Swap areas, with their saved UUIDs: only where the new table put a
    // partition, or where the target's partition already is swap; never
    // over a filesystem the table left in place.
    for (int i = 0; i < backup->Parts.Count(); ++i) {
        TPart *part = backup->Parts.Items(i);
        if (!map.at(i + 1) || !isSwap(*part)) continue;
        const QString name = prefix + part->Number;
        if (failed.contains(name)) continue;
        const TPart *present = target->Parts.ByName(name);
        if (!tableWritten && !(present && isSwap(*present))) {
            WrenMsg(rwarningstr, {QString(rswapkeptstr).replace(QLatin1String("[device]"), "/dev/" + name)},
                    mtWarning, {mbOK});
            setStepState(i + 1, ssFailed, steps().at(i + 1).duration);
            failed << name;
            continue;
        }
        if (!writeSwap(i + 1, part, *target)) failed << name;
    }

    const bool whole = failed.isEmpty();
    QString message = kind == acCloneF ? rcloneffinstr : rrestfinishstr;
    if (!whole)
        message = QString(kind == acCloneF ? rclonefincompletestr : rrestincompletestr)
                      .replace(QLatin1String("[parts]"), failed.join(QStringLiteral(", ")));
    completeRun(message, whole);
    release.restoreSwap();
    TRunResult res = result();
    res.failed = failed;
    res.complete = whole;
    return res;
}
