#pragma once

#include "widgets/QvPreview.h"

#include <QColor>

// Display values as the settings store keeps them.

// Colours are stored as 0x00BBGGRR; a value with the high byte set names a
// system colour, for which the caller's colour stands.
QColor ColorFromSetting(qint32 value, const QColor &system);

// The stored preview quality: 0 none, 2 high, anything else low.
TPreviewQuality QualityFromSetting(int stored);
