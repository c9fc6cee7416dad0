/*
 * Shows the contents of one folder as a list of files and subfolders in five styles: thumbnails,
 * large icons, small icons, a list, and a report with columns. A table model keeps one entry per
 * shown item in display order, with a hash from item to entry, and caches each entry's column
 * texts and size. Two item views, an icon list and a report tree, share that model and one
 * selection model, and a stacked layout shows whichever view the style picks. Listeners on the
 * folder and on each item add, remove and refresh entries, and file-system events from other
 * threads are passed to the UI thread first. Sorting reorders the entries in place while keeping
 * persistent indexes, so selection and focus follow their items.
 */
#include "widgets/QvListView.h"

#include "filesys/FSItemBase.h"
#include "pictures/Keywords.h"
#include "base/FileTypes.h"
#include "base/Formatting.h"
#include "services/Preferences.h"
#include "widgets/BrowserIcons.h"
#include "widgets/HiddenNames.h"
#include "widgets/ListViewDelegate.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStackedLayout>
#include <QThread>
#include <QTreeView>

#include <algorithm>
#include <limits>

// ====================================================================== texts

int QvFileKindOf(int fileType)
{
    // Rows 2..20 of the file-type table; TIF/TIFF and the five JPEG
    // spellings share a kind.
    static constexpr int kKinds[kFileTypeCount] = {
        kQvOtherKind, kQvOtherKind, // non-image, stealth container
        0, 1, 2, 3, 4,              // BMP DIB RLE PCX DCX
        5, 5,                       // TIF TIFF
        6, 7, 8, 9,                 // GIF FPX TGA IMG
        10, 10, 10, 10, 10,         // JPG JPE JPEG JIF JFIF
        11, 12, 13,                 // WPG PCD PNG
    };
    // An out-of-range type falls back to the shared other kind instead of reading past the table.
    if (fileType < 0 || fileType >= kFileTypeCount)
        return kQvOtherKind;
    return kKinds[fileType];
}

namespace {

// Text of a column backed by the item's metadata record. With no record, or for a column this
// switch does not handle, the result is empty.
QString MetaText(IFSItem *item, int column)
{
    TIntf<IQvMeta> meta = item->GetMeta();
    if (!meta)
        return QString();
    switch (column) {
    case lcDimensions:
        // Dimensions read as width, " x ", height: a 640 by 480 picture gives "640 x 480".
        return QString::number(meta->GetWidth()) + QStringLiteral(" x ") + QString::number(meta->GetHeight());
    case lcDepth:
        return QString::number(meta->GetBitCount()) + QStringLiteral("-bit");
    case lcDescription:
        return meta->GetDescription();
    case lcKeywords: {
        const TKeywordSet set = meta->GetKeywords();
        // An empty keyword set gives an empty text and not a list with no names.
        return set.IsEmpty() ? QString() : KeywordNamesOf(set);
    }
    default:
        return QString();
    }
}

QString ModifiedText(TFileTime t)
{
    // A zero file time means no time is known, and its cell stays blank.
    if (t == 0)
        return QString();
    return FormatFileTimeShort(QDateTime::fromMSecsSinceEpoch(UnixMsFromFileTime(t)));
}

// Ordinal comparison with only a-z folded to upper case.
int CompareFolded(const QString &a, const QString &b)
{
    // Only the common prefix is compared one character at a time. When that prefix matches, the
    // shorter string sorts first.
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        // Only ASCII a-z are lowered by 32 to A-Z, so "abc" against "ABD" compares C with D and
        // gives -1. Other letters compare by their raw code units.
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - 32);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <class T>
int Sign(T v)
{
    // Reduces a difference to -1, 0 or 1, so a 64-bit difference is never cut down to int.
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Keys 4 to 6: both with a record compare by `both`; only one with a record
// comes after the other.
template <class F>
int CompareMeta(IFSItem *a, IFSItem *b, F both)
{
    // Either item may lack a record. The cases below give records a fixed place: an item with one
    // sorts after an item without.
    TIntf<IQvMeta> ma = a->GetMeta();
    TIntf<IQvMeta> mb = b->GetMeta();
    if (ma && mb)
        return both(ma.get(), mb.get());
    if (ma)
        return 1;
    if (mb)
        return -1;
    return 0;
}

int CompareKeyOnly(IFSItem *a, IFSItem *b, int key)
{
    switch (key) {
    case lcSize:
        // Sizes are subtracted before the sign is taken, so the result depends only on which size
        // is larger.
        return Sign(a->GetSize() - b->GetSize());
    case lcType:
        return CompareFolded(a->GetTypeName(), b->GetTypeName());
    case lcModified: {
        const TFileTime ta = a->GetModified();
        const TFileTime tb = b->GetModified();
        // As with metadata, an item with a known time sorts after one whose time is zero
        // (unknown). Two unknown times tie, and the caller then breaks the tie.
        if (ta && tb)
            return Sign(ta - tb);
        if (ta)
            return 1;
        if (tb)
            return -1;
        return 0;
    }
    case lcDimensions:
        return CompareMeta(a, b, [](IQvMeta *x, IQvMeta *y) {
            // Widths are widened to 64 bits before subtracting. Height decides only when the
            // widths are equal.
            const int w = Sign(qint64(x->GetWidth()) - y->GetWidth());
            return w ? w : Sign(qint64(x->GetHeight()) - y->GetHeight());
        });
    case lcDepth:
        return CompareMeta(a, b, [](IQvMeta *x, IQvMeta *y) { return Sign(qint64(x->GetBitCount()) - y->GetBitCount()); });
    case lcDescription:
        return CompareMeta(a, b,
                           [](IQvMeta *x, IQvMeta *y) { return CompareFolded(x->GetDescription(), y->GetDescription()); });
    case lcKeywords:
        // Keywords compare by their joined names, built again for each comparison. CompareRows
        // avoids that by using the texts cached in the rows.
        return CompareFolded(MetaText(a, lcKeywords), MetaText(b, lcKeywords));
    default:
        return 0;
    }
}

} // namespace

int QvCompareCaptions(const QString &a, const QString &b)
{
    // Case-folded, locale-aware order comes first. The case-sensitive compare only breaks ties
    // between names that differ in case alone, so "a" and "A" still get a fixed, repeatable order.
    const int c = QString::localeAwareCompare(a.toCaseFolded(), b.toCaseFolded());
    return c != 0 ? c : QString::compare(a, b, Qt::CaseSensitive);
}

int QvCompareNames(IFSItem *a, IFSItem *b)
{
    // Any exception from reading attributes or ID lists makes the pair equal and is not passed on,
    // so a sort never stops part way.
    try {
        // Folders come before files, as the desktop's file managers and the
        // stealth drive's own ordering have them.
        const bool folderA = a->GetAttributes(faFolder) & faFolder;
        const bool folderB = b->GetAttributes(faFolder) & faFolder;
        if (folderA != folderB)
            return folderA ? -1 : 1;
        // Within folders, and within files, the order is the one the items' ID lists define.
        return Sign(a->GetIdList().Compare(b->GetIdList()));
    } catch (...) {
        return 0;
    }
}

// Compares by one column key, then by QvCompareNames when the key ties or cannot be read. That
// gives every key a full, repeatable order.
int QvCompareByKey(IFSItem *a, IFSItem *b, int key)
{
    int c = 0;
    try {
        c = CompareKeyOnly(a, b, key);
    } catch (...) {
        c = 0; // a value that cannot be read counts as equal
    }
    return c ? c : QvCompareNames(a, b);
}

// The text of any column for an item. The name column reads the item's display name, and the
// metadata columns go through MetaText.
QString QvListColumnText(IFSItem *item, int column)
{
    switch (column) {
    case lcName:
        return item->GetDisplayName();
    case lcSize:
        return FormatSize(item->GetSize());
    case lcType:
        return item->GetTypeName();
    case lcModified:
        return ModifiedText(item->GetModified());
    default:
        return MetaText(item, column);
    }
}

// ====================================================================== model

namespace {

// One shown item. texts caches the columns after the name and is filled by FillTexts. size is kept
// so the running total can be adjusted by the difference when it changes. row must equal the
// entry's index in the model's rows after every insert, removal and sort. deleting is set by
// Release so that late events for the item are ignored.
struct TListEntry {
    TIntf<IFSItem> item;
    QString texts[kQvListColumnCount]; // sub-items 1..7; the caption is asked each time
    qint64 size = 0;
    int row = 0;
    bool cut = false;
    bool deleting = false;
};

const QString kColumnCaptions[kQvListColumnCount] = {
    QStringLiteral("Name"),     QStringLiteral("Size"),       QStringLiteral("Type"),
    QStringLiteral("Modified"), QStringLiteral("Dimensions"), QStringLiteral("Depth"),
    QStringLiteral("Description"), QStringLiteral("Keywords"),
};
// A width of -2 makes SetColumnWidth use the header's size hint for that section, not a fixed
// width.
constexpr int kColumnWidths[kQvListColumnCount] = {200, 50, 100, 100, -2, -2, -2, -2};

// The key order over rows. Keywords compare by the texts the rows hold,
// rather than naming every keyword again for each comparison.
int CompareRows(const TListEntry &a, const TListEntry &b, const TQvSortOrder &order)
{
    int c = 0;
    // For keywords, both the key comparison and the name tie-break are reversed together when the
    // order is backward.
    if (order.key == lcKeywords) {
        c = CompareFolded(a.texts[lcKeywords], b.texts[lcKeywords]);
        if (c == 0)
            c = QvCompareNames(a.item.get(), b.item.get());
    } else {
        c = QvCompareByKey(a.item.get(), b.item.get(), order.key);
    }
    // Reversing the whole result keeps ties broken by name as well, in the opposite direction.
    return order.forward ? c : -c;
}

// Pixel sizes for the icon views and the gap added to the large and small icon grid cells.
constexpr int kSmallIcon = 16;
constexpr int kLargeIcon = 32;
constexpr int kIconSpacing = 4;

} // namespace

// Flat table over the entries. rows owns them in display order, and byItem finds an entry from its
// item for events, cut marks and lookups. Both must always hold the same set of entries. The using
// declarations make the protected begin/end notifications callable from the view's implementation.
class TQvListModel : public QAbstractTableModel {
public:
    explicit TQvListModel(TQvListView *view) : QAbstractTableModel(view), m_view(view) {}

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A flat list: only the invisible root has children.
        return parent.isValid() ? 0 : int(rows.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : kQvListColumnCount;
    }

    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    TListEntry *At(int row) const
    {
        // Returns null for any row out of range, so callers can check an index and fetch its entry
        // in one step.
        return row >= 0 && row < int(rows.size()) ? rows[size_t(row)].get() : nullptr;
    }
    void Renumber(int from)
    {
        // Brings row numbers back in step with positions from the given index on. A negative start
        // is treated as zero.
        for (size_t i = size_t(qMax(from, 0)); i < rows.size(); ++i)
            rows[i]->row = int(i);
    }
    // One dataChanged per cell: a single cell repaints only its rectangle.
    void CellChanged(int row, int column) { emit dataChanged(index(row, column), index(row, column)); }

