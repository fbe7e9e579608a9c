// One backup or clone from file through the runs the GUI starts, over a
// recording view, for scripts/bench-fit.sh: reads the system (the rig's
// drives), runs the backup of SOURCE into DEST's first partition, or writes
// the set onto TARGET as saved (plain) or with the fitted table (fit), and
// prints the run's time.
//
//   wrenbolt_bench_fit backup SOURCE DEST SETNAME
//   wrenbolt_bench_fit plain|fit TARGET DEST SETNAME
//
// Prints one line: run_s=... complete=0|1 message="..."
#include "backupset.h"
#include "drives.h"
#include "recording_dialogs.h"
#include "recording_view.h"
#include "run.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

TDrive *driveNamed(const QString &name)
{
    const int i = DriveList ? DriveList->IndexOfDrive(name) : -1;
    return i < 0 ? nullptr : DriveList->Items(i);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        fprintf(stderr, "usage: wrenbolt_bench_fit backup|plain|fit DRIVE DEST SETNAME\n");
        return 2;
    }
    const QString mode = args[1];
    RecordingDialogs dialogs;
    scanSystem();
    TDrive *drive = driveNamed(args[2]);
    TDrive *dest = driveNamed(args[3]);
    if (!drive || !dest) {
        fprintf(stderr, "bench-fit: drives not found\n");
        return 1;
    }
    QString where;
    dest->Parts.Items(0)->Mount(where, true);
    const QString set = where + "/" + args[4];
    TRunInput in;
    DriveList->ClearAction(acNone);
    if (mode == QLatin1String("backup")) {
        drive->Action = acSource;
        for (const auto &p : drive->Parts) p->Selected = true;
        dest->Action = acTarget;
        dest->Parts.Items(0)->Selected = true;
        in.kind = acBackup;
        in.fileName = set;
        in.source = drive;
        in.target = dest;
        in.destination = dest->Parts.Items(0);
        in.backSet = seComp;
        BackSet = seComp;
    } else {
        RestoreFile = set;
        if (!ReadBackupFile(true)) {
            fprintf(stderr, "bench-fit: the set cannot be read\n");
            return 1;
        }
        drive->Action = acTarget;
        in.kind = acCloneF;
        in.fileName = set;
        in.source = BackupDrive;
        in.target = drive;
        in.backSet = RestoreBackSet;
        in.compressor = RestoreCompressor;
        in.selectMap << true;
        for (const auto &p : BackupDrive->Parts) in.selectMap << p->Selected;
        in.fitTable = mode == QLatin1String("fit");
    }
    RecordingView view;
    QElapsedTimer clock;
    clock.start();
    TRun run(view, in);
    const TRunResult r = mode == QLatin1String("backup") ? run.runBackup() : run.runRestore();
    const double secs = double(clock.elapsed()) / 1000.0;
    printf("run_s=%.3f complete=%d message=\"%s\"\n", secs, r.complete ? 1 : 0, qPrintable(r.message));
    for (const auto &m : dialogs.messages) fprintf(stderr, "%s\n", qPrintable(m.text()));
    DriveList->UnmountOurs();
    return r.complete ? 0 : 1;
}
