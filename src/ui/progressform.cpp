#include "progressform.h"

#include "buttonkeys.h"
#include "GTKlabel.h"
#include "dialogs.h"
#include "drives.h"
#include "netshare.h"
#include "fdialog.h"
#include "fittarget.h"
#include "il8nstrings.h"
#include "backupset.h"
#include "startupform.h"
#include "textmeasure.h"
#include "utilities.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QThread>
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

TProgressFm *ProgressFm = nullptr;

namespace {

TProgressFm::Hook &panelResetSlot()
{
    static TProgressFm::Hook hook;
    return hook;
}

std::function<void(QWidget *)> &rescanSlot()
{
    static std::function<void(QWidget *)> hook;
    return hook;
}

TProgressFm::NoteHook &noteSlot()
{
    static TProgressFm::NoteHook hook;
    return hook;
}

TProgressFm::LogHook &logSlot()
{
    static TProgressFm::LogHook hook;
    return hook;
}

// The window's height and its least width.
constexpr int kHeight = 320;
constexpr int kMinWidth = 510;
// Lines of a running backup the window's width is made for.
const QString kTypicalStatus =
    QStringLiteral("Elapsed: 00:05:37, Remaining: 00:04:10, Completed:  57.41%, Rate:   4.81GB/min");
const QString kTypicalOverall =
    QStringLiteral("Overall:   00:05:41, Remaining: 00:23:03, Completed:  19.78%,  2.17GB/min");
const QString kTypicalStep = QStringLiteral("nvme0n1p2 \u2022 ext4 \u2022 120GB [Complete 00:07:52]");

const QString kWorkFolder = QStringLiteral("/tmp/wrenbolt/");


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

void processEvents() { QCoreApplication::processEvents(); }

QStringList folderFiles(const QString &folder, const QString &pattern)
{
    QDir dir(folder);
    QStringList names = dir.entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name);
    QStringList paths;
    for (const QString &n : names) paths << dir.filePath(n);
    return paths;
}

// Only a regular file is read: a log's name in the set's folder may be a
// link planted to any file of the system, or a FIFO.
QStringList fileLines(const QString &path)
{
    QByteArray data;
    QString error;
    if (!readPlainFile(path, data, error)) return {};
    QString text = QString::fromUtf8(data);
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
    setMinimum(0);
    // Empty, not a busy indicator (a maximum of 0), until the run sets it:
    // a run that fails before that leaves it still.
    setMaximum(1);
    setTextVisible(false);
}

void TBlockBar::setMaximum64(int64_t blocks)
{
    max_ = std::max<int64_t>(blocks, 0);
    shift_ = 0;
    while ((max_ >> shift_) > INT_MAX) ++shift_;
    // A maximum of 0 would make the bar a busy indicator; 1 keeps it empty.
    setMaximum(std::max<int>(int(max_ >> shift_), 1));
    setValue64(value_);
}

void TBlockBar::setValue64(int64_t blocks)
{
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
        QPointer<TProgressFm> self(this);
        // Never under a run that is still on the stack: StartOperation
        // frees it once the run has returned.
        connect(owner, &QObject::destroyed, this, [self] {
            if (!self) return;
            if (self->RunActive) {
                self->orphaned_ = true;
                self->hide();
            } else {
                delete self.data();
            }
        });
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

    ButtonWidth = 0;
    for (const QString &c : {rnotecancel, rfinishstr, raddnotestr, rviewlogstr})
        ButtonWidth = std::max(ButtonWidth, textWidth(c, font()));
    ButtonWidth += 20;
    ButtonHeight = textHeight(rviewlogstr, font()) + 14;

    FinishBtn = new QPushButton(buttonCaption(rfinishstr), this);
    FinishBtn->setEnabled(false);
    connect(FinishBtn, &QPushButton::clicked, this, [this] { close(); });
    CancelBtn = new QPushButton(buttonCaption(rnotecancel), this);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnCK(); });
    NoteBtn = new QPushButton(buttonCaption(raddnotestr), this);
    NoteBtn->setEnabled(false);
    connect(NoteBtn, &QPushButton::clicked, this, [this] { AddLogBtnCK(); });
    for (QPushButton *b : {FinishBtn, CancelBtn, NoteBtn}) b->resize(ButtonWidth, ButtonHeight);
    enableEnterOnButtons();
    NoticeLbl = new QLabel(this);
    NoticeLbl->setObjectName(QStringLiteral("NoticeLbl"));
    NoticeLbl->setWordWrap(true);
    NoticeLbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    const int w = fittingWidth();
    const int h = fittingHeight();
    resize(w, h);
    setMinimumSize(w, h);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(w / 2, h / 2));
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
    const int rows = listNeed + 2 * ButtonWidth + 75;
    return std::max({kMinWidth, lines, rows});
}

