#pragma once

#include "imagekit/ImageStretch.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <memory>

class TQvImage;

enum TPreviewQuality { pqNone, pqLow, pqHigh };

// A rectangle as the picture code counts it: inclusive corners
// (right = left + width - 1). The empty selection is (0, 0, 0, 0).
struct TRectI {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TRectI &) const = default;
    int Width() const { return Right - Left + 1; }
    int Height() const { return Bottom - Top + 1; }
    QRect ToQRect() const
    {
        QRect r;
        r.setCoords(Left, Top, Right, Bottom);
        return r;
    }
};

// The program's picture display: fits one picture into the control by a
// display style or a zoom, pans a picture larger than the view, draws a
// selection band for cropping, and paints from a pre-scaled copy of the
// visible part (Medium, High) or straight from the picture (Low).
class TQvPreview : public QWidget {
    Q_OBJECT
public:
    explicit TQvPreview(QWidget *parent = nullptr);
    ~TQvPreview() override;

    TQvImage *Image() const { return m_image.get(); }
    // Takes the picture over (none clears) and becomes its change listener;
    // a picture that has one already raises "Image already has a control.".
    void SetImage(std::unique_ptr<TQvImage> image);
    // Hands the picture back; the control is empty afterwards.
    std::unique_ptr<TQvImage> TakeImage();
    // Lets go of the picture while the next one loads, so that the old and the
    // new one are never held at once: until SetImage the control paints the
    // old picture from its screen-sized copy (nothing at quality None, or
    // after a resize), and it has no picture to select, pan or edit.
    void ReleaseImage();

    TImageStretch Stretch() const { return m_stretch; }
    void SetStretch(TImageStretch stretch);
    double Zoom() const { return m_zoom; }
    // A new zoom switches the style to isCustom.
    void SetZoom(double zoom);
    TPreviewQuality Quality() const { return m_quality; }
    void SetQuality(TPreviewQuality quality);
    QColor Color() const { return m_color; }
    void SetColor(const QColor &color);

    bool CanPan() const { return m_panRange.x() > 0 || m_panRange.y() > 0; }
    // Moves the view by a mouse delta: a positive delta shows more of the left (top).
    void Pan(int dx, int dy);

    // Starts a selection at a control point; false outside the picture.
    bool BeginSelection(int x, int y);
    void ExtendSelection(int x, int y);
    // In picture pixels; (0, 0, 0, 0) when its width or height is 0.
    TRectI SelectionRect() const;

    TRectI SourceRect() const { return m_sourceRect; }
    TRectI DestRect() const { return m_destRect; }
    QPoint PanRange() const { return m_panRange; }
    QPoint PanPos() const { return m_panPos; }
    bool HasDisplayCopy() const { return m_displayCopy != nullptr; }
    // Repaints the picture (wipes the selection band).
    void RepaintImage();

    void Relayout();

Q_SIGNALS:
    void MouseDown(QMouseEvent *event);
    void MouseUp(QMouseEvent *event);
    void MouseMove(QMouseEvent *event);
    void DblClick(QMouseEvent *event);
    void MouseWheel(QWheelEvent *event);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void RebuildDisplayCopy();
    QPoint ToImage(int x, int y) const;
    bool Drawable() const;

    std::unique_ptr<TQvImage> m_image;
    std::unique_ptr<TQvImage> m_displayCopy;
    TImageStretch m_stretch = isFit;
    double m_zoom = 1.0;
    TPreviewQuality m_quality = pqHigh;
    QColor m_color = Qt::black;

    QPoint m_anchor;
    QPoint m_current;
    TRectI m_selection;
    QRect m_band; // control pixels of the selection band; null when none

    QSize m_sourceSize;
    TRectI m_sourceRect;
    QSize m_destSize;
    TRectI m_destRect;
    QPoint m_panRange;
    QPoint m_panPos;
    QSize m_releasedSize; // of the control when its picture was released
};
