/*
 * Converts between the delay control's positions, milliseconds and labels on one scale: positions
 * 1–59 are seconds, 60–118 are minutes 1–59, and 119 is one hour.
 */
#include "services/SlideShowDelay.h"

#include <QtGlobal>

int DelayOfPosition(int position)
{
    position = qBound(kDelayPositionMin, position, kDelayPositionMax);
    if (position <= 59)
        return position * 1000;
    if (position <= 118)
        return (position - 59) * 60000;
    return 3600000;
}

QString DelayLabel(int position)
{
    position = qBound(kDelayPositionMin, position, kDelayPositionMax);
    if (position <= 59)
        return QString::number(position) + (position == 1 ? QStringLiteral(" Second") : QStringLiteral(" Seconds"));
    if (position <= 118)
        return QString::number(position - 59) +
               (position == 60 ? QStringLiteral(" Minute") : QStringLiteral(" Minutes"));
    return QStringLiteral("1 Hour");
}

int PositionOfDelay(int delayMs)
{
    // Example: 59000 ms gives 0 + 59 = 59 (59 seconds), 120000 gives 2 + 59 = 61 (2 minutes), and
    // 500 gives 0, which is clamped to 1.
    const int position = delayMs >= 59000 ? delayMs / 60000 + 59 : delayMs / 1000;
    return qBound(kDelayPositionMin, position, kDelayPositionMax);
}
