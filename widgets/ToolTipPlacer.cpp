/*
 * Handles tool tip events for tool buttons that sit directly on a tool bar of the watched window,
 * but only while the status bar is visible. It shows the tip itself, finds the tip widget Qt
 * created, and lifts that widget above the button when it overlaps the status bar.
 */
#include "widgets/ToolTipPlacer.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

namespace {
// Returns the first visible top-level tip label, or null when none is shown.
QWidget *ShownTip()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            return w;
    return nullptr;
}
} // namespace

TToolTipPlacer::TToolTipPlacer(QWidget *window, QWidget *statusBar)
    : QObject(window), m_window(window), m_statusBar(statusBar)
{
}

bool TToolTipPlacer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip || !m_window || !m_statusBar || !m_statusBar->isVisible())
        return false;
    auto *button = qobject_cast<QToolButton *>(watched);
    if (!button || !qobject_cast<QToolBar *>(button->parentWidget()) || button->window() != m_window)
        return false;
    const QString text = button->toolTip();
    if (text.isEmpty())
        return false;
    const auto *help = static_cast<QHelpEvent *>(event);
    // Shown where Qt would put it; moved only when it covers the status bar.
    QToolTip::showText(help->globalPos(), text, button, button->rect());
    QWidget *tip = ShownTip();
    const QRect status(m_statusBar->mapToGlobal(QPoint(0, 0)), m_statusBar->size());
    if (tip && tip->geometry().intersects(status)) {
        // Two pixels above the button's top edge, e.g. a top at 500 and a 20-pixel tip gives 478;
        // a negative result leaves the tip where Qt put it.
        const int above = button->mapToGlobal(QPoint(0, 0)).y() - tip->height() - 2;
        if (above >= 0)
            tip->move(tip->x(), above);
    }
    // Consuming the event keeps Qt from showing the tip a second time at its default place.
    return true;
}
