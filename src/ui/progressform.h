// The progress window: every operation (backup, restore, clone drive to
// drive, clone from a backup file, verify) runs inside one TProgressFm. It
// lists the steps of the run with their states, shows partclone's figures in
// two bars and three labels, and offers Cancel, Finish and a note or log
// button. StartOperation opens it and runs the operation.
#pragma once

#include "run.h"
#include "types.h"

#include <QDateTime>
#include <QProgressBar>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class TLabelGTK;

// A progress bar counted in 1 KiB blocks. Counts above the int range (a
// partition or a run with more than 2 TiB in use) are scaled down by a
// power of two before they reach the bar, so the bar stays proportional.
class TBlockBar : public QProgressBar {
    Q_OBJECT
public:
    explicit TBlockBar(QWidget *parent = nullptr);
    void setMaximum64(int64_t blocks);
    void setValue64(int64_t blocks);
    void toMaximum() { setValue64(max_); }
    int64_t maximum64() const { return max_; }
    int64_t value64() const { return value_; }
    int scaleShift() const { return shift_; }

private:
    int64_t max_ = 0;
    int64_t value_ = 0;
    int shift_ = 0;
};

class TProgressFm : public QWidget, public TRunView {
    Q_OBJECT
public:
    explicit TProgressFm(QWidget *owner = nullptr);
    ~TProgressFm() override;

    TWrenType Kind = acBackup;
    // The set's description file (the note and the verify log view use it).
    QString FileName;
    // Set by the Cancel button; the run asks through cancelRequested.
    bool Cancelled = false;
    int ButtonWidth = 0;
    int ButtonHeight = 0;

    TLabelGTK *FileSystemLbl = nullptr;
    TLabelGTK *DeviceSizeLbl = nullptr;
    TLabelGTK *SpaceUsedLbl = nullptr;
    TBlockBar *PartBar = nullptr;
    TLabelGTK *StatusLbl = nullptr;
    TBlockBar *OverallBar = nullptr;
    TLabelGTK *OverallLbl = nullptr;
    QListWidget *StepList = nullptr;
    QPushButton *CancelBtn = nullptr;
    QPushButton *FinishBtn = nullptr;
    QPushButton *NoteBtn = nullptr;
    // A note the window gives about itself (a close that waits for the
    // run), shown beside the step list so that no box holds the run up.
    QLabel *NoticeLbl = nullptr;
    void showNotice(const QString &text);
    QString notice() const;

    QString stepText(int row) const;
    int stepCount() const;
    QStringList stepTexts() const;

    // TRunView
    void addStepRow(const QString &text) override;
    void setStepRow(int row, const QString &text) override;
    void setCaption(const QString &caption) override;
    void setHeader(const QString &fileSystem, const QString &deviceSize, const QString &spaceInUse) override;
    void setStatus(const QString &text) override;
    void setOverallLine(const QString &text) override;
    void setPartBar(int64_t maximum, int64_t value) override;
    void setOverallBar(int64_t maximum, int64_t value) override;
    bool cancelRequested() override { return Cancelled; }
    void idle() override;
    void ownProcessStarted(qint64 group) override;
    void runEnded() override;
    void runRecorded(const TRunResult &result) override;
    void closeFromRun() override;
    void clockTick() override;

    // The process groups of the run's steps (the close guard's concern).
    const QList<qint64> &ownGroups() const { return groups_; }

    // NoteBtn's click: the note editor after a backup, the log view else.
    void AddLogBtnCK();
    // The text the log view shows for the current kind (verify, restore,
    // clone): the logs of the checks or of partclone as today, then the
    // records of the run (each step, what it ran, how that ended, the
    // tools' words); empty for a backup.
    QString logViewText();
    // The records of the run the window showed (empty before it ended).
    const TRunResult &runRecord() const { return record_; }

    // True from the start of the run until it has returned; a close by the
    // user is refused meanwhile.
    bool RunActive = false;
    // The close handler has accepted a close.
    bool isClosed() const { return closed_; }
    // The main window's owner went away while the run was on the stack: the
    // window is freed once the run has returned.
    bool isOrphaned() const { return orphaned_; }
    // How long a cancelled run's close waits for its own processes to end
    // before it offers Finish (tests shorten it).
    static int EndWaitMs;

    // What the program does around the window, installed by the program
    // (the window knows neither the panels nor the editor): reset the
    // panels after the close, read the system again after a restore or
    // clone, and show a note editor or a log view over the window.
    using Hook = std::function<void()>;
    static void setPanelResetHook(Hook hook);
    static void setRescanHook(std::function<void(QWidget *)> hook);
    // note: edits the set's note file (path), starting from its text when
    // loadText (else empty); log: shows title and text.
    using NoteHook = std::function<void(QWidget *window, const QString &notePath, bool loadText)>;
    using LogHook = std::function<void(QWidget *window, const QString &title, const QString &text)>;
    static void setNoteHook(NoteHook hook);
    static void setLogHook(LogHook hook);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void layoutControls();
    // The width at which partclone's status line, the overall line and a
    // step row fit in the window's font; never less than 510.
    int fittingWidth() const;
    // The height at which the step list shows four rows and the notice, the
    // note button and the end buttons fit beside it; never less than 320.
    int fittingHeight() const;
    // Lets the window serve its events until the run's own processes have
    // ended or EndWaitMs has passed; true when none lives.
    bool waitForOwnProcesses();
    void CancelBtnCK();
    void unmountOurs();
    void rescanSystem();
    void resetPanels();
    // Lines of the run's own processes that still live.
    QStringList ownLiveProcesses() const;

    TRunResult record_;
    bool closed_ = false;
    // A backup's note was saved from this window: the note file is this
    // set's, not one an earlier set of the same name left.
    bool noteSaved_ = false;
    bool selfClose_ = false;
    bool orphaned_ = false;
    QList<qint64> groups_;
};

// The open progress window, nullptr when none is open.
extern TProgressFm *ProgressFm;

// Opens the progress window for an operation and runs it; returns when the
// run has returned (the window stays open until the user closes it).
// selectMap: what to write, as the run's input describes it (restore and
// verify); empty for backup and clone drive to drive.
void StartOperation(TWrenType kind, const QString &fileName, const QList<bool> &selectMap = {});
