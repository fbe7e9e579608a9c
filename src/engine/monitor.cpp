// The partclone monitor: one partition step of a run. It starts the step's
// partclone command line, reads what partclone writes to its error output,
// shows the header and the progress figures in the progress window, stops
// partclone on Cancel and decides whether the step succeeded.
#include "run.h"

#include "partcloneoutput.h"
#include "drives.h"
#include "dialogs.h"
#include "il8nstrings.h"
#include "process.h"
#include "utilities.h"

#include <QLocale>

#include <cmath>

using namespace il8nstrings;

namespace {

constexpr int kChunk = 2048;
// The longest the window goes without handling its events while partclone
// is silent (it writes about every two seconds, and not at all while it
// reads its bitmap): short beside the run's clock, so that its ticks are
// served on time.
constexpr int kSliceMs = 100;
// What is kept of partclone's error output for the failure message.
constexpr qsizetype kKeptOutput = 64 * 1024;

// Texts of the failures that partclone's own error words do not reveal.
const QString rstepexitstr = QStringLiteral("The command ended with exit status [status]:");
const QString rnotauthstr = QStringLiteral("Permission to run the command was refused:");

bool authRefused(const QString &s)
{
    return s.contains(QLatin1String("Not authorized")) || s.contains(QLatin1String("Request dismissed"));
}

// The tool's own words from its error output, as a terminal shows them:
// status lines left out, the last lines kept.
QString toolText(const QByteArray &err)
{
    TLineDiscipline discipline;
    discipline.feed(err);
    discipline.finish();
    QStringList kept;
    for (const QString &raw : discipline.takeCommitted()) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || readStatus(line).valid || line.startsWith(QLatin1String("current block:"))) continue;
        kept << line;
    }
    while (kept.size() > 12) kept.removeFirst();
    return kept.join(u'\n');
}

} // namespace

bool TRun::runPartClone(TWrenType kind, TPart *part)
{
    const QString partName = part->DevPrefix + part->Number;
    logLine(false, QStringLiteral("TProgressFm.runPartClone"), partName, in_.fileName);

    QString command;
    switch (kind) {
    case acBackup: command = part->BackStr(in_.fileName, in_.backSet, in_.compressor, in_.pieceMiB); break;
    case acRestore:
    case acCloneF: {
        if (!in_.target) {
            WrenMsg(rerrorstr, {QStringLiteral("TProgressFm.runPartClone"), internalErrorMessage(12)}, mtError, {mbOK});
            return false;
        }
        command = part->RestoreStr(in_.fileName, in_.target->DevName + in_.target->PartPrefix, in_.backSet,
                                   in_.compressor);
        break;
    }
    case acClone: {
        if (!in_.target) {
            WrenMsg(rerrorstr, {QStringLiteral("TProgressFm.runPartClone"), internalErrorMessage(24)}, mtError, {mbOK});
            return false;
        }
        command = part->CloneStr(in_.target->DevName + in_.target->PartPrefix);
        break;
    }
    case acVerify: command = part->VerifyStr(in_.fileName, in_.backSet, in_.compressor); break;
    }
    return runPartcloneLine(command, part);
}

bool TRun::runPartcloneLine(const QString &command, TPart *part)
{
    if (command.isEmpty()) return true;

    // The Elapsed figure that the run's clock moves on is this step's only.
    struct StepClockEnd {
        TRun &run;
        ~StepClockEnd() { run.lastStatus_ = TPartcloneStatus(); }
    } stepClockEnd{*this};
    setPartBar(part->UsedBlocks, 0);
    // The header labels are this partition's from here on.
    view_.setHeader(QStringLiteral("File system:"), QStringLiteral("Device Size:"), QStringLiteral("Space in use:"));
    // pipefail: a pipeline whose compressor or splitter failed (a full
    // destination) must not count as a finished image.
    std::unique_ptr<TProcess> proc = termCmd(QStringLiteral("set -o pipefail; ") + command);
    // The step's pipeline is a process group of its own: Cancel and the
    // close guard act on it and nothing else.
    group_ = proc->pid();
    if (group_ > 0) view_.ownProcessStarted(group_);
    QByteArray output; // the tail of the error output, for failure messages
    auto keep = [&output](const QByteArray &chunk) {
        output.append(chunk);
        if (output.size() > kKeptOutput) output.remove(0, output.size() - kKeptOutput);
    };

    // partclone's error output, line by line as a terminal shows it: the
    // header first, then a status line about every two seconds, then its
    // end texts. An error word in its own words (not in a path it echoes)
    // fails the step: partclone can exit 0 after "read ERROR".
    resetOutput();
    for (;;) {
        if (cancelled() || !waitForOutput(*proc)) {
            KillPartclone();
            return false;
        }
        const QByteArray bytes = proc->readError(kChunk);
        const bool ended = bytes.isEmpty();
        keep(bytes);
        if (!feedOutput(bytes)) {
            // Half-way, partclone may go on after its error: stop it.
            if (header_.complete) KillPartclone();
            const QString words = toolText(output);
            // The first of partclone's failure lines says which failure it is.
            bool unreadable = false;
            for (const QString &line : words.split(u'\n')) {
                if (isErrorLine(line)) break;
                if (isBadSectorLine(line)) {
                    unreadable = true;
                    break;
                }
            }
            WrenMsg(rerrorstr, {unreadable ? rbadsectorsstr : rpartclonemsgstr, command, words}, mtError, {mbOK});
            return false;
        }
        // Each read keeps the window painted and serves Cancel, also while
        // partclone reads a large bitmap.
        view_.idle();
        if (!stepGuardHolds()) {
            KillPartclone();
            return false;
        }
        if (ended) break;
    }

    // partclone said nothing wrong; the pipeline's status and pkexec still
    // have a say.
    const int status = proc->waitExit();
    group_ = 0;
    const QString words = toolText(output);
    if (authRefused(QString::fromUtf8(output))) {
        WrenMsg(rerrorstr, {rnotauthstr, command, words}, mtError, {mbOK});
        return false;
    }
    if (status != 0) {
        QString first = rstepexitstr;
        first.replace(QLatin1String("[status]"), QString::number(status));
        WrenMsg(rerrorstr, {first, command, words}, mtError, {mbOK});
        return false;
    }
    return true;
}

