#pragma once

#include "filesys/FSItem.h"
#include "filesys/FileSystem.h"

#include <QIcon>
#include <QMultiHash>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <functional>
#include <vector>

class QTimer;
class TQvTreeView;

// One folder of the tree, bound to its folder item. The caption, icons and
// expand button come from the item each time they are drawn; the node keeps
// its children in step with the item's subfolders by listening to it.
class TQvTreeNode : public QTreeWidgetItem {
public:
    static constexpr int kType = QTreeWidgetItem::UserType + 17;

    IFSItem *Item() const { return m_item.get(); }
    TQvTreeNode *ParentNode() const;
    TQvTreeNode *ChildNode(int i) const;
    TQvTreeView *TreeView() const;
    // The item's display name, or the node's own caption.
    QString Text() const;
    // A top node that names its folder itself ("Home"): its own caption and
    // icon, never renamed, and ordered by `rank` before nodes of rank 0.
    void SetOwnLook(const QString &caption, const QIcon &icon, int rank);
    bool HasOwnCaption() const { return !m_caption.isEmpty(); }
    int Rank() const { return m_rank; }
    // Whether the expand button is shown.
    bool HasButton() const;
    void SetHasButton(bool on);
    bool Cut() const { return m_cut; }
    // Greys the node (the browser's clipboard holds it for a move).
    void SetCut(bool cut);
    bool Deleting() const { return m_deleting; }

    QVariant data(int column, int role) const override;
    // Text from the caption editor (EditRole) is a rename request, never
    // stored; storing a caption directly is refused with an error box.
    void setData(int column, int role, const QVariant &value) override;
    // The order SortAll asks for.
    bool operator<(const QTreeWidgetItem &other) const override;

private:
    friend class TQvTreeView;
    TQvTreeNode(TQvTreeView *view, TIntf<IFSItem> item);
    ~TQvTreeNode() override;

    TQvTreeView *m_view;
    TIntf<IFSItem> m_item;
    QString m_caption;
    QIcon m_icon;
    int m_rank = 0;
    bool m_cut = false;
    bool m_deleting = false;
};

// The folder tree control: nodes bound to folder items, kept in step with
// them through the items' listeners. Captions change only by renaming items:
// the editor's text goes to the owner through renameRequested.
//
// User-interface thread only.
class TQvTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TQvTreeView(QWidget *parent = nullptr);
    ~TQvTreeView() override;

    // A node for the folder item as last child of `parent` (a root when
    // none), listening to the item.
    TQvTreeNode *AddFolderNode(TQvTreeNode *parent, TIntf<IFSItem> folder);
    // The same, in front of a sibling.
    TQvTreeNode *InsertFolderNode(TQvTreeNode *before, TIntf<IFSItem> folder);
    // Removes the node and its subtree; a parent left without children loses
    // its expand button.
    void DeleteNode(TQvTreeNode *node);

    // Sorts the roots, then the children of every node, with the comparison
    // (none: OnCompare when set, otherwise the captions by QvCompareCaptions).
    using TCompare = std::function<int(TQvTreeNode *a, TQvTreeNode *b)>;
    void SortAll(const TCompare &compare = {});

    TQvTreeNode *Selected() const;
    // Selects the node, or clears the selection for none.
    void SetSelected(TQvTreeNode *node);

    int RootCount() const;
    TQvTreeNode *RootNode(int i) const;
    // A folder may have a node in more than one place (under "Home" and under
    // "File System"): the shallowest of them, or none.
    TQvTreeNode *FindNode(const IFSItem *item) const;
    // Every node bound to the item.
    QList<TQvTreeNode *> FindNodes(const IFSItem *item) const;
    // Whether the node is still in the tree and bound to its item.
    bool IsBound(const TQvTreeNode *node) const;
    // The child of `parent` (a root when none) bound to the item, or none.
    TQvTreeNode *FindChildNode(TQvTreeNode *parent, const IFSItem *item) const;

    TQvTreeNode *DropTarget() const;
    // Highlights the node a drag would drop on (none clears it).
    void SetDropTarget(TQvTreeNode *node);

    // Delay of the change notification in milliseconds (0: at once). Quick
    // selection changes within the delay give one notification, for the last.
    int ChangeDelay() const { return m_changeDelay; }
    void SetChangeDelay(int ms);
    // Whether a delayed change notification is waiting.
    bool ChangePending() const;

    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool on) { m_readOnly = on; }
    // Opens the caption editor of the node; false when read-only or the item
    // cannot be renamed.
    bool StartRename(TQvTreeNode *node);
    bool IsEditing() const;

    // Decides the order of SortAll without an explicit comparison.
    TCompare OnCompare;

