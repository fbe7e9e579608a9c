// The drive model and the inventory: reading drives, their texts, the
// lookups, the operating-system search, the boot-drive mark, the free-space
// check, the FAT32 split rule and the whole scan on a scripted system.
#include "drives.h"
#include "handmade_system.h"
#include "scan_guard.h"
#include "fdialog.h"
#include "il8nstrings.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"
#include "utilities.h"

#include <gtest/gtest.h>

using namespace il8nstrings;

namespace {

// The os-prober answer is read from this fixture folder, so the system names expected in that test
// must match the text stored there.
const QString kDir = QStringLiteral("handmade/inventory/");
const QString b = QStringLiteral(" \u2022 ");

void scriptSystem(ScriptedRunner &r) { scriptHandmadeSystem(r); }

// Builds a drive outside an inventory; sys.Add takes over the unique_ptr and hands back a plain
// pointer for further set-up. PartPrefix is derived from the name here, so "nvme0n1" gets "p" and
// "sda" an empty prefix.
std::unique_ptr<TDrive> drive(const QString &name, TActionType action = acNone)
{
    auto d = std::make_unique<TDrive>();
    d->DevName = name;
    d->PartPrefix = TDrive::PrefixFor(name);
    d->Action = action;
    return d;
}

// Reads DevName and PartPrefix from the drive, so both have to be set before the call: number "2"
// on nvme0n1 gives the device nvme0n1p2, on sda it gives sda2. Sizes are in KiB blocks. The
// pointer returned belongs to the drive's list and is not to be deleted.
TPart *addPart(TDrive &d, const QString &number, int64_t size = 0, int64_t used = 0)
{
    TPart *p = d.Parts.Add();
    p->DevPrefix = d.DevName + d.PartPrefix;
    p->Number = number;
    p->SizeBlocks = size;
    p->UsedBlocks = used;
    return p;
}


} // namespace

TEST(DriveModel, PrefixAndTableKinds)
{
    // Names ending in a letter need no separator before the partition number. Names ending in a
    // digit do, as nvme0n1 followed by 2 would otherwise read as nvme0n12.
    EXPECT_EQ(TDrive::PrefixFor("sda"), "");
    EXPECT_EQ(TDrive::PrefixFor("sdab"), "");
    EXPECT_EQ(TDrive::PrefixFor("nvme0n1"), "p");
    EXPECT_EQ(TDrive::PrefixFor("mmcblk0"), "p");
    TDrive d;
    // These are the values of a drive that has not been read yet; ReadDrive is expected to replace
    // them.
    EXPECT_EQ(d.SectorSize, 512);
    EXPECT_EQ(d.FirstStart, 2048);
    EXPECT_EQ(d.Action, acNone);
    d.TableType = "loop";
    EXPECT_TRUE(d.NoTable());
    EXPECT_FALSE(d.UnknownTable());
    d.TableType = "unknown";
    EXPECT_TRUE(d.UnknownTable());
    EXPECT_FALSE(d.NoTable());
}

