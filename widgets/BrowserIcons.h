#pragma once

#include <QIcon>
#include <QStyle>

class IFSItem;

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

// The icon manager's icon of an index; while it has none (no manager, an
// index out of range) the style's standard icon stands in. No style is the
// application's.
QIcon IconOrStandard(int index, QStyle::StandardPixmap standard, const QStyle *style = nullptr);
// A listed item's icon, with the standard folder or file icon standing in.
QIcon ItemIcon(IFSItem *item, const QStyle *style = nullptr);
