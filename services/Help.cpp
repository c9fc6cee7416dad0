/*
 * Maps help topics to local help pages and opens them. Each topic is turned into a file URL in the
 * help folder with the anchor topic-N. Both show functions go through one opener, which checks
 * that the page file exists before handing the URL to the desktop.
 */
#include "services/Help.h"

#include "base/Messages.h"
#include "platform/Desktop.h"
#include "platform/Paths.h"

#include <QFileInfo>

namespace {

const QString kIndexPage = QStringLiteral("index.html");

void OpenHelp(const QUrl &url)
{
    // The local file is checked first, so a missing page reports the error without the desktop
    // being asked.
    if (!QFileInfo(url.toLocalFile()).isFile() || !OpenUrl(url))
        ShowError(QStringLiteral("The help pages could not be opened."));
}

QUrl PageUrl(const QString &page, const QString &anchor)
{
    QUrl url = QUrl::fromLocalFile(Paths::HelpFolder() + QLatin1Char('/') + page);
    // The fragment becomes the part after "#" in the address, which the page resolves to its
    // anchor.
    url.setFragment(anchor);
    return url;
}

} // namespace

QString HelpPageForTopic(HelpTopic topic)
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
    case HelpTopic::PreferencesGeneral:
    case HelpTopic::PreferencesBrowser:
    case HelpTopic::PreferencesSlideShow:
    case HelpTopic::PreferencesFavoriteDirectories:
    case HelpTopic::PreferencesKeywords:
    case HelpTopic::PreferencesSecurity:
        return QStringLiteral("preferences.html");
    case HelpTopic::Mail:
    case HelpTopic::Print:
    case HelpTopic::Properties:
    case HelpTopic::FavoriteButtons:
    case HelpTopic::FavoriteFolder:
    case HelpTopic::ErrorReport:
    case HelpTopic::GroupKeywordAssign:
    case HelpTopic::GroupRename:
        return QStringLiteral("dialogs.html");
    // Any value not listed, such as a number cast to HelpTopic, opens the contents page.
    default:
        return kIndexPage;
    }
}

QUrl HelpTopicUrl(HelpTopic topic)
{
    // GettingStarted (5) gives getting-started.html#topic-5 in the help folder.
    return PageUrl(HelpPageForTopic(topic), QStringLiteral("topic-%1").arg(int(topic)));
}

QUrl HelpSearchUrl()
{
    return PageUrl(kIndexPage, QStringLiteral("keyword-index"));
}

void ShowHelpTopic(HelpTopic topic)
{
    OpenHelp(HelpTopicUrl(topic));
}

void ShowHelpSearch()
{
    OpenHelp(HelpSearchUrl());
}
