/*
 * Shows folders as a tree whose nodes each wrap one file-system item and follow that item through
 * a listener. TQvTreeView keeps a multi-map from item to nodes: Listen adds a pair and a listener,
 * Unbind marks a node deleting, drops its pairs and listeners for the whole subtree, and
 * DeleteNode emits deletion, unbinds, then deletes. Listener events add or remove child nodes in
 * id order. TDirTreeView acquires the file system singleton, hears mounts and unmounts to build or
 * drop top nodes (Home and File System for the disk), loads subfolders when a node expands, and
 * adds or removes hidden folders, selects a path or reloads loaded folders on request.
 */
#include "widgets/DirTreeView.h"

#include "filesys/FileSystem.h"
#include "base/Exceptions.h"
#include "base/Messages.h"
#include "widgets/BrowserIcons.h"
#include "widgets/HiddenNames.h"
#include "widgets/QvListView.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace {

// Orders two items by their id lists; any exception counts as equal, so InsertSorted then places
// the new folder before that sibling instead of failing.
int IdCompare(IFSItem *a, IFSItem *b)
{
    try {
        return a->GetIdList().Compare(b->GetIdList());
    } catch (...) {
        return 0;
    }
}

} // namespace

// ====================================================================== node

TQvTreeNode::TQvTreeNode(TQvTreeView *view, TIntf<IFSItem> item)
    : QTreeWidgetItem(kType), m_view(view), m_item(std::move(item))
{
    // Every node starts renamable and draggable; SetOwnLook takes both away from nodes with their
    // own caption.
    setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
             Qt::ItemIsDropEnabled);
}

TQvTreeNode::~TQvTreeNode() = default;

TQvTreeNode *TQvTreeNode::ParentNode() const { return static_cast<TQvTreeNode *>(parent()); }

TQvTreeNode *TQvTreeNode::ChildNode(int i) const { return static_cast<TQvTreeNode *>(child(i)); }

TQvTreeView *TQvTreeNode::TreeView() const { return m_view; }

QString TQvTreeNode::Text() const
{
    // A caption set through SetOwnLook wins over the item's display name; a node without an item
    // has empty text.
    if (!m_caption.isEmpty())
        return m_caption;
    return m_item ? m_item->GetDisplayName() : QString();
}

void TQvTreeNode::SetOwnLook(const QString &caption, const QIcon &icon, int rank)
{
    m_caption = caption;
    m_icon = icon;
    m_rank = rank;
    // Own-look nodes such as Home and File System can be neither renamed nor dragged.
    setFlags(flags() & ~(Qt::ItemIsEditable | Qt::ItemIsDragEnabled));
    emitDataChanged();
}

