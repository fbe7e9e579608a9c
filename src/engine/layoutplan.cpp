// Fitting a saved partition layout to a target of another size.
#include "layoutplan.h"

#include "fsresize.h"
#include "il8nstrings.h"
#include "partitions.h"

#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace il8nstrings;

namespace {

// Reads an sfdisk-style dump into a table, gives each partition a role and size bounds, computes
// new starts and sizes for a target of another size, and writes the result back as a dump or as
// text for the user. Control runs from parseDump and fitPartOf into planLayout, whose plan feeds
// plannedDump, planRefusal and planLines. planLayout first places the layout with its changeable
// partitions at zero size to learn what room is left, deals that room out in whole alignment
// units, then places the layout again. Partitions are matched across table, fit list and plan by
// the number at the end of their device name. Dump positions are in sectors, fit entries in bytes
// and shares in alignment units, so each step converts.
constexpr int64_t kMiB = 1024 * 1024;

// fitRole looks types up here after toUpper(), so an entry with lower-case letters would never
// match.
const QStringList kFixedGptTypes{
    QStringLiteral("C12A7328-F81F-11D2-BA4B-00A0C93EC93B"), // EFI system
    QStringLiteral("E3C9E316-0B5C-4DB8-817D-F92DF00215AE"), // Microsoft reserved
    QStringLiteral("21686148-6449-6E6F-744E-656564454649"), // BIOS boot
};

// Integer arithmetic for values of zero or more: roundUpTo(2049, 2048) is 4096, and a value
// already on a multiple stays as it is.
int64_t roundUpTo(int64_t value, int64_t unit) { return (value + unit - 1) / unit * unit; }

int64_t alignUp(int64_t sector, int64_t unit) { return roundUpTo(sector, unit); }

bool digitsOnly(const QString &t)
{
    // toLongLong alone would also take a sign or surrounding blanks, so the characters are checked
    // first; an empty value fails too.
    return !t.isEmpty() && std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The fields of a partition line after "device :", split at the commas
// outside double quotes (a GPT name may hold one).
QStringList splitFields(const QString &text)
{
    QStringList out;
    QString current;
    bool quoted = false;
    for (QChar c : text) {
        // The quote itself stays in the field, so dumpText can write the value back as it was
        // read: name="a,b" remains one field, quotes included.
        if (c == u'"') quoted = !quoted;
        if (c == u',' && !quoted) {
            out << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    // Text behind the last comma counts only when it is not blank, so a trailing comma adds no
    // empty field.
    if (!current.trimmed().isEmpty()) out << current.trimmed();
    return out;
}

// Entries of a GPT partition array and the sectors they take, plus the
// backup header: what lies behind the last usable sector.
int64_t gptTail(const TDumpTable &table, int sectorSize)
{
    // A header with no usable table-length falls back to 128 entries of 128 bytes. With 512-byte
    // sectors that is 4 entries a sector, 32 sectors plus the header, 33 in all; with 4096-byte
    // sectors it is 4 + 1 = 5.
    int64_t entries = 128;
    const QString length = table.headerValue(QStringLiteral("table-length"));
    if (digitsOnly(length)) entries = length.toLongLong();
    const int64_t perSector = std::max<int64_t>(sectorSize / 128, 1);
    return entries / perSector + (entries % perSector ? 1 : 0) + 1;
}

// Whole alignment units for each resizable partition, between its least and
// its most, shared in proportion to the weights: the least first, the rest
// by weight to those that can take more.
QList<int64_t> share(int64_t room, const QList<int64_t> &least, const QList<int64_t> &most,
                     const QList<int64_t> &weight)
{
    const int n = int(least.size());
    QList<int64_t> units = least;
    QList<bool> open(n, true);
    int64_t left = room;
    // The caller has to make sure that the least sizes fit in room; what remains here is shared on
    // top of them.
    for (int64_t u : least) left -= u;
    // Water filling: every open partition gets its weight's part of what
    // is left above its least; one that would pass its most is closed there.
    for (;;) {
        double w = 0;
        for (int i = 0; i < n; ++i)
            if (open[i]) w += double(weight[i]);
        // Ends the sharing when every partition has reached its most, when the room is used up, or
        // when there is no partition at all.
        if (w <= 0 || left <= 0) break;
        bool capped = false;
        for (int i = 0; i < n; ++i) {
            if (!open[i]) continue;
            const double want = double(units[i]) + double(left) * double(weight[i]) / w;
            // With room 100, least 10 and 20, most 30 and 200 and equal weights, 70 is left. The
            // first would reach 45, so it closes at 30 and hands back the rest; the next pass
            // gives the remaining 50 to the second, which ends at 70.
            if (want >= double(most[i])) {
                left -= most[i] - units[i];
                units[i] = most[i];
                open[i] = false;
                capped = true;
            }
        }
        // The weights have changed once a partition is closed, so the shares are worked out anew.
        // Each such pass closes at least one partition, which bounds the loop.
        if (capped) continue;
        int64_t given = 0;
        QList<int64_t> add(n, 0);
        for (int i = 0; i < n; ++i) {
            if (!open[i]) continue;
            // Rounding down keeps the sum within what is left: 10 units over three equal weights
            // give 3 each, and the loop below hands the last one to the first partition.
            add[i] = int64_t(std::floor(double(left) * double(weight[i]) / w));
            given += add[i];
        }
        for (int i = 0; i < n; ++i) units[i] += add[i];
        left -= given;
        // What the rounding left: one unit each, in order.
        for (int i = 0; i < n && left > 0; ++i)
            if (open[i] && units[i] < most[i]) {
                ++units[i];
                --left;
            }
        break;
    }
    return units;
}

} // namespace

// ---------------------------------------------------------------------------
// The dump

QString TDumpPart::field(const QString &key) const
{
    // The first field with the key wins. A missing key and a key without a value both give an
    // empty string.
    for (const auto &f : fields)
        if (f.first == key) return f.second;
    return QString();
}

bool TDumpPart::isExtended() const
{
    const QString t = field(QStringLiteral("type")).toLower();
    return t == QLatin1String("5") || t == QLatin1String("f") || t == QLatin1String("85");
}

QString TDumpPart::number() const
{
    // Anchored at the end of the name, so "/dev/nvme0n1p3" gives "3" and not the digits before it.
    static const QRegularExpression re(QStringLiteral("([0-9]+)$"));
    const auto m = re.match(device);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString TDumpTable::headerValue(const QString &key) const
{
    for (const QString &line : header)
        if (line.startsWith(key + u':')) return line.mid(key.size() + 1).trimmed();
    return QString();
}

QString TDumpTable::label() const { return headerValue(QStringLiteral("label")); }

bool parseDump(const QStringList &lines, TDumpTable &table)
{
    // Whatever the caller's table held is dropped first. On a false return it may hold the lines
    // read up to the bad one, so it is not to be used then.
    table = TDumpTable();
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        if (!line.startsWith(QLatin1String("/dev/"))) {
            table.header << line;
            continue;
        }
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0) return false;
        TDumpPart part;
        part.device = line.left(colon).trimmed();
        bool start = false, size = false;
        for (const QString &f : splitFields(line.mid(colon + 1))) {
            const qsizetype eq = f.indexOf(u'=');
            const QString key = (eq < 0 ? f : f.left(eq)).trimmed();
            const QString value = eq < 0 ? QString() : f.mid(eq + 1).trimmed();
            if (key == QLatin1String("start")) {
                start = digitsOnly(value);
                part.start = value.toLongLong();
            } else if (key == QLatin1String("size")) {
                size = digitsOnly(value);
                part.size = value.toLongLong();
            } else {
                part.fields << qMakePair(key, value);
            }
        }
        // Both numbers are required, since every later step computes with them; one line without
        // them rejects the whole dump.
        if (!start || !size) return false;
        table.parts << part;
    }
    return !table.label().isEmpty();
}

QStringList dumpText(const TDumpTable &table)
{
    QStringList out = table.header;
    out << QString();
    for (const TDumpPart &p : table.parts) {
        QString line = QStringLiteral("%1 : start=%2, size=%3")
                           .arg(p.device)
                           .arg(p.start, 12)
                           .arg(p.size, 12);
        // A key without a value, such as "bootable", is written bare, the way parseDump took it
        // in.
        for (const auto &f : p.fields) line += ", " + (f.second.isEmpty() ? f.first : f.first + u'=' + f.second);
        out << line;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Roles and minimums

TFitRole fitRole(const QString &fsType, const QString &gptType, bool written)
{
    // The order of the tests matters: being left unwritten or having a boot type outweighs the
    // filesystem, so even one that can be resized stays fixed then.
    if (!written) return frFixed;
    if (kFixedGptTypes.contains(gptType.toUpper()) || gptType.toLower() == QLatin1String("ef")) return frFixed;
    if (fsType == QLatin1String("swap") || canShrinkFs(fsType)) return frResizable;
    if (shrinksByCopy(fsType)) return frCopied;
    return canGrowFs(fsType) ? frGrowOnly : frFixed;
}

TFitPart fitPartOf(const TPart &part, const QString &gptType, bool written)
{
    TFitPart f;
    f.number = part.Number;
    f.role = part.PartType == QLatin1String("extended") ? frFixed : fitRole(part.FsType, gptType, written);
    // Swap is made anew rather than copied, so nothing in it counts as used. UsedBlocks counts
    // blocks of 1 KiB.
    f.usedBytes = part.FsType == QLatin1String("swap") ? 0 : part.UsedBlocks * 1024;
    f.leastBytes = fsLeastBytes(part.FsType);
    f.fsType = part.FsType;
    return f;
}

int64_t floorBytes(int64_t usedBytes, int64_t oldBytes, const QString &fsType)
{
    // resize2fs keeps room for the journal, the inode tables of the groups
    // left and its own slack beyond what df calls used.
    // A new xfs of a few hundred MiB takes a 64 MiB log that df does not
    // count as used.
    const bool ext = fsType.startsWith(QLatin1String("ext")) || fsType == QLatin1String("btrfs");
    const int64_t log = fsType == QLatin1String("xfs") ? 64 * kMiB : 0;
    const int64_t room = log + (ext ? std::max<int64_t>(usedBytes / 10, 64 * kMiB)
                                    : std::max<int64_t>(usedBytes / 50, 16 * kMiB));
    // For 1000 MiB used, ext4 gets 1100 MiB, ntfs 1020 and xfs 1000 + 64 + 20 = 1084. The old size
    // is the ceiling, so a nearly full partition is never asked to grow in order to shrink.
    return std::min(roundUpTo(usedBytes + room, kMiB), oldBytes);
}

int64_t wishBytes(int64_t usedBytes, int64_t oldBytes)
{
    // The comfortable size, with a tenth or at least 256 MiB free: 1000 MiB used gives 1256 MiB,
    // 10240 MiB used gives 11264.
    const int64_t want = roundUpTo(usedBytes + std::max<int64_t>(usedBytes / 10, 256 * kMiB), kMiB);
    return std::min(want, oldBytes);
}

// ---------------------------------------------------------------------------
// The plan

const TPlannedPart *TLayoutPlan::part(const QString &number) const
{
    for (const TPlannedPart &p : parts)
        if (p.number == number) return &p;
    return nullptr;
}

namespace {

// The partitions laid out one behind the other from the first one's saved
// start, resizable ones of units alignment units each: sets the new starts
// and sizes, returns the end (the sector behind the last partition).
int64_t placeParts(QList<TPlannedPart> &parts, const QList<int> &top, const QList<int> &logicals,
                   const QMap<int, int64_t> &units, int64_t unit)
{
    int64_t pos = -1;
    int64_t end = 0;
    auto sizeOf = [&](int i) {
        // A partition missing from units keeps its saved size, while one listed with 0 takes no
        // room. planLayout relies on both.
        return units.contains(i) ? units.value(i) * unit : parts[i].oldSize;
    };
    for (int i : top) {
        TPlannedPart &p = parts[i];
        // Only the first partition keeps its exact saved start; the others close up to the next
        // alignment boundary, so saved gaps between them disappear.
        p.newStart = pos < 0 ? p.oldStart : alignUp(pos, unit);
        if (p.container && !logicals.isEmpty()) {
            // With units of 2048 sectors and the container at 2048, the first logical starts at
            // 4096. If it is 10240 long it ends at 14336, and the second starts at 16384. The
            // container then ends with its last logical.
            int64_t inner = p.newStart;
            for (int l : logicals) {
                // One MiB in front of each logical for its table sector.
                parts[l].newStart = alignUp(inner, unit) + unit;
                parts[l].newSize = sizeOf(l);
                inner = parts[l].newStart + parts[l].newSize;
            }
            p.newSize = inner - p.newStart;
        } else {
            p.newSize = sizeOf(i);
        }
        pos = p.newStart + p.newSize;
        end = std::max(end, pos);
    }
    return end;
}

} // namespace

TLayoutPlan planLayout(const TDumpTable &table, const QList<TFitPart> &fit, int64_t targetSectors,
                       int sectorSize, TFitMode mode)
{
    TLayoutPlan plan;
    plan.sectorSize = sectorSize;
    plan.targetSectors = targetSectors;
    // One MiB in sectors: 2048 for 512-byte sectors, 256 for 4096-byte ones.
    const int64_t unit = std::max<int64_t>(kMiB / std::max(sectorSize, 1), 1);
    const bool gpt = table.label() == QLatin1String("gpt");
    const int64_t tail = gpt ? gptTail(table, sectorSize) : 0;
    const int64_t usableEnd = targetSectors - tail; // the sector behind the last usable one
    if (gpt) plan.lastLba = usableEnd - 1;

    int container = -1;
    for (const TDumpPart &d : table.parts) {
        TPlannedPart p;
        p.number = d.number();
        p.oldStart = d.start;
        p.oldSize = d.size;
        p.container = !gpt && d.isExtended();
        if (p.container) container = int(plan.parts.size());
        for (const TFitPart &f : fit)
            if (f.number == p.number && !p.container) p.role = f.role;
        plan.parts << p;
    }
    // Logicals: the partitions within the container's saved extent.
    QList<int> top, logicals;
    // From here on partitions are handled by their index in plan.parts, which keeps the table's
    // order; only the index lists are sorted by start.
    for (int i = 0; i < plan.parts.size(); ++i) {
        const TPlannedPart &p = plan.parts[i];
        const bool inside = container >= 0 && i != container && p.oldStart >= plan.parts[container].oldStart
                            && p.oldStart < plan.parts[container].oldStart + plan.parts[container].oldSize;
        plan.parts[i].logical = inside;
        (inside ? logicals : top) << i;
    }
    auto byStart = [&](int a, int b) { return plan.parts[a].oldStart < plan.parts[b].oldStart; };
    std::sort(top.begin(), top.end(), byStart);
    std::sort(logicals.begin(), logicals.end(), byStart);

    // The bounds of each partition that may change, in alignment units.
    QList<int> moving;
    QList<int64_t> least, wish, most, weight;
    for (int i = 0; i < plan.parts.size(); ++i) {
        TPlannedPart &p = plan.parts[i];
        // A container has no bounds of its own: placeParts sizes it from its logicals.
        if (p.container) continue;
        const int64_t oldBytes = p.oldSize * sectorSize;
        int64_t used = 0, toolLeast = 0;
        QString fs;
        for (const TFitPart &f : fit)
            if (f.number == p.number) {
                used = f.usedBytes;
                toolLeast = f.leastBytes;
                fs = f.fsType;
            }
        // The tool's least size can raise the floor, but not above the old size. An xfs with 20
        // MiB used has a floor of 100 MiB, raised to 300; its wish of 276 MiB is then lifted to
        // 300 as well, so that wish never falls below floor.
        const int64_t floorB = std::min(std::max(floorBytes(used, oldBytes, fs), toolLeast), oldBytes);
        const int64_t wishB = std::max(wishBytes(used, oldBytes), floorB);
        int64_t lo = 0, hi = 0, w = 0;
        // A copied filesystem its tool cannot grow keeps its size on a
        // larger target.
        if (mode == fmGrow && p.role == frCopied && !canGrowFs(fs)) p.role = frFixed;
        if (mode == fmGrow && p.role != frFixed) {
            // Rounded up, so growing never makes a partition smaller than it was. The upper bound
            // is in effect no limit.
            lo = w = (p.oldSize + unit - 1) / unit;
            hi = INT64_MAX / 4;
        } else if (mode == fmShrink && (p.role == frResizable || p.role == frCopied)) {
            // Rounded down, so a shrunk partition cannot come out larger than it was. One smaller
            // than a single unit gets 0 here and is treated as fixed.
            hi = p.oldSize / unit;
            lo = std::min((floorB / sectorSize + unit - 1) / unit, hi);
            w = std::min((wishB / sectorSize + unit - 1) / unit, hi);
            if (hi <= 0) p.role = frFixed;
        } else {
            continue;
        }
        if (p.role == frFixed) continue;
        moving << i;
        least << lo;
        wish << w;
        most << hi;
        // Room is shared by saved size, so large partitions gain more than small ones.
        weight << std::max<int64_t>(p.oldSize, 1);
    }
    // In shrink mode a grow-only partition keeps its size.
    if (mode == fmShrink)
        for (TPlannedPart &p : plan.parts)
            if (p.role == frGrowOnly) p.role = frFixed;

    // A measuring run: with the changeable partitions at zero, the end shows what fixed
    // partitions, alignment gaps and logical table sectors take. Since sizes are then added in
    // whole units, each unit moves everything behind it by exactly one unit, and the end found
    // here plus the units given is the final end.
    QMap<int, int64_t> zero;
    for (int i : moving) zero[i] = 0;
    const int64_t fixedEnd = placeParts(plan.parts, top, logicals, zero, unit);
    const int64_t roomUnits = std::max<int64_t>((usableEnd - fixedEnd) / unit, 0);
    int64_t sumLeast = 0, sumWish = 0;
    for (int k = 0; k < moving.size(); ++k) {
        sumLeast += least[k];
        sumWish += wish[k];
    }
    plan.roomBytes = targetSectors * sectorSize;
    plan.neededBytes = (fixedEnd + sumLeast * unit + tail) * sectorSize;
    if (usableEnd <= 0 || fixedEnd > usableEnd || sumLeast > roomUnits) {
        plan.fits = false;
        // The measuring run left zero sizes in the plan; placing with an empty map puts the saved
        // sizes back before the refused plan is returned.
        placeParts(plan.parts, top, logicals, QMap<int, int64_t>(), unit);
        return plan;
    }

    QList<int64_t> units;
    // When shrinking with room for every wish, sharing starts at the wishes and goes up towards
    // the old sizes; when growing, it starts at the present sizes.
    if (mode == fmGrow || sumWish <= roomUnits) {
        units = share(roomUnits, mode == fmGrow ? least : wish, most, weight);
    } else {
        // Not room for every wish: each gets its floor and the same part of
        // the way to its wish.
        units = least;
        const int64_t spare = roomUnits - sumLeast;
        int64_t given = 0;
        for (int k = 0; k < moving.size(); ++k) {
            // With least 10 and 20, wishes 20 and 50 and room for 50, spare is 20 of the 40
            // wanted, so the partitions get 5 and 15 more and end at 15 and 35.
            const int64_t add = (wish[k] - least[k]) * spare / std::max<int64_t>(sumWish - sumLeast, 1);
            units[k] += add;
            given += add;
        }
        // The division above rounds down and loses less than one unit per partition, so a single
        // pass with one unit each uses up the spare.
        for (int k = 0; k < moving.size() && given < spare; ++k)
            if (units[k] < wish[k]) {
                ++units[k];
                ++given;
            }
    }
    QMap<int, int64_t> sized;
    for (int k = 0; k < moving.size(); ++k) sized[moving[k]] = units[k];
    const int64_t end = placeParts(plan.parts, top, logicals, sized, unit);
    plan.fits = end <= usableEnd;
    return plan;
}

QStringList plannedDump(const TDumpTable &table, const TLayoutPlan &plan)
{
    TDumpTable out = table;
    for (TDumpPart &d : out.parts) {
        const TPlannedPart *p = plan.part(d.number());
        // A line the plan does not know keeps its saved start and size.
        if (!p) continue;
        d.start = p->newStart;
        d.size = p->newSize;
    }
    // The saved last-lba describes the old drive's end, so a GPT plan replaces it with the
    // target's; a header without that line gets none added.
    if (plan.lastLba >= 0)
        for (QString &line : out.header)
            if (line.startsWith(QLatin1String("last-lba:"))) line = "last-lba: " + QString::number(plan.lastLba);
    return dumpText(out);
}

QString planRefusal(const TLayoutPlan &plan, const QString &drive)
{
    // Need and shortfall are rounded up and the available size down, so the message never makes
    // the target look roomier than it is.
    auto mib = [](int64_t bytes) { return QString::number((bytes + kMiB - 1) / kMiB); };
    const int64_t missing = std::max<int64_t>(plan.neededBytes - plan.roomBytes, 0);
    return QString(rfitnoroomstr)
        .replace(QLatin1String("[drive]"), drive)
        .replace(QLatin1String("[need]"), mib(plan.neededBytes))
        .replace(QLatin1String("[have]"), QString::number(plan.roomBytes / kMiB))
        .replace(QLatin1String("[missing]"), mib(missing));
}

QStringList planLines(const TLayoutPlan &plan, const QString &prefix)
{
    auto mib = [&](int64_t sectors) {
        const int64_t bytes = sectors * plan.sectorSize;
        const QString whole = QString::number(bytes / kMiB);
        // A decimal is shown only for sizes that are not whole MiB: 2048 sectors of 512 bytes give
        // "1 MiB", 1000000 give "488.3 MiB".
        return (bytes % kMiB ? QString::number(double(bytes) / double(kMiB), 'f', 1) : whole) + " MiB";
    };
    QStringList lines;
    for (const TPlannedPart &p : plan.parts) {
        const QString name = prefix + p.number + ": ";
        // Only sizes are compared, so a partition that merely moves is listed as kept.
        if (p.oldSize == p.newSize)
            lines << name + mib(p.oldSize) + " " + rfitkeptstr;
        else
            lines << name + mib(p.oldSize) + QStringLiteral(" \u2192 ") + mib(p.newSize);
    }
    return lines;
}