TEST(DriveModel, ReadDriveAndItsTexts)
{
    // The commas in the expected sizes, such as 1,000,205MB, come from this locale, so it has to
    // be set before any text is made.
    setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    ScriptedRunner r;
    scriptSystem(r);
    TSysInfo info;
    // Runs the scripted tools and keeps their output in info. It has to come before ReadDrive,
    // which gets its details from info.
    info.ReadDumps();
    TDrive d;
    d.DevName = "nvme0n1";
    d.PartPrefix = "p";
    d.PartCount = 3;
    d.ReadDrive(info);
    EXPECT_EQ(d.Model, "Samsung SSD 970 EVO Plus 1TB");
    EXPECT_EQ(d.SectorSize, 4096);
    EXPECT_EQ(d.TableType, "gpt");
    EXPECT_EQ(d.Serial, "");
    // The start is counted in the drive's own sectors: 256 x 4096 bytes is the same 1 MiB as 2048
    // x 512 bytes on sda below.
    EXPECT_EQ(d.FirstStart, 256);
    // Blocks are 1 KiB while the texts use decimal units: 976762584 x 1024 = 1,000,204,886,016
    // bytes, which the hint rounds to 1,000,205MB and the short description to 1.0TB.
    EXPECT_EQ(d.SizeBlocks, 976762584);
    EXPECT_EQ(d.ShortDesc(), "nvme0n1" + b + "Samsung SSD 970 EVO Plus 1TB" + b + "1.0TB" + b
                                 + "Partition table GPT");
    // No serial number: no empty line for it.
    EXPECT_EQ(d.HintText(), "Mount point:  nvme0n1\n\nModel:  Samsung SSD 970 EVO Plus 1TB\n\n"
                            "Size:  1,000,205MB\n\nPartition table:  GPT\n\n"
                            "Partitions:  3\n ");

    TDrive s;
    s.DevName = "sda";
    s.ReadDrive(info);
    EXPECT_EQ(s.Serial, "S3Z9NB0K123456A");
    EXPECT_EQ(s.FirstStart, 2048);
    // Marked by hand, since no boot-drive search runs in this test; the report below expects a
    // line for it right after the rule.
    s.BootDrive = true;
    QStringList lines;
    s.WriteReport(lines);
    EXPECT_EQ(lines, QStringList({QString(80, u'='), "This is the boot drive",
                                  "Model = ATA Samsung SSD 860 : Serial no = S3Z9NB0K123456A",
                                  "Drive = sda", "Partition label prefix = ",
                                  "Sector size = 512 bytes", "First partition starts at = 2048 sectors",
                                  "Drive size = 488,386,584 blocks (500GB)", "Partition table = gpt"}));

    // A drive with neither a table nor a dump. The start becomes 0 and does not keep the 2048 of a
    // new TDrive, so a missing dump can be told from a normal first partition.
    TDrive blank;
    blank.DevName = "sdc";
    blank.ReadDrive(info);
    EXPECT_EQ(blank.TableType, "unknown");
    EXPECT_EQ(blank.FirstStart, 0); // no dump
    EXPECT_TRUE(blank.UnknownTable());
}

TEST(DriveModel, HintLeavesOutAnEmptySerialNumber)
{
    TDrive d;
    d.DevName = QStringLiteral("loop7");
    d.Model = QStringLiteral("Loop Disk");
    d.SizeBlocks = 1024 * 1024;
    d.TableType = QStringLiteral("gpt");
    d.PartCount = 5;
    // A null serial, one of blanks and a real one: blanks have to count as empty, or the hint
    // would show a caption with nothing after it.
    for (const QString &serial : {QString(), QStringLiteral("  "), QStringLiteral("S3Z9NB0K")}) {
        d.Serial = serial;
        const QStringList lines = d.HintText().split(QStringLiteral("\n\n"));
        // Entries are separated by an empty line, so the split gives mount point, model, size,
        // table and partitions: five, or six with a serial. The text ends in a single newline and
        // a blank, which stays with the last entry and adds no piece.
        ASSERT_EQ(lines.size(), serial.trimmed().isEmpty() ? 5 : 6) << serial.toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("Mount point:  loop7"));
        EXPECT_EQ(lines[1], QStringLiteral("Model:  Loop Disk"));
        EXPECT_EQ(lines.filter(QStringLiteral("Serial number")).size(), serial.trimmed().isEmpty() ? 0 : 1);
        if (!serial.trimmed().isEmpty()) EXPECT_EQ(lines[2], QStringLiteral("Serial number:  S3Z9NB0K"));
        EXPECT_EQ(lines.last(), QStringLiteral("Partitions:  5\n "));
    }
}

