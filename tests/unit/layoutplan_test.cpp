// The planner that fits a saved layout to a target of another size: a
// table of layouts (gpt and msdos with logicals, 512 and 4096-byte
// sectors) and targets (much smaller, just big enough, one MiB short, much
// larger), each plan checked against the rules every plan keeps (order,
// alignment, bounds, minimums, fixed sizes, the container around its
// logicals), then the dump that writes a plan.
#include "layoutplan.h"

#include "fsresize.h"
#include "scripted_runner.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {

// 64-bit on purpose: it multiplies sizes in bytes that pass the 32-bit range. Divided by the
// sector size it gives the sectors in a MiB: 2048 at 512 bytes, 256 at 4096.
constexpr int64_t kMiB = 1024 * 1024;

TDumpTable readDump(const QString &fixtureName)
{
    // EXPECT and not ASSERT, because ASSERT needs a void function. After a failed parse the caller
    // goes on with whatever the table holds.
    TDumpTable t;
    EXPECT_TRUE(parseDump(fixtureText("engine/" + fixtureName).split(u'\n'), t)) << fixtureName.toStdString();
    return t;
}

struct Case {
    const char *name;
    const char *dump;
    int sector;
    int64_t targetMiB;                     // 0: the least the plan needs; -1: one MiB less
    TFitMode mode;
    // A partition left out here gets a default pair from value(). That is the case for the msdos
    // container, whose size follows from its logicals.
    QMap<QString, QPair<TFitRole, int64_t>> parts; // number -> role, used MiB
    bool fits;
    QMap<QString, QString> fs = {};        // number -> filesystem, where it matters
};

QList<TFitPart> fitList(const Case &c)
{
    // Iterating a QMap gives the numbers in string order. Neither the target nor the mode of the
    // case goes into the list, so tests that borrow a row pass both to planLayout themselves.
    QList<TFitPart> list;
    for (auto it = c.parts.begin(); it != c.parts.end(); ++it) {
        const QString fs = c.fs.value(it.key());
        list << TFitPart{it.key(), it.value().first, it.value().second * kMiB, fsLeastBytes(fs), fs};
    }
    return list;
}

// The least a partition of the case may get.
int64_t leastOf(const Case &c, const QString &number, int64_t oldBytes)
{
    const QString fs = c.fs.value(number);
    // The larger of the two minimums counts, but never more than the partition had. With xfs and
    // 10 MiB used, the 300 MiB of fsLeastBytes is the bound, unless the old partition was smaller;
    // then its old size is.
    return std::min(std::max(floorBytes(c.parts.value(number).second * kMiB, oldBytes, fs), fsLeastBytes(fs)), oldBytes);
}

// The used sizes of partitions 2 to 5 are repeated in the used array of the shrink test below;
// change both together.
const QMap<QString, QPair<TFitRole, int64_t>> kLaptop{
    {"1", {frFixed, 1}}, {"2", {frResizable, 30}}, {"3", {frResizable, 20}},
    {"4", {frResizable, 12}}, {"5", {frResizable, 0}}};
// Number 3 is the container and is missing on purpose; 5 to 7 are the logicals inside it.
const QMap<QString, QPair<TFitRole, int64_t>> kOldPc{
    {"1", {frResizable, 40}}, {"2", {frResizable, 10}}, {"5", {frResizable, 60}},
    {"6", {frResizable, 0}}, {"7", {frResizable, 5}}};
// No filesystem names go with this set, so the minimums are those for an unnamed filesystem.
// Partition 2 must keep its size when shrinking and may gain when growing.
const QMap<QString, QPair<TFitRole, int64_t>> k4k{
    {"1", {frFixed, 1}}, {"2", {frGrowOnly, 10}}, {"3", {frResizable, 8}},
    {"4", {frFixed, 1}}, {"5", {frResizable, 4}}};
// xfs and exfat made anew and their files copied.
const QMap<QString, QPair<TFitRole, int64_t>> k4kCopied{
    {"1", {frFixed, 1}}, {"2", {frCopied, 10}}, {"3", {frResizable, 8}},
    {"4", {frCopied, 6}}, {"5", {frFixed, 4}}};
// The names matter for two rules: xfs brings a least size of its own, and exfat keeps its old size
// when the target is larger.
const QMap<QString, QString> k4kFs{{"2", "xfs"}, {"3", "btrfs"}, {"4", "exfat"}, {"5", "fat32"}};
// The laptop's drive had 1200 MiB. With nothing allowed to shrink, even a target of 1100 MiB has
// to be refused.
const QMap<QString, QPair<TFitRole, int64_t>> kAllFixed{
    {"1", {frFixed, 1}}, {"2", {frFixed, 30}}, {"3", {frFixed, 20}}, {"4", {frFixed, 12}}, {"5", {frFixed, 0}}};

