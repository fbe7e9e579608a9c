// One backup, restore or verify through the run the GUI starts, offscreen,
// for scripts/bench-backup.sh: reads the system (the rig's drives), gives
// the drives their roles as the panel does, runs StartOperation and prints
// the figures of the run. The command lines it ran are written to a file so
// that the script can run them bare, and their times to FILE.timeline
// (start ms, length ms, ms outside any command before it, command).
//
//   wrenbolt_bench_backup SOURCE DEST MODE SETNAME COMMANDFILE
//     SOURCE, DEST  drive names (loop3); DEST's first partition holds the set
//     MODE          none | comp | split | both: a backup of SOURCE
//                   restore: the set onto SOURCE, table and every partition
//                   verify: every image of the set (SOURCE is not used)
//     SETNAME       file name of the description file (in DEST's mount point)
//
// Prints one line: run_s=... cpu_s=... paints=... max_paint_gap_s=...
// rss_start_mb=... rss_peak_mb=... status="..." mount=...
#include "progressform.h"

#include "GTKlabel.h"
#include "fdialog.h"
#include "backupset.h"
#include "drives.h"
#include "process.h"
#include "recording_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTextStream>

#include <cstdio>
#include <sys/resource.h>

namespace {

// When a command started and when the run let go of it, in ms since the
// run began.
struct Noted {
    QString command;
    qint64 start = 0;
    qint64 end = -1;
};

// A process of the system runner that notes when the run let go of it.
class TimedProcess : public TProcess {
public:
    TimedProcess(std::unique_ptr<TProcess> inner, QList<Noted> &list, qsizetype index, const QElapsedTimer &clock)
        : inner_(std::move(inner)), list_(list), index_(index), clock_(clock)
    {
    }
    ~TimedProcess() override { list_[index_].end = clock_.elapsed(); }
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

// The system runner, with every command line noted and timed.
class NotingRunner : public TCommandRunner {
public:
    QElapsedTimer clock;
    QList<Noted> noted;
    std::unique_ptr<TProcess> start(const QString &command) override
    {
        noted.append({command, clock.elapsed(), -1});
        return std::make_unique<TimedProcess>(systemRunner().start(command), noted, noted.size() - 1, clock);
    }
};

// Counts paint events of the progress window and the longest time between
// two of them.
class PaintWatch : public QObject {
public:
    QElapsedTimer clock;
    int paints = 0;
    qint64 last = -1;
    qint64 maxGap = 0;
    qint64 maxGapEnd = 0; // when the longest gap ended
    bool eventFilter(QObject *obj, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && ProgressFm) {
            auto *w = qobject_cast<QWidget *>(obj);
            if (w && w->window() == ProgressFm) {
                // The widgets of one repaint arrive together: one burst counts once.
                const qint64 now = clock.elapsed();
                if (last < 0 || now - last > 5) {
                    if (last >= 0 && now - last > maxGap) {
                        maxGap = now - last;
                        maxGapEnd = now;
                    }
                    ++paints;
                }
                last = now;
            }
        }
        return false;
    }
};

// The resident memory of the process now, in MB (VmRSS).
double rssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 6) {
        fprintf(stderr, "usage: %s SOURCE DEST none|comp|split|both|restore|verify SETNAME COMMANDFILE\n", argv[0]);
        return 2;
    }
    const QString sourceName = QString::fromLocal8Bit(argv[1]);
    const QString destName = QString::fromLocal8Bit(argv[2]);
    const QStringList modes{"none", "comp", "split", "both", "restore", "verify"};
    const int mode = int(modes.indexOf(QString::fromLatin1(argv[3])));
    if (mode < 0) return 2;
    const TWrenType kind = mode == 4 ? acRestore : mode == 5 ? acVerify : acBackup;

    RecordingDialogs dialogs; // no message may wait for an answer
    scanSystem();
    const int s = DriveList ? DriveList->IndexOfDrive(sourceName) : -1;
    const int d = DriveList ? DriveList->IndexOfDrive(destName) : -1;
    if (s < 0 || d < 0) {
        fprintf(stderr, "bench: drives not found\n");
        return 1;
    }
    TDrive *source = DriveList->Items(s);
    TDrive *dest = DriveList->Items(d);
    DriveList->ClearAction(acNone);
    TPart *destPart = dest->Parts.Items(0);
    QString where;
    destPart->Mount(where, true);
    if (where.isEmpty()) return 1;
    const QString setFile = where + "/" + QString::fromLocal8Bit(argv[4]);
    QList<bool> selectMap;
    if (kind == acBackup) {
        source->Action = acSource;
        for (const auto &p : source->Parts) p->Selected = true;
        dest->Action = acTarget;
        destPart->Selected = true;
        BackSet = TBackSet(mode);
        // The compressor of compressed modes: gzip unless WRENBOLT_COMPRESSOR
        // says zstd.
        BackCompressor = qEnvironmentVariable("WRENBOLT_COMPRESSOR") == QLatin1String("zstd") ? cmZstd : cmGzip;
    } else {
        // The set read as its panel reads it; a restore writes the table and
        // every partition of it onto SOURCE.
        RestoreFile = setFile;
        if (!ReadBackupFile(kind == acRestore) || !BackupDrive) {
            fprintf(stderr, "bench: the set cannot be read\n");
            return 1;
        }
        if (kind == acRestore) {
            source->Action = acTarget;
            selectMap << true;
        }
        for (const auto &p : BackupDrive->Parts) selectMap << true;
        // The close after the run reads no system again.
        TProgressFm::setRescanHook([](QWidget *) {});
    }

    dialogs.messages.clear();
    QWidget main;
    setMainWindow(&main);
    NotingRunner runner;
    TCommandRunner *old = setCommandRunner(&runner);
    PaintWatch watch;
    app.installEventFilter(&watch);

    const double rss0 = rssMb();
    const double cpu0 = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    watch.clock.start();
    runner.clock.start();
    StartOperation(kind, setFile, selectMap);
    const double runSeconds = double(timer.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double rssPeak = double(usage.ru_maxrss) / 1024.0;
    // The end of the run to the last repaint counts as a gap too.
    if (watch.last >= 0 && watch.clock.elapsed() - watch.last > watch.maxGap) {
        watch.maxGap = watch.clock.elapsed() - watch.last;
        watch.maxGapEnd = watch.clock.elapsed();
    }
    app.removeEventFilter(&watch);

    QString status = ProgressFm ? ProgressFm->StatusLbl->text() : QStringLiteral("(window closed)");
    const qsizetype ranDuringRun = runner.noted.size();
    const qint64 runMs = timer.elapsed();
    // Every command line the run started, in order and as often as it ran
    // them: the bare side runs exactly these.
    QFile out(QString::fromLocal8Bit(argv[5]));
    if (out.open(QIODevice::WriteOnly)) {
        QTextStream t(&out);
        for (qsizetype i = 0; i < ranDuringRun; ++i) t << runner.noted[i].command << "\n";
    }
    // The timeline: start and length of each command, and the time the run
    // spent outside any command before it (its own work and pauses).
    QFile timeline(QString::fromLocal8Bit(argv[5]) + QStringLiteral(".timeline"));
    if (timeline.open(QIODevice::WriteOnly)) {
        QTextStream t(&timeline);
        qint64 busyUntil = 0;
        for (qsizetype i = 0; i < ranDuringRun; ++i) {
            const Noted &n = runner.noted[i];
            const qint64 end = n.end < 0 ? runMs : n.end;
            t << n.start << "\t" << (end - n.start) << "\t" << std::max<qint64>(n.start - busyUntil, 0) << "\t"
              << n.command << "\n";
            busyUntil = std::max(busyUntil, end);
        }
        t << runMs << "\t0\t" << std::max<qint64>(runMs - busyUntil, 0) << "\t(end of the run)\n";
    }
    // What ran during the longest gap (both clocks started together).
    fprintf(stderr, "bench: longest gap %lld ms, ending at %lld ms\n", watch.maxGap, watch.maxGapEnd);
    for (qsizetype i = 0; i < ranDuringRun; ++i) {
        const Noted &n = runner.noted[i];
        const qint64 end = n.end < 0 ? runMs : n.end;
        if (n.start < watch.maxGapEnd && end > watch.maxGapEnd - watch.maxGap)
            fprintf(stderr, "bench:   during %lld..%lld ms: %s\n", n.start, end, qPrintable(n.command));
    }
    for (const RecordedMessage &m : dialogs.messages)
        fprintf(stderr, "bench: message %s: %s\n", qPrintable(m.caption), qPrintable(m.text()));

    if (ProgressFm) ProgressFm->close(); // unmounts the destination
    setCommandRunner(old);
    printf("run_s=%.3f cpu_s=%.3f paints=%d max_paint_gap_s=%.3f rss_start_mb=%.1f rss_peak_mb=%.1f status=\"%s\" "
           "mount=%s\n",
           runSeconds, cpu, watch.paints, double(watch.maxGap) / 1000.0, rss0, rssPeak, qPrintable(status),
           qPrintable(where));
    delete DriveList;
    DriveList = nullptr;
    return 0;
}