bool TQvTreeNode::HasButton() const
{
    // The expander shows when children exist or when the policy forces it, which UpdateButton sets
    // from faHasSubfolders before any child is loaded.
    return childCount() > 0 || childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

void TQvTreeNode::SetHasButton(bool on)
{
    setChildIndicatorPolicy(on ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void TQvTreeNode::SetCut(bool cut)
{
    if (cut == m_cut)
        return;
    m_cut = cut;
    emitDataChanged();
}

QVariant TQvTreeNode::data(int column, int role) const
{
    // Only column 0 of a node with an item gets computed data; everything else is Qt's stored
    // data.
    if (column != 0 || !m_item)
        return QTreeWidgetItem::data(column, role);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return Text();
    case Qt::DecorationRole: {
        // Selected nodes get the open icon too, not just expanded ones.
        const bool open = isSelected() || isExpanded();
        // An item with a parent falls back to the folder icon, a parentless one (a mount's root)
        // to the drive icon.
        const bool folder = m_item->GetParent().get() != nullptr;
        QIcon icon = !m_icon.isNull()
                         ? m_icon
                         : IconOrStandard(open ? m_item->GetOpenIconIndex() : m_item->GetIconIndex(),
                                          folder ? QStyle::SP_DirIcon : QStyle::SP_DriveHDIcon);
        // A cut node shows its 16x16 disabled pixmap, greyed like its text below.
        if (m_cut)
            icon = QIcon(icon.pixmap(QSize(16, 16), QIcon::Disabled));
        return icon;
    }
    case Qt::ForegroundRole:
        if (m_cut)
            return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        return {};
    case Qt::BackgroundRole:
        // SetDropTarget repaints both the old and the new target, so only the current one carries
        // the highlight.
        if (m_view && m_view->DropTarget() == this)
            return QApplication::palette().brush(QPalette::Highlight);
        return {};
    default:
        return QTreeWidgetItem::data(column, role);
    }
}

void TQvTreeNode::setData(int column, int role, const QVariant &value)
{
    // Other columns and roles are stored as Qt stores them.
    if (column != 0 || (role != Qt::EditRole && role != Qt::DisplayRole)) {
        QTreeWidgetItem::setData(column, role, value);
        return;
    }
    if (!m_view || !m_item)
        return;
    if (role == Qt::DisplayRole) {
        // Only the caption editor may change a caption, and only by renaming
        // the item; storing a text directly is a programming error.
        TMessageRequest box;
        box.kind = TMsgKind::Error;
        box.caption = QStringLiteral("TVN_SETDISPINFO");
        box.text = QStringLiteral("Invalid Function Call");
        box.beep = mbExclamationBeep;
        MessageBox(box);
        return;
    }
    // The editor's text asks the owner to rename the item.
    const QString text = value.toString();
    // An edit committed unchanged sends no rename request.
    if (text == m_item->GetDisplayName())
        return;
    // The view and item are copied to locals because the owner's slot may delete this node; after
    // the emit only the locals are used.
    TQvTreeView *view = m_view;
    TIntf<IFSItem> item = m_item;
    // The owner renames the item; the node changes only through the item's new display name, never
    // by storing the text.
    emit view->renameRequested(this, text);
    // The owner may have removed the node meanwhile.
    for (TQvTreeNode *still : view->FindNodes(item.get()))
        still->emitDataChanged();
}

bool TQvTreeNode::operator<(const QTreeWidgetItem &other) const
{
    // Items of another type, or a node without a view, fall back to Qt's text comparison.
    if (other.type() != kType || !m_view)
        return QTreeWidgetItem::operator<(other);
    const auto &that = static_cast<const TQvTreeNode &>(other);
    // Nodes with their own place (Home, File System) keep it.
    if (m_rank != that.m_rank)
        return m_rank < that.m_rank;
    // Within one rank the view decides: the comparer SortAll installed, else caption order.
    return m_view->CompareNodes(this, &that) < 0;
}

// ====================================================================== view

TQvTreeView::TQvTreeView(QWidget *parent) : QTreeWidget(parent), m_changeTimer(new QTimer(this))
{
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Editors open only through StartRename (F2 or a call), never from clicks.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
    setExpandsOnDoubleClick(true);
    // Single shot: every change of the current item restarts the delay, so a quick run of arrow
    // keys reports changed once, for the node current when the timer fires.
    m_changeTimer->setSingleShot(true);
    connect(m_changeTimer, &QTimer::timeout, this, &TQvTreeView::OnDelayElapsed);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { OnCurrentChanged(current); });
    resize(121, 97);
}

TQvTreeView::~TQvTreeView()
{
    // The timer stops first so no delayed changed fires during teardown; unbinding then removes
    // every listener so no item calls into a destroyed view.
    m_changeTimer->stop();
    for (int i = 0; i < topLevelItemCount(); ++i)
        Unbind(static_cast<TQvTreeNode *>(topLevelItem(i)));
}

void TQvTreeView::Listen(TQvTreeNode *node)
{
    IFSItem *item = node->Item();
    // A multi-map, since one item can have several nodes, e.g. a folder under Home and again under
    // File System.
    m_nodes.insert(item, node);
    // The listener may outlive the view; the guarded pointer turns null then and the callback
    // returns.
    QPointer<TQvTreeView> view(this);
    item->AddListener(node, [view, node, item](TFSEvent event, IFSItem *child) {
        // A call for a node that is gone or going is ignored.
        if (!view || !view->m_nodes.contains(item, node) || node->Deleting())
            return;
        view->NodeEvent(node, event, child);
    });
}

void TQvTreeView::Unbind(TQvTreeNode *node)
{
    // The deleting flag stops a second unbind and makes the node's listener ignore events from now
    // on.
    if (!node || node->m_deleting)
        return;
    node->m_deleting = true;
    // Children are unbound first, recursively, so the whole subtree stops listening before Qt
    // deletes it.
    for (int i = 0; i < node->childCount(); ++i)
        Unbind(node->ChildNode(i));
    if (IFSItem *item = node->Item()) {
        m_nodes.remove(item, node);
        // A failing RemoveListener is swallowed so unbinding of the rest continues.
        try {
            item->RemoveListener(node);
        } catch (...) {
        }
    }
    // The drop target must not keep pointing at a node about to be deleted.
    if (m_dropTarget == node)
        m_dropTarget = nullptr;
}

void TQvTreeView::UpdateButton(TQvTreeNode *node)
{
    bool has = false;
    try {
        // An exception leaves the expander off.
        has = node->Item()->GetAttributes(faHasSubfolders) != 0;
    } catch (...) {
    }
    node->SetHasButton(has);
}

TQvTreeNode *TQvTreeView::AddFolderNode(TQvTreeNode *parent, TIntf<IFSItem> folder)
{
    if (!folder)
        return nullptr;
    auto *node = new TQvTreeNode(this, std::move(folder));
    if (parent)
        parent->addChild(node);
    else
        addTopLevelItem(node);
    UpdateButton(node);
    Listen(node);
    return node;
}

TQvTreeNode *TQvTreeView::InsertTopNode(int index, TIntf<IFSItem> folder)
{
    if (!folder)
        return nullptr;
    auto *node = new TQvTreeNode(this, std::move(folder));
    // The index is clamped: 5 with two top nodes inserts at 2, a negative index at 0.
    insertTopLevelItem(qBound(0, index, topLevelItemCount()), node);
    UpdateButton(node);
    Listen(node);
    return node;
}

// The base view shows every folder; TDirTreeView filters hidden ones.
bool TQvTreeView::ShowsFolder(IFSItem *) const { return true; }

TQvTreeNode *TQvTreeView::InsertFolderNode(TQvTreeNode *before, TIntf<IFSItem> folder)
{
    // With no node to insert before, the folder is appended at top level.
    if (!before)
        return AddFolderNode(nullptr, std::move(folder));
    if (!folder)
        return nullptr;
    auto *node = new TQvTreeNode(this, std::move(folder));
    // The new node takes the index of before, which moves down one.
    if (QTreeWidgetItem *p = before->parent())
        p->insertChild(p->indexOfChild(before), node);
    else
        insertTopLevelItem(indexOfTopLevelItem(before), node);
    UpdateButton(node);
    Listen(node);
    return node;
}

TQvTreeNode *TQvTreeView::InsertSorted(TQvTreeNode *parent, TIntf<IFSItem> folder)
{
    // Siblings under parent, or the top nodes when parent is null.
    const int n = parent ? parent->childCount() : topLevelItemCount();
    auto childAt = [&](int i) {
        return static_cast<TQvTreeNode *>(parent ? parent->child(i) : topLevelItem(i));
    };
    // Folders usually arrive in order: check the end first.
    if (n == 0 || IdCompare(childAt(n - 1)->Item(), folder.get()) < 0)
        return AddFolderNode(parent, std::move(folder));
    // Otherwise the folder goes before the first sibling not less than it: siblings A, C, D and
    // new B fail the end check on D, the loop stops at C, and B lands between A and C.
    for (int i = 0; i < n; ++i)
        if (IdCompare(childAt(i)->Item(), folder.get()) >= 0)
            return InsertFolderNode(childAt(i), std::move(folder));
    // Reached only when the loop's comparisons disagree with the end check; the folder is
    // appended.
    return AddFolderNode(parent, std::move(folder));
}

void TQvTreeView::AddLoadedSubfolders(TQvTreeNode *node)
{
    // Null while the item's folders were never loaded; nothing is loaded here, only already loaded
    // folders get nodes.
    const TFSItemList *folders = node->Item()->GetFolders();
    if (!folders)
        return;
    for (int i = 0; i < folders->Count(); ++i) {
        IFSItem *sub = folders->Item(i);
        // Skips folders that already have a node under this parent and those the view hides.
        if (FindChildNode(node, sub) || !ShowsFolder(sub))
            continue;
        // Recursion gives the new node its own loaded subfolders, so an already loaded subtree
        // appears at once.
        if (TQvTreeNode *child = InsertSorted(node, TIntf<IFSItem>(sub)))
            AddLoadedSubfolders(child);
    }
}

void TQvTreeView::NodeEvent(TQvTreeNode *node, TFSEvent event, IFSItem *item)
{
    switch (event) {
    case feFolderAdded:
        // A repeated add event for the same child finds its node and is ignored.
        if (item && !FindChildNode(node, item) && ShowsFolder(item)) {
            if (TQvTreeNode *child = InsertSorted(node, TIntf<IFSItem>(item)))
                AddLoadedSubfolders(child);
        }
        break;
    case feFolderRemoved:
        // Only a removal without a child item, meaning the node's own folder, deletes the node; a
        // removal naming a child is ignored here.
        if (!item)
            DeleteNode(node);
        break;
    default:
        break;
    }
}

void TQvTreeView::DeleteNode(TQvTreeNode *node)
{
    if (!node || node->m_deleting)
        return;
    // Slots of deletion still see the node bound and in place.
    emit deletion(node);
    Unbind(node);
    // When the node is its parent's only child, the parent collapses and loses its expander.
    if (QTreeWidgetItem *parent = node->parent(); parent && parent->childCount() == 1) {
        parent->setExpanded(false);
        static_cast<TQvTreeNode *>(parent)->SetHasButton(false);
    }
    delete node; // takes it out of the tree, children included
}

int TQvTreeView::CompareNodes(const TQvTreeNode *a, const TQvTreeNode *b) const
{
    auto *x = const_cast<TQvTreeNode *>(a);
    auto *y = const_cast<TQvTreeNode *>(b);
    // A throwing comparer counts as equal, so a sort never aborts.
    try {
        if (m_sortCompare)
            return m_sortCompare(x, y);
        return QvCompareCaptions(x->Text(), y->Text());
    } catch (...) {
        return 0;
    }
}

void TQvTreeView::SortAll(const TCompare &compare)
{
    // The comparer lives only for this sort, read by operator< through CompareNodes; outside
    // SortAll nodes compare by caption.
    m_sortCompare = compare ? compare : OnCompare;
    // The model's sort keeps expansion, selection and the current node.
    sortItems(0, Qt::AscendingOrder);
    m_sortCompare = nullptr;
}

TQvTreeNode *TQvTreeView::Selected() const
{
    QTreeWidgetItem *cur = currentItem();
    // A current item counts only if selected; current but unselected gives null.
    return cur && cur->isSelected() ? static_cast<TQvTreeNode *>(cur) : nullptr;
}

void TQvTreeView::SetSelected(TQvTreeNode *node)
{
    if (node) {
        setCurrentItem(node);
        scrollToItem(node);
    } else {
        clearSelection();
        setCurrentItem(nullptr);
    }
}

int TQvTreeView::RootCount() const { return topLevelItemCount(); }

TQvTreeNode *TQvTreeView::RootNode(int i) const { return static_cast<TQvTreeNode *>(topLevelItem(i)); }

TQvTreeNode *TQvTreeView::FindNode(const IFSItem *item) const
{
    TQvTreeNode *best = nullptr;
    int bestDepth = 0;
    // Walks every node registered for the item.
    for (auto it = m_nodes.constFind(item); it != m_nodes.cend() && it.key() == item; ++it) {
        int depth = 0;
        for (QTreeWidgetItem *p = it.value()->parent(); p; p = p->parent())
            ++depth;
        // The shallowest node wins, the first found on ties: a folder at depth 1 under Home beats
        // the same folder at depth 3 under File System.
        if (!best || depth < bestDepth) {
            best = it.value();
            bestDepth = depth;
        }
    }
    return best;
}

QList<TQvTreeNode *> TQvTreeView::FindNodes(const IFSItem *item) const { return m_nodes.values(item); }

bool TQvTreeView::IsBound(const TQvTreeNode *node) const
{
    // True while the item still maps to this node; Unbind removes the pair.
    return node && m_nodes.contains(node->Item(), const_cast<TQvTreeNode *>(node));
}

TQvTreeNode *TQvTreeView::FindChildNode(TQvTreeNode *parent, const IFSItem *item) const
{
    // Only the item's own nodes are searched, not all children of parent; a null parent finds a
    // top node.
    for (auto it = m_nodes.constFind(item); it != m_nodes.cend() && it.key() == item; ++it)
        if (it.value()->ParentNode() == parent)
            return it.value();
    return nullptr;
}

TQvTreeNode *TQvTreeView::DropTarget() const { return m_dropTarget; }

void TQvTreeView::SetDropTarget(TQvTreeNode *node)
{
    // Both old and new targets repaint, since BackgroundRole reads the target.
    if (node == m_dropTarget)
        return;
    TQvTreeNode *old = m_dropTarget;
    m_dropTarget = node;
    if (old)
        old->emitDataChanged();
    if (node)
        node->emitDataChanged();
}

void TQvTreeView::SetChangeDelay(int ms)
{
    // A negative delay is treated as zero, which reports changes at once.
    m_changeDelay = qMax(0, ms);
}

bool TQvTreeView::ChangePending() const { return m_changeTimer->isActive(); }

void TQvTreeView::OnCurrentChanged(QTreeWidgetItem *current)
{
    // With a delay OnDelayElapsed reports later; each new change restarts the timer.
    if (m_changeDelay > 0) {
        m_changeTimer->start(m_changeDelay);
        return;
    }
    // A pending delayed report is cancelled so it cannot follow with a stale node.
    m_changeTimer->stop();
    emit changed(static_cast<TQvTreeNode *>(current));
}

void TQvTreeView::OnDelayElapsed()
{
    // The node selected last, looked up now: one deleted meanwhile is never
    // handed out.
    emit changed(static_cast<TQvTreeNode *>(currentItem()));
}

bool TQvTreeView::StartRename(TQvTreeNode *node)
{
    // Refused in read-only mode, for nodes being deleted and for own-look nodes.
    if (!node || m_readOnly || node->Deleting() || node->HasOwnCaption())
        return false;
    try {
        // An exception counts as not renamable.
        if (!node->Item()->GetAttributes(faCanRename))
            return false;
    } catch (...) {
        return false;
    }
    scrollToItem(node);
    setCurrentItem(node);
    // editItem opens the editor despite NoEditTriggers; committing it reaches setData with
    // EditRole, which asks for the rename.
    editItem(node, 0);
    // True only when an editor actually opened.
    return state() == QAbstractItemView::EditingState;
}

bool TQvTreeView::IsEditing() const { return state() == QAbstractItemView::EditingState; }

void TQvTreeView::keyPressEvent(QKeyEvent *event)
{
    // While an editor is open, or with a modifier held, F2 takes Qt's normal path.
    if (!IsEditing() && event->key() == Qt::Key_F2 && event->modifiers() == Qt::NoModifier) {
        StartRename(Selected());
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// ====================================================================== folder tree

TDirTreeView::TDirTreeView(QWidget *parent) : TQvTreeView(parent)
{
    connect(this, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem *item) { LoadChildren(static_cast<TQvTreeNode *>(item)); });
    // Acquire must come before Instance; the destructor balances it with Release once the listener
    // is gone.
    TFileSystem::Acquire();
    // Hears every file system already mounted at once.
    TFileSystem::Instance()->AddListener(this, [this](TMountEvent event, IFSItem *root) { OnMount(event, root); });
}

TDirTreeView::~TDirTreeView()
{
    // The mount listener goes first so no event arrives mid-teardown; the base destructor's later
    // unbind finds every top node marked deleting and returns.
    if (TFileSystem *fs = TFileSystem::Instance())
        fs->RemoveListener(this);
    for (int i = 0; i < topLevelItemCount(); ++i)
        Unbind(static_cast<TQvTreeNode *>(topLevelItem(i)));
    TFileSystem::Release();
}

namespace {

// Top nodes of the disk, before every stealth drive.
constexpr int kHomeRank = -2;
constexpr int kFileSystemRank = -1;

// The home folder's item, walked down from the disk's root; none when the
// home folder is the root itself or cannot be reached.
TIntf<IFSItem> HomeItem(IFSItem *diskRoot)
{
    // cleanPath drops doubled and trailing slashes; a relative home path gives no Home node.
    const QString home = QDir::cleanPath(Paths::HomeFolder());
    if (!home.startsWith(QLatin1Char('/')))
        return {};
    const QStringList parts = home.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A home of "/" splits into no parts: the root itself, so no Home node.
    if (parts.isEmpty())
        return {};
    TIntf<IFSItem> item(diskRoot);
    try {
        for (const QString &part : parts) {
            // Walks one name at a time, e.g. /home/user goes root, home, user; a missing part, a
            // non-folder or an exception gives none.
            item = item->FindChild(part);
            if (!item || !item->GetAttributes(faFolder))
                return {};
        }
    } catch (...) {
        return {};
    }
    return item;
}

} // namespace

TQvTreeNode *TDirTreeView::RootOfFileSystem(int fileSystemId) const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        auto *node = static_cast<TQvTreeNode *>(topLevelItem(i));
        // The Home node shares the disk's file system id, so it is skipped; nodes being deleted
        // are skipped too.
        if (!node->Deleting() && node->Rank() != kHomeRank && node->Item()->GetFileSystemId() == fileSystemId)
            return node;
    }
    return nullptr;
}

