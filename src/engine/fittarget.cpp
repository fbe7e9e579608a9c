// A set's layout onto a target of another size.
#include "fittarget.h"

#include "drives.h"
#include "partitions.h"
#include "targetprep.h"
#include "utilities.h"

bool FitToTarget = false;
bool GrowToFill = false;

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
