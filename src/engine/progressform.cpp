/*
 * Builds the progress window, keeps its step rows and bars, and takes a run from its start to the
 * close of the window. StartOperation creates the window, disables the main window and sets
 * RunActive around the run; closeEvent reads that flag to refuse a user's close meanwhile. A
 * step's state lives in the bracketed end of its row text, so setStepState works by parsing and
 * rewriting that text. An accepted close unmounts, rescans the drives where a target was written,
 * resets the panels and enables the main window again. The window is then freed by closeEvent, or
 * by StartOperation if the run was still on the stack.
 */
#include "progressform.h"

#include "GTKlabel.h"
#include "dialogs.h"
#include "drives.h"
#include "fdialog.h"
#include "il8nstrings.h"
#include "backupset.h"
#include "noteform.h"
#include "backup.h"
#include "clone.h"
#include "restore.h"
#include "startupform.h"
#include "verify.h"
#include "utilities.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextStream>
#include <QWindow>

#include <algorithm>
#include <climits>

using namespace il8nstrings;

// Set by StartOperation before the run begins and cleared by the destructor of the window it
// points to.
TProgressFm *ProgressFm = nullptr;

// The leading " [" of these suffixes is what setStepState searches for to find where the label
// ends, and "xx" is the place the duration goes. Changing either form means changing setStepState
// and isChangeableSuffix too.
const QString TProgressFm::sNotStarted = QStringLiteral(" [Not Started]");
const QString TProgressFm::sNotSelected = QStringLiteral(" [Not Selected]");
const QString TProgressFm::sStarted = QStringLiteral(" [Started]");
const QString TProgressFm::sComplete = QStringLiteral(" [Complete xx]");
const QString TProgressFm::sFailed = QStringLiteral(" [Failed xx]");

namespace {

// The static lives inside the function, so it is built on first use and does not depend on the
// order in which globals are initialised. An empty function means the system clock.
TProgressFm::Clock &clockSlot()
{
    static TProgressFm::Clock clock;
    return clock;
}

// While this is empty, resetPanels works on the four panels directly.
TProgressFm::Hook &panelResetSlot()
{
    static TProgressFm::Hook hook;
    return hook;
}

// While this is empty, rescanSystem runs its own scan; otherwise the hook gets the progress window
// as its argument.
std::function<void(QWidget *)> &rescanSlot()
{
    static std::function<void(QWidget *)> hook;
    return hook;
}

// The window's height and its least width.
constexpr int kHeight = 320;
// A floor for fittingWidth, which goes wider when the font needs it.
constexpr int kMinWidth = 510;
// Lines of a running backup the window's width is made for.
const QString kTypicalStatus =
    QStringLiteral("Elapsed: 00:05:37, Remaining: 00:04:10, Completed:  57.41%, Rate:   4.81GB/min");
const QString kTypicalOverall =
    QStringLiteral("Overall:   00:05:41, Remaining: 00:23:03, Completed:  19.78%,  2.17GB/min");
const QString kTypicalStep = QStringLiteral("nvme0n1p2 \u2022 ext4 \u2022 120GB [Complete 00:07:52]");

// The mark by which unmountOurs picks its lines from df: a mount without this path in its line is
// not touched.
const QString kMountRoot = QStringLiteral("/mnt/wrenbolt/");
const QString kWorkFolder = QStringLiteral("/tmp/wrenbolt/");

// Shown instead of starting a run that this version does not have yet.
const QString rnotavailstr = QStringLiteral("This operation is not available in this version of Wrenbolt:");

// The switch has no default, so a value outside the listed kinds falls through to the empty title
// at the end.
QString kindTitle(TWrenType kind)
{
    switch (kind) {
    case acBackup: return rbacktabstr;
    case acRestore: return rresttabstr;
    case acClone: return rclonetitlestr;
    case acCloneF: return rcloneftitlestr;
    case acVerify: return rverifytabstr;
    }
    return QString();
}

// Runs waiting handlers in the middle of the caller, a click on Cancel or a close among them.
// Member state may therefore have changed when it returns.
void processEvents() { QCoreApplication::processEvents(); }

// The suffixes a row can be moved away from.
bool isChangeableSuffix(const QString &suffix)
{
    // The complete and failed suffixes are compared by their beginning, as a finished row holds a
    // duration in place of "xx", for example " [Complete 00:07:52]". " [Not Selected]" is missing
    // here on purpose of the rule that such a row stays as it is.
    return suffix == TProgressFm::sNotStarted || suffix == TProgressFm::sStarted
           || suffix.startsWith(QLatin1String(" [Complete ")) || suffix.startsWith(QLatin1String(" [Failed "));
}

// Full paths in name order, hidden files included. A folder that does not exist gives an empty
// list.
QStringList folderFiles(const QString &folder, const QString &pattern)
{
    QDir dir(folder);
    QStringList names = dir.entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name);
    QStringList paths;
    for (const QString &n : names) paths << dir.filePath(n);
    return paths;
}