TQvTreeNode *TDirTreeView::HomeNode() const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        auto *node = static_cast<TQvTreeNode *>(topLevelItem(i));
        if (!node->Deleting() && node->Rank() == kHomeRank)
            return node;
    }
    return nullptr;
}

TQvTreeNode *TDirTreeView::TopNodeFor(IFSItem *item) const
{
    if (!item)
        return nullptr;
    // Only disk items can lie under Home: walking up the parents, meeting Home's folder picks
    // Home, so items below the home folder open under Home, not File System.
    if (TQvTreeNode *home = HomeNode(); home && item->GetFileSystemId() == 0) {
        for (TIntf<IFSItem> p(item); p; p = p->GetParent())
            if (p.get() == home->Item())
                return home;
    }
    // Otherwise the file system's own top node, or null when it has none.
    return RootOfFileSystem(item->GetFileSystemId());
}

void TDirTreeView::AddDiskTopNodes(IFSItem *root)
{
    // Home first, then File System, then the drives in mount order.
    TIntf<IFSItem> home = HomeItem(root);
    // Home takes index 0, File System then index 1, or 0 when Home is not added.
    int at = 0;
    // Home is added only once, and not at all when HomeItem gives none.
    if (home && !HomeNode()) {
        if (TQvTreeNode *node = InsertTopNode(at++, home)) {
            node->SetOwnLook(QStringLiteral("Home"),
                             QIcon::fromTheme(QStringLiteral("user-home"), style()->standardIcon(QStyle::SP_DirHomeIcon)),
                             kHomeRank);
            AddLoadedSubfolders(node);
        }
    }
    if (TQvTreeNode *node = InsertTopNode(at, TIntf<IFSItem>(root))) {
        node->SetOwnLook(QStringLiteral("File System"),
                         QIcon::fromTheme(QStringLiteral("drive-harddisk"), style()->standardIcon(QStyle::SP_DriveHDIcon)),
                         kFileSystemRank);
        AddLoadedSubfolders(node);
    }
}

