/*
 * Runs drag and drop for the browser window: it filters mouse and drag events on the list views'
 * viewports (and the views themselves) and on the tree's viewport, starts drags, and decides where
 * a drag over either widget may drop. Own drags are tagged with a token of this object and read
 * back through a one-entry cache (`Info`/`ReadInfo`); drops from other programs arrive as local
 * file URLs. Accepted drops either queue a file command on the context or, for right-button drags,
 * store `DropFolder` and post a message whose popup actions read and clear it. While a drag is
 * over the tree, `tmrScroll` scrolls it near its edges and `tmrExpand` opens a node the mouse
 * rests on; `DropDone` resets this shared state after each drop.
 */
#include "browser/BrowserDragDrop.h"
#include "services/ErrorReport.h"
#include "platform/NativeNames.h"

#include "filesys/FileSystem.h"
#include "base/FileTypes.h"
#include "filesys/PathUtils.h"
#include "services/ErrorLog.h"
#include "browser/CommandGuards.h"
#include "widgets/DirTreeView.h"
#include "widgets/QvListView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

namespace {

// Shared by every instance; when empty, `RunDrag` falls back to `QDrag::exec`.
TBrowserDragDrop::TDragRunner g_runner;

// A null item, or a `GetPath` that throws, gives an empty path, which callers treat as "no
// target".
QString PathOf(IFSItem *item)
{
    try {
        return item ? item->GetPath() : QString();
    } catch (const std::exception &) {
        return QString();
    }
}

// `path` is `folder` or lies below it.
bool IsAtOrBelow(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    // An empty folder never matches. Otherwise the path is either equal to the folder or starts
    // with the folder joined with an empty name, rather than with the bare folder text.
    return path == folder || path.startsWith(JoinPath(folder, QString()));
}

} // namespace

// Drag payloads in this format are written by `ListDragData`/`TreeDragData` and parsed only by
// `ReadInfo`, which expects the same field order.
const QString TBrowserDragDrop::kMimeType = QStringLiteral("application/x-glimora-items");

TBrowserDragDrop::TBrowserDragDrop(IBrowserContext &context) : QObject(context.Window()), m_ctx(context)
{
    // Both timers are children of this object. The scroll step runs every 100 ms and does nothing
    // until `m_treePointValid` is set; the expand wait is one second over the same node.
    tmrScroll = new QTimer(this);
    tmrScroll->setObjectName(QStringLiteral("tmrScroll"));
    tmrScroll->setInterval(100);
    connect(tmrScroll, &QTimer::timeout, this, &TBrowserDragDrop::tmrScrollTimer);
    tmrExpand = new QTimer(this);
    tmrExpand->setObjectName(QStringLiteral("tmrExpand"));
    tmrExpand->setInterval(1000);
    connect(tmrExpand, &QTimer::timeout, this, &TBrowserDragDrop::tmrExpandTimer);

    // Filters go on both the viewport and the view, so a drag reaches `eventFilter` whichever of
    // them currently accepts drops.
    for (QAbstractItemView *view : m_ctx.List()->Views()) {
        // The views keep a pressed selection for a drag; the drag itself is
        // started here and their own drops never run.
        view->setDragEnabled(true);
        view->setAcceptDrops(true);
        view->viewport()->setAcceptDrops(true);
        view->viewport()->installEventFilter(this);
        // A change of view style takes the viewport's drops away again; the
        // drag then comes to the view itself.
        view->installEventFilter(this);
    }
    // The tree's own drag is off; `TreeMouse` starts tree drags itself, while the tree still
    // accepts drops through the filter on its viewport.
    m_ctx.Tree()->setDragEnabled(false);
    m_ctx.Tree()->setAcceptDrops(true);
    m_ctx.Tree()->viewport()->setAcceptDrops(true);
    m_ctx.Tree()->viewport()->installEventFilter(this);

    // Wires one right-drop popup command: `copy` picks copy or move, and `tree` picks a selection
    // command or `DropListItems` with the selected paths. An action the context doesn't have is
    // skipped.
    auto dropMenu = [this](const QString &name, bool copy, bool tree) {
        QAction *act = m_ctx.Actions().Action(name);
        if (!act)
            return;
        TakeOverCommand(act);
        connect(act, &QAction::triggered, this, [this, copy, tree] {
            // The folder is read and cleared before acting, so a second trigger, or one with no
            // pending right-button drop, does nothing.
            const QString folder = DropFolder;
            DropFolder.clear();
            if (folder.isEmpty())
                return;
            if (tree) {
                if (copy)
                    m_ctx.CopySelectionTo(folder);
                else
                    m_ctx.MoveSelectionTo(folder);
            } else {
                m_ctx.DropListItems(m_ctx.SelectedPaths(), folder, copy);
            }
        });
    };
    dropMenu(QStringLiteral("popFileOp_Copy"), true, true);
    dropMenu(QStringLiteral("popFileOp_Move"), false, true);
    dropMenu(QStringLiteral("popListViewDrop_Copy"), true, false);
    dropMenu(QStringLiteral("popListViewDrop_Move"), false, false);
}

