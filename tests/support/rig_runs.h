// Pieces the real-drive tests share: looks at the rig's drives (hashes,
// labels, tables), the runs as the panels start them (backup, restore and
// clone from file over a run view), the rig a test program brings up once
// for all its tests, and the main window over the rig for the tests that
// drive the real widgets.
#pragma once

#include "Info.h"
#include "backupset.h"
#include "box_clicks.h"
#include "drives.h"
#include "mainform.h"
#include "progressform.h"
#include "recording_dialogs.h"
#include "recording_view.h"
#include "rig_guard.h"
#include "run.h"
#include "shell_run.h"
#include "startupform.h"
#include "utilities.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

namespace rigruns {

inline const QString kRigTool = QStringLiteral(WRENBOLT_RIG_DIR) + "/rig";

// ---------------------------------------------------------------------------
// Looks at the drives

// The sha256 of a device ("loop3", "loop3p2"); limit cuts the read short
// ("count=1": the first MiB).
inline QString sha(const QString &device, const QString &limit = QString())
{
    return sh("dd if=/dev/" + device + " bs=1M " + limit + " status=none | sha256sum").out.left(64);
}

// One tag (LABEL, UUID, TYPE) as blkid reads it from the device itself.
inline QString blkid(const QString &device, const QString &tag)
{
    return sh("blkid -p -o value -s " + tag + " /dev/" + device).out.trimmed();
}

// The table as sfdisk dumps it, without the lines that name the drive.
inline QString table(const QString &drive)
{
    return sh("sfdisk -d /dev/" + drive + " | grep -v '^device:'").out;
}

// The lines of a text file, without the empty one after the last newline.
inline QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// A layout file written in folder, for "rig up" or Rig.
inline QString layoutFile(const QTemporaryDir &folder, const QString &name, const QByteArray &text)
{
    QFile f(folder.filePath(name + ".layout"));
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return f.fileName();
}

inline void expectAllComplete(const QStringList &rows)
{
    for (const QString &row : rows) EXPECT_TRUE(row.contains(QStringLiteral(" [Complete "))) << row.toStdString();
}

// ---------------------------------------------------------------------------
// The runs as the panels start them

// The roles the backup panel leaves: source with every partition ticked,
// dest with its first partition ticked as the destination.
inline void backupRoles(TDrive *source, TDrive *dest)
{
    DriveList->ClearAction(acNone);
    source->Action = acSource;
    for (const auto &p : source->Parts) p->Selected = true;
    dest->Action = acTarget;
    dest->Parts.Items(0)->Selected = true;
}

// The roles of a restore or clone: only target (and source, when given).
inline void setRoles(TDrive *source, TDrive *target)
{
    DriveList->ClearAction(acNone);
    if (source) source->Action = acSource;
    target->Action = acTarget;
}

// The backup run's input for set on dest's first partition.
inline TRunInput backupInput(TDrive *source, TDrive *dest, const QString &set, TBackSet mode,
                             TCompressor compressor = cmGzip)
{
    TRunInput in;
    in.kind = acBackup;
    in.fileName = set;
    in.source = source;
    in.target = dest;
    in.destination = dest->Parts.Items(0);
    in.backSet = withFat32Split(mode, in.destination);
    in.compressor = compressor;
    return in;
}

// The program's backup options for one run, put back afterwards.
struct BackupOptions {
    TBackSet oldSet = BackSet;
    TCompressor oldCompressor = BackCompressor;
    BackupOptions(TBackSet mode, TCompressor compressor)
    {
        BackSet = mode;
        BackCompressor = compressor;
    }
    ~BackupOptions()
    {
        BackSet = oldSet;
        BackCompressor = oldCompressor;
    }
};

// A backup of every partition of source into set on dest's first partition
// (mounted where the set is to go), as the backup panel starts it, over view.
// Messages go to whatever dialog seam the test has installed.
inline TRunResult runBackup(TRunView &view, TDrive *source, TDrive *dest, const QString &set, TBackSet mode,
                            TCompressor compressor = cmGzip)
{
    backupRoles(source, dest);
    const BackupOptions options(mode, compressor);
    TRun run(view, backupInput(source, dest, set, mode, compressor));
    return run.runBackup();
}

// A set named name written by the backup run in the current backup mode
// onto dest's first partition, which it mounts (call it under
// ASSERT_NO_FATAL_FAILURE): set is its description file. Messages go to
// dialogs, the first is named when the run fails.
inline void writeSet(TDrive *source, TDrive *dest, const QString &name, const RecordingDialogs &dialogs, QString *set)
{
    QString where;
    dest->Parts.Items(0)->Mount(where, true);
    ASSERT_FALSE(where.isEmpty());
    *set = where + "/" + name + ".backup";
    RecordingView view;
    ASSERT_TRUE(runBackup(view, source, dest, *set, BackSet).complete) << dialogs.messages.value(0).text().toStdString();
}

// A restore or clone from file (kind) of set onto target as the restore
// panel starts it: the set read back, every partition row as the set holds
// it and the table row as withTable says; adjust sets options of the input
// beyond those (the fitted table).
inline TRunResult runRestore(TRunView &view, TWrenType kind, const QString &set, TDrive *target,
                             bool withTable = true, const std::function<void(TRunInput &)> &adjust = {})
{
    RestoreFile = set;
    EXPECT_TRUE(ReadBackupFile(true)) << set.toStdString();
    setRoles(nullptr, target);
    TRunInput in;
    in.kind = kind;
    in.fileName = set;
    in.source = BackupDrive;
    in.target = target;
    in.backSet = RestoreBackSet;
    in.compressor = RestoreCompressor;
    in.selectMap << withTable;
    for (const auto &p : BackupDrive->Parts) in.selectMap << p->Selected;
    if (adjust) adjust(in);
    TRun run(view, in);
    return run.runRestore();
}

// A drive to drive clone of source onto target, as the clone panel starts
// it; adjust sets options of the input beyond those (the fitted table).
inline TRunResult runClone(TRunView &view, TDrive *source, TDrive *target,
                           const std::function<void(TRunInput &)> &adjust = {})
{
    setRoles(source, target);
    TRunInput in;
    in.kind = acClone;
    in.source = source;
    in.target = target;
    if (adjust) adjust(in);
    TRun run(view, in);
    return run.runClone();
}

// Every filesystem's start overwritten, then a new empty table of the kind
// ("gpt", "dos").
inline void wipe(TDrive *d, const char *label)
{
    for (const auto &p : d->Parts)
        if (p->PartType != QLatin1String("extended"))
            sh("dd if=/dev/zero of=/dev/" + p->DeviceName() + " bs=1M count=4 conv=notrunc status=none");
    sh(QStringLiteral("echo 'label: ") + label + "' | sfdisk -q /dev/" + d->DevName);
    ASSERT_FALSE(QFile::exists("/dev/" + d->DevName + d->PartPrefix + "2"));
}

// ---------------------------------------------------------------------------
// The rig of a test program

// The virtual drives of a test program, brought up once for all its tests
// (a global environment): the layouts a subclass names, its own preparation
// of the drives, then the program given the rig's environment and the drives
// scanned into DriveList; the first partition of the destination drive,
// when there is one, mounted for the sets. What failed is in error.
class RigRunEnv : public ::testing::Environment {
public:
    static inline QString instance;
    static inline QStringList drives;
    static inline QString error;
    static inline QString mount; // the destination's first partition, where the sets go
    static inline int destIndex = -1;

