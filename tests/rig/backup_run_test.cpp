// Whole backups on virtual drives with the real tools: a gpt drive with EFI,
// ext4, ntfs and swap partitions backed up in each backup file option (set
// files, description file, every image accepted by partclone.chkimg, the
// destination unmounted when the window closes), a destination that fills
// up, and Cancel during a partition.
#include "progressform.h"

#include "GTKlabel.h"
#include "fdialog.h"
#include "backupset.h"
#include "drives.h"
#include "il8nstrings.h"
#include "recording_dialogs.h"
#include "rig_guard.h"
#include "utilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QProcess>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include <csignal>

#include "shell_run.h"
#include <unistd.h>

using namespace il8nstrings;

namespace {

const QString kRig = QStringLiteral(WRENBOLT_RIG_DIR) + "/rig";

void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// The virtual drives of this test program: laptop (EFI, ext4 root and home,
// ntfs, swap), dest (8G ext4), tiny (a 40M ext4 destination that fills up)
// and bulk (an xfs partition with 1 GB of random data, and a small ext4).
class RigEnv : public ::testing::Environment {
public:
    static inline QString instance;
    static inline QStringList drives;
    static inline QString error;
    QTemporaryDir layouts;

    void SetUp() override
    {
        if (!rigUnavailableReason({"partclone.ext4", "partclone.chkimg", "pigz", "losetup"}).isEmpty()) return;
        instance = QStringLiteral("backuprun-%1").arg(getpid());
        auto layout = [this](const QString &name, const QByteArray &text) {
            QFile f(layouts.filePath(name + ".layout"));
            f.open(QIODevice::WriteOnly);
            f.write(text);
            return f.fileName();
        };
        const QString tiny = layout(QStringLiteral("tiny"), "table gpt\nsector 512\nsize 48M\n"
                                                            "part 1 size=rest name=tiny fs=ext4 label=tiny files=no\n");
        const QString bulk = layout(QStringLiteral("bulk"), "table gpt\nsector 512\nsize 1400M\n"
                                                            "part 1 size=1200M name=bulk fs=xfs label=bulk files=no\n"
                                                            "part 2 size=rest name=small fs=ext4 label=small\n");
        const ShRun up = sh(kRig + " up --name " + instance + " --owner " + QString::number(getpid())
                            + " laptop dest " + tiny + " " + bulk);
        drives = up.out.split(u'\n', Qt::SkipEmptyParts);
        if (up.status != 0 || drives.size() != 4) {
            error = "rig up failed: " + up.err;
            return;
        }
        // 1 GB of random data on bulk's xfs: partclone takes seconds over it.
        QTemporaryDir m;
        const QString dev = "/dev/" + drives[3] + "p1";
        sh(kRig + " mount " + dev + " " + m.path());
        sh("head -c 1000M /dev/urandom > " + m.path() + "/big.bin; sync");
        sh("umount " + m.path());
        // The program sees only the rig's drives, through the rig's wrappers.
        takeRigEnv(kRig, instance);
        RecordingDialogs dialogs;
        scanSystem();
        for (const RecordedMessage &m : dialogs.messages)
            fprintf(stderr, "scan message: %s: %s\n", qPrintable(m.caption), qPrintable(m.text()));
        if (!DriveList || DriveList->Count() != 4) error = QStringLiteral("scan did not find the rig's four drives");
    }
    void TearDown() override
    {
        if (ProgressFm) delete ProgressFm;
        delete DriveList;
        DriveList = nullptr;
        if (!instance.isEmpty()) sh(kRig + " down " + instance);
    }
};

const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new RigEnv);

#define REQUIRE_BACKUP_RIG()                                                         \
    REQUIRE_RIG({"partclone.ext4", "partclone.chkimg", "pigz", "losetup"});        \
    ASSERT_TRUE(RigEnv::error.isEmpty()) << RigEnv::error.toStdString();           \
    ASSERT_NE(DriveList, nullptr)

