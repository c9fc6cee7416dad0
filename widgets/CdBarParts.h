#pragma once

#include "widgets/BrowserIcons.h"

#include <QString>

#include <array>

class QLabel;
class QWidget;

// The parts of a CD player's bar. The browser's bar and the slide show's
// borrowed one are built from the same ones.

// The eight buttons, in their order: object name, glyph and hint.
struct TCdButton {
    const char *name;
    TBrowserGlyph glyph;
    const char *hint;
};

inline constexpr std::array<TCdButton, 8> kCdButtons{{
    {"btnCDPlay", TBrowserGlyph::CDPlay, "Play"},
    {"btnCDPause", TBrowserGlyph::CDPause, "Pause"},
    {"btnCDStop", TBrowserGlyph::CDStop, "Stop"},
    {"btnCDPreviousTrack", TBrowserGlyph::CDPreviousTrack, "Previous Track"},
    {"btnCDRewind", TBrowserGlyph::CDRewind, "Rewind"},
    {"btnCDFastForward", TBrowserGlyph::CDFastForward, "Fast Forward"},
    {"btnCDNextTrack", TBrowserGlyph::CDNextTrack, "Next Track"},
    {"btnCDEject", TBrowserGlyph::CDEject, "Eject"},
}};

// The black panel with the track and time displays ("pnlCDTime", "Track",
// "TimeDisp"), switched off.
struct TCdTimePanel {
    QWidget *panel = nullptr;
    QLabel *track = nullptr;
    QLabel *time = nullptr;
};
TCdTimePanel MakeCdTimePanel(QWidget *parent);

// The displays' style: bright green on black while a disc plays, dim otherwise.
QString CdDisplayStyle(bool on);
