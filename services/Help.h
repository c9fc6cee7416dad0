#pragma once

#include <QString>
#include <QUrl>

// The help pages shipped in the help folder (Paths::HelpFolder()). Every
// topic number has the anchor "topic-N" on its page. The topics of the Help
// menu each have a page of their own, so they open at the right place even
// where a desktop drops the anchor of a local address; the help buttons of
// the preferences and of the other windows share two pages.
enum class HelpTopic : int {
    Introduction = 2, // "What Is Glimora", the introduction window
    GettingStarted = 5,
    KeyboardShortcuts = 124,
    Support = 134,
    // the pages of the preferences
    PreferencesGeneral = 103,
    PreferencesBrowser = 110,
    PreferencesSlideShow = 113,
    PreferencesFavoriteDirectories = 121,
    PreferencesKeywords = 122,
    PreferencesSecurity = 123,
    // the other windows
    Mail = 44,
    Print = 45,
    Properties = 46,
    FavoriteButtons = 73,
    FavoriteFolder = 118,
    ErrorReport = 133,
    GroupKeywordAssign = 1001,
    GroupRename = 1002,
};

// The page of the topic, a file name in the help folder; the contents page
// for a topic without a page of its own.
QString HelpPageForTopic(HelpTopic topic);
// file:///.../page.html#topic-N
QUrl HelpTopicUrl(HelpTopic topic);
// The contents page at its keyword index.
QUrl HelpSearchUrl();

// Open the page in the user's browser (through OpenUrl of platform/Desktop).
// A missing page or a refusal of the desktop shows the error box
// "The help pages could not be opened.".
void ShowHelpTopic(HelpTopic topic);
void ShowHelpSearch();
