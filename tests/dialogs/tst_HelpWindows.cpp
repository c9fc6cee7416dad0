/*
 * Drives the tip-of-the-day, about and favorites-button windows through Qt Test and checks their
 * texts, the order in which tips cycle, and what the tip window writes to the settings store. Each
 * test starts from a fresh test home, a reset settings store and initialized preferences. Cleanup
 * deletes any tip window still open and clears the dialog hook, so no tip instance or hook leaks
 * into the next test. Tip tests open the window through OpenTip and close it through CloseTip,
 * because the stored category and places are read only after the close button has run.
 */
#include "dialogs/AboutDialog.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/FavoritesNotBindedDialog.h"
#include "dialogs/TipOfTheDayDialog.h"
#include "dialogs/WhatsNewDialog.h"
#include "base/Messages.h"
#include "platform/SettingsStore.h"
#include "services/Preferences.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TestHome.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTest>

#include <memory>

// The tip window's order and settings, and the about window's pages.
class TestHelpWindows : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestHome> home;
    // Settings section that holds the tip category, one current place per category and the
    // show-tips flag.
    const QString key = QStringLiteral("General\\Tip Of The Day\\");

    // Opens a tip window over `owner` as the menu does.
    static TfrmTipOfTheDay *OpenTip(QWidget *owner = nullptr)
    {
        // A second call while a tip is open returns the same window, as
        // theOwnerIsDisabledWhileTheTipIsOpen checks. A failed wait only warns, so the comparisons
        // that follow report the failure.
        TfrmTipOfTheDay *tip = TfrmTipOfTheDay::ShowTipOfTheDay(owner);
        if (!QTest::qWaitForWindowExposed(tip))
            qWarning("tip window not exposed");
        return tip;
    }
    static void CloseTip(TfrmTipOfTheDay *tip)
    {
        // QTRY_VERIFY keeps polling until its timeout, so a close that clears the instance later
        // in the event loop still passes. The stored values are read only after this returns.
        tip->btnClose->click();
        QTRY_VERIFY(TfrmTipOfTheDay::Instance() == nullptr);
    }

