#include "base/Formatting.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace {

constexpr qint64 kKB = 1024;
constexpr qint64 kMB = kKB * 1024;
constexpr qint64 kGB = kMB * 1024;

// bytes / unit rounded half up to one decimal, without going through a
// double (which would lose the last bytes of very large sizes).
QString OneDecimal(qint64 bytes, qint64 unit, const QLocale &locale)
{
    const qint64 whole = bytes / unit;
    const qint64 rest = bytes % unit;
    const qint64 tenths = whole * 10 + (rest * 10 + unit / 2) / unit;
    return locale.toString(tenths / 10) + locale.decimalPoint() + locale.toString(tenths % 10);
}

// English names whatever the user's locale: the formats are fixed texts.
const QLocale &EnglishLocale()
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english;
}

QString FormatLocal(const QDateTime &time, const QString &format)
{
    if (!time.isValid())
        return {};
    return EnglishLocale().toString(time.toLocalTime(), format);
}

const QString kEllipsis = QStringLiteral("...");

// A path taken apart for shortening; the folder part is rendered as
// [/][.../]folder/folder/.
struct TPathParts {
    QString drive;         // "Private:" or empty
    bool rooted = false;   // folder part starts with '/'
    bool elided = false;   // "..." stands for removed folders
    QStringList folders;   // remaining folder names, outermost first
    QString name;

    bool HasFolderPart() const { return rooted || elided || !folders.isEmpty(); }

    QString Text() const
    {
        QString s = drive;
        if (rooted)
            s += QLatin1Char('/');
        if (elided)
            s += kEllipsis + QLatin1Char('/');
        for (const QString &f : folders)
            s += f + QLatin1Char('/');
        return s + name;
    }

    // One shortening step: the first folder gives way to "...", then the
    // root and the drive go, then the "...", then a drive before a bare name.
    // Every step removes something, so the loop ends after at most
    // (folders + 3) steps whatever the input.
    void Shorten()
    {
        if (!folders.isEmpty()) {
            folders.removeFirst();
            elided = true;
        } else if (rooted) {
            // "/.../" or a lone "/": the root goes, and the drive with it.
            drive.clear();
            rooted = false;
        } else if (elided) {
            elided = false;
        } else {
            drive.clear();
        }
    }
};

TPathParts SplitPath(const QString &path)
{
    TPathParts p;
    const qsizetype firstSlash = path.indexOf(QLatin1Char('/'));
    const qsizetype colon = path.indexOf(QLatin1Char(':'));
    qsizetype start = 0;
    if (firstSlash > 0 && colon > 0 && colon < firstSlash) {
        p.drive = path.left(colon + 1);
        start = colon + 1;
    }
    const qsizetype lastSlash = path.lastIndexOf(QLatin1Char('/'));
    if (lastSlash < start) {
        p.name = path.mid(start);
        return p;
    }
    p.name = path.mid(lastSlash + 1);
    const QString folder = path.mid(start, lastSlash + 1 - start);
    p.rooted = folder.startsWith(QLatin1Char('/'));
    p.folders = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return p;
}

} // namespace

QString FormatSize(qint64 bytes, const QLocale &locale)
{
    if (bytes <= 0)
        return QStringLiteral("0KB");
    if (bytes < kKB)
        return QStringLiteral("1KB");
    if (bytes < kMB)
        return locale.toString((bytes + kKB / 2) / kKB) + QStringLiteral("KB");
    if (bytes < kGB)
        return OneDecimal(bytes, kMB, locale) + QStringLiteral("MB");
    return OneDecimal(bytes, kGB, locale) + QStringLiteral("GB");
}

QString FormatFileTimeLong(const QDateTime &time)
{
    return FormatLocal(time, QStringLiteral("dddd, MMMM dd, yyyy h:mm:ss AP"));
}

QString FormatFileTimeShort(const QDateTime &time)
{
    return FormatLocal(time, QStringLiteral("M/d/yy h:mm AP"));
}

QString ShortPathName(const QString &path)
{
    return path;
}

QString FitPathToWidth(const QString &path, const std::function<int(const QString &)> &textWidth, int width)
{
    if (textWidth(path) <= width)
        return path;
    TPathParts parts = SplitPath(path);
    QString result = parts.Text();
    while ((!parts.drive.isEmpty() || parts.HasFolderPart()) && textWidth(result) > width) {
        TPathParts next = parts;
        next.Shorten();
        const QString text = next.Text();
        // A folder path such as "/" or "Private:/" keeps its last visible form.
        if (text.isEmpty())
            break;
        parts = std::move(next);
        result = text;
    }
    return result;
}

QRect PictureRectFitWidth(const QSize &picture, const QSize &panel)
{
    if (picture.width() <= 0 || picture.height() <= 0)
        return {};
    const qint64 h = qint64(panel.width()) * picture.height() / picture.width();
    const int height = int(std::clamp<qint64>(h, 0, std::numeric_limits<int>::max()));
    return QRect(0, (panel.height() - height) / 2, panel.width(), height);
}

QRect PictureRectCentered(const QSize &picture, const QSize &panel)
{
    return QRect((panel.width() - picture.width()) / 2, (panel.height() - picture.height()) / 2, picture.width(),
                 picture.height());
}

QRect PictureRectFill(const QSize &panel)
{
    return QRect(QPoint(0, 0), panel);
}