TBrowserDragDrop::~TBrowserDragDrop() = default;

// Replaces the runner for all instances; pass an empty function to go back to `QDrag::exec`.
void TBrowserDragDrop::SetDragRunner(TDragRunner runner) { g_runner = std::move(runner); }

// Process id plus this object's address in hex (pid 1234 at address 0x7f00 gives "1234:7f00"), so
// only this object in this run recognises its own payloads.
QString TBrowserDragDrop::Token() const
{
    return QStringLiteral("%1:%2").arg(QCoreApplication::applicationPid()).arg(quintptr(this), 0, 16);
}

// ================================================================ drag data

QMimeData *TBrowserDragDrop::ListDragData(bool rightButton, TDragSource source)
{
    // Collects the selected items' paths in selection order. A single item without `faCanCopy`
    // cancels the whole drag, returning null rather than a partial list.
    QStringList paths;
    for (int i : m_ctx.List()->SelectedIndexes()) {
        IFSItem *item = m_ctx.List()->Item(i);
        if (!ItemAttributes(item, faCanCopy))
            return nullptr;
        paths << PathOf(item);
    }
    if (paths.isEmpty())
        return nullptr;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Field order is token, source as int, right-button flag, paths; `ReadInfo` reads them back in
    // exactly this order.
    out << Token() << int(source) << rightButton << paths;
    auto *data = new QMimeData;
    data->setData(kMimeType, bytes);
    return data;
}

QMimeData *TBrowserDragDrop::TreeDragData(const QString &folderPath)
{
    if (folderPath.isEmpty())
        return nullptr;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // A tree drag is never a right-button drag and always carries exactly one path, which
    // `TreeDropNode` and `TreeDragEvent` read with `first()`.
    out << Token() << int(dsTree) << false << QStringList{folderPath};
    auto *data = new QMimeData;
    data->setData(kMimeType, bytes);
    return data;
}

