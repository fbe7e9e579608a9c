// Partition table and boot code operations through scripted tools: the
// exact dd and sfdisk lines for each kind of table, the fitted "last-lba:",
// the reports of failures, and a saved dump read back into a drive.
#include "drives.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"
#include "utilities.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class BootTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + "/my sets";
        QDir().mkpath(folder);
        saved = DriveList;
        DriveList = &system;
    }
    void TearDown() override { DriveList = saved; }

    TDrive *drive(const QString &name, const QString &table, int firstStart)
    {
        TDrive *d = system.Add();
        d->DevName = name;
        d->TableType = table;
        d->FirstStart = firstStart;
        return d;
    }
    QString esc(const QString &s) const { return QString(s).replace(" ", "\\ "); }

    QTemporaryDir dir;
    QString folder;
    TSystem system;
    TSystem *saved = nullptr;
    ScriptedRunner runner;
    RecordingDialogs dialogs;
};

} // namespace

TEST_F(BootTableTest, BootCodeCommandsByTable)
{
    const QString grub = folder + "/s.grub";
    const QString table = folder + "/s.sfdisk";
    TDrive *msdos = drive("sda", "msdos", 2048);
    ASSERT_TRUE(msdos->GrubBackup(grub));
    EXPECT_EQ(runner.commands(),
              QStringList{"pkexec dd if=/dev/sda of=" + esc(grub) + " oflag=nofollow status=none count=2047"});

    // msdos set: the boot code, then blocks 1.. of the file to sectors 1..
    runner.clear();
    writeFile(table, fixture("engine/oldpc.sfdisk"));
    ASSERT_TRUE(msdos->GrubRestore(grub));
    EXPECT_EQ(runner.commands(),
              QStringList({"pkexec dd if=" + esc(grub) + " of=/dev/sda status=none bs=446 count=1 conv=notrunc",
                           "pkexec dd if=" + esc(grub) + " of=/dev/sda status=none skip=1 seek=1 bs=512 conv=notrunc"}));

    // gpt without a BIOS boot partition: nothing to do.
    runner.clear();
    writeFile(table, fixture("engine/laptop.sfdisk"));
    EXPECT_TRUE(msdos->GrubRestore(grub));
    EXPECT_TRUE(runner.commands().isEmpty());

    // gpt with one: the boot code only.
    writeFile(table, fixture("engine/sector4k.sfdisk"));
    EXPECT_TRUE(msdos->GrubRestore(grub));
    EXPECT_EQ(runner.commands(),
              QStringList{"pkexec dd if=" + esc(grub) + " of=/dev/sda status=none bs=446 count=1 conv=notrunc"});

    // A 4096-byte-sector drive keeps its whole boot area (255 sectors).
    runner.clear();
    TDrive *big = drive("sdd", "gpt", 256);
    big->SectorSize = 4096;
    big->GrubBackup(grub);
    EXPECT_EQ(runner.commands().value(0), "pkexec dd if=/dev/sdd of=" + esc(grub) + " oflag=nofollow status=none count=2040");

    // dd's complaint is a failure with its text.
    ScriptedAnswer err;
    err.err = "dd: failed to open '/dev/sda': Permission denied\n";
    err.exitStatus = 1;
    runner.on("pkexec dd if=/dev/sda of=" + esc(grub) + " oflag=nofollow status=none count=2047", err);
    EXPECT_FALSE(msdos->GrubBackup(grub));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].lines,
              QStringList({"Failed to copy grub:", "pkexec dd if=/dev/sda of=" + esc(grub) + " oflag=nofollow status=none count=2047",
                           QString::fromUtf8(err.err)}));
}

