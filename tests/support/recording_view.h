// A run view for tests: records everything a run shows (rows, captions,
// status and overall lines, header lines, bars, process groups, the end
// calls) and answers the run's Cancel question as the test has set it.
#pragma once

#include "run.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class RecordingView : public TRunView {
public:
    struct Bar {
        int64_t maximum = 0;
        int64_t value = 0;
        bool operator==(const Bar &o) const { return maximum == o.maximum && value == o.value; }
    };
    struct Header {
        QString fileSystem, deviceSize, spaceInUse;
    };

    QStringList rows;           // each step row's current text
    QStringList captions;       // every caption, in order
    QStringList statuses;       // every status line, in order
    QList<Header> headers;      // every header, in order
    QStringList overallLines;   // every overall line, in order
    QList<Bar> partBars;        // every partition bar setting, in order
    QList<Bar> overallBars;     // every overall bar setting, in order
    QList<qint64> groups;       // the owned process groups, each once
    int idles = 0;              // idle() calls
    int runEndedCalls = 0;
    int closeCalls = 0;
    // What was shown, in order, as short lines: "add <text>", "row <n> <text>",
    // "caption <text>", "ended", "closed" (bars, lines and idles left out).
    QStringList events;

    // The rows as they stood at the end call (runEnded or closeFromRun).
    QStringList rowsAtEnd;

    // Cancel: at once, after the n-th idle() call, or once a condition holds
    // (looked at on each row change, idle and cancelRequested, so a state
    // the run passes through is caught). Once set, it stays.
    void cancelNow() { cancel_ = true; }
    void cancelAfterIdles(int n) { cancelAfterIdles_ = n; }
    void cancelWhen(std::function<bool()> condition) { cancelWhen_ = std::move(condition); }
    // Cancel once the row's text says " [Started]".
    void cancelWhenRowStarts(int row);
    bool cancelSet() const { return cancel_; }
    int cancelAsks = 0; // cancelRequested() calls

    QString lastCaption() const { return captions.value(captions.size() - 1); }
    QString lastStatus() const { return statuses.value(statuses.size() - 1); }
    QString lastOverallLine() const { return overallLines.value(overallLines.size() - 1); }
    Bar lastPartBar() const { return partBars.value(partBars.size() - 1); }
    Bar lastOverallBar() const { return overallBars.value(overallBars.size() - 1); }

    void addStepRow(const QString &text) override;
    void setStepRow(int row, const QString &text) override;
    void setCaption(const QString &caption) override;
    void setHeader(const QString &fileSystem, const QString &deviceSize, const QString &spaceInUse) override;
    void setStatus(const QString &text) override;
    void setOverallLine(const QString &text) override;
    void setPartBar(int64_t maximum, int64_t value) override;
    void setOverallBar(int64_t maximum, int64_t value) override;
    bool cancelRequested() override;
    void idle() override;
    void ownProcessStarted(qint64 group) override;
    void runEnded() override;
    void closeFromRun() override;

private:
    void latchCancel();
    bool cancel_ = false;
    int cancelAfterIdles_ = -1;
    std::function<bool()> cancelWhen_;
};
