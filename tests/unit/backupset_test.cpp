// The files of a backup set: partition entries written and read, whole
// description files round-tripped through the reader with real sfdisk
// dumps, the reader's rules, bad input that must leave the last set intact,
// the note file and the verify log header.
#include "backupset.h"
#include "drives.h"
#include "il8nstrings.h"
#include "partitions.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"
#include "utilities.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Creates the file or replaces its content, and the destructor of f closes and flushes it before
// the caller goes on, so a reader started next sees all the bytes. ASSERT_TRUE returns from this
// helper alone: after a failed open the test is marked failed but keeps running.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

// Gives an empty array both for a file that cannot be opened and for an empty one, so a check
// against this result does not tell the two apart.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The reader under test works through globals: it takes its path from RestoreFile and leaves its
// result in BackupDrive, BackupDate, RestoreBackSet and RestoreCompressor. SetUp and TearDown
// reset most of these, so that one test does not see the set another one read.
class BackupSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sizes and percentages are compared as literal text, such as "499GB", so the number
        // format is fixed here instead of depending on the machine.
        setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(dir.isValid());
        // A test may rely on starting without a set: the one for missing companions expects
        // BackupDrive to be still null after its first, failed reading.
        freeBackupDrive();
        BackupDate.clear();
        RestoreBackSet = seNone;
    }
    void TearDown() override
    {
        freeBackupDrive();
        RestoreFile.clear();
        // Put back here as well as in the test that changes it, because a failing ASSERT leaves a
        // test body early and would skip the line there.
        DriveList = savedList;
    }
    QString path(const QString &name) const { return dir.path() + "/" + name; }

    // A set whose dump is the fixture and whose description is text.
    QString makeSet(const QString &name, const QString &dumpFixture, const QByteArray &text)
    {
        // The dump's path comes from sfdiskFileName, not from a literal, so it lies where the
        // reader looks for the companion of this description. Tests that need a damaged dump write
        // over it after this call.
        const QString file = path(name);
        writeFile(file, text);
        writeFile(sfdiskFileName(file), fixture("engine/" + dumpFixture));
        return file;
    }

    // The directory and all sets in it are removed when the fixture object is destroyed; each test
    // gets its own.
    QTemporaryDir dir;
    // Collects the messages the code under test shows, so that a test can count them, read their
    // lines, or require that there were none.
    RecordingDialogs dialogs;
    // Taken while the fixture is constructed, before a test body can point DriveList at a system
    // of its own.
    TSystem *savedList = DriveList;
};

// The drive of the laptop fixture as the scan would see it.
std::unique_ptr<TDrive> laptopDrive()
{
    auto d = std::make_unique<TDrive>();
    d->SectorSize = 512;
    // EXPECT and not ASSERT, because ASSERT expands to a plain return and this function has to
    // return a drive.
    EXPECT_TRUE(d->Readsfdisk(QStringLiteral(WRENBOLT_FIXTURES) + "/engine/laptop.sfdisk"));
    d->Model = "QEMU HARDDISK";
    d->Serial = "QM0001";
    struct F {
        const char *fs, *name, *label, *flags, *os;
        int64_t used;
        bool selected;
    };
    // Row i goes to Parts[i], so the rows must keep the order of the partitions in the dump. The
    // "home" row is deliberately uneven: 90000 used blocks but not selected, which must come back
    // from a written set as 0 blocks and not selected.
    const F f[] = {{"fat32", "EFI System Partition", "EFI", "boot, esp", "", 2000, true},
                   {"ext4", "", "root", "", "Debian GNU/Linux 12 (bookworm)", 300000, true},
                   {"ext4", "home", "", "", "", 90000, false},
                   {"ntfs", "data", "DATA", "msftdata", "Windows 10", 5000, true},
                   {"swap", "swap", "", "", "", 0, true}};
    for (int i = 0; i < 5; ++i) {
        TPart *p = d->Parts[i];
        p->FsType = f[i].fs;
        p->PartName = f[i].name;
        p->FsLabel = f[i].label;
        p->Flags = f[i].flags;
        p->OsName = f[i].os;
        p->UsedBlocks = f[i].used;
        p->Selected = f[i].selected;
        // Derived from the flags, as the reader is expected to find it again: "boot, esp" gives
        // true, "msftdata" gives false.
        p->EfiPart = p->Flags.contains("esp");
    }
    // The fifth partition is the swap area. Its UUID must have the full 8-4-4-4-12 form, since the
    // reader refuses a set whose swap UUID has any other.
    d->Parts[4]->Uuid = "0a1b2c3d-1111-4222-8333-444455556666";
    return d;
}

// The msdos counterpart of laptopDrive: it adds partition types, an extended partition without a
// filesystem, logical partitions, and a label with a colon in it, the character that separates the
// fields of a Partition line.
std::unique_ptr<TDrive> oldpcDrive()
{
    auto d = std::make_unique<TDrive>();
    EXPECT_TRUE(d->Readsfdisk(QStringLiteral(WRENBOLT_FIXTURES) + "/engine/oldpc.sfdisk"));
    d->Model = "Old PC disk";
    struct F {
        const char *fs, *type, *label, *flags;
        int64_t used;
    };
    const F f[] = {{"ntfs", "primary", "WINXP", "boot", 150000},
                   {"ext2", "primary", "oldboot", "", 20000},
                   {"", "extended", "", "", 0},
                   {"ext4", "logical", "oldroot", "", 100000},
                   {"swap", "logical", "oldswap", "", 0},
                   {"fat32", "logical", "SHA:RED", "lba", 1000}};
    for (int i = 0; i < 6; ++i) {
        TPart *p = d->Parts[i];
        p->FsType = f[i].fs;
        p->PartType = f[i].type;
        p->FsLabel = f[i].label;
        p->Flags = f[i].flags;
        p->UsedBlocks = f[i].used;
        // Everything is selected here, so in the round trip a partition of this drive with an
        // image can be missing from the set for one reason alone: its name is in the failed list.
        p->Selected = true;
    }
    d->Parts[4]->Uuid = "37ba64a3-0a08-44e0-be97-149e41288e1e";
    return d;
}

} // namespace

