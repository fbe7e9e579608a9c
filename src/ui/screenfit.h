// No window may need more than the screen it is on: at a high scale factor
// or a large font a window's own size can pass the screen's. A filter on
// the application fits every window as it is shown: its minimum and its
// size to the screen's free area (less the window frame), its position
// inside that area. The windows lay out their contents for the size they
// get (lists shrink and scroll, the main window's pages scroll).
#pragma once

#include <QObject>

class QWidget;

// Fits one window to its screen now.
void fitWindowToScreen(QWidget *window);

// Installs the filter on the application, once.
void installScreenFit();

class TScreenFit : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