    using QAbstractTableModel::beginInsertRows;
    using QAbstractTableModel::beginRemoveRows;
    using QAbstractTableModel::beginResetModel;
    using QAbstractTableModel::changePersistentIndexList;
    using QAbstractTableModel::endInsertRows;
    using QAbstractTableModel::endRemoveRows;
    using QAbstractTableModel::endResetModel;
    using QAbstractTableModel::persistentIndexList;

    // Each entry is owned here. Erasing it from this vector destroys the entry.
    std::vector<std::unique_ptr<TListEntry>> rows;
    QHash<const IFSItem *, TListEntry *> byItem;

private:
    TQvListView *m_view;
};

// ====================================================================== item views

namespace {

// The two item views, telling whether a caption editor is open.
class TQvIconView : public QListView {
public:
    using QListView::QListView;
    bool Editing() const { return state() == EditingState; }
};

class TQvReportView : public QTreeView {
public:
    using QTreeView::QTreeView;
    bool Editing() const { return state() == EditingState; }
};

} // namespace

// ====================================================================== impl

struct TQvListView::TImpl {
    // Holds the view's whole state. q is the owning widget, and the model, delegate, views, layout
    // and selection are Qt children created in the owner's constructor.
    explicit TImpl(TQvListView *owner) : q(owner) {}

    TQvListView *q;
    TQvListModel *model = nullptr;
    TQvListDelegate *delegate = nullptr;
    TQvIconView *list = nullptr;
    TQvReportView *report = nullptr;
    QStackedLayout *stack = nullptr;
    QItemSelectionModel *selection = nullptr;

    // The folder being shown. watching records whether change watching was turned on, so that only
    // that call is undone.
    TIntf<IFSItem> folder;
    bool watching = false;
    // Bit n allows file kind n, as QvFileKindOf numbers the kinds.
    TQvKindSet kinds = kQvAllKinds;
    bool showHidden = false;
    // Sum of the cached sizes of all entries, kept up to date by AddEntry, Release and
    // RefreshEntry.
    qint64 total = 0;
    // Nesting depth of BeginUpdate. While it is above zero, the items-changed callback is held
    // back.
    int updateDepth = 0;
    // Set while SetFolder refills inside a model reset, so AddEntry does not send its own
    // row-insert notifications.
    bool resetting = false;
    // Cached TopIndex. -1 means it must be worked out again.
    int topIndex = -1;
    TQvViewStyle style = vsThumbnail;
    int thumbW = 32;
    int thumbH = 32;
    int border = 4;
    QColor borderColor = QColor(0, 0, 255);
    bool captions = true;
    bool readOnly = false;
    bool multiSelect = false;

    // The key this list registers its listeners under on the folder and on items. It is the same
    // for every call, so RemoveListener finds them.
    const void *Key() const { return this; }
    QAbstractItemView *Active() const
    {
        // The report view for the report style, and the icon list for all other styles.
        return style == vsReport ? static_cast<QAbstractItemView *>(report) : static_cast<QAbstractItemView *>(list);
    }

