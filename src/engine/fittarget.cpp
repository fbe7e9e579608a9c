// A set's layout onto a target of another size.
#include "fittarget.h"

#include "backupset.h"
#include "checks.h"
#include "drives.h"
#include "il8nstrings.h"
#include "partitions.h"
#include "targetprep.h"
#include "utilities.h"

#include <QDir>

#include <algorithm>

using namespace il8nstrings;

// Pairs each partition of the set with its type from the dump, matched by number. A partition the
// dump does not list keeps an empty type. selectMap is read at i + 1 because its entry 0 stands
// for the table.
QList<TFitPart> fitPartsOf(const TDumpTable &table, const TDrive &set, const QList<bool> &selectMap)
{
    QList<TFitPart> list;
    for (int i = 0; i < set.Parts.Count(); ++i) {
        const TPart *p = set.Parts.Items(i);
        QString type;
        for (const TDumpPart &d : table.parts)
            if (d.number() == p->Number) type = d.field(QStringLiteral("type"));
        list << fitPartOf(*p, type, selectMap.value(i + 1));
    }
    return list;
}

// Tries the saved table first and plans a new layout only if that fails. grow counts only when the
// table already fits; a table that does not fit is always planned with fmShrink. A dump that
// cannot be parsed ends as fnNoRoom before any plan is made.
TFitVerdict fitVerdict(const QStringList &dump, const TDrive &set, const QList<bool> &selectMap,
                       const TDrive &target, bool fitLastLba, bool grow)
{
    TFitVerdict v;
    TDumpTable table;
    if (!parseDump(dump, table)) {
        v.need = fnNoRoom;
        return v;
    }
    const bool fits = tableFitProblem(dump, fitLastLba, target).isEmpty();
    // The plan is made in the target's own sectors: SizeBlocks is in KiB and is converted with the
    // target's sector size.
    const int64_t sectors = kibToSectors(target.SizeBlocks, target.SectorSize);
    const QList<TFitPart> fit = fitPartsOf(table, set, selectMap);
    if (fits) {
        v.need = fnAsSaved;
        if (grow) v.plan = planLayout(table, fit, sectors, target.SectorSize, fmGrow);
        return v;
    }
    v.plan = planLayout(table, fit, sectors, target.SectorSize, fmShrink);
    v.need = v.plan.fits ? fnFitted : fnNoRoom;
    if (!v.plan.fits) v.refusal = planRefusal(v.plan, "/dev/" + target.DevName);
    return v;
}

// These three hold one choice for the whole program and keep their values until changed, so
// clearFitChoice resets them together; otherwise a later run could pick up an earlier run's
// choice.
bool FitToTarget = false;
bool GrowToFill = false;
QString ScratchFolder;

void clearFitChoice()
{
    FitToTarget = false;
    GrowToFill = false;
    ScratchFolder.clear();
}

namespace {

constexpr int64_t kMiB = 1024 * 1024;

// Rounds up, so one byte over 1 MiB shows as 2. The messages round the free space down, so a
// refusal never shows a need equal to what is there.
QString mib(int64_t bytes) { return QString::number((bytes + kMiB - 1) / kMiB); }

// The separator is part of the comparison and the match is exact, so a partition of sdab is not
// taken for one of sda.
bool onDrive(const TPart &part, const TDrive &drive) { return part.DevPrefix == drive.DevName + drive.PartPrefix; }

// Bytes free on a mounted partition, as the scan measured it.
int64_t freeBytes(const TPart &part) { return std::max<int64_t>(part.SizeBlocks - part.UsedBlocks, 0) * 1024; }

// The mounted partition of system that holds folder (the deepest mount
// point it lies in), nullptr when none does.
const TPart *partHolding(const TSystem &system, const QString &folder)
{
    const TPart *best = nullptr;
    // insideMount does not accept the mount point itself, so a file name is added before asking:
    // /mnt/b fails for a volume mounted there, /mnt/b/wrenbolt-scratch passes. Since each match
    // contains the same path, the longest mount point is the innermost.
    for (const auto &d : system)
        for (const auto &p : d->Parts) {
            // The scratch files go into the folder itself.
            if (p->MountPoint.isEmpty() || !insideMount(QDir(folder).filePath(QStringLiteral("wrenbolt-scratch")), p->MountPoint))
                continue;
            if (!best || p->MountPoint.size() > best->MountPoint.size()) best = p.get();
        }
    return best;
}

} // namespace

// A sparse file takes the used space plus a tenth, but at least 64 MiB more: 10 GiB used costs 11
// GiB, 100 MiB used costs 164 MiB. Without sparse files the partition's full size is written out.
int64_t scratchCost(const TPart &part, bool sparse)
{
    const int64_t used = part.UsedBlocks * 1024;
    return sparse ? used + std::max<int64_t>(used / 10, 64 * kMiB) : part.SizeBlocks * 1024;
}

bool sparseFiles(const QString &fsType)
{
    return !(fsType.contains(QLatin1String("fat")) || fsType == QLatin1String("msdos")
             || fsType.contains(QLatin1String("exfat")));
}

