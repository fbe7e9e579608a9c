// The command runner against real bash, the folder and swap helpers, sizes,
// path shortening and the debug log line.
#include "utilities.h"

#include "il8nstrings.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. posix_spawn is handed it so that its child
// inherits the environment.
extern char **environ;

namespace {

// Real child processes, with every command line recorded.
class RecordingSystemRunner : public TCommandRunner {
public:
    // Constructing installs this runner and keeps the one it displaced for the destructor. Runners
    // that overlap must therefore end in reverse order, as local variables do.
    RecordingSystemRunner() { previous_ = setCommandRunner(this); }
    ~RecordingSystemRunner() override { setCommandRunner(previous_); }
    std::unique_ptr<TProcess> start(const QString &command) override
    {
        // Recorded before the start, so a command that fails to start is listed too. The start
        // goes to the system runner and not to previous_, so a real child runs whatever was
        // installed before.
        commands.append(command);
        return systemRunner().start(command);
    }
    QStringList commands;

private:
    TCommandRunner *previous_ = nullptr;
};

// A stand-in pkexec first on PATH that runs its arguments as they are, so
// that commands needing root run here without an authorisation prompt.
class FakePkexec {
public:
    // The script has to be written, closed and executable before a command looks for it. The old
    // PATH stays behind the new folder, since the script and its arguments still need the ordinary
    // tools. The destructor body puts PATH back before the member dir_ removes the folder.
    FakePkexec()
    {
        oldPath_ = qgetenv("PATH");
        QFile f(dir_.filePath("pkexec"));
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\nexec \"$@\"\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", dir_.path().toUtf8() + ":" + oldPath_);
    }
    ~FakePkexec() { qputenv("PATH", oldPath_); }

private:
    QTemporaryDir dir_;
    QByteArray oldPath_;
};

// A file that can't be opened counts as 0 lines, which here means that the command never ran.
int lineCount(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return int(f.readAll().count('\n'));
}

} // namespace

// ---------------------------------------------------------------------------
// Sector conversion and size texts

TEST(Sizes, SectorConversionTable)
{
    // Each n is used twice, as a sector count and as KiB. 1001 sectors of 512 bytes are 500.5 KiB,
    // cut to 500, while 1001 KiB are 2002 sectors. 5 KiB in 4096-byte sectors are 1.25, cut to 1.
    // The sizes 520, 4095 and 0 give 0 both ways. In the last row only the multiplication would
    // overflow; the division still gives its result.
    struct Case { int64_t n, size, toKiB, toSectors; };
    const Case cases[] = {
        {1001, 512, 500, 2002}, {7, 1024, 7, 7},     {3, 2048, 6, 1},     {5, 4096, 20, 1},
        {9, 8192, 72, 1},       {1001, 520, 0, 0},   {1 << 20, 0, 0, 0},  {8, 4095, 0, 0},
        {int64_t(1) << 40, 512, int64_t(1) << 39, int64_t(1) << 41},
        // A count from a damaged dump that no drive can have: 0, never overflow.
        {INT64_MAX, 4096, 0, INT64_MAX / 4},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sectorsToKiB(c.n, c.size), c.toKiB) << c.n << " sectors of " << c.size;
        EXPECT_EQ(kibToSectors(c.n, c.size), c.toSectors) << c.n << " KiB in " << c.size;
    }
}

