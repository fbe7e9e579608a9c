// What every run shares: its step rows, the overall line, the destination
// guard and the completion steps.
#include "run.h"

#include "Info.h"
#include "dialogs.h"
#include "drives.h"
#include "il8nstrings.h"
#include "netshare.h"
#include "partitions.h"
#include "utilities.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace il8nstrings;

// These texts are for display. The state itself is kept as a TStepState in the step, and
// suffixText turns it into one of them, with "xx" replaced by the duration.
const QString TRun::sNotStarted = QStringLiteral(" [Not Started]");
const QString TRun::sNotSelected = QStringLiteral(" [Not Selected]");
const QString TRun::sStarted = QStringLiteral(" [Started]");
const QString TRun::sComplete = QStringLiteral(" [Complete xx]");
const QString TRun::sFailed = QStringLiteral(" [Failed xx]");
const QString TRun::sCancelled = QStringLiteral(" [Cancelled xx]");

namespace {

// Separate from the progress window's clock of the same name: setting one leaves the other on its
// own time.
TRun::Clock &clockSlot()
{
    static TRun::Clock clock;
    return clock;
}

} // namespace

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Infinity and NaN give 0. The
// limits lie a little inside the int64_t range because converting a double beyond that range is
// undefined.
int64_t roundEven(double v)
{
    if (!std::isfinite(v)) return 0;
    if (v > 9.0e18) return INT64_MAX;
    if (v < -9.0e18) return INT64_MIN;
    return int64_t(std::nearbyint(v)); // default rounding mode: halves to even
}

// Takes over the two global listeners and keeps the previous ones for the destructor. Runs that
// overlap must therefore end in reverse order, or an older listener is put back too early.
TRun::TRun(TRunView &view, TRunInput input) : view_(view), in_(std::move(input))
{
    // Every command and message while the run lives is the run's: each
    // lands in the record of the step that is running.
    oldCommandListener_ = setCommandListener([this](const TCommandRecord &r) { recordCommand(r); });
    oldMessageListener_ = setMessageListener([this](const QString &c, const QStringList &l) { recordMessage(c, l); });
}

TRun::~TRun()
{
    // The lambdas hold this, so they have to be gone before the members they write to are
    // destroyed.
    setCommandListener(std::move(oldCommandListener_));
    setMessageListener(std::move(oldMessageListener_));
}

void TRun::recordCommand(const TCommandRecord &record)
{
    // With no step running activeRow_ is -1, and the record goes to the run as a whole.
    if (activeRow_ >= 0 && activeRow_ < steps_.size()) steps_[activeRow_].commands << record;
    else commands_ << record;
}

void TRun::recordMessage(const QString &caption, const QStringList &lines)
{
    if (activeRow_ >= 0 && activeRow_ < steps_.size()) steps_[activeRow_].messages << TRunMessage{caption, lines};
    else messages_ << TRunMessage{caption, lines};
}

// A copy of the state at this moment; steps or messages that change later do not show in it.
TRunResult TRun::result() const
{
    TRunResult r;
    r.kind = in_.kind;
    r.fileName = in_.fileName;
    r.started = StartTime;
    r.commands = commands_;
    r.messages = messages_;
    r.steps = steps_;
    r.cancelled = cancelled_;
    r.message = message_;
    return r;
}

// Only the three ended states carry a duration. The constant is copied before the replacement, so
// it keeps its "xx".
QString TRun::suffixText(TStepState state, const QString &duration)
{
    switch (state) {
    case ssNotStarted: return sNotStarted;
    case ssNotSelected: return sNotSelected;
    case ssStarted: return sStarted;
    case ssComplete: return QString(sComplete).replace(QLatin1String("xx"), duration);
    case ssFailed: return QString(sFailed).replace(QLatin1String("xx"), duration);
    case ssCancelled: return QString(sCancelled).replace(QLatin1String("xx"), duration);
    }
    return QString();
}

// The returned index is the handle for setStepState, and the view receives its rows in the same
// order.
int TRun::addStep(const QString &label, TStepState state)
{
    TRunStep step;
    step.label = label;
    step.state = state;
    steps_.append(step);
    view_.addStepRow(stepRowText(int(steps_.size()) - 1));
    return int(steps_.size()) - 1;
}

