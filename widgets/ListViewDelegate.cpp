/*
 * Sizes and draws the items of a TQvListView for each view style. The report style and columns
 * past the first go to the default delegate. Thumbnail cells are painted by hand: a bordered
 * thumbnail or a large type icon, with an optional one-line caption below. The icon style wraps
 * captions to two lines. Items flagged cut are faded in every style. Cell sizes come from the
 * view's font metrics and thumbnail settings, so the same helpers also place the rename editor.
 */
#include "widgets/ListViewDelegate.h"

#include "filesys/FSItem.h"
#include "widgets/BrowserIcons.h"
#include "widgets/QvListView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <QTextLayout>

namespace {

constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 16;
// Pixels between icon and caption, and above and below the caption text.
constexpr int kCaptionGap = 2;
constexpr int kCaptionLines = 2;
// Room around a thumbnail cell, so that the first row and column do not
// touch the view's edges and neighbours keep a gap.
constexpr int kThumbMargin = 4;

// The model keeps the item pointer as an integer under rlItem; an index without it gives 0, so
// callers get null.
IFSItem *ItemOf(const QModelIndex &index)
{
    return reinterpret_cast<IFSItem *>(index.data(rlItem).value<quintptr>());
}

// A cut item looks faded: half its colour, half the window's.
QIcon FadedIcon(const QIcon &icon, const QSize &size, const QColor &window)
{
    QPixmap src = icon.pixmap(size);
    QPixmap out(src.size());
    out.setDevicePixelRatio(src.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawPixmap(0, 0, src);
    // SourceAtop paints the veil only where the icon is already opaque, so its transparent parts
    // stay transparent.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    QColor veil = window;
    veil.setAlpha(128);
    p.fillRect(out.rect(), veil);
    p.end();
    return QIcon(out);
}

} // namespace

// With report true, Style() is always the report style, whatever the view's own style is.
TQvListDelegate::TQvListDelegate(TQvListView *view, bool report)
    : QStyledItemDelegate(view), m_view(view), m_report(report)
{
}

int TQvListDelegate::Style() const { return m_report ? vsReport : m_view->ViewStyle(); }

int TQvListDelegate::TextMargin() const
{
    // The margin the style keeps on each side of an item's text.
    return m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1;
}

QSize TQvListDelegate::LargeIconCellSize() const
{
    // As wide as a file manager's icon cell, growing with the font; two lines
    // of caption under the icon.
    const QFontMetrics fm = m_view->fontMetrics();
    // With an average character width of 7 and a line spacing of 16, the cell is max(96, 98) = 98
    // wide and 32 + 2 + 32 + 4 = 70 high.
    const int width = qMax(96, fm.averageCharWidth() * 14);
    return QSize(width, kLargeIcon + kCaptionGap + kCaptionLines * fm.lineSpacing() + 2 * kCaptionGap);
}

QSize TQvListDelegate::SmallIconCellSize() const
{
    // Room for a camera's name ("IMG_20240101_120000.jpg") beside the icon.
    const QFontMetrics fm = m_view->fontMetrics();
    // With a character width of 7 and a font height of 17, the cell is 210 by max(16, 17) + 4 =
    // 21.
    const int width = qMax(200, fm.averageCharWidth() * 30);
    return QSize(width, qMax(kSmallIcon, fm.height()) + 2 * kCaptionGap);
}

// The text may use the cell's width less the style's margin on both sides.
int TQvListDelegate::IconCaptionWidth() const { return LargeIconCellSize().width() - 2 * TextMargin(); }

// Lays out at most maxLines - 1 lines, breaking at words or anywhere, then puts what is left on
// one last line, elided in the middle. With maxLines 2, the first line takes what fits and the
// rest is squeezed into the second. Text that ends within the laid-out lines gets no extra line.
QStringList TQvListDelegate::WrapCaption(const QString &text, const QFont &font, int width, int maxLines)
{
    // The clamps keep a zero or negative count or width at 1; with one line the loop is skipped
    // and the whole text is elided.
    maxLines = qMax(1, maxLines);
    width = qMax(1, width);
    QStringList lines;
    qsizetype rest = 0;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < maxLines - 1) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const qsizetype end = line.textStart() + line.textLength();
        lines << text.mid(line.textStart(), line.textLength());
        rest = end;
        // The text ends on this line, so nothing is left for the elided line.
        if (end >= text.size())
            break;
    }
    layout.endLayout();
    if (rest < text.size() || lines.isEmpty())
        lines << QFontMetrics(font).elidedText(text.mid(rest), Qt::ElideMiddle, width);
    return lines;
}

