// The progress window: every operation (backup, restore, clone drive to
// drive, clone from a backup file, verify) runs inside one TProgressFm. It
// lists the steps of the run with their states, shows partclone's figures in
// two bars and three labels, and offers Cancel, Finish and a note or log
// button. StartOperation opens it and runs the operation.
#pragma once

#include "types.h"

#include <QDateTime>
#include <QProgressBar>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>

class QListWidget;
class QPushButton;
class TLabelGTK;
class TPart;
class TProcess;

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

class TProgressFm : public QWidget {
    Q_OBJECT
public:
    explicit TProgressFm(QWidget *owner = nullptr);
    ~TProgressFm() override;

    TWrenType Kind = acBackup;
    // The set's description file; for acClone the target drive's device
    // prefix (set by the clone run).
    QString FileName;
    bool Cancelled = false;
    int ButtonWidth = 0;
    int ButtonHeight = 0;
    int64_t TotalBlocks = 0;
    int64_t DoneBlocks = 0;
    QDateTime StartTime;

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

    // Step row suffixes.
    static const QString sNotStarted;  // " [Not Started]"
    static const QString sNotSelected; // " [Not Selected]"
    static const QString sStarted;     // " [Started]"
    static const QString sComplete;    // " [Complete xx]"
    static const QString sFailed;      // " [Failed xx]"

    // Appends a step row: label + suffix.
    void addStep(const QString &label, const QString &suffix);
    // Replaces the state suffix of a row ("xx" in the suffix by duration);
    // a " [Not Selected]" row never changes.
    void setStepState(int row, const QString &suffix, const QString &duration = QString());
    QString stepText(int row) const;
    int stepCount() const;
    QStringList stepTexts() const;

    // The runs (runs.cpp). Each sets StartTime first.
    void runBackup();

    // partclone monitor (monitor.cpp): runs one partition step and follows
    // partclone's error output. True when the step succeeded or had nothing
    // to run.
    bool runPartClone(TWrenType kind, TPart *part);
    void ShowImageHeader(const QString &text);
    void ShowProgressLine(const QString &chunk);
    void KillPartclone(const QString &fsType);
    // "Syncing" and "successfully" in partclone's text: the status and a
    // full partition bar.
    void showEndTexts(const QString &text);
    // The overall line for done blocks of TotalBlocks at the current time.
    void showOverall(int64_t done);
    // Waits for partclone's next output in short slices, processing pending
    // events between them (Cancel is served at once, the overall line's
    // clock goes on). False when the user cancelled meanwhile.
    bool waitForOutput(TProcess &proc);

    // The common last steps of a completed run. full = false for a run that
    // finished with failed steps: the overall figures then are not forced to
    // 100 %.
    void completeRun(const QString &message, bool full = true);

    // NoteBtn's click: the note editor after a backup, the log view else.
    void AddLogBtnCK();
    // The text the log view shows for the current kind (verify, restore,
    // clone); empty for a backup.
    QString logViewText();

    // True from the start of the run until it has returned; a close by the
    // user is refused meanwhile.
    bool RunActive = false;
    // The close handler has accepted a close.
    bool isClosed() const { return closed_; }
    // The run's own close (after a cancel).
    void closeFromRun();

    // "hh:nn:ss" of a number of seconds; hours count within a day.
    static QString hms(int64_t seconds);
    // The clock the window uses (tests fix it).
    using Clock = std::function<QDateTime()>;
    static Clock setClock(Clock clock);
    static QDateTime now();

    // What the close handler does after the window has gone, besides the
    // panels' resets: installed by the program, replaced by tests.
    using Hook = std::function<void()>;
    static void setPanelResetHook(Hook hook);
    static void setRescanHook(std::function<void(QWidget *)> hook);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutControls();
    // The width at which partclone's status line, the overall line and a
    // step row fit in the window's font; never less than 510.
    int fittingWidth() const;
    void CancelBtnCK();
    void unmountOurs();
    void rescanSystem();
    void resetPanels();

    bool closed_ = false;
    bool selfClose_ = false;
    // The elapsed seconds the overall line shows.
    int64_t overallSecs_ = -1;
};

// The open progress window, nullptr when none is open.
extern TProgressFm *ProgressFm;

// Opens the progress window for an operation and runs it; returns when the
// run has returned (the window stays open until the user closes it).
// selectMap: what the run writes or checks; for acRestore and acCloneF
// element 0 is the partition-table row and element i + 1 backup partition
// i; for acVerify element i is backup partition i; empty for the others.
void StartOperation(TWrenType kind, const QString &fileName, const QList<bool> &selectMap = {});
