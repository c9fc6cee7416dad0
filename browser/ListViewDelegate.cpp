/*
 * Sizes and paints the file list's cells. In the thumbnail style, the first column is drawn by
 * PaintThumbnailCell. IconRect places a fixed picture area at the top of the cell, ThumbnailRect
 * fits the stored thumbnail inside it, and a caption strip of CaptionHeight sits below. sizeHint
 * and updateEditorGeometry use the same measures, so layout, painting and the rename editor line
 * up. Other styles use stock painting, with initStyleOption fading the icon of cut items. The item
 * behind a cell arrives through the rlItem role as a raw pointer.
 */
#include "browser/ListViewDelegate.h"

#include "Engine/FileSys/FSItem.h"
#include "browser/BrowserIcons.h"
#include "browser/QvListView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QRegion>
#include <QStyle>

namespace {

constexpr int kLargeIcon = 32;
constexpr int kCaptionGap = 2;

IFSItem *ItemOf(const QModelIndex &index)
{
    // The model stores the pointer as a quintptr; a cell without the role yields 0 and so a null
    // item.
    return reinterpret_cast<IFSItem *>(index.data(rlItem).value<quintptr>());
}

// A cut item looks faded: half its colour, half the window's.
QIcon FadedIcon(const QIcon &icon, const QSize &size, const QColor &window)
{
    // The icon is rendered at the requested size. The window colour at half alpha is then laid on
    // with SourceAtop, so only the icon's own pixels are veiled and its transparent surround stays
    // transparent.
    QPixmap src = icon.pixmap(size);
    QPixmap out(src.size());
    // Keeping the source's device pixel ratio stops the faded copy being drawn at the wrong scale
    // on high-density screens.
    out.setDevicePixelRatio(src.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawPixmap(0, 0, src);
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    QColor veil = window;
    veil.setAlpha(128);
    p.fillRect(out.rect(), veil);
    p.end();
    return QIcon(out);
}

} // namespace

TQvListDelegate::TQvListDelegate(TQvListView *view) : QStyledItemDelegate(view), m_view(view) {}

int TQvListDelegate::CaptionHeight() const
{
    if (!m_view->ShowThumbnailCaptions())
        return 0;
    // Example: a 16-pixel font line gives 16 + 2 × 2 = 20 pixels.
    return m_view->fontMetrics().height() + 2 * kCaptionGap;
}

QRect TQvListDelegate::IconRect(const QRect &cell) const
{
    const QSize s = m_view->ThumbnailCellSize();
    // The picture area is centred across the cell and flush with its top. Example: a 100-wide cell
    // and a 90-wide area give a 5-pixel left offset.
    return QRect(cell.left() + (cell.width() - s.width()) / 2, cell.top(), s.width(), s.height());
}

QRect TQvListDelegate::ThumbnailRect(const QRect &iconRect, int tw, int th) const
{
    // A record made for another thumbnail size must not spill into the
    // neighbouring cells: it is shrunk into the inner area, keeping its shape.
    const int maxW = m_view->ThumbnailWidth();
    const int maxH = m_view->ThumbnailHeight();
    // Example: a 200 × 100 record with a 100 × 100 limit becomes 100 × 50. qMax keeps a very thin
    // shape from shrinking to zero width or height.
    if (tw > maxW || th > maxH) {
        const QSize fitted = QSize(tw, th).scaled(maxW, maxH, Qt::KeepAspectRatio);
        tw = qMax(1, fitted.width());
        th = qMax(1, fitted.height());
    }
    // Integer division puts an odd spare pixel on the right and bottom.
    const int left = iconRect.left() + (iconRect.width() - tw) / 2;
    const int top = iconRect.top() + (iconRect.height() - th) / 2;
    return QRect(left, top, tw, th);
}

QSize TQvListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Every thumbnail cell gets the same size, whatever its content: the picture area plus the
    // caption strip.
    if (m_view->ViewStyle() == vsThumbnail) {
        const QSize s = m_view->ThumbnailCellSize();
        return QSize(s.width(), s.height() + CaptionHeight());
    }
    return QStyledItemDelegate::sizeHint(option, index);
}

void TQvListDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Only the first column carries an icon, and a cell with no icon is left unchanged.
    if (index.column() == 0 && index.data(rlCut).toBool() && !option->icon.isNull())
        option->icon = FadedIcon(option->icon, option->decorationSize, option->palette.color(QPalette::Base));
}

void TQvListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Other columns keep the stock painting even in the thumbnail style.
    if (m_view->ViewStyle() == vsThumbnail && index.column() == 0)
        PaintThumbnailCell(painter, option, index);
    else
        QStyledItemDelegate::paint(painter, option, index);
}

