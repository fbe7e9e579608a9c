// One system scan through scanSystem, or through the start-up window, for
// scripts/bench-scan.sh: reads the rig's drives (the wrappers' listing) and
// prints the scan's time and figures. The command lines the scan ran are
// written to a file, in their order, so that the script can run them bare.
//
//   wrenbolt_bench_scan scan|window COMMANDFILE
//     scan    scanSystem() alone, as a test or a tool calls it
//     window  the start-up window's scan (runStartupScan), as at start-up
//
// Prints one line: scan_s=... commands=... drives=... parts=... systems=...
#include "drives.h"
#include "process.h"
#include "recording_dialogs.h"
#include "startupform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

// The system runner, with every command line noted.
class NotingRunner : public TCommandRunner {
public:
    QStringList noted;
    std::unique_ptr<TProcess> start(const QString &command) override
    {
        noted.append(command);
        return systemRunner().start(command);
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
    QElapsedTimer clock;
    clock.start();
    int systems = 0;
    if (args[1] == "scan")
        systems = scanSystem();
    else
        runStartupScan(nullptr);
    const double seconds = clock.nsecsElapsed() / 1e9;
    setCommandRunner(old);

    QFile out(args[2]);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    QTextStream s(&out);
    for (const QString &c : runner.noted) s << c << '\n';
    int parts = 0;
    for (const auto &d : *DriveList) parts += d->Parts.Count();
    std::printf("scan_s=%.3f commands=%d drives=%d parts=%d systems=%d warnings=%d\n", seconds,
                int(runner.noted.size()), DriveList->Count(), parts, systems, int(dialogs.messages.size()));
    return 0;
}
