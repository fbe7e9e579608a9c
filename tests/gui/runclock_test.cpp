// The run's own clock: while partclone is silent, the Elapsed figure of its
// last line and the overall line go on, and the progress window repaints
// its figures, although no new line arrives. The run's time is the fixed
// clock of the test; the partition step is a real command that writes one
// status line and then nothing.
#include "progressform.h"

#include "GTKlabel.h"
#include "drives.h"
#include "process.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/wait.h>

namespace {

const QDateTime kT0(QDate(2025, 3, 1), QTime(10, 0, 0));

// The step's command: partclone's status line, then silence; every other
// command goes to the scripted runner.
class QuietStepRunner : public TCommandRunner {
public:
    explicit QuietStepRunner(TCommandRunner &rest) : rest_(rest) { previous_ = setCommandRunner(this); }
    ~QuietStepRunner() override
    {
        setCommandRunner(previous_);
        if (pid > 0) {
            ::kill(pid_t(pid), SIGKILL);
            ::waitpid(pid_t(pid), nullptr, 0);
        }
    }
    std::unique_ptr<TProcess> start(const QString &command) override
    {
        if (!command.contains(QLatin1String("partclone.ext4 -c"))) return rest_.start(command);
        auto p = systemRunner().start(QStringLiteral(
            "printf 'Elapsed: 00:00:02, Remaining: 00:00:17, Completed:  10.33%%, Rate:   6.25GB/min,\\n' >&2;"
            " exec sleep 60"));
        pid = p->pid();
        return p;
    }
    qint64 pid = -1;

private:
    TCommandRunner &rest_;
    TCommandRunner *previous_ = nullptr;
};

// Counts the paints of one widget.
class PaintCount : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

} // namespace

TEST(RunClock, FiguresGoOnAndArePaintedWhilePartcloneIsSilent)
{
    ScriptedRunner scripted;
    QuietStepRunner step(scripted);
    RecordingDialogs dialogs;
    int64_t clockSecs = 0;
    const TRun::Clock oldClock = TRun::setClock([&clockSecs] { return kT0.addSecs(clockSecs); });

    TProgressFm fm;
    fm.show();
    TRunInput in;
    in.fileName = QStringLiteral("/mnt/wrenbolt/loop9p1/set.backup");
    TRun run(fm, in);
    run.startClock();
    run.TotalBlocks = 1000000;
    run.DoneBlocks = 200000;
    TPart part;
    part.DevPrefix = QStringLiteral("loop7p");
    part.Number = QStringLiteral("2");
    part.FsType = QStringLiteral("ext4");
    part.UsedBlocks = 400000;

    PaintCount statusPaints, overallPaints;
    fm.StatusLbl->installEventFilter(&statusPaints);
    fm.OverallLbl->installEventFilter(&overallPaints);

    // What the window showed at each stage, looked at every 20 ms; each
    // stage waits for a state, not for a time (10 s at most in all).
    enum Stage { awaitLine, frozen, moved, done } stage = awaitLine;
    int paintsAtLine = 0, overallPaintsAtLine = 0;
    QString statusFrozen, overallFrozen, statusMoved, overallMoved;
    QElapsedTimer limit;
    limit.start();
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        const QString status = fm.StatusLbl->text();
        if (limit.elapsed() > 10000) stage = done;
        switch (stage) {
        case awaitLine:
            if (!status.startsWith(QStringLiteral("Elapsed: 00:00:02"))) return;
            paintsAtLine = statusPaints.paints;
            overallPaintsAtLine = overallPaints.paints;
            stage = frozen;
            return;
        case frozen:
            // The run's time stands still: only the clock's repaints come.
            if (statusPaints.paints < paintsAtLine + 3 || overallPaints.paints < overallPaintsAtLine + 3) return;
            statusFrozen = status;
            overallFrozen = fm.OverallLbl->text();
            clockSecs += 3; // three seconds later, still no new line
            stage = moved;
            return;
        case moved:
            if (!status.startsWith(QStringLiteral("Elapsed: 00:00:05"))) return;
            statusMoved = status;
            overallMoved = fm.OverallLbl->text();
            stage = done;
            return;
        case done:
            break;
        }
        fm.CancelBtn->click();
    });
    look.start();
    EXPECT_FALSE(run.runPartClone(acBackup, &part)); // ends by the cancel
    look.stop();
    TRun::setClock(oldClock);

    EXPECT_LT(limit.elapsed(), 10000) << "stalled at stage " << int(stage) << ", status "
                                      << fm.StatusLbl->text().toStdString();
    EXPECT_EQ(statusFrozen, QStringLiteral("Elapsed: 00:00:02, Remaining: 00:00:17, Completed:  10.33%, Rate:   6.25GB/min"));
    // No rate before a second has passed.
    EXPECT_EQ(overallFrozen.toStdString(), "Overall:   00:00:00, Remaining: --:--:--, Completed:  24.13%");
    // Only the time gone moves on; the other figures are partclone's.
    EXPECT_EQ(statusMoved, QStringLiteral("Elapsed: 00:00:05, Remaining: 00:00:17, Completed:  10.33%, Rate:   6.25GB/min"));
    EXPECT_TRUE(overallMoved.startsWith(QStringLiteral("Overall:   00:00:03, Remaining: "))) << overallMoved.toStdString();
    // The bars stand where partclone's line put them.
    EXPECT_EQ(fm.PartBar->value64(), 41320);
    EXPECT_EQ(fm.OverallBar->value64(), 241320);
}