TEST(BackupLine, TextsOfEachKind)
{
    // This test has no fixture whose SetUp would fix the number format, so it does that itself.
    setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    TPart p;
    p.DevPrefix = "sda";
    p.Number = "1";
    p.FsType = "fat32";
    p.PartName = "EFI System Partition";
    // Blocks are 1024 bytes while the printed units are decimal: 524288 * 1024 = 536870912 bytes,
    // shown as 537MB. 10486 of 524288 blocks is just over 2%.
    p.SizeBlocks = 524288;
    p.UsedBlocks = 10486;
    p.Flags = "boot, esp";
    EXPECT_EQ(p.BackupLine("gpt"), "sda1 : fat32 : EFI System Partition : 537MB : 2% used : Flags-boot, esp");
    p.Number = "2";
    p.FsType = "ext4";
    p.PartName.clear();
    p.Flags.clear();
    p.SizeBlocks = 487304688;
    // The integer division drops the fraction: 487304688 * 35 / 100 gives 170556640, a hair under
    // 35%. The expected "35% used" therefore also shows that the percentage is rounded; cutting it
    // off would print 34%.
    p.UsedBlocks = p.SizeBlocks * 35 / 100;
    p.FsLabel = "root";
    p.OsName = "Ubuntu 22.04";
    // On gpt the third field is the partition name and stays as an empty field when there is none,
    // so the fields after it keep their places. On msdos the same field carries the partition
    // type, here "primary", which p has without the test setting it.
    EXPECT_EQ(p.BackupLine("gpt"), "sda2 : ext4 :  : 499GB : 35% used [root] *Ubuntu 22.04*");
    EXPECT_EQ(p.BackupLine("msdos"), "sda2 : ext4 : primary : 499GB : 35% used [root] *Ubuntu 22.04*");
    p.SizeBlocks = 0; // no division by zero
    EXPECT_EQ(p.BackupLine("gpt"), "sda2 : ext4 :  : 0MB : 0% used [root] *Ubuntu 22.04*");
    TPart s;
    s.DevPrefix = "sda";
    s.Number = "3";
    s.FsType = "swap";
    s.Uuid = "0a1b2c3d-1111-4222-8333-444455556666";
    // Without a label a swap line ends after the UUID: no size and no percentage follow.
    EXPECT_EQ(s.BackupLine("gpt"), "sda3 : swap : 0a1b2c3d-1111-4222-8333-444455556666");
    // A label goes in the fields where every reader looks for one; the
    // UUID stays the third.
    s.FsLabel = "my swap";
    // 1048576 blocks of 1024 bytes are 1073741824 bytes, shown as 1GB. Size and percentage appear
    // here because the label stands after them.
    s.SizeBlocks = 1048576;
    EXPECT_EQ(s.BackupLine("gpt"), "sda3 : swap : 0a1b2c3d-1111-4222-8333-444455556666 : 1GB : 0% used [my swap]");
    EXPECT_EQ(s.BackupLine("msdos"), "sda3 : swap : 0a1b2c3d-1111-4222-8333-444455556666 : 1GB : 0% used [my swap]");
    // A name no backup records is written as unknown: its image is the raw
    // copy partclone.dd makes of any such partition.
    for (const char *fs : {"reiser4", "", "dd", "ext4;reboot", "vfat"}) {
        // SizeBlocks is still 0 from the division check above, hence "0MB : 0% used" in these
        // lines although UsedBlocks is not 0.
        p.FsType = fs;
        EXPECT_EQ(p.BackupLine("gpt"), "sda2 : unknown :  : 0MB : 0% used [root] *Ubuntu 22.04*") << fs;
    }
    // The counterpart of the loop above: names that are recorded must pass through unchanged,
    // including ones partclone has no imager of its own for, such as jfs.
    for (const char *fs : {"ext2", "xfs", "fat16", "exfat", "jfs", "LVM2_member", "unknown"}) {
        p.FsType = fs;
        EXPECT_EQ(p.BackupLine("gpt"), "sda2 : " + QString(fs) + " :  : 0MB : 0% used [root] *Ubuntu 22.04*") << fs;
    }
    TPart e;
    e.DevPrefix = "sda";
    e.Number = "4";
    e.PartType = "extended";
    // An extended partition is a container: its line stops after the type, and its empty FsType is
    // not turned into "unknown" as it would be for another partition.
    EXPECT_EQ(e.BackupLine("msdos"), "sda4 : extended");
}

TEST(ReadBackupLine, ExamplesAndEdgeCases)
{
    // One pair of lines and what must be read from it. table and number matter besides the text:
    // they decide whether a partition without a written type is primary or logical. used is
    // compared for lines that are accepted.
    struct Case {
        const char *table, *number, *line, *blocks;
        bool ok, selected, efi;
        int64_t used;
        const char *fs, *partName, *partType, *label, *os, *flags, *uuid;
    };
    // Some rules show by comparing rows. The esp flag makes an EFI partition on fat32 but not on
    // ntfs. An ext4 partition with 0 blocks is not selected, while swap and extended stay selected
    // with 0, having no image. On gpt the third field is the name, with "none" read as empty; on
    // msdos it is the type. The label "[A:B]" is split at its colon, so "A" is what remains.
    const Case cases[] = {
        {"gpt", "1", "Partition:sda1 : fat32 : EFI System Partition : 537MB : 2% used : Flags-boot, esp",
         "Blocks:sda1,10486", true, true, true, 10486, "fat32", "EFI System Partition", "primary", "", "", "boot, esp", ""},
        {"gpt", "1", "Partition:sda1 : ntfs : x : 537MB : 2% used : Flags-boot, esp", "Blocks:sda1,5",
         true, true, false, 5, "ntfs", "x", "primary", "", "", "boot, esp", ""},
        {"gpt", "2", "Partition:sda2 : ext4 :  : 499GB : 35% used [root] *Ubuntu 22.04*", "Blocks:sda2,512",
         true, true, false, 512, "ext4", "", "primary", "root", "Ubuntu 22.04", "", ""},
        {"gpt", "2", "Partition:sda2 : ntfs : data : 2GB : 9% used [D] : Flags-msftdata *Windows 10*",
         "Blocks:sda2,7", true, true, false, 7, "ntfs", "data", "primary", "D", "Windows 10", "msftdata", ""},
        // Not in the set; used larger than the size is cut.
        {"gpt", "3", "Partition:sda3 : ext4 : home : 1GB : 0% used", "Blocks:sda3,0", true, false, false,
         0, "ext4", "home", "primary", "", "", "", ""},
        {"gpt", "3", "Partition:sda3 : ext4 : home : 1GB : 300% used", "Blocks:sda3,999999999", true,
         true, false, 1000, "ext4", "home", "primary", "", "", "", ""},
        // Swap keeps its UUID and stays selected with 0 blocks; logical on
        // msdos above number 4.
        {"gpt", "5", "Partition:sda5 : swap : 0a1b2c3d-1111-4222-8333-444455556666", "Blocks:sda5,0",
         true, true, false, 0, "swap", "", "primary", "", "", "", "0a1b2c3d-1111-4222-8333-444455556666"},
        {"msdos", "6", "Partition:sda6 : swap : 37ba", "Blocks:sda6,0", true, true, false, 0, "swap", "",
         "logical", "", "", "", "37ba"},
        {"msdos", "6", "Partition:sda6 : swap : 37ba : 1074MB : 0% used [my swap]", "Blocks:sda6,0", true, true,
         false, 0, "swap", "", "logical", "my swap", "", "", "37ba"},
        {"msdos", "3", "Partition:sda3 : extended", "Blocks:sda3,0", true, true, false, 0, "", "",
         "extended", "", "", "", ""},
        {"msdos", "5", "Partition:sda5 : ext4 : logical : 1GB : 5% used [r]", "Blocks:sda5,50", true,
         true, false, 50, "ext4", "", "logical", "r", "", "", ""},
        {"gpt", "4", "Partition:sda4 : <unknown> : none : 1GB : 100% used", "Blocks:sda4,1000", true,
         true, false, 1000, "unknown", "", "primary", "", "", "", ""},
        // A label with a colon gives eight fields: no flags are read.
        {"gpt", "1", "Partition:sda1 : fat32 : n : 1GB : 1% used [A:B] : Flags-boot, esp", "Blocks:sda1,9",
         true, true, false, 9, "fat32", "n", "primary", "A", "", "", ""},
        // Numbers that are not numbers, and a blocks line of another partition.
        {"gpt", "1", "Partition:sda1 : ext4 : n : 1GB : 1% used", "Blocks:sda1,12x", false, true, false,
         0, "ext4", "n", "primary", "", "", "", ""},
        {"gpt", "1", "Partition:sda1 : ext4 : n : 1GB : 1% used", "Blocks:sda2,12", false, true, false,
         0, "ext4", "n", "primary", "", "", "", ""},
        {"gpt", "1", "Partition:sda1 : ext4 : n : 1GB : 1% used", "", false, true, false, 0, "ext4", "n",
         "primary", "", "", "", ""},
    };
    for (const Case &c : cases) {
        TPart p;
        p.DevPrefix = "sda";
        p.Number = c.number;
        p.SizeBlocks = 1000;
        // The size comes from the partition, not from the text of the line. With 1000 blocks the
        // used count 999999999 is cut to 1000; the lines with the big sizes need more room, or
        // 10486 would be cut as well.
        if (QByteArray(c.line).contains("499GB") || QByteArray(c.line).contains("537MB"))
            p.SizeBlocks = 1 << 30;
        const std::string what = c.line;
        EXPECT_EQ(p.ReadBackupLine(c.table, c.line, c.blocks), c.ok) << what;
        EXPECT_EQ(p.Selected, c.selected) << what;
        EXPECT_EQ(p.EfiPart, c.efi) << what;
        // A refused blocks line leaves no count worth checking. The texts are still compared: they
        // are read from the Partition line even when the Blocks line that belongs to it is bad.
        if (c.ok) EXPECT_EQ(p.UsedBlocks, c.used) << what;
        EXPECT_EQ(p.FsType, c.fs) << what;
        EXPECT_EQ(p.PartName, c.partName) << what;
        EXPECT_EQ(p.PartType, c.partType) << what;
        EXPECT_EQ(p.FsLabel, c.label) << what;
        EXPECT_EQ(p.OsName, c.os) << what;
        EXPECT_EQ(p.Flags, c.flags) << what;
        EXPECT_EQ(p.Uuid, c.uuid) << what;
    }
}