void TDirTreeView::OnMount(TMountEvent event, IFSItem *root)
{
    if (!root)
        return;
    if (event == meMounted) {
        // A root already shown as a top node is not added twice.
        if (FindChildNode(nullptr, root))
            return;
        // The disk (file system 0, parentless root) gets Home and File System; any other mount
        // gets one plain top node.
        if (root->GetFileSystemId() == 0 && !root->GetParent()) {
            AddDiskTopNodes(root);
        } else if (TQvTreeNode *node = AddFolderNode(nullptr, TIntf<IFSItem>(root))) {
            AddLoadedSubfolders(node);
        }
    } else if (event == meUnmounted) {
        // Every top node of the file system goes: the disk's Home as well.
        const int id = root->GetFileSystemId();
        // Gathered first, because deleting top nodes while counting them would shift the indexes.
        std::vector<TQvTreeNode *> gone;
        for (int i = 0; i < topLevelItemCount(); ++i) {
            auto *node = RootNode(i);
            // Matching the root itself also catches its node while deleting; the id match catches
            // the disk's Home too.
            if (node->Item() == root || (!node->Deleting() && node->Item()->GetFileSystemId() == id))
                gone.push_back(node);
        }
        for (TQvTreeNode *node : gone)
            DeleteNode(node);
    }
}

