// One backup through the backup run, offscreen, for scripts/bench-backup.sh:
// reads the system (the rig's drives), gives the source and destination
// their roles as the backup panel does, runs StartOperation and prints the
// figures of the run. The command lines it ran are written to a file so
// that the script can run them bare.
//
//   wrenbolt_bench_backup SOURCE DEST MODE SETNAME COMMANDFILE
//     SOURCE, DEST  drive names (loop3); DEST's first partition gets the set
//     MODE          none | comp | split | both
//     SETNAME       file name of the description file (in DEST's mount point)
//
// Prints one line: run_s=... cpu_s=... paints=... max_paint_gap_s=...
// status="..." mount=...
#include "progressform.h"

#include "GTKlabel.h"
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

// The system runner, with every command line noted.
class NotingRunner : public TCommandRunner {
public:
    QStringList commands;
    std::unique_ptr<TProcess> start(const QString &command) override
    {
        commands << command;
        return systemRunner().start(command);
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
    bool eventFilter(QObject *obj, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && ProgressFm) {
            auto *w = qobject_cast<QWidget *>(obj);
            if (w && w->window() == ProgressFm) {
                // The widgets of one repaint arrive together: one burst counts once.
                const qint64 now = clock.elapsed();
                if (last < 0 || now - last > 5) {
                    if (last >= 0) maxGap = std::max(maxGap, now - last);
                    ++paints;
                }
                last = now;
            }
        }
        return false;
    }
};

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
        fprintf(stderr, "usage: %s SOURCE DEST none|comp|split|both SETNAME COMMANDFILE\n", argv[0]);
        return 2;
    }
    const QString sourceName = QString::fromLocal8Bit(argv[1]);
    const QString destName = QString::fromLocal8Bit(argv[2]);
    const QStringList modes{"none", "comp", "split", "both"};
    const int mode = int(modes.indexOf(QString::fromLatin1(argv[3])));
    if (mode < 0) return 2;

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
    source->Action = acSource;
    for (const auto &p : source->Parts) p->Selected = true;
    dest->Action = acTarget;
    TPart *destPart = dest->Parts.Items(0);
    destPart->Selected = true;
    QString where;
    destPart->Mount(where, true);
    if (where.isEmpty()) return 1;
    BackSet = TBackSet(mode);

    dialogs.messages.clear();
    QWidget main;
    setMainWindow(&main);
    NotingRunner runner;
    TCommandRunner *old = setCommandRunner(&runner);
    PaintWatch watch;
    app.installEventFilter(&watch);

    const double cpu0 = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    watch.clock.start();
    StartOperation(acBackup, where + "/" + QString::fromLocal8Bit(argv[4]));
    const double runSeconds = double(timer.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    // The end of the run to the last repaint counts as a gap too.
    if (watch.last >= 0) watch.maxGap = std::max(watch.maxGap, watch.clock.elapsed() - watch.last);
    app.removeEventFilter(&watch);

    QString status = ProgressFm ? ProgressFm->StatusLbl->text() : QStringLiteral("(window closed)");
    QFile out(QString::fromLocal8Bit(argv[5]));
    if (out.open(QIODevice::WriteOnly)) {
        QTextStream t(&out);
        for (const QString &c : runner.commands)
            if (c.startsWith(QLatin1String("pkexec dd ")) || c.startsWith(QLatin1String("pkexec sfdisk -d "))
                || c.contains(QLatin1String("partclone.")))
                t << c << "\n";
    }
    for (const RecordedMessage &m : dialogs.messages)
        fprintf(stderr, "bench: message %s: %s\n", qPrintable(m.caption), qPrintable(m.text()));

    if (ProgressFm) ProgressFm->close(); // unmounts the destination
    setCommandRunner(old);
    printf("run_s=%.3f cpu_s=%.3f paints=%d max_paint_gap_s=%.3f status=\"%s\" mount=%s\n", runSeconds, cpu,
           watch.paints, double(watch.maxGap) / 1000.0, qPrintable(status), qPrintable(where));
    delete DriveList;
    DriveList = nullptr;
    return 0;
}
