/*
 * Turns stored settings values into a display colour or a preview quality.
 */
#include "widgets/StoredDisplayValues.h"

QColor ColorFromSetting(qint32 value, const QColor &system)
{
    const quint32 v = quint32(value);
    // Any high-byte bit at all selects the caller's colour.
    if (v & 0xFF000000u)
        return system;
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

TPreviewQuality QualityFromSetting(int stored)
{
    switch (stored) {
    case 0: return pqNone;
    case 2: return pqHigh;
    default: return pqLow;
    }
}