// Hidden folders show only while m_showHidden is on.
bool TDirTreeView::ShowsFolder(IFSItem *folder) const { return m_showHidden || !IsHiddenItem(folder); }

void TDirTreeView::AddHiddenNodes(TQvTreeNode *node)
{
    // The children first: those added now already carry their loaded subfolders.
    std::vector<TQvTreeNode *> children;
    for (int i = 0; i < node->childCount(); ++i)
        children.push_back(node->ChildNode(i));
    for (TQvTreeNode *child : children)
        AddHiddenNodes(child);
    // Adds the now shown folders among those already loaded.
    AddLoadedSubfolders(node);
}

void TDirTreeView::CollectHiddenNodes(TQvTreeNode *node, std::vector<TQvTreeNode *> &out) const
{
    for (int i = 0; i < node->childCount(); ++i) {
        TQvTreeNode *child = node->ChildNode(i);
        // A hidden child is collected whole and not descended into.
        if (!ShowsFolder(child->Item()))
            out.push_back(child); // its subtree goes with it
        else
            CollectHiddenNodes(child, out);
    }
}

void TDirTreeView::SetShowHidden(bool on)
{
    // Setting the same value again does nothing.
    if (on == m_showHidden)
        return;
    m_showHidden = on;
    // Updates stay off while many nodes change and come back at the end.
    setUpdatesEnabled(false);
    // The roots are copied up front because deleting nodes changes the top-level list.
    std::vector<TQvTreeNode *> roots;
    for (int i = 0; i < topLevelItemCount(); ++i)
        roots.push_back(RootNode(i));
    if (on) {
        for (TQvTreeNode *root : roots)
            AddHiddenNodes(root);
    } else {
        std::vector<TQvTreeNode *> hidden;
        for (TQvTreeNode *root : roots)
            CollectHiddenNodes(root, hidden);
        // The selected folder stays reachable, even inside a hidden one.
        TQvTreeNode *selected = Selected();
        // Hidden nodes on the selected node's chain of parents stay: with .cache/x selected,
        // .cache is kept.
        for (TQvTreeNode *node : hidden) {
            bool onTheWay = false;
            for (QTreeWidgetItem *n = selected; n && !onTheWay; n = n->parent())
                onTheWay = n == node;
            if (!onTheWay)
                DeleteNode(node);
        }
    }
    setUpdatesEnabled(true);
}