TDrive *drive(int index)
{
    const int d = DriveList->IndexOfDrive(RigEnv::drives.value(index));
    return d < 0 ? nullptr : DriveList->Items(d);
}

bool mountedAt(const QString &folder)
{
    return sh("grep -q ' " + folder + " ' /proc/mounts").status == 0;
}

// Roles as the backup panel leaves them: every partition of the source
// ticked, the destination's first partition ticked and mounted writable.
// Returns the mount point.
QString prepare(TDrive *source, TDrive *dest)
{
    DriveList->ClearAction(acNone);
    source->Action = acSource;
    for (const auto &p : source->Parts) p->Selected = true;
    dest->Action = acTarget;
    TPart *d = dest->Parts.Items(0);
    d->Selected = true;
    QString where;
    d->Mount(where, true);
    return where;
}

// The rows as they stand when a message shows, and what the test wants to
// look at then.
struct RowsAtMessage : RecordingDialogs {
    QList<QStringList> rows;
    std::function<void()> atMessage;
    int message(const QString &caption, const QStringList &lines, TMsgDlgType type,
                const QList<TMsgDlgBtn> &buttons) override
    {
        rows << (ProgressFm ? ProgressFm->stepTexts() : QStringList());
        if (atMessage) atMessage();
        return RecordingDialogs::message(caption, lines, type, buttons);
    }
};

// Closes the window as Finish does. The close handler refuses while any
// partclone process lives on the machine (other tests may run one), so
// this tries again for a while.
void closeWindow(QPushButton *button)
{
    QPointer<QPushButton> b(button);
    for (int i = 0; i < 240 && b; ++i) {
        b->click();
        flushDeletes();
        if (b) usleep(250000);
    }
}

QString modeName(TBackSet s)
{
    static const char *names[] = {"none", "comp", "split", "both"};
    return QString::fromLatin1(names[s]);
}

// partclone.chkimg over one image as the mode stored it.
ShRun checkImage(const QString &image, TBackSet mode, const QString &log)
{
    const QString img = shellEscape(image);
    const QString chk = "partclone.chkimg -s - -L " + shellEscape(log);
    switch (mode) {
    case seNone: return sh("partclone.chkimg -s " + img + " -L " + shellEscape(log));
    case seComp: return sh("cat " + img + ".gz | unpigz -c | " + chk);
    case seSplit: return sh("cat " + img + ".* | " + chk);
    case seBoth: return sh("cat " + img + ".gz.* | unpigz -c | " + chk);
    }
    return {};
}

} // namespace

class BackupModes : public ::testing::TestWithParam<TBackSet> {};

