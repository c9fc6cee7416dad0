#include "browser/SlideShowKeys.h"

#include "viewing/SlideShow.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>

namespace {

bool Inside(const QObject *object, const QObject *ancestor)
{
    for (; object; object = object->parent())
        if (object == ancestor)
            return true;
    return false;
}

} // namespace

TSlideShowKeys::TSlideShowKeys(IBrowserContext &context) : QObject(context.Window()), m_ctx(context)
{
    qApp->installEventFilter(this);
}

TSlideShowKeys::~TSlideShowKeys()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool TSlideShowKeys::IsMenuShortcut(const QKeySequence &key, const QObject *show) const
{
    // The show is a child of the window; its own items are not the browser's.
    for (const QAction *act : m_ctx.Window()->findChildren<QAction *>())
        if (!Inside(act, show))
            for (const QKeySequence &shortcut : act->shortcuts())
                if (shortcut == key)
                    return true;
    return false;
}

bool TSlideShowKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    TfrmSlideShow *show = TfrmSlideShow::Instance();
    if (m_forwarding && watched == show && event->type() == QEvent::ShortcutOverride) {
        // The key handed on must reach the show's key handling, not run a
        // shortcut of the active window again.
        event->accept();
        return true;
    }
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!show || !widget || widget->window() != m_ctx.Window())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (!IsMenuShortcut(QKeySequence(QKeyCombination(mods, Qt::Key(key->key()))), show))
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Taken as an ordinary key: the browser's item does not run.
        event->accept();
        return true;
    }
    QKeyEvent press(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat());
    m_forwarding = true;
    QCoreApplication::sendEvent(show, &press);
    m_forwarding = false;
    return true;
}
