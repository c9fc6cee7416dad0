#include "base/FileNames.h"

#include "base/Exceptions.h"
#include "base/Messages.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// The characters no file name of the program may hold, in the order the
// refusal lists them.
const QString kForbidden = QStringLiteral("\\/:*?\"<>|");

QString ForbiddenMessage()
{
    QStringList chars;
    for (const QChar c : kForbidden)
        chars.append(QString(c));
    return QStringLiteral("A file name can not contain '") + chars.join(QLatin1Char(' ')) + QLatin1Char('\'');
}

} // namespace

QString FileNameError(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("A file name can not be empty.");
    for (const QChar c : name)
        if (kForbidden.contains(c))
            return ForbiddenMessage();
    if (name.contains(QChar(0)))
        return QStringLiteral("A file name can not contain a null character.");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("A file name can not be '.' or '..'.");
    return {};
}

bool IsValidFileName(const QString &name)
{
    return FileNameError(name).isEmpty();
}

bool ValidFileName(const QString &name)
{
    const QString error = FileNameError(name);
    if (error.isEmpty())
        return true;
    ShowInfoSilent(error);
    return false;
}

bool DirectoryExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool ForceDirectories(const QString &path)
{
    if (path.isEmpty())
        throw Exception(QStringLiteral("Unable to create directory"));

    // Walk up to the first folder that exists, then make the rest top down.
    QStringList missing;
    QString dir = path;
    for (;;) {
        while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
            dir.chop(1);
        if (dir == QLatin1String("/") || DirectoryExists(dir))
            break;
        missing.prepend(dir);
        const qsizetype slash = dir.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            break;   // a relative name: its parent is the working folder
        dir = slash == 0 ? QStringLiteral("/") : dir.left(slash);
    }

    for (const QString &d : std::as_const(missing)) {
        // Someone else may have made it meanwhile; only the result counts.
        if (!QDir().mkdir(d) && !DirectoryExists(d))
            return false;
    }
    return true;
}
