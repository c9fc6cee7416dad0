#pragma once

#include "widgets/BrowserIcons.h"

#include <array>

// The eight buttons of a CD player's bar, in their order: object name, glyph
// and hint. The browser's bar and the slide show's borrowed one are the same.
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
