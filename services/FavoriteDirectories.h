#pragma once

#include <QString>
#include <QStringList>

// The favourite folders: "Favorite Directories.Dir" in the data folder, one
// favourite a line, the name, a tab and the folder path (UTF-8).

QString FavoritesFilePath();
bool FavoritesFileExists();
// The lines that hold a tab, in file order; a line without one is skipped
// and the rest still load. No file gives none.
QStringList ReadFavoriteLines();
// Replaces the file with the lines (written beside it, then renamed over it).
bool SaveFavoriteLines(const QStringList &lines);

// The parts of one line.
QString FavoriteName(const QString &line);
QString FavoritePath(const QString &line);
