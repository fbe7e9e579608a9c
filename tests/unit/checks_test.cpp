// The checks that decide whether an operation may start: each verdict, its
// kind and the message it carries, and how a verdict is shown and answered.
#include "backupset.h"
#include "checks.h"
#include "drivechecks.h"
#include "drives.h"
#include "il8nstrings.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"
#include "utilities.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace il8nstrings;

namespace {

// Fills only the fields the verdicts below look at. Serial, size and boot mark stay at their
// defaults, so a test that depends on one sets it on the returned pointer. Nothing here deletes
// that pointer.
TDrive *addDrive(TSystem &sys, const QString &name, const QString &table = "gpt")
{
    TDrive *d = sys.Add();
    d->DevName = name;
    // The prefix stands between drive name and partition number: nvme0n1 needs a "p", so its
    // partition 1 is nvme0n1p1, while sda gives plain sda1.
    d->PartPrefix = TDrive::PrefixFor(name);
    d->TableType = table;
    d->Model = "Disk";
    return d;
}

// Name, prefix and sector size are copied from the drive at this moment, so they have to be set on
// it first. With the default start and size several partitions lie on top of each other, which
// matters only where a size is computed; that test passes its own numbers.
TPart *addPart(TDrive &d, const QString &number, const QString &fs = "ext4", int64_t start = 2048,
               int64_t size = 1024)
{
    TPart *p = d.Parts.Add();
    p->DevPrefix = d.DevName + d.PartPrefix;
    p->Number = number;
    p->FsType = fs;
    p->Start = start;
    p->SizeBlocks = size;
    p->SectorSize = d.SectorSize;
    return p;
}

} // namespace

TEST(Checks, DrivesOfferedToReadAndWrite)
{
    TSystem sys;
    TDrive *src = addDrive(sys, "sda");
    TDrive *boot = addDrive(sys, "sdb");
    // Has to come before the table of cases, because the verdicts in it are computed while the
    // array is being filled, not in the loop.
    boot->BootDrive = true;
    // A table of type "loop" and one of type "unknown" are both refused as a source, but with
    // different messages, so each has its own drive.
    TDrive *loop = addDrive(sys, "loop3", "loop");
    TDrive *blank = addDrive(sys, "sdc", "unknown");
    TDrive *other = addDrive(sys, "nvme0n1", "msdos");
    struct Case {
        const char *name;
        TVerdict verdict;
        QString line; // empty: ok
    } cases[] = {
        {"source: a drive with a table", sourceDriveVerdict(*src), ""},
        {"source: the boot drive", sourceDriveVerdict(*boot), "sdb: " + rnothintbootstr},
        {"source: no table", sourceDriveVerdict(*loop), "loop3: " + rnothintloopstr},
        {"source: blank", sourceDriveVerdict(*blank), "sdc: " + rnothintblankstr},
        {"backup onto another drive", backupDriveVerdict(*other, *src), ""},
        {"backup onto the boot drive", backupDriveVerdict(*boot, *src), ""},
        {"backup onto the source", backupDriveVerdict(*src, *src), "sda: " + rnothintsourcestr},
        {"backup onto a blank drive", backupDriveVerdict(*blank, *src), "sdc: " + rnothintblankstr},
        {"clone onto another drive", cloneTargetVerdict(*other, *src), ""},
        {"clone onto the source", cloneTargetVerdict(*src, *src), "sda: " + rnothintsource2str},
        {"clone onto the boot drive", cloneTargetVerdict(*boot, *src), "sdb: " + rnothintbootstr},
    };
    // A refusal is compared whole: one line that starts with the drive's name, the common caption
    // and a single OK button, so there is nothing the user could agree to.
    for (const Case &c : cases) {
        EXPECT_EQ(c.verdict.ok(), c.line.isEmpty()) << c.name;
        if (c.line.isEmpty()) continue;
        EXPECT_TRUE(c.verdict.refused()) << c.name;
        EXPECT_EQ(c.verdict.caption, rnothintstr) << c.name;
        EXPECT_EQ(c.verdict.lines, QStringList{c.line}) << c.name;
        EXPECT_EQ(c.verdict.buttons, QList<TMsgDlgBtn>{mbOK}) << c.name;
    }
    // Partitions that hold a set: neither swap nor EFI nor extended; a set
    // is not read from a filesystem the scan does not know.
    TPart *swap = addPart(*other, "1", "swap");
    TPart *efi = addPart(*other, "2", "fat32");
    efi->EfiPart = true;
    TPart *unknown = addPart(*other, "3", "unknown");
    // These partitions are added to a drive already judged above; the verdicts in the table were
    // computed earlier and do not change.
    TPart *data = addPart(*other, "4", "ntfs");
    EXPECT_FALSE(destinationPartVerdict(*swap).ok());
    EXPECT_FALSE(destinationPartVerdict(*efi).ok());
    EXPECT_TRUE(destinationPartVerdict(*unknown).ok());
    EXPECT_TRUE(destinationPartVerdict(*data).ok());
    // The same partition passed as a destination two lines up: writing a set there is allowed,
    // reading one from it is not.
    EXPECT_FALSE(setPartitionVerdict(*unknown).ok());
    EXPECT_TRUE(setPartitionVerdict(*data).ok());
    // value(0) yields an empty string when a verdict has no lines, so a wrong pass fails the
    // comparison instead of reading past the end of the list.
    EXPECT_TRUE(setPartitionVerdict(*swap).lines.value(0).startsWith("nvme0n1p1: "));
}

