/*
 * Runs the browser's preview: full view, where the preview control takes the file list's place,
 * the browser popup's zoom, style and quality items, keyboard zoom, panning with the left button,
 * and starting a drag from the preview in full view. The constructor wires the preview's mouse
 * signals, the actions and an application-wide key filter. State().FullView, shared through the
 * context, decides what a mouse press, a key or the context menu does. EnterFullView and
 * LeaveFullView move the preview control between the list pane and the preview pane and switch the
 * controls that full view disables. UpdatePanCursor is called after each zoom change and mouse
 * move so the cursor matches whether the image can be panned.
 */
#include "browser/BrowserPreview.h"

#include "filesys/FSErrors.h"
#include "services/ErrorLog.h"
#include "services/Preferences.h"
#include "browser/CommandGuards.h"
#include "widgets/DirTreeView.h"
#include "widgets/QvListView.h"
#include "widgets/QvPreview.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTextEdit>

#include <cmath>

namespace {

// The popup's style items in their order: Original Size, Enlarge To Fit,
// Shrink To Fit, Best Fit, Fill.
constexpr TImageStretch kPopupStyles[] = {isNone, isEnlarge, isShrink, isFit, isFill};

// A zoom whose distance to 0 is below every step is no zoom at all.
constexpr double kSmallestZoom = 1e-6;

// UpdatePanCursor only sets this shape when no cursor is set, and only removes a cursor of this
// shape, so a cursor set by other code is left alone.
const Qt::CursorShape kPanCursor = Qt::OpenHandCursor;

// How far the mouse moves with the button down before a drag begins.
constexpr int kDragThreshold = 10;

} // namespace

// Parented to the window, so it is destroyed with it.
TBrowserPreview::TBrowserPreview(IBrowserContext &context) : QObject(context.Window()), m_ctx(context)
{
    // The cursor follows the mouse over the control, buttons or not.
    m_ctx.PreviewControl()->setMouseTracking(true);
    connect(m_ctx.PreviewControl(), &TQvPreview::MouseDown, this, &TBrowserPreview::MouseDown);
    connect(m_ctx.PreviewControl(), &TQvPreview::MouseMove, this, &TBrowserPreview::MouseMove);
    connect(m_ctx.PreviewControl(), &TQvPreview::MouseUp, this, &TBrowserPreview::MouseUp);
    ConnectItems();
    // The window sees every key before the focused control does.
    qApp->installEventFilter(this);
}

void TBrowserPreview::ConnectItems()
{
    TBrowserActions &a = m_ctx.Actions();
    TBrowserToolbars &t = m_ctx.Toolbars();

    // The button's checked state picks the direction: down enters full view, up leaves it.
    connect(t.btnSorter, &QAction::triggered, this, [this](bool down) { SorterClicked(down); });
    // The menu items go through the toolbar button, so one handler decides for all three.
    for (QAction *act : {a.mnuImage_Sorter, a.popBrowser_Sorter})
        connect(act, &QAction::triggered, this, [this] { m_ctx.Toolbars().btnSorter->trigger(); });

    // The full-view copies of the zoom, style and quality items in popBrowser.
    for (int pct : {25, 50, 75, 100, 125, 150, 175, 200}) {
        // Items missing from the actions are skipped; for example pct 125 calls SetZoom(1.25).
        QAction *zoom = a.Action(QStringLiteral("popBrowser_Zoom%1").arg(pct));
        if (!zoom)
            continue;
        TakeOverCommand(zoom);
        zoom->setCheckable(true);
        connect(zoom, &QAction::triggered, this, [this, pct] {
            m_ctx.PreviewControl()->SetZoom(pct / 100.0);
            UpdatePanCursor();
        });
    }
    // The item's index selects the stretch from kPopupStyles; for example item 3 gives isFit,
    // stored as that enum's number.
    for (int i = 0; i < 5; ++i)
        if (QAction *style = a.Action(QStringLiteral("popBrowser_DisplayStyle_%1").arg(i)))
            connect(style, &QAction::triggered, this, [this, i] {
                m_ctx.PreviewControl()->SetStretch(kPopupStyles[i]);
                Preferences().Browser->PreviewScaling = quint8(kPopupStyles[i]);
            });
    for (int i = 0; i < 3; ++i)
        if (QAction *quality = a.Action(QStringLiteral("popBrowser_Quality_%1").arg(i)))
            connect(quality, &QAction::triggered, this, [this, i] {
                // The stored value is the quality's own number.
                m_ctx.PreviewControl()->SetQuality(TPreviewQuality(i));
                // BrowserPopupOpening checks the quality items against this stored value, not
                // against the control.
                Preferences().Browser->PreviewQuality = quint8(i);
            });
    connect(a.popBrowser, &QMenu::aboutToShow, this, &TBrowserPreview::BrowserPopupOpening);
    connect(a.popBrowser, &QMenu::aboutToHide, this, &TBrowserPreview::BrowserPopupClosed);
}

