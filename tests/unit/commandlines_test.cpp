// The partclone command lines of a partition against their exact texts, for
// every kind of line, filesystem class, backup file option and awkward set
// name; and the swap re-creation through scripted mkswap answers.
#include "backupset.h"
#include "drives.h"
#include "partitions.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"
#include "utilities.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

// A set name as the user typed it and as it must stand in a command line
// (escaped by hand here, never by the code under test).
struct Name {
    const char *raw;
    const char *escaped;
};
const Name kNames[] = {
    {"set", "set"},
    {"my set", "my\\ set"},
    {"a;reboot", "a\\;reboot"},
    {"$(id)$HOME", "\\$\\(id\\)\\$HOME"},
    {"it's \"x\"", "it\\'s\\ \\\"x\\\""},
    {"two -c opts", "two\\ -c\\ opts"},
};

struct Fs {
    const char *fsType;
    const char *exe; // "" = the partition has no image at all
};
const Fs kFs[] = {{"ext4", "ext4"}, {"fat32", "fat32"}, {"hfsplus", "dd"},
                  {"", "dd"},       {"swap", ""},       {"extended", ""}};

// Templates: {fs} executable, {c} " -c" for the filesystem programs, {rF}
// " -r -F", {b} " -b", {B} the escaped set path without ".backup", {N} the
// escaped file name without folder and ".backup".
struct Line {
    TBackSet set;
    const char *back;
    const char *restore;
    const char *verify;
};
const Line kLines[] = {
    {seNone, "pkexec partclone.{fs}{c} -F -s /dev/sda1 -L {B}.sda1-log.txt -O {B}.sda1.img",
     "pkexec partclone.{fs} -L /tmp/wrenbolt/{N}.nvme0n1p1.log{rF} -s {B}.sda1.img -O /dev/nvme0n1p1",
     "partclone.chkimg -s {B}.sda1.img -L {B}.sda1.img.chk"},
    {seComp,
     "pkexec partclone.{fs}{c} -F -s /dev/sda1 -L {B}.sda1-log.txt | pigz -c -1 > {B}.sda1.img.gz",
     "cat {B}.sda1.img.gz | unpigz -c | pkexec partclone.{fs} -L /tmp/wrenbolt/{N}.nvme0n1p1.log{rF} -s - -O /dev/nvme0n1p1",
     "cat {B}.sda1.img.gz | unpigz -c | partclone.chkimg -s - -L {B}.sda1.img.chk"},
    {seSplit,
     "pkexec partclone.{fs}{c} -F -s /dev/sda1 -L {B}.sda1-log.txt | split -d -b 2048M - {B}.sda1.img.",
     "cat {B}.sda1.img.[0-9]*  | pkexec partclone.{fs} -L /tmp/wrenbolt/{N}.nvme0n1p1.log{rF} -s - -O /dev/nvme0n1p1",
     "cat {B}.sda1.img.[0-9]*  | partclone.chkimg -s - -L {B}.sda1.img.chk"},
    {seBoth,
     "pkexec partclone.{fs}{c} -F -s /dev/sda1 -L {B}.sda1-log.txt | pigz -c -1  | split -d -b 2048M - {B}.sda1.img.gz.",
     "cat {B}.sda1.img.gz.[0-9]*  | unpigz -c | pkexec partclone.{fs} -L /tmp/wrenbolt/{N}.nvme0n1p1.log{rF} -s - -O /dev/nvme0n1p1",
     "cat {B}.sda1.img.gz.[0-9]*  | unpigz -c | partclone.chkimg -s - -L {B}.sda1.img.chk"},
};

QString fill(QString t, const Fs &fs, const Name &n)
{
    const bool own = QLatin1String(fs.exe) != QLatin1String("dd");
    const QString base = QStringLiteral("/mnt/wrenbolt/sdb1/") + n.escaped;
    return t.replace("{fs}", fs.exe)
        .replace("{c}", own ? " -c" : "")
        .replace("{rF}", own ? " -r -F" : "")
        .replace("{b}", own ? " -b" : "")
        .replace("{B}", base)
        .replace("{N}", n.escaped);
}

TPart makePart(const QString &fsType)
{
    TPart p;
    p.DevPrefix = QStringLiteral("sda");
    p.Number = QStringLiteral("1");
    if (fsType == QLatin1String("extended")) p.PartType = fsType;
    else p.FsType = fsType;
    return p;
}

// The zstd form of a gzip line: the same pipeline with zstd's stages and
// names.
QString zstdLine(QString gzip)
{
    return gzip.replace("unpigz -c", "zstd -q -dc").replace("pigz -c -1", "zstd -q -c -1 -T0").replace(".img.gz", ".img.zst");
}

struct Restorer {
    ~Restorer()
    {
        BackSet = seComp;
        RestoreBackSet = seNone;
        BackCompressor = cmGzip;
        RestoreCompressor = cmGzip;
    }
};

} // namespace

