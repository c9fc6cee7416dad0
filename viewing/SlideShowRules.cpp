/*
 * Holds the five pane layouts and turns a layout into pane rectangles, and a keypad digit into a
 * pane index. A layout out of range is treated as layout 0.
 */
#include "viewing/SlideShowRules.h"

#include <QtGlobal>

#include <array>

namespace {

const std::array<TPaneLayout, kSlideShowLayouts> kLayouts = {{
    {1, 1, 1, "  1"},
    {2, 2, 1, "  2 x 1"},
    {4, 2, 2, "  2 x 2"},
    {6, 3, 2, "  3 x 2"},
    {9, 3, 3, "  3 x 3"},
}};

} // namespace

const TPaneLayout &PaneLayoutOf(int layout)
{
    if (layout < 0 || layout >= kSlideShowLayouts)
        layout = 0;
    return kLayouts[size_t(layout)];
}

QRect PaneGeometry(int layout, int pane, const QSize &canvas)
{
    const TPaneLayout &l = PaneLayoutOf(layout);
    if (l.panes == 1)
        return QRect(QPoint(0, 0), canvas);
    const int w = canvas.width() / l.columns;
    const int h = canvas.height() / l.rows;
    // Panes fill row by row. For example, pane 4 of 3 x 2 on a 900 × 600 canvas is column 1, row
    // 1: (300, 300, 300, 300). Integer division can leave an unused strip at the right and bottom.
    return QRect((pane % l.columns) * w, (pane / l.columns) * h, w, h);
}

int PaneOfKey(int layout, int digit)
{
    layout = qBound(0, layout, kSlideShowLayouts - 1);
    switch (digit) {
    case 7:
        return 0;
    case 8:
        return layout >= 1 ? 1 : -1;
    case 9:
        return layout >= 3 ? 2 : -1;
    case 4:
        return layout == 2 ? 2 : layout >= 3 ? 3 : -1;
    case 5:
        return layout == 2 ? 3 : layout >= 3 ? 4 : -1;
    case 6:
        return layout >= 3 ? 5 : -1;
    case 1:
    case 2:
    case 3:
        return layout == 4 ? 5 + digit : -1;
    default:
        return -1;
    }
}
