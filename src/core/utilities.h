// Running outside commands and the small system helpers beside that: mount
// folders, swap, the Ventoy medium, size units and texts, shell escaping of file names and the debug log line writer.
#pragma once

#include "process.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

// Debug log state for this run (switched by the settings panel).
extern bool DebugOn;
extern QString LogFile;

// Starts "/bin/bash" "-c" command with separate pipes and returns at once.
std::unique_ptr<TProcess> termCmd(const QString &command);

// What one command did, for a run's records: its line, its exit status
// (TProcess::kNotEnded when the program read its answer and did not wait
// for its end) and the last bytes of each of its streams.
struct TCommandRecord {
    QString command;
    int status = TProcess::kNotEnded;
    QByteArray outTail;
    QByteArray errTail;
};
// While a listener is installed, every command termCmd starts is reported
// to it once the program is done with it. Returns the old listener.
using TCommandListener = std::function<void(const TCommandRecord &record)>;
TCommandListener setCommandListener(TCommandListener listener);
// How many bytes of each stream a record keeps (its end).
constexpr int kRecordTailBytes = 2048;
// A command's output split into lines as runToList splits it: at LF, CR or
// CR LF, a line end at the very end adding no empty line.
QStringList splitLines(const QString &text);
// Replaces lines with the command's whole standard output, split into lines.
void runToList(const QString &command, QStringList &lines);
// The start (at most maxBytes, 128 by default) of the command's standard
// output, trimmed; run once, at once.
QString runToString(const QString &command, int maxBytes = 128);
// A maxBytes for answers that must be taken whole (paths, labels).
constexpr int kWholeAnswer = 1 << 20;

// What a finished command gave back: its exit status (128 + signal when it
// was killed, -1 when it could not be started) and both of its streams.
struct TCmdResult {
    int status = -1;
    QByteArray out;
    QByteArray err;
    bool ok() const { return status == 0; }
    QString outText() const { return QString::fromUtf8(out); }
    QString errText() const { return QString::fromUtf8(err); }
    // For a failure message: the start (maxBytes) of standard error, or the
    // exit status when the command said nothing there.
    QString failText(int maxBytes = 1024) const;
};
// Runs the command to its end and gives back its status and whole output.
TCmdResult runCmd(const QString &command);
// The same for a command that may take seconds (udevadm settle): idle is
// called between short waits for it, so that a window stays painted.
TCmdResult runCmd(const QString &command, const std::function<void()> &idle);
// The same, ended (its process group, see killProcessGroup) once stop says
// so between those waits: a long copy that the user cancels.
TCmdResult runCmd(const QString &command, const std::function<void()> &idle, const std::function<bool()> &stop);
// The same for a command that reads a secret on its standard input (a
// password for sshfs): input is written and the input closed, then the
// command runs to its end. The input is never logged.
TCmdResult runCmdWithInput(const QString &command, const QByteArray &input);
// The longest one wait of the GUI thread lasts before an idle call.
constexpr int kIdleSliceMs = 50;

// Ends the process group of a command the runner started (its pid, see
// TProcess::pid): SIGTERM through pkexec, since root owns what pkexec
// started, then SIGKILL if any of it still lives after a short wait. Group
// ids below 2 and the program's own group are never signalled. idle is
// called during the wait.
void killProcessGroup(qint64 pgid, const std::function<void()> &idle = {});
// The ps lines ("PGID PID STAT ARGS", trimmed) of the live processes of a
// process group; zombies, which no longer run, are left out.
QStringList liveGroupProcesses(qint64 pgid);
// The same, read from the text of "ps -e -o pgid=,pid=,stat=,args=".
QStringList groupProcessLines(const QString &psText, qint64 pgid);

