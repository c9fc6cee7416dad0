#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include "services/SlideShowDelay.h"

// The fixed tables of the slide show: the delay control's scale, the pane
// layouts and the keypad map of the pane locks. No state, no widgets.

constexpr int kSlideShowPanes = 9;      // panes the window owns
constexpr int kSlideShowLayouts = 5;    // PaneLayout 0 … 4

struct TPaneLayout {
    int panes;
    int columns;
    int rows;
    const char *caption;
};

// PaneLayout value → panes, grid and menu caption; values outside 0 … 4 give layout 0.
const TPaneLayout &PaneLayoutOf(int layout);

// Where pane `pane` of `layout` sits in a canvas of `canvas`: the whole
// canvas in layout 0, else a cell of canvas div columns × canvas div rows.
QRect PaneGeometry(int layout, int pane, const QSize &canvas);

// The pane a digit key (1 … 9, as placed on the numeric keypad) locks in
// `layout`; -1 when that key names no pane there.
int PaneOfKey(int layout, int digit);