TEST(Checks, CloneTargetSizeFromDriveAndFromSet)
{
    TSystem sys;
    TDrive *src = addDrive(sys, "sda");
    // Starts count sectors of 512 bytes, sizes count blocks of 1 KiB. The second partition's 4096
    // blocks are 8192 sectors, and 4096 + 8192 gives the end at 12288.
    addPart(*src, "1", "ext4", 2048, 1024);
    addPart(*src, "2", "ext4", 4096, 4096); // ends at sector 12288, + 34 for gpt
    TDrive *dst = addDrive(sys, "sdb");
    // 12322 sectors of 512 bytes are 6161 KiB, the same unit as SizeBlocks, so the result can be
    // given to the target drive directly.
    const int64_t needed = sectorsToKiB(12288 + 34, 512);
    // An ASSERT, because the cases below are built around this number and would mean nothing if it
    // were off.
    ASSERT_EQ(neededSize(*src), needed);
    struct Case {
        // The cases sit on the boundary: a target of exactly 6161 KiB is accepted, one of 6160 KiB
        // is refused.
        int64_t size;
        bool fromSet;
        QStringList lines; // empty: ok
    } cases[] = {
        {needed, false, {}},
        {needed, true, {}},
        {needed - 1, false,
         {"sda will not clone to sdb", "Last partition ends at " + sizeTextMB(needed) + " on sda",
          rnoclonetargetstr + sizeTextMB(needed - 1), "Shrink the partitions on sda with gparted and try again."}},
        {needed - 1, true,
         {"The backup will not clone to sdb", rnoclonebacksizestr + sizeTextMB(needed),
          rnoclonetargetstr + sizeTextMB(needed - 1), rnoclonemsg2str}},
    };
    for (const Case &c : cases) {
        dst->SizeBlocks = c.size;
        // fromSet does not move the limit, only the wording. With the source drive at hand the
        // advice is to shrink its partitions; for a backup the lines speak of the backup and give
        // other advice.
        const TVerdict v = cloneSizeVerdict(*src, *dst, c.fromSet);
        EXPECT_EQ(v.ok(), c.lines.isEmpty()) << c.size << " " << c.fromSet;
        if (v.ok()) continue;
        EXPECT_EQ(v.caption, rnoclonetitlestr);
        EXPECT_EQ(v.type, mtError);
        EXPECT_EQ(v.lines, c.lines);
    }
}

