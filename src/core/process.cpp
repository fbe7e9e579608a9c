#include "process.h"

#include <QList>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// What a pipe nobody reads may hold before further bytes are dropped.
constexpr qsizetype kUnreadCap = 4 * 1024 * 1024;

// Children released before they ended; reaped whenever another starts.
QList<pid_t> &orphans()
{
    static QList<pid_t> list;
    return list;
}

void reapOrphans()
{
    QList<pid_t> &list = orphans();
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        int status = 0;
        pid_t r = waitpid(list[i], &status, WNOHANG);
        if (r == list[i] || (r < 0 && errno == ECHILD)) list.removeAt(i);
    }
}

// The environment of every child: the parent's, with the C locale, because
// failures and fields are recognised by the tools' English texts.
std::vector<std::string> childEnvironment()
{
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e) {
        const char *s = *e;
        if (!strncmp(s, "LC_ALL=", 7) || !strncmp(s, "LANG=", 5) || !strncmp(s, "LANGUAGE=", 9))
            continue;
        env.emplace_back(s);
    }
    env.emplace_back("LC_ALL=C");
    env.emplace_back("LANG=C");
    env.emplace_back("LANGUAGE=C");
    return env;
}

class PosixProcess : public TProcess {
public:
    explicit PosixProcess(const QString &command) { spawn(command); }

