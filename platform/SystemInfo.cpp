#include "platform/SystemInfo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStorageInfo>
#include <QSysInfo>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Values read from the system are kept to 255 characters.
QString Limited(const QString &s) { return s.left(255); }

QString Line(const char *label, const QString &value)
{
    return QString::fromLatin1(label).leftJustified(25, QLatin1Char(' ')) + Limited(value);
}

// The key's value in /etc/os-release (or /usr/lib/os-release), quotes removed.
QString OsRelease(const QString &key)
{
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile f(QString::fromLatin1(path));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &raw : f.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (!line.startsWith(key + QLatin1Char('=')))
                continue;
            QString v = line.mid(key.size() + 1);
            if (v.size() >= 2 && (v.startsWith(QLatin1Char('"')) || v.startsWith(QLatin1Char('\''))) && v.endsWith(v.at(0)))
                v = v.mid(1, v.size() - 2);
            return v;
        }
        return QString();
    }
    return QString();
}

// The user's full name: the first field of the password entry's comment.
QString FullName()
{
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_gecos) {
        const QString name = QString::fromLocal8Bit(pw->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("unknown");
}

QString UserName()
{
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

// The birth time of the root file system's root folder, when the file system keeps one.
QString InstallDate()
{
    struct statx sx {};
    if (statx(AT_FDCWD, "/", 0, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME) || sx.stx_btime.tv_sec <= 0)
        return QString();
    const QDateTime when = QDateTime::fromSecsSinceEpoch(sx.stx_btime.tv_sec);
    const QLocale locale;
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(when.time(), QLocale::LongFormat);
}

QString CpuModel()
{
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("model name"))
            return QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
    return QString();
}

} // namespace

QStringList SystemInfoLines()
{
    utsname u {};
    const QString kernel = uname(&u) == 0 ? QString::fromLocal8Bit(u.sysname) + QLatin1Char(' ') + QString::fromLocal8Bit(u.release)
                                          : QString();
    const QStorageInfo home(QDir::homePath());
    const qint64 mb = 1048576;
    const qint64 total = home.isValid() ? home.bytesTotal() : 0;
    const qint64 free = home.isValid() ? home.bytesAvailable() : 0;
    QString distribution = OsRelease(QStringLiteral("NAME"));
    if (distribution.isEmpty())
        distribution = QSysInfo::productType();
    QString version = OsRelease(QStringLiteral("VERSION"));
    if (version.isEmpty())
        version = OsRelease(QStringLiteral("VERSION_ID"));
    return {
        Line("Registered owner:", FullName()),
        Line("Distribution:", distribution),
        Line("Distribution version:", version),
        Line("Kernel:", kernel),
        Line("Install date:", InstallDate()),
        Line("Temporary path:", QDir::tempPath()),
        Line("Network computer name:", QSysInfo::machineHostName()),
        Line("Network user name:", UserName()),
        Line("CPU type:", CpuModel()),
        Line("Home drive:", QStringLiteral("%1 MB").arg(total / mb)),
        Line("Home drive Free:", QStringLiteral("%1 MB").arg(free / mb)),
        Line("Home drive % Free:",
             QString::asprintf("%.2f Free", total > 0 ? double(free) / double(total) * 100.0 : 0.0)),
    };
}
