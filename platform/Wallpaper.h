#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// "Set As Wallpaper" on a Linux desktop: the picture is written to a bitmap
// in the data folder, and the desktop is told through its own tool, run as
// an argument list (never through a shell):
//   GNOME (and desktops built on it): gsettings, picture-uri and picture-uri-dark;
//   KDE Plasma: a Plasma script through qdbus, else plasma-apply-wallpaperimage;
//   Xfce: xfconf-query on every monitor's last-image.
// Any other desktop gets a clear error.
namespace Wallpaper {

enum class TDesktop { Unknown, Gnome, Kde, Xfce };

// The desktop named by XDG_CURRENT_DESKTOP (a ':' list), else by DESKTOP_SESSION.
TDesktop DesktopFrom(const QString &currentDesktop, const QString &session);
TDesktop CurrentDesktop();

// Where the bitmap goes: DataFolder()/"Glimora Wallpaper.BMP". The folder
// is made (private) when missing; empty when it cannot be.
QString BitmapPath();

// How the desktop tools are run. Tests install a fake.
struct TRunner {
    // The program's full path, or empty when it is not installed.
    std::function<QString(const QString &program)> find;
    // Runs it with the arguments and gives its exit code (-1 when it could
    // not be started or did not end in time) and its standard output.
    std::function<int(const QString &program, const QStringList &arguments, QByteArray &output)> run;
};
// Replaces the runner; an empty one restores the real one. Returns the previous.
TRunner SetRunner(TRunner runner);

// Makes the picture file the wallpaper of `desktop`. Raises Exception with a
// message for the user when the desktop is unknown or its tool fails.
void Apply(const QString &imagePath, TDesktop desktop);
// The same for the running desktop.
void Apply(const QString &imagePath);

// The Plasma script that sets `imagePath` on every desktop; the path goes in
// as a string literal that no character of it can end.
QString PlasmaScript(const QString &imagePath);

} // namespace Wallpaper