TEST(Sizes, SizeTextInEnglishAndGermanLocale)
{
    // Sizes go in as KiB and come out in decimal units: 120562500 * 1024 is 123,456,000,000 bytes,
    // hence 123GB. GB is shown whole and TB with one decimal. mbOnly picks sizeTextMB, which stays
    // with MB however large the size is.
    struct Case { int64_t kib; const char *en, *de; bool mbOnly; };
    const Case cases[] = {
        {0, "0MB", "0MB", false},
        {976562, "1,000MB", "1.000MB", false},   // 999.999 MB: rounds up, stays MB
        {976563, "1GB", "1GB", false},           // 1000.0005 MB
        {120562500, "123GB", "123GB", false},    // 123,456 MB
        {976562500, "1.0TB", "1,0TB", false},    // exactly 1,000,000 MB
        {1953125000, "2.0TB", "2,0TB", false},   // 2,000,000 MB
        {int64_t(1205566406250), "1,234.5TB", "1.234,5TB", false},
        {1205631836, "1,234,567MB", "1.234.567MB", true},
        {976562, "1,000MB", "1.000MB", true},
        {0, "0MB", "0MB", true},
    };
    // The number locale is shared by the whole program, so it is put back at the end. The checks
    // here are EXPECT, which don't leave the test early, so that last line is reached after a
    // failed check too.
    const QLocale saved = numberLocale();
    for (const char *name : {"en_US", "de_DE"}) {
        setNumberLocale(QLocale(QString::fromLatin1(name)));
        const bool en = QByteArray(name) == "en_US";
        for (const Case &c : cases) {
            const QString got = c.mbOnly ? sizeTextMB(c.kib) : sizeText(c.kib);
            EXPECT_EQ(got.toStdString(), en ? c.en : c.de) << name << " kib=" << c.kib;
        }
    }
    // The C locale still groups digits.
    setNumberLocale(QLocale::c());
    EXPECT_EQ(sizeTextMB(1205631836), "1,234,567MB");
    setNumberLocale(saved);
}

// ---------------------------------------------------------------------------
// Runner against real bash

TEST(Runner, RunToStringRunsOnceAndTrims)
{
    QTemporaryDir dir;
    const QString count = dir.filePath("runs");
    struct Case { QString body; int runs; QString result; };
    const Case cases[] = {
        {"true", 1, ""},                                     // nothing printed: an answer too, one run
        {"echo", 1, ""},                                     // only a line end: one run
        {"printf '\\t  x y \\r\\n'", 1, "x y"},
        // 300 bytes written at once: only the first 128 are read, then trimmed.
        {"printf '  %s' $(printf 'a%.0s' {1..298})", 1, QString(126, u'a')},
    };
    for (const Case &c : cases) {
        QFile::remove(count);
        const QString got = runToString("echo run >> " + count + "; " + c.body);
        EXPECT_EQ(got, c.result) << c.body.toStdString();
        EXPECT_EQ(lineCount(count), c.runs) << c.body.toStdString();
    }
}

// While a listener is installed, every command started is reported once the
// program is done with it: its line, its exit status and the end of each
// stream, whichever helper ran it; none once the listener is gone.
TEST(Runner, CommandRecordsCarryLineStatusAndTheEndOfTheOutput)
{
    QList<TCommandRecord> records;
    const TCommandListener old = setCommandListener([&records](const TCommandRecord &r) { records << r; });
    const TCmdResult r = runCmd(QStringLiteral("echo out; echo 'tool: it failed' >&2; exit 3"));
    QStringList lines;
    runToList(QStringLiteral("printf 'a\\nb\\n'; exit 4"), lines);
    // More than a record keeps: only the end stays.
    runCmd(QStringLiteral("head -c 5000 /dev/zero | tr '\\0' x; echo END"));
    setCommandListener(old);
    runCmd(QStringLiteral("true"));

    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(records[0].command, QStringLiteral("echo out; echo 'tool: it failed' >&2; exit 3"));
    EXPECT_EQ(records[0].status, 3);
    EXPECT_EQ(records[0].outTail, QByteArray("out\n"));
    EXPECT_EQ(records[0].errTail, QByteArray("tool: it failed\n"));
    EXPECT_EQ(lines, (QStringList{"a", "b"}));
    EXPECT_EQ(records[1].outTail, QByteArray("a\nb\n"));
    // Read to its end, the answer's command has ended: its status is known
    // (or said to be not waited for, never a wrong one).
    EXPECT_TRUE(records[1].status == 4 || records[1].status == TProcess::kNotEnded) << records[1].status;
    EXPECT_EQ(records[2].outTail.size(), kRecordTailBytes);
    EXPECT_TRUE(records[2].outTail.endsWith("xEND\n"));
}