// Rows 0, 4 and 6 are also used by index in the tests further down, so new rows belong at the end.
// The names become test names and must be unique, made of letters and digits only.
const Case kCases[] = {
    {"LaptopOnto60Percent", "laptop.sfdisk", 512, 720, fmShrink, kLaptop, true},
    {"LaptopJustBigEnough", "laptop.sfdisk", 512, 0, fmShrink, kLaptop, true},
    {"LaptopOneMiBShort", "laptop.sfdisk", 512, -1, fmShrink, kLaptop, false},
    {"LaptopFarTooSmall", "laptop.sfdisk", 512, 150, fmShrink, kLaptop, false},
    {"LaptopGrownOntoDouble", "laptop.sfdisk", 512, 2400, fmGrow, kLaptop, true},
    {"LaptopNothingShrinks", "laptop.sfdisk", 512, 1100, fmShrink, kAllFixed, false},
    {"OldPcLogicalsOnto60Percent", "oldpc.sfdisk", 512, 600, fmShrink, kOldPc, true},
    {"OldPcOneMiBShort", "oldpc.sfdisk", 512, -1, fmShrink, kOldPc, false},
    {"OldPcGrown", "oldpc.sfdisk", 512, 1500, fmGrow, kOldPc, true},
    {"Sector4kOntoSmaller", "sector4k.sfdisk", 4096, 1000, fmShrink, k4k, true},
    {"Sector4kJustBigEnough", "sector4k.sfdisk", 4096, 0, fmShrink, k4k, true},
    {"Sector4kOneMiBShort", "sector4k.sfdisk", 4096, -1, fmShrink, k4k, false},
    {"Sector4kGrown", "sector4k.sfdisk", 4096, 2800, fmGrow, k4k, true},
    {"Sector4kCopiedOntoSmaller", "sector4k.sfdisk", 4096, 1100, fmShrink, k4kCopied, true, k4kFs},
    {"Sector4kCopiedJustBigEnough", "sector4k.sfdisk", 4096, 0, fmShrink, k4kCopied, true, k4kFs},
    {"Sector4kCopiedOneMiBShort", "sector4k.sfdisk", 4096, -1, fmShrink, k4kCopied, false, k4kFs},
    {"Sector4kCopiedGrown", "sector4k.sfdisk", 4096, 2800, fmGrow, k4kCopied, true, k4kFs},
};

class LayoutPlanCases : public ::testing::TestWithParam<Case> {};

