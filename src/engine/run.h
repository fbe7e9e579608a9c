// A run: the steps of one operation (backup, restore, clone, verify) as
// plain code. It works on the drives and files its input names, shows what
// it does through a small view (the progress window, or a recorder in the
// tests), keeps its own step results and returns them; it never reads a
// widget back. Messages and questions go through the dialog seam.
#pragma once

#include "dialogs.h"
#include "layoutplan.h"
#include "partcloneoutput.h"
#include "types.h"
#include "utilities.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class TDrive;
class TPart;
class QTimer;
struct TFsCommand;
class TProcess;

// v rounded to the nearest whole number, halves to the even one; the
// 64-bit range bounds it.
int64_t roundEven(double v);

// Whether the folder of the set fileName still lies on the destination
// partition (mounted there): empty when it does, else the message line. A
// destination unmounted under a run leaves its mount folder behind as a
// plain folder on another disk, where nothing of the set may go.
QString setFolderLost(const QString &fileName, const TPart *destination);

// The mount folder of part that holds folder (the part may be mounted in
// several places); empty when none does.
QString mountHolding(const QString &folder, const TPart &part);

// The lines of the message after a cancelled backup: the files of the set
// that were left, and where (the destination partition of drive, and the
// folder on it, or the network share of shareFolder named shareUrl), with
// what to do with them.
QStringList cancelledSetLines(const QString &fileName, const TDrive *drive, const TPart *destination,
                              const QString &shareFolder = QString(), const QString &shareUrl = QString());

struct TRunResult;

struct TRunInput;
// The same for a run's input: its destination partition, or the network
// share it writes to.
QString destinationLost(const TRunInput &in);

// What a run shows. Every call only shows; nothing is read back but the
// user's Cancel.
class TRunView {
public:
    virtual ~TRunView() = default;
    // A new step row at the end of the list, and the whole text of a row.
    virtual void addStepRow(const QString &text) = 0;
    virtual void setStepRow(int row, const QString &text) = 0;
    virtual void setCaption(const QString &caption) = 0;
    // partclone's three header lines (blank ones clear them).
    virtual void setHeader(const QString &fileSystem, const QString &deviceSize,
                           const QString &spaceInUse) = 0;
    // The line under the partition bar: partclone's rate line or a status.
    virtual void setStatus(const QString &text) = 0;
    virtual void setOverallLine(const QString &text) = 0;
    // The bars, in 1 KiB blocks.
    virtual void setPartBar(int64_t maximum, int64_t value) = 0;
    virtual void setOverallBar(int64_t maximum, int64_t value) = 0;
    // Whether the user has asked to cancel.
    virtual bool cancelRequested() = 0;
    // Lets the window paint and serve its buttons between the run's reads.
    virtual void idle() = 0;
    // The process group of a step's command, while it may live: the close
    // guard asks after these and no other processes.
    virtual void ownProcessStarted(qint64 group) = 0;
    // The run has ended and its results stand: Finish and the note or log
    // button on, Cancel off.
    virtual void runEnded() = 0;
    // The run's records as they stand at its end (given before runEnded,
    // and again whole once the run has returned): the log view shows them.
    virtual void runRecorded(const TRunResult &result) { (void)result; }
    // A cancelled run closes the window itself.
    virtual void closeFromRun() = 0;
    // The run's own clock has ticked (every TRun::kClockMs while the run
    // lasts): the window repaints its figures, so that it shows signs of
    // life also while nothing new is known.
    virtual void clockTick() {}
};