signals:
    // The selection changed (after ChangeDelay); none when it was cleared.
    void changed(TQvTreeNode *node);
    // A node is about to show its children (after they were loaded).
    void expanding(TQvTreeNode *node);
    // The caption editor closed with a new text; the owner checks it and
    // renames the item (the node follows through the item's events).
    void renameRequested(TQvTreeNode *node, const QString &newName);
    // A node and its subtree are about to go.
    void deletion(TQvTreeNode *node);

protected:
    // The item of the node was told about a child or its own removal.
    virtual void NodeEvent(TQvTreeNode *node, TFSEvent event, IFSItem *item);
    // Adds nodes for the subfolders the node's item already has loaded.
    void AddLoadedSubfolders(TQvTreeNode *node);
    // Inserts a node for `folder` below `parent` in identifier order.
    TQvTreeNode *InsertSorted(TQvTreeNode *parent, TIntf<IFSItem> folder);
    // Sets the button from whether the item may have subfolders.
    void UpdateButton(TQvTreeNode *node);
    // Whether a subfolder gets a node (all of them here).
    virtual bool ShowsFolder(IFSItem *folder) const;
    // A top node at the index, listening to the item.
    TQvTreeNode *InsertTopNode(int index, TIntf<IFSItem> folder);
    void Listen(TQvTreeNode *node);

    void keyPressEvent(QKeyEvent *event) override;

    // Stops listening to the node's item and those of its subtree.
    void Unbind(TQvTreeNode *node);

private:
    friend class TQvTreeNode;
    void OnCurrentChanged(QTreeWidgetItem *current);
    void OnDelayElapsed();
    int CompareNodes(const TQvTreeNode *a, const TQvTreeNode *b) const;

    QTimer *m_changeTimer;
    QMultiHash<const IFSItem *, TQvTreeNode *> m_nodes;
    TQvTreeNode *m_dropTarget = nullptr;
    TCompare m_sortCompare;
    int m_changeDelay = 0;
    bool m_readOnly = false;
};

// The folder tree of the browser and of the folder-choosing dialogs: one root
// per mounted file system (the disk and each open stealth drive), following
// mounts through the file-system registry. Children load when a node expands.
// The disk has two top nodes, as in a Linux file manager: "Home" (the user's
// home folder) and "File System" (its root "/"); a folder inside the home
// folder is reached under Home. Folders whose names begin with "." have no
// node unless ShowHidden is on.
class TDirTreeView : public TQvTreeView {
    Q_OBJECT
public:
    // Registers with the file-system registry, which must exist.
    explicit TDirTreeView(QWidget *parent = nullptr);
    ~TDirTreeView() override;

    // Expands down to the folder at the path (disk or stealth) and selects
    // it. Errors of the registry reach the caller; Exception "Unable to
    // change tree to path" when a node on the way is missing.
    void SelectPath(const QString &path);
    // Reloads the subfolders of every node whose folders are loaded, adding
    // nodes for new ones and removing nodes of those gone.
    void Refresh();
    // The root node of a file system (0 for the disk, a drive's number), or none.
    TQvTreeNode *RootOfFileSystem(int fileSystemId) const;
    // The "Home" node, or none (no home folder, or the disk is not mounted).
    TQvTreeNode *HomeNode() const;
    // The top node a folder is reached under: Home for the home folder and
    // what is inside it, else its file system's root node.
    TQvTreeNode *TopNodeFor(IFSItem *item) const;
    // Selects the parent node; from the Home node, the home folder's parent
    // under File System. False when there is none.
    bool SelectParentOf(TQvTreeNode *node);

    bool ShowHidden() const { return m_showHidden; }
    // Adds the nodes of hidden folders already loaded, or removes them (but
    // not those on the way to the selected node).
    void SetShowHidden(bool on);
    // Loads the node's subfolders now (what expanding does).
    void LoadChildren(TQvTreeNode *node);
    // Expands the node, which loads its subfolders; an open node loads them again.
    void Open(TQvTreeNode *node);

protected:
    bool ShowsFolder(IFSItem *folder) const override;

private:
    void OnMount(TMountEvent event, IFSItem *root);
    void AddDiskTopNodes(IFSItem *root);
    void RefreshNode(TQvTreeNode *node);
    void AddHiddenNodes(TQvTreeNode *node);
    void CollectHiddenNodes(TQvTreeNode *node, std::vector<TQvTreeNode *> &out) const;

    bool m_showHidden = false;
};
