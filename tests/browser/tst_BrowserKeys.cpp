/*
 * Opens an active browser on a folder of two pictures, selects both and presses Ctrl+M or Ctrl+S
 * on the list. It then checks that a slide show appears with the expected pane layout, and that
 * this layout is written into the first slide show's preferences. init sets every slide show's
 * layout to 1 and turns off subfolders, so a different value can only come from the key. A second
 * test starts a show from the browser. It checks that Ctrl+A pressed on the list then reaches the
 * show instead of selecting, and selects both items once the show is gone.
 */
#include "browser/Browser.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"
#include "viewing/SlideShow.h"

#include <QDir>
#include <QKeyEvent>

using namespace BrowserTest;

// Keys of the browser window: Ctrl+M and Ctrl+S start a show of the
// selection with the layout last used.
class TestBrowserKeys : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    QString root;

private Q_SLOTS:
    void init()
    {
        services = std::make_unique<TServices>();
        for (int i = 0; i < TPreferences::kSlideShowCount; ++i) {
            Preferences().SlideShow(i).PaneLayout = 1;
            Preferences().SlideShow(i).SetOption(spUseSubdirectories, false);
        }
        root = services->home.Path() + "/Pictures";
        QDir().mkpath(root);
        WriteJpeg(root + "/a.jpg", 32, 24, Qt::red);
        WriteJpeg(root + "/b.jpg", 24, 32, Qt::green);
    }
    void cleanup() { services.reset(); }

    void storedLayoutKeysStartAShow_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("stored"); // -1: none stored
        QTest::addColumn<int>("layout");
        // With no stored layout, Ctrl+M gives 4 and Ctrl+S gives 0; a stored layout replaces both.
        QTest::newRow("Ctrl+M, nothing stored") << int(Qt::Key_M) << -1 << 4;
        QTest::newRow("Ctrl+S, nothing stored") << int(Qt::Key_S) << -1 << 0;
        QTest::newRow("Ctrl+M, stored 2") << int(Qt::Key_M) << 2 << 2;
        QTest::newRow("Ctrl+S, stored 3") << int(Qt::Key_S) << 3 << 3;
    }
    void storedLayoutKeysStartAShow()
    {
        QFETCH(int, key);
        QFETCH(int, stored);
        QFETCH(int, layout);
        if (stored >= 0)
            WriteSettingInt("SlideShow", "Current Layout", stored);
        auto b = Open(root, false, TShow::Active);
        // The list may not hold b.jpg yet when Open returns, so QTRY polls until it does.
        QTRY_VERIFY(IndexOf(*b, "b.jpg") >= 0);
        Select(*b, {"a.jpg", "b.jpg"}, true);
        QVERIFY(!TfrmSlideShow::Instance());
        QTest::keyClick(b->List(), Qt::Key(key), Qt::ControlModifier);
        QTRY_VERIFY(TfrmSlideShow::Instance());
        QCOMPARE(Preferences().SlideShow(0).PaneLayout, quint8(layout));
        QCOMPARE(TfrmSlideShow::Instance()->Layout(), layout);
    }

    void menuShortcutsGoToAnOpenSlideShow()
    {
        auto b = Open(root, false, TShow::Active);
        QTRY_VERIFY(IndexOf(*b, "b.jpg") >= 0);
        Select(*b, {"a.jpg"}, true);
        b->Context().StartSlideShow(0, true, true);
        QTRY_VERIFY(TfrmSlideShow::Instance());
        TfrmSlideShow *show = TfrmSlideShow::Instance();
        // The browser is the active window again, as when the show stands beside it.
        b->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(b.get()));
        b->List()->setFocus();
        QCOMPARE(Selected(*b), QStringList{"a.jpg"});

        struct TKeySpy : QObject {
            QList<QKeyCombination> keys;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::KeyPress)
                    keys << static_cast<QKeyEvent *>(e)->keyCombination();
                // Returning false lets every key go on to the show, so the spy only records what
                // arrives there.
                return false;
            }
        } spy;
        show->installEventFilter(&spy);

        // Ctrl+A is the browser's "&Select All": with the show there it
        // goes to the show and selects nothing.
        QTest::keyClick(b->List(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(spy.keys, QList<QKeyCombination>{QKeyCombination(Qt::ControlModifier, Qt::Key_A)});
        QCOMPARE(Selected(*b), QStringList{"a.jpg"});
        show->removeEventFilter(&spy);

        delete show;
        QTRY_VERIFY(!TfrmSlideShow::Instance());
        QTest::keyClick(b->List(), Qt::Key_A, Qt::ControlModifier);
        // With the show gone, Ctrl+A is the browser's Select All again and selects both pictures.
        QCOMPARE(Selected(*b).size(), 2);
    }
};

GLIMORA_QTEST_MAIN(TestBrowserKeys)
#include "tst_BrowserKeys.moc"
