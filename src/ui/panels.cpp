#include "panels.h"

#include "GTKlabel.h"
#include "about.h"
#include "backup.h"
#include "clone.h"
#include "mainform.h"
#include "restore.h"
#include "settings.h"
#include "startupform.h"
#include "verify.h"

void populateAllPanels()
{
    for (TBasePanel *p : {static_cast<TBasePanel *>(BackPanel), static_cast<TBasePanel *>(RestorePanel),
                          static_cast<TBasePanel *>(ClonePanel), static_cast<TBasePanel *>(VerifyPanel)})
        if (p && !p->PopulateBox1()) return;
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
}