// Everything a run works on, taken from the program-wide objects once, when
// the run starts (runInputFor); the run reads no program-wide setting or
// drive role itself.
struct TRunInput {
    TWrenType kind = acBackup;
    // The set's description file (backup, restore, clone from file, verify).
    QString fileName;
    // Backup: the drive backed up and the destination drive with its chosen
    // partition. Restore: BackupDrive and the target drive. Clone: both drives.
    TDrive *source = nullptr;
    TDrive *target = nullptr;
    TPart *destination = nullptr;
    // Backup onto a network share instead: its mount folder (destination
    // and target are then none), and how the windows name it.
    QString shareFolder;
    QString shareUrl;
    // The backup file options to write with (backup, the FAT32 rule already
    // applied) or the set's (others), and the length of a split piece.
    TBackSet backSet = seComp;
    TCompressor compressor = cmGzip;
    int pieceMiB = 2048;
    // Backup: every image written is checked at once, in steps of its own.
    bool verifyAfter = false;
    // What to write: restore and clone from file, element 0 the table and
    // element i + 1 partition i; verify, element i partition i.
    QList<bool> selectMap;
    // Restore and clone from file with the table: the set's layout fitted
    // to the target (fittarget.h) where it does not fit as saved, and with
    // growToFill grown to fill a larger target; off, the table as saved.
    // Filesystems to shrink go through a scratch file in scratchFolder
    // (empty: the set's own folder; a clone drive to drive needs one, on
    // a third drive). The clone takes fitTable and scratchFolder too.
    bool fitTable = false;
    bool growToFill = false;
    QString scratchFolder;
};

// The run's input from the program-wide objects (the drives' roles, the
// backup file options with the FAT32 rule applied, the set read last): the
// one place a run's options are taken from the settings (runinput.cpp).
TRunInput runInputFor(TWrenType kind, const QString &fileName, const QList<bool> &selectMap = {});

// The backup file option a backup onto destination writes with: a FAT32
// destination, which holds no file of 4 GiB, splits the images whatever the
// setting says.
TBackSet withFat32Split(TBackSet set, const TPart *destination);

// The state of a step row.
enum TStepState { ssNotStarted, ssNotSelected, ssStarted, ssComplete, ssFailed, ssCancelled };

// A message the run raised (its caption and lines), for the records.
struct TRunMessage {
    QString caption;
    QStringList lines;
};

// A step's record: what it is, how it ended and when, every command it ran
// (with its exit status and the end of its output) and the messages it
// raised.
struct TRunStep {
    QString label;
    TStepState state = ssNotStarted;
    QString duration; // "hh:nn:ss" once complete or failed
    QDateTime started;
    QDateTime ended;
    QList<TCommandRecord> commands;
    QList<TRunMessage> messages;
};

struct TRunResult {
    TWrenType kind = acBackup;
    QString fileName;
    QDateTime started;
    QList<TRunStep> steps;
    // What ran and was said outside every step (before the first step
    // started, between steps, at the end).
    QList<TCommandRecord> commands;
    QList<TRunMessage> messages;
    // Device names of the partitions that were to be written but are not.
    QStringList failed;
    bool complete = false;  // every step that was to run succeeded
    bool cancelled = false;
    QString message;        // the completion message shown
};

// The records of a run as text, for the log view and the backup's record
// file: a head (title, set, start, outcome), then each step with its state,
// times, commands (line, exit status, the last lines of its output) and
// messages, then what ran outside the steps.
QString runRecordText(const TRunResult &result, const QString &title);
// The last lines of a command's output as a reader sees them: partclone's
// progress rewrites (carriage returns) and terminal codes taken out, empty
// lines left out; at most maxLines.
QStringList outputTailLines(const QByteArray &tail, int maxLines = 8);

class TRun {
public:
    TRun(TRunView &view, TRunInput input);
    virtual ~TRun();

    const TRunInput &input() const { return in_; }
    const QList<TRunStep> &steps() const { return steps_; }
    TRunResult result() const;

    // The runs. Each sets StartTime first.
    TRunResult runBackup();
    // runverify.cpp: checks the ticked images of the set with
    // partclone.chkimg and heads each check's log with its outcome.
    TRunResult runVerify();

    // Called after each image of a backup has been written, before the
    // checks of a backup that verifies itself (tests damage an image here).
    using ImageWrittenHook = std::function<void(const QString &fileName, const QString &part)>;
    static void setImageWrittenHook(ImageWrittenHook hook);
    // A backup set onto the target drive (kind acRestore, or acCloneF with
    // the table's last usable sector fitted to the target): the ticked
    // table with its boot code, then the ticked images, then swap areas.
    TRunResult runRestore();
    // The source drive onto the target drive: table and boot code, then
    // every partition, then swap areas.
    TRunResult runClone();

