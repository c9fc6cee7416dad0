#pragma once

#include "filesys/FSItem.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractItemView;
class QListView;
class QTreeView;
class QStackedLayout;
class QItemSelectionModel;
class TBrowserPreferences;
class TQvListModel;
class TQvListDelegate;

// The five ways the list shows its items.
enum TQvViewStyle : int { vsIcon = 0, vsSmallIcon = 1, vsList = 2, vsReport = 3, vsThumbnail = 4 };

// The eight columns: caption, then the sub-items in this order. A column's
// index is also the browser's sort key for it.
enum TQvListColumn : int {
    lcName = 0,
    lcSize = 1,
    lcType = 2,
    lcModified = 3,
    lcDimensions = 4,
    lcDepth = 5,
    lcDescription = 6,
    lcKeywords = 7,
};
constexpr int kQvListColumnCount = 8;

// The kind filter: bit k set means files of kind k are listed. Kinds are 0..14
// (BMP 0 .. PNG 13, everything else 14); bit 15 belongs to no kind.
using TQvKindSet = quint16;
constexpr TQvKindSet kQvAllKinds = 0xFFFF;
constexpr int kQvOtherKind = 14;
// The kind of a file-type row (app/FileTypes.h): 0..13 for the pictures, 14
// for the stealth container and anything else.
int QvFileKindOf(int fileType);

// Directions of the spatial search (nearest item on screen).
enum TQvSearchDirection : int { sdAbove = 0, sdBelow = 1, sdLeft = 2, sdRight = 3 };

// Returns < 0 when a comes first, > 0 when b does, 0 when equal.
using TQvListCompare = std::function<int(IFSItem *a, IFSItem *b)>;

// One of the browser's eight sort keys (TQvListColumn values) and its direction.
struct TQvSortOrder {
    int key = lcName;
    bool forward = true;
};

// The default order of captions: locale-aware without case, then exactly,
// so that "a" and "A" keep a stable place.
int QvCompareCaptions(const QString &a, const QString &b);

// The name rule: the items' identifier comparison (the file systems' root
// names without case, then the owner's own order of the identifiers).
int QvCompareNames(IFSItem *a, IFSItem *b);
// The browser's eight sort keys (TQvListColumn values); a tie, and any key
// outside 0..7, falls back to the name rule. Ascending; the caller negates
// for a backward sort.
int QvCompareByKey(IFSItem *a, IFSItem *b, int key);

// The texts of the columns for an item (lcName is its display name). Columns
// lcDimensions..lcKeywords are empty while the item has no metadata record.
QString QvListColumnText(IFSItem *item, int column);

// The file list: the contents of one folder item as thumbnails, icons, a list
// or a report with eight columns. Items are addressed by their position in the
// display order (0 .. Count()-1): the order the items are shown in, rebuilt by
// every sort, new items appended.
//
// The view follows the folder and each listed item through their listeners:
// added, removed and changed items update the list by themselves, a thumbnail
// that arrives repaints only its own cell. It never decodes anything; the
// browser's loader makes the records and asks FirstVisibleIndex/TopIndex where
// to work next.
//
// User-interface thread only.
class TQvListView : public QWidget {
    Q_OBJECT
public:
    explicit TQvListView(QWidget *parent = nullptr);
    ~TQvListView() override;

    // ---- folder and items

    // Shows the folder's subfolders and the files that pass the kind filter
    // (neither with a hidden name unless ShowHidden),
    // sorted by the order when one is given (ties by caption), else by the
    // default comparison; none empties the list. Errors while loading reach
    // the caller and leave the items added so far, unsorted.
    void SetFolder(TIntf<IFSItem> folder, const std::optional<TQvSortOrder> &order = std::nullopt);
    IFSItem *Folder() const;

    int Count() const;
    // The item at a display position; none outside 0..Count()-1.
    IFSItem *Item(int index) const;
    // Display position of an item, or -1.
    int IndexOf(const IFSItem *item) const;
    // Caption (lcName) or sub-item text at a display position.
    QString ItemText(int index, int column) const;
    // 64-bit sum of the sizes of every listed item.
    qint64 TotalSize() const;

    // Nested; painting stops at the first Begin and resumes at the last End,
    // which also calls OnItemsChanged.
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const;

    // ---- kind filter

    TQvKindSet KindFilter() const;
    // Shows the folder again when the set changed.
    void SetKindFilter(TQvKindSet kinds);
    // Items whose names begin with "." are left out unless this is on.
    bool ShowHidden() const;
    // Shows the folder again (sorted as SetFolder sorts) when it changed.
    void SetShowHidden(bool on, const std::optional<TQvSortOrder> &order = std::nullopt);
    // Inverts the bit of a kind 0..15, shows the folder again (sorted as
    // SetFolder sorts) and returns the bit's new state; a larger kind only
    // shows the folder again (false).
    bool ToggleKind(int kind, const std::optional<TQvSortOrder> &order = std::nullopt);

    // ---- sorting

