#pragma once

#include <QIcon>

// The glyphs of the browser's buttons and menus. Each comes from the icon
// theme when it has one, else the program draws its own, so no button is
// ever blank.
enum class TBrowserGlyph {
    App,
    ViewImage,
    SlideShow,
    EditImage,
    Sorter,
    Preview,
    Find,
    Send,
    LargeIcons,
    SmallIcons,
    List,
    Details,
    Thumbnails,
    Preferences,
    Homepage,
    Help,
    Print,
    Rename,
    Properties,
    EmptyTrash,
    First,
    Previous,
    Next,
    Last,
    Cut,
    Copy,
    Paste,
    Delete,
    Undo,
    Favorite,
    CDPlay,
    CDPause,
    CDStop,
    CDPreviousTrack,
    CDRewind,
    CDFastForward,
    CDNextTrack,
    CDEject,
    Refresh,
    FolderNew,
    Exit,
};

QIcon BrowserIcon(TBrowserGlyph glyph);
// Only the program's own drawing (what shows when the theme has none).
QIcon FallbackBrowserIcon(TBrowserGlyph glyph);
