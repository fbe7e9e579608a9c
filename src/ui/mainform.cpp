#include "mainform.h"

#include "basepanel.h"
#include "buttonkeys.h"
#include "GTKlabel.h"
#include "dialogs.h"
#include "drives.h"
#include "fdialog.h"
#include "il8nstrings.h"
#include "netshare.h"
#include "panels.h"
#include "pixmaps.h"
#include "progressform.h"
#include "scaledstyle.h"
#include "screenfit.h"
#include "startupform.h"
#include "textmeasure.h"
#include "utilities.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace il8nstrings;

const QString WrenWorkFolder = QStringLiteral("/tmp/wrenbolt/");
TMainFm *MainFm = nullptr;

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kBottomRow = 60;   // room below the tab pages
constexpr int kQuitGap = 10;     // tab pages to Quit button
constexpr int kQuitLeft = 15;
constexpr int kQuitHeight = 30;
constexpr int kLabelRight = 20;  // label text end to the pages' right edge
constexpr int kFontSize = 10;

TMainFm::ScanFunction &startupScan()
{
    static TMainFm::ScanFunction scan = [](QWidget *form) { runStartupScan(form); };
    return scan;
}

QFont sizedFont(QFont font)
{
    font.setPointSize(kFontSize);
    return font;
}

void refuseFolder(const QString &path, const QString &reason)
{
    WrenMsg(rerrorstr,
            {QString(rworkfolderstr).replace("[folder]", path).replace("[reason]", reason), rworkfolder2str},
            mtError, {mbOK});
}

} // namespace

bool ensurePrivateTempFolder(const QString &path, bool *refused)
{
    if (refused) *refused = false;
    // Without the trailing slash, so that a symbolic link is seen as a link
    // and not followed to what it points at.
    QString bare = path;
    while (bare.size() > 1 && bare.endsWith(u'/')) bare.chop(1);
    const QByteArray name = QFile::encodeName(bare);

    struct stat st {};
    if (lstat(name.constData(), &st) != 0) {
        if (errno != ENOENT) return false;
        if (mkdir(name.constData(), 0700) != 0) {
            // Someone else may have made it meanwhile: check what is there.
            if (errno != EEXIST) return false;
        } else {
            // The mode given to mkdir is cut by the umask; set it exactly.
            chmod(name.constData(), 0700);
        }
        if (lstat(name.constData(), &st) != 0) return false;
    }

    QString reason;
    if (S_ISLNK(st.st_mode))
        reason = rfolderlinkstr;
    else if (!S_ISDIR(st.st_mode))
        reason = rfoldernotdirstr;
    else if (st.st_uid != geteuid())
        reason = QString(rfolderownerstr).replace("[uid]", QString::number(st.st_uid));
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        reason = QString(rfolderwritestr)
                     .replace("[mode]", QString::number(st.st_mode & 07777, 8).rightJustified(4, u'0'));
    if (reason.isEmpty()) return true;
    if (refused) *refused = true;
    refuseFolder(path, reason);
    return false;
}

QString versionCaption(const QString &kernelRelease)
{
    QString kernel = kernelRelease;
    kernel.remove(QStringLiteral("-generic"), Qt::CaseSensitive);
    // "#,##0.00": grouped, two decimals, in the user's number format.
    const QString number = numberLocale().toString(double(WRENBOLT_VERSION_NUMBER), 'f', 2);
    return rverstr + " " + number + " k" + kernel + ", " + rverdatestr;
}

