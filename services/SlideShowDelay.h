#pragma once

#include <QString>

// The scale of a slide show's delay control, shared by the show and the
// settings dialog: seconds, then minutes, then one hour.
constexpr int kDelayPositionMin = 1;
constexpr int kDelayPositionMax = 119;

// Delay control position (1 … 119) → milliseconds: seconds up to 59, then
// minutes up to 59, then one hour.
int DelayOfPosition(int position);
// The label beside the control, as "5 Seconds", "1 Minute", "1 Hour".
QString DelayLabel(int position);
// A stored delay → the control's position, clamped to 1 … 119.
int PositionOfDelay(int delayMs);