TEST(Runner, RunToListSplitsAndReplaces)
{
    // A lone carriage return ends a line just as "\r\n" and "\n" do, so "a\rb\r\n" gives a and b.
    // An empty line in the middle is kept, but the line end after the last line adds no empty
    // entry.
    struct Case { QString cmd; QStringList lines; };
    const Case cases[] = {
        {"true", {}},
        {"printf 'x'", {"x"}},
        {"printf 'a\\rb\\r\\nc\\n\\nd\\n'", {"a", "b", "c", "", "d"}},
        {"printf '\\n'", {""}},
        {"printf 'caf\\xc3\\xa9 ok\\r\\n'", {QString::fromUtf8("café ok")}},
    };
    for (const Case &c : cases) {
        // Filled beforehand to show that the list is replaced and not appended to, even when the
        // command prints nothing.
        QStringList lines{"old", "contents"};
        runToList(c.cmd, lines);
        EXPECT_EQ(lines, c.lines) << c.cmd.toStdString();
    }
    // Many 4096-byte reads, with line ends falling across read boundaries.
    QStringList lines;
    // This prints 198,894 bytes, about 49 reads. If "\r\n" cut in two by a read were taken as two
    // line ends, there would be more than 30000 lines.
    runToList("seq 1 30000 | sed 's/$/\\r/'", lines);
    ASSERT_EQ(lines.size(), 30000);
    EXPECT_EQ(lines.first(), "1");
    EXPECT_EQ(lines.last(), "30000");
}

TEST(Runner, StandardErrorFloodNeverStalls)
{
    // Far more than any pipe holds, on standard error, before and after the output.
    const QString flood = "head -c 8000000 /dev/zero >&2; echo done; head -c 3000000 /dev/zero >&2";
    // A child blocks once the pipe for its standard error is full. Unless the runner keeps
    // emptying that pipe while it waits for output, head never finishes and "done" is never
    // printed. The flood must not turn up in the result either.
    QStringList lines;
    runToList(flood, lines);
    EXPECT_EQ(lines, QStringList{"done"});
    EXPECT_EQ(runToString(flood), "done");
}

TEST(Runner, ChildRunsInTheCLocale)
{
    const QByteArray oldLang = qgetenv("LANG");
    // German settings go into the parent first, so the C that the child sees has to come from the
    // runner and not from the machine the test runs on.
    qputenv("LANG", "de_DE.UTF-8");
    qputenv("LANGUAGE", "de");
    QStringList lines;
    runToList("echo \"$LC_ALL|$LANG|$LANGUAGE\"", lines);
    EXPECT_EQ(lines, QStringList{"C|C|C"});
    qputenv("LANG", oldLang);
    qunsetenv("LANGUAGE");
}

TEST(Runner, StandardOutputAndErrorStayApart)
{
    std::unique_ptr<TProcess> p = termCmd("echo out; echo err >&2");
    // Read in the opposite order to the writing: what one stream holds has to wait unharmed while
    // the other is read. The empty read further down marks the end of the output.
    EXPECT_EQ(p->readError(64), "err\n");
    EXPECT_EQ(p->readOutput(64), "out\n");
    EXPECT_EQ(p->readOutput(64), "");
    EXPECT_EQ(p->waitExit(), 0);
}

TEST(Runner, RunCmdGivesStatusAndBothStreams)
{
    QTemporaryDir dir;
    // LogFile and DebugOn are shared by the whole program. Logging is on for this one command
    // only, so the file holds just its lines.
    LogFile = dir.filePath("log");
    DebugOn = true;
    const TCmdResult r = runCmd("echo out; echo 'an error' >&2; exit 3");
    DebugOn = false;
    EXPECT_EQ(r.status, 3);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.outText(), "out\n");
    EXPECT_EQ(r.errText(), "an error\n");
    // The text is cut to three characters after it is chosen, and the blank at the cut stays.
    EXPECT_EQ(r.failText(3), "an ");
    QFile f(LogFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(log.contains("procedure termCmd : echo out;")) << log.toStdString();
    EXPECT_TRUE(log.contains("function runCmd : echo out; echo 'an error' >&2; exit 3, status=3, an error"))
        << log.toStdString();

    // Both streams whole, however much each holds and in whatever order.
    const TCmdResult big = runCmd("head -c 300000 /dev/zero >&2; head -c 200000 /dev/zero; true");
    EXPECT_TRUE(big.ok());
    EXPECT_EQ(big.out.size(), 200000);
    EXPECT_EQ(big.err.size(), 300000);

    // $$ is the shell itself, so it dies by the signal and has no exit status of its own. The
    // runner reports 128 plus the signal number, 128 + 15 = 143. Nothing was printed on standard
    // error, so failText falls back to naming the status.
    const TCmdResult killed = runCmd("kill -TERM $$");
    EXPECT_EQ(killed.status, 128 + SIGTERM);
    EXPECT_EQ(killed.failText(), il8nstrings::rexitstatusstr + " 143");
    EXPECT_TRUE(runCmd("true").ok());
    EXPECT_EQ(TCmdResult().status, -1); // never run is never ok
    EXPECT_FALSE(TCmdResult().ok());
}

