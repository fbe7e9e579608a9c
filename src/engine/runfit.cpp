// A restore onto a target of another size: the fitted table planned and
// checked before anything is written (with the room for the scratch files),
// each partition that grows written as usual and grown in place, each that
// shrinks restored into a sparse scratch file, shrunk and checked there,
// copied onto its new partition by partclone device to device and grown to
// fill it exactly. A filesystem that cannot shrink (xfs, exfat) is instead
// made anew on its partition with its UUID and label, its files copied
// from the scratch file mounted read-only, and checked there.
#include "run.h"

#include "backupset.h"
#include "drives.h"
#include "dialogs.h"
#include "fittarget.h"
#include "fsresize.h"
#include "il8nstrings.h"
#include "partitions.h"
#include "targetprep.h"
#include "utilities.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

using namespace il8nstrings;

namespace {

constexpr int64_t kMiB = 1024 * 1024;

bool isSwap(const TPart &p) { return p.FsType == QLatin1String("swap"); }
bool isExtended(const TPart &p) { return p.PartType == QLatin1String("extended"); }

QString mib(int64_t bytes) { return QString::number((bytes + kMiB - 1) / kMiB); }

// A scratch file of the run's own: made empty before partclone writes it
// (never a link someone put there), removed when the step is over however
// it ends.
class TScratchFile {
public:
    explicit TScratchFile(QString path) : path_(std::move(path)) {}
    ~TScratchFile()
    {
        const TCmdResult r = runCmd("pkexec rm -f " + shellEscape(path_));
        logLine(false, QStringLiteral("TScratchFile"), path_, r.errText());
    }
    TScratchFile(const TScratchFile &) = delete;
    TScratchFile &operator=(const TScratchFile &) = delete;
    bool claim() const { return claimSetFiles({path_}); }
    const QString &path() const { return path_; }

private:
    QString path_;
};

} // namespace

QString TRun::fittedTableFile() { return QStringLiteral("/tmp/wrenbolt/fitted.sfdisk"); }

QString TRun::scratchFolder() const
{
    return in_.scratchFolder.isEmpty() ? QFileInfo(in_.fileName).absolutePath() : in_.scratchFolder;
}

QString TRun::planFit(const QStringList &dump)
{
    fitted_ = false;
    TDrive *backup = in_.source;
    TDrive *target = in_.target;
    // A clone writes every partition, and fits the last usable sector as
    // a clone from file does.
    const bool fitLastLba = in_.kind != acRestore;
    QList<bool> map = in_.selectMap;
    if (in_.kind == acClone) map = QList<bool>(backup->Parts.Count() + 1, true);
    const TFitVerdict v = fitVerdict(dump, *backup, map, *target, fitLastLba, in_.growToFill);
    if (v.need == fnNoRoom) return v.refusal.isEmpty() ? rtablereadstr : v.refusal;
    if (v.need == fnAsSaved && !in_.growToFill) return tableFitProblem(dump, fitLastLba, *target);
    if (!v.plan.fits) return tableFitProblem(dump, fitLastLba, *target);

    // Room for the largest scratch file before anything is written.
    const QString folder = scratchFolder();
    const QStorageInfo where(folder);
    const TScratchNeed largestNeed = scratchNeed(*backup, map, v.plan, sparseFiles(QString::fromLatin1(where.fileSystemType())));
    const int64_t need = largestNeed.bytes;
    const QString largest = largestNeed.part;
    if (need > 0) {
        // Never on a drive the run reads or writes (a clone has no set
        // folder: its scratch folder is given).
        const QString on = QString::fromUtf8(where.device());
        for (const TDrive *d : {backup, target}) {
            // A set's drive is only a record; its name may be another drive's now.
            if (d == backup && in_.kind != acClone) continue;
            const QString drive = "/dev/" + d->DevName;
            const bool own = on == drive || (on.startsWith(drive + d->PartPrefix) && on.size() > drive.size());
            if (folder.isEmpty() || !where.isValid() || (in_.kind == acClone && in_.scratchFolder.isEmpty()) || own)
                return QString(rfitscratchdrivestr).replace(QLatin1String("[folder]"), folder).replace(QLatin1String("[part]"), largest);
        }
        const int64_t have = where.isValid() ? where.bytesAvailable() : 0;
        if (!where.isValid() || !QFileInfo(folder).isDir() || have < need)
            return QString(rfitscratchstr)
                .replace(QLatin1String("[folder]"), folder)
                .replace(QLatin1String("[need]"), mib(need))
                .replace(QLatin1String("[have]"), QString::number(have / kMiB))
                .replace(QLatin1String("[part]"), largest);
    }

    TDumpTable table;
    parseDump(dump, table);
    QDir().mkpath(QStringLiteral("/tmp/wrenbolt"));
    QString error;
    if (!writePlainFile(fittedTableFile(), (plannedDump(table, v.plan).join(u'\n') + u'\n').toUtf8(), error))
        return rwritefailstr + " " + fittedTableFile() + " " + error;
    fitPlan_ = v.plan;
    fitted_ = true;
    logLine(true, QStringLiteral("TRun.planFit"), planLines(v.plan, QString()).join(QStringLiteral("; ")));
    return QString();
}