    RigRunEnv(QString name, QStringList tools, int dest) : name_(std::move(name)), tools_(std::move(tools))
    {
        destIndex = dest;
    }

    void SetUp() override
    {
        if (!rigUnavailableReason(tools_).isEmpty()) return;
        instance = QStringLiteral("%1-%2").arg(name_).arg(getpid());
        const QStringList wanted = layouts();
        const ShRun up = sh(kRigTool + " up --name " + instance + " --owner " + QString::number(getpid()) + " "
                            + wanted.join(u' '));
        drives = up.out.split(u'\n', Qt::SkipEmptyParts);
        if (up.status != 0 || drives.size() != wanted.size()) {
            error = "rig up failed: " + up.err;
            return;
        }
        prepare();
        takeRigEnv(kRigTool, instance);
        QDir().mkpath(QStringLiteral("/tmp/wrenbolt"));
        RecordingDialogs dialogs;
        scanSystem();
        if (!DriveList || DriveList->Count() != drives.size()) {
            error = QStringLiteral("scan did not find the rig's drives");
            return;
        }
        scanned();
        if (destIndex < 0) return;
        drive(destIndex)->Parts.Items(0)->Mount(mount, true);
        if (mount.isEmpty()) error = QStringLiteral("the destination could not be mounted");
    }
    void TearDown() override
    {
        delete DriveList;
        DriveList = nullptr;
        freeBackupDrive();
        if (!instance.isEmpty()) sh(kRigTool + " down " + instance);
    }

