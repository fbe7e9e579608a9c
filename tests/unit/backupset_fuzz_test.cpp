// The description file reader over mutated real sets: whatever the files
// hold, it never crashes, and a reading either succeeds with a consistent
// drive or fails leaving the set read before in place. (Run also in a build
// with -DWRENBOLT_SANITIZE=ON for undefined behaviour.)
#include "backupset.h"
#include "drives.h"
#include "partitions.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each base text goes with the laptop or oldpc dump, so its Partition lines must name partitions
// of that dump. The Blocks line follows directly, and 0 blocks, as for loop8p3, mark a partition
// that is not in the set.
const QByteArray kLaptop =
    "31 Dec 2024, 17:05\nVersion:1\nPart table:YES\nCompression:YES\nSplit files:NO\n"
    "Model:QEMU HARDDISK\nSerial:QM0001\nSector size:512\nMount point:loop8\n"
    "Partition:loop8p1 : fat32 : EFI : 105MB : 2% used [EFI] : Flags-boot, esp\nBlocks:loop8p1,2000\n"
    "Partition:loop8p2 : ext4 : root : 419MB : 70% used [root] *Debian*\nBlocks:loop8p2,300000\n"
    "Partition:loop8p3 : ext4 : home : 315MB : 0% used [home]\nBlocks:loop8p3,0\n"
    "Partition:loop8p4 : ntfs : data : 210MB : 2% used [DATA] : Flags-msftdata *Windows*\nBlocks:loop8p4,5000\n"
    "Partition:loop8p5 : swap : 0a1b2c3d-1111-4222-8333-444455556666\nBlocks:loop8p5,0\nEnd\n";
const QByteArray kOldPc =
    "1 Jan 2025, 09:00\nVersion:1\nPart table:YES\nCompression:NO\nSplit files:YES\n"
    "Model:Old\nSerial:\nSector size:512\nMount point:loop9\n"
    "Partition:loop9p1 : ntfs : primary : 210MB : 70% used [WINXP] : Flags-boot\nBlocks:loop9p1,150000\n"
    "Partition:loop9p2 : ext2 : primary : 157MB : 13% used [oldboot]\nBlocks:loop9p2,20000\n"
    "Partition:loop9p3 : extended\nBlocks:loop9p3,0\n"
    "Partition:loop9p5 : ext4 : logical : 262MB : 38% used [oldroot]\nBlocks:loop9p5,100000\n"
    "Partition:loop9p6 : swap : 37ba64a3-0a08-44e0-be97-149e41288e1e\nBlocks:loop9p6,0\n"
    "Partition:loop9p7 : fat32 : logical : 310MB : 0% used [SHARED] : Flags-lba\nBlocks:loop9p7,1000\nEnd\n";

QByteArray mutate(QByteArray text, QRandomGenerator &rng)
{
    // Separators and keys of the format, then numbers up to and past the 64-bit limit. The order
    // matters: case 5 below picks only from indexes 11 to 18, which run from "-1" to "/dev/".
    static const QByteArray pieces[] = {":", "[", "]", "*", ",", "\n", "\r", " ", "Partition:", "Blocks:",
                                        "Sector size:", "-1", "0", "99999999999999999999",
                                        "9223372036854775807", "4096", "8192", "7", "/dev/", "\xff\xfe"};
    const int steps = 1 + int(rng.bounded(4));
    for (int s = 0; s < steps; ++s) {
        const int n = int(text.size());
        const int at = n ? int(rng.bounded(n)) : 0;
        switch (rng.bounded(7)) {
        case 0: if (n) text[at] = char(rng.bounded(256)); break;
        case 1: text.insert(at, pieces[rng.bounded(int(std::size(pieces)))]); break;
        case 2: text.remove(at, int(rng.bounded(40))); break;
        case 3: text.truncate(at); break;
        case 4: { // a line doubled or dropped
            QList<QByteArray> lines = text.split('\n');
            // split gives at least one element even for an empty text, so there is a line to pick.
            // Dropping the only line leaves an empty text for the next step.
            const int k = int(rng.bounded(int(lines.size())));
            if (rng.bounded(2)) lines.insert(k, lines[k]);
            else lines.removeAt(k);
            text = lines.join('\n');
            break;
        }
        case 5: { // a number replaced
            // The search for a random digit starts at the random position and may find none; then
            // this step changes nothing. If it finds the 5 of "512", the piece "4096" turns the
            // number into "409612".
            const int d = int(text.indexOf(QByteArray::number(qint64(rng.bounded(10))), at));
            if (d >= 0) text.replace(d, 1, pieces[11 + rng.bounded(8)]);
            break;
        }
        default: { // two lines swapped
            QList<QByteArray> lines = text.split('\n');
            if (lines.size() > 1) lines.swapItemsAt(int(rng.bounded(int(lines.size()))),
                                                    int(rng.bounded(int(lines.size()))));
            text = lines.join('\n');
        }
        }
    }
    return text;
}