QStringList fileLines(const QString &path)
{
    // A file that cannot be opened gives no lines at all, while an empty file gives one empty
    // line.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(f.readAll());
    // One final line feed is taken off before the split, so "a\nb\n" gives two lines and not a
    // third empty one.
    if (text.endsWith(u'\n')) text.chop(1);
    QStringList lines = text.split(u'\n');
    for (QString &l : lines)
        if (l.endsWith(u'\r')) l.chop(1);
    return lines;
}

} // namespace

// ---------------------------------------------------------------------------
// TBlockBar

TBlockBar::TBlockBar(QWidget *parent) : QProgressBar(parent)
{
    // A range of 0 to 0 is what Qt draws as a busy indicator; the bar stays so until setMaximum64
    // gives it a real range.
    setMinimum(0);
    setMaximum(0);
    setTextVisible(false);
}

void TBlockBar::setMaximum64(int64_t blocks)
{
    // The shift is the smallest that brings the maximum into int range. 3 TiB is 3221225472
    // blocks, above 2147483647, so shift_ becomes 1 and the bar's maximum 1610612736.
    max_ = std::max<int64_t>(blocks, 0);
    shift_ = 0;
    while ((max_ >> shift_) > INT_MAX) ++shift_;
    // A maximum of 0 would make the bar a busy indicator; 1 keeps it empty.
    setMaximum(std::max<int>(int(max_ >> shift_), 1));
    // The old value is set again because both its limit and its scale may have changed with the
    // new maximum.
    setValue64(value_);
}

void TBlockBar::setValue64(int64_t blocks)
{
    // Clamping comes before the shift, so a count past the end shows a full bar. The same shift as
    // for the maximum makes a value of max_ land exactly on the bar's end.
    value_ = std::clamp<int64_t>(blocks, 0, max_);
    setValue(int(value_ >> shift_));
}

// ---------------------------------------------------------------------------
// Window

TProgressFm::TProgressFm(QWidget *owner) : QWidget(nullptr, Qt::Window)
{
    // The owner is the main window, but the window is not its child: the
    // main window is disabled while the operation runs, and a child window
    // would be disabled with it.
    if (owner) {
        // Without a parent, Qt would not delete this window along with the main window, so the
        // destroyed signal does it. Naming this as the context drops the connection when the
        // window goes first.
        QPointer<TProgressFm> self(this);
        connect(owner, &QObject::destroyed, this, [self] {
            if (self) delete self.data();
        });
        // A window without a parent does not inherit the owner's font, and the sizes below are
        // measured with it.
        setFont(owner->font());
    }
    setWindowTitle(QStringLiteral("Progress"));

    FileSystemLbl = new TLabelGTK(this);
    FileSystemLbl->FitCaption(QStringLiteral("File system:"));
    DeviceSizeLbl = new TLabelGTK(this);
    DeviceSizeLbl->FitCaption(QStringLiteral("Device Size:"));
    SpaceUsedLbl = new TLabelGTK(this);
    SpaceUsedLbl->FitCaption(QStringLiteral("Space in use:"));
    PartBar = new TBlockBar(this);
    StatusLbl = new TLabelGTK(this);
    StatusLbl->FitCaption(QStringLiteral(" "));
    OverallBar = new TBlockBar(this);
    OverallLbl = new TLabelGTK(this);
    OverallLbl->FitCaption(QStringLiteral(" "));
    StepList = new QListWidget(this);
    StepList->setSelectionMode(QAbstractItemView::NoSelection);
    StepList->setFocusPolicy(Qt::NoFocus);

    // One width for all buttons, from the widest of these captions, so that NoteBtn has room for
    // either the note or the log caption.
    ButtonWidth = 0;
    for (const QString &c : {rnotecancel, rfinishstr, raddnotestr, rviewlogstr})
        ButtonWidth = std::max(ButtonWidth, textWidth(c, font()));
    ButtonWidth += 20;
    ButtonHeight = textHeight(rviewlogstr, font()) + 14;

    FinishBtn = new QPushButton(rfinishstr, this);
    FinishBtn->setEnabled(false);
    // Finish merely asks for a close; closeEvent decides whether it is granted.
    connect(FinishBtn, &QPushButton::clicked, this, [this] { close(); });
    CancelBtn = new QPushButton(rnotecancel, this);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnCK(); });
    NoteBtn = new QPushButton(raddnotestr, this);
    NoteBtn->setEnabled(false);
    connect(NoteBtn, &QPushButton::clicked, this, [this] { AddLogBtnCK(); });
    for (QPushButton *b : {FinishBtn, CancelBtn, NoteBtn}) b->resize(ButtonWidth, ButtonHeight);

    // fittingWidth reads ButtonWidth and the list's frame, so it has to come after both the
    // buttons' measuring and the creation of StepList.
    const int w = fittingWidth();
    resize(w, kHeight);
    setMinimumSize(w, kHeight);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(w / 2, kHeight / 2));
    // A hidden widget gets its resize event no earlier than when it is shown, so the first layout
    // is done here by hand.
    layoutControls();
}