TEST(Runner, ProcessInputExitAndRelease)
{
    std::unique_ptr<TProcess> cat = termCmd("cat; exit 3");
    cat->writeInput("fed through stdin\n");
    // cat ends only when its input is closed; without this waitExit would wait forever.
    cat->closeInput();
    EXPECT_EQ(cat->readOutput(4096), "fed through stdin\n");
    EXPECT_EQ(cat->waitExit(), 3);
    EXPECT_FALSE(cat->running());
    EXPECT_EQ(termCmd("kill -TERM $$")->waitExit(), 128 + SIGTERM);

    // Releasing a running command neither waits for it nor ends it.
    std::unique_ptr<TProcess> sleeper = termCmd("exec sleep 60");
    // exec puts sleep in the place of the shell, so this pid is that of sleep itself. It has to be
    // taken before the release, as the object is gone afterwards.
    const pid_t pid = pid_t(sleeper->pid());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(sleeper->running());
    sleeper.reset();
    // Signal 0 sends nothing and only asks whether the process exists.
    EXPECT_EQ(::kill(pid, 0), 0);
    ::kill(pid, SIGKILL);
    EXPECT_EQ(runToString("echo next"), "next"); // and the next command runs (reaping it)
}

// ---------------------------------------------------------------------------
// Folder and swap helpers

namespace {

QString folderCommand(const QString &path)
{
    const QString p = shellEscape(path);
    return "if [ -d " + p + " ]; then ls " + p + " | wc -l; else pkexec mkdir -p " + p + "; fi";
}

} // namespace

TEST(Folders, MakeFolderCases)
{
    FakePkexec pkexec;
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("empty");
    QDir(dir.path()).mkdir("full");
    QFile(dir.filePath("full/file")).open(QIODevice::WriteOnly);
    QFile(dir.filePath("plainfile")).open(QIODevice::WriteOnly);

    struct Case { QString path; int result; bool mkdir; int boxes; };
    const Case cases[] = {
        {dir.filePath("empty"), 1, false, 0},
        {dir.filePath("full"), -1, false, 0},
        {dir.filePath("new/deeper"), 0, true, 0},
        {dir.filePath("with blank; and $x"), 0, true, 0},
        {dir.filePath("plainfile/sub"), -1, true, 1},
    };
    for (const Case &c : cases) {
        RecordingSystemRunner runner;
        RecordingDialogs dialogs;
        EXPECT_EQ(makeFolder(c.path), c.result) << c.path.toStdString();
        // One command asks and makes: the test never looks at the folder
        // itself, so a scripted answer can stand for it.
        ASSERT_EQ(runner.commands.size(), 1) << c.path.toStdString();
        EXPECT_EQ(runner.commands.first(), folderCommand(c.path));
        ASSERT_EQ(dialogs.messages.size(), c.boxes) << c.path.toStdString();
        if (c.result == 0) EXPECT_TRUE(QFileInfo(c.path).isDir()) << c.path.toStdString();
        if (c.boxes) {
            const RecordedMessage &m = dialogs.messages.first();
            EXPECT_EQ(m.caption, il8nstrings::rerrorstr);
            ASSERT_EQ(m.lines.size(), 2);
            EXPECT_EQ(m.lines[0], il8nstrings::rmkdirfailstr + " " + c.path);
            EXPECT_TRUE(m.lines[1].startsWith("mkdir:")) << m.lines[1].toStdString();
        }
    }
}