    // The scanned drive of the layout at index.
    static TDrive *drive(int index)
    {
        const int d = DriveList ? DriveList->IndexOfDrive(drives.value(index)) : -1;
        return d < 0 ? nullptr : DriveList->Items(d);
    }
    // The checksum list of the files the rig put on a partition.
    static QString sums(const QString &device)
    {
        return "/tmp/wrenbolt-rig/" + instance + "/sums/" + device + ".sha256";
    }
    // The hashes of the drives a run must leave alone: all but the written
    // ones and the destination.
    static QMap<int, QString> othersHashed(const QList<int> &written)
    {
        QMap<int, QString> h;
        for (int i = 0; i < drives.size(); ++i)
            if (i != destIndex && !written.contains(i)) h[i] = sha(drives[i]);
        return h;
    }
    static void expectOthersUnchanged(const QMap<int, QString> &before)
    {
        for (auto it = before.begin(); it != before.end(); ++it)
            EXPECT_EQ(sha(drives[it.key()]), it.value()) << drives[it.key()].toStdString();
    }

    // A backup of every partition of source, named name, into the
    // destination's partition, as the backup panel starts it; it must
    // complete. The set's description file.
    static QString backUp(TDrive *source, const QString &name, TBackSet mode, TCompressor compressor = cmGzip)
    {
        const QString set = mount + "/" + name + ".backup";
        RecordingDialogs dialogs;
        RecordingView view;
        const TRunResult r = runBackup(view, source, drive(destIndex), set, mode, compressor);
        EXPECT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(0).text().toStdString();
        return set;
    }

protected:
    // The layouts to bring up, in the order of the drive indexes: names of
    // tests/rig/layouts or files written with layout() and blank().
    virtual QStringList layouts() = 0;
    // The drives as the tests want them, before the scan.
    virtual void prepare() {}
    // The scanned drives as the tests want them, before the mount.
    virtual void scanned() {}

    QString layout(const QString &name, const QByteArray &text) { return layoutFile(folder_, name, text); }
    QString blank(const QString &name, const QByteArray &size, const QByteArray &sector = "512")
    {
        return layout(name, "table empty\nsector " + sector + "\nsize " + size + "\n");
    }

private:
    QString name_;
    QStringList tools_;
    QTemporaryDir folder_;
};

// The start of every test of a program with a RigRunEnv.
#define REQUIRE_RUN_RIG(...)                                                       \
    REQUIRE_RIG(__VA_ARGS__);                                                      \
    ASSERT_TRUE(::rigruns::RigRunEnv::error.isEmpty())                             \
        << ::rigruns::RigRunEnv::error.toStdString();                              \
    ASSERT_NE(DriveList, nullptr)

// ---------------------------------------------------------------------------
// The main window over the rig

// The main window as the program opens it, its start-up scan over the rig's
// drives done; gone again, with the scan's inventory, at scope end.
struct RigMainWindow {
    TStartupFm::HoldFunction oldHold = TStartupFm::setHoldFunction([](int) {});
    QPointer<TMainFm> form = new TMainFm;

    RigMainWindow()
    {
        form->setScanOnActivate(false);
        form->show();
        QCoreApplication::processEvents();
        form->FormActivate();
    }
    ~RigMainWindow()
    {
        delete form.data();
        flushDeletes();
        delete DriveList;
        DriveList = nullptr;
        delete SysInfo;
        SysInfo = nullptr;
        TStartupFm::setHoldFunction(oldHold);
    }
    RigMainWindow(const RigMainWindow &) = delete;
    RigMainWindow &operator=(const RigMainWindow &) = delete;
};

// The run goes on until the window offers Finish; the window then.
inline TProgressFm *waitForFinish()
{
    QElapsedTimer clock;
    clock.start();
    while (ProgressFm && !ProgressFm->FinishBtn->isEnabled() && clock.elapsed() < 600000) QTest::qWait(50);
    return ProgressFm && ProgressFm->FinishBtn->isEnabled() ? ProgressFm : nullptr;
}

// The window's close: Finish until it has gone (it waits while a partclone
// of the run still lives).
inline void finish(TProgressFm *fm)
{
    QPointer<TProgressFm> guard(fm);
    for (int i = 0; i < 240 && guard; ++i) {
        QTest::mouseClick(guard->FinishBtn, Qt::LeftButton);
        flushDeletes();
        if (guard) usleep(250000);
    }
    EXPECT_TRUE(guard.isNull());
}

// fusefat reports no sizes for a volume as small as an EFI partition, so a
// scan says it cannot measure that one (device, or any when empty); any
// other message fails, named by when.
inline void expectOnlyUnmeasuredNotes(const QList<RecordedMessage> &messages, const char *when,
                                      const QString &device = QString())
{
    const QString note = "Used blocks cannot be determined for " + (device.isEmpty() ? QString() : device + u'.');
    for (const RecordedMessage &m : messages)
        if (!m.text().contains(note))
            ADD_FAILURE() << when << ": " << m.caption.toStdString() << ": " << m.text().toStdString();
}

} // namespace rigruns