TEST_F(BootTableTest, GrubCloneByTable)
{
    TDrive *src = drive("sda", "gpt", 2048);
    src->Action = acSource;
    TDrive *dst = drive("sdb", "unknown", 0); // blank: no first start of its own
    dst->Action = acTarget;
    src->Parts.Add()->Flags = "boot, esp";
    EXPECT_TRUE(src->GrubClone(*dst));
    EXPECT_TRUE(runner.commands().isEmpty());

    src->Parts.Add()->Flags = "bios_grub";
    EXPECT_TRUE(src->GrubClone(*dst));
    EXPECT_EQ(runner.commands(), QStringList{"pkexec dd if=/dev/sda of=/dev/sdb status=none bs=446 count=1 conv=notrunc"});

    runner.clear();
    src->TableType = "msdos";
    src->Parts[1]->Flags.clear();
    EXPECT_TRUE(src->GrubClone(*dst));
    EXPECT_EQ(runner.commands(),
              QStringList({"pkexec dd if=/dev/sda of=/dev/sdb status=none bs=446 count=1 conv=notrunc",
                           "pkexec dd if=/dev/sda of=/dev/sdb status=none skip=1 seek=1 bs=512 count=2047 conv=notrunc"}));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(BootTableTest, TableCommandsAndFittedLastLba)
{
    TDrive *src = drive("sda", "gpt", 2048);
    src->Action = acSource;
    const QString set = folder + "/s.sfdisk";

    // Backup: the dump goes to the file; its sector-size line is removed.
    QByteArray dump = fixture("engine/laptop.sfdisk");
    QByteArray withSize = dump;
    withSize.replace("last-lba: 2457566\n", "last-lba: 2457566\nsector-size: 512\n");
    // The shell's redirection puts dumpOut into the file the program made.
    QByteArray dumpOut = withSize;
    const QString dumpCmd = "pkexec sfdisk -d /dev/sda > " + esc(set);
    ScriptedAnswer dumpAnswer;
    runner.onCall("^" + QRegularExpression::escape(dumpCmd) + "$", [&](const QString &) {
        writeFile(set, dumpOut);
        return dumpAnswer;
    });
    ASSERT_TRUE(src->sfdisk(acBackup, set));
    EXPECT_EQ(runner.commands(), QStringList{dumpCmd});
    EXPECT_EQ(readFile(set), dump);

    // Warnings on standard error of a dump that succeeded stay out of the
    // file and out of the way; the same text with a failing status is the
    // step's failure, command and tool text named.
    ScriptedAnswer warned;
    warned.err = "GPT PMBR size mismatch (2457599 != 4915199) will be corrected by write.\n"
                 "The backup GPT table is not on the end of the device.\n";
    dumpAnswer = warned;
    dumpOut = dump;
    ASSERT_TRUE(src->sfdisk(acBackup, set));
    EXPECT_EQ(readFile(set), dump);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    ScriptedAnswer denied;
    denied.err = "sfdisk: cannot open /dev/sda: Permission denied\n";
    denied.exitStatus = 1;
    dumpAnswer = denied;
    dumpOut = "";
    EXPECT_FALSE(src->sfdisk(acBackup, set));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].lines,
              QStringList({"Failed to copy partition table:", dumpCmd, QString::fromUtf8(denied.err)}));

    // A dump without a table type is no saved table, whatever the status.
    dialogs.messages.clear();
    ScriptedAnswer none;
    none.err = "sfdisk: /dev/sda: does not contain a recognized partition table\n";
    dumpAnswer = none;
    dumpOut = "";
    EXPECT_FALSE(src->sfdisk(acBackup, set));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].lines.value(0), "Failed to copy partition table:");
    EXPECT_TRUE(dialogs.messages[0].text().contains("does not contain a recognized partition table"));
    dialogs.messages.clear();

    // Restore: the file as it is.
    runner.clear();
    EXPECT_TRUE(src->sfdisk(acRestore, set));
    EXPECT_EQ(runner.commands(), QStringList{"pkexec sfdisk /dev/sda < " + esc(set)});

    // Clone: the source's dump fitted to a 1,000,000-block target.
    runner.clear();
    TDrive *dst = drive("sdb", "unknown", 0);
    dst->SizeBlocks = 1000000;
    dst->Action = acTarget;
    runner.on("pkexec sfdisk --dump /dev/sda", withSize);
    ASSERT_TRUE(src->sfdisk(acClone, QString(), {}, dst));
    EXPECT_EQ(runner.commands().last(), "pkexec sfdisk /dev/sdb < /tmp/wrenbolt/temp.sfdisk");
    const QString temp = QString::fromUtf8(readFile("/tmp/wrenbolt/temp.sfdisk"));
    EXPECT_TRUE(temp.contains("\nlast-lba: 1999966\n")) << temp.toStdString();
    EXPECT_FALSE(temp.contains("2457566"));

    // Clone from a set onto this drive: fitted to this drive (4096 bytes),
    // whose partition array copy and backup header take 5 sectors.
    runner.clear();
    dst->SectorSize = 4096;
    writeFile(set, dump);
    ASSERT_TRUE(dst->sfdisk(acCloneF, set));
    EXPECT_EQ(runner.commands(), QStringList{"pkexec sfdisk /dev/sdb < /tmp/wrenbolt/temp.sfdisk"});
    EXPECT_TRUE(readFile("/tmp/wrenbolt/temp.sfdisk").contains("\nlast-lba: 249994\n"));
    // An msdos set has no last-lba: the set's own file is used.
    runner.clear();
    writeFile(set, fixture("engine/oldpc.sfdisk"));
    ASSERT_TRUE(dst->sfdisk(acCloneF, set));
    EXPECT_EQ(runner.commands(), QStringList{"pkexec sfdisk /dev/sdb < " + esc(set)});

    // sfdisk's refusal on standard error, or its failing status.
    ScriptedAnswer refused;
    refused.out = ">>> Script header accepted.\n";
    refused.err = "Failed to add #5 partition: Invalid argument\n";
    refused.exitStatus = 1;
    runner.on("pkexec sfdisk /dev/sda < " + esc(set), refused);
    dialogs.messages.clear();
    EXPECT_FALSE(src->sfdisk(acRestore, set));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text().contains("Failed to add #5"));

    // Clone without a target is an internal error.
    dialogs.messages.clear();
    dst->Action = acNone;
    EXPECT_FALSE(src->sfdisk(acClone, QString()));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text().contains("Could not find the target drive for clone:"));
}

