/*
 * Keeps the favourite-folder list as a small text file in the data folder. The file is read
 * leniently and rewritten whole through a save file; appending rewrites the old bytes plus one new
 * line. Each line is split into name and path at its first tab.
 */
#include "services/FavoriteDirectories.h"

#include "platform/Paths.h"

#include <QFile>
#include <QSaveFile>

QString FavoritesFilePath() { return Paths::DataFolder() + QStringLiteral("/Favorite Directories.Dir"); }

bool FavoritesFileExists() { return QFile::exists(FavoritesFilePath()); }

QStringList ReadFavoriteLines()
{
    QStringList lines;
    QFile file(FavoritesFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    const QStringList raw = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : raw) {
        // Files written with CRLF and files with bare LF give the same lines.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.contains(QLatin1Char('\t')))
            lines << line;
    }
    return lines;
}

bool SaveFavoriteLines(const QStringList &lines)
{
    if (Paths::EnsureDataFolder().isEmpty())
        return false;
    QSaveFile file(FavoritesFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text;
    for (const QString &line : lines)
        text += line.toUtf8() + "\r\n";
    // On a short write commit is never reached, so the old file is left as it was.
    return file.write(text) == text.size() && file.commit();
}

bool AppendFavoriteLine(const QString &name, const QString &path)
{
    if (Paths::EnsureDataFolder().isEmpty())
        return false;
    QByteArray text;
    {
        QFile old(FavoritesFilePath());
        // A file that exists but cannot be read fails the call, rather than being replaced by just
        // the new line.
        if (old.exists() && !old.open(QIODevice::ReadOnly))
            return false;
        if (old.isOpen())
            text = old.readAll();
    }
    // A last line without its line end is ended first, so the new one stands alone.
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += "\r\n";
    text += name.toUtf8() + '\t' + path.toUtf8() + "\r\n";
    QSaveFile file(FavoritesFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(text) == text.size() && file.commit();
}

QString FavoriteName(const QString &line) { return line.section(QLatin1Char('\t'), 0, 0); }

// The path is everything after the first tab, so "Pics\tC:/a\tb" gives the path "C:/a\tb".
QString FavoritePath(const QString &line) { return line.section(QLatin1Char('\t'), 1); }
