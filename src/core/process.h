// The command runner seam: every outside command of the program is started
// through one TCommandRunner, so tests can swap in a scripted runner that
// records each command line and answers with captured tool output.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

// One running command with its standard output and standard error kept apart.
// Reads block until the command writes to that pipe or closes it; an empty
// result means the pipe is closed and drained. While one pipe is read the
// other keeps being drained into memory, so a command never stalls on a
// full pipe that nobody reads.
class TProcess {
public:
    virtual ~TProcess() = default;
    // At most maxBytes of what the command wrote to standard output.
    virtual QByteArray readOutput(int maxBytes) = 0;
    // At most maxBytes of what the command wrote to standard error.
    virtual QByteArray readError(int maxBytes) = 0;
    // Waits at most msecs for standard error to have bytes to read or to be
    // closed; true when the next readError will not block. Lets a caller
    // that follows a slow command keep its window live between reads.
    virtual bool waitError(int msecs)
    {
        (void)msecs;
        return true;
    }
    // Writes to the command's standard input.
    virtual void writeInput(const QByteArray &data) = 0;
    virtual void closeInput() = 0;
    // True while the child has not ended.
    virtual bool running() = 0;
    // Waits for the child to end and gives its exit status (128 + signal
    // when it was killed, -1 when it could not be started).
    virtual int waitExit() = 0;
    // The child's pid; with the system runner also the id of the process
    // group the command and everything it starts run in.
    virtual qint64 pid() const = 0;
    // The exit status once the end has been seen (by waitExit or running),
    // else kNotEnded; never waits.
    static constexpr int kNotEnded = -1000;
    virtual int endedStatus() const { return kNotEnded; }
};

class TCommandRunner {
public:
    virtual ~TCommandRunner() = default;
    // Starts "/bin/bash" "-c" command and returns at once.
    virtual std::unique_ptr<TProcess> start(const QString &command) = 0;
};

// The runner of real child processes (/bin/bash started by posix_spawn, in
// the C locale so that tool texts read back are the English ones), each
// command in a process group of its own.
TCommandRunner &systemRunner();

// The runner termCmd uses; the system runner unless a test installed another.
TCommandRunner &commandRunner();
// Installs a runner (nullptr restores the system runner). Returns the old one.
TCommandRunner *setCommandRunner(TCommandRunner *runner);
