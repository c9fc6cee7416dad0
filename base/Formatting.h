#pragma once

#include <QDateTime>
#include <QLocale>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>


// Text forms of sizes, file times and paths shared by the windows, and the
// placement of a picture in a panel.

// "0KB" for 0 or less, "1KB" below 1024, then whole KB, MB and GB with one
// decimal; thousands grouped and decimals written the locale's way.
QString FormatSize(qint64 bytes, const QLocale &locale = QLocale());

// Local time as "Tuesday, March 05, 2024 3:07:09 PM"; empty for an invalid time.
QString FormatFileTimeLong(const QDateTime &time);
// Local time as "3/5/24 3:07 PM"; empty for a null or invalid time.
QString FormatFileTimeShort(const QDateTime &time);

// Linux has no 8.3 short names: the path itself.
QString ShortPathName(const QString &path);

// Shortens a path for a label of the given width, dropping leading folders
// first ("/.../c/name.jpg"), then the root and drive (".../name.jpg"), and
// finally everything but the name. A path that fits comes back unchanged.
// The drive is the text up to a ':' that comes before the first '/', as in
// the shown form of a stealth path "Private:/Trips/Beach.jpg".
// The same with any width measure (the tests count characters).
QString FitPathToWidth(const QString &path, const std::function<int(const QString &)> &textWidth, int width);

// Where a picture goes in a panel of the given client size.
// Fit to width: as wide as the panel, height in proportion (truncated), centred vertically.
QRect PictureRectFitWidth(const QSize &picture, const QSize &panel);
// Natural size, centred (may reach outside a smaller panel).
QRect PictureRectCentered(const QSize &picture, const QSize &panel);
// Stretched over the whole panel.
QRect PictureRectFill(const QSize &panel);