bool TRun::waitForOutput(TProcess &proc)
{
    for (;;) {
        // Slices end right after the overall clock's next second, so that
        // it ticks on time.
        int slice = kSliceMs;
        if (StartTime.isValid()) {
            const qint64 ms = StartTime.msecsTo(now());
            if (ms >= 0) slice = int(std::min<qint64>(1000 - ms % 1000 + 1, kSliceMs));
        }
        if (proc.waitError(slice)) return true;
        // The clock of the overall line goes on while partclone is silent.
        if (StartTime.isValid() && StartTime.secsTo(now()) != overallSecs_)
            showOverall(DoneBlocks + partValue_);
        view_.idle();
        if (cancelled() || !stepGuardHolds()) return false;
    }
}

bool TRun::stepGuardHolds()
{
    if (!stepGuard_) return true;
    if (stepGuardClock_.isValid() && stepGuardClock_.elapsed() < 2000) return true;
    stepGuardClock_.start();
    return stepGuard_();
}

void TRun::resetOutput()
{
    lines_ = TLineDiscipline();
    header_ = TPartcloneHeader();
    lastStatus_ = TPartcloneStatus();
}

bool TRun::feedOutput(const QByteArray &bytes)
{
    if (bytes.isEmpty()) lines_.finish();
    else lines_.feed(bytes);
    for (const QString &line : lines_.takeCommitted()) {
        logLine(false, QStringLiteral("TProgressFm.runPartClone"), line);
        if (isErrorLine(line) || isBadSectorLine(line)) return false;
        showLine(line);
    }
    return true;
}

void TRun::showLine(const QString &line)
{
    if (!header_.complete) {
        readHeaderLine(header_, line);
        if (header_.complete)
            view_.setHeader(header_.fileSystemCaption, header_.deviceSizeCaption, header_.spaceInUseCaption);
    }
    if (isBitmapText(line)) {
        lastStatus_ = TPartcloneStatus();
        view_.setStatus(QStringLiteral("Calculating bitmap..."));
    }
    const TPartcloneStatus status = readStatus(line);
    if (status.valid) {
        view_.setStatus(status.caption);
        lastStatus_ = status;
        lastStatusAt_ = now();
        lastStatusShift_ = 0;
        // Only the copy's own lines (with a rate) move the bars; the bitmap
        // scan has status lines of its own.
        if (status.hasRate) {
            const double fraction = std::isfinite(status.percent) ? status.percent / 100.0 : 1.0;
            const int64_t cur = std::clamp<int64_t>(roundEven(double(partMax_) * fraction), 0, partMax_);
            setPartBar(partMax_, cur);
            showOverall(DoneBlocks + cur);
        }
    }
    if (isSyncingText(line)) {
        lastStatus_ = TPartcloneStatus();
        view_.setStatus(QStringLiteral("Syncing..."));
        setPartBar(partMax_, partMax_);
    }
    if (isSuccessText(line)) {
        lastStatus_ = TPartcloneStatus();
        view_.setStatus(QStringLiteral("Cloned successfully"));
        setPartBar(partMax_, partMax_);
    }
}

void TRun::setPartBar(int64_t maximum, int64_t value)
{
    partMax_ = std::max<int64_t>(maximum, 0);
    partValue_ = std::clamp<int64_t>(value, 0, partMax_);
    view_.setPartBar(partMax_, partValue_);
}

void TRun::KillPartclone()
{
    // Only the step's own pipeline: a partclone that another program or the
    // user runs beside Wrenbolt is none of its business.
    // The window is served while the group takes its time to end.
    if (group_ > 0) killProcessGroup(group_, [this] { view_.idle(); });
}