TEST(CommandLines, EveryKindFilesystemOptionAndName)
{
    Restorer restore;
    const QString day = QDate::currentDate().toString("yyyyMMdd");
    for (const Fs &fs : kFs) {
        const TPart p = makePart(fs.fsType);
        const bool none = QLatin1String(fs.exe).isEmpty();
        const QString cloneWant =
            none ? QString()
                 : fill("pkexec partclone.{fs} -F{b} --logfile /tmp/wrenbolt/" + day
                            + ".sdb1.log -s /dev/sda1 -O /dev/sdb1",
                        fs, kNames[0]);
        EXPECT_EQ(p.CloneStr("sdb"), cloneWant) << fs.fsType;
        for (TCompressor c : {cmGzip, cmZstd}) {
            BackCompressor = c;
            RestoreCompressor = c;
            const auto want = [&](const char *line, const Name &n) {
                const QString gzip = fill(line, fs, n);
                return c == cmZstd ? zstdLine(gzip) : gzip;
            };
            for (const Line &l : kLines) {
                BackSet = l.set;
                RestoreBackSet = l.set;
                for (const Name &n : kNames) {
                    const QString file = QStringLiteral("/mnt/wrenbolt/sdb1/") + n.raw + ".backup";
                    const std::string what = std::string(fs.fsType) + " set " + std::to_string(l.set)
                                             + " compressor " + std::to_string(c) + " name " + n.raw;
                    EXPECT_EQ(p.BackStr(file, BackSet, BackCompressor, SplitPieceMiB), none ? QString() : want(l.back, n)) << what;
                    EXPECT_EQ(p.RestoreStr(file, "nvme0n1p", RestoreBackSet, RestoreCompressor), none ? QString() : want(l.restore, n)) << what;
                    EXPECT_EQ(p.VerifyStr(file, RestoreBackSet, RestoreCompressor), none ? QString() : want(l.verify, n)) << what;
                }
            }
        }
    }
}

TEST(CommandLines, ExampleOfTheBackupLine)
{
    Restorer restore;
    BackSet = seComp;
    EXPECT_EQ(makePart("ext4").BackStr("/mnt/wrenbolt/sdb1/set.backup", BackSet, BackCompressor, SplitPieceMiB),
              "pkexec partclone.ext4 -c -F -s /dev/sda1 -L /mnt/wrenbolt/sdb1/set.sda1-log.txt"
              " | pigz -c -1 > /mnt/wrenbolt/sdb1/set.sda1.img.gz");
}

TEST(CommandLines, SplitPieceSizeIsTheSetting)
{
    Restorer restore;
    const int old = SplitPieceMiB;
    EXPECT_EQ(old, 2048);
    SplitPieceMiB = 3;
    BackSet = seSplit;
    EXPECT_EQ(makePart("ext4").BackStr("/m/s.backup", BackSet, BackCompressor, SplitPieceMiB),
              "pkexec partclone.ext4 -c -F -s /dev/sda1 -L /m/s.sda1-log.txt | split -d -b 3M - /m/s.sda1.img.");
    BackSet = seBoth;
    EXPECT_EQ(makePart("ext4").BackStr("/m/s.backup", BackSet, BackCompressor, SplitPieceMiB),
              "pkexec partclone.ext4 -c -F -s /dev/sda1 -L /m/s.sda1-log.txt | pigz -c -1  | split -d -b 3M - "
              "/m/s.sda1.img.gz.");
    SplitPieceMiB = old;
}

TEST(CommandLines, NamesOfSetsAndDevices)
{
    Restorer restore;
    RestoreBackSet = seNone;
    BackSet = seNone;
    TPart p = makePart("ext4");
    p.Number = "2";
    // Every ".backup" is replaced, so the companions of laptop.backup.backup
    // carry the part name twice.
    EXPECT_EQ(p.RestoreStr("/m/laptop.backup.backup", "nvme0n1p", RestoreBackSet, RestoreCompressor),
              "pkexec partclone.ext4 -L /tmp/wrenbolt/laptop.nvme0n1p2.log.nvme0n1p2.log -r -F -s "
              "/m/laptop.sda2.img.sda2.img -O /dev/nvme0n1p2");
    // A control character in a name stays one word of the line.
    EXPECT_EQ(p.VerifyStr("/m/a\nb.backup", RestoreBackSet, RestoreCompressor),
              "partclone.chkimg -s /m/a$'\\x0a'b.sda2.img -L /m/a$'\\x0a'b.sda2.img.chk");
    // A long name is cut to 99 characters before it is escaped: never a
    // lone backslash that would join the next word; the cut name still
    // names the target and ends in ".log".
    const QString longName = QString(98, u'x') + " tail.backup";
    const QString restoreLine = p.RestoreStr("/m/" + longName, "sdb", RestoreBackSet, RestoreCompressor);
    EXPECT_TRUE(restoreLine.startsWith("pkexec partclone.ext4 -L /tmp/wrenbolt/" + QString(98, u'x')
                                       + "\\ .sdb2.log -r -F -s "))
        << restoreLine.toStdString();
    // Partition names read from a set's files are escaped as well.
    TPart odd = makePart("ext4");
    odd.DevPrefix = "sd;a";
    EXPECT_EQ(odd.BackStr("/m/s.backup", BackSet, BackCompressor, SplitPieceMiB),
              "pkexec partclone.ext4 -c -F -s /dev/sd\\;a1 -L /m/s.sd\\;a1-log.txt -O /m/s.sd\\;a1.img");
}