    // partclone monitor (monitor.cpp): runs one partition step and follows
    // partclone's error output. True when the step succeeded or had nothing
    // to run.
    bool runPartClone(TWrenType kind, TPart *part);
    // The same for a partclone command line of the caller's (fitting onto a
    // target of another size: into a scratch file and from it).
    bool runPartcloneLine(const QString &command, TPart *part);
    // Stops the current step's command: its own process group, no other.
    void KillPartclone();

    // The suffixes of the step rows.
    static const QString sNotStarted;  // " [Not Started]"
    static const QString sNotSelected; // " [Not Selected]"
    static const QString sStarted;     // " [Started]"
    static const QString sComplete;    // " [Complete xx]"
    static const QString sFailed;      // " [Failed xx]"
    static const QString sCancelled;   // " [Cancelled xx]": the user stopped it
    static QString suffixText(TStepState state, const QString &duration);

    // "hh:nn:ss" of a number of seconds; hours count within a day.
    static QString hms(int64_t seconds);
    // The clock the runs use (tests fix it).
    using Clock = std::function<QDateTime()>;
    static Clock setClock(Clock clock);
    static QDateTime now();

    int64_t TotalBlocks = 0;
    int64_t DoneBlocks = 0;
    QDateTime StartTime;

    // The run's clock: StartTime is now, and from here on the overall line
    // and the Elapsed figure of partclone's last line advance every
    // kClockMs while the window serves its events (between partclone's
    // lines, during a flush or a settle), until the run completes.
    static constexpr int kClockMs = 250;
    void startClock();
    void stopClock();
    // One tick of the clock (the timer's, or a test's).
    void clockTick();

protected:
    // Step rows: the run's own list, shown through the view.
    int addStep(const QString &label, TStepState state);
    // A " [Not Selected]" row never changes.
    void setStepState(int row, TStepState state, const QString &duration = QString());
    // Every row's label with one text replaced (a restore names the target's
    // partitions).
    void replaceInLabels(const QString &from, const QString &to);
    QString stepRowText(int row) const;
    bool cancelled();

    // The overall line for done blocks of TotalBlocks at the current time;
    // byClock: a tick of the run's clock, not a figure of the run itself.
    void showOverall(int64_t done, bool byClock = false);
    // Calls the view's idle: a wait of the run hands it to a core helper.
    std::function<void()> idler() { return [this] { view_.idle(); }; }
    void setOverallMaximum(int64_t total);
    // The common last steps of a run: header blank, the overall line at its
    // end (at 100 % only when full), the message in the status line and the
    // caption, the window's end buttons.
    void completeRun(const QString &message, bool full = true);
    // A run the user cancelled: the caption and the status line say so
    // (not the step's last words), the header is blank.
    void showCancelled(const QString &message);
    // The end state of a step that did not succeed: cancelled when the user
    // stopped the run, else failed.
    TStepState failedOrCancelled();
    // A run whose input lacks what it must work on (a drive not given): it
    // says so, with the numbered internal-error text, and ends without
    // writing anything; the window stays open to be closed as after any run.
    TRunResult refuseRun(int number, const QString &method);

    // Checks the image of one partition of the set (the files first, then
    // partclone.chkimg) and heads its log with the outcome. True when it
    // passed; stopped tells a check the user cancelled.
    bool checkImage(TPart *part, bool &stopped);
    // A backup that checks itself: one row "Verify" + partition per image
    // it writes (the rows, in partition order; -1 for partitions without),
    // and the checks of the images written whole. Returns the partitions
    // whose image failed; stops at a cancel.
    QList<int> addCheckSteps(const TDrive &source);
    QStringList checkWrittenImages(const TDrive &source, const QList<int> &rows, const QStringList &notWritten);
    // One partition step of a restore or clone onto target (row of part):
    // the partition's node must be the target's partition before anything
    // is written to it. True when it succeeded or had nothing to run.
    bool writePartition(TWrenType kind, int row, TPart *part, const TDrive &target);
    // Recreates the swap area of part on target after its step (its row
    // turned to failed when that fails).
    bool writeSwap(int row, TPart *part, const TDrive &target);

