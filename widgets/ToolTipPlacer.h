#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Keeps the tool tips of a window's bar buttons off its status bar: a tip
// that would cover it (a bar docked above it, as the sorter is) is shown
// above the button instead, so the status texts stay readable.
class TToolTipPlacer : public QObject {
    Q_OBJECT
public:
    // `statusBar` is the area to keep free; installed on the application,
    // it places the tips of the tool buttons of `window`.
    TToolTipPlacer(QWidget *window, QWidget *statusBar);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_statusBar;
};
