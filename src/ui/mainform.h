// The main window: six tab pages (Backup, Restore, Clone, Verify, Settings,
// About), the Quit button and the version label. Its first activation runs
// the start-up scan; closing it ends the program.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QPushButton;
class QScrollArea;
class QTabWidget;
class TLabelGTK;

// The program's scratch folder (scratch files, logs of the last restore or
// clone).
extern const QString WrenWorkFolder;

// Makes sure path is a folder that only this user can change: creates it
// with mode 0700 when it does not exist (one level). An existing entry that
// is a symbolic link, not a folder, owned by another user or writable by
// group or others is refused with an error message naming it, and *refused
// is set. Returns true when the folder is there and may be used; a folder
// that could not be created gives false without a message.
bool ensurePrivateTempFolder(const QString &path, bool *refused = nullptr);

// The version label's text for a kernel release as "uname -r" prints it:
// "Version 1.00 k6.5.0-35, <release date>".
QString versionCaption(const QString &kernelRelease);

class TMainFm : public QWidget {
    Q_OBJECT
public:
    // Page indices in tab order.
    enum { pgBackup = 0, pgRestore, pgClone, pgVerify, pgSettings, pgAbout, pgCount };

    explicit TMainFm(QWidget *parent = nullptr);
    ~TMainFm() override;

    QTabWidget *Pages = nullptr;
    QScrollArea *PagesScroll = nullptr; // holds Pages
    TLabelGTK *VersionLabel = nullptr;
    bool Started = false;
    QPushButton *QuitBtn = nullptr;

    // True when the scratch folder exists but is not safe to use; the
    // program body then ends without running.
    bool WorkFolderRefused = false;

    // The page of tab index (pgBackup..pgAbout), nullptr outside that.
    QWidget *tabPage(int index) const;
    // Puts a panel onto a page, filling it and growing with it.
    void setPanel(int index, QWidget *panel);
    // Layout routines run by FormResize after the window's own layout, in
    // the order they were added (the panels' ResizeBoxes, the About panel's
    // layout, ResizeSettings).
    void addResizeHandler(std::function<void()> handler);

    // Whether the first activation runs the start-up scan (on by default;
    // off for screenshots and tests that only look at the window).
    void setScanOnActivate(bool on) { scanOnActivate_ = on; }
    bool scanOnActivate() const { return scanOnActivate_; }

    // The start-up scan the first activation runs: runStartupScan unless a
    // test installed another. Returns the previous one.
    using ScanFunction = std::function<void(QWidget *)>;
    static ScanFunction setStartupScan(ScanFunction scan);

    void FormActivate();
    void FormResize();
    // Grows the window (never past the screen) to the height its panels
    // need at the font size, and lets it shrink back to 800 x 600.
    void fitToContents();
    void QuitBtnCK();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Enter that no control took presses the shown panel's final button,
    // the window's default (it leads to a dialog, never straight to a write).
    void keyPressEvent(QKeyEvent *event) override;

private:
    void placeBottomRow();

    bool scanOnActivate_ = true;
    QList<QWidget *> pages_;
    QList<std::function<void()>> resizeHandlers_;
};

extern TMainFm *MainFm;