    void ItemsChanged()
    {
        if (q->OnItemsChanged)
            q->OnItemsChanged();
    }

    void Listen(TListEntry *e);
    void FillTexts(TListEntry *e);
    void AddEntry(const TIntf<IFSItem> &item);
    void Release(TListEntry *e);
    void RemoveEntry(TListEntry *e);
    void ReleaseAll();
    void RefreshEntry(TListEntry *e);
    void ItemEvent(IFSItem *item, TFSEvent event);
    void FolderEvent(TFSEvent event, IFSItem *child);
    // Sorts the rows, keeping selection and focus; rebuilds the display order
    // and the top index.
    void SortRows(const std::function<int(const TListEntry &a, const TListEntry &b)> &compare);
    bool Passes(IFSItem *file) const
    {
        // A file shows only if hidden items are allowed or it is not hidden, and its kind's bit is
        // set in the filter.
        return Shows(file) && (kinds & (1u << QvFileKindOf(file->GetFileType())));
    }
    bool Shows(IFSItem *item) const { return showHidden || !IsHiddenItem(item); }
    void ApplyStyle();
    void InvalidateTop()
    {
        topIndex = -1;
    }
    int VisibleEdge(bool first) const;
};

// ---------------------------------------------------------------- model data

QVariant TQvListModel::data(const QModelIndex &index, int role) const
{
    // Rows that do not exist, or entries with no item, answer every role with an empty value.
    TListEntry *e = At(index.row());
    if (!e || !e->item)
        return {};
    const int col = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // The name is read from the item each time, so a rename shows without refreshing the
        // cached texts.
        return col == lcName ? e->item->GetDisplayName() : e->texts[col];
    case Qt::EditRole:
        return col == lcName ? e->item->GetDisplayName() : QVariant();
    case Qt::DecorationRole: {
        // The thumbnail delegate paints its own picture, so no icon is offered in that style.
        if (col != lcName || m_view->ViewStyle() == vsThumbnail)
            return {};
        return ItemIcon(e->item.get());
    }
    case Qt::ToolTipRole:
        // Captions under icons and thumbnails may be cut; the report shows
        // names whole in a column the user sizes.
        if (col == lcName && m_view->ViewStyle() != vsReport)
            return e->item->GetDisplayName();
        return {};
    case Qt::TextAlignmentRole:
        if (col == lcSize)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case rlItem:
        // The raw item pointer goes out as an integer for the delegate to read through rlItem.
        return QVariant::fromValue(reinterpret_cast<quintptr>(e->item.get()));
    case rlCut:
        return e->cut;
    default:
        return {};
    }
}

QVariant TQvListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kQvListColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return kColumnCaptions[section];
    if (role == Qt::TextAlignmentRole)
        return int((section == lcSize ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TQvListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // Asked for every cell on every paint: the item's rename right (a look at
    // the disk) is checked only where editing starts, in StartRename.
    if (index.column() == lcName && At(index.row()) && !m_view->ReadOnly())
        f |= Qt::ItemIsEditable;
    return f;
}

bool TQvListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Captions belong to the items: a new text is a request to rename the
    // item, which the owner checks and carries out.
    TListEntry *e = At(index.row());
    // Edits other than a name edit on an existing row are refused.
    if (role != Qt::EditRole || index.column() != lcName || !e)
        return false;
    const QString text = value.toString();
    TIntf<IFSItem> item = e->item;
    // An unchanged text is not a rename, and nothing is sent.
    if (text == item->GetDisplayName())
        return false;
    // The rename runs through the signal's receivers. The row is then refreshed from the item, so
    // the cell shows whatever name the item has afterwards. Returning false means the model never
    // stores the edited text.
    emit m_view->renameRequested(item.get(), text);
    m_view->RefreshItem(item.get());
    return false;
}

// ---------------------------------------------------------------- entries

void TQvListView::TImpl::Listen(TListEntry *e)
{
    IFSItem *item = e->item.get();
    // The callback can outlive the view. The QPointer becomes null once the view is destroyed, so
    // late events are dropped.
    QPointer<TQvListView> view(q);
    TImpl *self = this;
    item->AddListener(Key(), [view, self, item](TFSEvent event, IFSItem *) {
        if (!view)
            return;
        // The thread check is made on every event, because a record can change on either thread.
        if (QThread::currentThread() != view->thread()) {
            // Records may change on the loader thread; the list is the UI
            // thread's. The item is held until the call arrives and looked up
            // again there, so one deleted meanwhile is simply not found.
            TIntf<IFSItem> hold(item);
            QMetaObject::invokeMethod(
                view.data(),
                [view, hold, event] {
                    if (view)
                        view->d->ItemEvent(hold.get(), event);
                },
                Qt::QueuedConnection);
            return;
        }
        // On the UI thread the event is handled at once. ItemEvent still looks the item up again,
        // so an item already released is ignored.
        self->ItemEvent(item, event);
    });
}

void TQvListView::TImpl::FillTexts(TListEntry *e)
{
    IFSItem *item = e->item.get();
    // The name column is skipped, because its text is always read from the item.
    for (int c = lcSize; c < kQvListColumnCount; ++c)
        e->texts[c] = QvListColumnText(item, c);
}

void TQvListView::TImpl::AddEntry(const TIntf<IFSItem> &item)
{
    // A null item, or one already listed, is ignored, so each item has exactly one entry.
    if (!item || model->byItem.contains(item.get()))
        return;
    auto entry = std::make_unique<TListEntry>();
    TListEntry *e = entry.get();
    e->item = item;
    e->size = item->GetSize();
    FillTexts(e);
    // New entries always go at the end. Any sort order is restored only by a later sort.
    const int row = int(model->rows.size());
    e->row = row;
    // Inside a model reset, per-row notifications would be wrong. endResetModel covers these rows
    // instead.
    if (!resetting)
        model->beginInsertRows({}, row, row);
    model->rows.push_back(std::move(entry));
    model->byItem.insert(item.get(), e);
    total += e->size;
    // The entry is already in byItem when the listener is attached, so an event that comes at once
    // finds it.
    Listen(e);
    if (!resetting)
        model->endInsertRows();
    InvalidateTop();
    // Inside BeginUpdate/EndUpdate the callback is sent once, by the outermost EndUpdate.
    if (updateDepth == 0)
        ItemsChanged();
}

// Detaches an entry from its item without removing it from rows. Callers erase it afterwards, or
// clear all rows.
void TQvListView::TImpl::Release(TListEntry *e)
{
    // Set first, so an event that arrives during teardown finds the entry marked and leaves it
    // alone.
    e->deleting = true;
    total -= e->size;
    model->byItem.remove(e->item.get());
    // Errors from an item whose file system is already gone are swallowed, so the release always
    // finishes.
    try {
        e->item->RemoveListener(Key());
        // Balances the lock the loader took when it made the thumbnail for
        // this list.
        if (TIntf<IQvMeta> meta = e->item->GetMeta())
            meta->UnlockThumbnail();
    } catch (...) {
    }
}