// The rules of every plan that fits.
void expectSound(const TDumpTable &table, const TLayoutPlan &plan, const Case &c)
{
    // Plans count in sectors, so the alignment unit depends on the sector size: 2048 sectors or
    // 256.
    const int64_t unit = kMiB / c.sector;
    // ASSERT, since the loop reads table.parts with the same index. It leaves only this function,
    // not the test that called it.
    ASSERT_EQ(plan.parts.size(), table.parts.size());
    const TPlannedPart *container = nullptr;
    // The first sector after the last primary partition so far. Containers and logicals don't move
    // it, because logicals lie inside their container and would look like overlaps.
    int64_t lastEnd = 0;
    for (int i = 0; i < plan.parts.size(); ++i) {
        const TPlannedPart &p = plan.parts[i];
        SCOPED_TRACE(p.number.toStdString());
        EXPECT_EQ(p.number, table.parts[i].number()); // numbers and order as saved
        EXPECT_EQ(p.oldStart, table.parts[i].start);
        // The first partition keeps its start even if that is not on a MiB; the alignment rule
        // begins with the second.
        if (i == 0) EXPECT_EQ(p.newStart, p.oldStart); // the boot code in front stays
        else EXPECT_EQ(p.newStart % unit, 0);
        EXPECT_GT(p.newSize, 0);
        if (p.container) container = &p;
        if (!p.container && !p.logical) {
            EXPECT_GE(p.newStart, lastEnd); // no overlap, order kept
            lastEnd = p.newStart + p.newSize;
        }
        const auto fit = c.parts.value(p.number);
        // The size rules below are for partitions with data. The container is measured against its
        // logicals after the loop.
        if (p.container) continue;
        const int64_t oldBytes = p.oldSize * c.sector, newBytes = p.newSize * c.sector;
        // exfat, made anew only to shrink, keeps its size on a larger drive.
        const bool keeps = fit.first == frCopied && c.mode == fmGrow && !canGrowFs(c.fs.value(p.number));
        // Three ways to end up fixed: the planner says so, a grow-only partition on a shrink, or a
        // copied one that can't grow on a larger drive. In each the plan must report frFixed,
        // whatever role was passed in, so that nobody downstream resizes it.
        if (p.role == frFixed || (fit.first == frGrowOnly && c.mode == fmShrink) || keeps) {
            EXPECT_EQ(p.newSize, p.oldSize);
            EXPECT_EQ(p.role, frFixed);
        } else {
            // A partition that may change gets whole MiB, so the next one can start aligned
            // without a gap.
            EXPECT_EQ(newBytes % kMiB, 0);
            EXPECT_GE(newBytes, leastOf(c, p.number, oldBytes));
        }
        // These two hold for fixed partitions as well: a shrink never enlarges one, and a grow
        // never takes from one.
        if (c.mode == fmShrink) EXPECT_LE(p.newSize, p.oldSize);
        if (c.mode == fmGrow) EXPECT_GE(p.newSize, p.oldSize);
    }
    // The container begins on a MiB and ends with its last logical; each
    // logical lies in it behind a MiB for its table sector.
    if (container) {
        int64_t end = 0;
        for (const TPlannedPart &p : plan.parts) {
            if (!p.logical) continue;
            EXPECT_GE(p.newStart, container->newStart + unit);
            EXPECT_LE(p.newStart + p.newSize, container->newStart + container->newSize);
            end = std::max(end, p.newStart + p.newSize);
        }
        // Equality and not just a bound: a container that reaches past its last logical would
        // waste room the planner counted as needed.
        EXPECT_EQ(end, container->newStart + container->newSize);
    }
    const int64_t sectors = plan.targetSectors;
    if (table.label() == QLatin1String("gpt")) {
        // What the backup GPT takes at the end: 128 entries of 128 bytes are 32 sectors of 512
        // bytes or 4 of 4096, plus one for the header. On 720 MiB with 512-byte sectors the last
        // usable one is 1474560 - 1 - 33 = 1474526.
        const int64_t tail = c.sector == 4096 ? 5 : 33;
        EXPECT_EQ(plan.lastLba, sectors - 1 - tail);
        // lastEnd is the sector after the partition while lastLba is itself usable, hence the
        // minus one.
        EXPECT_LE(lastEnd - 1, plan.lastLba);
    } else {
        // An msdos table keeps no copy at the end, so partitions may run up to the last sector.
        EXPECT_LE(lastEnd, sectors);
    }
}

TEST_P(LayoutPlanCases, PlanKeepsTheRulesOrRefusesWithTheNumbers)
{
    // Rows that fit go through expectSound; the others must give a refusal that names the target's
    // size and the device.
    const Case &c = GetParam();
    const TDumpTable table = readDump(QString::fromLatin1(c.dump));
    // For 0 and -1 this value means nothing yet and is replaced in the branch below.
    int64_t sectors = c.targetMiB * (kMiB / c.sector);
    if (c.targetMiB <= 0) {
        // The least a plan needs, from a refusal on a drive far too small.
        const TLayoutPlan tiny = planLayout(table, fitList(c), 64 * (kMiB / c.sector), c.sector, c.mode);
        // neededBytes is taken from a refusal, so the 64 MiB drive must really be too small for
        // each layout in the table.
        ASSERT_FALSE(tiny.fits);
        // Zero takes exactly the bytes needed, and -1 takes 2048 or 256 sectors off that. The pair
        // shows that the number in a refusal is the true threshold: it fits there and fails one
        // MiB below.
        sectors = tiny.neededBytes / c.sector - (c.targetMiB < 0 ? kMiB / c.sector : 0);
    }
    const TLayoutPlan plan = planLayout(table, fitList(c), sectors, c.sector, c.mode);
    ASSERT_EQ(plan.fits, c.fits) << plan.neededBytes << " " << plan.roomBytes;
    if (plan.fits) {
        expectSound(table, plan, c);
        return;
    }
    const QString why = planRefusal(plan, QStringLiteral("/dev/sdb"));
    EXPECT_TRUE(why.contains(QString::number(sectors * c.sector / kMiB) + " MiB")) << why.toStdString();
    // Here the shortfall is known to be exactly one MiB, so the wording can be checked to the
    // number.
    if (c.targetMiB < 0) EXPECT_TRUE(why.contains(QStringLiteral("(1 MiB missing)"))) << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("/dev/sdb"))) << why.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, LayoutPlanCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Particular plans

