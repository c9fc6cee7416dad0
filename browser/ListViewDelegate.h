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
// there is none, and the caption underneath. The other views are the ordinary
// item painting with cut items faded.
class TQvListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TQvListDelegate(TQvListView *view);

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

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    void PaintThumbnailCell(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    TQvListView *m_view;
};
