#include "startupform.h"

#include "GTKlabel.h"
#include "Info.h"
#include "dialogs.h"
#include "drives.h"
#include "fdialog.h"
#include "il8nstrings.h"
#include "textmeasure.h"
#include "utilities.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <algorithm>

using namespace il8nstrings;

const QString TStartupFm::DoneMark = QStringLiteral("   ") + QChar(0x2714);

namespace {

constexpr int kFontSize = 10;
constexpr int kHeight = 150;
constexpr int kLeft = 20;
constexpr int kGap = 10;
constexpr int kBarHeight = 12;
constexpr int kCountWidth = 50;

TStartupFm::HoldFunction &holdSlot()
{
    static TStartupFm::HoldFunction hold;
    return hold;
}

TStartupFm::PanelFiller &fillerSlot()
{
    static TStartupFm::PanelFiller fill;
    return fill;
}

void processPending() { QCoreApplication::processEvents(); }

} // namespace

TStartupFm::HoldFunction TStartupFm::setHoldFunction(HoldFunction hold)
{
    HoldFunction old = holdSlot();
    holdSlot() = std::move(hold);
    return old;
}

TStartupFm::PanelFiller TStartupFm::setPanelFiller(PanelFiller fill)
{
    PanelFiller old = fillerSlot();
    fillerSlot() = std::move(fill);
    return old;
}

int TStartupFm::barMaximum(int drives, int parts)
{
    const int sum = drives + parts;
    int quarter = sum / 4;
    const int rest = sum % 4;
    // rest 2 is exactly one half: round to the even neighbour.
    if (rest == 3 || (rest == 2 && quarter % 2 == 1)) ++quarter;
    return sum + quarter;
}

TStartupFm::TStartupFm(QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("StartupFm"));
    setAttribute(Qt::WA_DeleteOnClose);
    Done = false;
    QFont f = font();
    f.setPointSize(kFontSize);
    setFont(f);
    setWindowTitle(rreadsystem);

    const int w = std::max({textWidth(ropsysstr, font()), textWidth(rdrivestr, font()),
                            textWidth(rpartitionstr, font())}) +
                  20;
    setFixedSize(2 * w, kHeight);
    const int barWidth = width() - 2 * kLeft;

    StepLabel = new TLabelGTK(this);
    StepLabel->setObjectName(QStringLiteral("StepLabel"));
    StepLabel->move(kLeft, kGap);
    StepLabel->resize(barWidth, StepLabel->height());
    StepLabel->FitCaption(rreaddrives);

    ScanBar = new QProgressBar(this);
    ScanBar->setObjectName(QStringLiteral("ScanBar"));
    ScanBar->setTextVisible(false);
    ScanBar->setRange(0, 100);
    ScanBar->setValue(0);
    ScanBar->setGeometry(kLeft, StepLabel->geometry().bottom() + 1 + kGap, barWidth, kBarHeight);

    auto makeRow = [&](const QString &name, const QString &caption, int top, TLabelGTK *&label,
                       TLabelGTK *&count, const QString &countName, const QString &start) {
        label = new TLabelGTK(this);
        label->setObjectName(name);
        label->FitCaption(caption);
        label->move(kLeft, top);
        count = new TLabelGTK(this);
        count->setObjectName(countName);
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        count->setText(start);
        count->FitHeight();
        count->setGeometry(kLeft + barWidth - kCountWidth, top, kCountWidth, count->height());
        return label->geometry().bottom() + 1;
    };
    int top = ScanBar->geometry().bottom() + 1 + kGap;
    top = makeRow(QStringLiteral("DrivesLabel"), rdrivestr, top, DrivesLabel, DrivesCount,
                  QStringLiteral("DrivesCount"), QStringLiteral("[0..0]")) +
          kGap;
    top = makeRow(QStringLiteral("PartsLabel"), rpartitionstr, top, PartsLabel, PartsCount,
                  QStringLiteral("PartsCount"), QStringLiteral("[0..0]")) +
          kGap;
    makeRow(QStringLiteral("OSLabel"), ropsysstr, top, OSLabel, OSCount, QStringLiteral("OSCount"),
            QStringLiteral("[?]"));

    // Centred on the screen.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        move(avail.x() + (avail.width() - width()) / 2, avail.y() + (avail.height() - height()) / 2);
    }
}

