#include "platform/Wallpaper.h"

#include "base/Exceptions.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using Wallpaper::TDesktop;

// Stands in for the desktop tools: records every run, answers from a table,
// and never touches the real desktop.
class TFakeTools {
public:
    TFakeTools()
    {
        Wallpaper::TRunner r;
        r.find = [this](const QString &program) {
            return installed.contains(program) ? QStringLiteral("/usr/bin/") + program : QString();
        };
        r.run = [this](const QString &program, const QStringList &arguments, QByteArray &output) {
            runs << (QStringList{program} + arguments);
            const QString key = program.mid(program.lastIndexOf('/') + 1) + ' ' + arguments.value(0) + ' '
                                + arguments.value(2);
            output = outputs.value(key);
            return failing.contains(key) ? 1 : 0;
        };
        m_previous = Wallpaper::SetRunner(r);
    }
    ~TFakeTools() { Wallpaper::SetRunner(m_previous); }

    QStringList installed;
    // By "program first-argument third-argument".
    QMap<QString, QByteArray> outputs;
    QStringList failing;
    QList<QStringList> runs;

private:
    Wallpaper::TRunner m_previous;
};

// The message of the Exception `op` raises; empty when it raises none.
QString ErrorOf(const std::function<void()> &op)
{
    try {
        op();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QString();
}

const QString kImage = QStringLiteral("/home/ann/.local/share/Ostrevo/Glimora/Glimora Wallpaper.BMP");
const QString kUri = QStringLiteral("file:///home/ann/.local/share/Ostrevo/Glimora/Glimora%20Wallpaper.BMP");

TEST(Wallpaper, DesktopIsTakenFromTheSessionVariables)
{
    const struct {
        const char *current, *session;
        TDesktop expected;
    } cases[] = {
        {"GNOME", "", TDesktop::Gnome},
        {"ubuntu:GNOME", "ubuntu", TDesktop::Gnome},
        {"Budgie:GNOME", "", TDesktop::Gnome},
        {"GNOME-Flashback:GNOME", "", TDesktop::Gnome},
        {"Unity", "", TDesktop::Gnome},
        {"KDE", "", TDesktop::Kde},
        {"XFCE", "xfce", TDesktop::Xfce},
        {"", "plasma", TDesktop::Kde},
        {"", "xfce", TDesktop::Xfce},
        {"", "gnome", TDesktop::Gnome},
        {"X-Cinnamon", "cinnamon", TDesktop::Unknown},
        {"", "", TDesktop::Unknown},
        {"i3", "i3", TDesktop::Unknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Wallpaper::DesktopFrom(c.current, c.session), c.expected) << c.current << " / " << c.session;
}

TEST(Wallpaper, BitmapGoesToTheDataFolder)
{
    TTestHome home;
    ASSERT_TRUE(QDir(home.DataDir()).removeRecursively());
    const QString path = Wallpaper::BitmapPath();
    EXPECT_EQ(path, home.DataDir() + QStringLiteral("/Glimora Wallpaper.BMP"));
    EXPECT_TRUE(QFileInfo(home.DataDir()).isDir());
}

TEST(Wallpaper, GnomeSetsBothPictureKeysThroughGsettings)
{
    TFakeTools tools;
    tools.installed << "gsettings";
    tools.outputs["gsettings get picture-options"] = "'zoom'\n";
    Wallpaper::Apply(kImage, TDesktop::Gnome);
    EXPECT_EQ(tools.runs,
              (QList<QStringList>{
                  {"/usr/bin/gsettings", "set", "org.gnome.desktop.background", "picture-uri", kUri},
                  {"/usr/bin/gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", kUri},
                  {"/usr/bin/gsettings", "get", "org.gnome.desktop.background", "picture-options"},
              }));

    // The main key failing is an error.
    tools.failing = QStringList{"gsettings set picture-uri"};
    EXPECT_EQ(ErrorOf([] { Wallpaper::Apply(kImage, TDesktop::Gnome); }),
              "Unable to set the wallpaper: gsettings could not change the desktop background.");

    // An older GNOME without the dark key is fine; a plain-colour background
    // would hide the picture, so it is switched to zoom.
    tools.runs.clear();
    tools.failing = QStringList{"gsettings set picture-uri-dark"};
    tools.outputs["gsettings get picture-options"] = "'none'\n";
    EXPECT_EQ(ErrorOf([] { Wallpaper::Apply(kImage, TDesktop::Gnome); }), QString());
    EXPECT_EQ(tools.runs.last(), (QStringList{"/usr/bin/gsettings", "set", "org.gnome.desktop.background",
                                              "picture-options", "zoom"}));
}

TEST(Wallpaper, KdeRunsAPlasmaScriptWhoseStringNoPathCanEnd)
{
    TFakeTools tools;
    tools.installed << "qdbus6";
    const QString tricky = QStringLiteral("/tmp/a\"; killall plasmashell; \"\\ \n\u2028b.BMP");
    Wallpaper::Apply(tricky, TDesktop::Kde);
    ASSERT_EQ(tools.runs.size(), 1);
    const QStringList run = tools.runs[0];
    ASSERT_EQ(run.size(), 5);
    EXPECT_EQ(run.mid(0, 4), (QStringList{"/usr/bin/qdbus6", "org.kde.plasmashell", "/PlasmaShell",
                                          "org.kde.PlasmaShell.evaluateScript"}));
    EXPECT_EQ(run[4], Wallpaper::PlasmaScript(tricky));

    // The script's string is one JSON string, which a script reads as the
    // same string: it ends nowhere before its closing quote.
    const QString script = run[4];
    ASSERT_TRUE(script.startsWith("var uri = \""));
    const qsizetype end = script.indexOf(";\n");
    const QString literal = script.mid(10, end - 10);
    EXPECT_FALSE(literal.contains('\n'));
    EXPECT_FALSE(literal.contains(QChar(0x2028)));
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(("[" + literal + "]").toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << literal.toStdString();
    EXPECT_EQ(parsed.array().at(0).toString(), QUrl::fromLocalFile(tricky).toString(QUrl::FullyEncoded));
    EXPECT_TRUE(script.contains("d.writeConfig(\"Image\", uri);"));
    EXPECT_EQ(script.count("uri"), 2) << "the path appears nowhere else";
}

TEST(Wallpaper, KdeFallsBackToPlasmasOwnToolAndElseSaysWhatIsMissing)
{
    TFakeTools tools;
    tools.installed << "plasma-apply-wallpaperimage";
    Wallpaper::Apply(kImage, TDesktop::Kde);
    EXPECT_EQ(tools.runs, (QList<QStringList>{{"/usr/bin/plasma-apply-wallpaperimage", kImage}}));

    // qdbus there but Plasma refusing: its own tool is tried next.
    tools.runs.clear();
    tools.installed << "qdbus";
    tools.failing << "qdbus org.kde.plasmashell org.kde.PlasmaShell.evaluateScript";
    Wallpaper::Apply(kImage, TDesktop::Kde);
    ASSERT_EQ(tools.runs.size(), 2);
    EXPECT_EQ(tools.runs[1], (QStringList{"/usr/bin/plasma-apply-wallpaperimage", kImage}));

    tools.installed.clear();
    tools.runs.clear();
    EXPECT_TRUE(ErrorOf([] { Wallpaper::Apply(kImage, TDesktop::Kde); }).startsWith("Unable to set the wallpaper"));
    EXPECT_TRUE(tools.runs.isEmpty());
}

TEST(Wallpaper, XfceSetsEveryMonitorsLastImage)
{
    TFakeTools tools;
    tools.installed << "xfconf-query";
    tools.outputs["xfconf-query -c -l"] = "/backdrop/screen0/monitorHDMI-1/workspace0/last-image\n"
                                          "/backdrop/screen0/monitorHDMI-1/workspace0/image-style\n"
                                          "/backdrop/screen0/monitoreDP-1/workspace0/last-image\n"
                                          "/desktop-icons/style\n";
    Wallpaper::Apply(kImage, TDesktop::Xfce);
    const QString tool = "/usr/bin/xfconf-query";
    EXPECT_EQ(tools.runs,
              (QList<QStringList>{
                  {tool, "-c", "xfce4-desktop", "-l"},
                  {tool, "-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitorHDMI-1/workspace0/last-image", "-s",
                   kImage},
                  {tool, "-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitoreDP-1/workspace0/last-image", "-s",
                   kImage},
              }));

    // No monitor known yet: the first one's property is made.
    tools.runs.clear();
    tools.outputs.clear();
    Wallpaper::Apply(kImage, TDesktop::Xfce);
    EXPECT_EQ(tools.runs.last(), (QStringList{tool, "-c", "xfce4-desktop", "-p",
                                              "/backdrop/screen0/monitor0/workspace0/last-image", "-n", "-t",
                                              "string", "-s", kImage}));
}

TEST(Wallpaper, AnUnknownDesktopOrAMissingToolIsAClearError)
{
    TFakeTools tools;
    tools.installed << "gsettings" << "xfconf-query" << "qdbus";
    const QString unknown = ErrorOf([] { Wallpaper::Apply(kImage, TDesktop::Unknown); });
    EXPECT_EQ(unknown, "Unable to set the wallpaper: this desktop is not supported (GNOME, KDE Plasma and Xfce are).");
    EXPECT_TRUE(tools.runs.isEmpty());

    tools.installed.clear();
    EXPECT_EQ(ErrorOf([] { Wallpaper::Apply(kImage, TDesktop::Gnome); }),
              "Unable to set the wallpaper: gsettings is not installed.");
    EXPECT_EQ(ErrorOf([] { Wallpaper::Apply(kImage, TDesktop::Xfce); }),
              "Unable to set the wallpaper: xfconf-query is not installed.");
    EXPECT_TRUE(tools.runs.isEmpty());
}

} // namespace
