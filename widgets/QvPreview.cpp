/*
 * Shows one TQvImage inside the widget: Relayout splits it into a source rectangle (the part of
 * the picture shown) and a destination rectangle (where it goes on screen) from the stretch mode,
 * zoom and widget size. RebuildDisplayCopy then makes a copy already scaled to that destination,
 * which paintEvent draws; without a copy it scales the part at every paint. Pan shifts the source
 * rectangle within the pan range, and BeginSelection/ExtendSelection map widget points into
 * picture coordinates for a rubber band. Mouse input only leaves as signals. After ReleaseImage
 * the last copy keeps being painted until the widget's size changes.
 */
#include "widgets/QvPreview.h"

#include "pictures/QvImage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QWheelEvent>

#include <algorithm>

TQvPreview::TQvPreview(QWidget *parent) : QWidget(parent)
{
    // The picture area is never erased before painting: no flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(100, 100);
}

TQvPreview::~TQvPreview()
{
    m_displayCopy.reset();
    if (m_image)
        m_image->SetChangeListener({});
}

void TQvPreview::SetImage(std::unique_ptr<TQvImage> image)
{
    if (m_image)
        m_image->SetChangeListener({});
    m_displayCopy.reset();
    m_image.reset();
    m_releasedSize = QSize();
    if (image) {
        // The picture's changes re-run the layout; every path that lets the picture go clears this
        // listener first, since it captures this.
        image->SetChangeListener([this](TQvImage *) { Relayout(); });
        m_image = std::move(image);
    }
    Relayout();
}

std::unique_ptr<TQvImage> TQvPreview::TakeImage()
{
    if (m_image)
        m_image->SetChangeListener({});
    // m_displayCopy is not reset here: with m_image now empty and m_releasedSize invalid, size()
    // differs from it, so Relayout's RebuildDisplayCopy drops the copy.
    std::unique_ptr<TQvImage> out = std::move(m_image);
    m_releasedSize = QSize();
    Relayout();
    return out;
}

void TQvPreview::ReleaseImage()
{
    if (!m_image)
        return;
    m_image->SetChangeListener({});
    m_image.reset();
    m_selection = TRectI();
    m_band = QRect();
    m_panRange = m_panPos = QPoint(0, 0);
    m_releasedSize = size();
    update();
}

void TQvPreview::SetStretch(TImageStretch stretch)
{
    if (stretch == m_stretch)
        return;
    m_stretch = stretch;
    Relayout();
}

void TQvPreview::SetZoom(double zoom)
{
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    // An explicit zoom always switches to the custom stretch so that Relayout hands this zoom to
    // CalcStretch.
    m_stretch = isCustom;
    Relayout();
}

void TQvPreview::SetQuality(TPreviewQuality quality)
{
    if (quality == m_quality)
        return;
    m_quality = quality;
    Relayout();
}

void TQvPreview::SetColor(const QColor &color)
{
    m_color = color;
    update();
}

bool TQvPreview::Drawable() const
{
    return m_image && m_destSize.width() > 0 && m_destSize.height() > 0 && m_sourceSize.width() > 0 &&
           m_sourceSize.height() > 0;
}