TEST(Folders, RemoveMountFolderReportsStandardError)
{
    ScriptedRunner runner;
    runner.on("pkexec rmdir /mnt/wrenbolt/sdb1", QByteArray(), QByteArray());
    ScriptedAnswer notEmpty;
    notEmpty.err = "rmdir: failed to remove '/mnt/wrenbolt/sdc1': Directory not empty\n";
    notEmpty.exitStatus = 1;
    runner.on("pkexec rmdir /mnt/wrenbolt/sdc1", notEmpty);
    RecordingDialogs dialogs;
    EXPECT_EQ(removeMountFolder("sdb1"), 0);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // The text on standard error is 66 bytes long. Only its first 64 are shown, ending in "not
    // empt", and the return value is that length; 0 means that the folder was removed.
    EXPECT_EQ(removeMountFolder("sdc1"), 64);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].caption, il8nstrings::rerrorstr);
    EXPECT_EQ(dialogs.messages[0].lines[0], il8nstrings::rrmdirfailstr + " /mnt/wrenbolt/sdc1");
    EXPECT_EQ(dialogs.messages[0].lines[1],
              QByteArray("rmdir: failed to remove '/mnt/wrenbolt/sdc1': Directory not empty\n").left(64));
}

// mkdir and rmdir say nothing when they succeed: a status other than 0
// fails without a word, and their text fails with status 0.
TEST(Folders, MkdirAndRmdirVerdictFromStatusAndText)
{
    struct Case { const char *name; QByteArray err; int status; bool ok; QString shown; };
    const Case cases[] = {
        {"silent success", {}, 0, true, {}},
        {"silent failure", {}, 1, false, "Exit status: 1"},
        {"pkexec refused", {}, 126, false, "Exit status: 126"},
        {"text with status 0", "mkdir: cannot create directory: Read-only file system\n", 0, false,
         QByteArray("mkdir: cannot create directory: Read-only file system\n").left(64)},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("new");
    for (const Case &c : cases) {
        ScriptedRunner runner;
        RecordingDialogs dialogs;
        ScriptedAnswer a;
        a.err = c.err;
        a.exitStatus = c.status;
        runner.onMatch("^(if \\[ -d .* pkexec mkdir|pkexec rmdir) ", a);
        EXPECT_EQ(makeFolder(path), c.ok ? 0 : -1) << c.name;
        const int removed = removeMountFolder("sdd1");
        EXPECT_EQ(removed == 0, c.ok) << c.name;
        EXPECT_EQ(runner.commands(), QStringList({folderCommand(path),
                                                  "pkexec rmdir /mnt/wrenbolt/sdd1"}))
            << c.name;
        ASSERT_EQ(dialogs.messages.size(), c.ok ? 0 : 2) << c.name;
        if (c.ok) continue;
        EXPECT_EQ(dialogs.messages[0].lines.value(0), il8nstrings::rmkdirfailstr + " " + path) << c.name;
        EXPECT_EQ(dialogs.messages[0].lines.value(1), c.shown.trimmed()) << c.name;
        EXPECT_EQ(dialogs.messages[1].lines.value(0), il8nstrings::rrmdirfailstr + " /mnt/wrenbolt/sdd1")
            << c.name;
        EXPECT_EQ(dialogs.messages[1].lines.value(1), c.shown.trimmed()) << c.name;
    }
}

TEST(Folders, SwapAndVentoyCommands)
{
    ScriptedRunner runner;
    // Hand-made: the lines of vtoydump64 that name the medium's drive.
    runner.on("pkexec vtoydump64", "Ventoy dump\ndisk name : /dev/sdc \r\npart name : /dev/sdc1\n"
                                   "disk name : /dev/sdb\n");
    swapAll(false);
    swapAll(true);
    EXPECT_EQ(ventoyDisk(), "sdb");
    EXPECT_EQ(runner.commands(),
              (QStringList{"pkexec swapoff -a", "pkexec swapon -a", "pkexec vtoydump64"}));
}

TEST(Folders, VentoyDiskWithoutTheTool)
{
    FakePkexec pkexec; // runs the missing tool directly: nothing on stdout
    EXPECT_EQ(ventoyDisk(), "");
}

// ---------------------------------------------------------------------------
// Path shortening

// ---------------------------------------------------------------------------
// Process groups

// The watch of a set's folder: a folder that is there flushes clean; one
// that is not (a destination gone before the watch) is no "all written".
TEST(Folders, WriteWatchOnlyClearsAFolderItCouldOpen)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("a")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("written");
    f.close();
    // An empty string from flush means that all is written. Asking twice shows that the watch can
    // be used again after a flush.
    TWriteWatch there(dir.path());
    EXPECT_EQ(there.flush(), QString());
    EXPECT_EQ(there.flush(), QString());

    // The constructor can't report that the folder is missing, so the failure has to come out of
    // flush, with the path and the system's reason.
    TWriteWatch gone(dir.filePath(QStringLiteral("missing")));
    const QString error = gone.flush();
    EXPECT_TRUE(error.contains(dir.filePath(QStringLiteral("missing")))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("No such file"))) << error.toStdString();
}

