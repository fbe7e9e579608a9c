// The main window over an empty drive list at the font size the test is
// given (10 to 18 points), shown and settled; gone again after the test.
#pragma once

#include "drives.h"
#include "mainform.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"
#include "settings.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <gtest/gtest.h>

struct MainAtFontSize : ::testing::TestWithParam<int> {
    ScriptedRunner runner;
    RecordingDialogs dialogs;
    TSystem *oldList = DriveList;
    QPointer<TMainFm> main;

    void SetUp() override
    {
        runner.on(QStringLiteral("uname -r"), QByteArray("6.5.0-35-generic\n"));
        DriveList = new TSystem;
        main = new TMainFm;
        main->setScanOnActivate(false);
        main->show();
        SettingsPanel->FontCombo->setCurrentIndex(GetParam() - 10);
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }
    void TearDown() override
    {
        delete main.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete DriveList;
        DriveList = oldList;
    }
};