TEST(LayoutPlan, ShrunkPartitionsGetTheirWishWhenThereIsRoomElseTheSameWayTowardsIt)
{
    const TDumpTable table = readDump(QStringLiteral("laptop.sfdisk"));
    const QList<TFitPart> fit = fitList(kCases[0]);
    // Indexed like plan.parts, so entry 1 belongs to partition 2. Entry 0 is the fixed EFI
    // partition and is not read.
    const int64_t used[] = {0, 30, 20, 12, 0};
    // Room for every wish (data and headroom): each gets it at the least,
    // none more than it had, the EFI partition as it was.
    const TLayoutPlan roomy = planLayout(table, fit, 1000 * 2048, 512, fmShrink);
    ASSERT_TRUE(roomy.fits);
    EXPECT_EQ(roomy.parts[0].newStart, 2048);
    EXPECT_EQ(roomy.parts[0].newSize, 204800);
    for (int i = 1; i < 5; ++i) {
        const TPlannedPart &p = roomy.parts[i];
        EXPECT_GE(p.newSize * 512, wishBytes(used[i] * kMiB, p.oldSize * 512)) << i;
        EXPECT_LE(p.newSize, p.oldSize) << i;
    }
    // 819200 sectors are 400 MiB. Root has to give something up, since the drive lost 200 of its
    // 1200 MiB.
    EXPECT_LT(roomy.parts[1].newSize, 819200);
    const TPlannedPart &end = roomy.parts.last();
    // Rounding to whole MiB may leave a little over; 5 MiB, one for each partition, is allowed.
    EXPECT_GT(end.newStart + end.newSize, roomy.lastLba - 2048 * 5); // the room is used

    // Less room than the wishes: between floor and wish, each the same part
    // of the way (within a MiB of rounding).
    const TLayoutPlan tight = planLayout(table, fit, 720 * 2048, 512, fmShrink);
    ASSERT_TRUE(tight.fits);
    // Negative means no partition has been measured yet, so the first one sets the value and the
    // later ones are compared with it in turn.
    double way = -1;
    for (int i = 1; i < 5; ++i) {
        const TPlannedPart &p = tight.parts[i];
        const double lo = double(floorBytes(used[i] * kMiB, p.oldSize * 512));
        const double hi = double(wishBytes(used[i] * kMiB, p.oldSize * 512));
        const double bytes = double(p.newSize) * 512;
        EXPECT_GE(bytes, lo) << i;
        EXPECT_LE(bytes, hi) << i;
        // With a short span between floor and wish, rounding hides the share: one MiB of 64 is
        // already 0.016, close to the tolerance of 0.02.
        if (hi - lo < 64 * kMiB) continue;
        const double t = (bytes - lo) / (hi - lo);
        if (way >= 0) EXPECT_NEAR(t, way, 0.02) << i;
        way = t;
    }
    // Also fails if every partition was skipped above, because way would still be -1.
    EXPECT_GT(way, 0.1);
}

TEST(LayoutPlan, GrownPartitionsKeepTheirProportionsAndFillTheDrive)
{
    const TDumpTable table = readDump(QStringLiteral("laptop.sfdisk"));
    const TLayoutPlan plan = planLayout(table, fitList(kCases[4]), 2400 * 2048, 512, fmGrow);
    ASSERT_TRUE(plan.fits);
    EXPECT_EQ(plan.parts[0].newSize, 204800); // EFI as it is
    // Both are sector counts, so the unit cancels out. The old sizes were 400 and 300 MiB, and
    // rounding to a MiB moves the ratio only slightly.
    const double ratio = double(plan.parts[1].newSize) / double(plan.parts[2].newSize);
    EXPECT_NEAR(ratio, 400.0 / 300.0, 0.01);
    const TPlannedPart &last = plan.parts.last();
    EXPECT_GT(last.newStart + last.newSize, plan.lastLba - 2048);
}