    ~PosixProcess() override
    {
        closeFd(inFd_);
        closeFd(outFd_);
        closeFd(errFd_);
        if (pid_ > 0 && !exited_) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) != pid_) orphans().append(pid_);
        }
    }

    QByteArray readOutput(int maxBytes) override { return take(out_, outFd_, maxBytes); }
    QByteArray readError(int maxBytes) override { return take(err_, errFd_, maxBytes); }

    bool waitError(int msecs) override
    {
        if (!err_.isEmpty() || errFd_ < 0) return true;
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            timespec t{};
            clock_gettime(CLOCK_MONOTONIC, &t);
            const long long gone = (t.tv_sec - start.tv_sec) * 1000LL + (t.tv_nsec - start.tv_nsec) / 1000000;
            const int left = int(std::max<long long>(msecs - gone, 0));
            // Standard output keeps being drained meanwhile.
            pump(left);
            if (!err_.isEmpty() || errFd_ < 0) return true;
            if (left == 0) return false;
        }
    }

    void writeInput(const QByteArray &data) override
    {
        qsizetype done = 0;
        while (inFd_ >= 0 && done < data.size()) {
            ssize_t n = ::write(inFd_, data.constData() + done, size_t(data.size() - done));
            if (n < 0) {
                if (errno == EINTR) continue;
                closeFd(inFd_);
                break;
            }
            done += n;
        }
    }

    void closeInput() override { closeFd(inFd_); }

    bool running() override
    {
        if (pid_ <= 0 || exited_) return false;
        int status = 0;
        pid_t r;
        do {
            r = waitpid(pid_, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == pid_) {
            noteExit(status);
            return false;
        }
        return r == 0;
    }

    int waitExit() override
    {
        if (pid_ <= 0) return -1;
        closeFd(inFd_);
        while (outFd_ >= 0 || errFd_ >= 0) pump(-1);
        if (!exited_) {
            int status = 0;
            pid_t r;
            do {
                r = waitpid(pid_, &status, 0);
            } while (r < 0 && errno == EINTR);
            if (r == pid_) noteExit(status);
            else exited_ = true;
        }
        return exitStatus_;
    }

    qint64 pid() const override { return pid_; }
    int endedStatus() const override { return exited_ ? exitStatus_ : kNotEnded; }

private:
    // Moves a pipe end above the standard descriptors, so that the dup2 calls
    // in the child can never overwrite one end with another (a parent started
    // with 0, 1 or 2 closed hands those numbers to the next pipe).
    static bool liftFd(int &fd)
    {
        if (fd > 2) return true;
        int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        fd = lifted;
        return fd >= 0;
    }

    static bool makePipe(int fds[2])
    {
        fds[0] = fds[1] = -1;
        if (pipe2(fds, O_CLOEXEC)) return false;
        if (liftFd(fds[0]) && liftFd(fds[1])) return true;
        closeFd(fds[0]);
        closeFd(fds[1]);
        return false;
    }

    void spawn(const QString &command)
    {
        int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
        if (!makePipe(in) || !makePipe(out) || !makePipe(err)) {
            for (int *p : {in, out, err}) {
                closeFd(p[0]);
                closeFd(p[1]);
            }
            return;
        }
        const QByteArray cmd = command.toUtf8();
        std::vector<std::string> env = childEnvironment();
        std::vector<char *> envp;
        for (std::string &s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        reapOrphans();
        // posix_spawn starts the child without copying the program's memory
        // map (a fork of a large program costs more than a short command).
        // Its own process group (id = its pid): a cancel signals the
        // command's whole pipeline and nothing else. Its standard input is a
        // pipe and pkexec asks through polkit's agent, so nothing needs the
        // terminal's foreground group. Descriptors from 3 on are closed,
        // SIGPIPE is back to its default and no signal is blocked.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, pipeSignal;
        sigemptyset(&none);
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &pipeSignal);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        const char *argv[] = {"/bin/bash", "-c", cmd.constData(), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, "/bin/bash", &actions, &attr, const_cast<char **>(argv), envp.data()) != 0) pid = -1;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        // Also from this side, so the group exists before anyone signals it
        // (whichever of the two runs first; the other call is harmless).
        if (pid > 0) setpgid(pid, pid);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        if (pid < 0) {
            ::close(in[1]);
            ::close(out[0]);
            ::close(err[0]);
            return;
        }
        pid_ = pid;
        inFd_ = in[1];
        outFd_ = out[0];
        errFd_ = err[0];
    }

    static void closeFd(int &fd)
    {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    void noteExit(int status)
    {
        exited_ = true;
        if (WIFEXITED(status)) exitStatus_ = WEXITSTATUS(status);
        else if (WIFSIGNALED(status)) exitStatus_ = 128 + WTERMSIG(status);
    }

    // Waits for either pipe and moves what is there into its buffer.
    void pump(int timeoutMs)
    {
        pollfd fds[2];
        int n = 0;
        if (outFd_ >= 0) fds[n++] = {outFd_, POLLIN, 0};
        if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
        if (n == 0) return;
        int r = poll(fds, nfds_t(n), timeoutMs);
        if (r <= 0) return;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            bool isOut = fds[i].fd == outFd_;
            drainOnce(isOut ? outFd_ : errFd_, isOut ? out_ : err_);
        }
    }

    static void drainOnce(int &fd, QByteArray &buf)
    {
        char chunk[65536];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) return;
        if (n <= 0) {
            closeFd(fd);
            return;
        }
        if (buf.size() < kUnreadCap) buf.append(chunk, n);
    }

    QByteArray take(QByteArray &buf, int &fd, int maxBytes)
    {
        while (buf.isEmpty() && fd >= 0) pump(-1);
        QByteArray part = buf.left(maxBytes);
        buf.remove(0, part.size());
        return part;
    }

    pid_t pid_ = -1;
    int inFd_ = -1, outFd_ = -1, errFd_ = -1;
    QByteArray out_, err_;
    bool exited_ = false;
    int exitStatus_ = -1;
};

class PosixRunner : public TCommandRunner {
public:
    PosixRunner() { signal(SIGPIPE, SIG_IGN); }
    std::unique_ptr<TProcess> start(const QString &command) override
    {
        return std::make_unique<PosixProcess>(command);
    }
};

TCommandRunner *g_runner = nullptr;

} // namespace

TCommandRunner &systemRunner()
{
    static PosixRunner runner;
    return runner;
}

TCommandRunner &commandRunner()
{
    return g_runner ? *g_runner : systemRunner();
}

TCommandRunner *setCommandRunner(TCommandRunner *runner)
{
    TCommandRunner *old = g_runner;
    g_runner = runner;
    return old;
}
