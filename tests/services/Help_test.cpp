/*
 * Tests the help system. HelpTopicUrl maps a topic to a local file in the help folder with a
 * "topic-N" fragment, and HelpPageForTopic picks the page, falling back to index.html.
 * ShowHelpTopic and ShowHelpSearch go through the desktop opener, and TFakeOpener records the URLs
 * or refuses them; a refusal shows an error box. The last test checks that links between the pages
 * resolve.
 */
#include "services/Help.h"

#include "base/Messages.h"
#include "platform/Desktop.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "tests/support/FakeUrlOpener.h"

#include <gtest/gtest.h>

namespace {

QString ReadText(const QString &path)
{
    QFile f(path);
    // Returns an empty string when the file cannot be opened, so a missing page fails the callers'
    // emptiness checks.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool HasAnchor(const QString &html, const QString &anchor)
{
    // Only an exact id attribute in double quotes counts.
    return html.contains(QStringLiteral("id=\"%1\"").arg(anchor));
}

TEST(Help, EveryMenuTopicHasItsOwnPageAndAnchor)
{
    const struct {
        HelpTopic topic;
        const char *page;
    } cases[] = {
        {HelpTopic::Introduction, "introduction.html"},
        {HelpTopic::GettingStarted, "getting-started.html"},
        {HelpTopic::KeyboardShortcuts, "keyboard-shortcuts.html"},
        {HelpTopic::Support, "support.html"},
    };
    for (const auto &c : cases) {
        // Each menu topic must give a local file with the expected page name and a fragment built
        // from the topic's integer value. The page must exist and carry that fragment as an id.
        const QUrl url = HelpTopicUrl(c.topic);
        ASSERT_TRUE(url.isLocalFile());
        EXPECT_EQ(QFileInfo(url.toLocalFile()).fileName(), QString::fromLatin1(c.page));
        EXPECT_EQ(url.fragment(), QStringLiteral("topic-%1").arg(int(c.topic)));
        const QString html = ReadText(url.toLocalFile());
        ASSERT_FALSE(html.isEmpty()) << c.page;
        EXPECT_TRUE(HasAnchor(html, url.fragment())) << c.page;
    }
}

TEST(Help, EveryWindowTopicHasAnAnchor)
{
    // Window topics are grouped by the page they must map to, and each must also have its anchor
    // on that page.
    const int preferences[] = {103, 110, 113, 121, 122, 123};
    const int dialogs[] = {44, 45, 46, 73, 118, 133, 1001, 1002};
    for (int topic : preferences)
        EXPECT_EQ(HelpPageForTopic(HelpTopic(topic)), QStringLiteral("preferences.html")) << topic;
    for (int topic : dialogs)
        EXPECT_EQ(HelpPageForTopic(HelpTopic(topic)), QStringLiteral("dialogs.html")) << topic;
    QList<int> all(std::begin(preferences), std::end(preferences));
    all.append(QList<int>(std::begin(dialogs), std::end(dialogs)));
    for (int topic : all) {
        const QUrl url = HelpTopicUrl(HelpTopic(topic));
        EXPECT_TRUE(HasAnchor(ReadText(url.toLocalFile()), url.fragment())) << topic;
    }
}

TEST(Help, SearchOpensTheKeywordIndex)
{
    const QUrl url = HelpSearchUrl();
    EXPECT_EQ(QFileInfo(url.toLocalFile()).fileName(), QStringLiteral("index.html"));
    EXPECT_EQ(QFileInfo(url.toLocalFile()).absolutePath(), QFileInfo(Paths::HelpFolder()).absoluteFilePath());
    EXPECT_TRUE(HasAnchor(ReadText(url.toLocalFile()), url.fragment()));
}

TEST(Help, TopicWithoutAPageOpensTheContents)
{
    // A large number and zero both fall back to the contents page.
    EXPECT_EQ(HelpPageForTopic(HelpTopic(9999)), QStringLiteral("index.html"));
    EXPECT_EQ(HelpPageForTopic(HelpTopic(0)), QStringLiteral("index.html"));
}

TEST(Help, OpensThroughTheDesktopOpener)
{
    // While it exists, the fake opener receives what the help calls open; by default it accepts
    // them.
    TFakeOpener opener;
    TRecordingMessageProvider boxes;
    ShowHelpTopic(HelpTopic::KeyboardShortcuts);
    ShowHelpSearch();
    ASSERT_EQ(opener.opened.size(), 2);
    EXPECT_EQ(opener.opened[0], HelpTopicUrl(HelpTopic::KeyboardShortcuts));
    EXPECT_EQ(opener.opened[1], HelpSearchUrl());
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST(Help, RefusalShowsAnError)
{
    // Passing false makes the opener refuse, which must produce exactly one box of kind Error.
    TFakeOpener opener(false);
    TRecordingMessageProvider boxes;
    ShowHelpTopic(HelpTopic::Support);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("The help pages could not be opened."));
    EXPECT_EQ(boxes.shown[0].kind, TMsgKind::Error);
}

// Every link between the pages leads to a page that exists and, with an
// anchor, to an element that carries it.
TEST(Help, LinksBetweenPagesResolve)
{
    const QDir folder(Paths::HelpFolder());
    const QStringList pages = folder.entryList({QStringLiteral("*.html")}, QDir::Files);
    ASSERT_GE(pages.size(), 5);
    // Only double-quoted href values are captured.
    const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    int links = 0;
    for (const QString &page : pages) {
        const QString html = ReadText(folder.filePath(page));
        EXPECT_TRUE(html.contains(QStringLiteral("<title>"))) << page.toStdString();
        for (auto it = href.globalMatch(html); it.hasNext();) {
            const QString target = it.next().captured(1);
            // Any target containing ':' is treated as an outside address and skipped, whatever its
            // scheme.
            if (target.contains(QLatin1Char(':')))
                continue;   // an outside address
            const qsizetype hash = target.indexOf(QLatin1Char('#'));
            const QString file = hash < 0 ? target : target.left(hash);
            const QString anchor = hash < 0 ? QString() : target.mid(hash + 1);
            // A bare "#anchor" points into the page it appears on.
            const QString targetPage = file.isEmpty() ? page : file;
            // ASSERT stops the test at the first link to a missing page.
            ASSERT_TRUE(QFileInfo(folder.filePath(targetPage)).isFile()) << page.toStdString() << " -> " << target.toStdString();
            if (!anchor.isEmpty()) {
                EXPECT_TRUE(HasAnchor(ReadText(folder.filePath(targetPage)), anchor))
                    << page.toStdString() << " -> " << target.toStdString();
            }
            ++links;
        }
    }
    // Requiring more than 10 links makes sure the scan actually found links to check.
    EXPECT_GT(links, 10);
}

} // namespace
