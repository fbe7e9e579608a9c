// The verify run on virtual drives with the real tools: a small gpt drive
// (fat32, an ext4 with 100 MB of random data, swap) is backed up by the
// backup run in each backup file option onto a destination drive, and the
// verify run checks the set: clean sets pass; damaged ones (a byte flipped
// in the middle of an image or of a compressed image, a piece removed, a
// compressed image cut short) fail exactly the damaged partition and say
// so; Cancel stops the run's own partclone.chkimg and no other.
#include "backupset.h"
#include "drives.h"
#include "il8nstrings.h"
#include "partitions.h"
#include "recording_dialogs.h"
#include "recording_view.h"
#include "rig_guard.h"
#include "run.h"
#include "rig_runs.h"
#include "shell_run.h"
#include "utilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace il8nstrings;
using namespace rigruns;

namespace {

const QStringList kTools{"partclone.ext4", "partclone.fat32", "partclone.chkimg", "pigz", "unpigz", "split", "losetup"};

// The source (fat32, ext4, swap) and the destination the sets go on.
class RigEnv : public RigRunEnv {
public:
    RigEnv() : RigRunEnv(QStringLiteral("verifyrun"), kTools, 1) {}

protected:
    QStringList layouts() override
    {
        return {layout(QStringLiteral("vsrc"), "table gpt\nsector 512\nsize 360M\n"
                                               "part 1 size=64M name=EFI fs=fat32 label=EFI\n"
                                               "part 2 size=240M name=root fs=ext4 label=root\n"
                                               "part 3 size=rest name=swap fs=swap label=swap\n"),
                layout(QStringLiteral("vdst"), "table gpt\nsector 512\nsize 1200M\n"
                                               "part 1 size=rest name=sets fs=ext4 label=sets files=no\n")};
    }
    void prepare() override
    {
        // Random data on the ext4, so that its check takes seconds.
        QTemporaryDir m;
        sh(kRigTool + " mount /dev/" + drives[0] + "p2 " + m.path());
        sh("head -c 100M /dev/urandom > " + m.path() + "/big.bin; sync");
        sh("umount " + m.path());
    }
    void scanned() override { backupRoles(drive(0), drive(1)); }
};

const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new RigEnv);

#define REQUIRE_VERIFY_RIG() REQUIRE_RUN_RIG(kTools)

QString modeName(TBackSet s)
{
    static const char *names[] = {"none", "comp", "split", "both"};
    return QString::fromLatin1(names[s]);
}

QString part(int number) { return RigEnv::drives.value(0) + "p" + QString::number(number); }

// The set of a mode, written once by the backup run (a blank in its name).
QString backedUpSet(TBackSet mode)
{
    static QMap<int, QString> sets;
    if (sets.contains(mode)) return sets[mode];
    const QString set = RigEnv::mount + "/v " + modeName(mode) + ".backup";
    RecordingDialogs dialogs;
    RecordingView view;
    const TRunResult r = runBackup(view, RigEnv::drive(0), RigEnv::drive(1), set, mode);
    EXPECT_TRUE(r.complete) << modeName(mode).toStdString() << ": "
                            << dialogs.messages.value(0).text().toStdString();
    for (const RecordedMessage &m : dialogs.messages)
        ADD_FAILURE() << "backup message: " << m.caption.toStdString() << ": " << m.text().toStdString();
    if (!r.complete) return QString();
    sets[mode] = set;
    return set;
}

struct Checked {
    TRunResult result;
    QStringList rows;
    QList<RecordedMessage> messages;
    QStringList captions;
    int closeCalls = 0;
};

// The verify run over the set as the verify panel leaves it: read back, the
// images of the fat32 and the ext4 ticked.
Checked verifySet(const QString &set, std::function<void(RecordingView &)> prepare = {})
{
    Checked c;
    RecordingDialogs dialogs;
    RestoreFile = set;
    if (!ReadBackupFile()) {
        ADD_FAILURE() << "the set was not read: " << dialogs.messages.value(0).text().toStdString();
        return c;
    }
    RecordingView view;
    if (prepare) prepare(view);
    TRunInput in;
    in.kind = acVerify;
    in.fileName = set;
    in.source = BackupDrive;
    in.backSet = RestoreBackSet;
    in.compressor = RestoreCompressor;
    in.selectMap = {true, true, false};
    TRun run(view, in);
    c.result = run.runVerify();
    c.rows = view.rowsAtEnd;
    c.messages = dialogs.messages;
    c.captions = view.captions;
    c.closeCalls = view.closeCalls;
    return c;
}

