/*
 * Keeps what a run shows in plain lists and settles its Cancel question. Rows hold the current
 * texts, while events keeps the order across kinds of call. Cancel is a latch that row changes,
 * idle calls and the question itself can set and nothing here clears.
 */
#include "recording_view.h"

#include <gtest/gtest.h>

void RecordingView::cancelWhenRowStarts(int row)
{
    // A row not added yet reads as an empty string, so this can be set before the run starts.
    cancelWhen([this, row] { return rows.value(row).endsWith(TRun::sStarted); });
}

void RecordingView::addStepRow(const QString &text)
{
    rows << text;
    events << "add " + text;
}

void RecordingView::setStepRow(int row, const QString &text)
{
    if (row < 0 || row >= rows.size()) {
        ADD_FAILURE() << "setStepRow of a row that is not there: " << row;
        return;
    }
    rows[row] = text;
    // Looked at once the new text is stored, before a later change can overwrite it.
    latchCancel();
    events << QStringLiteral("row %1 ").arg(row) + text;
}

void RecordingView::setCaption(const QString &caption)
{
    captions << caption;
    events << "caption " + caption;
}

void RecordingView::setHeader(const QString &fileSystem, const QString &deviceSize, const QString &spaceInUse)
{
    headers.append({fileSystem, deviceSize, spaceInUse});
}

void RecordingView::setStatus(const QString &text) { statuses << text; }

void RecordingView::setOverallLine(const QString &text) { overallLines << text; }

void RecordingView::setPartBar(int64_t maximum, int64_t value) { partBars.append({maximum, value}); }

void RecordingView::setOverallBar(int64_t maximum, int64_t value) { overallBars.append({maximum, value}); }

bool RecordingView::cancelRequested()
{
    ++cancelAsks;
    latchCancel();
    return cancel_;
}

void RecordingView::idle()
{
    ++idles;
    // After cancelAfterIdles(3) the third idle call sets it; the initial -1 turns this off.
    if (cancelAfterIdles_ >= 0 && idles >= cancelAfterIdles_) cancel_ = true;
    latchCancel();
}

void RecordingView::latchCancel()
{
    if (!cancel_ && cancelWhen_ && cancelWhen_()) cancel_ = true;
}

void RecordingView::ownProcessStarted(qint64 group)
{
    if (!groups.contains(group)) groups << group;
}

void RecordingView::runEnded()
{
    ++runEndedCalls;
    rowsAtEnd = rows;
    events << QStringLiteral("ended");
}

void RecordingView::closeFromRun()
{
    ++closeCalls;
    rowsAtEnd = rows;
    events << QStringLiteral("closed");
}