void TRun::setStepState(int row, TStepState state, const QString &duration)
{
    if (row < 0 || row >= steps_.size()) return;
    TRunStep &s = steps_[row];
    // A step that was not selected keeps that state for good, so a loop over all rows may set
    // states without checking first.
    if (s.state == ssNotSelected) return;
    s.state = state;
    const bool ended = state == ssComplete || state == ssFailed || state == ssCancelled;
    s.duration = ended ? duration : QString();
    // From here on, commands and messages are recorded under this row. The old end time is cleared
    // in case the step is started again.
    if (state == ssStarted) {
        s.started = now();
        s.ended = QDateTime();
        activeRow_ = row;
    } else if (ended) {
        s.ended = now();
        // Ending some other row, such as marking a waiting step as cancelled, leaves the running
        // one active.
        if (activeRow_ == row) activeRow_ = -1;
    }
    view_.setStepRow(row, stepRowText(row));
}

void TRun::replaceInLabels(const QString &from, const QString &to)
{
    // Replacing an empty text would insert the new one between all characters of a label.
    if (from.isEmpty() || from == to) return;
    for (int i = 0; i < steps_.size(); ++i) {
        steps_[i].label.replace(from, to);
        view_.setStepRow(i, stepRowText(i));
    }
}

QString TRun::stepRowText(int row) const
{
    const TRunStep &s = steps_.at(row);
    return s.label + suffixText(s.state, s.duration);
}

bool TRun::cancelled()
{
    // Once seen, a cancel stays set for the rest of the run, even if the view should later answer
    // no.
    if (!cancelled_ && view_.cancelRequested()) cancelled_ = true;
    return cancelled_;
}