int TProgressFm::fittingHeight() const
{
    const int label = FileSystemLbl->height();
    const int line = StatusLbl->height();
    // The list's top as layoutControls places it; its height is the
    // window's less the fixed parts above and below.
    const int listTop = 15 + 3 * label + 15 + 15 + 7 + line + 15 + 15 + 7 + line + 15;
    const int fixed = 3 * label + 2 * 15 + 2 * line + 90;
    const int rowHeight = QFontMetrics(StepList->font()).height() + 4;
    const int listNeed = 4 * rowHeight + 2 * StepList->frameWidth();
    // Beside the list: the longest notice, then the note button and the end
    // buttons, each 15 apart.
    const int columnWidth = 2 * ButtonWidth + 29;
    int noticeNeed = 2 * QFontMetrics(font()).lineSpacing();
    for (const QString &text : {rrunonstr, rwaitendstr, rstillrunstr})
        noticeNeed = std::max(noticeNeed, QFontMetrics(font()).boundingRect(QRect(0, 0, columnWidth, 10000),
                                                                            Qt::TextWordWrap, text).height());
    const int columnNeed = listTop + noticeNeed + 10 + 2 * ButtonHeight + 30;
    return std::max({kHeight, fixed + listNeed, columnNeed});
}

TProgressFm::~TProgressFm()
{
    if (ProgressFm == this) ProgressFm = nullptr;
}

void TProgressFm::layoutControls()
{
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

    const int listW = w - 2 * FinishBtn->width() - 75;
    const int listH = h - 3 * FileSystemLbl->height() - 2 * PartBar->height()
                      - 2 * StatusLbl->height() - 90;
    StepList->setGeometry(15, OverallLbl->y() + OverallLbl->height() + 15, std::max(listW, 10),
                          std::max(listH, 10));
    const int noticeX = StepList->geometry().right() + 1 + 15;
    NoticeLbl->setGeometry(noticeX, StepList->y(), std::max(w - 15 - noticeX, 10),
                           std::max(NoteBtn->y() - 10 - StepList->y(), 10));
}

void TProgressFm::showNotice(const QString &text)
{
    NoticeLbl->setText(text);
    // One that does not fit says it all in its tool tip.
    NoticeLbl->setToolTip(text);
}

QString TProgressFm::notice() const { return NoticeLbl->text(); }

void TProgressFm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
    processEvents();
}

void TProgressFm::CancelBtnCK()
{
    Cancelled = true;
    CancelBtn->setEnabled(false);
    processEvents();
}

// ---------------------------------------------------------------------------
// Step rows

void TProgressFm::addStepRow(const QString &text) { StepList->addItem(text); }

void TProgressFm::setStepRow(int row, const QString &text)
{
    if (QListWidgetItem *item = StepList->item(row)) item->setText(text);
}

