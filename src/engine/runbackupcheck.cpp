// The checks of a backup that verifies itself: after the partition steps,
// every image just written is read back by partclone.chkimg in a step of
// its own, with the same command and log as the verify run.
#include "run.h"

#include "backupset.h"
#include "drives.h"
#include "il8nstrings.h"
#include "partitions.h"

using namespace il8nstrings;

namespace {

TRun::ImageWrittenHook &imageWrittenSlot()
{
    static TRun::ImageWrittenHook hook;
    return hook;
}

// The images partclone.chkimg can check: a raw copy (partclone.dd) it
// cannot read, and swap and extended partitions have no image.
bool checkable(const TPart &p)
{
    return p.Selected && p.FsType != QLatin1String("swap") && p.PartType != QLatin1String("extended")
           && TPart::hasOwnImager(p.FsType);
}

} // namespace

void TRun::setImageWrittenHook(ImageWrittenHook hook) { imageWrittenSlot() = std::move(hook); }

QList<int> TRun::addCheckSteps(const TDrive &source)
{
    QList<int> rows;
    for (const auto &p : source.Parts)
        rows << (checkable(*p) ? addStep(rverifytabstr + " " + p->ShortDesc(), ssNotStarted) : -1);
    return rows;
}

QStringList TRun::checkWrittenImages(const TDrive &source, const QList<int> &rows, const QStringList &notWritten)
{
    QStringList unsound;
    for (int i = 0; i < source.Parts.Count() && i < rows.size(); ++i) {
        TPart *part = source.Parts.Items(i);
        const int row = rows.at(i);
        if (row < 0) continue;
        const QString partName = part->DevPrefix + part->Number;
        // An image that was not written whole has nothing to check.
        if (notWritten.contains(partName)) {
            setStepState(row, ssFailed, hms(0));
            continue;
        }
        if (imageWrittenSlot()) imageWrittenSlot()(in_.fileName, partName);
        if (cancelled()) break;
        view_.setCaption(rverifytabstr + " " + partName);
        setStepState(row, ssStarted);
        view_.idle();
        const QDateTime stepStart = now();
        bool stopped = false;
        const bool passed = checkImage(part, stopped);
        setStepState(row, passed ? ssComplete : stopped ? ssCancelled : ssFailed, hms(stepStart.secsTo(now())));
        if (!passed) unsound << partName;
        if (stopped) break;
    }
    return unsound;
}