TEST(Inventory, LookupsByNameAndRole)
{
    TSystem sys;
    // The order of the Add calls fixes the indexes 0 to 3 used below. The names are chosen in
    // pairs where one begins with the other: sda and sdab, nvme0n1 and nvme0n10.
    sys.Add(drive("sda"));
    sys.Add(drive("sdab", acSource));
    sys.Add(drive("nvme0n1", acTarget));
    sys.Add(drive("nvme0n10", acSource));
    struct Case { const char *text; int index; } cases[] = {
        {"sda \u2022 model", 0}, {"sda1 \u2022 ext4", 0}, {"sdab1 \u2022 ext4", 1}, {"sdab", 1},
        {"nvme0n1p2 \u2022", 2}, {"nvme0n10p1 \u2022", 3}, {"sdb1", -1}, {"", -1}, {"sd", -1},
    };
    // A plain prefix comparison would not do: "sdab1" also begins with "sda", and "nvme0n10p1"
    // with "nvme0n1". Text that matches no drive, is empty or is shorter than a name gives -1.
    for (const Case &c : cases) EXPECT_EQ(sys.IndexOfDrive(c.text), c.index) << c.text;
    EXPECT_EQ(sys.IndexOfAction(acSource), 3); // the last one
    EXPECT_EQ(sys.IndexOfAction(acTarget), 2);
    // An empty inventory answers -1 even for acNone, the action a new drive has.
    EXPECT_EQ(TSystem().IndexOfAction(acNone), -1);

    // Ticks a partition on all four drives, so that the checks below show which ticks ClearAction
    // removes and which it leaves.
    for (const auto &d : sys) addPart(*d, "1")->Selected = true;
    // Both source drives, 1 and 3, lose their ticks, not just the one IndexOfAction would find.
    // The target and the drive without a role keep theirs.
    sys.ClearAction(acSource);
    EXPECT_EQ(sys[1]->Action, acNone);
    EXPECT_FALSE(sys[1]->Parts[0]->Selected);
    EXPECT_FALSE(sys[3]->Parts[0]->Selected);
    EXPECT_EQ(sys[2]->Action, acTarget);
    EXPECT_TRUE(sys[2]->Parts[0]->Selected);
    EXPECT_TRUE(sys[0]->Parts[0]->Selected);
    // Given acNone, the call clears all roles and ticks: the target loses its action, and sda,
    // which had no role, loses its tick too.
    sys.ClearAction(acNone);
    EXPECT_EQ(sys.IndexOfAction(acTarget), -1);
    for (const auto &d : sys) EXPECT_FALSE(d->Parts[0]->Selected);
}

TEST(Inventory, FindModel)
{
    RecordingDialogs dialogs;
    TSystem sys;
    sys.Add(drive("sda"))->Model = "WD Blue";
    TDrive *second = sys.Add(drive("sdb"));
    second->Model = "WD Blue";
    second->Serial = "XYZ";
    // Both drives have the same model, so the serial number decides: an empty one leads to sda,
    // which has none, and "XYZ" to sdb.
    EXPECT_EQ(sys.FindModel("WD Blue", ""), 0);
    EXPECT_EQ(sys.FindModel("WD Blue", "XYZ"), 1);
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // A failed search returns -1 and shows one error. The serial goes into the same message line
    // as the model, after a newline, and is left out when it was empty, as the second message
    // shows.
    EXPECT_EQ(sys.FindModel("WD Blue", "NOPE"), -1);
    EXPECT_EQ(sys.FindModel("Other", ""), -1);
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[0].caption, rdrivenotfoundstr);
    EXPECT_EQ(dialogs.messages[0].type, mtError);
    EXPECT_EQ(dialogs.messages[0].lines, QStringList({rdrivefailstr, "WD Blue\n" + rserialstr + " NOPE"}));
    EXPECT_EQ(dialogs.messages[1].lines, QStringList({rdrivefailstr, "Other"}));
}