// ================================================================ full view

void TBrowserPreview::SorterClicked(bool down)
{
    if (down) {
        EnterFullView();
        return;
    }
    // Leaving and restoring the stored list view run under one guard; LeaveFullView alone does not
    // restore the list's view style.
    Guarded("Exit Full View", [this] {
        // Applying the stored view leaves full view.
        LeaveFullView();
        m_ctx.ApplyListView(Preferences().Browser->ListviewView);
    });
}

void TBrowserPreview::EnterFullView()
{
    Guarded("Enter Full View", [this] {
        // A second enter while already in full view changes nothing.
        if (m_ctx.State().FullView)
            return;
        TBrowserActions &a = m_ctx.Actions();
        TBrowserToolbars &t = m_ctx.Toolbars();
        // A hidden preview may hold a stale image, so a load is queued before it is shown below.
        if (m_ctx.PreviewControl()->isHidden())
            m_ctx.QueuePreview();
        m_ctx.State().FullView = true;
        t.btnSorter->setChecked(true);
        // The side pane goes; "Show Preview" keeps what the user chose.
        m_panning = false;
        m_ctx.PreviewControl()->unsetCursor();
        m_ctx.PreviewPane()->hide();
        m_ctx.PreviewControl()->hide();
        t.btnPreview->setEnabled(false);
        t.tbViews->setEnabled(false);
        a.mnuView_FileList->menuAction()->setEnabled(false);
        a.mnuFile_DisplayPreview->setEnabled(false);
        a.popPreview_ShowPreview->setVisible(false);
        m_ctx.List()->hide();
        // The hidden list is put in report style; SorterClicked applies the stored view again on
        // the way out.
        m_ctx.List()->SetViewStyle(vsReport);
        // addWidget moves the control into the list pane's layout; without a layout it is
        // reparented directly.
        if (QLayout *layout = m_ctx.ListPane()->layout())
            layout->addWidget(m_ctx.PreviewControl());
        else
            m_ctx.PreviewControl()->setParent(m_ctx.ListPane());
        IFSItem *selected = m_ctx.List()->Selected();
        // Full view needs a picture to show, so the first one is selected when the selection isn't
        // one.
        if (!selected || !IsImageItem(selected))
            m_ctx.SelectFirstImage();
        // Shown last, after the move, since reparenting hides a widget.
        m_ctx.PreviewControl()->show();
    });
}

void TBrowserPreview::LeaveFullView()
{
    Guarded("Exit Full View", [this] {
        // Does nothing when full view is already off.
        if (!m_ctx.State().FullView)
            return;
        TBrowserActions &a = m_ctx.Actions();
        TBrowserToolbars &t = m_ctx.Toolbars();
        m_ctx.State().FullView = false;
        t.btnSorter->setChecked(false);
        t.btnPreview->setEnabled(true);
        t.tbViews->setEnabled(true);
        a.mnuView_FileList->menuAction()->setEnabled(true);
        a.mnuFile_DisplayPreview->setEnabled(true);
        a.popPreview_ShowPreview->setVisible(true);
        if (QLayout *layout = m_ctx.PreviewPane()->layout())
            layout->addWidget(m_ctx.PreviewControl());
        else
            m_ctx.PreviewControl()->setParent(m_ctx.PreviewPane());
        // Entering hid the pane and control regardless, so both come back only if the preference
        // asks for the preview.
        const bool shown = Preferences().Browser->Option(bpShowPreview);
        m_ctx.PreviewPane()->setVisible(shown);
        m_ctx.PreviewControl()->setVisible(shown);
        t.btnPreview->setChecked(shown);
        m_ctx.List()->show();
        // The cursor is recomputed now that full view is off, since panning may be possible again.
        UpdatePanCursor();
    });
}