TEST(Checks, TheDriveASetIsRestoredOnto)
{
    TDrive set;
    set.DevName = "sdb";
    // addDrive gives every drive this same model, so in the cases below only the serial, and after
    // it the old name, can tell the drives apart.
    set.Model = "Disk";
    set.Serial = "S1";
    struct Case {
        const char *name;
        QStringList serials; // of sda, sdb, sdc
        int holder, boot;    // indexes, -1 none
        QString target;      // empty: refused
        // Excluded drives do not count as matches. When the only S1 drive holds the set or is the
        // boot drive, the refusal reads as if none was found. With S1 on sda and sdc two match,
        // neither is sdb, and the extra line is expected.
        bool many;           // the refusal says several match
    } cases[] = {
        {"the one of model and serial", {"S0", "S1", "S2"}, -1, -1, "sdb", false},
        {"renamed: found by serial", {"S1", "S0", "S2"}, -1, -1, "sda", false},
        {"never the drive holding the set", {"S0", "S1", "S2"}, 1, -1, "", false},
        {"never the boot drive", {"S0", "S1", "S2"}, -1, 1, "", false},
        {"several: the one of the old name", {"S1", "S1", "S1"}, -1, -1, "sdb", false},
        {"several, none of the old name", {"S1", "S0", "S1"}, -1, -1, "", true},
        {"none", {"S0", "S2", "S3"}, -1, -1, "", false},
    };
    for (const Case &c : cases) {
        // Each case gets a fresh system, so a boot mark or serial from one case cannot reach the
        // next.
        TSystem sys;
        QList<TDrive *> drives;
        for (int i = 0; i < 3; ++i) {
            drives << addDrive(sys, QString("sd") + QChar('a' + i));
            drives.last()->Serial = c.serials[i];
        }
        if (c.boot >= 0) drives[c.boot]->BootDrive = true;
        // Starts as a junk pointer that is not null, so that a refusal has to clear it itself. A
        // null start would hide a refusal that leaves the caller's pointer alone.
        TDrive *target = reinterpret_cast<TDrive *>(1);
        const TVerdict v = restoreTargetVerdict(sys, set, c.holder >= 0 ? drives[c.holder] : nullptr, target);
        EXPECT_EQ(target ? target->DevName : QString(), c.target) << c.name;
        EXPECT_EQ(v.ok(), !c.target.isEmpty()) << c.name;
        if (v.ok()) continue;
        EXPECT_EQ(v.caption, rdrivenotfoundstr) << c.name;
        // The lines identify the wanted drive by the model and serial kept in the set, not by
        // those of a connected drive.
        QStringList lines{rdrivefailstr, "Disk", rserialstr + " S1"};
        if (c.many) lines << "Several drives match, and none of them is sdb, its name when the backup was taken.";
        lines << rnodestleftstr;
        EXPECT_EQ(v.lines, lines) << c.name;
    }
    TDrive renamed;
    renamed.DevName = "sdc";
    // The same name on both sides needs no question. A changed name does, since the user may know
    // the drive only by the old one.
    EXPECT_TRUE(renamedDriveVerdict(set, set).ok());
    const TVerdict q = renamedDriveVerdict(set, renamed);
    EXPECT_TRUE(q.question());
    EXPECT_EQ(q.buttons, QList<TMsgDlgBtn>({mbYes, mbNo}));
    // No model was given to renamed, so the "Disk" in the text has to come from the set.
    EXPECT_EQ(q.lines, QStringList({"Drive Disk was on sdb when the backup was taken, it is now on sdc.",
                                    "Continue with restore to sdc?"}));
}

