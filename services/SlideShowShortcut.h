#pragma once

#include <QString>

// The desktop launcher of a slide-show settings set: the program started
// with "/" and the set's number (set 10 as "/0").

// The launcher's file name (without ".desktop") for a set titled `title`:
// the title with separators and control characters replaced and leading
// dots dropped, then " SlideShow"; never leaves the desktop folder.
QString SlideShowShortcutName(const QString &title);

// Writes the launcher of set `set` (1 … 10) into the desktop folder.
bool CreateSlideShowShortcut(int set, const QString &title);
