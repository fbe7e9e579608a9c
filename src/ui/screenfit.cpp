/*
 * Shrinks a window to the free area of its screen and moves it inside, once when its Show event
 * passes the application's filter and again from a zero timer. The filter only looks on: the event
 * still goes to its window.
 */
#include "screenfit.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

void fitWindowToScreen(QWidget *window)
{
    if (!window || !window->isWindow()) return;
    const QScreen *screen = window->screen();
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    const QSize frame = (window->frameGeometry().size() - window->geometry().size()).expandedTo(QSize(0, 0));
    const QSize room = (avail.size() - frame).expandedTo(QSize(1, 1));
    const QSize minimum = window->minimumSize();
    // The minimum comes down before the size, since Qt will not resize a window below its minimum.
    if (minimum.width() > room.width() || minimum.height() > room.height())
        window->setMinimumSize(minimum.boundedTo(room));
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room));
    // Inside the free area, title bar first.
    const QRect outer = window->frameGeometry();
    // The inner max keeps the upper bound from falling below the lower one, as std::clamp
    // requires. With an area from 0 to 1919 and a window 800 wide, x may reach 1919 + 1 - 800 =
    // 1120.
    const int x = std::clamp(outer.x(), avail.x(), std::max(avail.x(), avail.right() + 1 - outer.width()));
    const int y = std::clamp(outer.y(), avail.y(), std::max(avail.y(), avail.bottom() + 1 - outer.height()));
    if (x != outer.x() || y != outer.y()) window->move(x, y);
}

bool TScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        const Qt::WindowType type = w->windowType();
        if (w->isWindow() && type != Qt::ToolTip && type != Qt::Popup) {
            fitWindowToScreen(w);
            // Again once the window's own show handling has sized it.
            QPointer<QWidget> guard(w);
            QTimer::singleShot(0, w, [guard] { fitWindowToScreen(guard); });
        }
    }
    return QObject::eventFilter(watched, event);
}

void installScreenFit()
{
    static TScreenFit *fit = nullptr;
    if (fit || !qApp) return;
    fit = new TScreenFit(qApp);
    qApp->installEventFilter(fit);
}