QString header(const QString &set, const QString &p)
{
    QFile f(verifyLogFileName(set, p));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readLine()).trimmed();
}

void flipMiddleByte(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
    const qint64 at = f.size() / 2;
    f.seek(at);
    char b = 0;
    ASSERT_TRUE(f.getChar(&b));
    f.seek(at);
    f.putChar(char(b ^ 0x5a));
}

// Keeps a copy of files and puts them back when it goes out of scope.
struct Keep {
    QTemporaryDir dir;
    QStringList files;
    explicit Keep(QStringList paths) : files(std::move(paths))
    {
        for (const QString &f : files) QFile::copy(f, dir.filePath(QFileInfo(f).fileName()));
    }
    ~Keep()
    {
        for (const QString &f : files) {
            QFile::remove(f);
            QFile::copy(dir.filePath(QFileInfo(f).fileName()), f);
        }
    }
};

void expectOnlyFailed(const Checked &c, const QString &set, const QString &bad)
{
    const QString good = bad == part(1) ? part(2) : part(1);
    EXPECT_EQ(c.result.failed, QStringList{bad});
    EXPECT_FALSE(c.result.complete);
    EXPECT_EQ(c.result.message, rverifyfailedstr + ": " + bad);
    EXPECT_EQ(c.captions.value(c.captions.size() - 1), rverifyfailedstr + ": " + bad);
    const int badRow = bad == part(1) ? 0 : 1;
    EXPECT_TRUE(c.rows.value(badRow).contains(QStringLiteral(" [Failed "))) << c.rows.value(badRow).toStdString();
    EXPECT_TRUE(c.rows.value(1 - badRow).contains(QStringLiteral(" [Complete "))) << c.rows.value(1 - badRow).toStdString();
    ASSERT_FALSE(c.messages.isEmpty());
    EXPECT_EQ(c.messages.last().lines, (QStringList{rverifyfailmsgstr, bad}));
    EXPECT_TRUE(header(set, bad).startsWith(bad + " backup image FAILED verification ")) << header(set, bad).toStdString();
    EXPECT_TRUE(header(set, good).startsWith(good + " backup image verified ")) << header(set, good).toStdString();
}

// The sha256 of a file (empty when it cannot be read).
QString sha256File(const QString &path)
{
    return sh("sha256sum " + shellEscape(path)).out.section(u' ', 0, 0);
}

// Whether a partclone.chkimg writing that log still runs.
bool checkRunning(const QString &log)
{
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile f("/proc/" + pid + "/cmdline");
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> args = f.readAll().split('\0');
        if (!args.value(0).endsWith("partclone.chkimg")) continue;
        if (args.contains(log.toUtf8())) return true;
    }
    return false;
}

} // namespace

class VerifyModes : public ::testing::TestWithParam<TBackSet> {};

