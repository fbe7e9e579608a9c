// One cell of the round-trip matrix (scripts/roundtrip.sh): one run of
// backup, verify, restore, clone from file or clone drive to drive through
// the runs the progress window calls, over a recording view, every message
// answered by the recording dialog seam. Reads the system (the rig's
// drives), gives the drives their roles as the panels do and prints one
// result line.
//
//   wrenbolt_roundtrip backup SOURCE DEST none|comp|split|both SETNAME
//       the set goes to DEST's first partition as SETNAME.backup
//   wrenbolt_roundtrip verify DEST SETNAME
//   wrenbolt_roundtrip restore|clonef DEST SETNAME TARGET
//   wrenbolt_roundtrip clone SOURCE TARGET
//
// Environment (the tool's own, the program reads none of them):
//   WRENBOLT_SPLIT_MIB       the split piece size for this run (MiB)
//   WRENBOLT_RT_FAULT        kill: the step's partclone is killed (SIGKILL)
//                            from outside once the first partition step
//                            started; cancel: the user's Cancel then;
//                            cmd: WRENBOLT_RT_CMD is run by the shell then
//   WRENBOLT_RT_AT           start (default): when the first partition step
//                            has started; between: when it has completed,
//                            before the next one starts
//   WRENBOLT_RT_FIT          restore, clonef, clone: fit (the table fitted
//                            to a target of another size) or grow (fitted,
//                            and grown to fill a larger one)
//   WRENBOLT_RT_SCRATCH      the scratch folder of a fitted run
//
// Prints: result=complete|failed|cancelled|refused secs=S failedrows=N
//         message="..." text="the messages shown, the last status"
// and every row, message and status to standard error.
#include "progressform.h"

#include "backupset.h"
#include "drives.h"
#include "partitions.h"
#include "recording_dialogs.h"
#include "recording_view.h"
#include "run.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

TDrive *driveNamed(const QString &name)
{
    const int i = DriveList ? DriveList->IndexOfDrive(name) : -1;
    return i >= 0 ? DriveList->Items(i) : nullptr;
}

QString mountFirstPart(TDrive *d)
{
    QString where;
    if (d && d->Parts.Count() > 0) d->Parts.Items(0)->Mount(where, true);
    return where;
}

// Kills the processes of the group whose program is a partclone: the
// step's own, no other.
int killPartcloneOf(qint64 group)
{
    int killed = 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        bool ok = false;
        const qint64 p = pid.toLongLong(&ok);
        if (!ok) continue;
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray s = stat.readAll();
        const qsizetype open = s.indexOf('('), close = s.lastIndexOf(')');
        if (open < 0 || close < 0) continue;
        const QByteArray comm = s.mid(open + 1, close - open - 1);
        const QList<QByteArray> f = s.mid(close + 2).split(' ');
        if (f.size() < 3 || f[2].toLongLong() != group || !comm.startsWith("partclone")) continue;
        if (::kill(pid_t(p), SIGKILL) == 0) ++killed;
    }
    return killed;
}

// The fault of the cell, done once at its moment.
class Fault {
public:
    explicit Fault(RecordingView &view) : view_(view)
    {
        kind_ = qEnvironmentVariable("WRENBOLT_RT_FAULT");
        between_ = qEnvironmentVariable("WRENBOLT_RT_AT") == QLatin1String("between");
        if (kind_.isEmpty()) return;
        view_.cancelWhen([this] {
            poll();
            return cancel_;
        });
    }
    bool done() const { return done_; }

private:
    // The first row that names a partition step (not the table's).
    bool moment()
    {
        for (const QString &row : view_.rows) {
            if (row.contains(QStringLiteral("partition table"), Qt::CaseInsensitive)) continue;
            if (!between_ && row.endsWith(TRun::sStarted) && !view_.groups.isEmpty()) return true;
            if (between_ && row.contains(QStringLiteral(" [Complete "))) return true;
        }
        return false;
    }
    void poll()
    {
        if (done_ || !moment()) return;
        done_ = true;
        if (kind_ == QLatin1String("cancel")) {
            cancel_ = true;
        } else if (kind_ == QLatin1String("kill")) {
            // partclone may not be up yet when its shell is: try a while.
            for (int i = 0; i < 200 && killPartcloneOf(view_.groups.last()) == 0; ++i) usleep(10000);
        } else if (kind_ == QLatin1String("cmd")) {
            const QByteArray cmd = qgetenv("WRENBOLT_RT_CMD");
            fprintf(stderr, "roundtrip: fault command: %s -> %d\n", cmd.constData(), std::system(cmd.constData()));
        }
        fprintf(stderr, "roundtrip: fault %s done\n", qPrintable(kind_));
    }
    RecordingView &view_;
    QString kind_;
    bool between_ = false;
    bool done_ = false;
    bool cancel_ = false;
};