// A write-out that stalls (seconds after a large image, a dying stick)
// leaves the caller served: idle is called while the sync call has not
// returned, which is made on the watch's own folder, and its failure reaches
// the caller in the same words as a flush that waits on its own.
TEST(Folders, WriteWatchServesTheCallerWhileTheWriteOutStalls)
{
    QTemporaryDir dir;
    TWriteWatch watch(dir.path());
    std::atomic<bool> served{false};
    std::atomic<int> syncedFd{-1};
    std::atomic<bool> stalledOut{false};
    const TWriteWatch::SyncCall old = TWriteWatch::setSyncCall([&](int fd) {
        syncedFd = fd;
        // Stalled until the caller has been served; a caller that waits
        // here itself is given up on after 10 s.
        for (int i = 0; i < 1000 && !served; ++i) QThread::msleep(10);
        stalledOut = !served;
        errno = EIO;
        return -1;
    });
    int idles = 0;
    const QString verdict = watch.flush([&] {
        if (++idles == 3) served = true;
    });
    // The same stalled call waited for without an idle: the same words.
    served = true;
    const QString plain = watch.flush();
    TWriteWatch::setSyncCall(old);

    EXPECT_FALSE(stalledOut) << "the caller was not served while the write-out stalled";
    EXPECT_GE(idles, 3);
    EXPECT_EQ(verdict, QString::fromLocal8Bit(std::strerror(EIO)));
    EXPECT_EQ(plain, verdict);
    // The folder of the watch, not another descriptor.
    struct stat synced {}, folder {};
    ASSERT_EQ(::fstat(syncedFd, &synced), 0);
    ASSERT_EQ(::stat(QFile::encodeName(dir.path()).constData(), &folder), 0);
    EXPECT_EQ(synced.st_ino, folder.st_ino);
    EXPECT_EQ(synced.st_dev, folder.st_dev);
    // A write-out that succeeds is still all written.
    EXPECT_EQ(watch.flush([] {}), QString());
}

// A command that takes long (udevadm settle) run with an idle call: the
// caller is served while it runs, and its status and both streams come back
// whole.
TEST(Runner, RunCmdWithIdleServesTheCallerAndKeepsTheResult)
{
    int idles = 0;
    const TCmdResult r = runCmd(QStringLiteral("echo out; sleep 0.4; echo err >&2; exit 3"), [&idles] { ++idles; });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, QByteArray("out\n"));
    EXPECT_EQ(r.err, QByteArray("err\n"));
    EXPECT_GE(idles, 2);
}

TEST(ProcessGroups, LinesOfOneGroupFromPs)
{
    // The columns are group id, pid, state and command line, the order that killProcessGroup and
    // liveGroupProcesses ask ps for in the next test.
    const QString ps = fixtureText("handmade/ps-groups.txt");
    EXPECT_EQ(groupProcessLines(ps, 3901),
              QStringList({"3901  3901 Ss   bash -c sleep 300 | cat", "3901  3903 S    sleep 300",
                           "3901  3904 S    cat"}));
    // The defunct child has ended: only the leader still lives.
    EXPECT_EQ(groupProcessLines(ps, 3906), QStringList{"3906  3906 Ss   /tmp/pgfix/partclone.ext4 300"});
    // A group id is matched whole, never by its first digits.
    EXPECT_EQ(groupProcessLines(ps, 390), QStringList{"390   391 S    sleep 1"});
    EXPECT_EQ(groupProcessLines(ps, 39010).size(), 2);
    // 3903 stands in the second column of a line of group 3901. Matching that column would let a
    // caller signal a group that doesn't exist under that number.
    EXPECT_TRUE(groupProcessLines(ps, 3903).isEmpty()); // a pid, not a group
    EXPECT_TRUE(groupProcessLines(ps, 4242).isEmpty());
    EXPECT_TRUE(groupProcessLines(QString(), 3901).isEmpty());
}

