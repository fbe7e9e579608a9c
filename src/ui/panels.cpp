#include "panels.h"

#include "GTKlabel.h"
#include "about.h"
#include "backup.h"
#include "clone.h"
#include "dialogs.h"
#include "fdialog.h"
#include "drives.h"
#include "mainform.h"
#include "noteform.h"
#include "progressform.h"
#include "restore.h"
#include "settings.h"
#include "startupform.h"
#include "verify.h"

#include <QPlainTextEdit>

void populateAllPanels()
{
    for (TBasePanel *p : {static_cast<TBasePanel *>(BackPanel), static_cast<TBasePanel *>(RestorePanel),
                          static_cast<TBasePanel *>(ClonePanel), static_cast<TBasePanel *>(VerifyPanel)})
        if (p && !p->PopulateBox1()) return;
}

void resetAllPanels()
{
    // The drives' roles and ticks of the run that ended are no one's choice
    // any more: a final button must not act on them.
    if (DriveList) DriveList->ClearAction(acNone);
    if (BackPanel) BackPanel->ResetBoxes();
    if (RestorePanel) RestorePanel->ResetBoxes();
    if (ClonePanel) ClonePanel->ResetBoxes();
    if (VerifyPanel) VerifyPanel->TRestore::ResetBoxes();
}

void editNote(QWidget *window, const QString &notePath, bool loadText)
{
    auto *note = new TNoteForm(window);
    note->setupEditor(notePath, loadText);
    dialogSeam().execModal(note);
    delete note;
}

void showLog(QWidget *window, const QString &title, const QString &text)
{
    auto *note = new TNoteForm(window);
    note->setupViewer(title, text);
    // Logs line up in columns: a fixed-width font a size above the window's.
    QFont mono(QStringLiteral("Ubuntu Mono"));
    mono.setStyleHint(QFont::Monospace);
    const QWidget *mw = mainWindow();
    mono.setPointSize((mw ? mw->font() : window->font()).pointSize() + 1);
    note->NoteMemo->setFont(mono);
    dialogSeam().execModal(note);
    delete note;
}

void installRunHooks()
{
    TProgressFm::setPanelResetHook(resetAllPanels);
    TProgressFm::setNoteHook(editNote);
    TProgressFm::setLogHook(showLog);
}

void createPanels(TMainFm *main)
{
    // The main window builds its panels once, when it is constructed.
    if (!main || main->findChild<TBack *>()) return;
    // Each panel lives on its page (and so is freed with the window).
    main->setPanel(TMainFm::pgBackup, new TBack(main->tabPage(TMainFm::pgBackup)));
    main->setPanel(TMainFm::pgRestore, new TRestore(main->tabPage(TMainFm::pgRestore)));
    main->setPanel(TMainFm::pgClone, new TClone(main->tabPage(TMainFm::pgClone)));
    main->setPanel(TMainFm::pgVerify, new TVerify(main->tabPage(TMainFm::pgVerify)));
    main->setPanel(TMainFm::pgSettings, new TSettings(main->tabPage(TMainFm::pgSettings)));
    main->setPanel(TMainFm::pgAbout, AboutPanel = new TAboutPanel(main->tabPage(TMainFm::pgAbout)));
    // The About title follows the font size like the panels' titles.
    SettingsPanel->AboutTitleLabel = AboutPanel->AboutTitle;
    main->addResizeHandler([] {
        for (TBasePanel *p : {static_cast<TBasePanel *>(BackPanel), static_cast<TBasePanel *>(RestorePanel),
                              static_cast<TBasePanel *>(ClonePanel), static_cast<TBasePanel *>(VerifyPanel)})
            if (p) p->ResizeBoxes();
        if (AboutPanel) AboutPanel->AboutLayout();
        if (SettingsPanel) SettingsPanel->ResizeSettings();
    });
    TStartupFm::setPanelFiller(populateAllPanels);
    installRunHooks();
}
