#pragma once

#include <QString>
#include <QUrl>

// The help pages shipped in the help folder (Paths::HelpFolder()). Every
// topic number has the anchor "topic-N" on its page. The topics of the Help
// menu each have a page of their own, so they open at the right place even
// where a desktop drops the anchor of a local address; the help buttons of
// the preferences and of the other windows share two pages.
namespace HelpTopic {
inline constexpr int Introduction = 2;       // "What Is Glimora", the introduction window
inline constexpr int GettingStarted = 5;
inline constexpr int KeyboardShortcuts = 124;
inline constexpr int Support = 134;
} // namespace HelpTopic

// The page of the topic, a file name in the help folder; the contents page
// for a topic without a page of its own.
QString HelpPageForTopic(int topic);
// file:///.../page.html#topic-N
QUrl HelpTopicUrl(int topic);
// The contents page at its keyword index.
QUrl HelpSearchUrl();

// Open the page in the user's browser (through OpenUrl of platform/Desktop).
// A missing page or a refusal of the desktop shows the error box
// "The help pages could not be opened.".
void ShowHelpTopic(int topic);
void ShowHelpSearch();