TEST(ProcessGroups, KillCommandsAndGuards)
{
    const QString ps = QStringLiteral("ps -e -o pgid=,pid=,stat=,args=");
    {
        // The group ends on SIGTERM: no SIGKILL.
        ScriptedRunner runner;
        runner.on(ps, fixture("handmade/ps-groups.txt"));
        // The listing has no group 4242, so the first look after SIGTERM already finds it gone. In
        // the command the minus sign before the number means a group, and "--" keeps kill from
        // reading it as an option.
        killProcessGroup(4242);
        EXPECT_EQ(runner.commands(), QStringList({"pkexec kill -TERM -- -4242", ps}));
    }
    {
        // Still alive after the wait: SIGKILL to the same group.
        ScriptedRunner runner;
        runner.on(ps, fixture("handmade/ps-groups.txt"));
        killProcessGroup(3901);
        // The scripted listing never changes, so group 3901 seems to live on until the wait runs
        // out. At least one ps stands between the two kills; how many more there are is left open.
        ASSERT_GE(runner.commands().size(), 3);
        EXPECT_EQ(runner.commands().first(), "pkexec kill -TERM -- -3901");
        EXPECT_EQ(runner.commands().last(), "pkexec kill -KILL -- -3901");
        EXPECT_EQ(runner.commands().filter("kill").size(), 2);
    }
    {
        ScriptedRunner runner;
        runner.on(ps, fixture("handmade/ps-groups.txt"));
        EXPECT_EQ(liveGroupProcesses(3901).size(), 3);
        EXPECT_EQ(runner.commands(), QStringList{ps});
    }
    // Never every process (-1), nobody's group, nor the program's own.
    ScriptedRunner runner;
    // Behind the minus sign of the kill command, group 1 would become -1, which means every
    // process, and 0 the group of the sender. Such ids have to be turned away before any command
    // is run, the ps listing included.
    for (qint64 g : {qint64(-1), qint64(0), qint64(1), qint64(getpgrp())}) killProcessGroup(g);
    EXPECT_TRUE(liveGroupProcesses(0).isEmpty());
    EXPECT_TRUE(liveGroupProcesses(1).isEmpty());
    EXPECT_TRUE(runner.commands().isEmpty()) << runner.commands().join('\n').toStdString();
}

// Real processes: a pipeline started through the system runner is a group of
// its own; ending that group leaves a process of the same name alone.
TEST(ProcessGroups, KillEndsTheRunsGroupOnly)
{
    FakePkexec pkexec;
    QTemporaryDir dir;
    // A link to sleep under another name: ps shows the path the program was started by, so it
    // looks like partclone and simply waits.
    const QString standIn = dir.filePath("partclone.ext4");
    ASSERT_TRUE(QFile::link("/usr/bin/sleep", standIn) || QFile::link("/bin/sleep", standIn));

    // Beside the run, not through the runner: someone else's partclone.
    const QByteArray path = standIn.toUtf8();
    // posix_spawn wants pointers to non-const char and a null pointer at the end of the list. path
    // has to outlive the call, as argv only points into it.
    char *argv[] = {const_cast<char *>(path.constData()), const_cast<char *>("300"), nullptr};
    pid_t other = -1;
    // Without spawn attributes the child stays in the process group of the test, so it shares the
    // name with the run below but not the group.
    ASSERT_EQ(posix_spawn(&other, path.constData(), nullptr, nullptr, argv, environ), 0);

    RecordingSystemRunner runner;
    std::unique_ptr<TProcess> run = termCmd(shellEscape(standIn) + " 300 | cat");
    const qint64 group = run->pid();
    ASSERT_GT(group, 1);
    // The shell leads its own group, so the pid from the runner serves as the group id as well.
    EXPECT_EQ(getpgid(pid_t(group)), pid_t(group));
    QStringList live;
    for (int i = 0; i < 100 && live.size() < 3; ++i) {
        QThread::msleep(20);
        live = liveGroupProcesses(group);
    }
    ASSERT_EQ(live.size(), 3) << live.join('\n').toStdString();
    // The shell's own line holds the same path and number but ends in "| cat", so the anchor at
    // the end leaves it out.
    EXPECT_EQ(live.filter(QRegularExpression(QRegularExpression::escape(standIn + " 300") + "$")).size(), 1);
    EXPECT_EQ(live.filter(QRegularExpression("^\\d+ +\\d+ +\\S+ +cat$")).size(), 1);
    EXPECT_TRUE(live.filter(QString::number(other)).isEmpty());

    // Forgets the start and the ps calls of the loop, so that the kill is the first command
    // recorded.
    runner.commands.clear();
    killProcessGroup(group);
    EXPECT_EQ(runner.commands.value(0), "pkexec kill -TERM -- -" + QString::number(group));
    EXPECT_TRUE(runner.commands.filter("-KILL").isEmpty()); // SIGTERM was enough
    // The leader may still be waiting to be reaped by waitExit below; such a defunct entry doesn't
    // count as live.
    EXPECT_TRUE(liveGroupProcesses(group).isEmpty());
    EXPECT_EQ(run->waitExit(), 128 + SIGTERM);

    // The other one still runs.
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended. The kill
    // and the waiting call after it then clear the child away.
    EXPECT_EQ(waitpid(other, &status, WNOHANG), 0);
    ::kill(other, SIGKILL);
    waitpid(other, &status, 0);
}

