// A set's folder lies on a drive anyone may have prepared, and the program
// runs as root: every file of a set planted as a symbolic link to a file of
// the test (the decoy) or as a FIFO. Readers refuse it with a message
// naming it, writers replace it with a regular file of their own; the
// decoy keeps every byte and nothing waits on a FIFO.
#include "backupset.h"
#include "drives.h"
#include "il8nstrings.h"
#include "partitions.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"
#include "targetprep.h"
#include "utilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace il8nstrings;

namespace {

const QByteArray kDecoy("a file of root's that no set may touch\n");

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

enum TPlant { plLink, plFifo };
const TPlant kPlants[] = {plLink, plFifo};
const char *plantName(TPlant p) { return p == plLink ? "link" : "fifo"; }

class PlantedSetFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(dir.filePath("set folder")));
        ASSERT_TRUE(QDir().mkpath(dir.filePath("elsewhere")));
        set = dir.filePath("set folder/laptop.backup");
        decoy = dir.filePath("elsewhere/decoy");
        freeBackupDrive();
        RestoreBackSet = seNone;
    }
    void TearDown() override
    {
        freeBackupDrive();
        RestoreFile.clear();
        RestoreBackSet = seNone;
    }
    // A whole set of two partitions (loop8p1, loop8p2): description, table,
    // boot code, note, plain images.
    void writeSet()
    {
        // A fresh folder: nothing planted by an earlier case is left.
        QDir(dir.filePath("set folder")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.filePath("set folder")));
        writeFile(sfdiskFileName(set), "label: gpt\ndevice: /dev/loop8\nunit: sectors\n\n"
                                       "/dev/loop8p1 : start=2048, size=204800, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n"
                                       "/dev/loop8p2 : start=206848, size=409600, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n");
        writeFile(set, "01 Mar 2025, 10:00\nVersion:1\nPart table:YES\nCompression:NO\nSplit files:NO\n"
                       "Model:Loopback device\nSerial:\nSector size:512\nMount point:loop8\n"
                       "Partition:loop8p1 : fat32 : EFI : 100.0 MiB : 2% used\nBlocks:loop8p1,2048\n"
                       "Partition:loop8p2 : ext4 : root : 200.0 MiB : 10% used\nBlocks:loop8p2,20480\nEnd\n");
        writeFile(grubFileName(set), QByteArray(1024, 'g'));
        writeFile(noteFileName(set), "the set's note\n");
        for (const QString part : {"loop8p1", "loop8p2"}) writeFile(imageFileName(set, part), "image");
    }
    // path replaced by a link to the decoy (or a FIFO); the decoy new.
    void plant(const QString &path, TPlant how)
    {
        writeFile(decoy, kDecoy);
        QFile::remove(path);
        if (how == plLink) ASSERT_TRUE(QFile::link(decoy, path)) << path.toStdString();
        else ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0) << path.toStdString();
    }
    void expectDecoyUnchanged() { EXPECT_EQ(readFile(decoy), kDecoy); }
    // The one message of a refusal names the file.
    void expectRefusalNaming(const QString &path)
    {
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].lines, QStringList({rnotplainstr, path}));
    }

    QTemporaryDir dir;
    QString set;
    QString decoy;
    RecordingDialogs dialogs;
};

// A drive whose boot code and table a backup saves.
std::unique_ptr<TDrive> loopDrive()
{
    auto d = std::make_unique<TDrive>();
    d->DevName = "loop8";
    d->TableType = "gpt";
    d->SectorSize = 512;
    d->FirstStart = 2048;
    return d;
}

} // namespace

// The set reader, View Note, the verify log and the image checks of
// verify and restore: each refuses the planted file by name, reads nothing
// through it and never waits on it.
TEST_F(PlantedSetFiles, ReadersRefuseThem)
{
    struct Case {
        const char *name;
        std::function<QString(const QString &)> file;
        std::function<void(const QString &)> readAndCheck;
    };
    const Case cases[] = {
        {"description", [](const QString &s) { return s; },
         [&](const QString &path) {
             RestoreFile = set;
             EXPECT_FALSE(ReadBackupFile());
             EXPECT_EQ(BackupDrive, nullptr);
             expectRefusalNaming(path);
         }},
        {"table", sfdiskFileName,
         [&](const QString &path) {
             RestoreFile = set;
             EXPECT_FALSE(ReadBackupFile());
             expectRefusalNaming(path);
         }},
        {"note", noteFileName,
         [&](const QString &path) {
             QString text = "stale";
             EXPECT_FALSE(readNote(set, text));
             EXPECT_TRUE(text.isEmpty());
             expectRefusalNaming(path);
             dialogs.messages.clear();
             EXPECT_TRUE(loadNote(set).isEmpty());
             EXPECT_FALSE(noteExists(set));
         }},
        {"verify log", [](const QString &s) { return verifyLogFileName(s, "loop8p2"); },
         [&](const QString &path) {
             EXPECT_FALSE(MarkVerified(set, "loop8p2", voPassed));
             EXPECT_FALSE(isPlainFile(path));
         }},
        {"image", [](const QString &s) { return imageFileName(s, "loop8p2"); },
         [&](const QString &path) {
             EXPECT_EQ(nonPlainImageFile(set, "loop8p2", seNone), path);
             TPart part;
             part.DevPrefix = "loop8p";
             part.Number = "2";
             part.FsType = "ext4";
             EXPECT_EQ(imageFileProblems(set, part, seNone), QStringList{rimagenotplainstr + " " + path});
         }},
        {"split piece", [](const QString &s) { return imageFileName(s, "loop8p2") + ".gz.01"; },
         [&](const QString &path) {
             writeFile(imageFileName(set, "loop8p2") + ".gz.00", "piece");
             writeFile(imageFileName(set, "loop8p2") + ".gz.02", "piece");
             EXPECT_EQ(nonPlainImageFile(set, "loop8p2", seBoth), path);
             TPart part;
             part.DevPrefix = "loop8p";
             part.Number = "2";
             part.FsType = "ext4";
             EXPECT_EQ(imageFileProblems(set, part, seBoth), QStringList{rimagenotplainstr + " " + path});
         }},
    };
    for (const Case &c : cases) {
        for (const TPlant how : kPlants) {
            SCOPED_TRACE(std::string(c.name) + " as a " + plantName(how));
            writeSet();
            const QString path = c.file(set);
            plant(path, how);
            dialogs.messages.clear();
            c.readAndCheck(path);
            expectDecoyUnchanged();
            EXPECT_EQ(nonPlainImageFile(set, "loop8p1", seNone), QString());
        }
    }
}