TStartupFm::~TStartupFm() = default;

void TStartupFm::setStep(const QString &text)
{
    StepLabel->FitCaption(text);
    processPending();
}

void TStartupFm::markDone(TLabelGTK *label)
{
    // Once only, whatever the counters do afterwards.
    if (!label->text().endsWith(DoneMark)) label->FitCaption(label->text() + DoneMark);
}

void TStartupFm::ShowStep(TUpdateType kind, int value)
{
    auto counter = [&](TLabelGTK *count, TLabelGTK *label, int total) {
        QString text = QStringLiteral("[x..y]");
        text.replace(u'x', QString::number(value));
        text.replace(u'y', QString::number(total));
        count->setText(text);
        ScanBar->setValue(std::min(ScanBar->value() + 1, ScanBar->maximum()));
        if (value == total) markDone(label);
    };
    switch (kind) {
    case udrive:
        counter(DrivesCount, DrivesLabel, DrivesToRead);
        break;
    case upart:
        counter(PartsCount, PartsLabel, PartsToRead);
        break;
    case uOS: {
        QString text = OSCount->text();
        text.replace(u'?', QString::number(value));
        OSCount->setText(text);
        ScanBar->setValue(ScanBar->maximum());
        markDone(OSLabel);
        StepLabel->FitCaption(rcompletestr);
        break;
    }
    }
    emit stepShown(int(kind), value);
    processPending();
}

void TStartupFm::ScanSystem()
{
    ScanBar->setRange(0, 2);
    ScanBar->setValue(0);
    TScanProgress progress;
    progress.step = [this](const QString &text) { setStep(text); };
    progress.totals = [this](int drives, int parts) {
        DrivesToRead = drives;
        // The bar's length is known once the partitions are counted.
        if (parts < 0) return;
        PartsToRead = parts;
        ScanBar->setMaximum(barMaximum(drives, parts));
    };
    progress.count = [this](TUpdateType kind, int value) { ShowStep(kind, value); };
    progress.idle = [] { processPending(); };
    // The scan the rescan after a run does too: one set of steps.
    scanSystem(progress);

    // Filling the panels may end the program (one drive only), which frees
    // the main window and this window with it.
    QPointer<TStartupFm> self(this);
    QPointer<QWidget> main(mainWindow());
    const bool mainShown = main && main->isVisible();
    populateSelectionPanels();
    if (!self) return;

    Done = true;
    // The program is ending: nothing is left to read on this window.
    if (mainShown && (!main || !main->isVisible())) return;
    if (HoldFunction hold = holdSlot()) hold(HoldMilliseconds);
}

void TStartupFm::closeEvent(QCloseEvent *event)
{
    if (Done) {
        event->accept();
        return;
    }
    event->ignore();
    WrenMsg(rstartcaptionstr, {rstartmsgstr}, mtInformation, {mbOK});
}

void populateSelectionPanels()
{
    // The panels' own filling stops at a refusal (one drive only: the
    // message has been shown once and the main window is closing).
    if (fillerSlot()) fillerSlot()();
}

void runStartupScan(QWidget *owner)
{
    // The main window takes no input while the system is read; it is left
    // as the caller had it (the caller enables it afterwards).
    QPointer<QWidget> main(mainWindow());
    const bool mainWasEnabled = main && main->isEnabled();
    if (mainWasEnabled) main->setEnabled(false);

    QPointer<TStartupFm> form(new TStartupFm(owner));
    // A window may be enabled under a disabled owner; the user must be able
    // to try to close it.
    form->setEnabled(true);
    form->show();
    processPending();
    form->ScanSystem();
    if (form) {
        form->close();
        delete form.data();
    }
    if (main && mainWasEnabled) main->setEnabled(true);
}