TEST(Readsfdisk, DrivesFromSavedDumps)
{
    const QString base = QStringLiteral(WRENBOLT_FIXTURES) + "/engine/";
    TDrive sda;
    ASSERT_TRUE(sda.Readsfdisk(base + "handmade-sda-oldpc.sfdisk"));
    EXPECT_EQ(sda.TableType, "msdos");
    EXPECT_EQ(sda.DevName, "sda");
    EXPECT_EQ(sda.PartPrefix, "");
    EXPECT_EQ(sda.PartCount, 6);
    EXPECT_EQ(sda.FirstStart, 2048);
    EXPECT_EQ(sda.Parts[3]->Name(), "sda5");
    EXPECT_EQ(sda.Parts[0]->Uuid, "bootable");
    EXPECT_EQ(sda.Parts[0]->SizeBlocks, 204800);

    TDrive k4;
    k4.SectorSize = 4096;
    ASSERT_TRUE(k4.Readsfdisk(base + "sector4k.sfdisk"));
    EXPECT_EQ(k4.TableType, "gpt");
    EXPECT_EQ(k4.PartPrefix, "p");
    EXPECT_EQ(k4.Parts[1]->Number, "2");
    EXPECT_EQ(k4.Parts[1]->DevPrefix, "loop10p");
    EXPECT_EQ(k4.Parts[1]->SizeBlocks, 409600);
    EXPECT_EQ(k4.Parts[1]->PartName, "xfs");
    EXPECT_EQ(k4.FirstStart, 256);

    // No file, or no partitions: a drive without partitions.
    TDrive none;
    EXPECT_TRUE(none.Readsfdisk(base + "no-such.sfdisk"));
    EXPECT_EQ(none.PartCount, 0);
    EXPECT_EQ(none.FirstStart, 99999);

    // A dump in other units is still read (and leaves a warning in the log).
    QTemporaryDir dir;
    const QString odd = dir.path() + "/odd.sfdisk";
    QByteArray text = fixture("engine/handmade-sda-oldpc.sfdisk");
    text.replace("unit: sectors", "unit: cylinders");
    writeFile(odd, text);
    DebugOn = true;
    LogFile = dir.path() + "/debug.log";
    TDrive cyl;
    EXPECT_TRUE(cyl.Readsfdisk(odd));
    DebugOn = false;
    EXPECT_EQ(cyl.PartCount, 6);
    EXPECT_TRUE(readFile(LogFile).contains("WARNING sfdisk for sda"));
    LogFile.clear();
}

// dd runs with "status=none": on success it says nothing on standard error.
// Any text there fails, and so does a status other than 0 without a word.
TEST_F(BootTableTest, DdVerdictFromStatusAndText)
{
    struct Case { const char *name; QByteArray err; int status; bool ok; QString shown; };
    const Case cases[] = {
        {"silent success", {}, 0, true, {}},
        {"silent failure", {}, 1, false, "Exit status: 1"},
        {"killed", {}, 128 + 9, false, "Exit status: 137"},
        {"text with status 0", "dd: error writing '/dev/sda': No space left on device\n", 0, false,
         "dd: error writing '/dev/sda': No space left on device\n"},
        {"text and status", "dd: failed to open '/dev/sda': Permission denied\n", 1, false,
         "dd: failed to open '/dev/sda': Permission denied\n"},
    };
    TDrive *d = drive("sda", "msdos", 2048);
    const QString grub = folder + "/set.grub";
    const QString command = "pkexec dd if=/dev/sda of=" + esc(grub) + " oflag=nofollow status=none count=2047";
    for (const Case &c : cases) {
        ScriptedRunner scripted;
        RecordingDialogs boxes;
        ScriptedAnswer a;
        a.err = c.err;
        a.exitStatus = c.status;
        scripted.on(command, a);
        EXPECT_EQ(d->GrubBackup(grub), c.ok) << c.name;
        EXPECT_EQ(scripted.commands(), QStringList{command}) << c.name;
        ASSERT_EQ(boxes.messages.size(), c.ok ? 0 : 1) << c.name;
        if (!c.ok)
            EXPECT_EQ(boxes.messages[0].lines, QStringList({"Failed to copy grub:", command, c.shown}))
                << c.name;
    }
}