bool TDirTreeView::SelectParentOf(TQvTreeNode *node)
{
    if (!node)
        return false;
    // A node below the top simply selects its parent.
    if (TQvTreeNode *parent = node->ParentNode()) {
        SetSelected(parent);
        return true;
    }
    // Of the top nodes only Home can go up: its folder's parent opens through SelectPath, under
    // the file system's top node, and throws as SelectPath does.
    if (node != HomeNode())
        return false;
    const TIntf<IFSItem> up = node->Item()->GetParent();
    if (!up)
        return false;
    SelectPath(up->GetPath());
    return true;
}

void TDirTreeView::LoadChildren(TQvTreeNode *node)
{
    if (!node || node->Deleting())
        return;
    setUpdatesEnabled(false);
    try {
        // Should loading fire feFolderAdded, NodeEvent adds those nodes already;
        // AddLoadedSubfolders skips them through FindChildNode.
        node->Item()->LoadFolders();
    } catch (...) {
        // An unreadable folder just shows no children.
    }
    // The load may have removed the node; only a still bound node gets children and the expanding
    // signal.
    if (IsBound(node)) {
        AddLoadedSubfolders(node);
        // The expander now follows the real children, so an empty folder loses it.
        node->SetHasButton(node->childCount() > 0);
        emit expanding(node);
    }
    setUpdatesEnabled(true);
}

