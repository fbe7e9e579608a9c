// The start-up scan of the whole system: a small always-on-top window that
// reads every drive, partition and operating system into a new SysInfo and
// DriveList in a fixed order while it shows how far it has got. It runs at
// the main window's first activation and again after a restore or clone.
#pragma once

#include "drives.h"

#include <QWidget>
#include <functional>

class QCloseEvent;
class QProgressBar;
class TLabelGTK;


class TStartupFm : public QWidget {
    Q_OBJECT
public:
    // owner: the window that starts the scan (main or progress window).
    explicit TStartupFm(QWidget *owner = nullptr);
    ~TStartupFm() override;

    bool Done = false;      // the scan has finished; only then may it close
    int DrivesToRead = 0;   // drives parted reported
    int PartsToRead = 0;    // partitions the dumps hold
    TLabelGTK *StepLabel = nullptr;
    QProgressBar *ScanBar = nullptr;
    TLabelGTK *DrivesLabel = nullptr;
    TLabelGTK *DrivesCount = nullptr;
    TLabelGTK *PartsLabel = nullptr;
    TLabelGTK *PartsCount = nullptr;
    TLabelGTK *OSLabel = nullptr;
    TLabelGTK *OSCount = nullptr;

    // Reads the whole system; returns when it has finished (and the
    // selection panels have been filled). The window may have been freed on
    // return when filling the panels ended the program: callers guard it.
    void ScanSystem();
    // Updates one counter and the bar, then lets the window be painted.
    void ShowStep(TUpdateType kind, int value);

    // The bar's maximum for d drives and p partitions: d + p and a quarter
    // of that for the last steps, halves rounded to the even neighbour.
    static int barMaximum(int drives, int parts);
    // "   ✔": three blanks and the heavy check mark.
    static const QString DoneMark;
    // How long the finished state is held before the caller closes the
    // window: not at all, the window closes as soon as the scan is done.
    static constexpr int HoldMilliseconds = 0;

    // Seams. The end of the scan, with the window still shown and done
    // (by default nothing: no hold), and the filling of box 1 of the four
    // selection panels after a scan (by default the panels' PopulateBox1).
    // Each returns the old one; an empty function restores the default.
    using HoldFunction = std::function<void(int milliseconds)>;
    static HoldFunction setHoldFunction(HoldFunction hold);
    using PanelFiller = std::function<void()>;
    static PanelFiller setPanelFiller(PanelFiller fill);

signals:
    // After every ShowStep, once the labels show the new state.
    void stepShown(int kind, int value);

protected:
    // The close guard: refused with a message until the scan is done.
    void closeEvent(QCloseEvent *event) override;

private:
    void setStep(const QString &text);
    void markDone(TLabelGTK *label);
};

// Shows a start-up window owned by owner, reads the system and closes the
// window. The main window is kept disabled meanwhile (and left as it was
// found); owner may be closed by the scan when it ends the program.
void runStartupScan(QWidget *owner);

// Box 1 of the backup, restore, clone and verify panels filled from the new
// inventory, in that order. The one place the scan reaches the panels.
void populateSelectionPanels();
