#pragma once

#include "browser/BrowserContext.h"
#include <QObject>
#include <QPoint>

class QAction;
class QMouseEvent;

// The browser's preview pane beyond showing and hiding it: the sorter's full
// view (the preview takes the list's place and Page Up, Page Down, Home and
// End step through the pictures), the control's popup menus with their
// zoom, display style and quality items, panning with the mouse and the Pan
// cursor, dragging the selection from the full view, and the keypad zoom
// keys.
class TBrowserPreview : public QObject {
    Q_OBJECT
public:
    explicit TBrowserPreview(IBrowserContext &context);

    // The Sorter button's new state: down enters full view, up applies the
    // stored view, which leaves it.
    void SorterClicked(bool down);
    void EnterFullView();
    // Puts the list and the preview back in their places; every view
    // command calls it (through the list commands) while full view is on.
    void LeaveFullView();

    // The control's right button at `pos` (control coordinates).
    void ContextMenu(const QPoint &pos);
    // The keypad's plus (true) or minus key with the modifiers held.
    void KeyboardZoom(bool plus, Qt::KeyboardModifiers modifiers);
    // The Pan cursor when the picture can be panned (outside full view).
    void UpdatePanCursor();

    bool Panning() const { return m_panning; }
    QPoint PanAnchor() const { return m_panAnchor; }

    // The zoom step of the keypad keys for the modifiers: 0.1 without any,
    // 0.01 with Ctrl alone, 0.002 with Shift alone, 0 with anything else.
    static double ZoomStep(Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ConnectItems();
    void BrowserPopupOpening();
    void BrowserPopupClosed();
    void MouseDown(QMouseEvent *event);
    void MouseMove(QMouseEvent *event);
    void MouseUp(QMouseEvent *event);
    bool FullViewKey(int key);
    QAction *FileListSeparator() const;

    IBrowserContext &m_ctx;
    QPoint m_panAnchor;
    bool m_panning = false;
    // Full view: the left button is down on a picture, a drag may begin.
    bool m_dragArmed = false;
    QPoint m_dragStart;
    bool m_fullViewMenu = false;
};