TEST(Inventory, OsProberNamesAndHasOS)
{
    ScriptedRunner r;
    r.on("pkexec os-prober", fixture(kDir + "sys-os-prober.txt"));
    TSystem sys;
    TDrive *sda = sys.Add(drive("sda"));
    // Number 10 sits at index 3, so Parts[3] below is sda10. Having both 1 and 10 on the drive
    // shows that a name found for sda10 is not given to sda1.
    for (const char *n : {"1", "2", "3", "10"}) addPart(*sda, n);
    TDrive *sdb = sys.Add(drive("sdb"));
    addPart(*sdb, "1");
    TDrive *nvme = sys.Add(drive("nvme0n1"));
    for (const char *n : {"1", "2", "3"}) addPart(*nvme, n);

    EXPECT_EQ(sys.ReadOSList(), 6);
    EXPECT_EQ(sda->Parts[1]->OsName, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(sda->Parts[3]->OsName, "Windows 10");
    EXPECT_EQ(sda->Parts[0]->OsName, ""); // the EFI boot manager line names a file
    EXPECT_EQ(nvme->Parts[2]->OsName, "Windows 11");
    EXPECT_EQ(sdb->Parts[0]->OsName, "");  // sdb9 and sdq1 are unknown: skipped
    // The argument is a caption that begins with the device name. A partition without a system, a
    // number the drive does not have (sda4) and an unknown drive (sdq1) all give false.
    EXPECT_TRUE(sys.HasOS("sda10 \u2022 ntfs"));
    EXPECT_TRUE(sys.HasOS("sda2 \u2022 ext4"));
    EXPECT_FALSE(sys.HasOS("sda1 \u2022 fat32"));
    EXPECT_FALSE(sys.HasOS("sda4 \u2022"));
    EXPECT_FALSE(sys.HasOS("sdq1 x"));

    // The newest runner answers from here on, and it has no script, so os-prober yields nothing
    // and the count is 0.
    ScriptedRunner none; // os-prober missing
    EXPECT_EQ(sys.ReadOSList(), 0);
}

TEST(Inventory, BootDrive)
{
    // A partition on "/" outweighs the medium on /cdrom: in the first case df names sda1, yet sdb
    // is the boot drive. For a ventoy medium df shows a mapper device, so the drive comes from the
    // "disk name" line of vtoydump64; without that line no drive is marked. The mount point has to
    // match in full, as the listing also holds /dev/sdb9 on /media/cdrom-notes, which must not
    // count.
    struct Case {
        const char *name;
        int rootDrive;       // drive with a partition on "/", or -1
        QByteArray cdrom;    // the line of "/cdrom" in "pkexec df"
        QByteArray ventoy;   // "pkexec vtoydump64"
        int boot;            // expected boot drive, or -1
    } cases[] = {
        {"root on sdb", 1, "/dev/sda1 100 50 50 50% /cdrom\n", "", 1},
        {"live medium", -1, "/dev/sda1        4030400  4030400         0 100% /cdrom\n", "", 0},
        {"whole-drive medium", -1, "/dev/nvme0n1 4030400 4030400 0 100% /cdrom\n", "", 2},
        {"ventoy", -1, "/dev/mapper/ventoy  4030400  4030400  0 100% /cdrom\n",
         "ventoy tool\ndisk name : /dev/sdb\ndisk size : 64023257088\n", 1},
        {"ventoy without its disk", -1, "/dev/mapper/ventoy  4030400  4030400  0 100% /cdrom\n", "", -1},
        {"nothing", -1, "", "", -1},
        {"not a device", -1, "overlay 100 50 50 50% /cdrom\n", "", -1},
    };
    for (const Case &c : cases) {
        ScriptedRunner r;
        // The scan's df listing, the machine's own mounts around the line.
        r.on(TSysInfo::DiskFreeCommand, "Filesystem     1K-blocks     Used Available Use% Mounted on\n"
                                        "tmpfs            1626140     1780   1624360   1% /run\n"
                                        + c.cdrom + "/dev/sdb9 100 50 50 50% /media/cdrom-notes\n");
        r.on("pkexec vtoydump64", c.ventoy);
        ScanGuard guard;
        SysInfo = new TSysInfo;
        // Drops the commands recorded while SysInfo was made. The last check of the loop then sees
        // just what FindBootDrive ran, which must be nothing when a root partition is already
        // known.
        r.clear();
        TSystem sys;
        for (const char *n : {"sda", "sdb", "nvme0n1"}) addPart(*sys.Add(drive(n)), "1");
        if (c.rootDrive >= 0) sys[c.rootDrive]->Parts[0]->RootFs = true;
        sys.FindBootDrive();
        // Compares all the drives, so a second mark fails as well as a missing one; with c.boot at
        // -1 none may be marked.
        for (int i = 0; i < sys.Count(); ++i)
            EXPECT_EQ(sys[i]->BootDrive, i == c.boot) << c.name << " drive " << i;
        if (c.rootDrive >= 0) EXPECT_TRUE(r.commands().isEmpty()) << c.name;
    }
}

TEST(Inventory, CheckSpaceThresholds)
{
    // The integer division gives 976562, so 80 * GB is 78124960 blocks.
    const int64_t GB = 1000000000LL / 1024; // KiB in a decimal GB (near enough)
    // Compressed data is reckoned at 70% of the used space, and the need has to be smaller than
    // the free space. With 100 GB in use, 80 GB free leads to the question, since 70 is below 80,
    // but 70 GB free is an error, since equal is not enough. The question needs compression in
    // BackSet; splitting alone does not help.
    struct Case {
        const char *name;
        TBackSet set;
        int64_t required, available;
        int answer;           // the user's button when asked
        bool result;
        int messages;
        TMsgDlgType type;
    } cases[] = {
        {"fits", seNone, 50 * GB, 80 * GB, 0, true, 0, mtWarning},
        {"fits only compressed, OK", seComp, 100 * GB, 80 * GB, mrOk, true, 1, mtWarning},
        {"fits only compressed, Cancel", seBoth, 100 * GB, 80 * GB, mrCancel, false, 1, mtWarning},
        {"too big uncompressed", seNone, 100 * GB, 80 * GB, 0, false, 1, mtError},
        {"too big split only", seSplit, 100 * GB, 80 * GB, 0, false, 1, mtError},
        {"equal is not enough", seNone, 80 * GB, 80 * GB, 0, false, 1, mtError},
        {"too big even compressed", seComp, 100 * GB, 70 * GB, 0, false, 1, mtError},
    };
    for (const Case &c : cases) {
        RecordingDialogs dialogs;
        // An answer of 0 means that no question is expected, so none is queued.
        if (c.answer) dialogs.answers = {c.answer};
        BackSet = c.set;
        TSystem sys;
        TDrive *src = sys.Add(drive("sda", acSource));
        // The two ticked partitions are half used each, so their used blocks add up to c.required.
        // Adding their sizes would give twice that, and counting the third, unticked one would add
        // 999 GB; either would change the results.
        addPart(*src, "1", c.required, c.required / 2)->Selected = true;
        addPart(*src, "2", c.required, c.required / 2)->Selected = true;
        addPart(*src, "3", c.required, 999 * GB); // not ticked
        TDrive *dst = sys.Add(drive("nvme0n1", acTarget));
        // Two target partitions are ticked, and the last one has to be used: its free space is
        // (c.available + 10) - 10 = c.available. Taking this first one would leave nearly 900 GB,
        // and all the cases would fit.
        addPart(*dst, "1", 900 * GB, 1)->Selected = true; // not the last ticked one
        addPart(*dst, "2", c.available + 10, 10)->Selected = true;
        EXPECT_EQ(sys.CheckSpace(), c.result) << c.name;
        ASSERT_EQ(dialogs.messages.size(), c.messages) << c.name;
        if (!c.messages) continue;
        const RecordedMessage &m = dialogs.messages[0];
        EXPECT_EQ(m.caption, rbacktabstr) << c.name;
        EXPECT_EQ(m.type, c.type) << c.name;
        const QString dot = QStringLiteral("\u2022   ");
        const QString avail = "Space available on nvme0n1p2 = " + sizeTextMB(c.available);
        if (c.type == mtWarning) {
            EXPECT_EQ(m.buttons, QList<TMsgDlgBtn>({mbOK, mbCancel}));
            // The warning lists the need twice, in full and compressed: for 100 GB that is
            // 97656200 blocks and 68359340 blocks, each turned into MB text.
            EXPECT_EQ(m.lines, QStringList({rcompfitstr, dot + rspacereqdstr + sizeTextMB(c.required),
                                            dot + rcompreqdstr + sizeTextMB(std::llround(c.required * 0.7)),
                                            dot + avail, rproceedstr}))
                << c.name;
        } else {
            EXPECT_EQ(m.lines, QStringList({"Not enough space on nvme0n1p2, choose another partition or drive.",
                                            dot + rspacereqdstr + sizeTextMB(c.required), dot + avail}))
                << c.name;
        }
    }
    // BackSet is a global setting that outlives the loop, so it is left at a fixed value for
    // whatever test runs next.
    BackSet = seComp;
}

TEST(Inventory, CheckSpaceAndSplitRuleWithoutTheirDrivesAreInternalErrors)
{
    RecordingDialogs dialogs;
    TSystem sys;
    // Each call from here on fails at a different point, as the inventory is filled step by step
    // between them. The order of the calls matters, because the messages are compared by position.
    EXPECT_FALSE(sys.CheckSpace());
    sys.SetFat32Split(true);
    TDrive *src = sys.Add(drive("sda", acSource));
    addPart(*src, "1");
    EXPECT_FALSE(sys.CheckSpace());        // no destination drive
    addPart(*sys.Add(drive("sdb", acTarget)), "1");
    EXPECT_FALSE(sys.CheckSpace());        // no ticked destination partition
    sys.SetFat32Split(true);
    ASSERT_EQ(dialogs.messages.size(), 5);
    // In call order: no source drive (8), no target for the split rule (25), no target for the
    // space check (9), then a target without a ticked partition for the space check (10) and for
    // the split rule (26).
    const int numbers[] = {8, 25, 9, 10, 26};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(dialogs.messages[i].text().contains(internalErrorMessage(numbers[i])))
            << dialogs.messages[i].text().toStdString();
}

TEST(Inventory, Fat32SplitRule)
{
    // A FAT32 target adds splitting to the setting: seComp becomes seBoth, seNone becomes seSplit.
    // Switching the rule off takes it away again unless the user had ticked it. Other file
    // systems, exfat included, leave the setting alone.
    struct Case { QString fs; TBackSet before; bool ticked; TBackSet during, after; } cases[] = {
        {"fat32", seComp, false, seBoth, seComp},
        {"fat32", seNone, false, seSplit, seNone},
        {"fat32", seBoth, true, seBoth, seBoth},   // the user's own split stays
        {"fat32", seSplit, true, seSplit, seSplit},
        {"ext4", seComp, false, seComp, seComp},
        {"exfat", seNone, false, seNone, seNone},
    };
    for (const Case &c : cases) {
        TSystem sys;
        TPart *dest = addPart(*sys.Add(drive("sdb", acTarget)), "1");
        dest->FsType = c.fs;
        dest->Selected = true;
        BackSet = c.before;
        const bool ticked = c.ticked;
        // SplitTicked is a global callback through which the rule learns whether the user ticked
        // splitting. It holds its own copy of the value, so it does not depend on the loop's case.
        SplitTicked = [ticked] { return ticked; };
        sys.SetFat32Split(true);
        EXPECT_EQ(BackSet, c.during) << c.fs.toStdString() << int(c.before);
        sys.SetFat32Split(false);
        EXPECT_EQ(BackSet, c.after) << c.fs.toStdString() << int(c.before);
    }
    // Removes the callback, so that no later test gets the answer of the last case.
    SplitTicked = nullptr;
    BackSet = seComp;
}

TEST(Scan, BuildsTheInventoryOfTheScriptedSystem)
{
    ScanGuard guard;
    ScriptedRunner r;
    RecordingDialogs dialogs;
    scriptSystem(r);
    QList<QPair<int, int>> steps;
    TScanProgress progress;
    // Notes the progress calls in the order they arrive, as pairs of kind and value, so the
    // comparison below covers their order as well as their number.
    progress.count = [&](TUpdateType kind, int value) { steps.append({int(kind), value}); };
    const int systems = scanSystem(progress);
    EXPECT_EQ(systems, 6);
    ASSERT_NE(DriveList, nullptr);
    ASSERT_NE(SysInfo, nullptr);

    QStringList names;
    for (const auto &d : *DriveList) names << d->DevName;
    EXPECT_EQ(names, QStringList({"sda", "sdb", "sdc", "nvme0n1", "mmcblk0"}));

    TDrive *sda = DriveList->Items(0);
    EXPECT_EQ(sda->PartCount, 4);
    ASSERT_EQ(sda->Parts.Count(), 4);
    // List positions are not partition numbers: the fourth entry of sda is partition 10.
    EXPECT_EQ(sda->Parts[3]->Number, "10");
    EXPECT_EQ(sda->Parts[3]->DevPrefix, "sda");
    EXPECT_TRUE(sda->BootDrive);
    EXPECT_TRUE(sda->Parts[1]->RootFs);
    EXPECT_EQ(sda->Parts[1]->OsName, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(sda->Parts[1]->UsedBlocks, 250);

    TDrive *sdc = DriveList->Items(2);
    EXPECT_EQ(sdc->Parts.Count(), 0);
    EXPECT_EQ(sdc->PartCount, 0);

    TDrive *nvme = DriveList->Items(3);
    ASSERT_EQ(nvme->Parts.Count(), 3);
    EXPECT_EQ(nvme->Parts[2]->DevPrefix, "nvme0n1p");
    EXPECT_EQ(nvme->Parts[2]->Number, "3");
    EXPECT_EQ(nvme->Parts[2]->SectorSize, 4096);
    EXPECT_EQ(nvme->Parts[2]->SizeBlocks, 488267776);
    EXPECT_EQ(nvme->Parts[2]->OsName, "Windows 11");
    EXPECT_FALSE(nvme->BootDrive);

    TDrive *card = DriveList->Items(4);
    EXPECT_EQ(card->TableType, "loop");
    EXPECT_EQ(card->PartCount, 1);
    ASSERT_EQ(card->Parts.Count(), 1);
    // A file system on the whole card, without a table, is kept as one partition with number 0, so
    // the drive still has an entry that can be picked. The prefix is built as for other drives.
    EXPECT_EQ(card->Parts[0]->Number, "0");
    EXPECT_EQ(card->Parts[0]->DevPrefix, "mmcblk0p");
    EXPECT_EQ(card->Parts[0]->SizeBlocks, 31166976);
    EXPECT_EQ(card->Parts[0]->FsType, "fat32");

    // Progress: drives 0..5, partitions 0..12, then the systems.
    QList<QPair<int, int>> want = {{0, 0}, {1, 0}};
    for (int i = 1; i <= 5; ++i) want.append({0, i});
    // Twelve is the total over all drives: 4 on sda, 4 on sdb, none on sdc, 3 on nvme0n1 and 1 on
    // the card. Partitions are counted on across drives, not from 1 for each.
    for (int i = 1; i <= 12; ++i) want.append({1, i});
    want.append({2, 6});
    EXPECT_EQ(steps, want);

    // Measured through read-only mounts: sda1, sdb1, sdb6, sda10, nvme0n1p3
    // and the card (sda2 is the running system, swap and the rest are not).
    int mounts = 0;
    // Goes through all recorded commands, so a single mount without -r fails the test. Measuring
    // must not write to the user's partitions.
    for (const QString &c : r.commands())
        if (c.startsWith("pkexec mount ")) {
            ++mounts;
            EXPECT_TRUE(c.startsWith("pkexec mount -r ")) << c.toStdString();
        }
    EXPECT_EQ(mounts, 6);
    // The ext4 one without replaying its journal.
    EXPECT_EQ(r.count("pkexec mount -r -o noload  /dev/sdb1 /mnt/wrenbolt/sdb1"), 1);

    // A second scan builds all-new objects.
    const TSystem *first = DriveList;
    const TDrive *firstDrive = DriveList->Items(0);
    const TPart *firstPart = firstDrive->Parts[0];
    scanSystem();
    EXPECT_NE(DriveList, first);
    EXPECT_NE(DriveList->Items(0), firstDrive);
    EXPECT_NE(DriveList->Items(0)->Parts[0], firstPart);
    // Still five, so the second scan did not add its drives to the list of the first.
    EXPECT_EQ(DriveList->Count(), 5);
}

TEST(Scan, NoDrivesWhenAuthorisationIsRefused)
{
    // Nothing is scripted for the runner, so the scan gets no tool output. It still has to leave
    // an empty inventory and a SysInfo behind, not null pointers, and to stay silent.
    ScanGuard guard;
    ScriptedRunner r;
    RecordingDialogs dialogs;
    EXPECT_EQ(scanSystem(), 0);
    ASSERT_NE(DriveList, nullptr);
    EXPECT_EQ(DriveList->Count(), 0);
    EXPECT_EQ(SysInfo->DriveTotal, 0);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

namespace {

// A runner that answers every command of a captured layout folder with the
// output captured for it (the first capture of a command: not mounted).
void scriptCapture(ScriptedRunner &r, const QString &dir)
{
    // Each line holds a file name, a tab and the command whose output is in that file. The section
    // from field 1 on keeps any further tabs as part of the command.
    for (const QString &line : fixtureText(dir + "/commands.txt").split(u'\n')) {
        const QString file = line.section(u'\t', 0, 0);
        const QString command = line.section(u'\t', 1);
        // Captures taken with partitions mounted or swap in use are passed over, since the scan
        // below expects empty mount points.
        if (file.isEmpty() || command.isEmpty() || file.contains("-mounted") || file.contains("-swapon"))
            continue;
        const QByteArray text = fixture(dir + "/" + file);
        ScriptedAnswer a;
        (file.endsWith(".stderr") ? a.err : a.out) = text;
        r.on(command, a);
    }
    // Matched by pattern because the device in the command varies; a bare newline means that it
    // has no mount point.
    r.onMatch("^pkexec lsblk -nio mountpoint", {"\n", {}});
    r.onMatch("^pkexec (os-prober|df)", {"\n", {}});
}

// df's "used" column of a captured line; -1 when df listed nothing.
int64_t capturedUsed(const QString &dir, const QString &device)
{
    // Runs of blanks are reduced to one before the split, so "/dev/x 1000 250 750" gives 250 from
    // the third field. An empty text splits into one empty field and ends up as -1.
    const QStringList f = fixtureText(dir + "/df-" + device + ".txt").simplified().split(u' ');
    return f.size() > 2 ? f[2].toLongLong() : -1;
}

} // namespace

TEST(RealCaptures, ScanOfEachCapturedLayout)
{
    struct Part { QString number, kind, fs, label, name, flags; };
    struct Layout { QString dir, table; int sector; QList<Part> parts; } layouts[] = {
        {"laptop", "gpt", 512,
         {{"1", "primary", "fat32", "EFI", "EFI", "boot, esp"},
          {"2", "primary", "ext4", "root", "root", ""},
          {"3", "primary", "ext4", "home", "home", ""},
          {"4", "primary", "ntfs", "DATA", "data", "msftdata"},
          {"5", "primary", "swap", "swap", "swap", "swap"}}},
        {"oldpc", "msdos", 512,
         {{"1", "primary", "ntfs", "WINXP", "", "boot"},
          {"2", "primary", "ext2", "oldboot", "", ""},
          {"3", "extended", "unknown", "", "", ""},
          {"5", "logical", "ext4", "oldroot", "", ""},
          {"6", "logical", "swap", "oldswap", "", "swap"},
          {"7", "logical", "fat32", "SHARED", "", "lba"}}},
        {"sector4k", "gpt", 4096,
         {{"1", "primary", "unknown", "", "bios", "bios_grub"},
          {"2", "primary", "xfs", "xfsdata", "xfs", ""},
          {"3", "primary", "btrfs", "btrdata", "btrfs", ""},
          {"4", "primary", "exfat", "EXF", "exfat", "msftdata"},
          {"5", "primary", "fat32", "FAT4K", "fat", "msftdata"}}},
        {"whole", "loop", 512, {{"0", "primary", "ext4", "wholedisk", "", ""}}},
        {"blank", "unknown", 512, {}},
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.dir.toStdString());
        ScanGuard guard;
        ScriptedRunner r;
        RecordingDialogs dialogs;
        scriptCapture(r, l.dir);
        // The drive's name is read from the capture, since loop numbers differ from one capture to
        // the next.
        const QString name = fixtureText(l.dir + "/drive.txt").trimmed();
        scanSystem();
        ASSERT_EQ(DriveList->Count(), 1);
        const TDrive *d = DriveList->Items(0);
        EXPECT_EQ(d->DevName, name);
        EXPECT_EQ(d->TableType, l.table);
        EXPECT_EQ(d->SectorSize, l.sector);
        EXPECT_EQ(d->Model, "Loopback device");
        // The captured size is in 512-byte units and SizeBlocks in KiB, hence the half. This holds
        // for the layout with 4096-byte sectors too.
        EXPECT_EQ(d->SizeBlocks, fixtureText(l.dir + "/size.txt").trimmed().toLongLong() / 2);
        // Has to stop the test on a mismatch, as the loop below uses the same index for both
        // lists.
        ASSERT_EQ(d->Parts.Count(), l.parts.size());
        int warnings = 0;
        for (int j = 0; j < l.parts.size(); ++j) {
            const TPart *p = d->Parts[j];
            const Part &w = l.parts[j];
            SCOPED_TRACE(p->Name().toStdString());
            EXPECT_EQ(p->Number, w.number);
            EXPECT_EQ(p->PartType, w.kind);
            EXPECT_EQ(p->FsType, w.fs);
            EXPECT_EQ(p->FsLabel, w.label);
            EXPECT_EQ(p->PartName, w.name);
            EXPECT_EQ(p->Flags, w.flags);
            EXPECT_EQ(p->MountPoint, "");
            EXPECT_GT(p->SizeBlocks, 0);
            // An extended partition just holds the logical ones, so it counts as 0 used and their
            // data is not counted twice.
            if (w.kind == "extended") {
                EXPECT_EQ(p->UsedBlocks, 0);
            } else if (w.fs == "unknown") {
                // What is in an unknown file system cannot be told, so the whole partition counts
                // as used. Unlike a failed measurement, this adds no message to the expected
                // count.
                EXPECT_EQ(p->UsedBlocks, p->SizeBlocks);
            } else if (w.fs != "swap") {
                const int64_t used = capturedUsed(l.dir, p->DeviceName());
                if (used < 0) ++warnings; // df could not measure it: full
                EXPECT_EQ(p->UsedBlocks, used < 0 ? p->SizeBlocks : used);
            }
        }
        // One message for each partition that df could not measure, and none for swap, extended or
        // unknown ones.
        EXPECT_EQ(dialogs.messages.size(), warnings);
        // Without a table the file system takes up the whole drive, so both sizes have to agree.
        if (l.dir == "whole") EXPECT_EQ(d->Parts[0]->SizeBlocks, d->SizeBlocks);
        if (l.dir == "laptop") EXPECT_EQ(d->Parts[4]->Uuid, "0a1b2c3d-1111-4222-8333-444455556666");
    }
}