TEST(RestoreSwap, KeepsTheUuidAndReportsMkswapErrors)
{
    ScriptedRunner runner;
    RecordingDialogs dialogs;
    TPart p;
    p.DevPrefix = "sda";
    p.Number = "6";
    p.FsType = "swap";
    p.Uuid = "0a1b2c3d-1111-4222-8333-444455556666";
    runner.on("pkexec mkswap -U 0a1b2c3d-1111-4222-8333-444455556666 /dev/sdb6",
              QByteArray("Setting up swapspace version 1, size = 100 MiB\n"));
    EXPECT_TRUE(p.RestoreSwap("sdb"));
    EXPECT_TRUE(dialogs.messages.isEmpty());

    ScriptedAnswer bad;
    bad.errChunks = {QByteArray("mkswap: cannot open /dev/sdb7: No such file or directory\n")};
    bad.exitStatus = 1;
    runner.on("pkexec mkswap -U 0a1b2c3d-1111-4222-8333-444455556666 /dev/sdb7", bad);
    p.Number = "7";
    EXPECT_FALSE(p.RestoreSwap("sdb"));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].caption, "Warning");
    EXPECT_EQ(dialogs.messages[0].lines.value(0), "Error restoring the swap partition");
    EXPECT_TRUE(dialogs.messages[0].lines.value(1).contains("cannot open"));

    // A UUID out of a description file cannot add a command.
    p.Uuid = "x; rm -rf /";
    p.RestoreSwap("sdb");
    EXPECT_EQ(runner.commands().last(), "pkexec mkswap -U x\\;\\ rm\\ -rf\\ / /dev/sdb7");
}

// The swap's label goes onto the new area with its UUID, escaped like it.
TEST(RestoreSwap, KeepsTheLabel)
{
    ScriptedRunner runner;
    runner.setStrict(true);
    RecordingDialogs dialogs;
    TPart p;
    p.DevPrefix = "sda";
    p.Number = "6";
    p.FsType = "swap";
    p.Uuid = "0a1b2c3d-1111-4222-8333-444455556666";
    p.FsLabel = "old swap";
    runner.on("pkexec mkswap -U 0a1b2c3d-1111-4222-8333-444455556666 -L old\\ swap /dev/sdb6",
              QByteArray("Setting up swapspace version 1, size = 100 MiB\nLABEL=old swap\n"));
    EXPECT_TRUE(p.RestoreSwap("sdb"));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    ASSERT_EQ(runner.commands().size(), 1);
}

// mkswap's verdict is its status and its failure words together: a warning
// of a successful run passes, a failure is one whether it speaks or not.
TEST(RestoreSwap, StatusAndTextTogether)
{
    struct Case { const char *name; QByteArray err; int status; bool ok; QString shown; };
    const Case cases[] = {
        {"warning of a success", "mkswap: /dev/sdb6: warning: wiping old swap signature.\n", 0, true, {}},
        {"silent failure", {}, 1, false, "Exit status: 1"},
        {"killed", {}, 128 + 15, false, "Exit status: 143"},
        {"error text, status 0", "mkswap: error: swap area needs to be at least 40 KiB\n", 0, false,
         "mkswap: error: swap area needs to be at least 40 KiB\n"},
        {"cannot, status 0", "mkswap: cannot open /dev/sdb6: Permission denied\n", 0, false,
         "mkswap: cannot open /dev/sdb6: Permission denied\n"},
    };
    for (const Case &c : cases) {
        ScriptedRunner runner;
        RecordingDialogs dialogs;
        ScriptedAnswer a;
        a.out = "Setting up swapspace version 1, size = 100 MiB\n";
        a.err = c.err;
        a.exitStatus = c.status;
        runner.on("pkexec mkswap -U 0a1b2c3d /dev/sdb6", a);
        TPart p;
        p.Number = "6";
        p.Uuid = "0a1b2c3d";
        EXPECT_EQ(p.RestoreSwap("sdb"), c.ok) << c.name;
        ASSERT_EQ(dialogs.messages.size(), c.ok ? 0 : 1) << c.name;
        if (!c.ok) EXPECT_EQ(dialogs.messages[0].lines.value(1), c.shown) << c.name;
    }
}