TEST_P(VerifyModes, CleanSetPassesAndEachDamageFailsOnlyItsPartition)
{
    REQUIRE_VERIFY_RIG();
    const TBackSet mode = GetParam();
    const QString set = backedUpSet(mode);
    ASSERT_FALSE(set.isEmpty());

    // Clean: every ticked image passes, the swap is not checked.
    {
        const Checked c = verifySet(set);
        EXPECT_TRUE(c.result.complete) << c.messages.value(0).text().toStdString();
        EXPECT_TRUE(c.messages.isEmpty()) << c.messages.value(0).text().toStdString();
        EXPECT_EQ(c.result.message, rverifyfinstr);
        ASSERT_EQ(c.rows.size(), 3);
        EXPECT_TRUE(c.rows[0].contains(QStringLiteral(" [Complete ")));
        EXPECT_TRUE(c.rows[1].contains(QStringLiteral(" [Complete ")));
        EXPECT_TRUE(c.rows[2].endsWith(TRun::sNotSelected));
        for (int n : {1, 2}) {
            const QStringList lines = QString::fromUtf8([&] {
                QFile f(verifyLogFileName(set, part(n)));
                f.open(QIODevice::ReadOnly);
                return f.readAll();
            }()).split(u'\n');
            EXPECT_TRUE(lines.value(0).startsWith(part(n) + " backup image verified ")) << lines.value(0).toStdString();
            EXPECT_EQ(lines.value(1), QString());
            EXPECT_TRUE(lines.value(2).startsWith(QStringLiteral("Partclone"))) << lines.value(2).toStdString();
        }
        EXPECT_FALSE(QFile::exists(verifyLogFileName(set, part(3))));
    }

    const QString image = imageFileName(set, part(2));
    const QString first = imageFirstFile(set, part(2), mode);
    switch (mode) {
    case seNone:
    case seBoth: {
        // One byte flipped in the middle of the image, or of the first
        // compressed piece.
        Keep keep({first});
        flipMiddleByte(first);
        expectOnlyFailed(verifySet(set), set, part(2));
        break;
    }
    case seComp: {
        {
            Keep keep({first});
            flipMiddleByte(first);
            expectOnlyFailed(verifySet(set), set, part(2));
        }
        // Cut short by a few bytes: partclone.chkimg reads every block and
        // is content, but unpigz misses the gzip trailer.
        const QString gz = imageFirstFile(set, part(1), mode);
        Keep keep({gz});
        ASSERT_TRUE(QFile::resize(gz, QFileInfo(gz).size() - 6));
        const Checked c = verifySet(set);
        expectOnlyFailed(c, set, part(1));
        // ... and cut in half.
        ASSERT_TRUE(QFile::resize(gz, QFileInfo(gz).size() / 2));
        expectOnlyFailed(verifySet(set), set, part(1));
        break;
    }
    case seSplit: {
        // The only piece removed: named, and partclone is not run on nothing.
        {
            Keep keep({first});
            QFile::remove(first);
            const Checked c = verifySet(set);
            expectOnlyFailed(c, set, part(2));
            EXPECT_EQ(c.messages.value(0).lines, (QStringList{rverifymissingstr, first}));
        }
        // Cut into many pieces as a larger image would be: whole, it passes;
        // one piece gone in the middle, it fails naming that piece.
        QTemporaryDir scratch;
        const QString whole = scratch.filePath(QStringLiteral("whole"));
        ASSERT_TRUE(QFile::rename(first, whole) || (QFile::copy(first, whole) && QFile::remove(first)));
        ASSERT_EQ(sh("split -d -b 8M " + shellEscape(whole) + " " + shellEscape(image + ".")).status, 0);
        ASSERT_TRUE(QFile::exists(image + ".02"));
        {
            const Checked c = verifySet(set);
            EXPECT_TRUE(c.result.complete) << c.messages.value(0).text().toStdString();
        }
        ASSERT_TRUE(QFile::remove(image + ".01"));
        {
            const Checked c = verifySet(set);
            expectOnlyFailed(c, set, part(2));
            EXPECT_EQ(c.messages.value(0).lines, (QStringList{rverifymissingstr, image + ".01"}));
        }
        // The set as the backup wrote it again.
        for (qint64 i = 0; QFile::exists(image + "." + splitPieceSuffix(i)) || i < 2; ++i)
            QFile::remove(image + "." + splitPieceSuffix(i));
        ASSERT_TRUE(QFile::copy(whole, first));
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, VerifyModes, ::testing::Values(seNone, seComp, seSplit, seBoth),
                         [](const ::testing::TestParamInfo<TBackSet> &i) { return modeName(i.param).toStdString(); });

TEST(VerifyRunRig, CancelStopsOnlyTheRunsOwnCheckAndLeavesTheMessage)
{
    REQUIRE_VERIFY_RIG();
    const QString set = backedUpSet(seComp);
    ASSERT_FALSE(set.isEmpty());
    // A partclone.chkimg that is not the run's lives through its Cancel.
    QTemporaryDir other;
    const QString stranger = other.filePath(QStringLiteral("partclone.chkimg"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), stranger));
    QFile::setPermissions(stranger, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qint64 strangerPid = 0;
    ASSERT_TRUE(QProcess::startDetached(stranger, {QStringLiteral("300")}, QString(), &strangerPid));

    const QString log = verifyLogFileName(set, part(2));
    const Checked c = verifySet(set, [](RecordingView &view) {
        // Cancel once the ext4's check shows its progress.
        RecordingView *v = &view;
        view.cancelWhen([v] {
            return v->rows.value(1).endsWith(TRun::sStarted) && v->lastStatus().startsWith(QStringLiteral("Elapsed"));
        });
    });
    EXPECT_TRUE(c.result.cancelled);
    EXPECT_FALSE(c.result.complete);
    ASSERT_EQ(c.rows.size(), 3);
    EXPECT_TRUE(c.rows[0].contains(QStringLiteral(" [Complete ")));
    EXPECT_TRUE(c.rows[1].contains(QStringLiteral(" [Cancelled "))) << c.rows[1].toStdString();
    ASSERT_FALSE(c.messages.isEmpty());
    EXPECT_EQ(c.messages.last().caption, rnotecancel);
    EXPECT_EQ(c.messages.last().lines, QStringList{rpartclonecancelvstr});
    EXPECT_EQ(c.closeCalls, 1);
    EXPECT_TRUE(header(set, part(2)).startsWith(part(2) + " backup image NOT verified, check cancelled "))
        << header(set, part(2)).toStdString();

    // The run's check is gone; the other one is not.
    EXPECT_FALSE(checkRunning(log)) << "the run's partclone.chkimg lives on";
    EXPECT_EQ(::kill(pid_t(strangerPid), 0), 0) << "the other partclone.chkimg was stopped";
    ::kill(pid_t(strangerPid), SIGKILL);
}

// zstd sets and a backup that checks itself: the images are .img.zst (and
// pieces), the backup's own checks pass, the set reads back as zstd and the
// verify run passes it; an image damaged between writing and checking
// fails its check, is left out of the set, and the backup is incomplete.
TEST(VerifyRunRig, ZstdBackupThatChecksItself)
{
    REQUIRE_VERIFY_RIG();
    REQUIRE_RIG({"zstd"});
    TDrive *source = RigEnv::drive(0);
    TDrive *dest = RigEnv::drive(1);
    struct Case {
        TBackSet mode;
        bool damage;
    };
    for (const Case c : {Case{seComp, false}, Case{seBoth, false}, Case{seComp, true}}) {
        const std::string what = modeName(c.mode).toStdString() + (c.damage ? " damaged" : "");
        const QString set = RigEnv::mount + "/z " + modeName(c.mode) + (c.damage ? " bad" : "") + ".backup";
        RecordingDialogs dialogs;
        RecordingView view;
        TRunResult r;
        {
            const BackupOptions options(c.mode, cmZstd);
            TRunInput in = backupInput(source, dest, set, c.mode, cmZstd);
            in.verifyAfter = true;
            if (c.damage)
                TRun::setImageWrittenHook([&](const QString &fileName, const QString &p) {
                    if (p == part(2)) flipMiddleByte(imageFirstFile(fileName, p, c.mode, cmZstd));
                });
            TRun run(view, in);
            r = run.runBackup();
            TRun::setImageWrittenHook({});
        }

        EXPECT_TRUE(QFile::exists(imageFirstFile(set, part(2), c.mode, cmZstd))) << what;
        EXPECT_FALSE(QFile::exists(imageFirstFile(set, part(2), c.mode, cmGzip))) << what;
        ASSERT_EQ(view.rowsAtEnd.size(), 6) << what; // table, 3 partitions, 2 checks
        EXPECT_TRUE(view.rowsAtEnd[4].startsWith(rverifytabstr + " ")) << what;
        EXPECT_TRUE(view.rowsAtEnd[4].contains(QStringLiteral(" [Complete "))) << what;
        EXPECT_TRUE(header(set, part(1)).contains(QStringLiteral(" backup image verified "))) << what;
        if (!c.damage) {
            EXPECT_TRUE(r.complete) << what << dialogs.messages.value(0).text().toStdString();
            EXPECT_TRUE(view.rowsAtEnd[5].contains(QStringLiteral(" [Complete "))) << what;
            EXPECT_EQ(view.lastStatus(), rbackfinishstr);
            // Read back, the set is zstd, and the verify run passes it.
            const Checked v = verifySet(set);
            EXPECT_EQ(RestoreCompressor, cmZstd) << what;
            EXPECT_TRUE(v.result.complete) << what << v.messages.value(0).text().toStdString();
        } else {
            EXPECT_FALSE(r.complete);
            EXPECT_EQ(r.failed, QStringList{part(2)});
            EXPECT_TRUE(view.rowsAtEnd[5].contains(QStringLiteral(" [Failed "))) << what;
            EXPECT_EQ(view.lastStatus(), rbackincompletestr);
            EXPECT_TRUE(header(set, part(2)).contains(QStringLiteral("FAILED"))) << what;
            QFile desc(set);
            ASSERT_TRUE(desc.open(QIODevice::ReadOnly));
            EXPECT_TRUE(QString::fromUtf8(desc.readAll()).contains("Blocks:" + part(2) + ",0")) << what;
            bool named = false;
            for (const RecordedMessage &m : dialogs.messages)
                named = named || (m.text().contains(rverifyfailmsgstr) && m.text().contains(part(2)));
            EXPECT_TRUE(named);
        }
    }
}

// The destination may have been prepared by anyone: every file of the set's
// name planted as a link to a decoy of the test, or as a FIFO, before a
// backup that checks itself. The real dd, sfdisk (through the shell),
// partclone and partclone.chkimg write only into files the program made:
// the decoy keeps every byte, nothing waits on a FIFO, the run completes
// and every file of the set is a regular file.
TEST(VerifyRunRig, PlantedLinksAndFifosAtTheSetsNamesAreReplacedNeverFollowed)
{
    REQUIRE_VERIFY_RIG();
    QTemporaryDir elsewhere;
    const QString decoy = elsewhere.filePath(QStringLiteral("decoy"));
    sh("head -c 4096 /dev/urandom > " + shellEscape(decoy));
    const QString before = sha256File(decoy);
    ASSERT_FALSE(before.isEmpty());

    const QString set = RigEnv::mount + "/planted set.backup";
    const QStringList links{set,
                            sfdiskFileName(set),
                            noteFileName(set),
                            imageFirstFile(set, part(2), seComp),
                            verifyLogFileName(set, part(2)),
                            backupLogFileName(set, part(2)),
                            backupLogFileName(set, part(1))};
    const QStringList fifos{grubFileName(set), verifyLogFileName(set, part(1))};
    for (const QString &path : links) ASSERT_TRUE(QFile::link(decoy, path)) << path.toStdString();
    for (const QString &path : fifos)
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0) << path.toStdString();

    RecordingDialogs dialogs;
    RecordingView view;
    TRunResult r;
    {
        const BackupOptions options(seComp, cmGzip);
        TRunInput in = backupInput(RigEnv::drive(0), RigEnv::drive(1), set, seComp);
        in.verifyAfter = true;
        TRun run(view, in);
        r = run.runBackup();
    }
    EXPECT_TRUE(r.complete) << dialogs.messages.value(0).text().toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
    EXPECT_EQ(sha256File(decoy), before);
    for (const QString &path : links + fifos) {
        if (path == noteFileName(set)) continue;
        EXPECT_TRUE(isPlainFile(path)) << path.toStdString();
    }
    // The planted note was no note of this set: gone, not followed.
    EXPECT_FALSE(pathTaken(noteFileName(set)));
    EXPECT_GT(QFileInfo(grubFileName(set)).size(), 0);
    EXPECT_TRUE(header(set, part(1)).startsWith(part(1) + " backup image verified ")) << header(set, part(1)).toStdString();
    EXPECT_TRUE(header(set, part(2)).startsWith(part(2) + " backup image verified ")) << header(set, part(2)).toStdString();
    // What the tools wrote is the set: it reads back.
    RestoreFile = set;
    EXPECT_TRUE(ReadBackupFile()) << dialogs.messages.value(0).text().toStdString();
}