// ============================================================= popup menus

QAction *TBrowserPreview::FileListSeparator() const
{
    // Found by object name; nullptr when the popup has no such item.
    for (QAction *act : m_ctx.Actions().popBrowser->actions())
        if (act->objectName() == QLatin1String("popBrowser_FileListSeparator"))
            return act;
    return nullptr;
}

void TBrowserPreview::ContextMenu(const QPoint &pos)
{
    const QPoint global = m_ctx.PreviewControl()->mapToGlobal(pos);
    // Outside full view the preview's own popup is used instead.
    if (!m_ctx.State().FullView) {
        m_ctx.Actions().popPreview->popup(global);
        return;
    }
    // The browser's item enabling runs first; m_fullViewMenu lets BrowserPopupClosed hide the
    // full-view items again, so the popup opened elsewhere never shows them.
    Guarded("popBrowser", [this] { m_ctx.BrowserPopupOpening(); });
    m_fullViewMenu = true;
    for (QAction *act : m_ctx.Actions().popBrowser_FullViewItems)
        act->setVisible(true);
    m_ctx.Actions().popBrowser->popup(global);
}

void TBrowserPreview::BrowserPopupOpening()
{
    const TBrowserActions &a = m_ctx.Actions();
    // The file-list separator is hidden in full view.
    if (QAction *sep = FileListSeparator())
        sep->setVisible(!m_ctx.State().FullView);
    const TQvPreview *p = m_ctx.PreviewControl();
    for (int pct : {25, 50, 75, 100, 125, 150, 175, 200})
        if (QAction *zoom = a.Action(QStringLiteral("popBrowser_Zoom%1").arg(pct)))
            zoom->setChecked(std::lround(p->Zoom() * 100) == pct);
    for (int i = 0; i < 5; ++i)
        if (QAction *style = a.Action(QStringLiteral("popBrowser_DisplayStyle_%1").arg(i)))
            style->setChecked(p->Stretch() == kPopupStyles[i]);
    const int stored = Preferences().Browser->PreviewQuality;
    for (int i = 0; i < 3; ++i)
        if (QAction *quality = a.Action(QStringLiteral("popBrowser_Quality_%1").arg(i)))
            quality->setChecked(i == stored);
}

void TBrowserPreview::BrowserPopupClosed()
{
    if (!m_fullViewMenu)
        return;
    m_fullViewMenu = false;
    for (QAction *act : m_ctx.Actions().popBrowser_FullViewItems)
        act->setVisible(false);
}

// ================================================================ zooming

double TBrowserPreview::ZoomStep(Qt::KeyboardModifiers modifiers)
{
    // The keypad bit is dropped because keypad keys carry it. No modifier steps by 0.1, Ctrl by
    // 0.01, Shift by 0.002; any other combination gives 0, so the zoom stays put.
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    if (held == Qt::NoModifier)
        return 0.1;
    if (held == Qt::ControlModifier)
        return 0.01;
    if (held == Qt::ShiftModifier)
        return 0.002;
    return 0.0;
}

void TBrowserPreview::KeyboardZoom(bool plus, Qt::KeyboardModifiers modifiers)
{
    Guarded("Keyboard Zoom", [&] {
        TQvPreview *p = m_ctx.PreviewControl();
        const double step = ZoomStep(modifiers);
        double zoom = p->Zoom();
        // Plus always adds; minus only subtracts if the result stays above kSmallestZoom, e.g.
        // zoom 0.05 with step 0.1 is left at 0.05.
        if (plus)
            zoom += step;
        else if (zoom - step > kSmallestZoom)
            zoom -= step;
        p->SetZoom(zoom);
        UpdatePanCursor();
    });
}

// ================================================================ panning

void TBrowserPreview::UpdatePanCursor()
{
    TQvPreview *p = m_ctx.PreviewControl();
    // WA_SetCursor tells whether any cursor was set explicitly on the control.
    const bool defaultCursor = !p->testAttribute(Qt::WA_SetCursor);
    const bool panCursor = p->testAttribute(Qt::WA_SetCursor) && p->cursor().shape() == kPanCursor;
    if (p->CanPan() && defaultCursor && !m_ctx.State().FullView)
        p->setCursor(kPanCursor);
    else if (!p->CanPan() && panCursor)
        p->unsetCursor();
}

