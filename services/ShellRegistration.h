#pragma once

#include "base/FileTypes.h"

#include <QString>
#include <QStringList>

// Registers the program with the desktop as the viewer of the picture types and
// adds the folder commands; unregistering puts back what was there before.
// Neither ever reports to the user: a part that cannot be written is skipped.

// Unregisters first, then registers the image rows 2..20 that are in `types`
// (their "View with Glimora" and "Open with Glimora" commands and the default
// for their MIME type) and the folder commands chosen by `options`
// (kRegBrowseVerb, kRegSlideShowVerb). `programPath` is the program to start.
void RegisterFileTypes(const TFileTypeSet &types, int options, const QString &programPath);

// Removes everything a registration wrote, for all image rows and both folder
// commands, restoring the previous defaults.
void UnregisterFileTypes();

// The desktop entry of an image row's type name ("glimora-jpeg-image.desktop");
// empty for rows 0 and 1.
QString DesktopIdOfFileType(int index);
// The desktop entries of the folder commands.
QString BrowseDesktopId();
QString SlideShowDesktopId();
// Every desktop entry a registration may write.
QStringList GlimoraDesktopIds();
