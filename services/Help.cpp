#include "services/Help.h"

#include "base/Messages.h"
#include "platform/Desktop.h"
#include "platform/Paths.h"

#include <QFileInfo>

namespace {

const QString kIndexPage = QStringLiteral("index.html");

void OpenHelp(const QUrl &url)
{
    if (!QFileInfo(url.toLocalFile()).isFile() || !OpenUrl(url))
        ShowError(QStringLiteral("The help pages could not be opened."));
}

QUrl PageUrl(const QString &page, const QString &anchor)
{
    QUrl url = QUrl::fromLocalFile(Paths::HelpFolder() + QLatin1Char('/') + page);
    url.setFragment(anchor);
    return url;
}

} // namespace

QString HelpPageForTopic(int topic)
{
    switch (topic) {
    case HelpTopic::Introduction:
        return QStringLiteral("introduction.html");
    case HelpTopic::GettingStarted:
        return QStringLiteral("getting-started.html");
    case HelpTopic::KeyboardShortcuts:
        return QStringLiteral("keyboard-shortcuts.html");
    case HelpTopic::Support:
        return QStringLiteral("support.html");
    case 103:   // preferences pages: General, Browser, Slide Show,
    case 110:   // Favorite Directories, Keywords, Security
    case 113:
    case 121:
    case 122:
    case 123:
        return QStringLiteral("preferences.html");
    case 44:    // mail, print, properties, favorite buttons, favorite folder,
    case 45:    // error report, group keyword assign, group rename
    case 46:
    case 73:
    case 118:
    case 133:
    case 1001:
    case 1002:
        return QStringLiteral("dialogs.html");
    default:
        return kIndexPage;
    }
}

QUrl HelpTopicUrl(int topic)
{
    return PageUrl(HelpPageForTopic(topic), QStringLiteral("topic-%1").arg(topic));
}

QUrl HelpSearchUrl()
{
    return PageUrl(kIndexPage, QStringLiteral("keyword-index"));
}

void ShowHelpTopic(int topic)
{
    OpenHelp(HelpTopicUrl(topic));
}

void ShowHelpSearch()
{
    OpenHelp(HelpSearchUrl());
}