// An already expanded node gets no itemExpanded again, so it loads directly; otherwise expanding
// triggers the load.
void TDirTreeView::Open(TQvTreeNode *node)
{
    // Expanding loads the children through itemExpanded.
    if (node->isExpanded())
        LoadChildren(node);
    else
        node->setExpanded(true);
}

void TDirTreeView::SelectPath(const QString &path)
{
    // Every failure throws an Exception with this one text.
    const QString failure = QStringLiteral("Unable to change tree to path");
    TFileSystem *fs = TFileSystem::Instance();
    if (!fs)
        throw Exception(failure);
    TIntf<IFSItem> item = fs->FindItem(path);
    // Home for items below the home folder, else the file system's top node.
    TQvTreeNode *node = TopNodeFor(item.get());
    if (!node)
        throw Exception(failure);
    // The way down from the top node's folder to the item.
    std::vector<TIntf<IFSItem>> chain;
    // Collects the item and its parents up to the top node's folder: /home/user/a/b under Home
    // gives b, a, user; dropping user leaves the way down read from the back, a first.
    for (TIntf<IFSItem> p = item; p; p = p->GetParent()) {
        chain.push_back(p);
        if (p.get() == node->Item())
            break;
    }
    // Reaching a parentless item without meeting the top node's folder fails.
    if (chain.back().get() != node->Item())
        throw Exception(failure);
    chain.pop_back();
    // Each level is opened so its children load before the next lookup.
    Open(node);
    while (!chain.empty()) {
        TQvTreeNode *child = FindChildNode(node, chain.back().get());
        // A hidden folder asked for by its path gets its node all the same.
        if (!child && !ShowsFolder(chain.back().get()) && chain.back()->GetAttributes(faFolder)) {
            const TFSItemList *folders = node->Item()->GetFolders();
            // Only a folder among the parent's loaded folders gets its node added.
            if (folders && folders->IndexOfItem(chain.back().get()) >= 0)
                child = InsertSorted(node, chain.back());
        }
        if (!child)
            throw Exception(failure);
        chain.pop_back();
        node = child;
        Open(node);
    }
    SetSelected(node);
}