TEST(LayoutPlan, MsdosLogicalsSitInTheirContainerEachBehindAMiB)
{
    const TDumpTable table = readDump(QStringLiteral("oldpc.sfdisk"));
    const TLayoutPlan plan = planLayout(table, fitList(kCases[6]), 600 * 2048, 512, fmShrink);
    ASSERT_TRUE(plan.fits);
    const TPlannedPart *ext = plan.part(QStringLiteral("3"));
    const TPlannedPart *l5 = plan.part(QStringLiteral("5"));
    const TPlannedPart *l6 = plan.part(QStringLiteral("6"));
    const TPlannedPart *l7 = plan.part(QStringLiteral("7"));
    // Stops before the pointers are used, as part() may have found no such number.
    ASSERT_TRUE(ext && l5 && l6 && l7);
    EXPECT_TRUE(ext->container);
    // The MiB in front of each logical holds its table sector. A chain that starts at sector S
    // puts partition 5 at S + 2048, and partition 6 another 2048 after the end of 5.
    EXPECT_EQ(l5->newStart, ext->newStart + 2048);
    EXPECT_EQ(l6->newStart, l5->newStart + l5->newSize + 2048);
    EXPECT_EQ(l7->newStart, l6->newStart + l6->newSize + 2048);
    EXPECT_EQ(ext->newStart + ext->newSize, l7->newStart + l7->newSize);
    // -1 stands for a table without a last-lba entry.
    EXPECT_EQ(plan.lastLba, -1);
}

TEST(LayoutPlan, PlannedDumpKeepsEverythingButStartsSizesAndLastLba)
{
    const TDumpTable table = readDump(QStringLiteral("laptop.sfdisk"));
    const TLayoutPlan plan = planLayout(table, fitList(kCases[0]), 720 * 2048, 512, fmShrink);
    ASSERT_TRUE(plan.fits);
    const QStringList dump = plannedDump(table, plan);
    const QString text = dump.join(u'\n');
    EXPECT_TRUE(text.contains(QStringLiteral("label-id: C5B785F8-8547-2F45-B814-515E97FBB462")));
    EXPECT_TRUE(text.contains(QStringLiteral("first-lba: 2048")));
    // 720 MiB are 1474560 sectors, less the header and 32 sectors of entries, less one more
    // because the count starts at 0. The old value checked next is the same sum for 1200 MiB.
    EXPECT_TRUE(text.contains("last-lba: " + QString::number(720 * 2048 - 34)));
    EXPECT_FALSE(text.contains(QStringLiteral("last-lba: 2457566")));
    EXPECT_TRUE(text.contains(QStringLiteral(
        "/dev/loop8p1 : start=        2048, size=      204800, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, "
        "uuid=B47C66CE-63F3-FB46-A731-D036432E83A5, name=\"EFI\"")))
        << text.toStdString();
    const TPlannedPart *root = plan.part(QStringLiteral("2"));
    // The width of 12 pads the numbers on the left, as in the saved dump, so the text is compared
    // column for column.
    EXPECT_TRUE(text.contains(QStringLiteral("/dev/loop8p2 : start=%1, size=%2, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, "
                                             "uuid=AB31F07C-A008-4949-BB31-1F9C4828EDE8, name=\"root\"")
                                  .arg(root->newStart, 12)
                                  .arg(root->newSize, 12)))
        << text.toStdString();
    // Read back, the dump is the plan.
    TDumpTable again;
    ASSERT_TRUE(parseDump(dump, again));
    for (int i = 0; i < again.parts.size(); ++i) {
        EXPECT_EQ(again.parts[i].start, plan.parts[i].newStart);
        EXPECT_EQ(again.parts[i].size, plan.parts[i].newSize);
        // The fields are compared with the saved table and not the plan: type, uuid and name must
        // come through untouched.
        EXPECT_EQ(again.parts[i].fields, table.parts[i].fields);
    }
}

