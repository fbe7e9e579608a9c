// The verify run: each ticked image of a backup set is read back by
// partclone.chkimg, one partition after the other; every check's log gets a
// header that says how the check ended. The run ends complete only when
// every ticked image passed.
#include "run.h"

#include "backupset.h"
#include "drives.h"
#include "dialogs.h"
#include "il8nstrings.h"
#include "partitions.h"
#include "utilities.h"

using namespace il8nstrings;

namespace {

bool ticked(const QList<bool> &marks, int i) { return i >= 0 && i < marks.size() && marks.at(i); }

} // namespace

bool TRun::checkImage(TPart *part, bool &stopped)
{
    const QString partName = part->DevPrefix + part->Number;
    // The readers of a split or compressed image would hand partclone a
    // short or empty stream when a file is gone: the step fails on the
    // missing file's name instead. The command and this check read the
    // files as the run's options say.
    bool passed = false;
    const bool hasImage = !part->VerifyStr(in_.fileName, in_.backSet, in_.compressor).isEmpty();
    if (!hasImage) return true; // swap and extended: nothing to check
    // A link or a special file among the image's files is never read, and
    // partclone writes its log only into a file the program has just made.
    const QString missing = missingImageFile(in_.fileName, partName, in_.backSet, in_.compressor);
    const QString foreign = nonPlainImageFile(in_.fileName, partName, in_.backSet, in_.compressor);
    if (!foreign.isEmpty()) WrenMsg(rerrorstr, {rnotplainstr, foreign}, mtError, {mbOK});
    else if (!missing.isEmpty()) WrenMsg(rerrorstr, {rverifymissingstr, missing}, mtError, {mbOK});
    else if (claimSetFiles({verifyLogFileName(in_.fileName, partName)})) passed = runPartClone(acVerify, part);
    stopped = !passed && cancelled();
    // The log says how this check ended, whatever partclone wrote.
    if (!MarkVerified(in_.fileName, partName, passed ? voPassed : stopped ? voCancelled : voFailed))
        WrenMsg(rerrorstr, {rwritefailstr, verifyLogFileName(in_.fileName, partName)}, mtError, {mbOK});
    return passed;
}

TRunResult TRun::runVerify()
{
    view_.setCaption(rverifytabstr);
    startClock();
    logLine(true, QStringLiteral("TProgressFm.runVerify"), QStringLiteral("Filename="), in_.fileName);
    TDrive *set = in_.source;
    if (!set) {
        return refuseRun(1, QStringLiteral("TProgressFm.runVerify"));
    }

    const QList<bool> &marks = in_.selectMap;
    int64_t total = 0;
    for (int i = 0; i < set->Parts.Count(); ++i) {
        TPart *p = set->Parts.Items(i);
        addStep(p->ShortDesc(), ticked(marks, i) ? ssNotStarted : ssNotSelected);
        if (ticked(marks, i)) total += p->UsedBlocks;
    }
    setOverallMaximum(total);
    view_.idle();

    QStringList failed;
    for (int i = 0; i < set->Parts.Count(); ++i) {
        if (cancelled()) break;
        TPart *part = set->Parts.Items(i);
        const QString partName = part->DevPrefix + part->Number;
        view_.setCaption(rverifytabstr + " " + partName);
        setStepState(i, ssStarted);
        view_.idle();
        if (!ticked(marks, i)) continue;

        const QDateTime stepStart = now();
        bool stopped = false;
        const bool passed = checkImage(part, stopped);
        setStepState(i, passed ? ssComplete : stopped ? ssCancelled : ssFailed, hms(stepStart.secsTo(now())));
        if (!passed) failed << partName;
        DoneBlocks += part->UsedBlocks;
        view_.idle();
    }

    if (cancelled()) {
        showCancelled(rverifycancelledstr);
        WrenMsg(rnotecancel, {rpartclonecancelvstr}, mtInformation, {mbOK});
        view_.closeFromRun();
        TRunResult res = result();
        res.failed = failed;
        return res;
    }

    const bool whole = failed.isEmpty();
    const QString list = failed.join(QStringLiteral(", "));
    completeRun(whole ? rverifyfinstr : rverifyfailedstr + ": " + list, whole);
    if (!whole) WrenMsg(rverifyfailedstr, {rverifyfailmsgstr, list}, mtError, {mbOK});
    TRunResult res = result();
    res.failed = failed;
    res.complete = whole;
    return res;
}