TEST(Checks, SetNamesFoldersAndAnEarlierSet)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TSystem sys;
    TDrive *src = addDrive(sys, "sda");
    addPart(*src, "1")->Selected = true;
    const QString folder = dir.path();
    // 250 letters and ".backup" make 257 characters, so the description file's own name is already
    // over the 255 the message gives as the limit. The folder in front is not part of that count.
    const QString longName = folder + "/" + QString(250, u'n') + ".backup";
    struct Case {
        const char *name;
        TVerdict verdict;
        QString first; // the first line; empty: ok
    } cases[] = {
        {"plain name", setNameVerdict(folder + "/20250101.backup", folder, src, seComp), ""},
        {"double quote", setNameVerdict(folder + "/a\"b.backup", folder, src, seComp), rnamequotestr},
        {"longest file too long", setNameVerdict(longName, folder, src, seComp),
         QString(rnametoolongstr).replace("[limit]", "255").replace("[length]",
                                                                   QString::number(longestSetFileName(longName, *src, seComp).size()))},
        {"no source: only the quote rule", setNameVerdict(longName, folder, nullptr, seComp), ""},
        {"inside the destination", saveFolderVerdict(folder + "/x.backup", folder), ""},
        {"outside it", saveFolderVerdict("/root/x.backup", folder), rsavemsgstr1},
        {"a set read from its partition", setFileVerdict(folder + "/sub/x.backup", folder), ""},
        {"a set read from elsewhere", setFileVerdict("/root/x.backup", folder), rwrongpartmsg1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.verdict.ok(), c.first.isEmpty()) << c.name;
        if (!c.first.isEmpty()) {
            EXPECT_TRUE(c.verdict.refused()) << c.name;
            // Only the first line is compared; it is enough to tell which rule refused, and
            // further lines may follow it.
            EXPECT_EQ(c.verdict.lines.value(0), c.first) << c.name;
        }
    }
    TPart fat;
    fat.FsType = "fat32";
    // A FAT32 file cannot reach 4 GiB, so an image stored there must be split: compressed alone
    // becomes compressed and split. The ext4 partition below has no such limit and the chosen mode
    // stays.
    EXPECT_EQ(backupModeFor(seComp, fat), seBoth);
    EXPECT_EQ(backupModeFor(seNone, *src->Parts[0]), seNone);

    const QString set = folder + "/old.backup";
    // Asked first while the folder is still empty, to show that the question further down is
    // caused by the file created in between.
    EXPECT_TRUE(replaceSetVerdict(set).ok());
    // One empty companion file is enough. old.backup itself is never created, so the check has to
    // look for other files of the set as well.
    QFile table(folder + "/old.sfdisk");
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.close();
    const TVerdict q = replaceSetVerdict(set);
    // An earlier set leads to a question, not a refusal: the user may decide to replace it.
    EXPECT_TRUE(q.question());
    EXPECT_EQ(q.caption, rsetexisttitlestr);
    EXPECT_EQ(q.lines, QStringList({folder + " already holds files of a backup set named old.", rsetexiststr2}));
}

TEST(Checks, MarksARestoreAndAVerifyMayTake)
{
    TDrive d;
    d.DevName = "sda";
    TPart *plain = addPart(d, "1", "ext4");
    plain->Selected = true;
    // Left unmarked on purpose: in a set read back, an unmarked partition is one that was not
    // backed up.
    TPart *absent = addPart(d, "2", "ext4");
    TPart *efi = addPart(d, "3", "fat32");
    efi->EfiPart = true;
    efi->Flags = "boot, esp";
    efi->Selected = true;
    TPart *ext = addPart(d, "4");
    ext->PartType = "extended";
    ext->Selected = true;
    TPart *swap = addPart(d, "5", "swap");
    swap->Selected = true;
    TPart *raw = addPart(d, "6", "iso9660");
    raw->Selected = true;
    // Named like the partitions that cannot be verified or that follow the
    // table, but an ordinary filesystem.
    TPart *named = addPart(d, "7", "ext4");
    named->FsLabel = "swap";
    named->PartName = "extended";
    named->Selected = true;
    struct Case {
        TPart *part;
        bool table;
        QString caption; // empty: ok
        // The value the mark must have after a notice. An EFI partition is forced on when the
        // table is restored and is free otherwise; an extended one follows the table both ways, so
        // it is forced off when the table is left out.
        bool mark;
    } restore[] = {
        {plain, true, "", false},        {absent, true, rnobackupstr, false}, {efi, true, refititle, true},
        {efi, false, "", false},         {ext, true, rexttitle, true},        {ext, false, rexttitle, false},
        {named, true, "", false},
    };
    for (const Case &c : restore) {
        // Starts as the opposite of the expected value, so the check passes only if the verdict
        // really wrote the mark.
        bool mark = !c.mark;
        const TVerdict v = restoreMarkVerdict(*c.part, c.table, mark);
        EXPECT_EQ(v.caption, c.caption) << qPrintable(c.part->Name()) << c.table;
        EXPECT_EQ(v.type == mtInformation || v.ok(), true);
        // The mark is compared only after a notice; a pass promises nothing about it.
        if (!v.ok()) EXPECT_EQ(mark, c.mark) << qPrintable(c.part->Name()) << c.table;
    }
    const struct {
        TPart *part;
        QString caption;
    } verify[] = {{plain, ""}, {absent, rnobackupstr}, {ext, rexttitle}, {swap, rswapstr}, {raw, runsupportedstr}, {named, ""}};
    for (const auto &c : verify) EXPECT_EQ(verifyMarkVerdict(*c.part).caption, c.caption) << qPrintable(c.part->Name());
    EXPECT_EQ(verifyMarkVerdict(*raw).lines,
              QStringList({"sda6 constains a iso9660 filesystem.", rrawimagestr, rnoverifystr}));
}