int TQvListDelegate::CaptionHeight() const
{
    // Hidden captions give zero height, which shrinks thumbnail cells and moves the rename editor
    // onto the thumbnail area.
    if (!m_view->ShowThumbnailCaptions())
        return 0;
    return m_view->fontMetrics().height() + 2 * kCaptionGap;
}

QRect TQvListDelegate::IconRect(const QRect &cell) const
{
    // The thumbnail area is centred across the cell and starts kThumbMargin below its top.
    const QSize s = m_view->ThumbnailCellSize();
    return QRect(cell.left() + (cell.width() - s.width()) / 2, cell.top() + kThumbMargin, s.width(), s.height());
}

QRect TQvListDelegate::ThumbnailRect(const QRect &iconRect, int tw, int th) const
{
    // A record made for another thumbnail size must not spill into the
    // neighbouring cells: it is shrunk into the inner area, keeping its shape.
    const int maxW = m_view->ThumbnailWidth();
    const int maxH = m_view->ThumbnailHeight();
    // A 300 by 100 record in a 160 by 120 area becomes 160 by 53; the clamp to 1 keeps a very flat
    // record from losing a side.
    if (tw > maxW || th > maxH) {
        const QSize fitted = QSize(tw, th).scaled(maxW, maxH, Qt::KeepAspectRatio);
        tw = qMax(1, fitted.width());
        th = qMax(1, fitted.height());
    }
    // A smaller record is centred in the area without scaling.
    const int left = iconRect.left() + (iconRect.width() - tw) / 2;
    const int top = iconRect.top() + (iconRect.height() - th) / 2;
    return QRect(left, top, tw, th);
}

QSize TQvListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    switch (Style()) {
    case vsThumbnail: {
        // A 160 by 120 thumbnail with a caption height of 21 gives a 168 by 149 cell.
        const QSize s = m_view->ThumbnailCellSize();
        return QSize(s.width() + 2 * kThumbMargin, s.height() + CaptionHeight() + 2 * kThumbMargin);
    }
    case vsIcon:
        return LargeIconCellSize();
    case vsSmallIcon:
        return SmallIconCellSize();
    default:
        return QStyledItemDelegate::sizeHint(option, index);
    }
}

void TQvListDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The fade mixes in the view's Base colour, which is the colour the cells are drawn on.
    if (index.column() == 0 && index.data(rlCut).toBool() && !option->icon.isNull())
        option->icon = FadedIcon(option->icon, option->decorationSize, option->palette.color(QPalette::Base));
    if (Style() == vsIcon && index.column() == 0) {
        // The lines are broken here, so that a name without spaces wraps too
        // and only what two lines cannot hold is cut, from the middle.
        option->text = WrapCaption(option->text, option->font, IconCaptionWidth(), kCaptionLines)
                           .join(QChar(QChar::LineSeparator));
        // Joined with line separators, the wrapped lines are drawn one under another, centred
        // below the icon.
        option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
    }
}

void TQvListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Only the first column is drawn by hand in thumbnail style; the other columns keep the
    // default look.
    if (Style() == vsThumbnail && index.column() == 0)
        PaintThumbnailCell(painter, option, index);
    else
        QStyledItemDelegate::paint(painter, option, index);
}