QString TRun::hms(int64_t seconds)
{
    // Negative input counts as zero and whole days are dropped, so 86400 gives 00:00:00. This
    // holds for remaining times as well as elapsed ones.
    if (seconds < 0) seconds = 0;
    seconds %= 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

TRun::Clock TRun::setClock(Clock clock)
{
    Clock old = clockSlot();
    clockSlot() = std::move(clock);
    return old;
}

QDateTime TRun::now() { return clockSlot() ? clockSlot()() : QDateTime::currentDateTime(); }

// ---------------------------------------------------------------------------
// Overall line

void TRun::setOverallMaximum(int64_t total)
{
    TotalBlocks = total;
    view_.setOverallBar(TotalBlocks, 0);
}

// ---------------------------------------------------------------------------
// The run's clock

void TRun::startClock()
{
    // The start time is set anew on each call, while the timer is made once and reused. Its ticks
    // arrive only while events are being processed.
    StartTime = now();
    if (!clock_) {
        clock_ = std::make_unique<QTimer>();
        clock_->setInterval(kClockMs);
        QObject::connect(clock_.get(), &QTimer::timeout, clock_.get(), [this] { clockTick(); });
    }
    clock_->start();
}

void TRun::stopClock()
{
    if (clock_) clock_->stop();
}

void TRun::clockTick()
{
    if (!StartTime.isValid()) return;
    const QDateTime t = now();
    // Redraws when the shown second has changed, not at every tick. partValue_ is added so that
    // the partition in progress counts on top of the finished ones.
    if (StartTime.secsTo(t) != overallSecs_) showOverall(DoneBlocks + partValue_, true);
    advanceStatusClock(t);
    view_.clockTick();
}

namespace {
// Seconds of an "hh:mm:ss" figure; -1 when it is none.
int64_t figureSeconds(const QString &hmsText)
{
    // Reads the three fields from left to right, multiplying by 60 each time: "00:05:37" gives
    // 337. Anything but three non-negative numbers gives -1.
    const QStringList f = hmsText.split(u':');
    if (f.size() != 3) return -1;
    int64_t secs = 0;
    for (const QString &part : f) {
        bool ok = false;
        const int v = part.toInt(&ok);
        if (!ok || v < 0) return -1;
        secs = secs * 60 + v;
    }
    return secs;
}
} // namespace

// Keeps the elapsed time moving between two status lines. If the last one said 00:05:37 and 3
// seconds have passed, 00:05:40 is shown.
void TRun::advanceStatusClock(const QDateTime &t)
{
    if (!lastStatus_.valid || !lastStatusAt_.isValid()) return;
    const int64_t gone = lastStatusAt_.secsTo(t);
    // Nothing to redraw before a full second has gone or while the shift is the one already shown.
    // A clock set back also ends here.
    if (gone <= 0 || gone == lastStatusShift_) return;
    const int64_t secs = figureSeconds(lastStatus_.elapsed);
    const QString was = QStringLiteral("Elapsed: ") + lastStatus_.elapsed;
    const qsizetype at = lastStatus_.caption.indexOf(was);
    if (secs < 0 || at < 0) return;
    lastStatusShift_ = gone;
    // Only the time gone moves on: the other figures are partclone's own.
    QString caption = lastStatus_.caption;
    // The shift is applied to a copy of the original caption, so successive ticks do not add up.
    caption.replace(at, was.size(), QStringLiteral("Elapsed: ") + hms(secs + gone));
    view_.setStatus(caption);
}

// Works out the overall figures from the block count and the time since StartTime. With 1000000 of
// 4000000 blocks after 60 seconds it shows 25.00%, 00:03:00 remaining and 1.02GB/min.
void TRun::showOverall(int64_t done, bool byClock)
{
    // Remembers that the run itself has reported progress; completeRun relies on it, and a redraw
    // by the clock must not count.
    if (!byClock) overallByRun_ = true;
    const QDateTime t = now();
    overallSecs_ = StartTime.secsTo(t);
    const int64_t secs = std::max<int64_t>(overallSecs_, 0);
    double m = TotalBlocks > 0 ? double(done) / double(TotalBlocks) : 0.0;
    // A count above the total stays at 100 %. The estimate then turns negative, which hms shows as
    // zero.
    m = std::clamp(m, 0.0, 1.0);
    const QLocale loc = numberLocale();

    const QString e = hms(secs);
    const QString c = loc.toString(m * 100.0, 'f', 2);
    // Nothing counted yet, or no whole second gone: no estimate and no rate
    // rather than a division by zero.
    QString r = QStringLiteral("--:--:--");
    // The time so far multiplied by the ratio of blocks still to do to blocks done, which assumes
    // an unchanged rate.
    if (done > 0 && secs > 0) r = hms(roundEven(double(secs) * (double(TotalBlocks) / double(done) - 1.0)));
    double gbPerMin = 0.0;
    // Blocks are 1024 bytes and the result is in decimal gigabytes, hence the division by 1e9.
    if (secs > 0) gbPerMin = double(roundEven(double(done) / double(secs) * 60.0)) * 1024.0 / 1e9;
    const QString s = loc.toString(float(gbPerMin), 'f', 2);

    overallLine_ = QStringLiteral("Overall:   ") + e + QStringLiteral(", Remaining: ") + r
                   + QStringLiteral(", Completed:  ") + c + QStringLiteral("%");
    // A rate only once something was counted over a second or more.
    if (done > 0 && secs > 0) overallLine_ += QStringLiteral(",  ") + s + QStringLiteral("GB/min");
    view_.setOverallLine(overallLine_);
    view_.setOverallBar(TotalBlocks, roundEven(double(TotalBlocks) * m));
}

// ---------------------------------------------------------------------------
// Completion

void TRun::completeRun(const QString &message, bool full)
{
    // First of all, so that no tick can write over the final texts.
    stopClock();
    view_.setHeader(QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" "));
    const QString completed = QStringLiteral("Completed:");
    const QString remaining = QStringLiteral("Remaining:");
    // No progress line came during the run (only steps without partclone,
    // or partclone printed nothing): the figures of the whole run.
    const bool hadLine = overallByRun_ && overallLine_.contains(completed) && overallLine_.contains(remaining);
    if (!hadLine) showOverall(full ? TotalBlocks : DoneBlocks);
    QString t = overallLine_;
    if (hadLine && full) {
        const qsizetype c = t.indexOf(completed);
        const qsizetype pct = t.indexOf(u'%');
        // Puts 100.00 in place of the last percentage, as rounding or uncounted blocks may have
        // left it lower. Elapsed time and rate stay as they were.
        if (pct > c) t = t.left(c + completed.size() + 1) + numberLocale().toString(100.0, 'f', 2) + t.mid(pct);
    }
    const qsizetype r = t.indexOf(remaining);
    const qsizetype c = t.indexOf(completed);
    // Also replaces the "--:--:--" that stands there when no estimate was possible.
    if (r >= 0 && c > r) t = t.left(r + remaining.size() + 1) + QStringLiteral("00:00:00, ") + t.mid(c);
    overallLine_ = t;
    view_.setOverallLine(t);
    if (full) view_.setOverallBar(TotalBlocks, TotalBlocks);
    view_.setStatus(message);
    // Set before result() is called below, so that the record handed to the view contains the
    // final message.
    message_ = message;
    view_.setCaption(message);
    view_.runRecorded(result());
    view_.runEnded();
    view_.idle();
}