int TProgressFm::fittingWidth() const
{
    // partclone's status line and the overall line, with room for one more
    // digit of the rate, between the margins of 15.
    const int lines = std::max(textWidth(kTypicalStatus + u'0', font()), textWidth(kTypicalOverall + u'0', font())) + 30;
    // A step row in the list, whose width is what the buttons leave: the
    // list's frame, a vertical scroll bar and the row's own margins besides.
    const int listNeed = textWidth(kTypicalStep, font()) + 2 * StepList->frameWidth()
                         + StepList->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, StepList) + 12;
    // The 75 must match the 75 in layoutControls. With buttons of 100 and a list need of 350 this
    // gives 625, and the layout takes 275 off again, leaving the list its 350.
    const int rows = listNeed + 2 * ButtonWidth + 75;
    return std::max({kMinWidth, lines, rows});
}

TProgressFm::~TProgressFm()
{
    // The test keeps the pointer intact if it already names another window.
    if (ProgressFm == this) ProgressFm = nullptr;
}

void TProgressFm::layoutControls()
{
    // Labels and bars are stacked downwards from each other's heights, while the buttons are
    // placed from the bottom right corner, so the list takes whatever lies between. All controls
    // must exist before the first call.
    const int w = width(), h = height();
    FileSystemLbl->move(15, 15);
    DeviceSizeLbl->move(15, FileSystemLbl->y() + FileSystemLbl->height());
    SpaceUsedLbl->move(15, DeviceSizeLbl->y() + DeviceSizeLbl->height());
    PartBar->setGeometry(15, SpaceUsedLbl->y() + SpaceUsedLbl->height() + 15, w - 30, 15);
    StatusLbl->move(15, PartBar->y() + PartBar->height() + 7);
    OverallBar->setGeometry(15, StatusLbl->y() + StatusLbl->height() + 15, w - 30, 15);
    OverallLbl->move(15, OverallBar->y() + OverallBar->height() + 7);

    FinishBtn->move(w - ButtonWidth - 15, h - ButtonHeight - 15);
    CancelBtn->move(w - 2 * ButtonWidth - 30, FinishBtn->y());
    NoteBtn->move(FinishBtn->x(), h - 2 * ButtonHeight - 30);

    // What the two button columns and the gaps leave. The floor of 10 below keeps the list's size
    // positive in a very small window.
    const int listW = w - 2 * FinishBtn->width() - 75;
    const int listH = h - 3 * FileSystemLbl->height() - 2 * PartBar->height()
                      - 2 * StatusLbl->height() - 90;
    StepList->setGeometry(15, OverallLbl->y() + OverallLbl->height() + 15, std::max(listW, 10),
                          std::max(listH, 10));
}

void TProgressFm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
    // Lets the new layout be painted at once even while a run keeps the main event loop waiting.
    processEvents();
}

void TProgressFm::CancelBtnCK()
{
    // Only the flag is raised; nothing is stopped here, and the run has to look at Cancelled
    // itself. Disabling the button shows that the request was taken and rules out a second click.
    Cancelled = true;
    CancelBtn->setEnabled(false);
    processEvents();
}

// ---------------------------------------------------------------------------
// Step rows

void TProgressFm::addStep(const QString &label, const QString &suffix)
{
    // Rows are numbered from 0 in the order they are added, and that number is what setStepState
    // and stepText expect.
    StepList->addItem(label + suffix);
}