void TQvListDelegate::PaintThumbnailCell(QPainter *painter, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    IFSItem *item = ItemOf(index);
    // Without an item nothing is drawn, not even the selection.
    if (!item)
        return;
    const bool cut = index.data(rlCut).toBool();
    const bool selected = option.state & QStyle::State_Selected;
    const bool focused = option.state & QStyle::State_HasFocus;
    const QRect icon = IconRect(option.rect);
    const QColor window = option.palette.color(QPalette::Base);

    painter->save();
    bool drawn = false;
    // A cell whose thumbnail area lies wholly above the view's top edge does not have its
    // thumbnail drawn; the type icon is drawn in its place.
    if (icon.bottom() >= 0) {
        TIntf<IQvMeta> meta = item->GetMeta();
        if (meta && meta->HasThumbnail()) {
            const QRect thumb = ThumbnailRect(icon, meta->GetThumbWidth(), meta->GetThumbHeight());
            const int b = m_view->BorderSize();
            const QRect frame = thumb.adjusted(-b, -b, b, b);
            painter->save();
            // Clipping to the frame less the thumbnail confines the border fill to a ring b pixels
            // wide around the picture.
            painter->setClipRegion(QRegion(frame).subtracted(QRegion(thumb)), Qt::IntersectClip);
            painter->fillRect(frame, m_view->BorderColor());
            painter->restore();
            // When the thumbnail cannot be drawn, drawn stays false and the type icon is drawn
            // instead.
            drawn = meta->DrawThumbnail(*painter, thumb);
            if (drawn && cut) {
                QColor veil = window;
                veil.setAlpha(128);
                painter->fillRect(frame, veil);
            }
        }
    }
    if (!drawn) {
        const QIcon typeIcon = ItemIcon(item);
        // The 32-pixel type icon is centred in the thumbnail area.
        const QRect r(icon.left() + (icon.width() - kLargeIcon) / 2, icon.top() + (icon.height() - kLargeIcon) / 2,
                      kLargeIcon, kLargeIcon);
        if (cut)
            FadedIcon(typeIcon, r.size(), window).paint(painter, r);
        else
            typeIcon.paint(painter, r, Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
    }

    // The caption stays the ordinary item's: selection and focus show on it.
    if (m_view->ShowThumbnailCaptions()) {
        // The caption area runs from just below the thumbnail area to the bottom of the cell.
        const QRect label(option.rect.left(), icon.bottom() + 1, option.rect.width(),
                          option.rect.bottom() - icon.bottom());
        const QString text = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle,
                                                           label.width() - 2 * kCaptionGap);
        // The highlight is only as wide as the elided text plus a gap on each side, centred in the
        // caption area.
        const int textW = option.fontMetrics.horizontalAdvance(text) + 2 * kCaptionGap;
        const QRect textRect(label.left() + (label.width() - textW) / 2, label.top(), textW, label.height());
        if (selected)
            painter->fillRect(textRect, option.palette.brush(QPalette::Highlight));
        // Selected text uses the highlight colours; a cut item's text is greyed with the
        // placeholder colour.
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
            // The focus frame is drawn around the caption, against the highlight when selected.
            QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, painter, option.widget);
        }
    } else if (selected || focused) {
        // Without captions, selection shows as a solid 2-pixel frame around the thumbnail area,
        // and focus alone as a dotted 1-pixel frame.
        QPen pen(option.palette.color(QPalette::Highlight));
        pen.setWidth(selected ? 2 : 1);
        pen.setStyle(selected ? Qt::SolidLine : Qt::DotLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // Shrinking by one pixel keeps the frame's right and bottom edges inside the area.
        painter->drawRect(icon.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

void TQvListDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    if (Style() != vsThumbnail) {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        return;
    }
    // In thumbnail style the editor spans the whole cell width, over the caption or, with no
    // caption, over the bottom of the thumbnail area.
    const QRect icon = IconRect(option.rect);
    const int h = qMax(editor->sizeHint().height(), CaptionHeight());
    // With no caption, an editor 24 high under a thumbnail area ending at y 127 starts at 104.
    const int top = CaptionHeight() > 0 ? icon.bottom() + 1 : icon.bottom() + 1 - h;
    editor->setGeometry(option.rect.left(), top, option.rect.width(), h);
}
