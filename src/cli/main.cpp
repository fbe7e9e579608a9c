// wrenbolt-cli: the command line of the same libraries as the program's
// windows. No window is created: a plain core application.
#include "cli.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Ctrl-C is the run's Cancel: the run stops its own step's processes.
void onInterrupt(int) { cliCancelRequested = true; }

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);

    QTextStream out(stdout);
    QTextStream err(stderr);
    TCliIo io;
    io.out = &out;
    io.err = &err;
    io.live = isatty(STDOUT_FILENO);
    winsize ws {};
    if (io.live && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) io.width = ws.ws_col;
    return runCli(app.arguments().mid(1), io, geteuid() == 0);
}
