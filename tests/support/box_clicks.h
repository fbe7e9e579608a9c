// Pointer clicks on the rows of the program's boxes, and the deferred
// deletes of closed windows, for tests that drive the real widgets.
#pragma once

#include "basepanel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <algorithm>

inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A left click on a row's text, as the pointer gives it.
inline void clickRow(TWrenBox *box, int row)
{
    const QRect r = box->visualItemRect(box->item(row));
    const QPointF local(r.left() + std::min(r.width() - 2, 120), r.center().y());
    const QPointF global(box->viewport()->mapToGlobal(local));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(box->viewport(), &release);
}

// The row of a box that shows device, -1 when none does.
inline int rowOf(const TWrenBox *box, const QString &device)
{
    for (int i = 0; i < box->count(); ++i)
        if (box->rowText(i).startsWith(device + u' ')) return i;
    return -1;
}

// A click on the row of a box that shows device, which must be there (call
// it under ASSERT_NO_FATAL_FAILURE).
inline void clickDevice(TWrenBox *box, const QString &device)
{
    const int row = rowOf(box, device);
    ASSERT_GE(row, 0) << device.toStdString();
    clickRow(box, row);
}