void TBrowserPreview::MouseDown(QMouseEvent *event)
{
    // In full view the left button drags the selection (the file operations
    // decide whether every item may be copied).
    if (m_ctx.State().FullView) {
        // Only a left press on a shown image with commands ready arms a drag; the start point is
        // kept either way.
        m_dragArmed = event->button() == Qt::LeftButton && m_ctx.PreviewControl()->Image() && m_ctx.CommandsReady();
        m_dragStart = event->position().toPoint();
        return;
    }
    // A pan starts only with the left button alone. The anchor and later points are both in window
    // coordinates, so their difference is the mouse's movement.
    if (event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton && !m_panning) {
        m_panAnchor = m_ctx.PreviewControl()->mapTo(m_ctx.Window(), event->position().toPoint());
        m_panning = true;
    }
}

void TBrowserPreview::MouseMove(QMouseEvent *event)
{
    Guarded("Preview Mouse Move", [&] {
        UpdatePanCursor();
        if (m_ctx.State().FullView && m_dragArmed) {
            // Any other button state disarms the drag without starting it.
            if (event->buttons() != Qt::LeftButton) {
                m_dragArmed = false;
            } else if ((event->position().toPoint() - m_dragStart).manhattanLength() >= kDragThreshold) {
                m_dragArmed = false;
                m_ctx.StartPreviewDrag();
            }
            return;
        }
        if (!m_panning || m_ctx.State().FullView)
            return;
        // A move without the left button alone ends the pan, covering a release that was not seen.
        if (event->buttons() != Qt::LeftButton) {
            m_panning = false;
            return;
        }
        const QPoint now = m_ctx.PreviewControl()->mapTo(m_ctx.Window(), event->position().toPoint());
        // For example anchor (100,50) and now (110,45) pans by (10,-5); moving the anchor means
        // each move pans only by its own step.
        m_ctx.PreviewControl()->Pan(now.x() - m_panAnchor.x(), now.y() - m_panAnchor.y());
        m_panAnchor = now;
    });
}

void TBrowserPreview::MouseUp(QMouseEvent *)
{
    // A release ends both a pan and an armed drag.
    m_panning = false;
    m_dragArmed = false;
}

// ==================================================================== keys

bool TBrowserPreview::FullViewKey(int key)
{
    const TBrowserToolbars &t = m_ctx.Toolbars();
    QAction *button = nullptr;
    switch (key) {
    case Qt::Key_PageUp: button = t.btnPrevious; break;
    case Qt::Key_PageDown: button = t.btnNext; break;
    case Qt::Key_End: button = t.btnLast; break;
    case Qt::Key_Home: button = t.btnFirst; break;
    // Other keys return false, so the filter passes them on.
    default: return false;
    }
    // A mapped key is consumed even when its button is disabled.
    if (button->isEnabled())
        button->trigger();
    return true;
}

bool TBrowserPreview::eventFilter(QObject *watched, QEvent *event)
{
    // Not while the window is being taken down (its command groups go first).
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !m_ctx.CommandsReady())
        return QObject::eventFilter(watched, event);
    // Safe after the isWidgetType check above.
    auto *widget = static_cast<QWidget *>(watched);
    // Only keys aimed at this window's widgets are handled.
    if (widget->window() != m_ctx.Window())
        return QObject::eventFilter(watched, event);
    // Typing into an editor (renaming in place) keeps its keys.
    if (qobject_cast<QLineEdit *>(widget) || qobject_cast<QTextEdit *>(widget) || qobject_cast<QAbstractSpinBox *>(widget)
        || m_ctx.Tree()->IsEditing() || m_ctx.List()->IsEditing())
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Keypad plus and minus zoom from any focused control except editors; the main-row keys are
    // left alone.
    if (key->modifiers() & Qt::KeypadModifier) {
        if (key->key() == Qt::Key_Plus || key->key() == Qt::Key_Minus) {
            KeyboardZoom(key->key() == Qt::Key_Plus, key->modifiers());
            return true;
        }
    }
    // The full-view keys act only without modifiers, the keypad bit aside.
    if (m_ctx.State().FullView && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && FullViewKey(key->key()))
        return true;
    return QObject::eventFilter(watched, event);
}
