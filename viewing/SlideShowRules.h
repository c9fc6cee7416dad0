#pragma once

#include <QRect>
#include <QSize>
#include <QString>

// The fixed tables of the slide show: the delay control's scale, the pane
// layouts and the keypad map of the pane locks. No state, no widgets.

constexpr int kSlideShowPanes = 9;      // panes the window owns
constexpr int kSlideShowLayouts = 5;    // PaneLayout 0 … 4
constexpr int kDelayPositionMin = 1;
constexpr int kDelayPositionMax = 119;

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

// Delay control position (1 … 119) → milliseconds: seconds up to 59, then
// minutes up to 59, then one hour.
int DelayOfPosition(int position);
// The label beside the control, as "5 Seconds", "1 Minute", "1 Hour".
QString DelayLabel(int position);
// A stored delay → the control's position, clamped to 1 … 119.
int PositionOfDelay(int delayMs);
