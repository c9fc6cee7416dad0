#include "browser/BrowserPreview.h"

#include "filesys/FSErrors.h"
#include "services/ErrorLog.h"
#include "services/Preferences.h"
#include "browser/Browser.h"
#include "browser/BrowserDragDrop.h"
#include "browser/BrowserListCommands.h"
#include "browser/BrowserNavigation.h"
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

const Qt::CursorShape kPanCursor = Qt::OpenHandCursor;

// How far the mouse moves with the button down before a drag begins.
constexpr int kDragThreshold = 10;

} // namespace

TBrowserPreview::TBrowserPreview(TfrmBrowser &browser) : QObject(&browser), b(browser)
{
    // The cursor follows the mouse over the control, buttons or not.
    b.QvPreview1->setMouseTracking(true);
    connect(b.QvPreview1, &TQvPreview::MouseDown, this, &TBrowserPreview::MouseDown);
    connect(b.QvPreview1, &TQvPreview::MouseMove, this, &TBrowserPreview::MouseMove);
    connect(b.QvPreview1, &TQvPreview::MouseUp, this, &TBrowserPreview::MouseUp);
    ConnectItems();
    // The window sees every key before the focused control does.
    qApp->installEventFilter(this);
}

void TBrowserPreview::ConnectItems()
{
    TBrowserActions &a = b.actions;
    TBrowserToolbars &t = b.toolbars;

    connect(t.btnSorter, &QAction::triggered, this, [this](bool down) { SorterClicked(down); });
    for (QAction *act : {a.mnuImage_Sorter, a.popBrowser_Sorter})
        connect(act, &QAction::triggered, this, [this] { b.toolbars.btnSorter->trigger(); });

    // The full-view copies of the zoom, style and quality items in popBrowser.
    for (int pct : {25, 50, 75, 100, 125, 150, 175, 200}) {
        QAction *zoom = a.Action(QStringLiteral("popBrowser_Zoom%1").arg(pct));
        if (!zoom)
            continue;
        TakeOverCommand(zoom);
        zoom->setCheckable(true);
        connect(zoom, &QAction::triggered, this, [this, pct] {
            b.QvPreview1->SetZoom(pct / 100.0);
            UpdatePanCursor();
        });
    }
    for (int i = 0; i < 5; ++i)
        if (QAction *style = a.Action(QStringLiteral("popBrowser_DisplayStyle_%1").arg(i)))
            connect(style, &QAction::triggered, this, [this, i] {
                b.QvPreview1->SetStretch(kPopupStyles[i]);
                Preferences().Browser->PreviewScaling = quint8(kPopupStyles[i]);
            });
    for (int i = 0; i < 3; ++i)
        if (QAction *quality = a.Action(QStringLiteral("popBrowser_Quality_%1").arg(i)))
            connect(quality, &QAction::triggered, this, [this, i] {
                // The stored value is the quality's own number.
                b.QvPreview1->SetQuality(TPreviewQuality(i));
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
    Guarded("Exit Full View", [this] {
        // Applying the stored view leaves full view.
        LeaveFullView();
        b.ListCommands->SetView(Preferences().Browser->ListviewView);
    });
}

void TBrowserPreview::EnterFullView()
{
    Guarded("Enter Full View", [this] {
        if (b.FullView)
            return;
        TBrowserActions &a = b.actions;
        TBrowserToolbars &t = b.toolbars;
        if (b.QvPreview1->isHidden())
            b.Navigation->QueuePreview();
        b.FullView = true;
        t.btnSorter->setChecked(true);
        // The side pane goes; "Show Preview" keeps what the user chose.
        m_panning = false;
        b.QvPreview1->unsetCursor();
        b.pnlOnlyPreview->hide();
        b.QvPreview1->hide();
        t.btnPreview->setEnabled(false);
        t.tbViews->setEnabled(false);
        a.mnuView_FileList->menuAction()->setEnabled(false);
        a.mnuFile_DisplayPreview->setEnabled(false);
        a.popPreview_ShowPreview->setVisible(false);
        b.ListView1->hide();
        b.ListView1->SetViewStyle(vsReport);
        if (QLayout *layout = b.pnlFileList->layout())
            layout->addWidget(b.QvPreview1);
        else
            b.QvPreview1->setParent(b.pnlFileList);
        IFSItem *selected = b.ListView1->Selected();
        if (!selected || !TBrowserNavigation::IsImage(selected))
            b.Navigation->SelectFirstImage();
        b.QvPreview1->show();
    });
}

void TBrowserPreview::LeaveFullView()
{
    Guarded("Exit Full View", [this] {
        if (!b.FullView)
            return;
        TBrowserActions &a = b.actions;
        TBrowserToolbars &t = b.toolbars;
        b.FullView = false;
        t.btnSorter->setChecked(false);
        t.btnPreview->setEnabled(true);
        t.tbViews->setEnabled(true);
        a.mnuView_FileList->menuAction()->setEnabled(true);
        a.mnuFile_DisplayPreview->setEnabled(true);
        a.popPreview_ShowPreview->setVisible(true);
        if (QLayout *layout = b.pnlOnlyPreview->layout())
            layout->addWidget(b.QvPreview1);
        else
            b.QvPreview1->setParent(b.pnlOnlyPreview);
        const bool shown = Preferences().Browser->Option(bpShowPreview);
        b.pnlOnlyPreview->setVisible(shown);
        b.QvPreview1->setVisible(shown);
        t.btnPreview->setChecked(shown);
        b.ListView1->show();
        UpdatePanCursor();
    });
}

// ============================================================= popup menus

QAction *TBrowserPreview::FileListSeparator() const
{
    for (QAction *act : b.actions.popBrowser->actions())
        if (act->objectName() == QLatin1String("popBrowser_FileListSeparator"))
            return act;
    return nullptr;
}

void TBrowserPreview::ContextMenu(const QPoint &pos)
{
    const QPoint global = b.QvPreview1->mapToGlobal(pos);
    if (!b.FullView) {
        b.actions.popPreview->popup(global);
        return;
    }
    Guarded("popBrowser", [this] { b.Navigation->BrowserPopupOpening(); });
    m_fullViewMenu = true;
    for (QAction *act : b.actions.popBrowser_FullViewItems)
        act->setVisible(true);
    b.actions.popBrowser->popup(global);
}

void TBrowserPreview::BrowserPopupOpening()
{
    const TBrowserActions &a = b.actions;
    if (QAction *sep = FileListSeparator())
        sep->setVisible(!b.FullView);
    const TQvPreview *p = b.QvPreview1;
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
    for (QAction *act : b.actions.popBrowser_FullViewItems)
        act->setVisible(false);
}

// ================================================================ zooming

double TBrowserPreview::ZoomStep(Qt::KeyboardModifiers modifiers)
{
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
        TQvPreview *p = b.QvPreview1;
        const double step = ZoomStep(modifiers);
        double zoom = p->Zoom();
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
    TQvPreview *p = b.QvPreview1;
    const bool defaultCursor = !p->testAttribute(Qt::WA_SetCursor);
    const bool panCursor = p->testAttribute(Qt::WA_SetCursor) && p->cursor().shape() == kPanCursor;
    if (p->CanPan() && defaultCursor && !b.FullView)
        p->setCursor(kPanCursor);
    else if (!p->CanPan() && panCursor)
        p->unsetCursor();
}

void TBrowserPreview::MouseDown(QMouseEvent *event)
{
    // In full view the left button drags the selection (the file operations
    // decide whether every item may be copied).
    if (b.FullView) {
        m_dragArmed = event->button() == Qt::LeftButton && b.QvPreview1->Image() && b.DragDrop;
        m_dragStart = event->position().toPoint();
        return;
    }
    if (event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton && !m_panning) {
        m_panAnchor = b.QvPreview1->mapTo(&b, event->position().toPoint());
        m_panning = true;
    }
}

void TBrowserPreview::MouseMove(QMouseEvent *event)
{
    Guarded("Preview Mouse Move", [&] {
        UpdatePanCursor();
        if (b.FullView && m_dragArmed) {
            if (event->buttons() != Qt::LeftButton) {
                m_dragArmed = false;
            } else if ((event->position().toPoint() - m_dragStart).manhattanLength() >= kDragThreshold) {
                m_dragArmed = false;
                b.DragDrop->StartListDrag(false, TBrowserDragDrop::dsPreview);
            }
            return;
        }
        if (!m_panning || b.FullView)
            return;
        if (event->buttons() != Qt::LeftButton) {
            m_panning = false;
            return;
        }
        const QPoint now = b.QvPreview1->mapTo(&b, event->position().toPoint());
        b.QvPreview1->Pan(now.x() - m_panAnchor.x(), now.y() - m_panAnchor.y());
        m_panAnchor = now;
    });
}

void TBrowserPreview::MouseUp(QMouseEvent *)
{
    m_panning = false;
    m_dragArmed = false;
}

// ==================================================================== keys

bool TBrowserPreview::FullViewKey(int key)
{
    const TBrowserToolbars &t = b.toolbars;
    QAction *button = nullptr;
    switch (key) {
    case Qt::Key_PageUp: button = t.btnPrevious; break;
    case Qt::Key_PageDown: button = t.btnNext; break;
    case Qt::Key_End: button = t.btnLast; break;
    case Qt::Key_Home: button = t.btnFirst; break;
    default: return false;
    }
    if (button->isEnabled())
        button->trigger();
    return true;
}

bool TBrowserPreview::eventFilter(QObject *watched, QEvent *event)
{
    // Not while the window is being taken down (its command groups go first).
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !b.Navigation)
        return QObject::eventFilter(watched, event);
    auto *widget = static_cast<QWidget *>(watched);
    if (widget->window() != &b)
        return QObject::eventFilter(watched, event);
    // Typing into an editor (renaming in place) keeps its keys.
    if (qobject_cast<QLineEdit *>(widget) || qobject_cast<QTextEdit *>(widget) || qobject_cast<QAbstractSpinBox *>(widget)
        || b.TreeView1->IsEditing() || b.ListView1->IsEditing())
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & Qt::KeypadModifier) {
        if (key->key() == Qt::Key_Plus || key->key() == Qt::Key_Minus) {
            KeyboardZoom(key->key() == Qt::Key_Plus, key->modifiers());
            return true;
        }
    }
    if (b.FullView && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && FullViewKey(key->key()))
        return true;
    return QObject::eventFilter(watched, event);
}
