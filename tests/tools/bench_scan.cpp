// One system scan through scanSystem, or through the start-up window, for
// scripts/bench-scan.sh: reads the rig's drives (the wrappers' listing) and
// prints the scan's time and figures. The command lines the scan ran are
// written to a file, in their order, so that the script can run them bare.
//
//   wrenbolt_bench_scan scan|window COMMANDFILE
//     scan    scanSystem() alone, as a test or a tool calls it
//     window  the start-up window's scan (runStartupScan), as at start-up
//
// Prints one line: scan_s=... own_s=... (time outside every command)
// commands=... drives=... parts=... systems=... warnings=...; each
// command's time goes to COMMANDFILE.timeline (start, length and the time
// outside commands before it, in µs, then the command).
#include "drives.h"
#include "process.h"
#include "recording_dialogs.h"
#include "startupform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

// When a command started and when the scan let go of it, in ms since the
// scan began.
struct Noted {
    QString command;
    qint64 start = 0;
    qint64 end = -1;
};

// A process of the system runner that notes when the scan let go of it.
class TimedProcess : public TProcess {
public:
    TimedProcess(std::unique_ptr<TProcess> inner, QList<Noted> &list, qsizetype index, const QElapsedTimer &clock)
        : inner_(std::move(inner)), list_(list), index_(index), clock_(clock)
    {
    }
    ~TimedProcess() override { list_[index_].end = clock_.nsecsElapsed() / 1000; }
    QByteArray readOutput(int maxBytes) override { return inner_->readOutput(maxBytes); }
    QByteArray readError(int maxBytes) override { return inner_->readError(maxBytes); }
    bool waitError(int msecs) override { return inner_->waitError(msecs); }
    void writeInput(const QByteArray &data) override { inner_->writeInput(data); }
    void closeInput() override { inner_->closeInput(); }
    bool running() override { return inner_->running(); }
    int waitExit() override { return inner_->waitExit(); }
    qint64 pid() const override { return inner_->pid(); }

private:
    std::unique_ptr<TProcess> inner_;
    QList<Noted> &list_;
    qsizetype index_;
    const QElapsedTimer &clock_;
};

// The system runner, with every command line noted and timed (in µs).
class NotingRunner : public TCommandRunner {
public:
    QElapsedTimer clock;
    QList<Noted> noted;
    std::unique_ptr<TProcess> start(const QString &command) override
    {
        noted.append({command, clock.nsecsElapsed() / 1000, -1});
        return std::make_unique<TimedProcess>(systemRunner().start(command), noted, noted.size() - 1, clock);
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args[1] != "scan" && args[1] != "window")) {
        std::fprintf(stderr, "usage: wrenbolt_bench_scan scan|window COMMANDFILE\n");
        return 2;
    }
    // Warnings (a partition df cannot measure) are answered, not shown.
    RecordingDialogs dialogs;
    TStartupFm::setPanelFiller([] {});
    NotingRunner runner;
    TCommandRunner *old = setCommandRunner(&runner);
    QElapsedTimer &clock = runner.clock;
    clock.start();
    int systems = 0;
    if (args[1] == "scan")
        systems = scanSystem();
    else
        runStartupScan(nullptr);
    const qint64 total = clock.nsecsElapsed() / 1000;
    const double seconds = total / 1e6;
    setCommandRunner(old);
    // The time spent outside every command (the scan's own work), and each
    // command's time with the time before it in FILE.timeline (µs).
    QFile timeline(args[2] + ".timeline");
    if (!timeline.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    QTextStream t(&timeline);
    qint64 inside = 0, last = 0;
    for (const Noted &n : runner.noted) {
        const qint64 end = n.end < 0 ? total : n.end;
        t << n.start << '\t' << (end - n.start) << '\t' << (n.start - last) << '\t' << n.command << '\n';
        inside += end - std::max(n.start, last);
        last = std::max(last, end);
    }

    QFile out(args[2]);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    QTextStream s(&out);
    for (const Noted &n : runner.noted) s << n.command << '\n';
    int parts = 0;
    for (const auto &d : *DriveList) parts += d->Parts.Count();
    std::printf("scan_s=%.3f own_s=%.3f commands=%d drives=%d parts=%d systems=%d warnings=%d\n", seconds,
                (total - inside) / 1e6, int(runner.noted.size()), DriveList->Count(), parts, systems,
                int(dialogs.messages.size()));
    return 0;
}