bool TRun::resizeInStep(const QList<TFsCommand> &commands, const QString &what)
{
    view_.setStatus(what);
    view_.idle();
    QString why;
    if (runFsCommands(commands, idler(), why)) return true;
    WrenMsg(rerrorstr, {rfitresizefailstr, why}, mtError, {mbOK});
    return false;
}

bool TRun::copyOntoNew(const QString &fsType, const QString &from, const QString &device)
{
    view_.setStatus(rfitcopyingstr + " " + device);
    view_.idle();
    const TCmdResult read = runCmd(identityCommand(from), idler());
    const TFsIdentity id = parseBlkidExport(read.outText());
    // exfat without a driver in the kernel goes through its FUSE one.
    const bool fuse = fsType == QLatin1String("exfat")
                      && !kernelHasFs(runCmd(QStringLiteral("cat /proc/filesystems")).outText(), fsType);
    const QList<TFsCommand> commands = copyCommands(fsType, from, device, id, fuse);
    if (commands.isEmpty()) {
        WrenMsg(rerrorstr, {rfitnoidentitystr + " " + from, (read.errText() + read.outText()).trimmed()}, mtError, {mbOK});
        return false;
    }
    QString why;
    if (runFsCommands(commands, idler(), why, [this] { return cancelled(); })) return true;
    if (!why.isEmpty()) WrenMsg(rerrorstr, {rfitcopyfailstr, why}, mtError, {mbOK});
    return false;
}

bool TRun::writeFitted(TWrenType kind, int row, TPart *part, const TDrive &target)
{
    const TPlannedPart *planned = fitted_ ? fitPlan_.part(part->Number) : nullptr;
    const bool image = !isSwap(*part) && !isExtended(*part);
    if (planned && image && planned->shrinks()) return writeShrunk(kind, row, part, target, *planned);
    const QDateTime stepStart = now();
    if (!writePartition(kind, row, part, target)) return false;
    if (!planned || !image || !planned->grows() || !canGrowFs(part->FsType)) return true;
    // The filesystem written at its old size grows to fill its partition.
    setStepState(row, ssStarted);
    const QString device = "/dev/" + target.DevName + target.PartPrefix + part->Number;
    const bool ok = !cancelled() && resizeInStep(growCommands(part->FsType, device), rfitgrowingstr + " " + device);
    setStepState(row, ok ? ssComplete : failedOrCancelled(), hms(stepStart.secsTo(now())));
    view_.idle();
    return ok;
}