// A command run with a stop is ended (its whole group) once the stop says
// so, and its end is read as any other's; without one it runs to its end.
TEST(ProcessGroups, AStoppedCommandIsEndedWithItsGroup)
{
    FakePkexec pkexec;
    RecordingSystemRunner runner;
    int idles = 0;
    const TCmdResult r = runCmd(QStringLiteral("sleep 300 | cat"), [&] { ++idles; }, [&] { return idles >= 3; });
    EXPECT_EQ(r.status, 128 + SIGTERM);
    ASSERT_GE(runner.commands.size(), 2);
    EXPECT_EQ(runner.commands[0], QStringLiteral("sleep 300 | cat"));
    EXPECT_TRUE(runner.commands[1].startsWith(QLatin1String("pkexec kill -TERM -- -"))) << runner.commands[1].toStdString();
    runner.commands.clear();
    const TCmdResult done = runCmd(QStringLiteral("echo said; echo told >&2"), [] {}, [] { return false; });
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.outText(), QStringLiteral("said\n"));
    EXPECT_EQ(done.errText(), QStringLiteral("told\n"));
    EXPECT_EQ(runner.commands, QStringList{QStringLiteral("echo said; echo told >&2")});
}

// ---------------------------------------------------------------------------
// Debug log line

TEST(Log, LineLayout)
{
    QTemporaryDir dir;
    LogFile = dir.filePath("log");
    DebugOn = true;
    logLine(true, "TBack.Box1CK");
    logLine(false, "TSystem.FindModel", "", "second");
    // The first value after the name is set off by " : " and later ones by ", ". An empty value is
    // left out together with its separator, so an empty first value gives "M, three, six" in the
    // next call.
    logLine(true, "TDrive.sfdisk", "a", "b", "c", "d", "e", "f");
    logLine(false, "M", "", "", "three", "", "", "six");
    // termCmd writes its own log line, which is the last one expected.
    termCmd("true")->waitExit();
    DebugOn = false;
    logLine(true, "after switching off");

    QFile f(LogFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file ends in a line end, so the split gives an empty last entry; the loop below stops
    // before it, as it has no time stamp.
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    const QStringList expected{"procedure TBack.Box1CK", "function TSystem.FindModel, second",
                               "procedure TDrive.sfdisk : a, b, c, d, e, f", "function M, three, six",
                               "procedure termCmd : true", ""};
    ASSERT_EQ(lines.size(), expected.size());
    const QRegularExpression stamp("^\\[\\d\\d:\\d\\d:\\d\\d\\] ");
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        ASSERT_TRUE(stamp.match(lines[i]).hasMatch()) << lines[i].toStdString();
        // The stamp "[hh:mm:ss] " is 11 characters long.
        EXPECT_EQ(lines[i].mid(11), expected[i]);
    }
}

TEST(Log, OffCreatesNoFile)
{
    QTemporaryDir dir;
    // A path that could be written to, so only DebugOn being false keeps the file from appearing.
    LogFile = dir.filePath("never");
    DebugOn = false;
    logLine(true, "TBack.Box1CK", "x");
    termCmd("true")->waitExit();
    EXPECT_FALSE(QFile::exists(LogFile));
    // Later tests share LogFile, and this path lies in a folder that is removed when the test
    // ends.
    LogFile.clear();
}