TMainFm::TMainFm(QWidget *parent) : QWidget(parent)
{
    MainFm = this;
    setMainWindow(this);
    Started = false;
    installScaledStyle();
    installScreenFit();

    setAttribute(Qt::WA_DeleteOnClose);
    setFont(sizedFont(font()));
    setWindowTitle(QStringLiteral("Wrenbolt"));
    setWindowIcon(QIcon(loadPixmap(QStringLiteral("wren-icon96.png"))));
    setMinimumSize(kWidth, kHeight);
    resize(kWidth, kHeight);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        // Centred, and at the top left of a screen smaller than the window.
        const QRect avail = screen->availableGeometry();
        move(avail.x() + std::max(0, (avail.width() - kWidth) / 2),
             avail.y() + std::max(0, (avail.height() - kHeight) / 2));
    }

    // The pages scroll only where the screen is too small for the window
    // (a high scale factor); the bottom row stays in view.
    PagesScroll = new QScrollArea(this);
    PagesScroll->setObjectName(QStringLiteral("PagesScroll"));
    PagesScroll->setFrameShape(QFrame::NoFrame);
    PagesScroll->setWidgetResizable(true);
    PagesScroll->setGeometry(0, 0, width(), height() - kBottomRow);
    Pages = new QTabWidget;
    Pages->setObjectName(QStringLiteral("Pages"));
    PagesScroll->setWidget(Pages);
    const QString captions[pgCount] = {rbacktabstr, rresttabstr,   rclonetabstr,
                                       rverifytabstr, rsettabstr, rabouttabstr};
    for (const QString &caption : captions) {
        auto *page = new QWidget;
        page->setObjectName(caption);
        page->setFont(sizedFont(page->font()));
        Pages->addTab(page, caption);
        pages_.append(page);
    }
    Pages->setCurrentIndex(pgBackup);
    createPanels(this);

    QuitBtn = new QPushButton(buttonCaption(rquitstr), this);
    QuitBtn->setObjectName(QStringLiteral("QuitBtn"));
    QuitBtn->resize(textWidth(rquitstr, QuitBtn->font()) + 60, kQuitHeight);
    connect(QuitBtn, &QPushButton::clicked, this, &TMainFm::QuitBtnCK);
    enableEnterOnButtons();

    VersionLabel = new TLabelGTK;
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
    // Its own font, not the window's.
    VersionLabel->setFont(sizedFont(QFont(VersionLabel->font())));
    const QString kernel = runToString(QStringLiteral("uname -r"));
    VersionLabel->setText(kernel);
    VersionLabel->FitCaption(versionCaption(kernel));
    VersionLabel->setParent(this);
    VersionLabel->show();

    placeBottomRow();
    fitToContents();

    ensurePrivateTempFolder(WrenWorkFolder, &WorkFolderRefused);
}

TMainFm::~TMainFm()
{
    if (MainFm == this) MainFm = nullptr;
    if (mainWindow() == this) setMainWindow(nullptr);
}

QWidget *TMainFm::tabPage(int index) const
{
    return index >= 0 && index < pages_.size() ? pages_[index] : nullptr;
}

void TMainFm::setPanel(int index, QWidget *panel)
{
    QWidget *page = tabPage(index);
    if (!page || !panel) return;
    auto *layout = qobject_cast<QVBoxLayout *>(page->layout());
    if (!layout) {
        layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    // A page holds one panel: a new one replaces the old.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (item->widget() && item->widget() != panel) delete item->widget();
        delete item;
    }
    layout->addWidget(panel);
}

void TMainFm::addResizeHandler(std::function<void()> handler)
{
    if (handler) resizeHandlers_.append(std::move(handler));
}

TMainFm::ScanFunction TMainFm::setStartupScan(ScanFunction scan)
{
    ScanFunction old = startupScan();
    startupScan() = scan ? std::move(scan) : [](QWidget *form) { runStartupScan(form); };
    return old;
}

// Pages fill the window but the bottom 60 pixels; Quit sits 10 below them
// at the left, the version label on the Quit button's centre line with its
// text ending 20 pixels short of the pages' right edge.
void TMainFm::placeBottomRow()
{
    PagesScroll->setGeometry(0, 0, width(), height() - kBottomRow);
    const int quitTop = PagesScroll->geometry().bottom() + 1 + kQuitGap;
    QuitBtn->move(kQuitLeft, quitTop);
    const int labelLeft =
        PagesScroll->width() - textWidth(VersionLabel->text(), VersionLabel->font()) - kLabelRight;
    VersionLabel->move(labelLeft, quitTop + (kQuitHeight - VersionLabel->height()) / 2);
}