QString TProgressFm::stepText(int row) const
{
    // item() gives null for a row out of range, which becomes an empty text.
    QListWidgetItem *item = StepList->item(row);
    return item ? item->text() : QString();
}

int TProgressFm::stepCount() const { return StepList->count(); }

QStringList TProgressFm::stepTexts() const
{
    QStringList rows;
    for (int i = 0; i < StepList->count(); ++i) rows << StepList->item(i)->text();
    return rows;
}

// Cuts the old suffix off the row and appends the new one. With sComplete and "00:07:52", "sda1
// [Started]" becomes "sda1 [Complete 00:07:52]". A row that does not exist is ignored.
void TProgressFm::setStepState(int row, const QString &suffix, const QString &duration)
{
    QListWidgetItem *item = StepList->item(row);
    if (!item) return;
    QString text = item->text();
    // The last " [" is taken, so a label that itself contains a bracket is kept whole.
    const qsizetype at = text.lastIndexOf(QLatin1String(" ["));
    if (at < 0 || !isChangeableSuffix(text.mid(at))) return;
    QString next = suffix;
    // The duration is put into the suffix before it is joined to the label, so an "xx" in the
    // label is not touched.
    next.replace(QLatin1String("xx"), duration);
    text.truncate(at);
    item->setText(text + next);
}