QString oneLine(QString s)
{
    s.replace(u'\n', u' ');
    s.replace(u'"', u'\'');
    return s.simplified();
}

// A drive the Backup and Clone panels do not offer as a source (a drive
// without a partition table): the run is not started, as there.
bool refusedSource(const TDrive *d)
{
    if (!d->NoTable()) return false;
    printf("result=refused secs=0 failedrows=0 fault=none message=\"has no partition table\" caption=\"\" text=\"\"\n");
    return true;
}

int usage(const char *me)
{
    fprintf(stderr,
            "usage: %s backup SOURCE DEST none|comp|split|both SETNAME\n"
            "       %s verify DEST SETNAME\n"
            "       %s restore|clonef DEST SETNAME TARGET\n"
            "       %s clone SOURCE TARGET\n",
            me, me, me, me);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) return usage(argv[0]);
    const QString op = QString::fromLocal8Bit(argv[1]);
    QStringList args;
    for (int i = 2; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const QMap<QString, int> argCount{{"backup", 4}, {"verify", 2}, {"restore", 3}, {"clonef", 3}, {"clone", 2}};
    if (!argCount.contains(op) || args.size() != argCount[op]) return usage(argv[0]);
    bool pieceOk = false;
    const int piece = qEnvironmentVariableIntValue("WRENBOLT_SPLIT_MIB", &pieceOk);
    if (pieceOk && piece > 0) SplitPieceMiB = piece;
    QDir().mkpath(QStringLiteral("/tmp/wrenbolt"));

    RecordingDialogs dialogs; // no message waits for an answer
    scanSystem();
    if (!DriveList) {
        fprintf(stderr, "roundtrip: no drives\n");
        return 1;
    }
    DriveList->ClearAction(acNone);
    dialogs.messages.clear();

    RecordingView view;
    Fault fault(view);
    TRunInput in;
    QString setFile;
    TPart *mounted = nullptr;
    // A source the panels do not offer is refused before anything is
    // mounted or written.
    if (op == QLatin1String("clone") || op == QLatin1String("backup")) {
        TDrive *source = driveNamed(args[0]);
        if (source && refusedSource(source)) return 0;
    }
    if (op != QLatin1String("clone")) {
        TDrive *dest = driveNamed(args[op == QLatin1String("backup") ? 1 : 0]);
        const QString where = mountFirstPart(dest);
        if (!where.isEmpty()) mounted = dest->Parts.Items(0);
        if (where.isEmpty()) {
            fprintf(stderr, "roundtrip: the set's drive is not mounted\n");
            return 1;
        }
        setFile = where + "/" + args[op == QLatin1String("backup") ? 3 : 1] + ".backup";
        if (op == QLatin1String("backup")) {
            TDrive *source = driveNamed(args[0]);
            if (!source) return 1;
            const QStringList modes{"none", "comp", "split", "both"};
            const int mode = int(modes.indexOf(args[2]));
            if (mode < 0) return usage(argv[0]);
            source->Action = acSource;
            for (const auto &p : source->Parts) p->Selected = true;
            dest->Action = acTarget;
            dest->Parts.Items(0)->Selected = true;
            BackSet = TBackSet(mode);
            in = runInputFor(acBackup, setFile);
        } else {
            RestoreFile = setFile;
            if (!ReadBackupFile(op != QLatin1String("verify"))) {
                fprintf(stderr, "roundtrip: the set was not read\n");
                for (const RecordedMessage &m : dialogs.messages)
                    fprintf(stderr, "roundtrip: message %s\n", qPrintable(oneLine(m.text())));
                printf("result=failed secs=0 failedrows=0 message=\"set not read\" text=\"%s\"\n",
                       qPrintable(oneLine(dialogs.messages.isEmpty() ? QString() : dialogs.messages[0].text())));
                return 0;
            }
            QList<bool> map;
            if (op == QLatin1String("verify")) {
                // The Verify panel ticks only images partclone.chkimg can
                // read: a raw partclone.dd copy cannot be ticked there.
                for (const auto &p : BackupDrive->Parts) map << TPart::hasOwnImager(p->FsType);
                in = runInputFor(acVerify, setFile, map);
            } else {
                TDrive *target = driveNamed(args[2]);
                if (!target) return 1;
                target->Action = acTarget;
                map << true;
                for (const auto &p : BackupDrive->Parts) map << p->Selected;
                in = runInputFor(op == QLatin1String("restore") ? acRestore : acCloneF, setFile, map);
            }
        }
    } else {
        TDrive *source = driveNamed(args[0]);
        TDrive *target = driveNamed(args[1]);
        if (!source || !target) return 1;
        source->Action = acSource;
        target->Action = acTarget;
        in = runInputFor(acClone, QString());
    }

    // The fit the panels offer onto a target of another size.
    const QByteArray fit = qgetenv("WRENBOLT_RT_FIT");
    if (in.kind != acBackup && in.kind != acVerify && !fit.isEmpty()) {
        in.fitTable = true;
        in.growToFill = fit == "grow";
        in.scratchFolder = qEnvironmentVariable("WRENBOLT_RT_SCRATCH");
    }

    QElapsedTimer timer;
    timer.start();
    TRun run(view, in);
    TRunResult r;
    switch (in.kind) {
    case acBackup: r = run.runBackup(); break;
    case acVerify: r = run.runVerify(); break;
    case acRestore:
    case acCloneF: r = run.runRestore(); break;
    case acClone: r = run.runClone(); break;
    }
    const double secs = double(timer.elapsed()) / 1000.0;

    int failedRows = 0;
    for (const QString &row : view.rows) {
        fprintf(stderr, "roundtrip: row %s\n", qPrintable(row));
        // A step the user cancelled did not complete either.
        if (row.contains(QStringLiteral(" [Failed")) || row.contains(QStringLiteral(" [Cancelled"))) ++failedRows;
    }
    QStringList texts;
    for (const RecordedMessage &m : dialogs.messages) {
        fprintf(stderr, "roundtrip: message %s: %s\n", qPrintable(m.caption), qPrintable(oneLine(m.text())));
        texts << oneLine(m.text());
    }
    for (const QString &s : view.statuses) texts << oneLine(s);
    fprintf(stderr, "roundtrip: caption %s\n", qPrintable(view.lastCaption()));
    if (!fault.done() && !qEnvironmentVariableIsEmpty("WRENBOLT_RT_FAULT"))
        fprintf(stderr, "roundtrip: the fault's moment never came\n");
    const char *result = r.complete ? "complete" : r.cancelled ? "cancelled" : "failed";
    printf("result=%s secs=%.3f failedrows=%d fault=%s message=\"%s\" caption=\"%s\" text=\"%s\"\n", result, secs,
           failedRows, fault.done() ? "done" : "none", qPrintable(oneLine(r.message)),
           qPrintable(oneLine(view.lastCaption())), qPrintable(texts.join(QStringLiteral(" // "))));

    // The set's drive is released as the window's close does.
    if (mounted) mounted->Unmount();
    delete DriveList;
    DriveList = nullptr;
    return 0;
}
