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

// Adds one favourite at the end. The lines already there stay as they are,
// those without a tab too; the file is made when missing.
bool AppendFavoriteLine(const QString &name, const QString &path);

// The parts of one line.
QString FavoriteName(const QString &line);
QString FavoritePath(const QString &line);
