/*
 * Builds the desktop launcher for a numbered slide-show settings set. It derives a file name from
 * the set's title and an argument that selects the set, then passes both to the platform's
 * shortcut writer.
 */
#include "services/SlideShowShortcut.h"

#include "base/FileNames.h"
#include "platform/Desktop.h"

#include <QCoreApplication>

QString SlideShowShortcutName(const QString &title)
{
    QString name;
    for (const QChar c : title) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            name += QLatin1Char('-');
        else if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            name += c;
    }
    // A leading dot would hide the launcher (and "." or ".." name no file).
    qsizetype start = 0;
    // Dots and spaces are skipped together, so " . .Trip" yields "Trip". A title made only of dots
    // ends up empty and falls back to "SlideShow".
    while (start < name.size() && (name.at(start) == QLatin1Char('.') || name.at(start).isSpace()))
        ++start;
    name = name.mid(start).trimmed();
    return name.isEmpty() ? QStringLiteral("SlideShow") : name + QStringLiteral(" SlideShow");
}

bool CreateSlideShowShortcut(int set, const QString &title)
{
    if (set < 1 || set > 10)
        return false;
    const QString name = SlideShowShortcutName(title);
    if (!IsValidFileName(name))
        return false;
    // Set 10 is passed as "/0", so the argument is always "/" plus one digit; for example, set 3
    // gives "/3".
    const QString argument = QStringLiteral("/") + QString::number(set == 10 ? 0 : set);
    return CreateDesktopShortcut(argument, QCoreApplication::applicationFilePath(),
                                 QCoreApplication::applicationDirPath(), name);
}
