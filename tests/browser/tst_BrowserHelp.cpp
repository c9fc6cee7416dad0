/*
 * Checks that each help command of an opened browser sends the user to the right page, with each
 * test run on fresh test services. everyHelpItemOpensItsTopic finds each action by its object name
 * and triggers it. It then expects exactly one URL recorded by the opener, a local page that
 * contains the URL's fragment as an element id, and no message box. theHomePageIsASetting changes
 * the stored home page between triggers and counts the URLs opened and the error boxes shown.
 */
#include "browser/Browser.h"
#include "services/Help.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/FakeUrlOpener.h"
#include "tests/support/QtTestMain.h"

#include <QAction>
#include <QDir>

using namespace BrowserTest;

// The help items of the menu and of the Help button's drop-down open the
// page of their topic; the home page comes from the settings.
class TestBrowserHelp : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;

private Q_SLOTS:
    // init and cleanup run for every test function and every data row, so settings and recorded
    // boxes never carry over.
    void init() { services = std::make_unique<TServices>(); }
    void cleanup() { services.reset(); }

    void everyHelpItemOpensItsTopic_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QUrl>("url");
        QTest::newRow("getting started") << "mnuMain_Help_GettingStarted" << HelpTopicUrl(HelpTopic::GettingStarted);
        // Contents, whether from the menu, the toolbar button or the drop-down, expects the search
        // page rather than a topic page.
        QTest::newRow("contents") << "mnuMain_Help_Contents" << HelpSearchUrl();
        QTest::newRow("what is") << "mnuMain_Help_WhatIs" << HelpTopicUrl(HelpTopic::Introduction);
        QTest::newRow("keys") << "mnuMain_Help_KeyboardShortcuts" << HelpTopicUrl(HelpTopic::KeyboardShortcuts);
        QTest::newRow("support") << "mnuMain_Help_Support" << HelpTopicUrl(HelpTopic::Support);
        QTest::newRow("button") << "btnContentsAndIndex" << HelpSearchUrl();
        QTest::newRow("drop-down getting started") << "popHelp_GettingStarted" << HelpTopicUrl(HelpTopic::GettingStarted);
        QTest::newRow("drop-down contents") << "popHelp_Contents" << HelpSearchUrl();
        QTest::newRow("drop-down what is") << "popHelp_WhatIs" << HelpTopicUrl(HelpTopic::Introduction);
        QTest::newRow("drop-down keys") << "popHelp_KeyboardShortcuts" << HelpTopicUrl(HelpTopic::KeyboardShortcuts);
    }
    void everyHelpItemOpensItsTopic()
    {
        QFETCH(QString, item);
        QFETCH(QUrl, url);
        auto b = Open(services->home.Path());
        TFakeOpener opener;
        auto *act = b->findChild<QAction *>(item);
        QVERIFY2(act, qPrintable(item));
        act->trigger();
        // Exactly one URL: an item that opened two pages, or one page twice, fails here.
        QCOMPARE(opener.opened, QList<QUrl>{url});
        // The page is there, with the topic's anchor on it.
        QFile page(url.toLocalFile());
        QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(url.toLocalFile()));
        // The anchor comes from each row's URL: a URL ending in #abc requires the bytes id="abc"
        // in the file.
        QVERIFY(page.readAll().contains(("id=\"" + url.fragment() + "\"").toUtf8()));
        QVERIFY(services->boxes->shown.isEmpty());
    }

    void theHomePageIsASetting()
    {
        auto b = Open(services->home.Path());
        TFakeOpener opener;
        b->Actions().mnuHelp_HomePage->trigger();
        // No home page setting has been written yet, so this is the default address.
        QCOMPARE(opener.opened, QList<QUrl>{QUrl("https://glimora.example/")});

        WriteSettingString("General", "Home Page", "https://example.org/glimora");
        // The setting is read when the command runs, without reopening the window.
        b->Toolbars().btnHomepage->trigger();
        QCOMPARE(opener.opened.last(), QUrl("https://example.org/glimora"));
        QVERIFY(services->boxes->shown.isEmpty());

        // Not a web address, or refused by the desktop: the error box.
        WriteSettingString("General", "Home Page", "file:///etc/passwd");
        b->Actions().mnuHelp_HomePage->trigger();
        // Still only the two earlier URLs, because the file: address never reached the opener.
        QCOMPARE(opener.opened.size(), 2);
        WriteSettingString("General", "Home Page", "https://example.org/");
        opener.accept = false;
        b->Actions().mnuHelp_HomePage->trigger();
        // Two boxes, one for the file: address and one for the address the opener refused.
        QCOMPARE(BoxTexts(*services->boxes), QStringList(2, "An Error occurred while bringing up the Web Page."));
    }
};

GLIMORA_QTEST_MAIN(TestBrowserHelp)
#include "tst_BrowserHelp.moc"