// The fuzz loop writes the same file names again and again, so a shorter text must not keep the
// tail of a longer one. The file closes when f goes out of scope, before the reader opens it.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

} // namespace

TEST(BackupSetFuzz, MutatedSetsNeverCrashNorHalfReplace)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingDialogs dialogs;
    ScriptedRunner runner; // nothing of the reader may run a tool
    TSystem *saved = DriveList;
    TSystem system;
    // This is the model in kLaptop but not the one in kOldPc, so a reading with false, which may
    // look for the drive by its model, can meet a match as well as none.
    system.Add()->Model = "QEMU HARDDISK";
    DriveList = &system;

    struct Base {
        QByteArray text, dump;
    };
    const Base bases[] = {{kLaptop, fixture("engine/laptop.sfdisk")},
                          {kOldPc, fixture("engine/oldpc.sfdisk")}};
    QRandomGenerator rng(20250101);
    int read = 0, refused = 0;
    for (int i = 0; i < 4000; ++i) {
        const Base &b = bases[i % 2];
        RestoreFile = dir.path() + QString("/f%1.backup").arg(i % 2);
        // Mostly the description, some dumps, some both.
        const bool both = i % 7 == 6;
        // With i = 4 only the dump is mutated, with i = 0 only the description, with i = 6 both.
        // At i = 34 both remainders match, and both files are mutated.
        writeFile(RestoreFile, i % 5 == 4 && !both ? b.text : mutate(b.text, rng));
        writeFile(sfdiskFileName(RestoreFile), i % 5 == 4 || both ? mutate(b.dump, rng) : b.dump);
        // Start from a good reading each time.
        if (!BackupDrive) {
            // Needed while no drive is held, as in the first round, since a refused reading must
            // keep the old drive. RestoreFile is the reader's input, so the path of the case is
            // put back afterwards.
            writeFile(dir.path() + "/good.backup", kLaptop);
            writeFile(dir.path() + "/good.sfdisk", bases[0].dump);
            const QString keep = RestoreFile;
            RestoreFile = dir.path() + "/good.backup";
            ASSERT_TRUE(ReadBackupFile(true));
            RestoreFile = keep;
        }
        // A successful reading may replace the drive, so this pointer is compared only in the
        // refused branch, where it must still be the current one.
        TDrive *before = BackupDrive;
        const int parts = before->Parts.Count();
        const QString date = BackupDate;
        const TBackSet set = RestoreBackSet;
        dialogs.messages.clear();
        if (ReadBackupFile(i % 3 == 0)) {
            ++read;
            ASSERT_NE(BackupDrive, nullptr);
            EXPECT_EQ(BackupDrive->PartCount, BackupDrive->Parts.Count());
            // A mutated dump may hold a negative size; the limit is then 0, not a negative count.
            for (const auto &p : BackupDrive->Parts) EXPECT_LE(p->UsedBlocks, std::max<int64_t>(p->SizeBlocks, 0));
        } else {
            ++refused;
            ASSERT_FALSE(dialogs.messages.isEmpty()) << "refused without a message, case " << i;
            EXPECT_EQ(BackupDrive, before);
            EXPECT_EQ(BackupDrive->Parts.Count(), parts);
            EXPECT_EQ(BackupDate, date);
            EXPECT_EQ(RestoreBackSet, set);
        }
        EXPECT_TRUE(runner.commands().isEmpty());
    }
    // The mutations reach both outcomes.
    EXPECT_GT(read, 100);
    EXPECT_GT(refused, 100);
    freeBackupDrive();
    RestoreFile.clear();
    // system is a local variable, so the global list must not point at it after the test.
    DriveList = saved;
}

// Extreme numbers in a dump of a 4096-byte-sector set.
TEST(BackupSetFuzz, ExtremeSizesInTheDump)
{
    QTemporaryDir dir;
    RecordingDialogs dialogs;
    RestoreFile = dir.path() + "/x.backup";
    QByteArray text = kLaptop;
    text.replace("Sector size:512", "Sector size:4096");
    writeFile(RestoreFile, text);
    // Sizes are kept in 1024-byte blocks, so a count of 4096-byte sectors is multiplied by 4. The
    // last value, 2^62, would become 2^64, beyond 64 bits; the first two are the ends of the
    // signed range.
    for (const char *size : {"9223372036854775807", "-9223372036854775808", "4611686018427387904"}) {
        QByteArray dump = fixture("engine/laptop.sfdisk");
        dump.replace("size=      819200", QByteArray("size=") + size);
        dump.replace("start=      206848", QByteArray("start=") + size);
        writeFile(sfdiskFileName(RestoreFile), dump);
        ReadBackupFile(true); // no crash, no undefined behaviour
    }
    freeBackupDrive();
    RestoreFile.clear();
}