void TMainFm::fitToContents()
{
    int page = 0;
    for (const TBasePanel *p : findChildren<TBasePanel *>()) page = std::max(page, p->neededHeight());
    // The tab row and the page frame above and below the page.
    const int chrome = Pages->tabBar()->sizeHint().height() + 8;
    const int needH = std::max(kHeight, page + chrome + kBottomRow);
    int w = kWidth, h = needH;
    if (QScreen *s = screen()) {
        // The window frame stays on the screen too.
        const QRect avail = s->availableGeometry();
        const QSize frame = (frameGeometry().size() - geometry().size()).expandedTo(QSize(0, 0));
        w = std::min(w, avail.width() - frame.width());
        h = std::min(h, avail.height() - frame.height());
    }
    // On a screen smaller than the window's contents (a high scale factor)
    // the window takes the screen and its pages scroll: each panel keeps
    // the size it has in a window that fits it.
    const bool scrolls = w < kWidth || h < needH;
    Pages->setMinimumSize(scrolls ? QSize(kWidth, needH - kBottomRow) : QSize(0, 0));
    setMinimumSize(std::max(w, 1), std::max(h, 1));
    if (height() != h || width() > w) resize(std::min(width(), w), h);
}

void TMainFm::FormResize()
{
    placeBottomRow();
    for (const auto &handler : resizeHandlers_) handler();
}

void TMainFm::FormActivate()
{
    if (Started) return;
    Started = true;
    setEnabled(false);
    // The scan may end the program (one drive only, an internal error),
    // which closes and frees this window.
    QPointer<TMainFm> self(this);
    ScanFunction scan = startupScan();
    scan(this);
    if (self) setEnabled(true);
}

void TMainFm::QuitBtnCK() { close(); }

void TMainFm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Not every window system reports the activation of a new window (the
    // offscreen one does not), so the first showing starts the scan as well,
    // once the window has been painted; Started keeps it to one run.
    if (!Started && scanOnActivate_) {
        QTimer::singleShot(0, this, [this] {
            if (scanOnActivate_) FormActivate();
        });
    }
}

void TMainFm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && scanOnActivate_ &&
        !Started)
        QTimer::singleShot(0, this, [this] {
            if (scanOnActivate_) FormActivate();
        });
}

void TMainFm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const QWidget *page = Pages->currentWidget();
        const TBasePanel *panel = page ? page->findChild<TBasePanel *>() : nullptr;
        if (panel && panel->NextBtn && panel->NextBtn->isVisible() && panel->NextBtn->isEnabled()) {
            event->accept();
            panel->NextBtn->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void TMainFm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

// FormClose: the window is freed (WA_DeleteOnClose) and, being the main
// window, its closing ends the event loop even when another window is up.
// Not while a run works: like Quit, which the disabled window does not
// offer, the close is refused, the run goes on and the progress window says
// so. A progress window left open after its run is closed first (it
// unmounts what the run mounted); when it stays, so does this one.
void TMainFm::closeEvent(QCloseEvent *event)
{
    if (TProgressFm *fm = ProgressFm; fm && !fm->isClosed()) {
        if (fm->RunActive) {
            event->ignore();
            fm->showNotice(rrunonstr);
            fm->raise();
            fm->activateWindow();
            return;
        }
        fm->close();
        if (!fm->isClosed()) {
            event->ignore();
            return;
        }
    }
    event->accept();
    // Nothing this program mounted outlives it.
    if (DriveList) DriveList->UnmountOurs();
    unmountShares();
    QCoreApplication::quit();
}
