#include "buttonkeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace {

class EnterClicksButton : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        // A key event goes to the focused widget: a button that gets one has
        // the focus.
        auto *button = qobject_cast<QPushButton *>(watched);
        if (!button || !button->isEnabled() || !button->isVisible()) return false;
        // A held key clicks once.
        if (!key->isAutoRepeat()) button->click();
        return true;
    }
};

} // namespace

void enableEnterOnButtons()
{
    static EnterClicksButton *filter = nullptr;
    if (filter || !qApp) return;
    filter = new EnterClicksButton(qApp);
    qApp->installEventFilter(filter);
}

QString buttonCaption(const QString &caption)
{
    if (caption.isEmpty() || caption.contains(u'&')) return caption;
    // "View Note", "View Log": the second word's letter (Verify takes V).
    const QString view = QStringLiteral("View ");
    if (caption.startsWith(view) && caption.size() > view.size()) return QString(caption).insert(view.size(), u'&');
    return u'&' + caption;
}
