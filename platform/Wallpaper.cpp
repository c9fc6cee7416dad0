#include "platform/Wallpaper.h"

#include "base/Exceptions.h"
#include "platform/Paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace Wallpaper {

namespace {

// A desktop tool that hangs must not hang the program.
constexpr int kStartTimeoutMs = 5000;
constexpr int kRunTimeoutMs = 20000;

const QString kSchema = QStringLiteral("org.gnome.desktop.background");
const QString kXfceChannel = QStringLiteral("xfce4-desktop");
const QString kXfceDefaultProperty = QStringLiteral("/backdrop/screen0/monitor0/workspace0/last-image");

TRunner RealRunner()
{
    TRunner r;
    r.find = [](const QString &program) { return QStandardPaths::findExecutable(program); };
    r.run = [](const QString &program, const QStringList &arguments, QByteArray &output) {
        QProcess p;
        p.setProgram(program);
        p.setArguments(arguments);
        p.setStandardInputFile(QProcess::nullDevice());
        p.start();
        if (!p.waitForStarted(kStartTimeoutMs))
            return -1;
        if (!p.waitForFinished(kRunTimeoutMs)) {
            p.kill();
            p.waitForFinished(kStartTimeoutMs);
            return -1;
        }
        output = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    return r;
}

TRunner &Runner()
{
    static TRunner runner = RealRunner();
    return runner;
}

int Run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QByteArray ignored;
    return Runner().run(program, arguments, output ? *output : ignored);
}

[[noreturn]] void Fail(const QString &why)
{
    throw Exception(QStringLiteral("Unable to set the wallpaper: ") + why);
}

QString Require(const QString &program)
{
    const QString path = Runner().find(program);
    if (path.isEmpty())
        Fail(program + QStringLiteral(" is not installed."));
    return path;
}

QString FileUri(const QString &path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

void ApplyGnome(const QString &imagePath)
{
    const QString gsettings = Require(QStringLiteral("gsettings"));
    const QString uri = FileUri(imagePath);
    if (Run(gsettings, {QStringLiteral("set"), kSchema, QStringLiteral("picture-uri"), uri}) != 0)
        Fail(QStringLiteral("gsettings could not change the desktop background."));
    // The dark-style key exists from GNOME 42 on; older desktops lack it.
    Run(gsettings, {QStringLiteral("set"), kSchema, QStringLiteral("picture-uri-dark"), uri});
    // A background drawn as a plain colour would never show the picture.
    QByteArray options;
    if (Run(gsettings, {QStringLiteral("get"), kSchema, QStringLiteral("picture-options")}, &options) == 0
        && options.trimmed() == "'none'")
        Run(gsettings, {QStringLiteral("set"), kSchema, QStringLiteral("picture-options"), QStringLiteral("zoom")});
}

void ApplyKde(const QString &imagePath)
{
    for (const char *name : {"qdbus", "qdbus6", "qdbus-qt6", "qdbus-qt5"}) {
        const QString qdbus = Runner().find(QString::fromLatin1(name));
        if (qdbus.isEmpty())
            continue;
        if (Run(qdbus, {QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
                        QStringLiteral("org.kde.PlasmaShell.evaluateScript"), PlasmaScript(imagePath)})
            == 0)
            return;
        break; // Plasma itself refused; its own tool may still do it
    }
    const QString tool = Runner().find(QStringLiteral("plasma-apply-wallpaperimage"));
    if (tool.isEmpty())
        Fail(QStringLiteral("Plasma could not be reached (qdbus or plasma-apply-wallpaperimage is needed)."));
    if (Run(tool, {imagePath}) != 0)
        Fail(QStringLiteral("Plasma did not accept the picture."));
}

void ApplyXfce(const QString &imagePath)
{
    const QString tool = Require(QStringLiteral("xfconf-query"));
    QByteArray listing;
    QStringList properties;
    if (Run(tool, {QStringLiteral("-c"), kXfceChannel, QStringLiteral("-l")}, &listing) == 0) {
        for (const QByteArray &raw : listing.split('\n')) {
            const QString property = QString::fromUtf8(raw.trimmed());
            // One per monitor and workspace; nothing else of the channel is touched.
            if (property.startsWith(QLatin1String("/backdrop/")) && property.endsWith(QLatin1String("/last-image"))
                && !property.contains(QLatin1Char(' ')))
                properties << property;
        }
    }
    if (properties.isEmpty()) {
        if (Run(tool, {QStringLiteral("-c"), kXfceChannel, QStringLiteral("-p"), kXfceDefaultProperty,
                       QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("string"), QStringLiteral("-s"),
                       imagePath})
            != 0)
            Fail(QStringLiteral("xfconf-query could not change the desktop background."));
        return;
    }
    for (const QString &property : std::as_const(properties))
        if (Run(tool, {QStringLiteral("-c"), kXfceChannel, QStringLiteral("-p"), property, QStringLiteral("-s"),
                       imagePath})
            != 0)
            Fail(QStringLiteral("xfconf-query could not change the desktop background."));
}

} // namespace

TDesktop DesktopFrom(const QString &currentDesktop, const QString &session)
{
    for (const QString &part : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed().toUpper();
        if (name == QLatin1String("KDE"))
            return TDesktop::Kde;
        if (name == QLatin1String("XFCE"))
            return TDesktop::Xfce;
        if (name == QLatin1String("GNOME") || name == QLatin1String("UNITY") || name == QLatin1String("BUDGIE")
            || name == QLatin1String("PANTHEON") || name.startsWith(QLatin1String("GNOME-")))
            return TDesktop::Gnome;
    }
    const QString s = session.trimmed().toLower();
    if (s.contains(QLatin1String("plasma")) || s.contains(QLatin1String("kde")))
        return TDesktop::Kde;
    if (s.contains(QLatin1String("xfce")))
        return TDesktop::Xfce;
    if (s.contains(QLatin1String("gnome")) || s == QLatin1String("ubuntu"))
        return TDesktop::Gnome;
    return TDesktop::Unknown;
}

TDesktop CurrentDesktop()
{
    return DesktopFrom(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), qEnvironmentVariable("DESKTOP_SESSION"));
}

