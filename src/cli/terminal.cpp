/*
 * Prints a run and its questions on a terminal. TTerminalDialogs is the program's dialog seam for
 * as long as it lives and turns questions into askOnTerminal calls. TTerminalView keeps the step
 * rows by index and redraws one live line in place, which has to be wiped before a lasting line is
 * printed. Both heed cliCancelRequested: a question takes it as No, the view passes it to the run
 * as Cancel.
 */
#include "terminal.h"

#include "dialogs.h"

#include <QCoreApplication>
#include <QDateTime>

#include <csignal>
#include <cstring>

// Atomic because a signal handler writes it while the program reads it.
std::atomic<bool> cliCancelRequested{false};

// Only "y" or "yes", in any case, is a yes; an empty line is No.
bool askOnTerminal(TCliIo &io, const QString &prompt)
{
    QTextStream &err = *io.err;
    if (io.yes) {
        err << prompt << " yes (--yes)\n";
        err.flush();
        return true;
    }
    err << prompt << " [y/N] ";
    err.flush();
    // A Ctrl-C while the question waits is No: the wait is interrupted
    // (elsewhere the handler lets interrupted calls go on).
    struct sigaction old {};
    sigaction(SIGINT, nullptr, &old);
    struct sigaction interrupting = old;
    interrupting.sa_flags &= ~SA_RESTART;
    sigaction(SIGINT, &interrupting, nullptr);
    char line[256];
    // The flag is tested first, so a Ctrl-C from before the question does not wait for input.
    const bool answered = !cliCancelRequested && io.in && fgets(line, sizeof line, io.in);
    // Put back before any return, so that a later Ctrl-C does not break off calls of the run.
    sigaction(SIGINT, &old, nullptr);
    if (!answered || cliCancelRequested) {
        err << "\n";
        err.flush();
        return false;
    }
    const QString answer = QString::fromLocal8Bit(line).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

// ---------------------------------------------------------------------------
// TTerminalDialogs

TTerminalDialogs::TTerminalDialogs(TCliIo &io) : io_(io) { previous_ = setDialogSeam(this); }

// Puts back the seam found at construction, so such objects must end in the reverse order of their
// making.
TTerminalDialogs::~TTerminalDialogs() { setDialogSeam(previous_); }

int TTerminalDialogs::message(const QString &caption, const QStringList &lines, TMsgDlgType type,
                              const QList<TMsgDlgBtn> &buttons)
{
    QTextStream &err = *io_.err;
    const char *kind = type == mtError ? "error" : type == mtWarning ? "warning" : nullptr;
    err << (kind ? QString::fromLatin1(kind) + ": " : QString()) << caption << "\n";
    for (const QString &line : lines)
        if (!line.trimmed().isEmpty()) err << "  " << line << "\n";
    err.flush();
    // As in the window: with exactly two buttons the first is the one that
    // goes on; with any other number only the first is there.
    const QList<TMsgDlgBtn> shown = buttons.size() == 2 ? buttons : buttons.mid(0, 1);
    if (shown.isEmpty()) return mrOk;
    const int first = fdialog::buttonKind(shown[0]).result;
    if (shown.size() == 1) return first;
    // The "&" marks a shortcut key in a window: "&Start" is asked as "Start?". No, the end of
    // input and Ctrl-C all give the second button.
    const QString prompt = fdialog::buttonKind(shown[0]).caption.remove(u'&') + "?";
    return askOnTerminal(io_, prompt) ? first : fdialog::buttonKind(shown[1]).result;
}

void TTerminalDialogs::errorBox(const QString &caption, const QString &text)
{
    *io_.err << "error: " << caption << "\n  " << text << "\n";
    io_.err->flush();
}

QString TTerminalDialogs::saveFileName(QWidget *, const QString &, const QString &, const QString &,
                                       const QString &)
{
    return QString();
}

QString TTerminalDialogs::openFileName(QWidget *, const QString &, const QString &, const QString &)
{
    return QString();
}

QString TTerminalDialogs::folderName(QWidget *, const QString &, const QString &) { return QString(); }

int TTerminalDialogs::execModal(QDialog *) { return mrCancel; }

// ---------------------------------------------------------------------------
// TTerminalView

namespace {

// Searches inside the text and leaves the bracket open, because more may follow the word before it
// closes.
bool endState(const QString &text)
{
    for (const QString &suffix : {QStringLiteral(" [Complete"), QStringLiteral(" [Failed"),
                                  QStringLiteral(" [Cancelled"), TRun::sNotSelected})
        if (text.contains(suffix)) return true;
    return false;
}

} // namespace

TTerminalView::TTerminalView(TCliIo &io) : io_(io) {}

void TTerminalView::printLine(QTextStream &stream, const QString &line)
{
    clearLive();
    stream << line << "\n";
    stream.flush();
}

void TTerminalView::clearLive()
{
    // Without a live line nothing is written, so output to a file stays free of control codes.
    if (!liveShown_) return;
    *io_.out << "\r\033[K";
    io_.out->flush();
    liveShown_ = false;
}

void TTerminalView::drawLive()
{
    if (!io_.live || running_ < 0) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // At most one redraw in 200 ms. A step that starts sets lastDraw_ to 0 and is therefore drawn
    // at once.
    if (now - lastDraw_ < 200) return;
    lastDraw_ = now;
    QString label = rows_.value(running_);
    const qsizetype cut = label.lastIndexOf(QLatin1String(" ["));
    if (cut > 0) label = label.left(cut);
    QString line = label;
    // 512 of 2048 gives 51200 / 2048 = 25%. With a maximum of 0 there is no percentage and no
    // division.
    if (partMax_ > 0) line += QStringLiteral("  %1%").arg(int(partValue_ * 100 / partMax_));
    const QString figures = status_.isEmpty() ? overall_ : status_;
    if (!figures.isEmpty()) line += "  " + figures.simplified();
    // One column stays free so that the line does not wrap; "\r" goes back only to the start of
    // the last row. A width of 100 leaves 99 characters.
    if (line.size() > io_.width - 1) line = line.left(io_.width - 1);
    *io_.out << "\r\033[K" << line;
    io_.out->flush();
    liveShown_ = true;
}

// The place in rows_ is the row number that setStepRow is later called with, so every row is kept,
// printed or not.
void TTerminalView::addStepRow(const QString &text)
{
    rows_ << text;
    if (text.endsWith(TRun::sNotSelected)) printLine(*io_.out, text);
}

void TTerminalView::setStepRow(int row, const QString &text)
{
    // The same text again is ignored, which keeps an ended step from being printed twice.
    if (row < 0 || row >= rows_.size() || rows_[row] == text) return;
    rows_[row] = text;
    if (text.endsWith(TRun::sStarted)) {
        running_ = row;
        partMax_ = partValue_ = 0;
        status_.clear();
        lastDraw_ = 0;
        drawLive();
    } else if (endState(text)) {
        if (running_ == row) running_ = -1;
        printLine(*io_.out, text);
    }
}

void TTerminalView::setCaption(const QString &caption)
{
    if (caption == caption_) return;
    caption_ = caption;
    printLine(*io_.out, caption);
}

void TTerminalView::setHeader(const QString &, const QString &, const QString &) {}

void TTerminalView::setStatus(const QString &text)
{
    status_ = text;
    drawLive();
}

void TTerminalView::setOverallLine(const QString &text)
{
    overall_ = text;
    drawLive();
}

void TTerminalView::setPartBar(int64_t maximum, int64_t value)
{
    partMax_ = maximum;
    partValue_ = value;
    drawLive();
}

void TTerminalView::setOverallBar(int64_t, int64_t) {}

bool TTerminalView::cancelRequested()
{
    // cancelSaid_ limits the note to one line, however often the run asks; the answer itself is
    // given anew each time.
    if (!cliCancelRequested) return false;
    if (!cancellable) {
        if (!cancelSaid_) printLine(*io_.err, QStringLiteral("This run cannot be cancelled; it ends when its steps have run."));
        cancelSaid_ = true;
        return false;
    }
    if (!cancelSaid_) printLine(*io_.err, QStringLiteral("Cancelling..."));
    cancelSaid_ = true;
    return true;
}

void TTerminalView::idle()
{
    QCoreApplication::processEvents();
    // A Ctrl-C is said at once, also between the run's own checks.
    if (cliCancelRequested && !cancelSaid_) cancelRequested();
}

void TTerminalView::ownProcessStarted(qint64 group)
{
    if (!groups_.contains(group)) groups_ << group;
}

void TTerminalView::runEnded() { clearLive(); }

void TTerminalView::closeFromRun() { clearLive(); }

void TTerminalView::clockTick() { drawLive(); }