private Q_SLOTS:
    void init()
    {
        // A new home and a reset store for every test, so each test reads only the settings it
        // wrote itself.
        home = std::make_unique<TTestHome>();
        TSettingsStore::ResetInstance();
        InitializePreferences();
    }
    void cleanup()
    {
        // Deleting a null instance does nothing. eachOpeningShowsTheNextTip leaves its second
        // window open, and this delete removes it.
        delete TfrmTipOfTheDay::Instance();
        // releaseNotesBehindThePicture installs a hook that captures every dialog; clearing it
        // here keeps later tests from running through it.
        SetDialogHook(nullptr);
        TSettingsStore::ResetInstance();
        home.reset();
    }

    void tipListsAsShipped()
    {
        // These counts fix the wrap points used below: with 13 browser tips, a stored place of 12
        // is the last one.
        QCOMPARE(TfrmTipOfTheDay::Tips(tcBrowser).size(), 13);
        QCOMPARE(TfrmTipOfTheDay::Tips(tcEditor).size(), 7);
        QCOMPARE(TfrmTipOfTheDay::Tips(tcSlideShow).size(), 5);
        QCOMPARE(TfrmTipOfTheDay::Tips(tcBrowser).at(5), QStringLiteral("Press F2 to rename the selected file or directory."));
        QCOMPARE(TfrmTipOfTheDay::Tips(tcEditor).at(5), QStringLiteral("You can press the reset button to undo image cropping."));
    }

    // Each opening shows the tip after the one shown last, per category,
    // from the stored place; past the end comes the first.
    void eachOpeningShowsTheNextTip_data()
    {
        // A category of -1 writes nothing. "fresh" then expects browser tip 1, and "browser last
        // wraps" expects tip 0 after stored place 12. "unknown category" (9) falls back to browser
        // tip 0, and "place out of range" (editor 40) shows editor tip 0.
        QTest::addColumn<int>("category"); // -1: nothing stored
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shownCategory");
        QTest::addColumn<int>("shown");
        QTest::newRow("fresh") << -1 << 0 << int(tcBrowser) << 1;
        QTest::newRow("browser 4") << int(tcBrowser) << 4 << int(tcBrowser) << 5;
        QTest::newRow("browser last wraps") << int(tcBrowser) << 12 << int(tcBrowser) << 0;
        QTest::newRow("editor 2") << int(tcEditor) << 2 << int(tcEditor) << 3;
        QTest::newRow("slide-show last wraps") << int(tcSlideShow) << 4 << int(tcSlideShow) << 0;
        QTest::newRow("unknown category") << 9 << 3 << int(tcBrowser) << 0;
        QTest::newRow("place out of range") << int(tcEditor) << 40 << int(tcEditor) << 0;
    }
    void eachOpeningShowsTheNextTip()
    {
        QFETCH(int, category);
        QFETCH(int, stored);
        QFETCH(int, shownCategory);
        QFETCH(int, shown);
        if (category >= 0) {
            WriteSettingInt(key, "Tip Category", category);
            // These are indexed by category number. The editor's place is stored under "Current
            // Viewer Tip", which nextPreviousAndCategories also reads.
            const char *names[] = {"Current Browser Tip", "Current Viewer Tip", "Current Slide Show Tip"};
            // A category above 2 has no place key, so only the category number is written, as in
            // the "unknown category" row.
            if (category <= 2)
                WriteSettingInt(key, names[category], stored);
        }
        TfrmTipOfTheDay *tip = OpenTip();
        QCOMPARE(tip->Category(), shownCategory);
        QCOMPARE(tip->lblTip->text(), TfrmTipOfTheDay::Tips(shownCategory).at(shown));
        CloseTip(tip);
        // The default of -1 makes a missing value fail the comparison.
        QCOMPARE(ReadSettingInt(key, "Tip Category", -1), shownCategory);
        // The next opening goes one further.
        tip = OpenTip();
        // The modulo gives the wrap. After "browser last wraps" showed 0, the next opening shows
        // (0 + 1) % 13 = 1.
        const int count = int(TfrmTipOfTheDay::Tips(shownCategory).size());
        // This second window is left open; cleanup deletes it.
        QCOMPARE(tip->lblTip->text(), TfrmTipOfTheDay::Tips(shownCategory).at((shown + 1) % count));
    }

    void nextPreviousAndCategories()
    {
        // The store is fresh here, so the first opening shows browser tip 1, as in the "fresh"
        // row.
        TfrmTipOfTheDay *tip = OpenTip();
        const QStringList &browser = TfrmTipOfTheDay::Tips(tcBrowser);
        const QStringList &editor = TfrmTipOfTheDay::Tips(tcEditor);
        QCOMPARE(tip->lblTip->text(), browser.at(1));
        tip->btnPrevious->click();
        QCOMPARE(tip->lblTip->text(), browser.at(0));
        // Previous from tip 0 wraps round to the last browser tip, index 12.
        tip->btnPrevious->click();
        QCOMPARE(tip->lblTip->text(), browser.last());
        tip->btnNext->click();
        QCOMPARE(tip->lblTip->text(), browser.at(0));
        // Another category shows its own current tip without moving.
        tip->rgCategory->button(tcEditor)->click();
        QCOMPARE(tip->lblTip->text(), editor.at(0));
        tip->btnNext->click();
        tip->btnNext->click();
        QCOMPARE(tip->lblTip->text(), editor.at(2));
        // Going back to the browser shows tip 0 again: each category keeps its own place.
        tip->rgCategory->button(tcBrowser)->click();
        QCOMPARE(tip->lblTip->text(), browser.at(0));
        CloseTip(tip);
        // On close, all three places are written, including the untouched slide-show place of 0.
        QCOMPARE(ReadSettingInt(key, "Tip Category", -1), int(tcBrowser));
        QCOMPARE(ReadSettingInt(key, "Current Browser Tip", -1), 0);
        QCOMPARE(ReadSettingInt(key, "Current Viewer Tip", -1), 2);
        QCOMPARE(ReadSettingInt(key, "Current Slide Show Tip", -1), 0);
    }

    void showTipsAtStartupIsStoredOnClose_data()
    {
        // A stored value of -1 writes nothing. "default on" checks the box with no stored flag,
        // "stored off" shows it unchecked, and "turned off" unchecks a stored true.
        QTest::addColumn<int>("stored"); // -1: none
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("uncheck");
        QTest::newRow("default on") << -1 << true << false;
        QTest::newRow("stored off") << 0 << false << false;
        QTest::newRow("turned off") << 1 << true << true;
    }
    void showTipsAtStartupIsStoredOnClose()
    {
        QFETCH(int, stored);
        QFETCH(bool, checked);
        QFETCH(bool, uncheck);
        if (stored >= 0)
            WriteSettingBool(key, "Show Tips", stored != 0);
        TfrmTipOfTheDay *tip = OpenTip();
        QCOMPARE(tip->chkShowTips->isChecked(), checked);
        if (uncheck)
            tip->chkShowTips->click();
        CloseTip(tip);
        // The default is the opposite of the expected state, so a missing value fails. The flag
        // read back must be true only when the box started checked and was not clicked.
        QCOMPARE(ReadSettingBool(key, "Show Tips", !checked), checked && !uncheck);
    }

    // The owner waits while the tip is open; one tip window at a time.
    void theOwnerIsDisabledWhileTheTipIsOpen()
    {
        QWidget owner;
        owner.show();
        TfrmTipOfTheDay *tip = OpenTip(&owner);
        // While the tip is open, the owner is disabled and the tip stays enabled and on top.
        QVERIFY(!owner.isEnabled());
        QVERIFY(tip->isEnabled());
        QVERIFY(tip->windowFlags() & Qt::WindowStaysOnTopHint);
        // A second request with a tip already open hands back the existing window instead of
        // creating another.
        QCOMPARE(TfrmTipOfTheDay::ShowTipOfTheDay(&owner), tip);
        CloseTip(tip);
        // Closing the tip enables the owner again.
        QVERIFY(owner.isEnabled());
    }

    void aboutPages()
    {
        TfrmAbout about;
        QCOMPARE(about.windowTitle(), QStringLiteral("About Glimora"));
        QCOMPARE(about.pcAbout->count(), 4);
        QCOMPARE(about.pcAbout->currentIndex(), 0);
        QCOMPARE(about.lblVersion->text(), QStringLiteral("Version 3.2"));
        QVERIFY(!about.lblNotice->text().isEmpty());
        QVERIFY(!about.imgAbout->pixmap().isNull());
        // Only the first "[App Name]" is the program's name.
        QVERIFY(TfrmAbout::DescriptionText().startsWith(QStringLiteral("[App Name]")));
        QVERIFY(about.memDescription->toPlainText().startsWith(QStringLiteral("Glimora is")));
        QCOMPARE(about.memLicense->toPlainText(), TfrmAbout::LicenseText());
    }

    // Shift and Ctrl with a click on the picture open the release notes.
    void releaseNotesBehindThePicture_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("opened");
        QTest::newRow("plain") << int(Qt::NoModifier) << false;
        QTest::newRow("ctrl") << int(Qt::ControlModifier) << false;
        QTest::newRow("shift ctrl") << int(Qt::ShiftModifier | Qt::ControlModifier) << true;
    }
    void releaseNotesBehindThePicture()
    {
        QFETCH(int, modifiers);
        QFETCH(bool, opened);
        QStringList seen;
        // The hook stands in for every dialog shown through the provider: it records
        // "objectName:title" and answers Accepted without showing anything.
        SetDialogHook([&seen](QDialog &d) {
            seen << d.objectName() + ":" + d.windowTitle();
            return int(QDialog::Accepted);
        });
        TfrmAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // The data column holds an int, so the modifiers are cast back to KeyboardModifiers here.
        QTest::mouseClick(about.imgAbout, Qt::LeftButton, Qt::KeyboardModifiers(modifiers));
        // Only Shift and Ctrl together open the What's New dialog; Ctrl alone opens nothing.
        QCOMPARE(seen, opened ? QStringList{"frmWhatsNew:What's New"} : QStringList());
    }

    void favoritesButtonsNote()
    {
        TfrmFavoritesNotBinded note;
        QCOMPARE(note.windowTitle(), QStringLiteral("Favorites Buttons"));
        QStringList texts;
        // Gathers the text of every QLabel child, so the check does not depend on which label
        // holds which sentence.
        for (QLabel *l : note.findChildren<QLabel *>())
            texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("There is no directory assigned to this button.")));
        QVERIFY(texts.contains(QStringLiteral(
            "You can assign a favorite directory by pressing the down arrow on the right side of this button.")));
        QCOMPARE(note.btnMoreInfo->text(), QStringLiteral("More Information on Favorite Buttons"));
        QVERIFY(note.btnOK->isDefault());
    }
};

GLIMORA_QTEST_MAIN(TestHelpWindows)
#include "tst_HelpWindows.moc"
