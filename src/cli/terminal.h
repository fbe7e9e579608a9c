// What the command line shows and asks on the terminal: the run's steps and
// progress (a TRunView), and the program's messages and questions (a dialog
// seam). Step lines and captions go to standard output, messages and
// questions to standard error; answers are read from standard input.
#pragma once

#include "dialogs.h"
#include "run.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <atomic>
#include <cstdio>

// The streams of one invocation, and how it may ask.
struct TCliIo {
    QTextStream *out = nullptr;  // step lines, captions, listings
    QTextStream *err = nullptr;  // messages, questions, refusals
    FILE *in = stdin;            // answers to questions
    bool live = false;           // out is a terminal: a live progress line
    bool yes = false;            // --yes: every question answered with its first button
    int width = 100;             // columns of the live line
};

// Set by the Ctrl-C handler of the program; the run's view reports it as
// the user's Cancel.
extern std::atomic<bool> cliCancelRequested;

// Answers a question on the terminal: true for the first choice. With
// --yes it is taken without asking; at the end of the input it is No.
bool askOnTerminal(TCliIo &io, const QString &prompt);

// The dialog seam of the command line: a message is printed, a question
// asked (or answered by --yes), a file dialog or a form is cancelled.
class TTerminalDialogs : public TDialogSeam {
public:
    explicit TTerminalDialogs(TCliIo &io);
    ~TTerminalDialogs() override;

    int message(const QString &caption, const QStringList &lines, TMsgDlgType type,
                const QList<TMsgDlgBtn> &buttons) override;
    void errorBox(const QString &caption, const QString &text) override;
    QString saveFileName(QWidget *parent, const QString &title, const QString &folder,
                         const QString &fileName, const QString &filter) override;
    QString openFileName(QWidget *parent, const QString &title, const QString &folder,
                         const QString &filter) override;
    QString folderName(QWidget *parent, const QString &title, const QString &folder) override;
    int execModal(QDialog *dialog) override;

private:
    TCliIo &io_;
    TDialogSeam *previous_ = nullptr;
};

// A run shown on the terminal: a line for each step as it ends (and for
// one not selected), a line for each new caption, and on a terminal a live
// line with the running step, its bar and partclone's rate line.
class TTerminalView : public TRunView {
public:
    explicit TTerminalView(TCliIo &io);

    void addStepRow(const QString &text) override;
    void setStepRow(int row, const QString &text) override;
    void setCaption(const QString &caption) override;
    void setHeader(const QString &fileSystem, const QString &deviceSize, const QString &spaceInUse) override;
    void setStatus(const QString &text) override;
    void setOverallLine(const QString &text) override;
    void setPartBar(int64_t maximum, int64_t value) override;
    void setOverallBar(int64_t maximum, int64_t value) override;
    bool cancelRequested() override;
    void idle() override;
    void ownProcessStarted(qint64 group) override;
    void runEnded() override;
    void closeFromRun() override;
    void clockTick() override;

    // The process groups the run started (the commands of its steps).
    const QList<qint64> &groups() const { return groups_; }
    // Whether the run may be cancelled (backup and verify); a Ctrl-C in a
    // restore or clone is said to wait for the end.
    bool cancellable = true;

private:
    void printLine(QTextStream &stream, const QString &line);
    void drawLive();
    void clearLive();

    TCliIo &io_;
    QStringList rows_;
    QString caption_;
    QString status_;
    QString overall_;
    int64_t partMax_ = 0;
    int64_t partValue_ = 0;
    int running_ = -1;
    bool liveShown_ = false;
    bool cancelSaid_ = false;
    qint64 lastDraw_ = 0;
    QList<qint64> groups_;
};
