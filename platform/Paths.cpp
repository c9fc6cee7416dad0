#include "platform/Paths.h"
#include "platform/NativeNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString EnvPath(const char *name)
{
    const QByteArray v = qgetenv(name);
    if (v.isEmpty())
        return {};
    const QString s = QString::fromLocal8Bit(v);
    // XDG says relative values are to be ignored.
    return QDir::isAbsolutePath(s) ? QDir::cleanPath(s) : QString();
}

} // namespace

namespace Paths {

QString HomeFolder()
{
    const QString h = EnvPath("HOME");
    return h.isEmpty() ? QDir::homePath() : h;
}

QString ConfigHome()
{
    const QString v = EnvPath("XDG_CONFIG_HOME");
    return v.isEmpty() ? HomeFolder() + QStringLiteral("/.config") : v;
}

QString DataHome()
{
    const QString v = EnvPath("XDG_DATA_HOME");
    return v.isEmpty() ? HomeFolder() + QStringLiteral("/.local/share") : v;
}

QString SettingsFolder()
{
    return ConfigHome() + QStringLiteral("/Ostrevo/Glimora");
}

QString DataFolder()
{
    const QString v = EnvPath("GLIMORA_DATA_DIR");
    return v.isEmpty() ? DataHome() + QStringLiteral("/Ostrevo/Glimora") : v;
}

QString EnsureDataFolder()
{
    const QString dir = DataFolder();
    if (QFileInfo(dir).isDir())
        return dir;
    if (!QDir().mkpath(dir))
        return {};
    ::chmod(NativeNames::Encode(dir).constData(), 0700);
    return dir;
}

QString RuntimeFolder()
{
    const QString v = EnvPath("XDG_RUNTIME_DIR");
    if (!v.isEmpty() && QFileInfo(v).isDir())
        return v;
    const QString fallback = QDir::tempPath() + QStringLiteral("/glimora-%1").arg(::getuid());
    QDir().mkpath(fallback);
    ::chmod(NativeNames::Encode(fallback).constData(), 0700);
    return fallback;
}

QString DesktopFolder()
{
    // user-dirs.dirs holds lines like XDG_DESKTOP_DIR="$HOME/Desktop".
    QFile f(ConfigHome() + QStringLiteral("/user-dirs.dirs"));
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&f);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (!line.startsWith(QLatin1String("XDG_DESKTOP_DIR=")))
                continue;
            QString v = line.mid(16);
            if (v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')) && v.size() >= 2)
                v = v.mid(1, v.size() - 2);
            v.replace(QLatin1String("$HOME"), HomeFolder());
            if (QDir::isAbsolutePath(v))
                return QDir::cleanPath(v);
        }
    }
    return HomeFolder() + QStringLiteral("/Desktop");
}

QString HelpFolder()
{
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    const QStringList candidates = {
        appDir + QStringLiteral("/docs/help"),
        appDir + QStringLiteral("/../share/glimora/help"),
        QStringLiteral(GLIMORA_SOURCE_DIR "/docs/help"),
    };
    for (const QString &c : candidates)
        if (QFileInfo(c + QStringLiteral("/index.html")).isFile())
            return QDir::cleanPath(c);
    return QDir::cleanPath(candidates.last());
}

} // namespace Paths