void TQvListView::TImpl::RemoveEntry(TListEntry *e)
{
    // The row is read before Release, because the erase below destroys the entry.
    const int row = e->row;
    model->beginRemoveRows({}, row, row);
    Release(e);
    // Relies on row equalling the entry's index in rows.
    model->rows.erase(model->rows.begin() + row);
    // Every entry after the removed one moves up by one, so their rows are renumbered before
    // endRemoveRows tells the views.
    model->Renumber(row);
    model->endRemoveRows();
    InvalidateTop();
}

// Sends no model notifications itself. Its callers are SetFolder, inside a model reset, and the
// destructor.
void TQvListView::TImpl::ReleaseAll()
{
    for (auto &e : model->rows)
        Release(e.get());
    model->rows.clear();
    model->byItem.clear();
    total = 0;
}

void TQvListView::TImpl::RefreshEntry(TListEntry *e)
{
    const qint64 size = e->item->GetSize();
    // The total moves by the difference only. An item going from 100 to 150 bytes adds 50.
    total += size - e->size;
    e->size = size;
    FillTexts(e);
    // Every column of the row is announced, because any cached text may have changed.
    for (int c = 0; c < kQvListColumnCount; ++c)
        model->CellChanged(e->row, c);
}

void TQvListView::TImpl::ItemEvent(IFSItem *item, TFSEvent event)
{
    // Unknown items, including ones removed before a queued call arrived, give null and are
    // ignored.
    TListEntry *e = model->byItem.value(item);
    if (!e || e->deleting)
        return;
    switch (event) {
    case feFolderRemoved:
    case feFileRemoved:
        // The entry is destroyed here, so nothing after this uses e.
        RemoveEntry(e);
        break;
    case feMetaTextChanged:
        RefreshEntry(e);
        if (q->OnMetaChange)
            q->OnMetaChange(q, item);
        break;
    case feMetaThumbChanged: {
        if (style == vsThumbnail) {
            QWidget *vp = list->viewport();
            // Only the picture part of the cell, clipped to the viewport, is repainted, and only
            // when the thumbnail style is showing it.
            const QRect r = q->IconRect(e->row).intersected(vp->rect());
            if (!r.isEmpty())
                vp->update(r);
        }
        ItemsChanged();
        break;
    }
    default:
        break;
    }
}

void TQvListView::TImpl::FolderEvent(TFSEvent event, IFSItem *child)
{
    switch (event) {
    case feFolderAdded:
        // Subfolders are filtered only by the hidden setting. Files below also have to pass the
        // kind filter.
        if (child && Shows(child))
            AddEntry(TIntf<IFSItem>(child));
        break;
    case feFileAdded:
        if (child && Passes(child))
            AddEntry(TIntf<IFSItem>(child));
        break;
    case feFolderRemoved:
        // A removal with no child means the folder itself is gone. A removed child is handled by
        // that child's own listener.
        if (!child) // the shown folder itself went away
            q->SetFolder({});
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- layout

void TQvListView::TImpl::ApplyStyle()
{
    // Uniform sizes are turned off before the other settings change, and turned on again only by
    // the styles whose cells are all the same size.
    list->setUniformItemSizes(false);
    switch (style) {
    case vsThumbnail: {
        list->setViewMode(QListView::IconMode);
        list->setFlow(QListView::LeftToRight);
        list->setWrapping(true);
        // The delegate works out the thumbnail cell from the view's settings, so an empty option
        // and index are enough.
        const QSize cell = delegate->sizeHint(QStyleOptionViewItem(), QModelIndex());
        // The icon size is the thumbnail plus its border on both sides. For example, 32 by 32 with
        // a border of 4 gives 40 by 40.
        list->setIconSize(q->ThumbnailCellSize());
        list->setGridSize(cell); // the delegate's cell has its margin
        list->setUniformItemSizes(true);
        list->setWordWrap(false);
        break;
    }
    case vsIcon:
        // The cell is the delegate's; the grid leaves a gap between cells, so
        // that no caption runs into its neighbour.
        list->setViewMode(QListView::IconMode);
        list->setFlow(QListView::LeftToRight);
        list->setWrapping(true);
        list->setIconSize(QSize(kLargeIcon, kLargeIcon));
        // The large icon grid adds the spacing in both directions. The small icon grid adds it
        // only in width, because its cells sit in rows of single lines.
        list->setGridSize(delegate->LargeIconCellSize() + QSize(kIconSpacing, kIconSpacing));
        list->setWordWrap(true);
        list->setUniformItemSizes(true);
        break;
    case vsSmallIcon:
        list->setViewMode(QListView::ListMode);
        list->setFlow(QListView::LeftToRight);
        list->setWrapping(true);
        list->setIconSize(QSize(kSmallIcon, kSmallIcon));
        list->setGridSize(delegate->SmallIconCellSize() + QSize(kIconSpacing, 0));
        list->setWordWrap(false);
        list->setUniformItemSizes(true);
        break;
    case vsList:
        list->setViewMode(QListView::ListMode);
        // Top to bottom with wrapping lays the list style out in columns. VisibleEdge depends on
        // that when it searches along x.
        list->setFlow(QListView::TopToBottom);
        list->setWrapping(true);
        list->setIconSize(QSize(kSmallIcon, kSmallIcon));
        // An empty grid lets each item take its own size.
        list->setGridSize(QSize());
        list->setWordWrap(false);
        break;
    // The report view needs no list settings. The switch below is enough to show it.
    case vsReport:
        break;
    }
    // A name too long for its cell keeps its start and its end (the
    // extension and a camera's running number); the tooltip has it whole.
    list->setTextElideMode(style == vsIcon || style == vsSmallIcon ? Qt::ElideMiddle : Qt::ElideRight);
    // Cells never move by dragging; the owner does drag and drop.
    list->setMovement(QListView::Static);
    list->setResizeMode(QListView::Adjust);
    // Thumbnail and large icon cells already hold their own gaps, so they get no extra spacing.
    list->setSpacing(style == vsThumbnail || style == vsIcon ? 0 : 1);
    stack->setCurrentWidget(Active());
    // Row heights and icons follow the style at once: the report measures its
    // rows again (the name column has icons only outside the thumbnails).
    if (style != vsReport)
        list->doItemsLayout();
    else
        report->doItemsLayout();
    Active()->viewport()->update();
    InvalidateTop();
}

// Display position of the first (or last) item with any part in the viewport.
// Positions follow the display order along the flow (rows, or columns in the
// list style), so a binary search finds the edge without visiting every item.
int TQvListView::TImpl::VisibleEdge(bool first) const
{
    // An empty list has no visible edge and gives -1.
    const int n = int(model->rows.size());
    if (n == 0)
        return -1;
    QAbstractItemView *v = Active();
    const QRect vp = v->viewport()->rect();
    const bool columns = style == vsList;
    auto rectOf = [&](int row) { return v->visualRect(model->index(row, 0)); };
    if (first) {
        // Binary search over rows for the first one whose bottom (right edge in the list style)
        // reaches the viewport's top (left). Invalid rectangles count as before the view.
        int lo = 0, hi = n; // first row whose far edge is inside
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            const QRect r = rectOf(mid);
            const bool after = r.isValid() && (columns ? r.right() >= vp.left() : r.bottom() >= vp.top());
            if (after)
                hi = mid;
            else
                lo = mid + 1;
        }
        // No row reaches the viewport: everything lies before it.
        if (lo >= n)
            return -1;
        // Its near edge must be inside too, or everything lies past the view.
        const QRect r = rectOf(lo);
        return (columns ? r.left() <= vp.right() : r.top() <= vp.bottom()) ? lo : -1;
    }
    // Second search, for the last row whose top (left edge) is not past the viewport's bottom
    // (right).
    int lo = -1, hi = n - 1; // last row whose near edge is inside
    while (lo < hi) {
        // The midpoint is rounded up so that lo always grows. With lo = 3 and hi = 4, mid is 4,
        // not 3, and the loop cannot stall.
        const int mid = (lo + hi + 1) / 2;
        const QRect r = rectOf(mid);
        const bool before = r.isValid() && (columns ? r.left() <= vp.right() : r.top() <= vp.bottom());
        if (before)
            lo = mid;
        else
            hi = mid - 1;
    }
    if (lo < 0)
        return -1;
    // The result is never less than the first visible row, and is -1 when no row is visible at
    // all.
    const int firstRow = VisibleEdge(true);
    return firstRow < 0 ? -1 : qMax(lo, firstRow);
}

// ====================================================================== view

namespace {

// Keys that move through the list, F2 and Enter.
class TKeyFilter : public QObject {
public:
    TKeyFilter(TQvListView *view, std::function<bool(QKeyEvent *)> fn) : QObject(view), m_fn(std::move(fn)) {}
    // Only key presses go to the function. Its true result swallows the key before the view sees
    // it.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            return m_fn(static_cast<QKeyEvent *>(event));
        return false;
    }

private:
    std::function<bool(QKeyEvent *)> m_fn;
};

} // namespace