TEST(LayoutPlan, DumpFieldsWithCommasInNamesAttributesAndTheBootFlagSurvive)
{
    // Four header lines and the empty one come first, so the first partition is at index 5. The
    // bootable flag has no equals sign and must still be written back in its place.
    const QStringList lines{
        "label: dos", "label-id: 0xce7fff1c", "device: /dev/sda", "unit: sectors", "",
        "/dev/sda1 : start=        2048, size=      409600, type=7, bootable",
        "/dev/sda2 : start=      411648, size=      307200, type=83"};
    TDumpTable t;
    ASSERT_TRUE(parseDump(lines, t));
    EXPECT_EQ(t.label(), QStringLiteral("dos"));
    ASSERT_EQ(t.parts.size(), 2);
    EXPECT_EQ(dumpText(t).last(), lines.last());
    EXPECT_EQ(dumpText(t).at(5), lines.at(5));

    const QStringList gpt{"label: gpt", "/dev/sdb3 : start=2048, size=4096, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, "
                                        "uuid=AB31F07C-A008-4949-BB31-1F9C4828EDE8, name=\"a, b\", attrs=\"GUID:63\""};
    // The same table is used again. parts[0] is now sdb3, so parseDump has to drop the two dos
    // partitions first.
    ASSERT_TRUE(parseDump(gpt, t));
    // The comma inside the quotes doesn't end the field, and the quotes stay part of the value so
    // that it can be written back as it was.
    EXPECT_EQ(t.parts[0].field(QStringLiteral("name")), QStringLiteral("\"a, b\""));
    EXPECT_EQ(t.parts[0].field(QStringLiteral("attrs")), QStringLiteral("\"GUID:63\""));
    EXPECT_TRUE(dumpText(t).last().endsWith(QStringLiteral(", name=\"a, b\", attrs=\"GUID:63\"")));
    // A line without a readable size is no table to plan from.
    EXPECT_FALSE(parseDump({"label: gpt", "/dev/sdb1 : start=2048, size=x"}, t));
}

TEST(LayoutPlan, RolesByTypeAndFilesystem)
{
    EXPECT_EQ(fitRole("fat32", "C12A7328-F81F-11D2-BA4B-00A0C93EC93B", true), frFixed);
    // The type alone decides here; such partitions stay as they are even though their filesystem
    // is unknown.
    EXPECT_EQ(fitRole("unknown", "E3C9E316-0B5C-4DB8-817D-F92DF00215AE", true), frFixed);
    EXPECT_EQ(fitRole("unknown", "21686148-6449-6E6F-744E-656564454649", true), frFixed);
    EXPECT_EQ(fitRole("fat32", "ef", true), frFixed);
    // ext4 could be resized, but a partition that isn't written must not change size either.
    EXPECT_EQ(fitRole("ext4", "0FC63DAF-8483-4772-8E79-3D69D8477DE4", false), frFixed); // not written
    for (const char *fs : {"ext2", "ext3", "ext4", "ntfs", "btrfs", "swap"})
        EXPECT_EQ(fitRole(fs, "83", true), frResizable) << fs;
    // Those that cannot shrink in place are made anew and copied.
    for (const char *fs : {"xfs", "exfat"}) {
        EXPECT_EQ(fitRole(fs, "83", true), frCopied) << fs;
        EXPECT_EQ(fitRole(fs, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", false), frFixed) << fs;
    }
    for (const char *fs : {"fat16", "fat32", "fat12", "unknown", "hfsplus"})
        EXPECT_EQ(fitRole(fs, "83", true), frFixed) << fs;
    // Minimums: the data and room to work in, the wish with headroom, both
    // within the old size.
    EXPECT_EQ(floorBytes(100 * kMiB, 400 * kMiB), 116 * kMiB);
    // The room on top grows with the data: 16 MiB for 100, but 20 MiB for 1000.
    EXPECT_EQ(floorBytes(1000 * kMiB, 4000 * kMiB), 1020 * kMiB);
    EXPECT_EQ(floorBytes(100 * kMiB, 400 * kMiB, "ext4"), 164 * kMiB);
    // ext4 needs more room than the others: 64 MiB on top of 100 and 100 MiB on top of 1000. ntfs
    // below gets the plain amount.
    EXPECT_EQ(floorBytes(1000 * kMiB, 4000 * kMiB, "ext4"), 1100 * kMiB);
    EXPECT_EQ(floorBytes(100 * kMiB, 400 * kMiB, "ntfs"), 116 * kMiB);
    // A new xfs's log comes on top; mkfs.xfs makes none under 300 MiB.
    EXPECT_EQ(floorBytes(100 * kMiB, 400 * kMiB, "xfs"), 180 * kMiB);
    EXPECT_EQ(fsLeastBytes("xfs"), 300 * kMiB);
    EXPECT_EQ(fsLeastBytes("exfat"), 0);
    EXPECT_EQ(wishBytes(100 * kMiB, 4000 * kMiB), 356 * kMiB);
    // Headroom again comes in two sizes: 256 MiB on top of 100, and a tenth, 500 MiB, on top of
    // 5000. The last line shows the cap, where 356 MiB would be wished but the partition only had
    // 200.
    EXPECT_EQ(wishBytes(5000 * kMiB, 9000 * kMiB), 5500 * kMiB);
    EXPECT_EQ(wishBytes(100 * kMiB, 200 * kMiB), 200 * kMiB);
}

} // namespace