// Leaves the overall line and bar at their last figures, so the user sees how far the run got. No
// record is passed to the view here.
void TRun::showCancelled(const QString &message)
{
    view_.setHeader(QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" "));
    view_.setStatus(message);
    message_ = message;
    view_.setCaption(message);
    view_.idle();
}

// Asks for a cancel at the moment the step ends, so a command that stopped because of the user's
// cancel is not reported as a failure.
TStepState TRun::failedOrCancelled() { return cancelled() ? ssCancelled : ssFailed; }

TRunResult TRun::refuseRun(int number, const QString &method)
{
    const QString title = rsyserrorcaption + " [" + QString::number(number) + "]";
    // Shown while the run's listener is in place, so the refusal also lands in the record that is
    // returned.
    WrenMsg(title, {method, internalErrorMessage(number)}, mtCustom, {mbOK});
    completeRun(title, false);
    return result();
}

// ---------------------------------------------------------------------------
// Destination guard

QString TRun::lostDestination() const { return destinationLost(in_); }

// An empty text means the destination is still there; otherwise it is the message for the user. A
// share folder takes precedence over a partition.
QString destinationLost(const TRunInput &in)
{
    if (!in.shareFolder.isEmpty()) return shareFolderLost(in.fileName, in.shareFolder);
    return setFolderLost(in.fileName, in.destination);
}

TBackSet withFat32Split(TBackSet set, const TPart *destination)
{
    // A FAT32 file must stay below 4 GiB, so splitting is added to the chosen setting and
    // compression is kept: seNone becomes seSplit, seComp becomes seBoth. Other settings pass
    // unchanged.
    if (!destination || destination->FsType != QLatin1String("fat32")) return set;
    if (set == seNone) return seSplit;
    if (set == seComp) return seBoth;
    return set;
}

QString setFolderLost(const QString &fileName, const TPart *destination)
{
    // A destination that was unmounted under the run leaves its mount folder
    // behind as a plain folder on whatever disk holds it (on a live system,
    // memory that is gone at the next start): nothing may be written there.
    const QString folder = QDir::cleanPath(QFileInfo(fileName).absolutePath());
    if (!destination) return QString(rnodeststr).replace("[folder]", folder);
    if (!mountHolding(folder, *destination).isEmpty()) return {};
    return QString(rdestgonestr).replace("[device]", "/dev/" + destination->DeviceName()).replace("[folder]", folder);
}

// Gives the mount point of the partition that contains the folder, or an empty text. The folder
// must come as a clean absolute path.
QString mountHolding(const QString &folder, const TPart &part)
{
    const QString device = "/dev/" + part.DeviceName();
    const QString answer = runToString("pkexec lsblk -nio mountpoint " + shellEscape(device), kWholeAnswer);
    for (const QString &line : answer.split(u'\n')) {
        const QString mp = QDir::cleanPath(unescapeLsblk(trimControls(line)));
        // Unmounted devices give an empty line, and swap is listed as "[SWAP]", which is no path.
        if (mp.isEmpty() || !mp.startsWith(u'/')) continue;
        // The added slash stops "/mnt/a" from matching "/mnt/ab". The root already ends in one,
        // and a second would match nothing.
        if (folder == mp || folder.startsWith(mp == QLatin1String("/") ? mp : mp + u'/')) return mp;
    }
    return {};
}