void TDirTreeView::RefreshNode(TQvTreeNode *node)
{
    IFSItem *item = node->Item();
    // Folders never loaded are left alone; they load when expanded.
    if (!item->GetFoldersLoaded())
        return;
    try {
        item->ReloadFolders();
    } catch (...) {
    }
    if (!IsBound(node))
        return; // the reload took the folder away
    AddLoadedSubfolders(node);
    // After missing nodes are added, each child whose item is still listed is refreshed
    // recursively; the rest are deleted.
    const TFSItemList *folders = item->GetFolders();
    std::vector<TQvTreeNode *> children;
    // Copied because DeleteNode changes the child list during the walk.
    for (int i = 0; i < node->childCount(); ++i)
        children.push_back(node->ChildNode(i));
    for (TQvTreeNode *child : children) {
        if (!IsBound(child))
            continue; // went during the reload
        if (folders && folders->IndexOfItem(child->Item()) >= 0)
            RefreshNode(child);
        else
            DeleteNode(child);
    }
}

void TDirTreeView::Refresh()
{
    setUpdatesEnabled(false);
    // Copied, since a refresh can delete top nodes.
    std::vector<TQvTreeNode *> roots;
    for (int i = 0; i < topLevelItemCount(); ++i)
        roots.push_back(RootNode(i));
    for (TQvTreeNode *root : roots)
        if (IsBound(root))
            RefreshNode(root);
    setUpdatesEnabled(true);
    // The viewport repaints once updates are back on.
    viewport()->update();
}