QString TProgressFm::hms(int64_t seconds)
{
    // Negative times show as zero and whole days are dropped: 90061 seconds give 01:01:01.
    if (seconds < 0) seconds = 0;
    seconds %= 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Hands back the clock that was in use, so the caller can put it back later. The clock is shared
// by all progress windows.
TProgressFm::Clock TProgressFm::setClock(Clock clock)
{
    Clock old = clockSlot();
    clockSlot() = std::move(clock);
    return old;
}

QDateTime TProgressFm::now()
{
    return clockSlot() ? clockSlot()() : QDateTime::currentDateTime();
}

// Passing an empty function brings back the built-in behaviour, here and for the rescan hook.
void TProgressFm::setPanelResetHook(Hook hook) { panelResetSlot() = std::move(hook); }
void TProgressFm::setRescanHook(std::function<void(QWidget *)> hook) { rescanSlot() = std::move(hook); }

// ---------------------------------------------------------------------------
// Completion of a run

void TProgressFm::completeRun(const QString &message, bool full)
{
    FileSystemLbl->FitCaption(QStringLiteral(" "));
    DeviceSizeLbl->FitCaption(QStringLiteral(" "));
    SpaceUsedLbl->FitCaption(QStringLiteral(" "));

    QString t = OverallLbl->text();
    const QString completed = QStringLiteral("Completed:");
    const QString remaining = QStringLiteral("Remaining:");
    // Both words are present once a progress line was shown; the label starts out as a single
    // blank. The line is then patched in place, which keeps its elapsed time and rate.
    if (t.contains(completed) && t.contains(remaining)) {
        if (full) {
            // The text between "Completed: " and the percent sign is replaced, so "Completed:
            // 19.78%" becomes "Completed: 100.00%". One of the two blanks goes, making room for
            // the extra digit.
            const qsizetype c = t.indexOf(completed);
            const qsizetype pct = t.indexOf(u'%');
            if (pct > c)
                t = t.left(c + completed.size() + 1) + numberLocale().toString(100.0, 'f', 2) + t.mid(pct);
        }
        const qsizetype r = t.indexOf(remaining);
        const qsizetype c = t.indexOf(completed);
        // Everything between "Remaining: " and "Completed:" is replaced, the comma included. The
        // order test guards the cut, as text would otherwise be repeated.
        if (c > r) t = t.left(r + remaining.size() + 1) + QStringLiteral("00:00:00, ") + t.mid(c);
        OverallLbl->FitCaption(t);
    } else {
        // No progress line came during the run (only steps without partclone,
        // or partclone printed nothing): the figures of the whole run.
        showOverall(full ? TotalBlocks : DoneBlocks);
        t = OverallLbl->text();
        const qsizetype r = t.indexOf(remaining);
        const qsizetype c = t.indexOf(completed);
        if (r >= 0 && c > r) t = t.left(r + remaining.size() + 1) + QStringLiteral("00:00:00, ") + t.mid(c);
        OverallLbl->FitCaption(t);
    }
    // After a run with failed steps the bar stays at the share that was really done.
    if (full) OverallBar->toMaximum();

    StatusLbl->FitCaption(message);
    processEvents();
}

// ---------------------------------------------------------------------------
// Close handler

void TProgressFm::closeFromRun()
{
    // The flag is up just for this close, to get past closeEvent's RunActive test. close() calls
    // that handler before it returns, and the handler at most schedules the deletion, so the
    // member can still be reset afterwards.
    selfClose_ = true;
    close();
    selfClose_ = false;
}

void TProgressFm::closeEvent(QCloseEvent *event)
{
    logLine(true, QStringLiteral("TProgressFm.FormClose"));
    // A further close of a window already closed passes straight through, without a second unmount
    // and rescan.
    if (closed_) {
        event->accept();
        return;
    }
    // The run still works with this window: it may not go away under it.
    if (RunActive && !selfClose_) {
        event->ignore();
        WrenMsg(fdialog::rclosestr, {rpartclonerunstr}, mtInformation, {mbOK});
        return;
    }
    QStringList ps;
    // Catches a partclone process that is running although no run is active in this window. ps -A
    // prints command names without arguments, so the grep does not find itself.
    runToList(QStringLiteral("ps -A | grep partclone"), ps);
    for (const QString &line : ps) {
        // A defunct process has already ended and merely waits to be collected by its parent, so
        // it does not hold up the close.
        if (line.trimmed().isEmpty() || line.contains(QLatin1String("defunct"))) continue;
        event->ignore();
        WrenMsg(fdialog::rclosestr, {rpartclonerunstr, line}, mtInformation, {mbOK});
        return;
    }

    // Done before the rescan, so that the new inventory is read after these mounts were released.
    unmountOurs();
    // These kinds write to a target drive, so the known partitions may no longer be true. After a
    // backup or verify the inventory is kept.
    if (Kind == acRestore || Kind == acClone || Kind == acCloneF) {
        hide();
        rescanSystem();
    }
    event->accept();
    closed_ = true;
    hide();
    // Freed once the close has completed; a run that is still on the stack
    // (its own close after a cancel) is left to StartOperation.
    if (!RunActive) deleteLater();
    resetPanels();
    // The counterpart of the setEnabled(false) in StartOperation. It comes last, so the user
    // cannot start anything while the unmounting and rescan are under way.
    if (QWidget *mw = mainWindow()) mw->setEnabled(true);
}

void TProgressFm::unmountOurs()
{
    if (!DriveList) return;
    QStringList lines;
    runToList(QStringLiteral("df | grep ^/dev/"), lines);
    for (QString line : lines) {
        if (!line.contains(kMountRoot)) continue;
        // The line then begins with the bare partition name, "sdb1" for "/dev/sdb1", and is handed
        // whole to both lookups.
        line.remove(QStringLiteral("/dev/"));
        // A mount of a device the inventory does not know (plugged in after
        // the scan) is left alone, but does not keep the others mounted.
        const int d = DriveList->IndexOfDrive(line);
        if (d < 0) continue;
        TDrive *drive = DriveList->Items(d);
        const int p = drive->Parts.IndexOf(line);
        if (p < 0) continue;
        drive->Parts.Items(p)->Unmount();
    }
}

void TProgressFm::rescanSystem()
{
    if (rescanSlot()) {
        rescanSlot()(this);
        return;
    }
    // The drives were written to: read the whole system again.
    QPointer<TStartupFm> scan = new TStartupFm(this);
    scan->show();
    // Gets the scan window painted before the long call that follows.
    QCoreApplication::processEvents();
    scan->ScanSystem();
    if (scan) {
        scan->close();
        delete scan.data();
    }
}

void TProgressFm::resetPanels()
{
    if (panelResetSlot()) {
        panelResetSlot()();
        return;
    }
    if (BackPanel) BackPanel->ResetBoxes();
    if (RestorePanel) RestorePanel->ResetBoxes();
    if (ClonePanel) ClonePanel->ResetBoxes();
    // The qualified name calls TRestore's version directly, without virtual dispatch.
    if (VerifyPanel) VerifyPanel->TRestore::ResetBoxes();
}

// ---------------------------------------------------------------------------
// Note and log handler

QString TProgressFm::logViewText()
{
    const QString separator(80, u'-');
    // The C locale keeps month names in English whatever language the desktop uses.
    const QString stamp = QLocale::c().toString(now(), QStringLiteral("dd MMM yyyy, hh:mm"));
    QStringList lines;
    if (Kind == acVerify) {
        lines << rverifytabstr + " " + stamp << FileName << separator;
        // The check results are read from the folder of the set's description file, in name order,
        // each followed by a separator line.
        for (const QString &f : folderFiles(QFileInfo(FileName).absolutePath(), QStringLiteral("*.chk"))) {
            lines << fileLines(f);
            lines << separator;
        }
        return lines.join(u'\n');
    }
    if (Kind == acBackup) return QString();
    lines << kindTitle(Kind) + " " + stamp << separator << QStringLiteral("PARTITION TABLE");
    // The remaining kinds need a target drive, as the log opens with its partition table. Without
    // one an error is reported and the text stays empty.
    const int t = DriveList ? DriveList->IndexOfAction(acTarget) : -1;
    if (t < 0) {
        internalError(12, QStringLiteral("TProgresFm.AddLogBtnCK"));
        return QString();
    }
    QStringList dump;
    // Read at the moment the log is opened, so it shows the table as it is now on the drive.
    // pkexec is there because reading a disk device needs administrator rights.
    runToList("pkexec sfdisk --dump /dev/" + DriveList->Items(t)->DevName, dump);
    lines << dump << separator;
    for (const QString &f : folderFiles(kWorkFolder, QStringLiteral("*.log"))) {
        lines << fileLines(f);
        lines << separator;
    }
    return lines.join(u'\n');
}

void TProgressFm::AddLogBtnCK()
{
    logLine(true, QStringLiteral("TProgressFm.AddLogBtnCK"));
    QString title;
    QString text;
    if (Kind != acBackup) {
        switch (Kind) {
        case acVerify: title = QStringLiteral("Verify Log"); break;
        case acRestore: title = QStringLiteral("Restore Log"); break;
        case acCloneF: title = QStringLiteral("Clone from File Log"); break;
        case acClone: title = QStringLiteral("Clone Log"); break;
        case acBackup: break;
        }
        text = logViewText();
        // logViewText has already reported the missing target, so no empty viewer is opened on top
        // of that.
        if (Kind != acVerify && (!DriveList || DriveList->IndexOfAction(acTarget) < 0)) return;
    }
    // The editor is modal: the progress window takes no input while it is
    // open. (It is not disabled, as the editor is its child and would be
    // disabled with it.)
    auto *note = new TNoteForm(this);
    if (Kind == acBackup) {
        note->setupEditor(noteFileName(FileName));
    } else {
        note->setupViewer(title, text);
        // A fixed-width font keeps the columns of the table dump and the logs aligned.
        QFont mono(QStringLiteral("Ubuntu Mono"));
        const QWidget *mw = mainWindow();
        mono.setPointSize((mw ? mw->font() : font()).pointSize() + 1);
        note->NoteMemo->setFont(mono);
    }
    // Returns when the editor is closed, so the check for a note below sees what the user saved.
    dialogSeam().execModal(note);
    delete note;
    if (Kind == acBackup && noteExists(FileName)) NoteBtn->setText(reditnotestr);
}

// ---------------------------------------------------------------------------
// StartOperation

void StartOperation(TWrenType kind, const QString &fileName, const QList<bool> &selectMap)
{
    Q_UNUSED(selectMap);
    logLine(true, QStringLiteral("StartOperation"), QString::number(int(kind)), fileName);
    if (kind != acBackup) {
        // Restore, clone and verify runs are not part of this version: say so
        // rather than open a window that would do nothing.
        WrenMsg(kindTitle(kind), {rnotavailstr, kindTitle(kind)}, mtInformation, {mbOK});
        return;
    }
    // Left before anything is created or disabled, so there is nothing to undo.
    if (gpartedRunning()) return;

    QWidget *mw = mainWindow();
    auto *fm = new TProgressFm(mw);
    // Events run inside the run can destroy the window, for instance when the main window goes.
    // The guard is tested below before fm is used again.
    QPointer<TProgressFm> guard(fm);
    ProgressFm = fm;
    fm->Kind = kind;
    // Not undone here: the progress window stays open after the run, and its closeEvent enables
    // the main window.
    if (mw) mw->setEnabled(false);
    fm->show();
    fm->RunActive = true;
    switch (kind) {
    case acBackup:
        fm->FileName = fileName;
        fm->runBackup();
        break;
    case acRestore:
    case acCloneF:
    case acClone:
    case acVerify:
        break;
    }
    if (!guard) return;
    fm->RunActive = false;
    // A close accepted during the run left the deletion to this point, because runBackup was still
    // using the object.
    if (fm->isClosed()) fm->deleteLater();
}