// Builds plain file URLs for other programs; unlike the own format, no token or source goes with
// them.
QMimeData *TBrowserDragDrop::OutsideDragData()
{
    QList<QUrl> urls;
    // Any item on a stealth drive, or failing the disk-and-copy attribute check, returns null for
    // the whole selection.
    for (int i : m_ctx.List()->SelectedIndexes()) {
        IFSItem *item = m_ctx.List()->Item(i);
        // Nothing of a stealth drive leaves the program.
        if (ItemAttributes(item, faStealth) || !ItemAttributes(item, faDisk | faCanCopy))
            return nullptr;
        urls << NativeNames::FileUrl(PathOf(item)); // by bytes: names need not be UTF-8
    }
    if (urls.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// Returns a reference to the cached member; callers take a copy before anything can call `Info`
// again with other data.
const TBrowserDragDrop::TDragInfo &TBrowserDragDrop::Info(const QMimeData *data) const
{
    // A drag brings the same data with every move: it is read once.
    if (data && m_infoData == data)
        return m_info;
    // `m_infoData` is a `QPointer`, so once the data object is destroyed it reads as null and can
    // never match a later pointer by accident.
    m_infoData = data;
    m_info = ReadInfo(data);
    return m_info;
}

TBrowserDragDrop::TDragInfo TBrowserDragDrop::ReadInfo(const QMimeData *data) const
{
    TDragInfo info;
    if (!data)
        return info;
    // A payload counts as own only if it parses fully, carries this object's token, has a source
    // from `dsList` to `dsTree` and has at least one path. Otherwise it falls through to the URL
    // check.
    if (data->hasFormat(kMimeType)) {
        QDataStream in(data->data(kMimeType));
        QString token;
        int source = 0;
        bool right = false;
        QStringList paths;
        in >> token >> source >> right >> paths;
        if (in.status() == QDataStream::Ok && token == Token() && source >= dsList && source <= dsTree &&
            !paths.isEmpty()) {
            info.own = true;
            info.source = TDragSource(source);
            info.rightButton = right;
            info.paths = paths;
            return info;
        }
    }
    // Only local-file URLs are kept. `outside` is set just when at least one remains, so data
    // holding only web URLs is neither own nor outside and gets ignored.
    if (data->hasUrls()) {
        for (const QUrl &url : data->urls())
            if (url.isLocalFile())
                info.urls << url;
        info.outside = !info.urls.isEmpty();
    }
    return info;
}

// True for own drags from the list or preview. Tree drags and foreign data give false.
bool TBrowserDragDrop::IsSelectionDrag(const QMimeData *data) const
{
    const TDragInfo &info = Info(data);
    return info.own && (info.source == dsList || info.source == dsPreview);
}

// ============================================================ starting drags

Qt::DropAction TBrowserDragDrop::RunDrag(QMimeData *data, Qt::DropActions actions, Qt::DropAction defaultAction)
{
    // `exec` blocks until the drop ends. `m_dragRunning` lets `ListMouse` ignore presses delivered
    // during that loop.
    auto *drag = new QDrag(m_ctx.List());
    drag->setMimeData(data);
    m_dragRunning = true;
    Qt::DropAction result = Qt::IgnoreAction;
    if (g_runner)
        result = g_runner(*drag, actions);
    else
        result = drag->exec(actions, defaultAction);
    m_dragRunning = false;
    // Deferred deletion keeps the drag alive until the event loop is done with it; the mime data
    // belongs to the drag.
    drag->deleteLater();
    return result;
}

bool TBrowserDragDrop::StartListDrag(bool rightButton, TDragSource source)
{
    QMimeData *data = ListDragData(rightButton, source);
    if (!data)
        return false;
    // `ListTag` stays 1 only for the duration of a right-button drag and is reset once the drag
    // returns.
    ListTag = rightButton ? 1 : 0;
    // Started here so the tree can auto-scroll if this list drag passes over it; it idles until
    // `TreeDragEvent` supplies a point.
    tmrScroll->start();
    const bool ctrl = QApplication::keyboardModifiers() & Qt::ControlModifier;
    // Ctrl at the start makes copy the default action; the drop handlers still decide from the
    // modifiers present at the drop.
    RunDrag(data, Qt::CopyAction | Qt::MoveAction, ctrl ? Qt::CopyAction : Qt::MoveAction);
    tmrScroll->stop();
    tmrExpand->stop();
    ListTag = 0;
    m_ctx.Tree()->SetDropTarget(nullptr);
    return true;
}

bool TBrowserDragDrop::StartTreeDrag()
{
    TQvTreeNode *node = m_ctx.Tree()->Selected();
    // The root node (no parent) and items without `faCanMove` can't be dragged.
    if (!node || !node->ParentNode() || !ItemAttributes(node->Item(), faCanMove))
        return false;
    // Kept until the queued `DropTreeFolder` call clears it after a tree drop.
    TreeDragPath = PathOf(node->Item());
    QMimeData *data = TreeDragData(TreeDragPath);
    if (!data)
        return false;
    const bool ctrl = QApplication::keyboardModifiers() & Qt::ControlModifier;
    RunDrag(data, Qt::CopyAction | Qt::MoveAction, ctrl ? Qt::CopyAction : Qt::MoveAction);
    tmrScroll->stop();
    tmrExpand->stop();
    m_ctx.Tree()->SetDropTarget(nullptr);
    return true;
}

bool TBrowserDragDrop::StartOutsideDrag()
{
    QMimeData *data = OutsideDragData();
    if (!data)
        return false;
    // Files for other programs can only be copied.
    RunDrag(data, Qt::CopyAction, Qt::CopyAction);
    return true;
}

// ================================================================== events

bool TBrowserDragDrop::eventFilter(QObject *watched, QEvent *event)
{
    // `tree` is true only for the tree's viewport. A widget that is a view (a list view whose
    // viewport lost drops) is handled first.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return QObject::eventFilter(watched, event);
    const bool tree = widget == m_ctx.Tree()->viewport();
    if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop: {
            QWidget *viewport = view->viewport();
            // Drops are switched back on for the viewport, and positions are mapped from view to
            // viewport coordinates, because `ListDragEvent` and `ItemAt` work in viewport
            // coordinates.
            viewport->setAcceptDrops(true);
            QPoint pos;
            if (event->type() != QEvent::DragLeave)
                pos = viewport->mapFrom(view, static_cast<QDropEvent *>(event)->position().toPoint());
            ListDragEvent(viewport, event, pos);
            // Swallowing the event keeps the view's own drag-and-drop handling from running.
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::ContextMenu:
        // A mouse event is consumed only when it actually started a drag; otherwise the view gets
        // it as usual.
        if (tree ? TreeMouse(event) : ListMouse(widget, event))
            return true;
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        // The views' own drop handling never runs: the window decides.
        if (tree)
            TreeDragEvent(event);
        else
            ListDragEvent(widget, event,
                          event->type() == QEvent::DragLeave ? QPoint() : static_cast<QDropEvent *>(event)->position().toPoint());
        // Returns true even for ignored drags, so the view never sees them.
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Tracks which button went down on an item and starts a drag once the mouse has moved far enough
// with it held. A right-click menu is held back until the button comes up.
bool TBrowserDragDrop::ListMouse(QWidget *viewport, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu) {
        auto *menu = static_cast<QContextMenuEvent *>(event);
        // The popup of a right click waits for the button to come up, so a
        // right-button drag can start first.
        if (menu->reason() == QContextMenuEvent::Mouse && !m_passContextMenu && m_pressButton == Qt::RightButton) {
            // The menu event is swallowed and remembered; the right-button release replays it if
            // no drag started in between.
            m_contextMenuPending = true;
            m_contextMenuPos = menu->pos();
            m_contextMenuViewport = viewport;
            return true;
        }
        return false;
    }
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (event->type() == QEvent::MouseButtonPress) {
        // Presses that arrive while `RunDrag` is inside `exec` are left alone, so the drag state
        // isn't reset under the running drag.
        if (m_dragRunning)
            return false;
        tmrScroll->stop();
        tmrExpand->stop();
        m_contextMenuPending = false;
        // A middle press never drags.
        if (mouse->button() == Qt::MiddleButton) {
            m_pressButton = Qt::NoButton;
            return false;
        }
        // Only a press on an item starts a drag; elsewhere the rubber band selects.
        m_pressPos = mouse->position().toPoint();
        // A press on a selected item keeps the selection for the drag (a
        // change of view style turns this off again).
        if (auto *view = qobject_cast<QAbstractItemView *>(viewport->parentWidget()))
            view->setDragEnabled(true);
        // A press on empty space records no button, so the following moves go to the view's rubber
        // band instead of starting a drag.
        m_pressButton = m_ctx.List()->ItemAt(m_pressPos) >= 0 ? mouse->button() : Qt::NoButton;
        m_pressModifiers = mouse->modifiers();
        ListTag = m_pressButton == Qt::RightButton ? 1 : 0;
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        // A started drag clears `m_contextMenuPending`, so a right-button drag doesn't also open
        // the menu on release.
        const bool pending = m_contextMenuPending && mouse->button() == Qt::RightButton;
        m_pressButton = Qt::NoButton;
        if (pending) {
            m_contextMenuPending = false;
            QContextMenuEvent again(QContextMenuEvent::Mouse, m_contextMenuPos, viewport->mapToGlobal(m_contextMenuPos));
            // The replayed event passes through this filter again; the flag makes the context-menu
            // branch return false so it reaches the view.
            m_passContextMenu = true;
            QCoreApplication::sendEvent(m_contextMenuViewport ? m_contextMenuViewport : viewport, &again);
            m_passContextMenu = false;
        }
        return false;
    }
    // Mouse move with the button that went down on the list.
    if (m_pressButton == Qt::NoButton || !(mouse->buttons() & m_pressButton) || m_ctx.List()->IsEditing())
        return false;
    // A fixed 10-pixel threshold: from a press at (5,5), a move to (11,9) gives 6 + 4 = 10, which
    // starts the drag, while (10,9) gives 9 and does not.
    if ((mouse->position().toPoint() - m_pressPos).manhattanLength() < 10)
        return false;
    const Qt::MouseButton button = m_pressButton;
    m_pressButton = Qt::NoButton;
    m_contextMenuPending = false;
    bool started = false;
    // Alt counts if it was held at the press, at this move or on the keyboard now; only a
    // left-button drag can go outside.
    Guarded("ListView1 StartDrag", [&] {
        // Alt with the left button offers the files to other programs.
        const Qt::KeyboardModifiers mods = mouse->modifiers() | m_pressModifiers | QApplication::keyboardModifiers();
        if (button == Qt::LeftButton && (mods & Qt::AltModifier))
            started = StartOutsideDrag();
        else
            started = StartListDrag(button == Qt::RightButton);
    });
    return started;
}

// Only the left button drags in the tree. The threshold is the platform's `startDragDistance`, and
// context menus pass through untouched.
bool TBrowserDragDrop::TreeMouse(QEvent *event)
{
    if (event->type() == QEvent::ContextMenu)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (event->type() == QEvent::MouseButtonPress) {
        m_pressButton = mouse->button() == Qt::LeftButton ? Qt::LeftButton : Qt::NoButton;
        m_pressPos = mouse->position().toPoint();
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        m_pressButton = Qt::NoButton;
        return false;
    }
    if (m_pressButton != Qt::LeftButton || !(mouse->buttons() & Qt::LeftButton) || m_ctx.Tree()->IsEditing())
        return false;
    if ((mouse->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return false;
    m_pressButton = Qt::NoButton;
    bool started = false;
    Guarded("TreeView1 StartDrag", [&] { started = StartTreeDrag(); });
    return started;
}

// --------------------------------------------------------------- the list

QString TBrowserDragDrop::ListDropFolder(QWidget *viewport, const QPoint &pos, const TDragInfo &info) const
{
    // Both views share the list's coordinates of their own viewport.
    Q_UNUSED(viewport);
    // Only a folder item under the point is a target; empty space or a file gives an empty result.
    const int index = m_ctx.List()->ItemAt(pos);
    if (index < 0)
        return QString();
    IFSItem *item = m_ctx.List()->Item(index);
    if (!ItemAttributes(item, faFolder))
        return QString();
    const QString folder = PathOf(item);
    // Own drags from the tree are refused in the list. Own items are refused on any selected item
    // or on one of the dragged paths, so nothing is dropped onto itself.
    if (info.own) {
        if (info.source == dsTree)
            return QString();
        if (m_ctx.List()->IsSelected(index) || info.paths.contains(folder))
            return QString();
    }
    return folder;
}

bool TBrowserDragDrop::ListDragEvent(QWidget *viewport, QEvent *event, const QPoint &pos)
{
    // Nothing to clean up for the list; tree state is reset in `TreeDragEvent` and `DropDone`.
    if (event->type() == QEvent::DragLeave)
        return true;
    auto *drop = static_cast<QDropEvent *>(event);
    const TDragInfo info = Info(drop->mimeData());
    const bool ctrl = drop->modifiers() & Qt::ControlModifier;
    const bool shift = drop->modifiers() & Qt::ShiftModifier;

    // Own list or preview drags are handled here; own tree drags fall through to the final ignore.
    if (info.own && info.source != dsTree) {
        const QString folder = ListDropFolder(viewport, pos, info);
        // Enter is always accepted, because an ignored enter would stop the later move events that
        // carry the position.
        if (event->type() == QEvent::DragEnter) {
            // Entering is allowed; the position decides on every move.
            drop->setDropAction(ctrl && !info.rightButton ? Qt::CopyAction : Qt::MoveAction);
            drop->accept();
            return true;
        }
        // Over a non-folder, the drop is refused for this position only; moving on to a folder
        // accepts it again.
        if (folder.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(ctrl && !info.rightButton ? Qt::CopyAction : Qt::MoveAction);
        drop->accept();
        if (event->type() == QEvent::Drop) {
            const QStringList sources = info.paths;
            if (info.rightButton) {
                // A right-button drop only records the folder; the posted message shows the popup
                // whose actions read `DropFolder`.
                DropFolder = folder;
                m_ctx.PostBrowserMessage(wmUserListDropMenu);
            } else {
                // Queued so the drop event and `exec` can finish before the file command runs.
                // Sources and folder are captured by value.
                QMetaObject::invokeMethod(
                    this, [this, sources, folder, ctrl] { m_ctx.DropListItems(sources, folder, ctrl); },
                    Qt::QueuedConnection);
            }
            DropDone();
        }
        return true;
    }
    // For files from other programs, an empty folder means the drop lands on the list itself and
    // `OutsideDrop` shows the first file. Shift moves only when there is a folder target.
    if (info.outside) {
        // Onto a folder of the list: into it; anywhere else: to the file.
        const QString folder = ListDropFolder(viewport, pos, info);
        drop->setDropAction(shift && !folder.isEmpty() ? Qt::MoveAction : Qt::CopyAction);
        drop->accept();
        if (event->type() == QEvent::Drop) {
            const QList<QUrl> urls = info.urls;
            QMetaObject::invokeMethod(
                this, [this, urls, folder, shift] { OutsideDrop(urls, folder, shift); }, Qt::QueuedConnection);
        }
        return true;
    }
    drop->ignore();
    return true;
}

// --------------------------------------------------------------- the tree

TQvTreeNode *TBrowserDragDrop::TreeDropNode(const QPoint &pos, const TDragInfo &info) const
{
    // Takes the node under the point in viewport coordinates; a node without an item is never a
    // target.
    auto *node = static_cast<TQvTreeNode *>(m_ctx.Tree()->itemAt(pos));
    if (!node || !node->Item())
        return nullptr;
    const QString target = PathOf(node->Item());
    TQvTreeNode *currentNode = m_ctx.State().CurrentNode;
    const QString current = currentNode && currentNode->Item() ? PathOf(currentNode->Item()) : QString();
    // A foreign drag may land on any node with an item; data that is neither own nor outside lands
    // nowhere.
    if (!info.own)
        return info.outside ? node : nullptr;
    // A tree folder can't go onto itself, anything below it, or the directory that
    // `ExtractFileDir` gives for it, where it already is.
    if (info.source == dsTree) {
        const QString dragged = info.paths.first();
        // Not the folder itself, its parent, one of its descendants.
        if (IsAtOrBelow(target, dragged) || target == ExtractFileDir(dragged))
            return nullptr;
        return node;
    }
    // List items can't go onto the current folder, where they already are, or onto any dragged
    // path or a folder below one.
    if (target == current)
        return nullptr;
    for (const QString &source : info.paths)
        if (IsAtOrBelow(target, source))
            return nullptr;
    return node;
}

bool TBrowserDragDrop::TreeDragEvent(QEvent *event)
{
    // Invalidating the point makes the scroll timer idle and blocks the expand timer, and the
    // highlight is removed.
    if (event->type() == QEvent::DragLeave) {
        m_treePointValid = false;
        tmrExpand->stop();
        m_ctx.Tree()->SetDropTarget(nullptr);
        return true;
    }
    auto *drop = static_cast<QDropEvent *>(event);
    const TDragInfo info = Info(drop->mimeData());
    const QPoint pos = drop->position().toPoint();
    const bool ctrl = drop->modifiers() & Qt::ControlModifier;
    const bool shift = drop->modifiers() & Qt::ShiftModifier;
    // Data that is neither own nor outside is refused before any tree state is touched.
    if (!info.own && !info.outside) {
        drop->ignore();
        return true;
    }
    // The timers use tree-widget coordinates (width, height, scroll bars), so the viewport
    // position is mapped to the tree first.
    SetTreeDragPoint(m_ctx.Tree()->viewport()->mapTo(m_ctx.Tree(), pos));
    // Also covers drags from other programs, which don't pass through `StartListDrag`.
    if (event->type() != QEvent::Drop && !tmrScroll->isActive())
        tmrScroll->start();

    TQvTreeNode *node = TreeDropNode(pos, info);
    // Enter is accepted before the node is checked, for the same reason as in the list.
    if (event->type() == QEvent::DragEnter) {
        drop->setDropAction(Qt::MoveAction);
        drop->accept();
        return true;
    }
    // The highlight follows the node while moving and is removed on the drop.
    m_ctx.Tree()->SetDropTarget(event->type() == QEvent::Drop ? nullptr : node);
    if (!node) {
        drop->ignore();
        // A refused drop still resets timers, point and tag.
        if (event->type() == QEvent::Drop)
            DropDone();
        return true;
    }
    // Foreign files copy unless Shift is held. Own drags move, and copy with Ctrl only when the
    // drag was not started with the right button.
    Qt::DropAction action = Qt::MoveAction;
    if (info.outside)
        action = shift ? Qt::MoveAction : Qt::CopyAction;
    else if (ctrl && !info.rightButton)
        action = Qt::CopyAction;
    drop->setDropAction(action);
    drop->accept();
    if (event->type() != QEvent::Drop)
        return true;

    // Each branch below either queues its command or, for a right-button drop, posts the popup
    // message; `DropDone` then runs before any queued command.
    const QString folder = PathOf(node->Item());
    if (info.outside) {
        const QList<QUrl> urls = info.urls;
        QMetaObject::invokeMethod(
            this, [this, urls, folder, shift] { OutsideDrop(urls, folder, shift); }, Qt::QueuedConnection);
    } else if (info.source == dsTree) {
        const QString dragged = info.paths.first();
        QMetaObject::invokeMethod(
            this,
            [this, dragged, folder, ctrl] {
                m_ctx.DropTreeFolder(dragged, folder, ctrl);
                // Cleared after the command, inside the queued call.
                TreeDragPath.clear();
            },
            Qt::QueuedConnection);
    } else if (info.rightButton) {
        // Same as the list's right-button drop, but the tree popup's actions run a copy or move of
        // the selection.
        DropFolder = folder;
        m_ctx.PostBrowserMessage(wmUserTreeDropMenu);
    } else {
        QMetaObject::invokeMethod(
            this,
            [this, folder, ctrl] {
                if (ctrl)
                    m_ctx.CopySelectionTo(folder);
                else
                    m_ctx.MoveSelectionTo(folder);
            },
            Qt::QueuedConnection);
    }
    DropDone();
    return true;
}

// Leaves no pending scroll, expand or highlight, so the next drag starts clean.
void TBrowserDragDrop::DropDone()
{
    tmrScroll->stop();
    tmrExpand->stop();
    m_treePointValid = false;
    m_expandNode = nullptr;
    m_ctx.Tree()->SetDropTarget(nullptr);
    ListTag = 0;
}

// ------------------------------------------------- auto-scroll and expand

void TBrowserDragDrop::SetTreeDragPoint(const QPoint &point)
{
    m_treePoint = point;
    m_treePointValid = true;
}

// Reports whether the point, in tree coordinates, lies in the vertical middle band where neither
// edge scrolls, and returns the node there (null outside the band). For a 15-pixel font h is 7;
// with a vertical scroll bar v is 16, so in a 200-pixel tree the band is 17 < y < 177.
bool TBrowserDragDrop::TreeBand(const QPoint &point, TQvTreeNode **node) const
{
    const TQvTreeView *tree = m_ctx.Tree();
    // The allowance of 16 is used only while the scroll bar has a range, i.e. while it can scroll.
    const int h = std::abs(tree->fontMetrics().height() / 2);
    const QScrollBar *vbar = tree->verticalScrollBar();
    const int v = vbar->minimum() != vbar->maximum() ? 16 : 0;
    const bool inside = point.x() >= 0 && point.x() <= tree->width() && point.y() >= 0 && point.y() <= tree->height();
    const bool band = inside && h + 10 < point.y() && point.y() < tree->height() - v - h;
    if (node)
        *node = band ? static_cast<TQvTreeNode *>(tree->itemAt(tree->viewport()->mapFrom(tree, point))) : nullptr;
    return band;
}

// Runs every 100 ms during a drag. It does nothing without a valid point or while an error report
// is open.
void TBrowserDragDrop::tmrScrollTimer()
{
    // Skipped while an error report is open.
    if (!m_treePointValid || ErrorReportOpen())
        return;
    Guarded("Scroll TreeView", [this] {
        TQvTreeView *tree = m_ctx.Tree();
        const QPoint p = m_treePoint;
        // Outside the tree, the expand wait is stopped and nothing scrolls.
        if (p.x() < 0 || p.x() > tree->width() || p.y() < 0 || p.y() > tree->height()) {
            tmrExpand->stop();
            return;
        }
        const int h = std::abs(tree->fontMetrics().height() / 2);
        QScrollBar *vbar = tree->verticalScrollBar();
        QScrollBar *hbar = tree->horizontalScrollBar();
        const int v = vbar->minimum() != vbar->maximum() ? 16 : 0;
        const int w = hbar->minimum() != hbar->maximum() ? 16 : 0;
        TQvTreeNode *node = nullptr;
        // The expand wait restarts only for a new node. Staying on the same node lets the running
        // one-second timer fire.
        if (TreeBand(p, &node)) {
            // A new node under the mouse starts the wait again.
            if (!tmrExpand->isActive() || node != m_expandNode) {
                m_expandNode = node;
                tmrExpand->start();
            }
        } else {
            tmrExpand->stop();
            m_expandNode = nullptr;
        }
        // With the numbers above, y below 17 scrolls up one step and y above 177 scrolls down one
        // step. Near the left or right edge the tree scrolls a whole page sideways.
        if (p.y() < h + 10)
            vbar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        if (p.y() > tree->height() - v - h)
            vbar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        if (p.x() < h)
            hbar->triggerAction(QAbstractSlider::SliderPageStepSub);
        if (p.x() > tree->width() - w - h)
            hbar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    });
}

// Fires after the mouse has rested on the same band node for one second, then rechecks the point
// and node.
void TBrowserDragDrop::tmrExpandTimer()
{
    if (ErrorReportOpen())
        return;
    Guarded("tmrExpand Timer", [this] {
        TQvTreeNode *node = nullptr;
        if (!m_treePointValid || !TreeBand(m_treePoint, &node) || !node)
            return;
        // Only nodes that have children or show an expand button are opened. The timer then stops,
        // so one rest opens one node.
        if (node->childCount() > 0 || node->HasButton()) {
            m_ctx.Tree()->expandItem(node);
            tmrExpand->stop();
            m_expandNode = nullptr;
        }
    });
}

// ---------------------------------------------------- files from outside

void TBrowserDragDrop::OutsideDrop(const QList<QUrl> &urls, const QString &folder, bool move)
{
    // Only local files are taken, as normalised paths; data without any gives nothing to do.
    QStringList paths;
    for (const QUrl &url : urls)
        if (url.isLocalFile())
            paths << NormalizePath(NativeNames::LocalPath(url));
    if (paths.isEmpty())
        return;
    // With a target folder, the files are copied there, or moved when `move` is set, through the
    // context.
    if (!folder.isEmpty()) {
        m_ctx.DropOutsideFiles(paths, folder, move);
        return;
    }
    // Dropped on the list itself: a picture opens in the paused show; the
    // browser goes to the first file and selects it.
    if (IsImageFileName(paths.first()))
        m_ctx.ViewDroppedPicture(paths.first());
    // Only the first path is used here; a picture is also opened in the viewer before the browser
    // goes to it.
    m_ctx.ShowFile(paths.first());
}