TEST_P(BackupModes, WholeDriveBecomesACheckedSet)
{
    REQUIRE_BACKUP_RIG();
    const TBackSet mode = GetParam();
    TDrive *laptop = drive(0);
    TDrive *dest = drive(1);
    ASSERT_TRUE(laptop && dest);
    ASSERT_EQ(laptop->Parts.Count(), 5);
    const QString where = prepare(laptop, dest);
    ASSERT_TRUE(where.startsWith(QStringLiteral("/mnt/wrenbolt/"))) << where.toStdString();
    const QString set = where + "/laptop " + modeName(mode) + ".backup"; // a blank in the name
    const QString base = set.chopped(7);

    RowsAtMessage dialogs;
    QWidget main;
    setMainWindow(&main);
    BackSet = mode;
    StartOperation(acBackup, set);
    ASSERT_NE(ProgressFm, nullptr);
    TProgressFm *fm = ProgressFm;
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
    const QStringList rows = fm->stepTexts();
    ASSERT_EQ(rows.size(), 6);
    for (const QString &row : rows) EXPECT_TRUE(row.contains(QStringLiteral(" [Complete "))) << row.toStdString();
    EXPECT_EQ(fm->StatusLbl->text(), rbackfinishstr);
    EXPECT_TRUE(fm->FinishBtn->isEnabled());
    EXPECT_EQ(fm->OverallBar->value64(), fm->OverallBar->maximum64());
    EXPECT_EQ(BackSet, mode);

    // The set's files.
    EXPECT_EQ(QFileInfo(base + ".grub").size(), int64_t(laptop->FirstStart - 1) * 512);
    const QStringList table = readLines(base + ".sfdisk");
    EXPECT_TRUE(table.contains(QStringLiteral("label: gpt")));
    EXPECT_TRUE(table.filter(QStringLiteral("sector-size:")).isEmpty());
    const QStringList desc = readLines(set);
    ASSERT_FALSE(desc.isEmpty());
    EXPECT_EQ(desc.contains(QStringLiteral("Compression:YES")), bool(mode & seComp));
    EXPECT_EQ(desc.contains(QStringLiteral("Split files:YES")), bool(mode & seSplit));
    EXPECT_EQ(desc.value(desc.size() - 1), QStringLiteral("End"));
    for (const auto &p : laptop->Parts) {
        const QString part = p->DevPrefix + p->Number;
        EXPECT_TRUE(desc.contains(QStringLiteral("Blocks:%1,%2").arg(part).arg(p->UsedBlocks))) << part.toStdString();
        const QString image = base + "." + part + ".img";
        if (p->FsType == QLatin1String("swap")) {
            EXPECT_FALSE(QFile::exists(base + "." + part + "-log.txt"));
            EXPECT_TRUE(QDir(where).entryList({QFileInfo(image).fileName() + "*"}).isEmpty());
            continue;
        }
        EXPECT_TRUE(QFile::exists(imageFirstFile(set, part, mode))) << imageFirstFile(set, part, mode).toStdString();
        EXPECT_TRUE(QFile::exists(base + "." + part + "-log.txt"));
        const ShRun chk = checkImage(image, mode, QDir::tempPath() + "/chk-" + part + ".log");
        EXPECT_EQ(chk.status, 0) << part.toStdString() << ": " << chk.err.right(400).toStdString();
        EXPECT_FALSE(chk.err.contains(QStringLiteral("error"), Qt::CaseInsensitive)) << chk.err.right(400).toStdString();
    }

    // Finish: the destination Wrenbolt mounted is unmounted again.
    QPointer<TProgressFm> guard(fm);
    closeWindow(fm->FinishBtn);
    EXPECT_TRUE(guard.isNull());
    EXPECT_FALSE(mountedAt(where));
    EXPECT_TRUE(main.isEnabled());
    setMainWindow(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, BackupModes, ::testing::Values(seNone, seComp, seSplit, seBoth),
                         [](const ::testing::TestParamInfo<TBackSet> &i) { return modeName(i.param).toStdString(); });

TEST(BackupRunRig, FullDestinationShowsTheFailedStepAndNoBackupComplete)
{
    REQUIRE_BACKUP_RIG();
    TDrive *laptop = drive(0);
    TDrive *tiny = drive(2);
    ASSERT_TRUE(laptop && tiny);
    const QString where = prepare(laptop, tiny);
    ASSERT_FALSE(where.isEmpty());
    const QString set = where + "/full.backup";
    RowsAtMessage dialogs;
    BackSet = seNone;
    StartOperation(acBackup, set);
    ASSERT_NE(ProgressFm, nullptr);
    TProgressFm *fm = ProgressFm;
    const QStringList rows = fm->stepTexts();
    EXPECT_FALSE(rows.filter(QStringLiteral(" [Failed ")).isEmpty()) << rows.join('\n').toStdString();
    EXPECT_NE(fm->StatusLbl->text(), rbackfinishstr);
    EXPECT_NE(fm->windowTitle(), rbackfinishstr);
    ASSERT_FALSE(dialogs.messages.isEmpty());
    // The last message names the backup as incomplete.
    EXPECT_TRUE(dialogs.messages.last().text().contains(QStringLiteral("incomplete"))) << dialogs.messages.last().text().toStdString();
    // Whatever made it into the description file records no failed image as
    // in the set.
    const QStringList desc = readLines(set);
    for (int i = 0; i < laptop->Parts.Count(); ++i) {
        if (!rows.value(i + 1).contains(QStringLiteral(" [Failed "))) continue;
        const QString part = laptop->Parts.Items(i)->DevPrefix + laptop->Parts.Items(i)->Number;
        EXPECT_TRUE(desc.filter("Blocks:" + part + ",").filter(QRegularExpression(",[1-9]")).isEmpty()) << part.toStdString();
    }
    QPointer<TProgressFm> guard(fm);
    closeWindow(fm->FinishBtn);
    EXPECT_TRUE(guard.isNull());
    EXPECT_FALSE(mountedAt(where));
}

TEST(BackupRunRig, CancelDuringAPartitionStopsItAndClosesTheWindow)
{
    REQUIRE_BACKUP_RIG();
    TDrive *bulk = drive(3);
    TDrive *dest = drive(1);
    ASSERT_TRUE(bulk && dest);
    ASSERT_EQ(bulk->Parts.Count(), 2);
    const QString where = prepare(bulk, dest);
    const QString set = where + "/cancelled.backup";
    RowsAtMessage dialogs;
    bool tableFile = false, imageFile = false, description = true;
    dialogs.atMessage = [&] {
        tableFile = QFile::exists(set.chopped(7) + ".sfdisk");
        imageFile = QFile::exists(imageFirstFile(set, bulk->Parts.Items(0)->Name(), seComp));
        description = QFile::exists(set);
    };
    BackSet = seComp;
    // A partclone that is not the run's (another program's, or one the user
    // runs in a terminal) lives through the run's Cancel and does not keep
    // the window open.
    QTemporaryDir other;
    const QString stranger = other.filePath(QStringLiteral("partclone.ext4"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), stranger));
    QFile::setPermissions(stranger, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qint64 strangerPid = 0;
    ASSERT_TRUE(QProcess::startDetached(stranger, {QStringLiteral("300")}, QString(), &strangerPid));
    // Cancel as soon as partclone's first progress line is on screen.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&poll] {
        if (ProgressFm && ProgressFm->StatusLbl->text().startsWith(QStringLiteral("Elapsed"))) {
            ProgressFm->CancelBtn->click();
            poll.stop();
        }
    });
    poll.start();
    StartOperation(acBackup, set);
    poll.stop();

    ASSERT_FALSE(dialogs.messages.isEmpty());
    const qsizetype cancel = [&] {
        for (qsizetype i = 0; i < dialogs.messages.size(); ++i)
            if (dialogs.messages[i].caption == rnotecancel) return i;
        return qsizetype(-1);
    }();
    ASSERT_GE(cancel, 0);
    // The folder and the files the set left there.
    const QStringList lines = dialogs.messages[cancel].lines;
    ASSERT_EQ(lines.size(), 3);
    // The place as the user knows it: the partition and its drive, and the
    // folder on the partition (not the mount folder Wrenbolt made).
    EXPECT_TRUE(lines[0].contains(dest->Parts.Items(0)->Name() + " (" + dest->IdentText() + ")")) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains(QStringLiteral("/mnt/"))) << lines[0].toStdString();
    const QStringList files = lines[1].split(u'\n');
    EXPECT_TRUE(files.contains(QFileInfo(set.chopped(7) + ".sfdisk").fileName()));
    EXPECT_TRUE(files.contains(QFileInfo(imageFirstFile(set, bulk->Parts.Items(0)->Name(), seComp)).fileName()));
    const QStringList rows = dialogs.rows[cancel];
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0].contains(QStringLiteral(" [Complete ")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(" \\[Cancelled \\d\\d:\\d\\d:\\d\\d\\]$")).match(rows[1]).hasMatch()) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].endsWith(QStringLiteral(" [Not Started]")));
    // Files written so far stay; no description file.
    EXPECT_TRUE(tableFile);
    EXPECT_TRUE(imageFile);
    EXPECT_FALSE(description);
    EXPECT_EQ(BackSet, seComp);

    // The window waited for its own partclone to end and closed itself.
    flushDeletes();
    EXPECT_EQ(ProgressFm, nullptr);
    EXPECT_FALSE(mountedAt(where));
    EXPECT_EQ(::kill(pid_t(strangerPid), 0), 0) << "the other partclone was killed";
    ::kill(pid_t(strangerPid), SIGKILL);
}

