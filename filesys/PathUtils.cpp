#include "filesys/PathUtils.h"

namespace {

const QChar kSlash = QLatin1Char('/');
const QChar kDriveMark = QLatin1Char('?');

QString CollapseSlashes(const QString &path)
{
    QString out;
    out.reserve(path.size());
    bool previousSlash = false;
    for (const QChar c : path) {
        const bool slash = c == kSlash;
        if (!(slash && previousSlash))
            out += c;
        previousSlash = slash;
    }
    return out;
}

// True for the '/' that ends the root of the disk or of a stealth drive.
bool IsRootSlash(const QString &path, qsizetype i)
{
    return i == 0 || path.at(i - 1) == kDriveMark;
}

} // namespace

QString NormalizePath(const QString &path)
{
    if (path.isEmpty())
        return path;
    QString out = CollapseSlashes(path);
    if (out.endsWith(kSlash) && !IsRootSlash(out, out.size() - 1))
        out.chop(1);
    return out;
}

void NormalizePathList(QStringList &paths)
{
    for (QString &p : paths)
        p = CollapseSlashes(p);
}

QString StealthDisplayPath(const QString &path)
{
    const qsizetype mark = path.lastIndexOf(kDriveMark);
    if (mark < 0)
        return path;
    const qsizetype slash = path.lastIndexOf(kSlash, mark);
    QString drive = path.mid(slash + 1, mark - slash - 1);
    const qsizetype dot = drive.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        drive.truncate(dot);
    QString out = drive + QLatin1Char(':') + path.mid(mark + 1);
    if (out.endsWith(QLatin1Char(':')))
        out += kSlash;
    return out;
}

QString ExtractFilePath(const QString &path)
{
    return path.left(path.lastIndexOf(kSlash) + 1);
}

QString ExtractFileDir(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(kSlash);
    if (slash < 0)
        return QString();
    return path.left(IsRootSlash(path, slash) ? slash + 1 : slash);
}

QString ExtractFileName(const QString &path)
{
    return path.mid(path.lastIndexOf(kSlash) + 1);
}

QString JoinPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || folder.endsWith(kSlash))
        return folder + name;
    return folder + kSlash + name;
}