    // Fitting onto a target of another size (runfit.cpp). The plan for the
    // set's table when the input asks for one: empty when the set goes on
    // (as saved or fitted; then fitted() and the fitted table written to
    // fittedTableFile()), else the message line, nothing written.
    QString planFit(const QStringList &dump);
    bool fitted() const { return fitted_; }
    static QString fittedTableFile();
    // One partition step of a restore: as writePartition, and in a fitted
    // layout grown to fill its partition, or, when it shrinks, restored
    // into a scratch file, shrunk and checked there and copied onto the
    // target (xfs and exfat: its files copied onto a new filesystem made on
    // the target, which is checked), the scratch file removed however the
    // step ends.
    bool writeFitted(TWrenType kind, int row, TPart *part, const TDrive &target);
    bool writeShrunk(TWrenType kind, int row, TPart *part, const TDrive &target, const TPlannedPart &plan);
    // The end of a shrinking partition's step: its state and time, its
    // blocks counted done.
    bool endShrunk(int row, bool ok, const QDateTime &stepStart, const TPart *part);
    // Runs a resize's commands as part of row's step; false after a message
    // with the tool's words.
    bool resizeInStep(const QList<TFsCommand> &commands, const QString &what);
    // A filesystem that cannot shrink in place (shrinksByCopy) made anew on
    // device with the UUID and label of the one in the image file from, and
    // every file copied onto it; false after a message with the tool's
    // words (none when cancelled). Its mounts are gone however it ends.
    bool copyOntoNew(const QString &fsType, const QString &from, const QString &device);
    QString scratchFolder() const;
    TLayoutPlan fitPlan_;
    bool fitted_ = false;

    // Whether the set's folder still lies on the destination partition. Empty
    // when all is well, else the message line.
    QString lostDestination() const;

    // Saves the records of a backup as the set's record file (beside its
    // logs, a file no reader of the set takes); false when that failed,
    // which goes into the debug log only (the record is no part of the
    // set). Called only while the destination holds the set.
    bool saveBackupRecord(const TRunResult &result);

    // Asked every few seconds while a step's command runs: false stops the
    // command and fails the step (the partition written to went away).
    std::function<bool()> stepGuard_;
    bool stepGuardHolds();
    QElapsedTimer stepGuardClock_;

    TRunView &view_;
    TRunInput in_;
    bool cancelled_ = false;
    QString message_;

public:
    // A piece of a step's partclone error output (empty at its end), shown
    // line by line: the header once it is whole, a status line in the bars
    // and the overall line, the bitmap and end texts. False at partclone's
    // first error line (which lines are errors: isErrorLine).
    bool feedOutput(const QByteArray &bytes);
    // A new step's output starts.
    void resetOutput();
    // The partition bar, in 1 KiB blocks.
    void setPartBar(int64_t maximum, int64_t value);

private:
    // Waits for partclone's next output in short slices, letting the view
    // serve its events between them. False when the user cancelled.
    bool waitForOutput(TProcess &proc);

    void showLine(const QString &line);

    // partclone's Elapsed figure, counted on from its last status line.
    void advanceStatusClock(const QDateTime &t);

    // The records: every command and message while the run lives goes to
    // the started step (activeRow_), else to the run's own lists.
    void recordCommand(const TCommandRecord &record);
    void recordMessage(const QString &caption, const QStringList &lines);
    int activeRow_ = -1;
    QList<TCommandRecord> commands_;
    QList<TRunMessage> messages_;
    TCommandListener oldCommandListener_;
    TMessageListener oldMessageListener_;

    TLineDiscipline lines_;
    TPartcloneHeader header_;
    QList<TRunStep> steps_;
    QString overallLine_;
    // The overall line was shown by the run (not only by its clock).
    bool overallByRun_ = false;
    std::unique_ptr<QTimer> clock_;
    // The last status line of the running step and when it came; the
    // seconds its Elapsed figure was last moved on by.
    TPartcloneStatus lastStatus_;
    QDateTime lastStatusAt_;
    int64_t lastStatusShift_ = 0;
    int64_t overallSecs_ = -1;
    int64_t partMax_ = 0;
    int64_t partValue_ = 0;
    qint64 group_ = 0; // the running step's process group
};