// What the window shows while a large partition is copied: the partition
// line and bar follow partclone's own figures as they come (it writes them
// about every two seconds), and the header is the current partition's.
TEST(BackupRunRig, PartitionFiguresFollowPartcloneAndTheHeaderEachPartition)
{
    REQUIRE_BACKUP_RIG();
    TDrive *bulk = drive(3);
    TDrive *dest = drive(1);
    ASSERT_TRUE(bulk && dest);
    ASSERT_EQ(bulk->Parts.Count(), 2);
    const QString where = prepare(bulk, dest);
    const QString set = where + "/figures.backup";
    RecordingDialogs dialogs;
    const TBackSet oldSet = BackSet;
    BackSet = seNone;

    struct Seen {
        qint64 ms;
        QString caption, status, header;
        int64_t bar;
    };
    QList<Seen> seen;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!ProgressFm) return;
        const Seen s{clock.elapsed(), ProgressFm->windowTitle(), ProgressFm->StatusLbl->text(),
                     ProgressFm->FileSystemLbl->text(), ProgressFm->PartBar->value64()};
        if (seen.isEmpty() || s.caption != seen.last().caption || s.status != seen.last().status
            || s.header != seen.last().header || s.bar != seen.last().bar)
            seen << s;
    });
    poll.start();
    StartOperation(acBackup, set);
    poll.stop();
    BackSet = oldSet;
    ASSERT_NE(ProgressFm, nullptr);
    EXPECT_EQ(ProgressFm->windowTitle(), rbackfinishstr);

    for (int i = 0; i < 2; ++i) {
        const QString caption = rbackuptitlestr + bulk->Parts.Items(i)->Name();
        const QString fs = i == 0 ? QStringLiteral("XFS") : QStringLiteral("EXTFS");
        QList<qint64> changes; // when partclone's figures changed on screen
        QSet<int64_t> bars;
        QString last;
        for (const Seen &s : seen) {
            if (s.caption != caption || !s.status.startsWith(QStringLiteral("Elapsed"))) continue;
            // The bitmap scan's own status lines may come before partclone's
            // header; the copy's lines (with a rate) come after it.
            if (s.status.contains(QLatin1String("/min")))
                EXPECT_TRUE(s.header.contains(fs)) << caption.toStdString() << ": " << s.header.toStdString();
            if (s.status != last) changes << s.ms;
            last = s.status;
            bars << s.bar;
        }
        ASSERT_FALSE(changes.isEmpty()) << caption.toStdString();
        if (i == 0) {
            // 1 GB: several figures, none more than a few seconds after the last.
            EXPECT_GE(changes.size(), 3);
            EXPECT_GE(bars.size(), 3);
            for (qsizetype k = 1; k < changes.size(); ++k) EXPECT_LE(changes[k] - changes[k - 1], 5000) << k;
        }
    }
    QDir folder(where);
    for (const QString &f : setFilesPresent(set)) folder.remove(f);
    folder.remove(QFileInfo(set).fileName());
    QPointer<TProgressFm> guard(ProgressFm);
    closeWindow(ProgressFm->FinishBtn);
    EXPECT_TRUE(guard.isNull());
}
