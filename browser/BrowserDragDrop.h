#pragma once

#include "browser/BrowserContext.h"
#include <QMimeData>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QDrag;
class QDropEvent;
class QMimeData;
class QTimer;
class QWidget;
class TQvTreeNode;

// Drag and drop of the browser window: items of the list and folders of the
// tree dragged inside the window (Ctrl copies, a right-button drag asks
// Copy/Move/Cancel), the tree's auto-scroll and auto-expand while dragging,
// files dropped from other programs, and the selected files offered to other
// programs (Alt and the left button; never from a stealth drive).
//
// The window's own drags carry their sources in a private format with a token
// of this window, so a drag from another run of the program counts as coming
// from outside. Every drop goes through the file commands and so through the
// controller's checks (a folder never goes into itself).
class TBrowserDragDrop : public QObject {
    Q_OBJECT
public:
    explicit TBrowserDragDrop(IBrowserContext &context);
    ~TBrowserDragDrop() override;

    // The private format of the window's own drags.
    static const QString kMimeType;

    enum TDragSource { dsNone = 0, dsList = 1, dsPreview = 2, dsTree = 3 };

    // ---- the drag data (owned by the caller)
    // The selected items of the list; none when an item may not be copied.
    QMimeData *ListDragData(bool rightButton, TDragSource source = dsList);
    // A folder of the tree.
    QMimeData *TreeDragData(const QString &folderPath);
    // The selected files for other programs; none from a stealth drive.
    QMimeData *OutsideDragData();

    // ---- starting drags (what the mouse does)
    bool StartListDrag(bool rightButton, TDragSource source = dsList);
    bool StartTreeDrag();
    bool StartOutsideDrag();

    // How a started drag runs. QDrag::exec by default; tests replace it,
    // since a system drag cannot run without a display.
    using TDragRunner = std::function<Qt::DropAction(QDrag &drag, Qt::DropActions actions)>;
    static void SetDragRunner(TDragRunner runner);

    // ---- state
    QString TreeDragPath;
    // 1 during a right-button drag from the list.
    int ListTag = 0;
    // The folder a right-button drop asked about (popFileOp, popListViewDrop).
    QString DropFolder;
    bool DragRunning() const { return m_dragRunning; }

    QTimer *tmrScroll = nullptr;
    QTimer *tmrExpand = nullptr;
    // The mouse over the tree (tree coordinates) while a drag is over it.
    void SetTreeDragPoint(const QPoint &point);
    void tmrScrollTimer();
    void tmrExpandTimer();

    // Files from other programs: into a folder (Shift moves), or, with no
    // folder, go to the first file's folder and select it.
    void OutsideDrop(const QList<QUrl> &urls, const QString &folder, bool move);
    // A drag of this window's selected items, from the list or the preview.
    bool IsSelectionDrag(const QMimeData *data) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TDragInfo {
        bool own = false;        // a drag of this window
        TDragSource source = dsNone;
        bool rightButton = false;
        QStringList paths;
        bool outside = false;    // local files from another program
        QList<QUrl> urls;
    };
    // What a drag's data holds, kept for the data the last call read.
    const TDragInfo &Info(const QMimeData *data) const;
    TDragInfo ReadInfo(const QMimeData *data) const;
    QString Token() const;
    Qt::DropAction RunDrag(QMimeData *data, Qt::DropActions actions, Qt::DropAction defaultAction);

    bool ListMouse(QWidget *viewport, QEvent *event);
    bool TreeMouse(QEvent *event);
    // `pos` in the viewport's coordinates.
    bool ListDragEvent(QWidget *viewport, QEvent *event, const QPoint &pos);
    bool TreeDragEvent(QEvent *event);
    // The folder a list drop at the point would go into, or empty.
    QString ListDropFolder(QWidget *viewport, const QPoint &pos, const TDragInfo &info) const;
    // The node a tree drop at the point would go on, or none.
    TQvTreeNode *TreeDropNode(const QPoint &pos, const TDragInfo &info) const;
    bool TreeBand(const QPoint &point, TQvTreeNode **node) const;
    void DropDone();

    IBrowserContext &m_ctx;
    QPoint m_pressPos;
    Qt::MouseButton m_pressButton = Qt::NoButton;
    Qt::KeyboardModifiers m_pressModifiers;
    bool m_dragRunning = false;
    bool m_passContextMenu = false;
    bool m_contextMenuPending = false;
    QPoint m_contextMenuPos;
    QWidget *m_contextMenuViewport = nullptr;
    QPoint m_treePoint;
    bool m_treePointValid = false;
    TQvTreeNode *m_expandNode = nullptr;
    mutable QPointer<const QMimeData> m_infoData;
    mutable TDragInfo m_info;
};