// The model, the delegate, both views and the layout are Qt children of this widget. The
// implementation holds plain pointers to them.
TQvListView::TQvListView(QWidget *parent) : QWidget(parent), d(std::make_unique<TImpl>(this))
{
    d->model = new TQvListModel(this);
    d->delegate = new TQvListDelegate(this);
    d->list = new TQvIconView(this);
    d->report = new TQvReportView(this);
    d->stack = new QStackedLayout(this);
    d->stack->setContentsMargins(0, 0, 0, 0);
    d->stack->addWidget(d->list);
    d->stack->addWidget(d->report);

    d->list->setModel(d->model);
    d->report->setModel(d->model);
    // One selection model for both views, so selection and focus stay the same when the style
    // switches between the icon list and the report.
    d->selection = new QItemSelectionModel(d->model, this);
    for (QAbstractItemView *v : Views()) {
        v->setSelectionModel(d->selection);
        // One delegate per view: an editor's commit must reach only its own view.
        v->setItemDelegate(v == d->list ? static_cast<QAbstractItemDelegate *>(d->delegate)
                                        : new TQvListDelegate(this, true));
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setSelectionMode(QAbstractItemView::SingleSelection);
        // Editing never starts by itself. It opens only through StartRename, where the rename
        // right is checked.
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        v->setFrameShape(QFrame::StyledPanel);
        connect(v, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
            if (i.isValid())
                emit itemActivated(i.row());
        });
        connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint &pos) {
            emit contextMenuRequested(v->viewport()->mapToGlobal(pos));
        });
        // Any scroll moves the first visible item, so the cached top index is dropped and
        // listeners are told.
        for (QScrollBar *bar : {v->verticalScrollBar(), v->horizontalScrollBar()}) {
            connect(bar, &QScrollBar::valueChanged, this, [this] {
                d->InvalidateTop();
                emit visibleRangeChanged();
            });
        }
        v->installEventFilter(new TKeyFilter(this, [this](QKeyEvent *e) {
            // While a caption editor is open, keys belong to the editor.
            if (IsEditing())
                return false;
            if (e->key() == Qt::Key_F2 && e->modifiers() == Qt::NoModifier) {
                // F2 with no modifier starts a rename of the focused item. StartRename refuses an
                // invalid index.
                StartRename(FocusedIndex());
                return true;
            }
            if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && FocusedIndex() >= 0) {
                emit itemActivated(FocusedIndex());
                return true;
            }
            // Any other key may move the focus and scroll, so the cached top is dropped and the
            // view gets the key.
            d->InvalidateTop();
            return false;
        }));
    }
    d->report->setRootIsDecorated(false);
    d->report->setItemsExpandable(false);
    d->report->setUniformRowHeights(true);
    d->report->setAllColumnsShowFocus(true);
    d->report->setIconSize(QSize(kSmallIcon, kSmallIcon));
    QHeaderView *header = d->report->header();
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    // Sets each column's starting width. -2 entries take the header's own size hint.
    for (int c = 0; c < kQvListColumnCount; ++c)
        SetColumnWidth(c, DefaultColumnWidth(c));
    connect(header, &QHeaderView::sectionClicked, this, &TQvListView::columnClicked);

    connect(d->selection, &QItemSelectionModel::selectionChanged, this, [this] { emit selectionChanged(); });
    connect(d->selection, &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &cur) { emit focusChanged(cur.isValid() ? cur.row() : -1); });
    // Every change to the rows or their order drops the cached top index.
    for (auto sig : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(d->model, sig, this, [this] { d->InvalidateTop(); });
    connect(d->model, &QAbstractItemModel::modelReset, this, [this] { d->InvalidateTop(); });
    connect(d->model, &QAbstractItemModel::layoutChanged, this, [this] { d->InvalidateTop(); });

    // Lays out the starting style, thumbnails, before the widget is first shown.
    d->ApplyStyle();
    setFocusProxy(d->list);
    resize(250, 150);
}

// Detaches from the folder and releases every entry. Releasing also balances the thumbnail locks
// the entries hold.
TQvListView::~TQvListView()
{
    if (d->folder) {
        try {
            d->folder->RemoveListener(d->Key());
            if (d->watching)
                d->folder->WatchChanges(false);
        } catch (...) {
        }
    }
    d->ReleaseAll();
}

// ---------------------------------------------------------------- folder