void TQvListDelegate::PaintThumbnailCell(QPainter *painter, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    IFSItem *item = ItemOf(index);
    // A cell with no bound item paints nothing, not even a background.
    if (!item)
        return;
    const bool cut = index.data(rlCut).toBool();
    const bool selected = option.state & QStyle::State_Selected;
    const bool focused = option.state & QStyle::State_HasFocus;
    const QRect icon = IconRect(option.rect);
    const QColor window = option.palette.color(QPalette::Base);

    // The outer save and restore undo the pen, font and fills set for the caption and the focus
    // frame.
    painter->save();
    bool drawn = false;
    // A cell whose picture area lies wholly above the view does not fetch its meta; the type icon
    // below is drawn instead.
    if (icon.bottom() >= 0) {
        TIntf<IQvMeta> meta = item->GetMeta();
        if (meta && meta->HasThumbnail()) {
            const QRect thumb = ThumbnailRect(icon, meta->GetThumbWidth(), meta->GetThumbHeight());
            const int b = m_view->BorderSize();
            const QRect frame = thumb.adjusted(-b, -b, b, b);
            painter->save();
            // Clipping to the frame minus the thumbnail fills only the border ring. The inner
            // restore removes that clip before the thumbnail is drawn.
            painter->setClipRegion(QRegion(frame).subtracted(QRegion(thumb)), Qt::IntersectClip);
            painter->fillRect(frame, m_view->BorderColor());
            painter->restore();
            // A failed draw leaves drawn false, so the type icon is painted instead.
            drawn = meta->DrawThumbnail(*painter, thumb);
            // For a cut item, the veil covers both the border and the picture.
            if (drawn && cut) {
                QColor veil = window;
                veil.setAlpha(128);
                painter->fillRect(frame, veil);
            }
        }
    }
    // This covers no meta, no thumbnail, or a failed draw: a 32-pixel type icon centred in the
    // picture area.
    if (!drawn) {
        const QIcon typeIcon = ItemIcon(item);
        const QRect r(icon.left() + (icon.width() - kLargeIcon) / 2, icon.top() + (icon.height() - kLargeIcon) / 2,
                      kLargeIcon, kLargeIcon);
        if (cut)
            FadedIcon(typeIcon, r.size(), window).paint(painter, r);
        else
            typeIcon.paint(painter, r, Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
    }

    // The caption stays the ordinary item's: selection and focus show on it.
    if (m_view->ShowThumbnailCaptions()) {
        // The label runs from just below the picture area to the cell's bottom, which is the
        // CaptionHeight strip added in sizeHint.
        const QRect label(option.rect.left(), icon.bottom() + 1, option.rect.width(),
                          option.rect.bottom() - icon.bottom());
        const QString text = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                           label.width() - 2 * kCaptionGap);
        // The highlight is only as wide as the elided text plus its gaps, centred, not the full
        // cell width.
        const int textW = option.fontMetrics.horizontalAdvance(text) + 2 * kCaptionGap;
        const QRect textRect(label.left() + (label.width() - textW) / 2, label.top(), textW, label.height());
        if (selected)
            painter->fillRect(textRect, option.palette.brush(QPalette::Highlight));
        // A cut item's caption uses the placeholder colour unless it is selected.
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText
                                             : cut    ? QPalette::PlaceholderText
                                                      : QPalette::Text));
        painter->setFont(option.font);
        painter->drawText(textRect, Qt::AlignCenter, text);
        if (focused) {
            QStyleOptionFocusRect fr;
            fr.rect = textRect;
            fr.state = option.state;
            fr.backgroundColor = option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
            QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, painter, option.widget);
        }
    } else if (selected || focused) {
        QPen pen(option.palette.color(QPalette::Highlight));
        pen.setWidth(selected ? 2 : 1);
        pen.setStyle(selected ? Qt::SolidLine : Qt::DotLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // Shrinking by one pixel on the right and bottom keeps the outline inside the picture
        // area.
        painter->drawRect(icon.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

void TQvListDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    if (m_view->ViewStyle() != vsThumbnail) {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        return;
    }
    const QRect icon = IconRect(option.rect);
    // The editor is at least as tall as its own hint. Example: with a 20-pixel caption and a
    // 24-pixel hint, h is 24.
    const int h = qMax(editor->sizeHint().height(), CaptionHeight());
    // With captions, the editor starts at the caption line. Without them there is no strip below,
    // so it covers the bottom h pixels of the picture area.
    const int top = CaptionHeight() > 0 ? icon.bottom() + 1 : icon.bottom() + 1 - h;
    editor->setGeometry(option.rect.left(), top, option.rect.width(), h);
}
