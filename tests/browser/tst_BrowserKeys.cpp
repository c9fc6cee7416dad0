#include "browser/Browser.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"
#include "viewing/SlideShow.h"

#include <QDir>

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
        QTRY_VERIFY(IndexOf(*b, "b.jpg") >= 0);
        Select(*b, {"a.jpg", "b.jpg"}, true);
        QVERIFY(!TfrmSlideShow::Instance());
        QTest::keyClick(b->List(), Qt::Key(key), Qt::ControlModifier);
        QTRY_VERIFY(TfrmSlideShow::Instance());
        QCOMPARE(Preferences().SlideShow(0).PaneLayout, quint8(layout));
        QCOMPARE(TfrmSlideShow::Instance()->Layout(), layout);
    }
};

GLIMORA_QTEST_MAIN(TestBrowserKeys)
#include "tst_BrowserKeys.moc"