// Write-back failures of a filesystem from the moment of the watch on: a
// write that the kernel accepted into its cache and could not put on the
// drive (a drive pulled out, a dying stick) reaches no writer, so what was
// "written" is judged again once it is out of the cache. folder is any
// folder on that filesystem.
class TWriteWatch {
public:
    explicit TWriteWatch(const QString &folder);
    ~TWriteWatch();
    TWriteWatch(const TWriteWatch &) = delete;
    TWriteWatch &operator=(const TWriteWatch &) = delete;
    // Writes out everything cached for the filesystem; empty when all of
    // it, and all written since the watch began (or since the last flush),
    // is on the drive, else the system's words for what failed. With idle,
    // the write-out (seconds after a large image) waits on a helper thread
    // while idle is called every kIdleSliceMs; the verdict is the same.
    QString flush(const std::function<void()> &idle = {});
    // The call that writes a filesystem out (syncfs on the watch's folder);
    // tests put a stalled or failing one in. Returns the old one.
    using SyncCall = std::function<int(int fd)>;
    static SyncCall setSyncCall(SyncCall call);
    // Ends the watch: the open folder would keep the filesystem busy, and
    // the window unmounts it when it closes.
    void close();

private:
    int fd_ = -1;
    QString openError_;
};

// Removes leading and trailing characters of code 32 or less (blanks, line
// ends and other control characters), the way one-value answers are read.
QString trimControls(const QString &s);

// 1 = existed and empty, 0 = created, -1 = not empty or not creatable.
int makeFolder(const QString &path);
// Removes "/mnt/wrenbolt/" + name; 0 when removed, else the bytes the
// removal wrote to stderr (at least 1: a failure without a word counts).
int removeMountFolder(const QString &name);
void swapAll(bool on);
QString ventoyDisk();

int64_t sectorsToKiB(int64_t count, int64_t sectorSize);
int64_t kibToSectors(int64_t kib, int64_t sectorSize);
QString sizeText(int64_t kib);
QString sizeTextMB(int64_t kib);
// The locale whose digit grouping and decimal mark the size texts use: the
// one the environment sets at start (LC_ALL, LC_NUMERIC, LANG) unless set.
QLocale numberLocale();
void setNumberLocale(const QLocale &locale);


// A file name made safe to paste into a bash command line: every character
// with a meaning to the shell gets a backslash; control characters (which a
// backslash cannot protect) become $'\xHH' pieces of the same word.
QString shellEscape(const QString &name);
// The reverse of shellEscape, for names that are opened directly.
QString shellUnescape(const QString &escaped);

// Files in folders that someone else may have prepared (a set's folder on
// any drive, a user's home). Root reads and writes only regular files there,
// never through a symbolic link, never a FIFO or a device: each name is
// taken as it stands (lstat, O_NOFOLLOW), not as what it points to.

// Whether anything stands at path, a dangling link too.
bool pathTaken(const QString &path);
// Whether path itself is a regular file (not a link to one).
bool isPlainFile(const QString &path);
// The whole of the regular file path. False with the reason (the system's
// words, or rnotplainstr for a link or special file); never waits on a FIFO.
bool readPlainFile(const QString &path, QByteArray &data, QString &error);
// Removes whatever stands at path unless it is a folder: a link itself,
// never its target. True when nothing stands there any more.
bool removeEntry(const QString &path, QString &error);
// Makes path a new regular file of the program's own: whatever stood there
// removed first (removeEntry), then created exclusively without following
// a link (O_CREAT | O_EXCL | O_NOFOLLOW). Returns the file open for writing,
// or -1 with the reason.
int createPlainFile(const QString &path, QString &error);
// Writes all of data to the open file fd; false with the system's words.
bool writeAll(int fd, const QByteArray &data, QString &error);
// createPlainFile, data written and on the disk (fsync), closed.
bool writePlainFile(const QString &path, const QByteArray &data, QString &error);

void logLine(bool isProcedure, const QString &methodName, const QString &d1 = QString(),
             const QString &d2 = QString(), const QString &d3 = QString(),
             const QString &d4 = QString(), const QString &d5 = QString(),
             const QString &d6 = QString());
