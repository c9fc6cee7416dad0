#include "platform/Desktop.h"

#include "base/FileNames.h"
#include "base/Messages.h"
#include "platform/Paths.h"

#include <QCursor>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSaveFile>
#include <QScreen>

namespace {

TUrlOpener g_opener;
int g_busyDepth = 0;

bool HasControlCharacter(const QString &s)
{
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

// The general escapes of a desktop-entry string value; control characters
// are refused before this, so only the backslash and a leading blank (which
// readers would strip) need them.
QString EscapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char(' ') && i == 0)
            out += QLatin1String("\\s");
        else
            out += c;
    }
    return out;
}

// One Exec argument, always quoted so that no character is taken as a shell
// metacharacter or a field code: inside the quotes ", `, $ and \ take a
// backslash, and % is doubled.
QString QuoteExecArgument(const QString &arg)
{
    QString q = QStringLiteral("\"");
    for (const QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            q += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            q += QLatin1Char('%');
        q += c;
    }
    return q + QLatin1Char('"');
}

bool DefaultOpen(const QUrl &url)
{
    if (!qGuiApp)
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace

QByteArray DesktopEntryText(const QString &arguments, const QString &targetPath, const QString &workingFolder,
                            const QString &name)
{
    // The launcher format cannot carry these; '=' is not allowed in the program's path.
    if (targetPath.isEmpty() || targetPath.contains(QLatin1Char('=')) || HasControlCharacter(targetPath)
        || HasControlCharacter(arguments) || HasControlCharacter(workingFolder) || HasControlCharacter(name)
        || name.isEmpty())
        return {};

    QStringList exec{QuoteExecArgument(targetPath)};
    for (const QString &arg : QProcess::splitCommand(arguments))
        exec.append(QuoteExecArgument(arg));

    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Version=1.0\n");
    text += QStringLiteral("Name=") + EscapeValue(name) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + EscapeValue(exec.join(QLatin1Char(' '))) + QLatin1Char('\n');
    if (!workingFolder.isEmpty())
        text += QStringLiteral("Path=") + EscapeValue(workingFolder) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    return text.toUtf8();
}

bool CreateDesktopShortcut(const QString &arguments, const QString &targetPath, const QString &workingFolder,
                           const QString &linkName)
{
    // The name becomes a file name in the desktop folder: nothing may lead out of it.
    if (!IsValidFileName(linkName))
        return false;
    const QByteArray content = DesktopEntryText(arguments, targetPath, workingFolder, linkName);
    if (content.isEmpty())
        return false;

    const QString folder = Paths::DesktopFolder();
    if (!ForceDirectories(folder))
        return false;
    const QString path = folder + QLatin1Char('/') + linkName + QStringLiteral(".desktop");

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        return false;
    // Desktops start only launchers marked executable.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                           | QFileDevice::ReadOther | QFileDevice::ExeOther);
}

TUrlOpener SetUrlOpener(TUrlOpener opener)
{
    TUrlOpener previous = std::move(g_opener);
    g_opener = std::move(opener);
    return previous;
}

bool OpenUrl(const QUrl &url)
{
    if (!url.isValid())
        return false;
    return g_opener ? g_opener(url) : DefaultOpen(url);
}

void OpenWebPage(const QString &address)
{
    const QUrl url = QUrl::fromUserInput(address.trimmed());
    const QString scheme = url.scheme().toLower();
    // Only web addresses: a local file or another scheme could start anything.
    const bool web = url.isValid() && !url.host().isEmpty()
                     && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    if (!web || !OpenUrl(url))
        ShowError(QStringLiteral("An Error occurred while bringing up the Web Page."));
}

qint64 ScreenColors()
{
    const QScreen *screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    if (!screen)
        return 0;
    const int depth = qBound(0, screen->depth(), 62);
    return qint64(1) << depth;
}

void BusyCursorOn()
{
    if (!qGuiApp)
        return;
    if (g_busyDepth++ == 0)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void BusyCursorOff()
{
    if (g_busyDepth == 0)
        return;
    if (--g_busyDepth == 0 && qGuiApp)
        QGuiApplication::restoreOverrideCursor();
}