// Gives the largest single cost, not the sum: shrinking partitions of 3 and 5 GiB need 5 GiB. This
// holds only while no two scratch files exist at once. Partitions that are unticked, not planned,
// not shrinking or without an image do not count.
TScratchNeed scratchNeed(const TDrive &source, const QList<bool> &selectMap, const TLayoutPlan &plan, bool sparse)
{
    TScratchNeed need;
    for (int i = 0; i < source.Parts.Count(); ++i) {
        const TPart *p = source.Parts.Items(i);
        const TPlannedPart *planned = plan.part(p->Number);
        const bool image = p->FsType != QLatin1String("swap") && p->PartType != QLatin1String("extended");
        if (!selectMap.value(i + 1) || !planned || !planned->shrinks() || !image) continue;
        if (scratchCost(*p, sparse) > need.bytes) {
            need.bytes = scratchCost(*p, sparse);
            need.part = p->Name();
        }
    }
    return need;
}

// folder goes in and out: a folder given is checked and left as it is, an empty one is filled with
// the mount point chosen. When nothing shrinks it is cleared, even if the user named one.
TVerdict scratchFolderVerdict(const TSystem &system, const TDrive &source, const TDrive &target,
                              const TLayoutPlan &plan, QString &folder)
{
    // One entry for the table and one for each partition, all ticked, so every partition that
    // shrinks is counted.
    const QList<bool> all(source.Parts.Count() + 1, true);
    // What the largest scratch file takes where files are sparse; a FAT
    // partition is measured by its own cost below.
    const TScratchNeed sparseNeed = scratchNeed(source, all, plan, true);
    if (sparseNeed.bytes == 0) {
        folder.clear();
        return TVerdict::pass();
    }
    // The cost is worked out again for each candidate, since the same image takes its full size on
    // a FAT volume but little more than its used space elsewhere.
    auto costOn = [&](const TPart &p) { return scratchNeed(source, all, plan, sparseFiles(p.FsType)); };
    auto names = [&](QString line, const TScratchNeed &need) {
        return line.replace(QLatin1String("[part]"), need.part)
            .replace(QLatin1String("[need]"), mib(need.bytes))
            .replace(QLatin1String("[Sdrive]"), source.DevName)
            .replace(QLatin1String("[Tdrive]"), target.DevName)
            .replace(QLatin1String("[folder]"), folder);
    };
    if (!folder.isEmpty()) {
        // The user's folder: on a third drive, with room.
        const TPart *p = partHolding(system, folder);
        if (!p || onDrive(*p, source) || onDrive(*p, target))
            return TVerdict::refuse(rnoclonetitlestr, {names(rfitscratchdrivestr, sparseNeed)});
        const TScratchNeed need = costOn(*p);
        if (freeBytes(*p) < need.bytes)
            return TVerdict::refuse(rnoclonetitlestr, {names(rfitscratchstr, need).replace(
                                                           QLatin1String("[have]"), QString::number(freeBytes(*p) / kMiB))});
        return TVerdict::pass();
    }
    // The mounted partition of another drive with the most room.
    const TPart *best = nullptr;
    for (const auto &d : system) {
        // Compared by address and by name, so a drive is also skipped when system holds another
        // object for the same device.
        if (d.get() == &source || d.get() == &target || d->DevName == source.DevName || d->DevName == target.DevName)
            continue;
        for (const auto &p : d->Parts) {
            if (p->MountPoint.isEmpty() || p->FsType == QLatin1String("swap") || freeBytes(*p) < costOn(*p).bytes) continue;
            // On equal free space the partition found first is kept.
            if (!best || freeBytes(*p) > freeBytes(*best)) best = p.get();
        }
    }
    if (!best) return TVerdict::refuse(rnoclonetitlestr, {names(rfitscratchnonestr, sparseNeed)});
    folder = best->MountPoint;
    return TVerdict::pass();
}

// Here the set's own marks count, so an unticked partition needs no room. When nothing has to
// shrink the need is zero and even a full volume passes.
TVerdict setScratchVerdict(const TPart &holder, const QString &folder, const TDrive &set,
                           const QList<bool> &selectMap, const TLayoutPlan &plan)
{
    const TScratchNeed need = scratchNeed(set, selectMap, plan, sparseFiles(holder.FsType));
    if (freeBytes(holder) >= need.bytes) return TVerdict::pass();
    return TVerdict::refuse(rnoclonetitlestr, {QString(rfitscratchstr)
                                                   .replace(QLatin1String("[folder]"), folder)
                                                   .replace(QLatin1String("[need]"), mib(need.bytes))
                                                   .replace(QLatin1String("[have]"), QString::number(freeBytes(holder) / kMiB))
                                                   .replace(QLatin1String("[part]"), need.part)});
}

QStringList driveDump(const TDrive &drive)
{
    QStringList dump;
    runToList("pkexec sfdisk --dump " + shellEscape("/dev/" + drive.DevName), dump);
    return dump;
}

// An unreadable file gives an empty list. A dump that ends in a newline gives a last entry that is
// empty, since split keeps empty parts.
QStringList setDump(const QString &setFile)
{
    QByteArray data;
    QString error;
    if (!readPlainFile(sfdiskFileName(setFile), data, error)) return {};
    return QString::fromUtf8(data).split(u'\n');
}
