// The clone run: a drive copied onto another drive, table and boot code
// first, then every partition device to device. The target must have the
// source's sector size and room for its table; both drives' partitions are
// unmounted and their own swap areas switched off before anything is
// written.
#include "run.h"

#include "drives.h"
#include "dialogs.h"
#include "il8nstrings.h"
#include "partitions.h"
#include "targetprep.h"
#include "utilities.h"

using namespace il8nstrings;

TRunResult TRun::runClone()
{
    view_.setCaption(rclonetitlestr);
    startClock();
    logLine(true, QStringLiteral("TProgressFm.runClone"));
    runToString(QStringLiteral("pkexec rm /tmp/wrenbolt/*.log"));

    TDrive *source = in_.source;
    TDrive *target = in_.target;
    if (!source) {
        return refuseRun(20, QStringLiteral("TProgresFm.runClone"));
    }
    if (!target) {
        return refuseRun(24, QStringLiteral("TProgresFm.runClone"));
    }
    const QString prefix = target->DevName + target->PartPrefix;
    in_.fileName = prefix;

    addStep(rparttablestr, ssNotStarted);
    for (const auto &p : source->Parts) addStep(p->ShortDesc(), ssNotStarted);
    replaceInLabels(source->DevName + source->PartPrefix, prefix);
    view_.idle();

    QStringList all;
    for (const auto &p : source->Parts) all << prefix + p->Number;
    auto stopped = [&](const QString &message) {
        completeRun(message, false);
        TRunResult res = result();
        res.failed = all;
        return res;
    };
    const QString nothing = QString(rnothingwrittenstr).replace(QLatin1String("[title]"), rclonetitlestr);

    // Checks before anything is written.
    QString why = sectorSizeMismatch(*source, *target);
    if (why.isEmpty()) {
        QStringList dump;
        runToList("pkexec sfdisk --dump " + shellEscape("/dev/" + source->DevName), dump);
        why = tableFitProblem(dump, true, *target);
        // A fitted table instead of the source's, when asked for.
        if (in_.fitTable) why = planFit(dump);
    }
    if (!why.isEmpty()) {
        WrenMsg(rerrorstr, {why}, mtError, {mbOK});
        return stopped(nothing);
    }

    TDriveRelease release;
    if (!release.release(*source, idler()) || !release.release(*target, idler())) return stopped(nothing);

    // Partition-table step.
    view_.setCaption(rcloneptable);
    view_.idle();
    setStepState(0, ssStarted);
    bool ok = fitted() ? target->sfdisk(acRestore, fittedTableFile(), idler())
                       : source->sfdisk(acClone, QString(), idler(), target);
    if (ok) ok = source->GrubClone(*target);
    settlePartitions(*target, idler());
    setStepState(0, ok ? ssComplete : ssFailed, hms(StartTime.secsTo(now())));
    view_.idle();
    if (!ok) {
        const QStringList named = QStringList{rparttablestr} + all;
        return stopped(QString(rcloneincompletestr).replace(QLatin1String("[parts]"), named.join(QStringLiteral(", "))));
    }

    int64_t total = 0;
    for (const auto &p : source->Parts) total += p->UsedBlocks;
    setOverallMaximum(total);

    QStringList failed;
    for (int i = 0; i < source->Parts.Count(); ++i) {
        TPart *part = source->Parts.Items(i);
        const QString name = prefix + part->Number;
        view_.setCaption(rclonetitlestr + " " + name);
        view_.idle();
        if (!writeFitted(acClone, i + 1, part, *target)) failed << name;
    }
    // New swap areas with the source's UUIDs.
    for (int i = 0; i < source->Parts.Count(); ++i) {
        TPart *part = source->Parts.Items(i);
        const QString name = prefix + part->Number;
        if (part->FsType != QLatin1String("swap") || failed.contains(name)) continue;
        if (!writeSwap(i + 1, part, *target)) failed << name;
    }

    const bool whole = failed.isEmpty();
    const QString message =
        whole ? rclonefinstr : QString(rcloneincompletestr).replace(QLatin1String("[parts]"), failed.join(QStringLiteral(", ")));
    completeRun(message, whole);
    release.restoreSwap();
    TRunResult res = result();
    res.failed = failed;
    res.complete = whole;
    return res;
}