// What the program writes into a set (the description, the note, the boot
// code file and table dump before dd and sfdisk write them, partclone's
// logs before partclone opens them): the planted file is replaced by a
// regular file of the program's own, never written through.
TEST_F(PlantedSetFiles, WritersReplaceThem)
{
    auto drive = loopDrive();
    const QByteArray dump("label: gpt\ndevice: /dev/loop8\nunit: sectors\n");
    struct Case {
        const char *name;
        std::function<QString(const QString &)> file;
        std::function<bool(const QString &, ScriptedRunner &)> write;
        QByteArray written; // what the file holds afterwards
    };
    const Case cases[] = {
        {"description", [](const QString &s) { return s; },
         [&](const QString &, ScriptedRunner &) { return WriteBackupFile(set, *drive, seNone); }, {}},
        {"note", noteFileName, [&](const QString &, ScriptedRunner &) { return saveNote(set, "new note"); },
         "new note"},
        {"boot code", grubFileName,
         [&](const QString &path, ScriptedRunner &) { return drive->GrubBackup(path); }, ""},
        {"table", sfdiskFileName,
         [&](const QString &path, ScriptedRunner &runner) {
             // The shell's redirection opens the file the program made.
             runner.onCall("^pkexec sfdisk -d /dev/loop8 > ", [&](const QString &) {
                 writeFile(path, dump);
                 return ScriptedAnswer{};
             });
             return drive->sfdisk(acBackup, path);
         },
         dump},
        {"verify log", [](const QString &s) { return verifyLogFileName(s, "loop8p2"); },
         [](const QString &path, ScriptedRunner &) { return claimSetFiles({path}); }, ""},
        {"partclone log", [](const QString &s) { return backupLogFileName(s, "loop8p2"); },
         [](const QString &path, ScriptedRunner &) { return claimSetFiles({path}); }, ""},
    };
    for (const Case &c : cases) {
        for (const TPlant how : kPlants) {
            SCOPED_TRACE(std::string(c.name) + " as a " + plantName(how));
            const QString path = c.file(set);
            plant(path, how);
            dialogs.messages.clear();
            ScriptedRunner runner;
            EXPECT_TRUE(c.write(path, runner));
            EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
            expectDecoyUnchanged();
            EXPECT_TRUE(isPlainFile(path));
            if (c.name != std::string("description")) EXPECT_EQ(readFile(path), c.written);
            else EXPECT_TRUE(readFile(path).endsWith("End\n"));
        }
    }
}

// Before a backup writes, every link, FIFO or device node at a name of the
// set goes (the entry itself: the decoy stays), dangling links too; the
// set's regular files are left to the steps that replace them, and a
// folder of such a name stays.
TEST_F(PlantedSetFiles, ABackupRemovesThemFirst)
{
    writeSet();
    const QStringList planted{sfdiskFileName(set), grubFileName(set), imageFileName(set, "loop8p2"),
                              verifyLogFileName(set, "loop8p2"), backupLogFileName(set, "loop8p2")};
    for (const QString &path : planted) plant(path, plLink);
    const QString dangling = imageFileName(set, "loop8p2") + ".gz.00";
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere/none"), dangling));
    const QString fifo = imageFileName(set, "loop8p1") + ".chk";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString folder = imageFileName(set, "loop8p3");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString linkToFolder = imageFileName(set, "loop8p4");
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), linkToFolder));

    QStringList expected = planted + QStringList{dangling, fifo, linkToFolder};
    std::sort(expected.begin(), expected.end());
    // The backup removes every file of the set's name, these among them.
    const QStringList found = existingSetFiles(set);
    for (const QString &path : expected) EXPECT_TRUE(found.contains(path)) << path.toStdString();
    EXPECT_FALSE(found.contains(folder));

    EXPECT_TRUE(removeSetFiles(QStringList{set} + found));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    for (const QString &path : expected) EXPECT_FALSE(pathTaken(path)) << path.toStdString();
    EXPECT_FALSE(pathTaken(set));
    expectDecoyUnchanged();
    EXPECT_TRUE(QDir(dir.filePath("elsewhere")).exists());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(pathTaken(noteFileName(set))); // the old note went with its set
    EXPECT_TRUE(existingSetFiles(set).isEmpty());
}