void TQvListView::SetFolder(TIntf<IFSItem> folder, const std::optional<TQvSortOrder> &order)
{
    // Clearing and refilling all happen inside one model reset and one update bracket, so views
    // repaint once and the items-changed callback is sent once.
    BeginUpdate();
    d->InvalidateTop();
    d->model->beginResetModel();
    d->resetting = true;
    // A loading failure is kept and thrown again only after the reset and the update bracket are
    // closed. The entries added before the failure stay listed.
    std::exception_ptr failure;
    try {
        if (d->folder) {
            if (d->watching)
                d->folder->WatchChanges(false);
            d->watching = false;
            d->folder->RemoveListener(d->Key());
        }
    } catch (...) {
        // The old folder may be gone from its file system already.
    }
    // Old entries are released even when detaching from the old folder failed.
    d->ReleaseAll();
    d->folder = std::move(folder);
    if (IFSItem *f = d->folder.get()) {
        try {
            f->LoadFolders();
            f->LoadFiles();
            const TFSItemList *folders = f->GetFolders();
            const TFSItemList *files = f->GetFiles();
            // Space is reserved for every child up front. Filtering may leave fewer entries.
            const size_t n = size_t((folders ? folders->Count() : 0) + (files ? files->Count() : 0));
            d->model->rows.reserve(n);
            d->model->byItem.reserve(qsizetype(n));
            if (folders)
                for (int i = 0; i < folders->Count(); ++i)
                    if (d->Shows(folders->Item(i)))
                        d->AddEntry(TIntf<IFSItem>(folders->Item(i)));
            if (files)
                for (int i = 0; i < files->Count(); ++i)
                    if (d->Passes(files->Item(i)))
                        d->AddEntry(TIntf<IFSItem>(files->Item(i)));
            QPointer<TQvListView> self(this);
            TImpl *impl = d.get();
            // The folder's callback checks the QPointer before using the raw implementation
            // pointer, which lives as long as the widget does.
            f->AddListener(d->Key(), [self, impl](TFSEvent event, IFSItem *child) {
                if (self)
                    impl->FolderEvent(event, child);
            });
            f->WatchChanges(true);
            d->watching = true;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    d->resetting = false;
    d->model->endResetModel();
    EndUpdate();
    if (failure)
        std::rethrow_exception(failure);
    // Without a saved order, the rows are sorted by caption.
    if (!order) {
        Sort();
        return;
    }
    // One sort by the key, captions deciding its ties: the order a sort by
    // captions and then by the key would leave.
    d->SortRows([order = *order](const TListEntry &a, const TListEntry &b) {
        const int c = CompareRows(a, b, order);
        return c ? c : QvCompareCaptions(a.item->GetDisplayName(), b.item->GetDisplayName());
    });
}

// The shown folder, or null when none is set.
IFSItem *TQvListView::Folder() const { return d->folder.get(); }

int TQvListView::Count() const { return int(d->model->rows.size()); }

// Null for an index out of range.
IFSItem *TQvListView::Item(int index) const
{
    TListEntry *e = d->model->At(index);
    return e ? e->item.get() : nullptr;
}

// -1 when the item is not listed.
int TQvListView::IndexOf(const IFSItem *item) const
{
    TListEntry *e = d->model->byItem.value(item);
    return e ? e->row : -1;
}

QString TQvListView::ItemText(int index, int column) const
{
    TListEntry *e = d->model->At(index);
    if (!e || column < 0 || column >= kQvListColumnCount)
        return QString();
    return column == lcName ? e->item->GetDisplayName() : e->texts[column];
}

qint64 TQvListView::TotalSize() const { return d->total; }

// Calls nest. Only the outermost BeginUpdate turns painting off, and only the matching outermost
// EndUpdate turns it back on.
void TQvListView::BeginUpdate()
{
    if (d->updateDepth++ == 0)
        for (QAbstractItemView *v : Views())
            v->setUpdatesEnabled(false);
}

void TQvListView::EndUpdate()
{
    // An EndUpdate with no matching BeginUpdate is ignored, so the depth never goes below zero.
    if (d->updateDepth == 0)
        return;
    if (--d->updateDepth > 0)
        return;
    for (QAbstractItemView *v : Views())
        v->setUpdatesEnabled(true);
    d->ItemsChanged();
}

bool TQvListView::Updating() const { return d->updateDepth > 0; }

// ---------------------------------------------------------------- filter

TQvKindSet TQvListView::KindFilter() const { return d->kinds; }

// A new kind filter reloads the whole folder, which sorts it again by caption.
void TQvListView::SetKindFilter(TQvKindSet kinds)
{
    if (kinds == d->kinds)
        return;
    d->kinds = kinds;
    SetFolder(d->folder);
}

bool TQvListView::ShowHidden() const { return d->showHidden; }

void TQvListView::SetShowHidden(bool on, const std::optional<TQvSortOrder> &order)
{
    if (on == d->showHidden)
        return;
    d->showHidden = on;
    SetFolder(d->folder, order);
}

// Flips one kind's bit and returns whether that kind is now shown. A kind outside 0 to 15 changes
// nothing and returns false, but the folder is still reloaded.
bool TQvListView::ToggleKind(int kind, const std::optional<TQvSortOrder> &order)
{
    bool on = false;
    if (kind >= 0 && kind <= 15) {
        d->kinds ^= TQvKindSet(1u << kind);
        on = d->kinds & (1u << kind);
    }
    SetFolder(d->folder, order);
    return on;
}

// ---------------------------------------------------------------- sorting

void TQvListView::Sort(const TQvListCompare &compare)
{
    // With no compare function given, the rows are sorted by caption.
    d->SortRows([&compare](const TListEntry &a, const TListEntry &b) {
        return compare ? compare(a.item.get(), b.item.get())
                       : QvCompareCaptions(a.item->GetDisplayName(), b.item->GetDisplayName());
    });
}

void TQvListView::SortByKey(int key, bool forward)
{
    d->SortRows([order = TQvSortOrder{key, forward}](const TListEntry &a, const TListEntry &b) {
        return CompareRows(a, b, order);
    });
}

// Sorts the entries in place and keeps every persistent index on its own entry.
void TQvListView::TImpl::SortRows(const std::function<int(const TListEntry &a, const TListEntry &b)> &compare)
{
    TQvListModel *m = model;
    emit m->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes hold the selection and current item. Each is remembered as its entry and
    // column, because the row numbers are about to change.
    const QModelIndexList before = m->persistentIndexList();
    std::vector<std::pair<TListEntry *, int>> held;
    held.reserve(size_t(before.size()));
    for (const QModelIndex &i : before)
        held.emplace_back(m->At(i.row()), i.column());

    auto less = [&compare](const std::unique_ptr<TListEntry> &a, const std::unique_ptr<TListEntry> &b) {
        int c = 0;
        // A comparison that throws counts as a tie. The stable sort then keeps those two rows in
        // their order from before.
        try {
            c = compare(*a, *b);
        } catch (...) {
            c = 0;
        }
        return c < 0;
    };
    std::stable_sort(m->rows.begin(), m->rows.end(), less);
    m->Renumber(0);

    QModelIndexList after;
    after.reserve(before.size());
    for (const auto &[e, col] : held)
        after << (e ? m->index(e->row, col) : QModelIndex());
    m->changePersistentIndexList(before, after);
    emit m->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    InvalidateTop();
    emit q->visibleRangeChanged();
}

// ---------------------------------------------------------------- look

TQvViewStyle TQvListView::ViewStyle() const { return d->style; }

void TQvListView::SetViewStyle(TQvViewStyle style)
{
    // Styles outside the known range, and the current style, are ignored.
    if (style < vsIcon || style > vsThumbnail || style == d->style)
        return;
    // Focus is read before the switch. Once the other view becomes active, the old view can no
    // longer say whether it had focus.
    const bool hadFocus = d->Active()->hasFocus();
    d->style = style;
    d->ApplyStyle();
    setFocusProxy(d->Active());
    if (hadFocus)
        d->Active()->setFocus();
    // The current item is shared between the views, so it is scrolled into view in the view now
    // shown.
    if (d->selection->currentIndex().isValid())
        d->Active()->scrollTo(d->selection->currentIndex());
    emit visibleRangeChanged();
}

int TQvListView::ThumbnailWidth() const { return d->thumbW; }
int TQvListView::ThumbnailHeight() const { return d->thumbH; }

void TQvListView::SetThumbnailSize(int width, int height)
{
    // Each side is at least 1 pixel. The cells are laid out again only while thumbnails are
    // showing, and the new size takes effect at the next switch to that style.
    width = qMax(1, width);
    height = qMax(1, height);
    if (width == d->thumbW && height == d->thumbH)
        return;
    d->thumbW = width;
    d->thumbH = height;
    if (d->style == vsThumbnail) {
        d->ApplyStyle();
        emit visibleRangeChanged();
    }
}

void TQvListView::SetThumbnailWidth(int width) { SetThumbnailSize(width, d->thumbH); }
void TQvListView::SetThumbnailHeight(int height) { SetThumbnailSize(d->thumbW, height); }

int TQvListView::BorderSize() const { return d->border; }

// A negative border counts as zero.
void TQvListView::SetBorderSize(int size)
{
    size = qMax(0, size);
    if (size == d->border)
        return;
    d->border = size;
    if (d->style == vsThumbnail) {
        d->ApplyStyle();
        emit visibleRangeChanged();
    }
}

QColor TQvListView::BorderColor() const { return d->borderColor; }

void TQvListView::SetBorderColor(const QColor &color)
{
    if (color == d->borderColor)
        return;
    d->borderColor = color;
    // The colour affects only painting, so a repaint is enough and no new layout is needed.
    d->list->viewport()->update();
}

QSize TQvListView::ThumbnailCellSize() const
{
    return QSize(d->thumbW + 2 * d->border, d->thumbH + 2 * d->border);
}

void TQvListView::ApplyPreferences(const TBrowserPreferences &prefs)
{
    SetThumbnailSize(prefs.ThumbnailWidth(), prefs.ThumbnailHeight());
    SetBorderSize(prefs.BorderSize());
}

bool TQvListView::ShowThumbnailCaptions() const { return d->captions; }

void TQvListView::SetShowThumbnailCaptions(bool on)
{
    if (on == d->captions)
        return;
    d->captions = on;
    // Captions change the thumbnail cell's height, so the grid is laid out again.
    if (d->style == vsThumbnail)
        d->ApplyStyle();
}

QString TQvListView::ColumnCaption(int column)
{
    return column >= 0 && column < kQvListColumnCount ? kColumnCaptions[column] : QString();
}

// Column widths: the fixed table for most columns, and a measured width for the modified column.
int TQvListView::DefaultColumnWidth(int column) const
{
    if (column < 0 || column >= kQvListColumnCount)
        return 0;
    if (column != lcModified)
        return kColumnWidths[column];
    // The widest short date and time at the list's font, whatever its digits,
    // with the margins the style keeps beside an item's text.
    const QFontMetrics fm = fontMetrics();
    int digit = 0;
    // The widest digit is used for every digit, so the width holds for any time value.
    for (char c = '0'; c <= '9'; ++c)
        digit = qMax(digit, fm.horizontalAdvance(QLatin1Char(c)));
    int text = 0;
    // Two sample times are measured, midnight and noon, and the wider one is used. Each is
    // measured both with the widest digit and as written, and the larger of the two counts.
    for (const QTime time : {QTime(0, 0), QTime(12, 0)}) {
        QString sample = FormatFileTimeShort(QDateTime(QDate(2000, 12, 28), time));
        int width = 0;
        for (const QChar c : sample)
            width += c.isDigit() ? digit : fm.horizontalAdvance(c);
        text = qMax(text, qMax(width, fm.horizontalAdvance(sample)));
    }
    // A style margin plus 1 on each side, and 4 more pixels. The width never drops below the
    // column's table width.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return qMax(kColumnWidths[column], text + 2 * margin + 4);
}

int TQvListView::ColumnWidth(int column) const { return d->report->columnWidth(column); }

void TQvListView::SetColumnWidth(int column, int width)
{
    if (column < 0 || column >= kQvListColumnCount)
        return;
    QHeaderView *header = d->report->header();
    // -2 asks the header for its size hint. Any other negative width becomes zero.
    header->resizeSection(column, width == -2 ? header->sectionSizeHint(column) : qMax(0, width));
}

// ---------------------------------------------------------------- visible part

int TQvListView::TopIndex()
{
    // Worked out on first use after anything invalidates it, then cached.
    if (d->topIndex < 0)
        d->topIndex = FirstVisibleIndex();
    return d->topIndex;
}

int TQvListView::FirstVisibleIndex() const { return d->VisibleEdge(true); }
int TQvListView::LastVisibleIndex() const { return d->VisibleEdge(false); }

QRect TQvListView::ItemRect(int index) const
{
    if (!d->model->At(index))
        return QRect();
    QAbstractItemView *v = d->Active();
    QRect r = v->visualRect(d->model->index(index, 0));
    // In the report, the item is the whole row across every column, not just the name cell.
    if (d->style == vsReport && r.isValid())
        r = QRect(0, r.top(), d->report->header()->length(), r.height());
    return r;
}

QRect TQvListView::IconRect(int index) const
{
    const QRect cell = ItemRect(index);
    if (!cell.isValid())
        return QRect();
    // Thumbnail cells are measured by the delegate. The other styles ask the widget style for the
    // decoration rectangle, using an option built the way the view builds it.
    if (d->style == vsThumbnail)
        return d->delegate->IconRect(cell);
    QStyleOptionViewItem opt;
    opt.initFrom(d->Active());
    opt.rect = cell;
    opt.decorationSize = d->Active()->iconSize();
    opt.features |= QStyleOptionViewItem::HasDecoration;
    opt.decorationPosition =
        d->style == vsIcon ? QStyleOptionViewItem::Top : QStyleOptionViewItem::Left;
    return d->Active()->style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, d->Active());
}

int TQvListView::ItemAt(const QPoint &viewportPoint) const
{
    const QModelIndex i = d->Active()->indexAt(viewportPoint);
    return i.isValid() ? i.row() : -1;
}

void TQvListView::ScrollIntoView(int index)
{
    if (d->model->At(index))
        d->Active()->scrollTo(d->model->index(index, 0));
}

// Finds the item next to another on screen in one direction. It checks every item, keeps those
// wholly on that side (and, for left and right, overlapping it in height), and picks the smallest
// distance between centres along the direction, with the sideways distance breaking ties. For
// example, from a centre at (50, 50) going right, a candidate centred at (90, 50) beats one at
// (90, 70).
int TQvListView::FindNearest(int index, TQvSearchDirection direction) const
{
    const QRect from = ItemRect(index);
    if (!from.isValid())
        return -1;
    const QPoint c = from.center();
    int best = -1;
    qint64 bestMain = std::numeric_limits<qint64>::max();
    qint64 bestCross = std::numeric_limits<qint64>::max();
    for (int i = 0; i < Count(); ++i) {
        if (i == index)
            continue;
        const QRect r = ItemRect(i);
        if (!r.isValid())
            continue;
        const QPoint p = r.center();
        qint64 mainDist = 0, cross = 0;
        switch (direction) {
        case sdAbove:
            if (r.bottom() >= from.top())
                continue;
            mainDist = c.y() - p.y();
            cross = qAbs(p.x() - c.x());
            break;
        case sdBelow:
            if (r.top() <= from.bottom())
                continue;
            mainDist = p.y() - c.y();
            cross = qAbs(p.x() - c.x());
            break;
        case sdLeft:
            if (r.right() >= from.left() || r.bottom() < from.top() || r.top() > from.bottom())
                continue;
            mainDist = c.x() - p.x();
            cross = qAbs(p.y() - c.y());
            break;
        case sdRight:
            if (r.left() <= from.right() || r.bottom() < from.top() || r.top() > from.bottom())
                continue;
            mainDist = p.x() - c.x();
            cross = qAbs(p.y() - c.y());
            break;
        }
        if (mainDist < bestMain || (mainDist == bestMain && cross < bestCross)) {
            best = i;
            bestMain = mainDist;
            bestCross = cross;
        }
    }
    return best;
}

int TQvListView::FindCaption(const QString &prefix, int start, bool wrap) const
{
    const int n = Count();
    if (n == 0)
        return -1;
    // start is clamped to 0 through n. With wrapping, all n rows are tried once, going round
    // through the modulo. Without it, only rows from start to the end are tried: n = 5 and start =
    // 3 checks rows 3 and 4.
    start = qBound(0, start, n);
    const int steps = wrap ? n : n - start;
    for (int k = 0; k < steps; ++k) {
        const int i = (start + k) % n;
        if (d->model->rows[size_t(i)]->item->GetDisplayName().startsWith(prefix, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------- selection

bool TQvListView::MultiSelect() const { return d->multiSelect; }

void TQvListView::SetMultiSelect(bool on)
{
    d->multiSelect = on;
    // Both views switch together, because they share one selection.
    for (QAbstractItemView *v : Views())
        v->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

QList<int> TQvListView::SelectedIndexes() const
{
    QList<int> rows;
    // Selection is by rows, so every range covers whole rows. The list is sorted and duplicates
    // are removed, so each row appears once, in ascending order.
    for (const QItemSelectionRange &r : d->selection->selection())
        for (int row = r.top(); row <= r.bottom(); ++row)
            rows << row;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int TQvListView::SelectedCount() const { return int(SelectedIndexes().size()); }

std::vector<TIntf<IFSItem>> TQvListView::SelectedItems() const
{
    std::vector<TIntf<IFSItem>> out;
    for (int row : SelectedIndexes())
        if (TListEntry *e = d->model->At(row))
            out.push_back(e->item);
    return out;
}

IFSItem *TQvListView::Selected() const
{
    const QList<int> rows = SelectedIndexes();
    // The first selected row by index, which is not always the first one selected.
    return rows.isEmpty() ? nullptr : Item(rows.first());
}

bool TQvListView::IsSelected(int index) const
{
    return d->model->At(index) && d->selection->isSelected(d->model->index(index, 0));
}

void TQvListView::SetSelected(int index, bool selected)
{
    if (!d->model->At(index))
        return;
    // Deselecting removes only this row. Selecting adds to the selection in multi-select mode and
    // replaces it otherwise.
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Rows;
    if (!selected)
        flags |= QItemSelectionModel::Deselect;
    else if (d->multiSelect)
        flags |= QItemSelectionModel::Select;
    else
        flags |= QItemSelectionModel::ClearAndSelect;
    d->selection->select(d->model->index(index, 0), flags);
}

void TQvListView::ClearSelection() { d->selection->clearSelection(); }

void TQvListView::SelectAll()
{
    const int n = Count();
    if (n == 0)
        return;
    // In single-select mode, selecting all selects only the first item.
    if (!d->multiSelect) {
        SetSelected(0, true);
        return;
    }
    d->selection->select(QItemSelection(d->model->index(0, 0), d->model->index(n - 1, kQvListColumnCount - 1)),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

int TQvListView::FocusedIndex() const
{
    const QModelIndex i = d->selection->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void TQvListView::SetFocused(int index)
{
    // NoUpdate moves the focus without changing the selection. An index out of range clears the
    // focus.
    if (!d->model->At(index))
        d->selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    else
        d->selection->setCurrentIndex(d->model->index(index, 0), QItemSelectionModel::NoUpdate);
}

// ---------------------------------------------------------------- cut marks

void TQvListView::SetCut(const IFSItem *item, bool cut)
{
    TListEntry *e = d->model->byItem.value(item);
    if (!e || e->cut == cut)
        return;
    e->cut = cut;
    // Only the name cell carries the cut look, so only that cell is repainted.
    d->model->CellChanged(e->row, lcName);
}

bool TQvListView::IsCut(const IFSItem *item) const
{
    TListEntry *e = d->model->byItem.value(item);
    return e && e->cut;
}

void TQvListView::ClearCut()
{
    for (auto &e : d->model->rows)
        if (e->cut) {
            e->cut = false;
            d->model->CellChanged(e->row, lcName);
        }
}

// ---------------------------------------------------------------- editing

bool TQvListView::ReadOnly() const { return d->readOnly; }
void TQvListView::SetReadOnly(bool on) { d->readOnly = on; }

bool TQvListView::IsEditing() const { return d->list->Editing() || d->report->Editing(); }

bool TQvListView::StartRename(int index)
{
    TListEntry *e = d->model->At(index);
    // The rename right is checked here, when editing starts. flags() does not check it, to avoid
    // looking at the disk on every paint.
    if (!e || d->readOnly || !ItemAttributes(e->item.get(), faCanRename))
        return false;
    const QModelIndex i = d->model->index(index, lcName);
    QAbstractItemView *v = d->Active();
    v->scrollTo(i);
    v->setCurrentIndex(i);
    v->edit(i);
    // Reports whether an editor actually opened. The view may still refuse to edit.
    return IsEditing();
}

// ---------------------------------------------------------------- hooks

QAbstractItemView *TQvListView::ActiveView() const { return d->Active(); }
QWidget *TQvListView::Viewport() const { return d->Active()->viewport(); }

QList<QAbstractItemView *> TQvListView::Views() const { return {d->list, d->report}; }

void TQvListView::RefreshItem(const IFSItem *item)
{
    TListEntry *e = d->model->byItem.value(item);
    // Items that are not listed, or are being released, are ignored.
    if (!e || e->deleting)
        return;
    d->RefreshEntry(e);
}
