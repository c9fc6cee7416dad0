#pragma once

#include "filesys/FSItem.h"

// Names beginning with "." are hidden on Linux desktops. The views leave such
// items out unless the user asks to see them; the file systems keep them, so
// paths, copies and the change monitor still reach them.
inline bool IsHiddenName(const QString &name) { return name.startsWith(QLatin1Char('.')); }

inline bool IsHiddenItem(IFSItem *item) { return item && IsHiddenName(item->GetFileName()); }
