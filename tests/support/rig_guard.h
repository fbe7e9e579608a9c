// Real-drive tests need root and the tools; outside CI they skip with the
// reason, under CI=true a missing condition is a failure.
#pragma once

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

bool underCI();
// Empty when the test can run, otherwise why not.
QString rigUnavailableReason(const QStringList &tools = {});

#define REQUIRE_RIG(...)                                                         \
    do {                                                                         \
        const QString why_ = rigUnavailableReason(__VA_ARGS__);                  \
        if (!why_.isEmpty()) {                                                   \
            if (underCI()) FAIL() << "rig unavailable under CI: " << why_.toStdString(); \
            GTEST_SKIP() << why_.toStdString();                                  \
        }                                                                        \
    } while (0)
