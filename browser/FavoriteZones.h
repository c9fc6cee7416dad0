#pragma once

// Where on a bound favourites button the mouse is, from its left edge: the
// copy zone over the copy glyph, the move zone over the move glyph, the
// go-to zone over the caption. Clicks, cursors and drops each have their
// own bounds; the gaps between zones do nothing.
enum class TFavoriteZone { None, Copy, Move, GoTo };

// A left-button press.
inline TFavoriteZone FavoriteClickZone(int x)
{
    if (x <= 20)
        return TFavoriteZone::Copy;
    if (x >= 27 && x <= 46)
        return TFavoriteZone::Move;
    if (x >= 47 && x <= 130)
        return TFavoriteZone::GoTo;
    return TFavoriteZone::None;
}

// The mouse cursor while over the button.
inline TFavoriteZone FavoriteCursorZone(int x)
{
    if (x <= 20)
        return TFavoriteZone::Copy;
    if (x >= 27 && x <= 46)
        return TFavoriteZone::Move;
    if (x >= 51 && x <= 131)
        return TFavoriteZone::GoTo;
    return TFavoriteZone::None;
}

// Items dragged over the button: only copy and move take them.
inline TFavoriteZone FavoriteDropZone(int x)
{
    if (x <= 20)
        return TFavoriteZone::Copy;
    if (x >= 27 && x <= 46)
        return TFavoriteZone::Move;
    return TFavoriteZone::None;
}