TEST(Checks, AVerdictShownAndAnswered)
{
    // Takes the place of real message boxes and keeps what would have been shown, so it has to
    // exist before the first verdict is put to the user.
    RecordingDialogs dialogs;
    EXPECT_TRUE(acceptVerdict(TVerdict::pass()));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // No answer is queued for this one: a refusal is shown and comes back false whatever button
    // closes it.
    EXPECT_FALSE(acceptVerdict(TVerdict::refuse("C", {"no"})));
    const TVerdict q = TVerdict::ask("Q", {"go?"}, mtConfirmation, {mbYes, mbNo});
    // Answers are used up in order, one for each question, so the same verdict is accepted the
    // first time and declined the second.
    dialogs.answers = {mrYes, mrNo};
    EXPECT_TRUE(acceptVerdict(q));
    EXPECT_FALSE(acceptVerdict(q));
    const TVerdict ok = TVerdict::ask("Q", {"go?"}, mtWarning, {mbOK, mbCancel});
    dialogs.answers = {mrOk, mrCancel};
    EXPECT_TRUE(acceptVerdict(ok));
    EXPECT_FALSE(acceptVerdict(ok));
    // One refusal and two questions asked twice make five; the pass at the top adds none. An
    // ASSERT, since the lines below index into the list.
    ASSERT_EQ(dialogs.messages.size(), 5);
    EXPECT_EQ(dialogs.messages[0].caption, "C");
    EXPECT_EQ(dialogs.messages[0].type, mtError);
    EXPECT_EQ(dialogs.messages[1].buttons, QList<TMsgDlgBtn>({mbYes, mbNo}));
}

TEST(Checks, TheTableStaysOnlyWhileItIsTheSavedOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString set = dir.filePath("old.backup");
    const QByteArray saved = fixture("handmade/inventory/sys-sfdisk-sdb.txt");
    // Only the saved table is written, next to where old.backup would be. It is closed before the
    // check, so that all its bytes are in the file when it is read.
    QFile dump(dir.filePath("old.sfdisk"));
    ASSERT_TRUE(dump.open(QIODevice::WriteOnly));
    dump.write(saved);
    dump.close();
    TDrive target;
    target.DevName = "sdc"; // renamed since the backup (then sdb)
    QByteArray now = saved;
    // Renames every device in the dump, so that the first case differs from the saved table in
    // nothing but the drive's name.
    now.replace("/dev/sdb", "/dev/sdc");
    QByteArray moved = now;
    // Moves the last partition by 8 sectors and leaves its size alone; a change of the start by
    // itself must be noticed.
    moved.replace("start=    34609152", "start=    34609160");
    // Cuts the dump where its last partition line begins, which leaves three of the four.
    QByteArray fewer = now.left(now.indexOf("/dev/sdc6"));
    struct Case {
        const char *name;
        QByteArray current;
        QStringList why; // empty: ok
    } cases[] = {
        {"the same table under the new name", now, {}},
        {"a partition moved",
         moved,
         {"Backup: /dev/sdc6 : start=    34609152, size=  1918914560, type=7",
          "Current drive: /dev/sdc6 : start=    34609160, size=  1918914560, type=7"}},
        {"a partition fewer", fewer, {"The backup contains 4 partitions", "The current drive has 3 partitions"}},
    };
    for (const Case &c : cases) {
        ScriptedRunner r;
        r.setStrict(true);
        r.on("pkexec sfdisk --dump /dev/sdc", c.current);
        // The old name is passed along so that saved lines can be brought to the new one before
        // they are compared. The expected text shows it: the line quoted from the backup already
        // reads /dev/sdc6.
        const TVerdict v = tableUnchangedVerdict(set, "sdb", target);
        // The current table is read exactly once and nothing else is run, so the check itself
        // leaves the drive unchanged.
        EXPECT_EQ(r.commands(), QStringList{"pkexec sfdisk --dump /dev/sdc"}) << c.name;
        EXPECT_EQ(v.ok(), c.why.isEmpty()) << c.name;
        if (v.ok()) continue;
        EXPECT_EQ(v.caption, rparttablestr) << c.name;
        EXPECT_EQ(v.lines, QStringList{rchkptchangestr + ": "} + c.why + QStringList{rchkptreplacestr}) << c.name;
    }
}