TEST_F(BackupSetTest, GptAndMsdosSetsRoundTrip)
{
    for (int kind = 0; kind < 2; ++kind) {
        std::unique_ptr<TDrive> src = kind == 0 ? laptopDrive() : oldpcDrive();
        const QString dumpName = kind == 0 ? "laptop.sfdisk" : "oldpc.sfdisk";
        // Runs through the four TBackSet values twice, first with gzip, then with zstd: combo 6 is
        // set value 2 with zstd. The file name carries kind and combo, so the sixteen sets do not
        // overwrite one another.
        for (int combo = 0; combo < 8; ++combo) {
            const TBackSet set = TBackSet(combo % 4);
            const TCompressor compressor = combo < 4 ? cmGzip : cmZstd;
            const QString file = path(QString("rt%1-%2.backup").arg(kind).arg(combo));
            // WriteBackupFile is given the description's path; the dump next to it is supplied by
            // the test, because the reader takes the start and size of the partitions from there.
            writeFile(sfdiskFileName(file), fixture("engine/" + dumpName));
            // The step of the third partition failed: recorded as not in the set.
            const QStringList failed{src->Parts[1]->Name()};
            ASSERT_TRUE(WriteBackupFile(file, *src, set, failed, compressor));
            // The text ends with a line feed, so split leaves an empty last element. That is why
            // "End" is looked for at size() - 2 below.
            const QStringList written = QString::fromUtf8(readFile(file)).split('\n');
            EXPECT_EQ(written.value(1), "Version:" + QString::number(WRENBOLT_VERSION_NUMBER));
            EXPECT_EQ(written.value(2), "Part table:YES");
            // Only a compressed zstd set names its compressor, right after
            // "Split files:"; every other set reads as before.
            const bool zstdLine = (set & seComp) && compressor == cmZstd;
            // Index 5 is the line after "Split files:". It holds "Model:" in a set that names no
            // compressor, so the comparison must then be false.
            EXPECT_EQ(written.value(5) == "Compressor:zstd", zstdLine);
            EXPECT_EQ(written.filter("Compressor:").size(), zstdLine ? 1 : 0);
            // Date, version, part table, compression, split files, model, serial and sector size
            // take indexes 0 to 7, which puts the mount point at 8. A compressor line moves it to
            // 9.
            EXPECT_EQ(written.value(zstdLine ? 9 : 8), "Mount point:" + src->DevName);
            EXPECT_EQ(written.value(written.size() - 2), "End");
            EXPECT_TRUE(written.last().isEmpty()); // every line ends with a line feed

            // ReadBackupFile has no path argument; it reads the set RestoreFile names.
            RestoreFile = file;
            ASSERT_TRUE(ReadBackupFile(true)) << file.toStdString();
            // ASSERT, because the lines below dereference BackupDrive. The count of partitions is
            // asserted for the same reason before the loop indexes both lists.
            ASSERT_NE(BackupDrive, nullptr);
            EXPECT_EQ(RestoreBackSet, set);
            // An uncompressed set made with cmZstd comes back as cmGzip: without a "Compressor:"
            // line the reader falls back to gzip, and that line is written for compressed sets
            // alone.
            EXPECT_EQ(RestoreCompressor, zstdLine ? cmZstd : cmGzip);
            EXPECT_EQ(BackupDate, written.first());
            EXPECT_EQ(BackupDrive->Model, src->Model);
            EXPECT_EQ(BackupDrive->Serial, src->Serial);
            EXPECT_EQ(BackupDrive->SectorSize, src->SectorSize);
            EXPECT_EQ(BackupDrive->DevName, src->DevName);
            EXPECT_EQ(BackupDrive->TableType, src->TableType);
            ASSERT_EQ(BackupDrive->Parts.Count(), src->Parts.Count());
            for (int i = 0; i < src->Parts.Count(); ++i) {
                const TPart *a = src->Parts[i];
                const TPart *b = BackupDrive->Parts[i];
                const std::string what = a->Name().toStdString() + " set " + std::to_string(set);
                const bool noImage = a->FsType == "swap" || a->PartType == "extended";
                // Swap and extended partitions have no image that could be missing, so they count
                // as in the set. Of the others, Parts[1] is left out because its name is in
                // failed, and on the laptop "home" because it was not selected. Both must come
                // back with 0 used blocks.
                const bool inSet = noImage || (a->Selected && !failed.contains(a->Name()));
                EXPECT_EQ(b->Selected, inSet) << what;
                EXPECT_EQ(b->UsedBlocks, inSet ? a->UsedBlocks : 0) << what;
                EXPECT_EQ(b->FsType, a->FsType) << what;
                EXPECT_EQ(b->PartType, a->PartType) << what;
                EXPECT_EQ(b->Start, a->Start) << what;
                EXPECT_EQ(b->SizeBlocks, a->SizeBlocks) << what;
                if (a->FsType == "swap") {
                    EXPECT_EQ(b->Uuid, a->Uuid) << what;
                    EXPECT_EQ(b->FsLabel, a->FsLabel) << what; // "oldswap" on the old PC
                    // The checks below do not apply to swap: its third field is the UUID, and its
                    // line carries no name, system or flags.
                    continue;
                }
                // Left out for msdos, where the third field holds the partition type, so a name
                // could not come back from it.
                if (src->TableType == "gpt") EXPECT_EQ(b->PartName, a->PartName) << what;
                // "SHA:RED" holds a colon: written as "SHA;RED", so that the
                // fields after it (the flags) stay where the reader looks.
                EXPECT_EQ(b->FsLabel, a->FsLabel == "SHA:RED" ? "SHA;RED" : a->FsLabel) << what;
                EXPECT_EQ(b->OsName, a->OsName) << what;
                EXPECT_EQ(b->Flags, a->Flags) << what;
                EXPECT_EQ(b->EfiPart, a->EfiPart) << what;
            }
        }
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// Labels, GPT names and system names the user's drives may have: a line
// break, a tab, other control characters, " : ", "Blocks:", the reader's
// own marks. Every partition comes back with its blocks, type and flags;
// the texts come back without the characters that would break the line.
TEST_F(BackupSetTest, AwkwardLabelsAndNamesRoundTrip)
{
    struct Awkward { QString label, name, os, label2, name2, os2; };
    // Control characters and U+2028 become a space and ":" becomes ";". Inside a label "]" and "*"
    // turn into ")" and "+", as they would close the label or open a system name. The last row
    // shows that a label keeps its leading spaces while a name that is nothing but a space comes
    // back empty. "Win\x01" "dows" is two literals because the "d" would otherwise be read as a
    // further hex digit.
    const Awkward cases[] = {
        {"two\nlines", "EFI\nSystem", "Debian\nGNU", "two lines", "EFI System", "Debian GNU"},
        {"tab\there", "a\tb", "Win\x01" "dows", "tab here", "a b", "Win dows"},
        {"a : b", "x : y", "OS : 1", "a ; b", "x ; y", "OS ; 1"},
        {"Blocks:sda1,999", "Partition:sda9", "End", "Blocks;sda1,999", "Partition;sda9", "End"},
        {"odd]*label", "[name]", "star*os", "odd)+label", "[name]", "star+os"},
        {"\r\x1b[1m", "\u2028", "", "  [1m", "", ""},
    };
    int n = 0;
    for (const Awkward &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        std::unique_ptr<TDrive> src = laptopDrive();
        // The first partition keeps its ordinary texts, so it also shows that awkward neighbours
        // do not disturb a plain entry. The swap area gets the label only, having no field for the
        // other two.
        for (TPart *p : {src->Parts[1], src->Parts[2], src->Parts[3]}) {
            p->FsLabel = c.label;
            p->PartName = c.name;
            p->OsName = c.os;
        }
        src->Parts[4]->FsLabel = c.label; // the swap area's
        const QString file = path(QString("awk%1.backup").arg(n++));
        writeFile(sfdiskFileName(file), fixture("engine/laptop.sfdisk"));
        ASSERT_TRUE(WriteBackupFile(file, *src, seComp));
        const QStringList written = QString::fromUtf8(readFile(file)).split('\n');
        // Anchored at the line start, so text inside a label does not count. A label with a line
        // break or with "Blocks:sda1,999" in it must not produce a line of its own: five
        // partitions give exactly five lines of each kind.
        EXPECT_EQ(written.filter(QRegularExpression("^Partition:")).size(), src->Parts.Count());
        EXPECT_EQ(written.filter(QRegularExpression("^Blocks:")).size(), src->Parts.Count());
        RestoreFile = file;
        ASSERT_TRUE(ReadBackupFile(true)) << dialogs.messages.value(0).text().toStdString();
        ASSERT_EQ(BackupDrive->Parts.Count(), src->Parts.Count());
        for (int i = 0; i < src->Parts.Count(); ++i) {
            const TPart *a = src->Parts[i];
            const TPart *b = BackupDrive->Parts[i];
            // Shorter than the rule in the round trip above: this drive has no extended partition,
            // and no failed list was passed.
            const bool inSet = a->FsType == "swap" || a->Selected;
            EXPECT_EQ(b->Selected, inSet) << i;
            EXPECT_EQ(b->UsedBlocks, inSet ? a->UsedBlocks : 0) << i;
            EXPECT_EQ(b->FsType, a->FsType) << i;
            EXPECT_EQ(b->Flags, a->Flags) << i;
            if (i == 4) EXPECT_EQ(b->FsLabel, c.label2.isEmpty() ? a->FsLabel : c.label2);
            if (i == 4) EXPECT_EQ(b->Uuid, a->Uuid);
            // The texts were replaced in Parts[1] to Parts[3] only; the swap label has been
            // compared just above.
            if (i < 1 || i > 3) continue;
            EXPECT_EQ(b->FsLabel, c.label2) << i;
            EXPECT_EQ(b->PartName, c.name2) << i;
            EXPECT_EQ(b->OsName, c.os2) << i;
        }
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

namespace {

// A valid description for laptop.sfdisk that other tests damage one place at a time. Their
// expected line numbers count from 1 in this text: sector size is 8, mount point 9, and the
// Partition lines are the even ones from 10 to 18. A line added or removed here shifts all of
// those.
const QByteArray kLaptopText =
    "31 Dec 2024, 17:05\n"
    "Version:1\n"
    "Part table:YES\n"
    "Compression:YES\n"
    "Split files:NO\n"
    "Model:QEMU HARDDISK\n"
    "Serial:QM0001\n"
    "Sector size:512\n"
    "Mount point:sda\n"
    "Partition:loop8p1 : fat32 : EFI : 105MB : 2% used [EFI] : Flags-boot, esp\n"
    "Blocks:loop8p1,2000\n"
    "Partition:loop8p2 : ext4 : root : 419MB : 70% used [root] *Debian*\n"
    "Blocks:loop8p2,300000\n"
    "Partition:loop8p3 : ext4 : home : 315MB : 0% used [home]\n"
    "Blocks:loop8p3,0\n"
    "Partition:loop8p4 : ntfs : data : 210MB : 2% used [DATA]\n"
    "Blocks:loop8p4,5000\n"
    "Partition:loop8p5 : swap : 0a1b2c3d-1111-4222-8333-444455556666\n"
    "Blocks:loop8p5,0\n"
    "End\n";

// What must stay after a failed reading: the set read before.
struct Snapshot {
    // Kept for comparing addresses only; the snapshot does not own the drive.
    TDrive *drive;
    QString date, model, firstName;
    int parts;
    TBackSet set;
    static Snapshot take()
    {
        // Works without a set too: the texts are then empty and parts is -1, a value no real
        // partition count has.
        return {BackupDrive, BackupDate, BackupDrive ? BackupDrive->Model : QString(),
                BackupDrive && BackupDrive->Parts.Count() ? BackupDrive->Parts[0]->Name() : QString(),
                BackupDrive ? BackupDrive->Parts.Count() : -1, RestoreBackSet};
    }
    void expectSame(const std::string &what) const
    {
        // The same address shows that the drive was not exchanged for a new one; model, partition
        // count and first name below show that it was not changed in place either. The reader
        // therefore has to finish its checks before it touches any of these globals.
        EXPECT_EQ(BackupDrive, drive) << what;
        EXPECT_EQ(BackupDate, date) << what;
        EXPECT_EQ(RestoreBackSet, set) << what;
        ASSERT_NE(BackupDrive, nullptr) << what;
        EXPECT_EQ(BackupDrive->Model, model) << what;
        EXPECT_EQ(BackupDrive->Parts.Count(), parts) << what;
        EXPECT_EQ(BackupDrive->Parts[0]->Name(), firstName) << what;
    }
};

} // namespace

TEST_F(BackupSetTest, ReaderKeepsItsRules)
{
    // The first inserted line has "Model:" in its middle, not at its start, and must be ignored.
    // The second is another "Split files:" line with "Compression:NO" inside it.
    QByteArray text = kLaptopText;
    // Keys count only at the start of a line.
    text.replace("Serial:QM0001\n", "Serial:QM0001\n x Model:wrong\nSplit files:YES? no: Compression:NO\n");
    const QString file = makeSet("keys.backup", "laptop.sfdisk", text);
    RestoreFile = file;
    ASSERT_TRUE(ReadBackupFile(true));
    EXPECT_EQ(BackupDrive->Model, "QEMU HARDDISK");
    // Two things are needed for seBoth: the later "Split files:" line replaces the earlier NO, and
    // the "Compression:NO" within it does not switch off the YES read before.
    EXPECT_EQ(RestoreBackSet, seBoth); // "YES" anywhere in the split line
    // The drive's name comes from the "Mount point:" line, "sda", although the partitions of the
    // same set carry the dump's prefix "loop8p".
    EXPECT_EQ(BackupDrive->DevName, "sda");
    EXPECT_EQ(BackupDrive->Parts[0]->DevPrefix, "loop8p"); // from the dump
    EXPECT_TRUE(BackupDrive->Parts[0]->EfiPart);
    // Both have 0 blocks. For the ext4 partition that means it is not in the set; the swap area
    // stays selected, as it is made anew and needs no image.
    EXPECT_FALSE(BackupDrive->Parts[2]->Selected);
    EXPECT_TRUE(BackupDrive->Parts[4]->Selected);
    // Used blocks cut to the partition size.
    EXPECT_EQ(BackupDrive->Parts[1]->UsedBlocks, 300000);
    EXPECT_EQ(BackupDrive->FirstStart, 2048);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(BackupSetTest, SectorSizeFromTheFileOrTheDriveOfTheModel)
{
    QByteArray text = kLaptopText;
    // Without this line the reader has to get the sector size from somewhere else, which is what
    // the three readings below tell apart.
    text.replace("Sector size:512\n", "");
    const QString file = makeSet("nosize.backup", "laptop.sfdisk", text);
    RestoreFile = file;
    TSystem system;
    TDrive *present = system.Add();
    // Differs from the "sda" in the set, so a match can come from the model alone and not from the
    // device name.
    present->DevName = "sdc";
    present->Model = "QEMU HARDDISK";
    present->SectorSize = 4096;
    // system lives as long as this test body, so DriveList must be put back before the end of it.
    DriveList = &system;
    ASSERT_TRUE(ReadBackupFile(false));
    EXPECT_EQ(BackupDrive->SectorSize, 4096);
    // The dump counts in sectors: 204800 sectors of 4096 bytes are 819200 blocks of 1024 bytes.
    // With 512-byte sectors, as in the next reading, the same entry gives 102400.
    EXPECT_EQ(BackupDrive->Parts[0]->SizeBlocks, 204800 * 4);
    // The clone panel's box does not look for the drive.
    ASSERT_TRUE(ReadBackupFile(true));
    EXPECT_EQ(BackupDrive->SectorSize, 512);
    EXPECT_EQ(BackupDrive->Parts[0]->SizeBlocks, 102400);
    // No drive of that model: its message, then 512-byte sectors.
    present->Model = "other";
    ASSERT_TRUE(ReadBackupFile(false));
    EXPECT_EQ(BackupDrive->SectorSize, 512);
    // One message for three readings: neither the successful search nor the reading that does not
    // search may show any.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].caption, "Drive not found");
    DriveList = savedList;
}

TEST_F(BackupSetTest, CompanionsOfADoubleEndingAndMissingFiles)
{
    const QString file = path("laptop.backup.backup");
    writeFile(file, kLaptopText);
    RestoreFile = file;
    // The description is there and valid, but its dump is not. The message has to name the
    // companion that is missing, not the file the user picked.
    EXPECT_FALSE(ReadBackupFile(true));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].caption, "Cannot find the file");
    EXPECT_EQ(dialogs.messages[0].lines, QStringList({"Cannot find the file", path("laptop.sfdisk.sfdisk")}));
    EXPECT_EQ(BackupDrive, nullptr);
    writeFile(path("laptop.sfdisk.sfdisk"), fixture("engine/laptop.sfdisk"));
    EXPECT_TRUE(ReadBackupFile(true));
    // Every ".backup" in the name is replaced, not just the last, for each kind of companion.
    // Names built any other way would not find the files of such a set.
    EXPECT_EQ(noteFileName(file), path("laptop.note.txt.note.txt"));
    EXPECT_EQ(grubFileName(file), path("laptop.grub.grub"));
    EXPECT_EQ(imageFileName(file, "sda1"), path("laptop.sda1.img.sda1.img"));

    RestoreFile = path("gone.backup");
    // The set read successfully above is now the one in place, so this failure, unlike the first
    // one in this test, has something it must not destroy.
    const Snapshot before = Snapshot::take();
    EXPECT_FALSE(ReadBackupFile(true));
    EXPECT_EQ(dialogs.messages.last().lines.value(1), path("gone.backup"));
    before.expectSame("missing file");
}

TEST_F(BackupSetTest, BadInputLeavesTheLastSetInPlace)
{
    RestoreFile = makeSet("good.backup", "laptop.sfdisk", kLaptopText);
    ASSERT_TRUE(ReadBackupFile(true));
    const Snapshot before = Snapshot::take();

    struct Bad {
        const char *what;
        QByteArray text;
        const char *message; // a line the message must hold
    };
    // Ends right after the last Partition line. The reader takes the line that follows as the
    // Blocks line, finds an empty one, and so reports "" as the invalid integer.
    QByteArray cut = kLaptopText.left(kLaptopText.indexOf("Blocks:loop8p5"));
    QByteArray cutInside = kLaptopText;
    // The next Partition line moves up to where the Blocks line belongs. It is read as one and,
    // having the wrong start, is quoted in full in the message.
    cutInside.replace("Blocks:loop8p2,300000\n", "");
    QByteArray noNumber = kLaptopText;
    noNumber.replace("Sector size:512", "Sector size:5l2");
    QByteArray badBlocks = kLaptopText;
    // The number is everything after the first comma, so a thousands separator does not pass:
    // "5,000" is refused and is not read as 5 or 5000.
    badBlocks.replace("Blocks:loop8p4,5000", "Blocks:loop8p4,5,000");
    QByteArray unknownPart = kLaptopText;
    unknownPart.replace("Partition:loop8p4 ", "Partition:loop8p9 ");
    const Bad bad[] = {
        {"empty", "", "The backup description file is empty:"},
        {"cut after a Partition line", cut, "\"\" is an invalid integer"},
        {"Blocks line missing inside", cutInside, "\"Partition:loop8p3 : ext4 : home : 315MB : 0% used [home]\" is an invalid integer"},
        {"sector size not a number", noNumber, "\"5l2\" is an invalid integer"},
        {"blocks not a number", badBlocks, "\"5,000\" is an invalid integer"},
        {"partition not in the dump", unknownPart, "Could not find partition, mismatch between sfdisk and backup files:"},
    };
    for (const Bad &b : bad) {
        // Cleared each time so that the count below covers this case alone: one bad set must give
        // exactly one message.
        dialogs.messages.clear();
        RestoreFile = makeSet(QString("bad-%1.backup").arg(&b - bad), "laptop.sfdisk", b.text);
        EXPECT_FALSE(ReadBackupFile(true)) << b.what;
        ASSERT_EQ(dialogs.messages.size(), 1) << b.what;
        // contains on a string list compares whole lines, so the expected text must be a complete
        // line of the message.
        EXPECT_TRUE(dialogs.messages[0].lines.contains(b.message))
            << b.what << ": " << dialogs.messages[0].text().toStdString();
        before.expectSame(b.what);
    }
    // A dump with a size that is not a number.
    dialogs.messages.clear();
    RestoreFile = makeSet("baddump.backup", "laptop.sfdisk", kLaptopText);
    QByteArray dump = fixture("engine/laptop.sfdisk");
    dump.replace("size=      819200", "size=      8l9200");
    // makeSet has just written the intact fixture to this path; the damaged dump must come after
    // it. The description is good, so the failure can come from the dump alone.
    writeFile(sfdiskFileName(RestoreFile), dump);
    EXPECT_FALSE(ReadBackupFile(true));
    EXPECT_EQ(dialogs.messages.size(), 1);
    before.expectSame("bad dump");
}

// Values of a set that choose a device, a size or an identifier are taken
// only in their own form; any other refuses the set, naming file and line.
TEST_F(BackupSetTest, ValuesThatNameDevicesMustHaveTheirForm)
{
    RestoreFile = makeSet("good.backup", "laptop.sfdisk", kLaptopText);
    ASSERT_TRUE(ReadBackupFile(true));
    const Snapshot before = Snapshot::take();

    struct Bad {
        const char *what;
        bool inDump;           // the line is in the .sfdisk file
        const char *from, *to; // the change
        // Counted from 1, in the dump if inDump is set and otherwise in the description.
        int line;              // its line number
    };
    // The three sector sizes break the rule in different ways: 4000 is no power of two, 256 is
    // below 512 and 131072 is above 65536. The numbers 0 and 02 are digits yet refused, since a
    // partition number starts with 1 to 9.
    const Bad bad[] = {
        {"mount point with shell text", false, "Mount point:sda", "Mount point:sda;reboot", 9},
        {"mount point with a slash", false, "Mount point:sda", "Mount point:../sda", 9},
        {"empty mount point", false, "Mount point:sda", "Mount point:", 9},
        {"sector size 4000", false, "Sector size:512", "Sector size:4000", 8},
        {"sector size 256", false, "Sector size:512", "Sector size:256", 8},
        {"sector size 131072", false, "Sector size:512", "Sector size:131072", 8},
        {"swap UUID with shell text", false, "0a1b2c3d-1111-4222-8333-444455556666", "$(reboot)", 18},
        {"swap UUID cut short", false, "0a1b2c3d-1111-4222-8333-444455556666", "0a1b2c3d-1111-4222-8333", 18},
        {"partition not in the dump", false, "Partition:loop8p4 ", "Partition:loop8p9 ", 16},
        {"dump line without number", true, "/dev/loop8p2 :", "/dev/loop8 :", 9},
        {"dump number 0", true, "/dev/loop8p2 :", "/dev/loop8p0 :", 9},
        {"dump number with a leading 0", true, "/dev/loop8p2 :", "/dev/loop8p02 :", 9},
        {"dump line of another drive", true, "/dev/loop8p2 :", "/dev/sdb2 :", 9},
        {"dump device with shell text", true, "device: /dev/loop8", "device: /dev/loop8;reboot", 3},
    };
    for (const Bad &b : bad) {
        dialogs.messages.clear();
        QByteArray text = kLaptopText;
        QByteArray dump = fixture("engine/laptop.sfdisk");
        // Refers to the one text that gets the change; the other stays as it is, so the file named
        // in the message shows where the reader found the fault.
        QByteArray &changed = b.inDump ? dump : text;
        // If the fixture no longer held this text, replace would do nothing and the set would be
        // good. This check reports that as a fault of the test data.
        ASSERT_TRUE(changed.contains(b.from)) << b.what;
        changed.replace(b.from, b.to);
        RestoreFile = makeSet(QString("bad-%1.backup").arg(&b - bad), "laptop.sfdisk", text);
        writeFile(sfdiskFileName(RestoreFile), dump);
        EXPECT_FALSE(ReadBackupFile(true)) << b.what;
        ASSERT_EQ(dialogs.messages.size(), 1) << b.what;
        const QStringList lines = dialogs.messages[0].lines;
        // The message has the reason, the file, and "Line N: " with more text, in this order.
        // ASSERT keeps the indexes below in range.
        ASSERT_EQ(lines.size(), 3) << b.what;
        EXPECT_EQ(lines[1], b.inDump ? sfdiskFileName(RestoreFile) : RestoreFile) << b.what;
        EXPECT_TRUE(lines[2].startsWith(QString("Line %1: ").arg(b.line))) << b.what << ": " << lines[2].toStdString();
        before.expectSame(b.what);
    }
    // A power of two up to 65536 is a sector size.
    for (const char *size : {"4096", "65536"}) {
        QByteArray text = kLaptopText;
        text.replace("Sector size:512", QByteArray("Sector size:") + size);
        RestoreFile = makeSet(QString("ok-%1.backup").arg(size), "laptop.sfdisk", text);
        EXPECT_TRUE(ReadBackupFile(true)) << size;
        EXPECT_EQ(BackupDrive->SectorSize, QByteArray(size).toInt());
    }
}

// Crafted sets: a filesystem name that would choose the program writing
// the image back (partclone.dd for any unknown word, or a name pasted after
// "partclone."), and a description without a partition, which would restore
// only the table and call that complete. Each is refused, saying why.
TEST_F(BackupSetTest, CraftedSetsAreRefusedSayingWhy)
{
    RestoreFile = makeSet("good.backup", "laptop.sfdisk", kLaptopText);
    ASSERT_TRUE(ReadBackupFile(true));
    const Snapshot before = Snapshot::take();
    // The program's own message text with its [fs] placeholder filled in, so the expected line
    // follows a change of the wording.
    const auto fs = [](const char *name) { return QString(il8nstrings::rbadfstypestr).replace("[fs]", name); };
    // Copies the description without its Partition and Blocks lines. The empty piece that split
    // leaves after the last line feed is skipped, or it would add a blank line at the end.
    QByteArray noPartition;
    for (const QByteArray &line : kLaptopText.split('\n'))
        if (!line.startsWith("Partition:") && !line.startsWith("Blocks:") && !line.isEmpty()) noPartition += line + '\n';

    struct Bad {
        const char *what;
        QByteArray text;
        QString why; // the first line of the message
        int line;    // the line it names, 0 for none
    };
    // replace returns a reference to the local t, but the lambda's deduced return type is a plain
    // QByteArray, so the caller gets its own copy.
    auto changed = [](const char *from, const char *to) {
        QByteArray t = kLaptopText;
        EXPECT_TRUE(t.contains(from)) << from;
        return t.replace(from, to);
    };
    // An empty filesystem field and a Partition line that ends after the device name give the same
    // reason, with an empty name in it. The line numbers are those of the Partition lines in
    // kLaptopText.
    const Bad bad[] = {
        {"dd", changed("loop8p2 : ext4", "loop8p2 : dd"), fs("dd"), 12},
        {"an unknown word", changed("loop8p2 : ext4", "loop8p2 : reiser4"), fs("reiser4"), 12},
        {"a piece of an imager's name", changed("loop8p3 : ext4", "loop8p3 : t2"), fs("t2"), 14},
        {"two names in one", changed("loop8p4 : ntfs", "loop8p4 : ntfs.ext4"), fs("ntfs.ext4"), 16},
        {"a shell word", changed("loop8p2 : ext4", "loop8p2 : ext4;reboot"), fs("ext4;reboot"), 12},
        {"a command substitution", changed("loop8p1 : fat32", "loop8p1 : $(reboot)"), fs("$(reboot)"), 10},
        {"vfat, which the scan never gives", changed("loop8p1 : fat32", "loop8p1 : vfat"), fs("vfat"), 10},
        {"an empty field", changed("loop8p2 : ext4 :", "loop8p2 :  :"), fs(""), 12},
        {"no field at all", changed("Partition:loop8p3 : ext4 : home : 315MB : 0% used [home]", "Partition:loop8p3 "),
         fs(""), 14},
        {"no partition line", noPartition, il8nstrings::rnopartsstr, 0},
    };
    for (const Bad &b : bad) {
        dialogs.messages.clear();
        RestoreFile = makeSet(QString("crafted-%1.backup").arg(&b - bad), "laptop.sfdisk", b.text);
        EXPECT_FALSE(ReadBackupFile(true)) << b.what;
        ASSERT_EQ(dialogs.messages.size(), 1) << b.what;
        const QStringList lines = dialogs.messages[0].lines;
        ASSERT_GE(lines.size(), 2) << b.what;
        EXPECT_EQ(lines[0], b.why) << b.what;
        EXPECT_EQ(lines[1], RestoreFile) << b.what;
        // A missing partition has no line to point at, so for that case the reason and the file
        // are enough. The others must also quote the start of the line itself.
        if (b.line > 0) {
            ASSERT_EQ(lines.size(), 3) << b.what;
            EXPECT_TRUE(lines[2].startsWith(QString("Line %1: Partition:").arg(b.line))) << b.what << ": " << lines[2].toStdString();
        }
        before.expectSame(b.what);
    }

    dialogs.messages.clear();
    // The names a backup records read, and choose the program that wrote
    // the image: partclone's own for its filesystems, partclone.dd for the
    // rest; older sets' "<unknown>" is unknown.
    struct Good {
        const char *fs, *read, *program;
    };
    // The space after each program is part of the check: it ends the word, so a longer program
    // name would not match. jfs and crypto_LUKS keep their names when read, although partclone.dd
    // handles them.
    const Good good[] = {{"ext3", "ext3", "partclone.ext3 "}, {"btrfs", "btrfs", "partclone.btrfs "},
                         {"fat12", "fat12", "partclone.fat12 "}, {"jfs", "jfs", "partclone.dd "},
                         {"crypto_LUKS", "crypto_LUKS", "partclone.dd "}, {"unknown", "unknown", "partclone.dd "},
                         {"<unknown>", "unknown", "partclone.dd "}};
    for (const Good &g : good) {
        RestoreFile = makeSet(QString("good-%1.backup").arg(&g - good), "laptop.sfdisk",
                              changed("loop8p2 : ext4", QByteArray("loop8p2 : ") + g.fs));
        ASSERT_TRUE(ReadBackupFile(true)) << g.fs;
        EXPECT_EQ(BackupDrive->Parts[1]->FsType, g.read) << g.fs;
        EXPECT_TRUE(BackupDrive->Parts[1]->RestoreStr(RestoreFile, "sdb", RestoreBackSet, RestoreCompressor).contains(g.program)) << g.fs;
    }
    // Ties two lists together: a filesystem added to ownImagers but not accepted by validFsType
    // would make the reader refuse sets of it, and fails here.
    for (const QString &name : TPart::ownImagers()) EXPECT_TRUE(validFsType(name)) << name.toStdString();
    // Near misses: the match is on the whole word and on its case, so the beginnings "ext" and
    // "fat", the trailing space in "ext4 " and "EXT4" all fail.
    for (const char *name : {"", "dd", "fat", "t2", "ext", "ext4 ", "EXT4", "vfat", "ext4.btrfs", "xfs;reboot"})
        EXPECT_FALSE(validFsType(name)) << name;
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// An attack run found a restored swap area without its label (a clone kept
// it): the backup records the label and the restore's mkswap gives it back,
// with the saved UUID.
TEST_F(BackupSetTest, ARestoredSwapAreaKeepsItsLabel)
{
    std::unique_ptr<TDrive> src = laptopDrive();
    src->Parts[4]->FsLabel = "my swap";
    const QString file = path("swap.backup");
    writeFile(sfdiskFileName(file), fixture("engine/laptop.sfdisk"));
    ASSERT_TRUE(WriteBackupFile(file, *src, seComp));
    // The line feeds on both sides make this the whole line. It has size and percentage before the
    // label, which a swap area without a label does not get.
    EXPECT_TRUE(QString::fromUtf8(readFile(file)).contains(
        "\nPartition:loop8p5 : swap : 0a1b2c3d-1111-4222-8333-444455556666 : 105MB : 0% used [my swap]\n"));
    RestoreFile = file;
    ASSERT_TRUE(ReadBackupFile(true));
    // Belongs to the set read just now. After the second reading below the swap area is therefore
    // fetched again from BackupDrive.
    const TPart *swap = BackupDrive->Parts[4];
    EXPECT_EQ(swap->FsLabel, "my swap");

    ScriptedRunner runner;
    runner.setStrict(true);
    // The target is built from the new drive and the old number, sdb and 5, not from the dump's
    // loop8p5. The space in the label is escaped so that mkswap gets the label as one argument.
    const QString mkswap = "pkexec mkswap -U 0a1b2c3d-1111-4222-8333-444455556666 -L my\\ swap /dev/sdb5";
    runner.on(mkswap, QByteArray(), QByteArray("mkswap: /dev/sdb5: warning: wiping old swap signature.\n"));
    // mkswap's warning about an old signature must not count as a failure.
    EXPECT_TRUE(swap->RestoreSwap("sdb"));
    EXPECT_EQ(runner.commands(), QStringList{mkswap});

    // A set written before the label was recorded: the area is made with
    // its UUID alone.
    RestoreFile = makeSet("older.backup", "laptop.sfdisk", kLaptopText);
    ASSERT_TRUE(ReadBackupFile(true));
    // Empties the record of the first restore, so that the list compared below holds the second
    // command alone.
    runner.clear();
    const QString plain = "pkexec mkswap -U 0a1b2c3d-1111-4222-8333-444455556666 /dev/sdb5";
    runner.on(plain, QByteArray());
    EXPECT_TRUE(BackupDrive->Parts[4]->RestoreSwap("sdb"));
    EXPECT_EQ(runner.commands(), QStringList{plain});
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST(SetValueForms, NumbersNamesUuidsAndSectorSizes)
{
    // Digits without a leading zero, sign, space or trailing text. "1;" matters most, as these
    // values end up in device names within commands.
    for (const char *n : {"1", "9", "10", "128"}) EXPECT_TRUE(validPartNumber(n)) << n;
    for (const char *n : {"", "0", "01", "-1", "1a", " 1", "1;"}) EXPECT_FALSE(validPartNumber(n)) << n;
    for (const char *n : {"sda", "nvme0n1", "loop8", "mmcblk0"}) EXPECT_TRUE(validDeviceName(n)) << n;
    for (const char *n : {"", "sda1 ", "../sda", "sd$a", "sd-a", "/dev/sda"}) EXPECT_FALSE(validDeviceName(n)) << n;
    // The upper-case E in the last group is deliberate: hex digits of either case are accepted.
    EXPECT_TRUE(validUuid("37ba64a3-0a08-44e0-be97-149e41288E1E"));
    // Besides the empty one: a digit too few, a digit too many, no hyphens, and a "g", which is no
    // hex digit.
    for (const char *u : {"", "37ba64a3-0a08-44e0-be97-149e41288e1", "37ba64a3-0a08-44e0-be97-149e41288e1ex",
                          "37ba64a30a0844e0be97149e41288e1e", "g7ba64a3-0a08-44e0-be97-149e41288e1e"})
        EXPECT_FALSE(validUuid(u)) << u;
    for (qint64 s : {512, 1024, 4096, 65536}) EXPECT_TRUE(validSectorSize(s)) << s;
    // 511 and 513 lie right beside a good value; 3072 is a multiple of 512 but no power of two.
    for (qint64 s : {0, 256, 511, 513, 3072, 131072, -512}) EXPECT_FALSE(validSectorSize(s)) << s;
}

TEST_F(BackupSetTest, WriteFailureIsReported)
{
    std::unique_ptr<TDrive> d = laptopDrive();
    // A plain file stands where the path needs a directory, so the set cannot be created whatever
    // rights the test runs with. A read-only directory would not stop root.
    writeFile(path("afile"), "x");
    EXPECT_FALSE(WriteBackupFile(path("afile/set.backup"), *d, seComp));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].caption, "Error");
    EXPECT_TRUE(dialogs.messages[0].lines.contains(path("afile/set.backup")));
}

TEST_F(BackupSetTest, NoteAndVerifyLog)
{
    const QString file = path("n.backup");
    EXPECT_FALSE(noteExists(file));
    // A missing note reads as an empty one and is no error; noteExists is there to tell the two
    // apart.
    EXPECT_EQ(loadNote(file), "");
    ASSERT_TRUE(saveNote(file, "first line\r\nsecond"));
    // CR LF is stored as a single line feed.
    EXPECT_EQ(readFile(path("n.note.txt")), "first line\nsecond");
    // Shorter than the first note on purpose: any rest of the old text would show in the next
    // check.
    ASSERT_TRUE(saveNote(file, "replaced"));
    EXPECT_EQ(loadNote(file), "replaced");

    // No log yet: nothing is created.
    EXPECT_TRUE(MarkVerified(file, "sda1", voPassed));
    EXPECT_FALSE(QFile::exists(path("n.sda1.img.chk")));
    writeFile(path("n.sda1.img.chk"), "partclone log\n");
    ASSERT_TRUE(MarkVerified(file, "sda1", voPassed));
    // The header goes in front of what the log already held, with an empty line between them; the
    // old content must survive.
    const QList<QByteArray> lines = readFile(path("n.sda1.img.chk")).split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("sda1 backup image verified ")) << lines[0].toStdString();
    // This header carries the current time, so just its form can be checked. The exact text is
    // tested below with a fixed date.
    EXPECT_TRUE(QRegularExpression("^sda1 backup image verified \\d\\d [A-Z][a-z][a-z] \\d{4}, \\d\\d:\\d\\d$")
                    .match(QString::fromUtf8(lines[0])).hasMatch());
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "partclone log");
    EXPECT_EQ(verifyLogHeader("sda1", voPassed, QDateTime(QDate(2024, 12, 31), QTime(17, 5))),
              "sda1 backup image verified 31 Dec 2024, 17:05");
}

TEST(SetNames, RestoreAndCloneLogs)
{
    // A restore's log is named after the set and the target partition and goes to /tmp/wrenbolt,
    // not to the directory of the set.
    EXPECT_EQ(restoreLogFileName("/mnt/wrenbolt/sdb1/laptop.backup", "sdb1"), "/tmp/wrenbolt/laptop.sdb1.log");
    // A clone has no set to take a name from, so the date stands in its place, with month and day
    // padded to two digits: 9 March 2025 gives 20250309.
    EXPECT_EQ(cloneLogFileName("sdc2", QDate(2025, 3, 9)), "/tmp/wrenbolt/20250309.sdc2.log");
    // With seBoth the name gets ".gz" for the compression and then ".00" for the first piece of
    // the split image.
    EXPECT_EQ(imageFirstFile("/a/s.backup", "sda1", seBoth), "/a/s.sda1.img.gz.00");
    // Unlike the two logs above, the log of a backup lies beside the set.
    EXPECT_EQ(backupLogFileName("/a/s.backup", "sda1"), "/a/s.sda1-log.txt");
}
