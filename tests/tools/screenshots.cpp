// Saves one PNG per window state into a folder, for looking at the layout
// without a display (run under QT_QPA_PLATFORM=offscreen by
// scripts/screenshots.sh). Usage: wrenbolt_screens [folder] [shot-name...]
//
// To add a shot, write a function that brings the window into the state to
// show and returns the widget to photograph, and add it to shotList().
#include "mainform.h"
#include "../gui/panel_fixture.h"
#include "../gui/set_fixture.h"
#include "recording_dialogs.h"

#include "about.h"
#include "confform.h"
#include "drives.h"
#include "fdialog.h"
#include "fittarget.h"
#include "il8nstrings.h"
#include "settings.h"
#include "shareform.h"
#include "noteform.h"
#include "progressform.h"
#include <QPushButton>
#include "startupform.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <functional>

namespace {

struct Shot {
    QString name; // file name without ".png"
    std::function<QWidget *(TMainFm &)> prepare;
};

// A tab of the main window, as it looks before the scan has filled it.
Shot tabShot(const QString &name, int page)
{
    return {name, [page](TMainFm &form) -> QWidget * {
                form.Pages->setCurrentIndex(page);
                return &form;
            }};
}

// The restore tab with a set read: its dates and View Note under box 3.
QWidget *restoreSetShot(TMainFm &form)
{
    static QTemporaryDir dir;
    RestoreFile = dir.filePath(QStringLiteral("laptop.backup"));
    QFile note(noteFileName(RestoreFile));
    if (note.open(QIODevice::WriteOnly)) note.write("before the upgrade\n");
    BackupDate = QStringLiteral("24 Dec 2026, 10:00");
    form.Pages->setCurrentIndex(TMainFm::pgRestore);
    RestorePanel->ShowBackupInfo(true);
    return &form;
}

// The Restore tab with a set read onto a destination larger than the set's
// layout: its contents, the destination's partitions and the grow box on
// offer.
QWidget *restoreFitShot(TMainFm &form)
{
    panelfixture::buildInventory();
    populateAllPanels();
    restoreSetShot(form);
    TRestore *p = RestorePanel;
    p->Box3->clearRows();
    p->Box3->addRow(il8nstrings::rrestptable, true);
    for (const auto &part : panelfixture::drive("sdb")->Parts) p->Box3->addRow(part->Description(), part->FsType != "ext4");
    p->Box3->setEnabled(true);
    p->Box3Label->setEnabled(true);
    p->RefreshBox3Caption();
    panelfixture::drive("sdb")->Action = acTarget;
    p->PopulateBox4();
    p->GrowBox->setEnabled(true);
    return &form;
}

// The Clone tab in "Backup file to Drive" mode with the grow box on offer
// under the target box.
QWidget *cloneFileShot(TMainFm &form)
{
    form.Pages->setCurrentIndex(TMainFm::pgClone);
    ClonePanel->TypeCombo->setCurrentIndex(1);
    ClonePanel->GrowBox->setEnabled(true);
    return &form;
}

// The offer of a fitted layout: the set of a 1000 GiB drive onto one of
// 500 GiB, each partition's old and new size.
QWidget *fitOfferShot(TMainFm &)
{
    using namespace il8nstrings;
    panelfixture::buildInventory();
    TDrive *set = panelfixture::drive("sdb");
    TDrive *target = panelfixture::drive("sde");
    target->DevName = "sdb";
    target->SizeBlocks = 500 * panelfixture::GiB;
    const TFitVerdict v = fitVerdict(setfixture::gptDump("sdb", false).split(u'\n'), *set,
                                     {true, true, true, false, true}, *target, false, false);
    QStringList lines{QString(rfitneedstr).replace("[Tdrive]", "sdb"), rfitlayoutstr};
    lines << planLines(v.plan, "sdb") << QString(rfitaskstr).replace("[Tdrive]", "sdb");
    auto *m = new TWrenMsg;
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->setMessage(rfitofferstr, lines, mtConfirmation, {mbYes, mbNo});
    m->show();
    return m;
}

// The confirmation of a restore whose layout is fitted to a smaller drive:
// the note names the new layout.
QWidget *confirmRestoreFitShot(TMainFm &form)
{
    static QTemporaryDir dir;
    panelfixture::buildInventory();
    RestoreFile = dir.filePath(QStringLiteral("laptop.backup"));
    setfixture::writeText(RestoreFile, setfixture::description({}));
    setfixture::writeText(sfdiskFileName(RestoreFile), setfixture::gptDump("sdb", false));
    if (!ReadBackupFile(false)) return nullptr;
    TDrive *target = panelfixture::drive("sdb");
    target->SizeBlocks = 500 * panelfixture::GiB;
    target->Action = acTarget;
    FitToTarget = true;
    setRestoreMarks([](int row) { return row != 3; });
    auto *f = new TConfForm(&form);
    f->setAttribute(Qt::WA_DeleteOnClose);
    const bool filled = f->ConfirmRestore(RestoreFile);
    setRestoreMarks({});
    clearFitChoice();
    if (!filled) return nullptr;
    f->show();
    return f;
}

// A drive of a made-up inventory for the windows that show one.
TDrive *addDrive(const QString &name, const QString &model, int64_t kib, TActionType role,
                 const QList<std::pair<QString, QString>> &parts)
{
    if (!DriveList) DriveList = new TSystem;
    TDrive *d = DriveList->Add();
    d->DevName = name;
    d->PartPrefix = TDrive::PrefixFor(name);
    d->Model = model;
    d->SizeBlocks = kib;
    d->TableType = "gpt";
    d->Action = role;
    for (const auto &[number, fs] : parts) {
        TPart *p = d->Parts.Add();
        p->DevPrefix = name + d->PartPrefix;
        p->Number = number;
        p->FsType = fs;
        p->SizeBlocks = kib / int64_t(parts.size() + 1);
        p->UsedBlocks = p->SizeBlocks / 3;
        p->Selected = fs != "swap";
    }
    d->PartCount = d->Parts.Count();
    return d;
}

// The confirmation before a backup of a laptop drive onto a second drive.
QWidget *confirmBackupShot(TMainFm &form)
{
    delete DriveList;
    DriveList = nullptr;
    addDrive("sda", "Samsung SSD 860", 250059096, acSource,
             {{"1", "fat32"}, {"2", "ext4"}, {"3", "ext4"}, {"4", "swap"}});
    addDrive("sdb", "WD Elements 2TB", 1953514584, acTarget, {{"1", "ext4"}});
    auto *f = new TConfForm(&form);
    f->setAttribute(Qt::WA_DeleteOnClose);
    f->ConfirmBackup("/mnt/wrenbolt/sdb1/backups/laptop-2025-01-01.backup");
    f->show();
    return f;
}

// The start-up window when the scan has finished.
QWidget *startupDoneShot(TMainFm &form)
{
    auto *f = new TStartupFm(&form);
    f->DrivesToRead = 3;
    f->PartsToRead = 7;
    f->ScanBar->setMaximum(TStartupFm::barMaximum(3, 7));
    for (int i = 0; i <= 3; ++i) f->ShowStep(udrive, i);
    for (int i = 0; i <= 7; ++i) f->ShowStep(upart, i);
    f->ShowStep(uOS, 2);
    f->Done = true;
    f->show();
    return f;
}

// The note editor after a backup.
QWidget *noteEditorShot(TMainFm &form)
{
    auto *f = new TNoteForm(&form);
    f->setupEditor(QString());
    f->NoteMemo->setPlainText("Before the upgrade to Debian 13.\nHome holds the photos of 2024.");
    f->show();
    return f;
}

// The About panel on its own, at the size of a tab page.
QWidget *aboutPanelShot(TMainFm &)
{
    auto *p = new TAboutPanel;
    p->resize(800, 510);
    p->AboutLayout();
    p->show();
    return p;
}

// The Backup tab with a drive, a destination drive and partition chosen, at
// a font size; the panels and a sample inventory are set up when missing.
QWidget *backupDriveShot(TMainFm &form, int size)
{
    panelfixture::buildInventory();
    populateAllPanels();
    SettingsPanel->FontCombo->setCurrentIndex(size - 10);
    form.Pages->setCurrentIndex(TMainFm::pgBackup);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    auto choose = [](TWrenCheckBox *box, const QString &name, void (TBack::*handler)()) {
        for (int r = 0; r < box->count(); ++r)
            if (box->rowText(r).startsWith(name + " ")) {
                box->setCurrentRow(r);
                (BackPanel->*handler)();
                return;
            }
    };
    choose(BackPanel->Box1, "sdb", &TBack::Box1CK);
    choose(BackPanel->Box3, "sde", &TBack::Box3CK);
    choose(BackPanel->Box4, "sde1", &TBack::Box4CK);
    return &form;
}

// The Settings tab at the default font size.
QWidget *settingsTabShot(TMainFm &form)
{
    SettingsPanel->FontCombo->setCurrentIndex(0);
    form.Pages->setCurrentIndex(TMainFm::pgSettings);
    return &form;
}

// A run over a window, showing what a real run shows.
struct ShotRun : TRun {
    explicit ShotRun(TProgressFm &fm) : TRun(fm, TRunInput{}) {}
    using TRun::addStep;
    using TRun::completeRun;
    using TRun::setStepState;
    using TRun::showOverall;
};

// The progress window of a backup of a laptop drive: half-way through its
// root partition (running), and at the end (done).
TProgressFm *progressWindow(TMainFm &form, bool done)
{
    auto *f = new TProgressFm(&form);
    f->setAttribute(Qt::WA_DeleteOnClose);
    ShotRun run(*f);
    f->setWindowTitle("Backing up sda2");
    run.StartTime = QDateTime::currentDateTime().addSecs(-341);
    run.addStep("Partition table", ssComplete);
    run.addStep("sda1 \u2022 fat32 \u2022 537MB", ssComplete);
    run.addStep("sda2 \u2022 ext4 \u2022 120GB", ssStarted);
    run.addStep("sda3 \u2022 ext4 \u2022 129GB", ssNotStarted);
    run.addStep("sda4 \u2022 swap \u2022 2GB", ssNotSelected);
    run.setStepState(0, ssComplete, "00:00:01");
    run.setStepState(1, ssComplete, "00:00:04");
    run.TotalBlocks = 61000000;
    run.DoneBlocks = 12000;
    run.setPartBar(21000000, 0);
    run.feedOutput("File system:  EXTFS\nDevice size:  128.8 GB = 31457280 Blocks\n"
                        "Space in use:  21.5 GB = 5250000 Blocks\nFree Space:  107.3 GB = 26207280 Blocks\n"
                        "Block size:   4096 Byte\n");
    run.feedOutput("\r\rElapsed: 00:05:37, Remaining: 00:04:10, Completed:  57.41%, Rate:   4.81GB/min,\n"
                         "\rcurrent block:    3014063, total block:    5250000, Complete:  57.41%\x1b[A\r");
    if (done) {
        run.setStepState(2, ssComplete, "00:07:52");
        run.setStepState(3, ssComplete, "00:03:12");
        run.DoneBlocks = run.TotalBlocks;
        run.completeRun("Backup complete");
    }
    f->show();
    return f;
}

QWidget *progressRunningShot(TMainFm &form) { return progressWindow(form, false); }

QWidget *progressDoneShot(TMainFm &form) { return progressWindow(form, true); }

// A window shown after the font size has been set on the settings page
// (windows take the main window's font when they are made).
Shot sized(const QString &name, int size, std::function<QWidget *(TMainFm &)> prepare)
{
    return {name + "-" + QString::number(size), [size, prepare](TMainFm &form) -> QWidget * {
                SettingsPanel->FontCombo->setCurrentIndex(size - 10);
                for (int i = 0; i < 5; ++i) QApplication::processEvents();
                return prepare(form);
            }};
}

// The longest messages a user meets: the partition selection notice and an
// incomplete backup that names a long path.
QWidget *messageShot(TMainFm &, bool path)
{
    using namespace il8nstrings;
    auto *m = new TWrenMsg;
    m->setAttribute(Qt::WA_DeleteOnClose);
    if (path)
        m->setMessage(rbackincompletestr,
                      {rbackincompletemsgstr, "nvme0n1p2, nvme0n1p3", rnodescfilestr,
                       "/mnt/wrenbolt/sdb1/backups/2025/laptop-before-the-upgrade-to-debian-13/laptop-2025-01-01.backup"},
                      mtError, {mbOK});
    else
        m->setMessage(rparteditcapstr, {rparteditstr}, mtInformation, {mbOK});
    m->show();
    return m;
}

// The network share form after a Connect that failed, in the tool's words.
QWidget *shareFormShot(TMainFm &form)
{
    auto *f = new TShareForm(&form);
    f->setAttribute(Qt::WA_DeleteOnClose);
    f->ServerEdit->setText("nas.local");
    f->FolderEdit->setText("/srv/backups");
    f->UserEdit->setText("maria");
    f->PasswordEdit->setText("secret");
    f->ErrorLbl->setText("read: Connection reset by peer\nssh: connect to host nas.local port 22: No route to host");
    f->ErrorLbl->show();
    f->show();
    return f;
}

QList<Shot> sizedShots()
{
    QList<Shot> shots;
    for (int size : {10, 18}) {
        shots << sized("main-backup", size, [](TMainFm &f) { return backupDriveShot(f, f.font().pointSize()); })
              << sized("main-restore", size, tabShot("", TMainFm::pgRestore).prepare)
              << sized("main-restore-set", size, restoreSetShot)
              << sized("main-restore-fit", size, restoreFitShot)
              << sized("main-clone-file", size, cloneFileShot)
              << sized("confirm-restore-fit", size, confirmRestoreFitShot)
              << sized("main-clone", size, tabShot("", TMainFm::pgClone).prepare)
              << sized("main-verify", size, tabShot("", TMainFm::pgVerify).prepare)
              << sized("main-settings", size, tabShot("", TMainFm::pgSettings).prepare)
              << sized("main-about", size, tabShot("", TMainFm::pgAbout).prepare)
              << sized("confirm-backup", size, confirmBackupShot)
              << sized("startup-done", size, startupDoneShot)
              << sized("note-editor", size, noteEditorShot)
              << sized("share-form", size, shareFormShot)
              << sized("progress-backup-running", size, progressRunningShot)
              << sized("progress-backup-done", size, progressDoneShot)
              << sized("progress-close-refused", size, [](TMainFm &f) -> QWidget * {
                     TProgressFm *w = progressWindow(f, false);
                     w->showNotice(il8nstrings::rrunonstr);
                     return w;
                 })
              << sized("message-partitions", size, [](TMainFm &f) { return messageShot(f, false); })
              << sized("message-incomplete", size, [](TMainFm &f) { return messageShot(f, true); });
    }
    return shots;
}

QList<Shot> shotList()
{
    return QList<Shot>{
        tabShot("main-1-backup", TMainFm::pgBackup),
        tabShot("main-2-restore", TMainFm::pgRestore),
        tabShot("main-3-clone", TMainFm::pgClone),
        tabShot("main-4-verify", TMainFm::pgVerify),
        tabShot("main-5-settings", TMainFm::pgSettings),
        tabShot("main-6-about", TMainFm::pgAbout),
        {"about-panel", aboutPanelShot},
        {"confirm-backup", confirmBackupShot},
        {"startup-done", startupDoneShot},
        {"note-editor", noteEditorShot},
        {"backup-drive-10", [](TMainFm &f) { return backupDriveShot(f, 10); }},
        {"backup-drive-14", [](TMainFm &f) { return backupDriveShot(f, 14); }},
        {"settings-tab", settingsTabShot},
        {"progress-backup-running", progressRunningShot},
        {"progress-backup-done", progressDoneShot},
        {"main-restore-fit", restoreFitShot},
        {"fit-offer", fitOfferShot},
        {"main-clone-file", cloneFileShot},
        {"confirm-restore-fit", confirmRestoreFitShot},
    } + sizedShots();
}

void settle()
{
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installWidgetDialogs();
    QFont font = QApplication::font();
    font.setPointSize(10);
    QApplication::setFont(font);

    const QStringList args = app.arguments().mid(1);
    const QString folder = args.value(0, QStringLiteral("screenshots"));
    const QStringList wanted = args.mid(1);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }

    // No dialog may wait for an answer here; record them instead.
    RecordingDialogs dialogs;
    auto *form = new TMainFm;
    form->setScanOnActivate(false);
    form->show();
    settle();

    int failures = 0;
    for (const Shot &shot : shotList()) {
        if (!wanted.isEmpty() && !wanted.contains(shot.name)) continue;
        QWidget *target = shot.prepare(*form);
        settle();
        const QString path = QDir(folder).filePath(shot.name + ".png");
        if (target && target->grab().save(path)) {
            std::printf("%s\n", qPrintable(path));
        } else {
            std::fprintf(stderr, "shot %s failed\n", qPrintable(shot.name));
            ++failures;
        }
    }
    for (const RecordedMessage &m : dialogs.messages)
        std::fprintf(stderr, "message: %s: %s\n", qPrintable(m.caption), qPrintable(m.text()));
    delete form;
    return failures ? 1 : 0;
}