void TQvPreview::Relayout()
{
    m_selection = TRectI();
    m_band = QRect();
    if (!m_image) {
        // The released picture's copy fits only the size it was made for.
        if (size() != m_releasedSize)
            RebuildDisplayCopy();
        return;
    }
    // The previous layout's centre, kept where the view can pan.
    const int oldCx = m_sourceSize.width() / 2 + (m_panRange.x() > 0 ? m_sourceRect.Left : 0);
    const int oldCy = m_sourceSize.height() / 2 + (m_panRange.y() > 0 ? m_sourceRect.Top : 0);

    const int cw = width(), ch = height();
    const int iw = m_image->Width(), ih = m_image->Height();
    if (m_stretch == isFill) {
        m_destSize = QSize(cw, ch);
        m_destRect = {0, 0, cw - 1, ch - 1};
        m_sourceSize = QSize(iw, ih);
        m_sourceRect = {0, 0, iw - 1, ih - 1};
        m_panRange = m_panPos = QPoint(0, 0);
        RebuildDisplayCopy();
        return;
    }

    double zoom = m_zoom;
    int scaledW = 0, scaledH = 0;
    CalcStretch(m_stretch, iw, ih, cw, ch, zoom, scaledW, scaledH);
    // The zoom CalcStretch leaves in zoom becomes the stored one, so ZoomFactor-style readers see
    // the effective value.
    m_zoom = zoom;
    if (cw <= 0 || ch <= 0 || iw <= 0 || ih <= 0 || !(zoom > 0)) {
        // Nothing sensible to show: draw nothing.
        m_destSize = m_sourceSize = QSize();
        m_destRect = m_sourceRect = TRectI();
        m_panRange = m_panPos = QPoint(0, 0);
        RebuildDisplayCopy();
        return;
    }

    // Example: control 400, picture 1000, zoom 0.5 gives fit 800, so src 800, dst 400 and range
    // 200; at zoom 0.25 fit is 1600, the whole picture shows at its scaled size and range is 0.
    auto axis = [](int control, int image, int scaled, double z, int &src, int &dst, int &range) {
        const double fit = control / z;
        src = fit >= double(image) ? image : int(fit);
        if (src < image) {
            dst = control;
            range = image - src;
        } else {
            src = image;
            dst = scaled;
            range = 0;
        }
    };
    int srcW, dstW, rangeX, srcH, dstH, rangeY;
    axis(cw, iw, scaledW, zoom, srcW, dstW, rangeX);
    axis(ch, ih, scaledH, zoom, srcH, dstH, rangeY);
    m_sourceSize = QSize(srcW, srcH);
    m_destSize = QSize(dstW, dstH);
    // Both rectangles start centred and inclusive: picture 1000 wide with src 400 gives Left 300,
    // Right 699.
    m_sourceRect.Left = (iw - srcW) / 2;
    m_sourceRect.Right = m_sourceRect.Left + srcW - 1;
    m_sourceRect.Top = (ih - srcH) / 2;
    m_sourceRect.Bottom = m_sourceRect.Top + srcH - 1;
    m_destRect.Left = (cw - dstW) / 2;
    m_destRect.Right = m_destRect.Left + dstW - 1;
    m_destRect.Top = (ch - dstH) / 2;
    m_destRect.Bottom = m_destRect.Top + dstH - 1;
    m_panRange = QPoint(rangeX, rangeY);
    // Left plus pan position stays twice range/2, so a larger position shows a part further left
    // or up; a drag of dx moves the picture with the pointer.
    m_panPos = QPoint(rangeX / 2, rangeY / 2);

    if (rangeX > 0) {
        // Moving the position by the shift between new and old centre moves the source back by the
        // same amount, so the same picture point stays centred across a resize or zoom, within the
        // clamp.
        const int delta = (srcW / 2 + m_sourceRect.Left) - oldCx;
        const int pos = std::clamp(m_panPos.x() + delta, 0, rangeX - 1);
        m_sourceRect.Left += m_panPos.x() - pos;
        m_sourceRect.Right += m_panPos.x() - pos;
        m_panPos.setX(pos);
    }
    if (rangeY > 0) {
        const int delta = (srcH / 2 + m_sourceRect.Top) - oldCy;
        const int pos = std::clamp(m_panPos.y() + delta, 0, rangeY - 1);
        m_sourceRect.Top += m_panPos.y() - pos;
        m_sourceRect.Bottom += m_panPos.y() - pos;
        m_panPos.setY(pos);
    }
    RebuildDisplayCopy();
}

void TQvPreview::RebuildDisplayCopy()
{
    m_displayCopy.reset();
    // With pqNone no copy is made and painting scales from the full picture each time; pqHigh asks
    // for a smoothed copy.
    if (Drawable() && m_quality != pqNone) {
        try {
            m_displayCopy = std::make_unique<TQvImage>(*m_image, m_quality == pqHigh ? kImgCopySmooth : 0,
                                                       m_destSize, m_sourceRect.ToQRect());
        } catch (...) {
            // Painting falls back to the full picture.
            m_displayCopy.reset();
        }
    }
    update();
}

void TQvPreview::Pan(int dx, int dy)
{
    bool moved = false;
    if (m_panRange.x() > 0) {
        const int pos = std::clamp(m_panPos.x() + dx, 0, m_panRange.x() - 1);
        if (pos != m_panPos.x()) {
            m_sourceRect.Left += m_panPos.x() - pos;
            m_sourceRect.Right += m_panPos.x() - pos;
            m_panPos.setX(pos);
            moved = true;
        }
    }
    if (m_panRange.y() > 0) {
        const int pos = std::clamp(m_panPos.y() + dy, 0, m_panRange.y() - 1);
        if (pos != m_panPos.y()) {
            m_sourceRect.Top += m_panPos.y() - pos;
            m_sourceRect.Bottom += m_panPos.y() - pos;
            m_panPos.setY(pos);
            moved = true;
        }
    }
    if (moved)
        RebuildDisplayCopy();
}