QString TProgressFm::stepText(int row) const
{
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

// ---------------------------------------------------------------------------
// What the run shows

void TProgressFm::setCaption(const QString &caption)
{
    // A set on a network share: the caption names the share.
    const TShareMount *share = shareHolding(QFileInfo(FileName).absolutePath());
    if (share && !caption.contains(share->url)) {
        setWindowTitle(caption + " \u2192 " + share->url);
        return;
    }
    setWindowTitle(caption);
}

void TProgressFm::setHeader(const QString &fileSystem, const QString &deviceSize, const QString &spaceInUse)
{
    FileSystemLbl->FitCaption(fileSystem);
    DeviceSizeLbl->FitCaption(deviceSize);
    SpaceUsedLbl->FitCaption(spaceInUse);
}

void TProgressFm::setStatus(const QString &text) { StatusLbl->FitCaption(text); }

void TProgressFm::setOverallLine(const QString &text) { OverallLbl->FitCaption(text); }

void TProgressFm::setPartBar(int64_t maximum, int64_t value)
{
    PartBar->setMaximum64(maximum);
    PartBar->setValue64(value);
}

void TProgressFm::setOverallBar(int64_t maximum, int64_t value)
{
    OverallBar->setMaximum64(maximum);
    OverallBar->setValue64(value);
}

void TProgressFm::idle() { processEvents(); }

void TProgressFm::clockTick()
{
    // The figures are painted on every tick even when no digit changed: a
    // window that repaints shows the user that the run lives. At once, not
    // at the next serving of events, which may be a wait slice later.
    for (QWidget *w : {static_cast<QWidget *>(StatusLbl), static_cast<QWidget *>(PartBar),
                       static_cast<QWidget *>(OverallLbl), static_cast<QWidget *>(OverallBar)})
        w->repaint();
}

void TProgressFm::ownProcessStarted(qint64 group)
{
    if (!groups_.contains(group)) groups_ << group;
}

namespace {

// Why a backup's note cannot go next to its set (the set's folder is no
// longer on the destination partition); empty when it can.
QString noteFolderLost(const QString &fileName)
{
    return destinationLost(runInputFor(acBackup, fileName, {}));
}

} // namespace

void TProgressFm::runRecorded(const TRunResult &result) { record_ = result; }

void TProgressFm::runEnded()
{
    showNotice(QString());
    FinishBtn->setEnabled(true);
    // A note goes only where the set is.
    NoteBtn->setEnabled(Kind != acBackup || noteFolderLost(FileName).isEmpty());
    CancelBtn->setEnabled(false);
    FinishBtn->setFocus();
}

void TProgressFm::keyPressEvent(QKeyEvent *event)
{
    // Escape closes a finished window and cancels a running one; Enter
    // away from the buttons presses Finish once it is on.
    QPushButton *button = nullptr;
    if (event->key() == Qt::Key_Escape) button = FinishBtn->isEnabled() ? FinishBtn : CancelBtn;
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) button = FinishBtn;
    if (button && button->isVisible() && button->isEnabled()) {
        event->accept();
        button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TProgressFm::setPanelResetHook(Hook hook) { panelResetSlot() = std::move(hook); }
void TProgressFm::setRescanHook(std::function<void(QWidget *)> hook) { rescanSlot() = std::move(hook); }
void TProgressFm::setNoteHook(NoteHook hook) { noteSlot() = std::move(hook); }
void TProgressFm::setLogHook(LogHook hook) { logSlot() = std::move(hook); }

// ---------------------------------------------------------------------------
// Close handler

int TProgressFm::EndWaitMs = 30000;

bool TProgressFm::waitForOwnProcesses()
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (ownLiveProcesses().isEmpty()) return true;
        if (timer.elapsed() >= EndWaitMs) return false;
        showNotice(rwaitendstr);
        // Painted and served meanwhile; the processes are asked after about
        // five times a second.
        QElapsedTimer slice;
        slice.start();
        do {
            processEvents();
            QThread::msleep(20);
        } while (slice.elapsed() < 200);
    }
}

void TProgressFm::closeFromRun()
{
    // A cancelled step's partclone takes a moment to end: the window waits
    // for its own processes, then closes. One that will not end leaves the
    // window open with Finish on and the reason in its notice.
    const bool ended = waitForOwnProcesses();
    if (ended) {
        selfClose_ = true;
        close();
        selfClose_ = false;
        if (closed_) return;
    }
    showNotice(rstillrunstr);
    FinishBtn->setEnabled(true);
    CancelBtn->setEnabled(false);
}

void TProgressFm::closeEvent(QCloseEvent *event)
{
    logLine(true, QStringLiteral("TProgressFm.FormClose"));
    if (closed_) {
        event->accept();
        return;
    }
    // The run still works with this window: it may not go away under it,
    // and no box may hold the run up either; the window says it itself.
    if (RunActive && !selfClose_) {
        event->ignore();
        showNotice(rrunonstr);
        return;
    }
    // Only the run's own processes keep the window open: a partclone that
    // somebody else runs is not this window's.
    const QStringList live = ownLiveProcesses();
    if (!live.isEmpty()) {
        event->ignore();
        showNotice(rstillrunstr);
        if (RunActive) return;
        WrenMsg(fdialog::rclosestr, {rpartclonerunstr, live.first()}, mtInformation, {mbOK});
        return;
    }

    unmountOurs();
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
    if (QWidget *mw = mainWindow()) mw->setEnabled(true);
}