bool TRun::writeShrunk(TWrenType kind, int row, TPart *part, const TDrive &target, const TPlannedPart &plan)
{
    const QDateTime stepStart = now();
    setStepState(row, ssStarted);
    view_.idle();
    const QString name = target.DevName + target.PartPrefix + part->Number;
    const QString device = "/dev/" + name;
    // ntfs keeps a copy of its boot sector behind its last cluster, which a
    // copy of the used clusters leaves behind: shrunk one MiB further, it
    // gets it anew from the grow that fills the partition.
    const int64_t slack = part->FsType == QLatin1String("ntfs") ? kMiB : 0;
    const int64_t bytes = plan.newSize * int64_t(target.SectorSize) - slack;
    TScratchFile scratch(scratchFolder() + "/wrenbolt-scratch-" + name + ".img");
    const QString log = restoreLogFileName(in_.fileName, name);

    bool ok = partitionNodeReady(target.DevName, name, idler()) && scratch.claim();
    // The image (a clone: the source partition, only read) into the
    // scratch file, the filesystem shrunk to the partition's new size there
    // and checked.
    if (ok) {
        view_.setStatus(rfitscratchwritestr + " " + scratch.path());
        if (kind == acClone) {
            // Of the partition's size, sparse: partclone fills only the
            // used blocks of a file that is already there.
            const TCmdResult r = runCmd("pkexec truncate -s " + QString::number(part->SizeBlocks) + "K "
                                        + shellEscape(scratch.path()));
            ok = r.ok();
            if (!ok) WrenMsg(rerrorstr, {rfitscratchwritestr + " " + scratch.path(), r.failText()}, mtError, {mbOK});
            if (ok)
                ok = runPartcloneLine("pkexec partclone." + part->FsType + " -F -b --logfile "
                                          + shellEscape(cloneLogFileName(name + "-scratch")) + " -s "
                                          + shellEscape("/dev/" + part->Name()) + " -O " + shellEscape(scratch.path()),
                                      part);
        } else {
            ok = runPartcloneLine(part->RestoreToFileStr(in_.fileName, scratch.path(), log, in_.backSet, in_.compressor), part);
        }
    }
    // A filesystem that cannot shrink: checked in the scratch file first (an
    // xfs whose log still holds changes is refused there: a mount without
    // replay would not show them), made anew on the partition, which must
    // stay there while its files are copied, and checked.
    if (ok && !cancelled() && shrinksByCopy(part->FsType)) {
        ok = resizeInStep({checkCommand(part->FsType, scratch.path())}, rfitcheckingstr + " " + scratch.path());
        if (ok && !cancelled()) ok = copyOntoNew(part->FsType, scratch.path(), device);
        if (ok && !partitionNodeThere(target.DevName, name)) {
            partitionNodeLost(target.DevName, name);
            ok = false;
        }
        const TFsCommand check = checkCommand(part->FsType, device);
        if (ok && !cancelled()) ok = resizeInStep({check}, rfitcheckingstr + " " + device);
        return endShrunk(row, ok, stepStart, part);
    }
    if (ok && !cancelled())
        ok = resizeInStep(shrinkCommands(part->FsType, scratch.path(), bytes), rfitshrinkingstr + " " + scratch.path());
    if (ok && !cancelled()) {
        const TFsCommand check = checkCommand(part->FsType, scratch.path());
        ok = check.line.isEmpty() || resizeInStep({check}, rfitcheckingstr + " " + scratch.path());
    }
    // Device to device onto the target's partition (used blocks only),
    // which must stay there while it is written.
    if (ok && !cancelled()) {
        const QString copy = "pkexec partclone." + part->FsType + " -F -b --logfile "
                             + shellEscape(cloneLogFileName(name)) + " -s " + shellEscape(scratch.path()) + " -O "
                             + shellEscape(device);
        stepGuard_ = [&target, &name] { return partitionNodeThere(target.DevName, name); };
        stepGuardClock_.start();
        ok = runPartcloneLine(copy, part);
        stepGuard_ = {};
        if (!partitionNodeThere(target.DevName, name)) {
            partitionNodeLost(target.DevName, name);
            ok = false;
        }
    }
    // It fills its new partition exactly.
    if (ok && !cancelled()) ok = resizeInStep(growCommands(part->FsType, device), rfitgrowingstr + " " + device);
    return endShrunk(row, ok, stepStart, part);
}

bool TRun::endShrunk(int row, bool ok, const QDateTime &stepStart, const TPart *part)
{
    if (cancelled()) ok = false;
    setStepState(row, ok ? ssComplete : failedOrCancelled(), hms(stepStart.secsTo(now())));
    DoneBlocks += part->UsedBlocks;
    view_.idle();
    return ok;
}