QString BitmapPath()
{
    const QString folder = Paths::EnsureDataFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Glimora Wallpaper.BMP");
}

TRunner SetRunner(TRunner runner)
{
    TRunner previous = Runner();
    Runner() = (runner.find && runner.run) ? std::move(runner) : RealRunner();
    return previous;
}

QString PlasmaScript(const QString &imagePath)
{
    // A JSON string is a valid script string: quotes, backslashes and
    // control characters come out escaped. Line and paragraph separators are
    // escaped as well for older script engines.
    QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{FileUri(imagePath)}).toJson(QJsonDocument::Compact));
    literal = literal.mid(1, literal.size() - 2);
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    literal.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return QStringLiteral("var uri = ") + literal
           + QStringLiteral(";\n"
                            "var all = desktops();\n"
                            "for (var i = 0; i < all.length; i++) {\n"
                            "    var d = all[i];\n"
                            "    d.wallpaperPlugin = \"org.kde.image\";\n"
                            "    d.currentConfigGroup = Array(\"Wallpaper\", \"org.kde.image\", \"General\");\n"
                            "    d.writeConfig(\"Image\", uri);\n"
                            "}\n");
}

void Apply(const QString &imagePath, TDesktop desktop)
{
    if (imagePath.isEmpty())
        Fail(QStringLiteral("there is no picture file."));
    switch (desktop) {
    case TDesktop::Gnome:
        ApplyGnome(imagePath);
        return;
    case TDesktop::Kde:
        ApplyKde(imagePath);
        return;
    case TDesktop::Xfce:
        ApplyXfce(imagePath);
        return;
    case TDesktop::Unknown:
        break;
    }
    Fail(QStringLiteral("this desktop is not supported (GNOME, KDE Plasma and Xfce are)."));
}

void Apply(const QString &imagePath) { Apply(imagePath, CurrentDesktop()); }

} // namespace Wallpaper