QPoint TQvPreview::ToImage(int x, int y) const
{
    // Inverse of the layout's scaling, in 64 bits against overflow; callers check Drawable so the
    // divisors are nonzero. Example: dest Left 0 width 400, source width 800 Left 100: x 200 gives
    // 200*800/400+100 = 500.
    const int ix = int(qint64(x - m_destRect.Left) * m_sourceSize.width() / m_destSize.width()) + m_sourceRect.Left;
    const int iy = int(qint64(y - m_destRect.Top) * m_sourceSize.height() / m_destSize.height()) + m_sourceRect.Top;
    return {ix, iy};
}

bool TQvPreview::BeginSelection(int x, int y)
{
    if (!Drawable())
        return false;
    // The point-in-rectangle test of the inclusive rectangle is half-open.
    if (x < m_destRect.Left || x >= m_destRect.Right || y < m_destRect.Top || y >= m_destRect.Bottom)
        return false;
    // The anchor needs no clamp: the test above keeps the point on the picture.
    m_anchor = m_current = ToImage(x, y);
    m_selection = {m_anchor.x(), m_anchor.y(), m_anchor.x(), m_anchor.y()};
    return true;
}

void TQvPreview::ExtendSelection(int x, int y)
{
    if (!Drawable())
        return;
    const QPoint p = ToImage(x, y);
    // The moving corner is clamped to the picture so a drag past the edge selects up to it.
    m_current = QPoint(std::clamp(p.x(), 0, m_image->Width() - 1), std::clamp(p.y(), 0, m_image->Height() - 1));
    m_selection = {std::min(m_anchor.x(), m_current.x()), std::min(m_anchor.y(), m_current.y()),
                   std::max(m_anchor.x(), m_current.x()), std::max(m_anchor.y(), m_current.y())};
    const int sw = m_sourceSize.width(), sh = m_sourceSize.height();
    const int dw = m_destSize.width(), dh = m_destSize.height();
    QRect band;
    // Maps the selection back to widget coordinates with ToImage's scale, giving the band drawn
    // over the picture.
    band.setCoords(int(qint64(m_selection.Left - m_sourceRect.Left) * dw / sw) + m_destRect.Left,
                   int(qint64(m_selection.Top - m_sourceRect.Top) * dh / sh) + m_destRect.Top,
                   m_destRect.Left + int(qint64(dw) * (m_selection.Right - m_sourceRect.Left) / sw),
                   m_destRect.Top + int(qint64(dh) * (m_selection.Bottom - m_sourceRect.Top) / sh));
    m_band = band;
    update();
}

TRectI TQvPreview::SelectionRect() const
{
    // A click without a drag leaves one corner equal to the other on an axis; that counts as no
    // selection.
    if (m_selection.Right == m_selection.Left || m_selection.Bottom == m_selection.Top)
        return TRectI();
    return m_selection;
}

void TQvPreview::RepaintImage()
{
    // Dropping the band before repainting removes the rubber band while the selection itself
    // stays.
    m_band = QRect();
    update();
}

void TQvPreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Only the area outside the picture is filled with the colour; the picture covers the rest, as
    // WA_OpaquePaintEvent requires.
    QRegion background(rect());
    // Without a picture, a copy left is the one released while the next loads.
    const bool standIn = !m_image && m_displayCopy;
    if (Drawable() || standIn)
        background -= m_destRect.ToQRect();
    for (const QRect &r : background)
        p.fillRect(r, m_color);
    if (Drawable() || standIn) {
        // The copy already has the destination size; DrawPart instead scales the source part on
        // every paint.
        if (m_displayCopy)
            m_displayCopy->Draw(p, m_destRect.ToQRect());
        else
            m_image->DrawPart(p, m_destRect.ToQRect(), m_sourceRect.ToQRect());
    }
    if (!m_band.isNull()) {
        // A band three pixels wide that shows on any picture.
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(Qt::NoBrush);
        // Difference with white inverts the pixels beneath; the three outlines (band, one pixel
        // out, one pixel in) make it three pixels wide, and shrinking each by one keeps the
        // one-pixel outline inside its rectangle.
        for (const QRect &r : {m_band, m_band.adjusted(-1, -1, 1, 1), m_band.adjusted(1, 1, -1, -1)})
            p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

void TQvPreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new size re-runs the layout, which keeps the centred picture point where the view can pan.
    Relayout();
}

// The widget reacts to no mouse input itself; the owner turns these signals into Pan and selection
// calls.
void TQvPreview::mousePressEvent(QMouseEvent *event) { Q_EMIT MouseDown(event); }
void TQvPreview::mouseReleaseEvent(QMouseEvent *event) { Q_EMIT MouseUp(event); }
void TQvPreview::mouseMoveEvent(QMouseEvent *event) { Q_EMIT MouseMove(event); }
void TQvPreview::mouseDoubleClickEvent(QMouseEvent *event) { Q_EMIT DblClick(event); }
void TQvPreview::wheelEvent(QWheelEvent *event) { Q_EMIT MouseWheel(event); }
