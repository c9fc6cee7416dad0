#pragma once

#include <QStyledItemDelegate>

class IFSItem;
class TQvListView;

// Model roles the file list's cells are painted from.
enum TQvListRole : int {
    rlItem = Qt::UserRole + 1, // the bound IFSItem, as quintptr
    rlCut,                     // bool: the item is cut to the clipboard
};

// Paints the cells of the file list. In the thumbnail view each cell is a
// frame of the thumbnail size plus twice the border, with the thumbnail
// centred in a border of the view's colour, or the type icon centred while
// there is none, and the caption underneath. Large icons have a cell as wide
// as a file manager's with the name in up to two lines; small icons a cell
// wide enough for a camera's file name on one line. The other views are the
// ordinary item painting with cut items faded.
class TQvListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The report's delegate paints rows whatever the list's style is: its row
    // height must never follow the thumbnail cells.
    explicit TQvListDelegate(TQvListView *view, bool report = false);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // The picture part of a thumbnail cell whose whole rectangle is `cell`.
    QRect IconRect(const QRect &cell) const;
    // Where a thumbnail of tw × th goes in the icon rectangle (centred; a
    // thumbnail larger than the inner area is scaled down to fit it).
    QRect ThumbnailRect(const QRect &iconRect, int tw, int th) const;
    // Height of the caption line under a thumbnail (0 without captions).
    int CaptionHeight() const;

    // Cells of the large and small icon views, at the list's font.
    QSize LargeIconCellSize() const;
    QSize SmallIconCellSize() const;
    // Width of the caption text under a large icon.
    int IconCaptionWidth() const;
    // A caption broken into at most maxLines lines of the width: at word
    // boundaries where it can, anywhere where it must; what the last line
    // cannot hold is cut out of its middle, so the name's end stays.
    static QStringList WrapCaption(const QString &text, const QFont &font, int width, int maxLines);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    // The style the cells are painted for: the report's rows are always rows.
    int Style() const;
    int TextMargin() const;
    void PaintThumbnailCell(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    TQvListView *m_view;
    bool m_report;
};