QStringList TProgressFm::ownLiveProcesses() const
{
    QStringList live;
    for (qint64 g : groups_) live << liveGroupProcesses(g);
    return live;
}

void TProgressFm::unmountOurs()
{
    if (DriveList) DriveList->UnmountOurs();
    unmountShares();
}

void TProgressFm::rescanSystem()
{
    if (rescanSlot()) {
        rescanSlot()(this);
        return;
    }
    // The drives were written to: read the whole system again.
    runStartupScan(this);
}

void TProgressFm::resetPanels()
{
    if (panelResetSlot()) panelResetSlot()();
}

// ---------------------------------------------------------------------------
// Note and log handler

QString TProgressFm::logViewText()
{
    const QString separator(80, u'-');
    const QString stamp = QLocale::c().toString(TRun::now(), QStringLiteral("dd MMM yyyy, hh:mm"));
    QStringList lines;
    // The run's own records follow the files: what ran and how it ended, as
    // the run noted it (nothing is asked of the drives again here).
    auto withRecord = [this, &lines] {
        if (!record_.steps.isEmpty() || !record_.commands.isEmpty())
            lines << runRecordText(record_, kindTitle(Kind));
        return lines.join(u'\n');
    };
    if (Kind == acVerify) {
        lines << rverifytabstr + " " + stamp << FileName << separator;
        for (const QString &f : folderFiles(QFileInfo(FileName).absolutePath(), QStringLiteral("*.chk"))) {
            lines << fileLines(f);
            lines << separator;
        }
        return withRecord();
    }
    if (Kind == acBackup) return QString();
    lines << kindTitle(Kind) + " " + stamp << separator;
    for (const QString &f : folderFiles(kWorkFolder, QStringLiteral("*.log"))) {
        lines << fileLines(f);
        lines << separator;
    }
    return withRecord();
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
    }
    // The editor is modal: the progress window takes no input while it is
    // open.
    if (Kind == acBackup) {
        const QString lost = noteFolderLost(FileName);
        if (!lost.isEmpty()) {
            NoteBtn->setEnabled(false);
            WrenMsg(rerrorstr, {lost}, mtError, {mbOK});
            return;
        }
        // The editor shows only what was saved from here: a note of the set
        // this backup replaces is none of the new set's.
        const QFileInfo note(noteFileName(FileName));
        const QDateTime before = note.exists() ? note.lastModified() : QDateTime();
        if (noteSlot()) noteSlot()(this, note.filePath(), noteSaved_);
        const QFileInfo after(note.filePath());
        if (after.exists() && after.lastModified() != before) noteSaved_ = true;
        if (noteSaved_) NoteBtn->setText(buttonCaption(reditnotestr));
    } else if (logSlot()) {
        logSlot()(this, title, text);
    }
}

// ---------------------------------------------------------------------------
// StartOperation

void StartOperation(TWrenType kind, const QString &fileName, const QList<bool> &selectMap)
{
    logLine(true, QStringLiteral("StartOperation"), QString::number(int(kind)), fileName);
    if (gpartedRunning()) return;

    QWidget *mw = mainWindow();
    auto *fm = new TProgressFm(mw);
    QPointer<TProgressFm> guard(fm);
    ProgressFm = fm;
    fm->Kind = kind;
    fm->FileName = fileName;
    // Every run but a backup has its logs behind the third button; verify
    // can be cancelled, restores and clones cannot.
    if (kind != acBackup) fm->NoteBtn->setText(buttonCaption(rlogbtnstr));
    if (kind == acRestore || kind == acCloneF || kind == acClone) {
        fm->CancelBtn->setEnabled(false);
        fm->CancelBtn->hide();
    }
    if (mw) mw->setEnabled(false);
    fm->show();
    fm->RunActive = true;
    TRun run(*fm, runInputFor(kind, fileName, selectMap));
    TRunResult result;
    switch (kind) {
    case acBackup: result = run.runBackup(); break;
    case acVerify: result = run.runVerify(); break;
    case acRestore:
    case acCloneF: result = run.runRestore(); break;
    case acClone:
        result = run.runClone();
        // The window's file name is the target's prefix (the log view).
        fm->FileName = run.input().fileName;
        break;
    }
    if (!guard) return;
    fm->runRecorded(result);
    fm->RunActive = false;
    if (fm->isClosed() || fm->isOrphaned()) fm->deleteLater();
}