    // Sorts with the comparison (none: QvCompareCaptions of the captions),
    // keeping selection and focus; rebuilds the display order and the top index.
    void Sort(const TQvListCompare &compare = {});
    // Sorts by one of the eight keys, ascending or not.
    void SortByKey(int key, bool forward);

    // ---- look

    TQvViewStyle ViewStyle() const;
    void SetViewStyle(TQvViewStyle style);

    int ThumbnailWidth() const;
    int ThumbnailHeight() const;
    // Does nothing for the current size; otherwise the cells change size at once.
    void SetThumbnailSize(int width, int height);
    void SetThumbnailWidth(int width);
    void SetThumbnailHeight(int height);
    int BorderSize() const;
    void SetBorderSize(int size);
    QColor BorderColor() const;
    void SetBorderColor(const QColor &color);
    // The frame of a thumbnail cell: thumbnail size plus twice the border.
    QSize ThumbnailCellSize() const;
    // Thumbnail size and border size from the browser preferences (the border
    // colour stays the owner's choice: the browser uses the highlight colour).
    void ApplyPreferences(const TBrowserPreferences &prefs);
    // Captions under thumbnails ("Show Name With Thumbnail"); on by default.
    bool ShowThumbnailCaptions() const;
    void SetShowThumbnailCaptions(bool on);

    // Column captions are the browser's ("Name" .. "Keywords").
    static QString ColumnCaption(int column);
    // The width a column starts with; -2 is fitted to its header. "Modified"
    // fits its widest text at the list's font.
    int DefaultColumnWidth(int column) const;
    int ColumnWidth(int column) const;
    // -2 fits the column to its header.
    void SetColumnWidth(int column, int width);

    // ---- visible part

    // Position of the first item shown at the top of the view, recomputed when
    // unknown; -1 for an empty list.
    int TopIndex();
    // First and last display positions with any part inside the viewport;
    // -1 when nothing is shown.
    int FirstVisibleIndex() const;
    int LastVisibleIndex() const;
    // The item's whole cell and its icon (or thumbnail frame) rectangle, in
    // viewport coordinates; empty when not laid out.
    QRect ItemRect(int index) const;
    QRect IconRect(int index) const;
    // Item under a viewport point, or -1.
    int ItemAt(const QPoint &viewportPoint) const;
    void ScrollIntoView(int index);
    // Nearest item in a direction on screen, or -1 when there is none.
    int FindNearest(int index, TQvSearchDirection direction) const;
    // First item from `start` whose caption begins with `prefix` (without
    // case), wrapping past the end when asked; -1 when none.
    int FindCaption(const QString &prefix, int start, bool wrap) const;

    // ---- selection and focus

    bool MultiSelect() const;
    void SetMultiSelect(bool on);
    int SelectedCount() const;
    // Selected display positions, ascending.
    QList<int> SelectedIndexes() const;
    std::vector<TIntf<IFSItem>> SelectedItems() const;
    // The first selected item in display order, or none.
    IFSItem *Selected() const;
    bool IsSelected(int index) const;
    void SetSelected(int index, bool selected);
    void ClearSelection();
    void SelectAll();
    int FocusedIndex() const;
    void SetFocused(int index);

    // ---- cut marks (the browser's clipboard greys cut items)

    void SetCut(const IFSItem *item, bool cut);
    bool IsCut(const IFSItem *item) const;
    void ClearCut();

    // ---- label editing

    // Whether F2 / StartRename may edit captions; an item also needs its
    // can-rename attribute.
    bool ReadOnly() const;
    void SetReadOnly(bool on);
    bool IsEditing() const;
    // Opens the caption editor; false when the item may not be renamed.
    bool StartRename(int index);

    // ---- hooks for the owner

    // The widget showing the items now (changes with the view style); for
    // event filters, drag and drop and context menus.
    QAbstractItemView *ActiveView() const;
    QWidget *Viewport() const;
    // Both item views (icons and report), for hooks that must survive a
    // change of view style.
    QList<QAbstractItemView *> Views() const;
    // Repaints one item's cell and refreshes its texts (after the owner
    // renamed it, for instance).
    void RefreshItem(const IFSItem *item);

    // Called after an item is added outside an update block, when the
    // outermost update block ends, and after an item's thumbnail changed.
    std::function<void()> OnItemsChanged;
    // Called after a listed item's information (size, time, metadata texts)
    // changed and its texts were refreshed.
    std::function<void(TQvListView *sender, IFSItem *item)> OnMetaChange;

signals:
    // The set of selected items changed.
    void selectionChanged();
    // The focused item changed (-1 for none).
    void focusChanged(int index);
    // Double click or Enter on an item.
    void itemActivated(int index);
    // A column header was clicked (report view).
    void columnClicked(int column);
    // The caption editor was closed with a new text; the owner checks the
    // name and renames the item (the list follows through the item's events).
    void renameRequested(IFSItem *item, const QString &newName);
    // Scrolling, resizing or sorting changed what is visible.
    void visibleRangeChanged();
    // Right click or the menu key; global position.
    void contextMenuRequested(const QPoint &globalPos);

private:
    friend class TQvListModel;
    friend class TQvListDelegate;
    struct TImpl;
    std::unique_ptr<TImpl> d;
};
