/*
 * Exercises the browser's preview pane and its picture commands against a temporary Pictures
 * folder. The folder holds three JPEGs of distinct widths, a text file and a subfolder. Each test
 * opens a browser window with Open, drives it through actions, keys and mouse events, and waits
 * with QTRY for the asynchronous loader; a loaded picture is recognised by its width. Outside
 * effects go through replaceable hooks (the wallpaper runner, the program starter, the drag
 * runner, the URL opener and the dialog hook), each swapped in by the test that needs it. Cleanup
 * deletes the slide show singleton and tears down the services.
 */
#include "filesys/FileSystem.h"
#include "filesys/NSFileSystem.h"
#include "pictures/QvImage.h"
#include "base/Messages.h"
#include "services/Preferences.h"
#include "browser/Browser.h"
#include "browser/BrowserLoader.h"
#include "browser/BrowserNavigation.h"
#include "browser/BrowserDragDrop.h"
#include "browser/BrowserPreview.h"
#include "widgets/DirTreeView.h"
#include "browser/PictureCommands.h"
#include "widgets/QvListView.h"
#include "platform/SettingsStore.h"
#include "platform/Wallpaper.h"
#include "stealth/CFileSystem.h"
#include "tests/support/FakeUrlOpener.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"
#include "widgets/QvPreview.h"
#include "viewing/SlideShow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QDrag>
#include <QMimeData>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QToolBar>

#include <memory>

using namespace BrowserTest;

namespace {

// Key-derivation parameters passed to TCFileSystem::Create when the stealth-drive test builds its
// container.
constexpr TKdfParams kCheapKdf{4, 1, 1};

// Records what the wallpaper tools were asked to do; every tool is "installed".
struct TFakeRunner {
    // Holds one entry per run call, in call order: the program name followed by its arguments.
    QList<QStringList> calls; // program, then its arguments
    int exitCode = 0;
    // Holds the runner that was installed before; the destructor puts it back.
    Wallpaper::TRunner previous;

    TFakeRunner()
    {
        Wallpaper::TRunner r;
        // Every lookup succeeds with a path under /usr/bin, so the wallpaper code treats each tool
        // as present; the gsettings expectation below relies on this prefix.
        r.find = [](const QString &program) { return QStringLiteral("/usr/bin/") + program; };
        r.run = [this](const QString &program, const QStringList &arguments, QByteArray &output) {
            calls << (QStringList{program} + arguments);
            // The output is the same for every call, and the return value is exitCode, which a
            // test sets to 1 to make the tool fail.
            output = "'zoom'\n";
            return exitCode;
        };
        previous = Wallpaper::SetRunner(r);
    }
    ~TFakeRunner() { Wallpaper::SetRunner(previous); }
};

// Sets an environment variable for a scope.
class TEnvScope {
public:
    // Whether the variable existed is recorded before it is overwritten, so the destructor can
    // tell an unset variable from one set to an empty value.
    TEnvScope(const char *name, const QByteArray &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        qputenv(name, value);
    }
    ~TEnvScope()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name passed in must outlive the scope; the test passes a
    // string literal.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

// The browser's preview pane and its picture commands: loading the selected
// picture, the quality, style and zoom items, the keypad zoom, panning, the
// sorter's full view, View, Edit, Copy to Clipboard, Set As Wallpaper and
// launching other files.
class TestBrowserPreview : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    // home and boxes point into services and stay valid until cleanup resets it.
    TTestHome *home = nullptr;
    TRecordingMessageProvider *boxes = nullptr;
    QString root;

    // Selects one picture and waits until the preview shows it.
    static bool ShowInPreview(TfrmBrowser &b, const QString &name, int width)
    {
        Select(b, {name});
        // Width picks out the picture, since the test pictures differ in width (a.jpg 32, b.jpg
        // 24, c.jpg 40); the wait gives up after 10 seconds.
        return QTest::qWaitFor([&] { return b.PreviewControl()->Image() && b.PreviewControl()->Image()->Width() == width; }, 10000);
    }
    // Lists a file that is no picture and selects it; the preview gives up on it.
    void SelectUnreadable(TfrmBrowser &b)
    {
        // The name ends in .jpg but the content is text, so the file is listed as a picture yet
        // fails to decode.
        WriteFile(root + "/bad.jpg", "not a picture");
        // Refreshes so that the file written after opening appears in the list.
        b.Navigation()->Refresh();
        QTRY_VERIFY(IndexOf(b, "bad.jpg") >= 0);
        Select(b, {"bad.jpg"});
        QTRY_VERIFY(!b.Context().State().SelectionRefreshPosted);
        // Waiting for both an empty preview and an idle loader ensures the failed load has
        // finished, not merely that it has not started.
        QTRY_VERIFY(b.PreviewControl()->Image() == nullptr && !b.Context().State().LoaderBusy);
    }

private Q_SLOTS:
    void init()
    {
        services = std::make_unique<TServices>();
        home = &services->home;
        boxes = services->boxes.get();

        root = home->Path() + "/Pictures";
        // Sub gives the tests a folder entry, and notes.txt gives them a file that is not a
        // picture.
        QDir().mkpath(root + "/Sub");
        WriteJpeg(root + "/a.jpg", 32, 24, Qt::red);
        WriteJpeg(root + "/b.jpg", 24, 32, Qt::green);
        WriteJpeg(root + "/c.jpg", 40, 20, Qt::blue);
        WriteFile(root + "/notes.txt", "notes");
    }

    void cleanup()
    {
        // Views open a process-wide slide show; deleting it here keeps it from leaking into the
        // next test, and deleting a null instance does nothing.
        delete TfrmSlideShow::Instance();
        services.reset();
    }

    // ------------------------------------------------------------ loading

    void thePreviewFollowsTheSelection()
    {
        auto b = Open(root);
        QVERIFY(b->PreviewVisible());
        QVERIFY(ShowInPreview(*b, "c.jpg", 40));
        QCOMPARE(b->PreviewControl()->Image()->Height(), 20);
        // A folder clears it, and so do two pictures.
        Select(*b, {"Sub"});
        QTRY_VERIFY(b->PreviewControl()->Image() == nullptr);
        QVERIFY(ShowInPreview(*b, "b.jpg", 24));
        Select(*b, {"a.jpg", "c.jpg"});
        QTRY_VERIFY(b->PreviewControl()->Image() == nullptr);
        // A hidden pane loads nothing; showing it again loads the selection.
        b->Toolbars().btnPreview->trigger();
        QVERIFY(!b->PreviewVisible());
        QVERIFY(!Preferences().Browser->Option(bpShowPreview));
        Select(*b, {"a.jpg"});
        // Uses a fixed wait, since what is checked is that no load happens.
        QTest::qWait(300);
        QVERIFY(b->PreviewControl()->Image() == nullptr);
        b->Actions().mnuFile_DisplayPreview->trigger();
        QVERIFY(b->PreviewVisible());
        QVERIFY(Preferences().Browser->Option(bpShowPreview));
        // Showing the pane again loads a.jpg, which is still selected (width 32).
        QTRY_VERIFY_WITH_TIMEOUT(b->PreviewControl()->Image() && b->PreviewControl()->Image()->Width() == 32, 10000);
    }

    void aNewerSelectionReplacesAWaitingRequest()
    {
        auto b = Open(root);
        // Lets the initial loading finish, including c.jpg's metadata, so background work does not
        // disturb the request count.
        QTRY_VERIFY_WITH_TIMEOUT(!b->Context().State().LoaderBusy && b->List()->Item(IndexOf(*b, "c.jpg"))->GetMeta(), 10000);
        // As if a load were running: both selections wait in turn.
        b->Context().State().LoaderBusy = true;
        Select(*b, {"a.jpg"});
        // QTRY is used because the selection reaches the browser through a posted refresh.
        QTRY_COMPARE(b->Context().State().PendingPreviewPath, root + "/a.jpg");
        Select(*b, {"c.jpg"});
        QTRY_COMPARE(b->Context().State().PendingPreviewPath, root + "/c.jpg");
        const int before = b->Loader()->ImageRequests();
        b->Context().State().LoaderBusy = false;
        b->Loader()->Pump();
        QTRY_VERIFY_WITH_TIMEOUT(b->PreviewControl()->Image() && b->PreviewControl()->Image()->Width() == 40, 10000);
        // Exactly one request follows the release: c.jpg replaced the waiting a.jpg instead of
        // queueing behind it.
        QCOMPARE(b->Loader()->ImageRequests(), before + 1);
    }

    // ---------------------------------------------- quality, style, zoom

    void qualityAndStyleItemsAreStoredAndRestored_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("quality"); // stored "Preview Quality", -1: unchanged
        QTest::addColumn<int>("style");   // stored "Preview Scaling", -1: unchanged
        QTest::newRow("main Low") << "mnuMain_File_PreviewQuality_0" << 0 << -1;
        QTest::newRow("main Medium") << "mnuMain_File_PreviewQuality_1" << 1 << -1;
        QTest::newRow("popup High") << "popPreview_Quality_2" << 2 << -1;
        QTest::newRow("full view Low") << "popBrowser_Quality_0" << 0 << -1;
        QTest::newRow("main Original Size") << "mnuMain_File_PreviewStyle_0" << -1 << int(isNone);
        QTest::newRow("main Shrink To Fit") << "mnuMain_File_PreviewStyle_1" << -1 << int(isShrink);
        QTest::newRow("main Enlarge To Fit") << "mnuMain_File_PreviewStyle_2" << -1 << int(isEnlarge);
        QTest::newRow("main Fill") << "mnuMain_File_PreviewStyle_3" << -1 << int(isFill);
        QTest::newRow("popup Enlarge To Fit") << "popPreview_DisplayStyle_1" << -1 << int(isEnlarge);
        QTest::newRow("popup Fill") << "popPreview_DisplayStyle_4" << -1 << int(isFill);
        QTest::newRow("full view Shrink To Fit") << "popBrowser_DisplayStyle_2" << -1 << int(isShrink);
        QTest::newRow("full view Original Size") << "popBrowser_DisplayStyle_0" << -1 << int(isNone);
    }
    void qualityAndStyleItemsAreStoredAndRestored()
    {
        QFETCH(QString, item);
        QFETCH(int, quality);
        QFETCH(int, style);
        // Start from values no row sets.
        Preferences().Browser->PreviewQuality = quality == 1 ? 2 : 1;
        Preferences().Browser->PreviewScaling = quint8(isFit);
        // A -1 column keeps the starting value; for example, the Original Size row expects quality
        // 1 and style isNone.
        const int wantQuality = quality >= 0 ? quality : Preferences().Browser->PreviewQuality;
        const int wantStyle = style >= 0 ? style : int(isFit);
        {
            auto b = Open(root);
            QAction *act = b->Actions().Action(item);
            QVERIFY2(act, qPrintable(item));
            act->trigger();
            QCOMPARE(int(Preferences().Browser->PreviewQuality), wantQuality);
            QCOMPARE(int(Preferences().Browser->PreviewScaling), wantStyle);
            QCOMPARE(int(b->PreviewControl()->Quality()), wantQuality);
            QCOMPARE(int(b->PreviewControl()->Stretch()), wantStyle);
            // The window is closed inside the block, before the preferences are saved and
            // reloaded.
            b->close();
        }
        // Through the settings store and into a new window.
        Preferences().Save();
        TSettingsStore::ResetInstance();
        InitializePreferences();
        QCOMPARE(int(Preferences().Browser->PreviewQuality), wantQuality);
        QCOMPARE(int(Preferences().Browser->PreviewScaling), wantStyle);
        auto b = Open(root);
        QCOMPARE(int(b->PreviewControl()->Quality()), wantQuality);
        QCOMPARE(int(b->PreviewControl()->Stretch()), wantStyle);
        // Every menu checks the stored quality and the control's style when it opens.
        emit b->Actions().mnuFile->aboutToShow();
        emit b->Actions().popPreview->aboutToShow();
        emit b->Actions().popBrowser->aboutToShow();
        for (const QString prefix : {"mnuMain_File_PreviewQuality_", "popPreview_Quality_", "popBrowser_Quality_"})
            for (int i = 0; i < 3; ++i)
                QCOMPARE(b->Actions().Action(prefix + QString::number(i))->isChecked(), i == wantQuality);
        // Item order differs per menu: index 3 is Fill in the main menu but Best Fit in both
        // popups, so popPreview_DisplayStyle_4 is Fill.
        const TImageStretch mainOrder[] = {isNone, isShrink, isEnlarge, isFill, isFit};
        const TImageStretch popupOrder[] = {isNone, isEnlarge, isShrink, isFit, isFill};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(b->Actions().Action(QStringLiteral("mnuMain_File_PreviewStyle_%1").arg(i))->isChecked(),
                     int(mainOrder[i]) == wantStyle);
            QCOMPARE(b->Actions().Action(QStringLiteral("popPreview_DisplayStyle_%1").arg(i))->isChecked(),
                     int(popupOrder[i]) == wantStyle);
            QCOMPARE(b->Actions().Action(QStringLiteral("popBrowser_DisplayStyle_%1").arg(i))->isChecked(),
                     int(popupOrder[i]) == wantStyle);
        }
    }

    void styleItemsHaveTheirShortcuts()
    {
        auto b = Open(root);
        const QStringList keys = {"Ctrl+N", "Ctrl+H", "Ctrl+E", "Ctrl+L", "Ctrl+T"};
        const QStringList captions = {"&Original Size", "&Shrink To Fit", "&Enlarge To Fit", "Fi&ll", "Best &Fit"};
        for (int i = 0; i < 5; ++i) {
            QAction *act = b->Actions().mnuFile_Style.at(i);
            QCOMPARE(act->text(), captions.at(i));
            QCOMPARE(act->shortcut(), QKeySequence(keys.at(i)));
        }
        // The key works from the list.
        b->activateWindow();
        QTRY_VERIFY(b->isActiveWindow());
        b->List()->ActiveView()->setFocus();
        // Ctrl+L is Fill, the fourth item.
        QTest::keyClick(b->List()->ActiveView(), Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(b->PreviewControl()->Stretch(), isFill);
        QCOMPARE(int(Preferences().Browser->PreviewScaling), int(isFill));
    }

    void zoomItemsSetAndCheckTheZoom()
    {
        auto b = Open(root);
        QVERIFY(ShowInPreview(*b, "c.jpg", 40));
        // Each pass first resets the style to isFit, so the zoom item alone must switch it to
        // isCustom at 1.5.
        for (const QString menu : {"popPreview_Zoom", "popBrowser_Zoom"}) {
            b->PreviewControl()->SetStretch(isFit);
            b->Actions().Action(menu + "150")->trigger();
            QCOMPARE(b->PreviewControl()->Zoom(), 1.5);
            QCOMPARE(b->PreviewControl()->Stretch(), isCustom);
            emit b->Actions().popPreview->aboutToShow();
            emit b->Actions().popBrowser->aboutToShow();
            for (int pct : {25, 50, 75, 100, 125, 150, 175, 200}) {
                QCOMPARE(b->Actions().Action(QStringLiteral("popPreview_Zoom%1").arg(pct))->isChecked(), pct == 150);
                QCOMPARE(b->Actions().Action(QStringLiteral("popBrowser_Zoom%1").arg(pct))->isChecked(), pct == 150);
            }
            // After a zoom no style is checked.
            for (QAction *style : b->Actions().popPreview_Style)
                QVERIFY(!style->isChecked());
        }
    }

    void keypadKeysZoomByTheirStep_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("expected");
        // Steps from 1.0: plain adds 0.1, Ctrl 0.01, Shift 0.002, and Ctrl+Shift leaves the zoom
        // as it was.
        QTest::newRow("plus") << int(Qt::Key_Plus) << int(Qt::NoModifier) << 1.0 << 1.1;
        QTest::newRow("ctrl plus") << int(Qt::Key_Plus) << int(Qt::ControlModifier) << 1.0 << 1.01;
        QTest::newRow("shift plus") << int(Qt::Key_Plus) << int(Qt::ShiftModifier) << 1.0 << 1.002;
        QTest::newRow("ctrl shift plus") << int(Qt::Key_Plus) << int(Qt::ControlModifier | Qt::ShiftModifier) << 1.0 << 1.0;
        QTest::newRow("minus") << int(Qt::Key_Minus) << int(Qt::NoModifier) << 1.0 << 0.9;
        // Plain minus at 0.1 stays at 0.1, while Ctrl minus at 0.02 still reaches 0.01.
        QTest::newRow("minus to nothing") << int(Qt::Key_Minus) << int(Qt::NoModifier) << 0.1 << 0.1;
        QTest::newRow("ctrl minus near nothing") << int(Qt::Key_Minus) << int(Qt::ControlModifier) << 0.02 << 0.01;
    }
    void keypadKeysZoomByTheirStep()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(double, start);
        QFETCH(double, expected);
        auto b = Open(root);
        QVERIFY(ShowInPreview(*b, "c.jpg", 40));
        b->PreviewControl()->SetZoom(start);
        b->activateWindow();
        b->List()->ActiveView()->setFocus();
        const QStringList before = Selected(*b);
        // KeypadModifier marks the key as coming from the keypad.
        QTest::keyClick(b->List()->ActiveView(), Qt::Key(key), Qt::KeyboardModifiers(modifiers) | Qt::KeypadModifier);
        // Compared with a tolerance, since the steps are floating-point sums.
        QVERIFY(qAbs(b->PreviewControl()->Zoom() - expected) < 1e-9);
        // The key is the zoom's alone: the list did not search or move.
        QCOMPARE(Selected(*b), before);
    }

    // ------------------------------------------------------------ panning

    void draggingPansAPictureLargerThanThePane()
    {
        WriteJpeg(root + "/big.jpg", 900, 700, Qt::yellow);
        auto b = Open(root);
        QVERIFY(ShowInPreview(*b, "big.jpg", 900));
        TQvPreview *p = b->PreviewControl();
        // Fitted, it cannot pan and keeps the default cursor.
        QMouseEvent hover(QEvent::MouseMove, QPointF(20, 20), p->mapToGlobal(QPointF(20, 20)), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(p, &hover);
        // No cursor is set on the control while the fitted picture cannot pan.
        QVERIFY(!p->testAttribute(Qt::WA_SetCursor));
        // At original size the 900x700 picture exceeds the pane, so it can pan and shows an open
        // hand.
        b->Actions().Action("popPreview_DisplayStyle_0")->trigger(); // Original Size
        QVERIFY(p->CanPan());
        QApplication::sendEvent(p, &hover);
        QCOMPARE(p->cursor().shape(), Qt::OpenHandCursor);

        const QPoint startPos = p->PanPos();
        QTest::mousePress(p, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
        QVERIFY(b->Preview()->Panning());
        QMouseEvent drag(QEvent::MouseMove, QPointF(25, 27), p->mapToGlobal(QPointF(25, 27)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(p, &drag);
        // Dragging left and up moves the picture with the pointer.
        QCOMPARE(p->PanPos(), startPos + QPoint(-5, -3));
        QTest::mouseRelease(p, Qt::LeftButton, Qt::NoModifier, QPoint(25, 27));
        QVERIFY(!b->Preview()->Panning());
        QMouseEvent after(QEvent::MouseMove, QPointF(10, 10), p->mapToGlobal(QPointF(10, 10)), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(p, &after);
        // A move with no button held after the release leaves the position where the drag ended.
        QCOMPARE(p->PanPos(), startPos + QPoint(-5, -3));

        // Back to a fitted picture, the cursor returns to the default.
        b->Actions().Action("popPreview_DisplayStyle_3")->trigger(); // Best Fit
        QVERIFY(!p->CanPan());
        QApplication::sendEvent(p, &hover);
        QVERIFY(!p->testAttribute(Qt::WA_SetCursor));
    }

    // ---------------------------------------------------------- full view

    void fullViewTakesTheListsPlaceAndStepsThroughPictures()
    {
        // The stored view is thumbnails, which must come back after leaving full view.
        Preferences().Browser->ListviewView = quint8(vsThumbnail);
        auto b = Open(root);
        QTRY_VERIFY(!b->Context().State().SelectionRefreshPosted);
        // A non-picture is selected, so entering full view has to pick a picture itself.
        Select(*b, {"notes.txt"});
        QTRY_VERIFY(!b->Context().State().SelectionRefreshPosted);

        b->Toolbars().btnSorter->trigger();
        QVERIFY(b->Context().State().FullView);
        QVERIFY(b->Toolbars().btnSorter->isChecked());
        QVERIFY(b->List()->isHidden());
        QVERIFY(b->Context().PreviewPane()->isHidden());
        // The preview control is moved into the list pane while the list and the side pane are
        // hidden.
        QCOMPARE(b->PreviewControl()->parentWidget(), b->Context().ListPane());
        QVERIFY(!b->PreviewControl()->isHidden());
        QVERIFY(!b->Toolbars().btnPreview->isEnabled());
        QVERIFY(!b->Toolbars().tbViews->isEnabled());
        QVERIFY(!b->Actions().mnuFile_DisplayPreview->isEnabled());
        QVERIFY(!b->Actions().popPreview_ShowPreview->isVisible());
        // A file that is no picture gives way to the first picture.
        QCOMPARE(Selected(*b), QStringList{"a.jpg"});
        QTRY_VERIFY_WITH_TIMEOUT(b->PreviewControl()->Image() && b->PreviewControl()->Image()->Width() == 32, 10000);
        // "Show Preview" keeps what the user chose.
        QVERIFY(Preferences().Browser->Option(bpShowPreview));

        // The keys step through the pictures only, whatever has the focus.
        b->activateWindow();
        // The tree has the focus, to show that the keys work without the list or the preview
        // focused.
        QWidget *target = b->Tree();
        target->setFocus();
        const struct {
            Qt::Key key;
            const char *name;
            int width;
        } steps[] = {
            {Qt::Key_PageDown, "b.jpg", 24}, {Qt::Key_PageDown, "c.jpg", 40}, {Qt::Key_PageDown, "a.jpg", 32},
            {Qt::Key_End, "c.jpg", 40},      {Qt::Key_Home, "a.jpg", 32},     {Qt::Key_PageUp, "c.jpg", 40},
            {Qt::Key_PageUp, "b.jpg", 24},
        };
        for (const auto &step : steps) {
            QTest::keyClick(target, step.key);
            QCOMPARE(Selected(*b), QStringList{step.name});
            // Each step's width confirms that the preview loaded the newly selected picture.
            QTRY_VERIFY_WITH_TIMEOUT(b->PreviewControl()->Image() && b->PreviewControl()->Image()->Width() == step.width, 10000);
        }

        // The Image menu's item checks from the button and leaves full view.
        b->Navigation()->ImageMenuOpening();
        QVERIFY(b->Actions().mnuImage_Sorter->isChecked());
        b->Actions().mnuImage_Sorter->trigger();
        QVERIFY(!b->Context().State().FullView);
        QVERIFY(!b->Toolbars().btnSorter->isChecked());
        QVERIFY(!b->List()->isHidden());
        QCOMPARE(b->PreviewControl()->parentWidget(), b->Context().PreviewPane());
        QVERIFY(b->PreviewVisible());
        QCOMPARE(b->List()->ViewStyle(), vsThumbnail);
        QVERIFY(b->Toolbars().btnPreview->isEnabled());
        QVERIFY(b->Toolbars().tbViews->isEnabled());
        QVERIFY(b->Actions().mnuFile_DisplayPreview->isEnabled());
        QVERIFY(b->Actions().popPreview_ShowPreview->isVisible());
        // Outside full view the window leaves these keys to the focused control.
        QTest::keyClick(b->PreviewControl(), Qt::Key_PageDown);
        QCOMPARE(Selected(*b), QStringList{"b.jpg"});
    }

    void fullViewWithTheSidePaneHiddenStillShowsThePicture()
    {
        auto b = Open(root);
        // The side pane is hidden first, yet full view must still show the picture.
        b->Toolbars().btnPreview->trigger();
        QVERIFY(!b->PreviewVisible());
        Select(*b, {"c.jpg"});
        QTRY_VERIFY(!b->Context().State().SelectionRefreshPosted);
        b->Actions().popBrowser_Sorter->trigger();
        QVERIFY(b->Context().State().FullView);
        QTRY_VERIFY_WITH_TIMEOUT(b->PreviewControl()->Image() && b->PreviewControl()->Image()->Width() == 40, 10000);
        // Leaving brings back the pane as the user left it: hidden.
        b->Toolbars().btnSorter->trigger();
        QVERIFY(!b->Context().State().FullView);
        QVERIFY(b->Context().PreviewPane()->isHidden());
        QVERIFY(!b->Toolbars().btnPreview->isChecked());
        // The choice to hide the pane is still stored in the preferences.
        QVERIFY(!Preferences().Browser->Option(bpShowPreview));
    }

    void aViewCommandLeavesFullView()
    {
        auto b = Open(root);
        b->Toolbars().btnSorter->trigger();
        QVERIFY(b->Context().State().FullView);
        // Choosing a list view such as Report ends full view and applies that view.
        b->Actions().mnuView_FileList_Views.at(vsReport)->trigger();
        QVERIFY(!b->Context().State().FullView);
        QVERIFY(!b->Toolbars().btnSorter->isChecked());
        QVERIFY(!b->List()->isHidden());
        QCOMPARE(b->PreviewControl()->parentWidget(), b->Context().PreviewPane());
        QCOMPARE(b->List()->ViewStyle(), vsReport);
    }

    void theFullViewPopupShowsTheViewItemsWhileOpen()
    {
        auto b = Open(root);
        b->Toolbars().btnSorter->trigger();
        QMenu *pop = b->Actions().popBrowser;
        // In full view, the control's context menu is the browser popup.
        b->Preview()->ContextMenu(QPoint(10, 10));
        QTRY_VERIFY(pop->isVisible());
        for (QAction *act : b->Actions().popBrowser_FullViewItems)
            QVERIFY(act->isVisible());
        // While the popup is open, the full-view items show and the file-list item is hidden;
        // closing the popup hides the full-view items again.
        QVERIFY(!b->Actions().popBrowser_FileListItem->isVisible());
        pop->close();
        QTRY_VERIFY(!pop->isVisible());
        for (QAction *act : b->Actions().popBrowser_FullViewItems)
            QVERIFY(!act->isVisible());
        // Outside full view the control has its own popup.
        b->Toolbars().btnSorter->trigger();
        b->Preview()->ContextMenu(QPoint(10, 10));
        QTRY_VERIFY(b->Actions().popPreview->isVisible());
        b->Actions().popPreview->close();
        // Here popPreview opened instead, and popBrowser stayed closed.
        QVERIFY(!pop->isVisible());
    }

    void theFullViewDragsTheSelection()
    {
        auto b = Open(root);
        QVERIFY(ShowInPreview(*b, "c.jpg", 40));
        int runs = 0;
        QStringList formats;
        // The drag runner stands in for the drag loop: it counts starts, records the offered
        // formats and ignores the drop.
        TBrowserDragDrop::SetDragRunner([&](QDrag &drag, Qt::DropActions) {
            ++runs;
            formats = drag.mimeData()->formats();
            return Qt::IgnoreAction;
        });
        // Presses at (30,30), moves right by distance with the button held, and releases.
        auto dragOver = [&](int distance) {
            TQvPreview *p = b->PreviewControl();
            QTest::mousePress(p, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
            QMouseEvent move(QEvent::MouseMove, QPointF(30 + distance, 30), p->mapToGlobal(QPointF(30 + distance, 30)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(p, &move);
            QTest::mouseRelease(p, Qt::LeftButton, Qt::NoModifier, QPoint(30 + distance, 30));
        };
        // Beside the list the left button pans; it never drags.
        dragOver(20);
        QCOMPARE(runs, 0);
        b->Toolbars().btnSorter->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(b->PreviewControl()->Image() && b->PreviewControl()->Image()->Width() == 40, 10000);
        // In full view, a 9-pixel move starts no drag and a 10-pixel move starts one, which offers
        // the browser's own MIME type.
        dragOver(9);
        QCOMPARE(runs, 0);
        dragOver(10);
        QCOMPARE(runs, 1);
        QVERIFY(formats.contains(TBrowserDragDrop::kMimeType));
        TBrowserDragDrop::SetDragRunner(nullptr);
    }

    void closingInFullViewKeepsTheSplitterAndTheView()
    {
        Preferences().Browser->ListviewView = quint8(vsList);
        {
            auto b = Open(root);
            b->Toolbars().btnSorter->trigger();
            QVERIFY(b->Context().State().FullView);
            b->close();
        }
        // The next start shows the list in its stored view, not in full view.
        auto b = Open(root);
        QVERIFY(!b->Context().State().FullView);
        QCOMPARE(b->List()->ViewStyle(), vsList);
        QVERIFY(b->PreviewVisible());
        // The splitter position was written to the settings; -1 is the value passed for a missing
        // key.
        QVERIFY(ReadSettingInt(QStringLiteral("Browser\\"), QStringLiteral("Horiz Splitter"), -1) >= 28);
    }

    // ------------------------------------------------------------ commands

    void viewOpensThePausedShow()
    {
        auto b = Open(root);
        QVERIFY(ShowInPreview(*b, "a.jpg", 32));
        b->Toolbars().btnViewer->trigger();
        TfrmSlideShow *v = TfrmSlideShow::Instance();
        QVERIFY(v);
        QVERIFY(v->isVisible());
        // One picture selected: the folder's pictures, paused on it, in one pane.
        QCOMPARE(v->List().PlayList(), (QStringList{root + "/a.jpg", root + "/b.jpg", root + "/c.jpg"}));
        QTRY_VERIFY_WITH_TIMEOUT(v->ShownPath() == root + "/a.jpg", 10000);
        QVERIFY(v->Pane(0)->Image());
        QCOMPARE(v->Pane(0)->Image()->Width(), 32);
        QCOMPARE(v->Pane(0)->Stretch(), isFit);
        QCOMPARE(v->Layout(), 0);
        QVERIFY(v->IsPaused());
        // Several pictures (the items are disabled then, but the command takes
        // them): the show steps through them, and Esc closes it.
        Select(*b, {"a.jpg", "c.jpg", "notes.txt"});
        QTRY_VERIFY(!b->Context().State().SelectionRefreshPosted);
        // The item is disabled for this selection, so View is called directly.
        QVERIFY(!b->Actions().mnuImage_View->isEnabled());
        b->PictureCommands()->View();
        v = TfrmSlideShow::Instance();
        QVERIFY(v);
        QCOMPARE(v->List().PlayList(), (QStringList{root + "/a.jpg", root + "/c.jpg"}));
        QTRY_VERIFY_WITH_TIMEOUT(v->ShownPath() == root + "/a.jpg", 10000);
        QTest::keyClick(v, Qt::Key_PageDown);
        // PageDown moves to c.jpg (width 40), and the show stays paused.
        QTRY_VERIFY_WITH_TIMEOUT(v->ShownPath() == root + "/c.jpg" && v->Pane(0)->Image()->Width() == 40, 10000);
        QVERIFY(v->IsPaused());
        QTest::keyClick(v, Qt::Key_Escape);
        QTRY_VERIFY(TfrmSlideShow::Instance() == nullptr);
        // Closing selects the picture shown last.
        QCOMPARE(Selected(*b), QStringList{"c.jpg"});
        // A double click on a picture views it too.
        Select(*b, {"b.jpg"});
        b->Navigation()->ActivateItem(IndexOf(*b, "b.jpg"));
        QVERIFY(TfrmSlideShow::Instance());
        QTRY_VERIFY_WITH_TIMEOUT(TfrmSlideShow::Instance()->ShownPath() == root + "/b.jpg", 10000);
        QVERIFY(boxes->shown.isEmpty());
        // The show goes with the browser, so it cannot keep the program running.
        b.reset();
        QVERIFY(TfrmSlideShow::Instance() == nullptr);
    }

    void theWindowsHoldAtMostTwoWholePictures()
    {
        // Counted before the window opens: its first preview may already be
        // in when Open returns.
        const int before = TQvImage::WholePictureCount();
        auto b = Open(root);
        QVERIFY(ShowInPreview(*b, "a.jpg", 32));
        QTRY_VERIFY_WITH_TIMEOUT(!b->Context().State().LoaderBusy && b->List()->Item(IndexOf(*b, "c.jpg"))->GetMeta(), 10000);
        // One whole picture is held: the one in the preview.
        QCOMPARE(TQvImage::WholePictureCount(), before + 1);
        // The preview lets go of a.jpg when it asks for b.jpg: while b.jpg
        // loads, a.jpg is no longer held.
        b->Context().State().LoaderBusy = true;
        Select(*b, {"b.jpg"});
        QTRY_COMPARE(b->Context().State().PendingPreviewPath, root + "/b.jpg");
        b->Context().State().LoaderBusy = false;
        b->Loader()->Pump();
        QVERIFY(b->PreviewControl()->Image() == nullptr);
        QCOMPARE(TQvImage::WholePictureCount(), before);
        QVERIFY(ShowInPreview(*b, "b.jpg", 24));
        // Once b.jpg is in, the preview holds one picture again.
        QCOMPARE(TQvImage::WholePictureCount(), before + 1);

        // The viewer: the preview lets go of its picture for the show, which
        // holds the one on screen and the next: two.
        Select(*b, {"b.jpg", "c.jpg"});
        QTRY_VERIFY(!b->Context().State().SelectionRefreshPosted);
        b->PictureCommands()->View();
        TfrmSlideShow *v = TfrmSlideShow::Instance();
        QVERIFY(v);
        QVERIFY(b->PreviewControl()->Image() == nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(v->ShownPath() == root + "/b.jpg", 10000);
        // At most two are held: the shown picture plus the one read ahead, which may still be
        // loading.
        QVERIFY(TQvImage::WholePictureCount() <= before + 2);
        // Stepping shows the picture read ahead, which lets go of the one
        // shown before, and only then asks for the next: never a third.
        QTest::keyClick(v, Qt::Key_PageDown);
        // Checked at once, because the read-ahead picture is shown without waiting; the count then
        // climbs back to two as the next picture is read.
        QCOMPARE(v->ShownPath(), root + "/c.jpg");
        QVERIFY(TQvImage::WholePictureCount() <= before + 2);
        QTRY_VERIFY_WITH_TIMEOUT(TQvImage::WholePictureCount() == before + 2, 10000);
        QCOMPARE(v->ShownPath(), root + "/c.jpg");
        delete v;
    }

    void editStartsTheOutsideEditorOrSaysWhy()
    {
        QList<QStringList> started;
        bool accept = true;
        // The starter replaces launching a process: it records the program and its arguments and
        // returns accept, which lets the test cover both success and failure.
        TPictureCommands::TProgramStarter previous = TPictureCommands::SetProgramStarter(
            [&](const QString &program, const QStringList &arguments) {
                started << (QStringList{program} + arguments);
                return accept;
            });
        auto b = Open(root);
        Preferences().General->SetOption(gpUseQuivellaEditor, false);
        Preferences().General->EditWith = "/opt/paint/bin/paint";
        QVERIFY(ShowInPreview(*b, "b.jpg", 24));
        b->Toolbars().btnEditor->trigger();
        // The outside editor gets the picture's full path as its single argument.
        QCOMPARE(started, (QList<QStringList>{{"/opt/paint/bin/paint", root + "/b.jpg"}}));
        QVERIFY(boxes->shown.isEmpty());

        accept = false;
        b->Actions().mnuImage_Edit->trigger();
        // A refused start gives one error box, without a beep.
        QCOMPARE(BoxTexts(*boxes), QStringList{"An error occurred while bringing up the Editor."});
        QCOMPARE(boxes->shown.last().kind, TMsgKind::Error);
        QCOMPARE(boxes->shown.last().beep, int(mbNoBeep));

        // Nothing to start: the same box, and nothing started.
        Preferences().General->EditWith.clear();
        started.clear();
        b->Actions().popBrowser_Edit->trigger();
        QVERIFY(started.isEmpty());
        // There are still two boxes: the empty editor path raised the same box again, and nothing
        // was started.
        QCOMPARE(boxes->shown.size(), 2);

        // The built-in editor needs a picture that could be read.
        Preferences().General->SetOption(gpUseQuivellaEditor, true);
        QStringList opened;
        // Records each dialog as its object name and title, and rejects it so no dialog waits.
        SetDialogHook([&](QDialog &dialog) {
            opened << dialog.objectName() + ": " + dialog.windowTitle();
            return int(QDialog::Rejected);
        });
        const qsizetype boxesBefore = boxes->shown.size();
        b->Actions().mnuImage_Edit->trigger();
        SetDialogHook(nullptr);
        // The built-in editor is a dialog named frmPreview, titled with the file name; it raises
        // no box and starts no outside program.
        QCOMPARE(opened, QStringList{"frmPreview: Edit b.jpg"});
        QCOMPARE(boxes->shown.size(), boxesBefore);
        QVERIFY(started.isEmpty());
        SelectUnreadable(*b);
        // The QTRY checks in SelectUnreadable return only from that helper, so a failure there
        // must end this test here.
        if (QTest::currentTestFailed())
            return;
        // The item stays enabled for a picture that cannot be read; the command itself reports the
        // problem.
        QVERIFY(b->Actions().mnuImage_Edit->isEnabled());
        b->Actions().mnuImage_Edit->trigger();
        QCOMPARE(BoxTexts(*boxes).last(), QStringLiteral("This image cannot be read. Exiting edit."));
        TPictureCommands::SetProgramStarter(previous);
    }

    void copyToClipboardPutsThePictureThere()
    {
        auto b = Open(root);
        // Cleared so that the image found afterwards can only have come from this test.
        QGuiApplication::clipboard()->clear();
        QVERIFY(ShowInPreview(*b, "c.jpg", 40));
        b->Navigation()->ImageMenuOpening();
        // Opening the Image menu updates the item, which is enabled while a picture is shown.
        QVERIFY(b->Actions().mnuImage_CopyToClipboard->isEnabled());
        b->Actions().mnuImage_CopyToClipboard->trigger();
        const QImage copied = QGuiApplication::clipboard()->image();
        QCOMPARE(copied.size(), QSize(40, 20));
        // Takes the centre of the 40x20 blue picture and checks it with margins, because JPEG
        // colours are approximate.
        const QColor centre = copied.pixelColor(20, 10);
        QVERIFY2(centre.blue() > 200 && centre.red() < 50 && centre.green() < 50, qPrintable(centre.name()));
        // Without a picture nothing is copied and the item is disabled.
        Select(*b, {"Sub"});
        QTRY_VERIFY(b->PreviewControl()->Image() == nullptr);
        b->Navigation()->ImageMenuOpening();
        QVERIFY(!b->Actions().mnuImage_CopyToClipboard->isEnabled());
        // Triggering the popup item anyway leaves the earlier 40x20 copy on the clipboard.
        b->Actions().popBrowser_CopyToClipboard->trigger();
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(40, 20));
    }

    void pictureCopiesKeepTheirDepth_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("1 bit") << int(QImage::Format_Mono);
        QTest::newRow("8 bits") << int(QImage::Format_Indexed8);
        QTest::newRow("24 bits") << int(QImage::Format_RGB32);
    }
    void pictureCopiesKeepTheirDepth()
    {
        QFETCH(int, format);
        // The picture is read through the file system singleton, so it is acquired and the normal
        // file system created; Release at the end balances Acquire.
        TFileSystem::Acquire();
        TNSFileSystem::Create();
        // Builds a 13x7 white picture with black pixels at even x on row 3, then converts it to
        // the row's format before saving it as BMP.
        QImage source(13, 7, QImage::Format_RGB32);
        source.fill(Qt::white);
        for (int x = 0; x < 13; x += 2)
            source.setPixelColor(x, 3, Qt::black);
        source = source.convertToFormat(QImage::Format(format));
        const QString path = root + "/depth.bmp";
        QVERIFY(source.save(path, "BMP"));
        TQvImage image;
        image.LoadFromItem(TFileSystem::Instance()->FindItem(path).get());
        const QImage copy = PictureToQImage(image);
        // The copy's format follows the picture's depth.
        const QImage::Format expected = image.BitCount() == 1   ? QImage::Format_Mono
                                        : image.BitCount() <= 8 ? QImage::Format_Indexed8
                                                                : QImage::Format_RGB888;
        QCOMPARE(copy.format(), expected);
        QCOMPARE(copy.size(), QSize(13, 7));
        // Pixel (2,3) lies on an even x of row 3, so it is black; (3,3) has an odd x and (2,0) is
        // on another row, so both are white.
        QCOMPARE(copy.pixelColor(2, 3), QColor(Qt::black));
        QCOMPARE(copy.pixelColor(3, 3), QColor(Qt::white));
        QCOMPARE(copy.pixelColor(2, 0), QColor(Qt::white));
        TFileSystem::Release();
    }

    void setAsWallpaperWritesTheBitmapAndTellsTheDesktop()
    {
        // The GNOME desktop selects the gsettings path that is checked below.
        TEnvScope desktop("XDG_CURRENT_DESKTOP", "GNOME");
        TFakeRunner runner;
        auto b = Open(root);
        QVERIFY(ShowInPreview(*b, "c.jpg", 40));
        b->Actions().mnuImage_Wallpaper->trigger();
        const QString bitmap = Wallpaper::BitmapPath();
        // The bitmap is written under the test home's data folder at the picture's 40x20 size.
        QVERIFY(bitmap.startsWith(home->DataDir()));
        QImage written(bitmap, "BMP");
        QCOMPARE(written.size(), QSize(40, 20));
        QVERIFY(!runner.calls.isEmpty());
        // The desktop is given a fully encoded file URI of that bitmap.
        const QString uri = QUrl::fromLocalFile(bitmap).toString(QUrl::FullyEncoded);
        QCOMPARE(runner.calls.first(), (QStringList{"/usr/bin/gsettings", "set", "org.gnome.desktop.background",
                                                    "picture-uri", uri}));
        QVERIFY(boxes->shown.isEmpty());

        // The desktop's refusal reaches the user.
        runner.exitCode = 1;
        b->Actions().popBrowser_Wallpaper->trigger();
        QCOMPARE(BoxTexts(*boxes), QStringList{"Unable to set the wallpaper: gsettings could not change the desktop background."});
        QCOMPARE(boxes->shown.last().kind, TMsgKind::Error);

        // A picture that cannot be read: the notice, and no tool runs.
        runner.calls.clear();
        SelectUnreadable(*b);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(b->Actions().mnuImage_Wallpaper->isEnabled());
        b->Actions().mnuImage_Wallpaper->trigger();
        QCOMPARE(BoxTexts(*boxes).last(), QStringLiteral("This image cannot be read."));
        QVERIFY(runner.calls.isEmpty());
    }

    void launchingOpensOtherFilesWithTheDesktop()
    {
        // The opener records each URL handed to the desktop, and accept decides whether the open
        // succeeds.
        TFakeOpener opener;
        WriteFile(root + "/Old.lnk", "link");
        auto b = Open(root);
        Select(*b, {"notes.txt"});
        b->Navigation()->ActivateItem(IndexOf(*b, "notes.txt"));
        QCOMPARE(opener.opened, QList<QUrl>{QUrl::fromLocalFile(root + "/notes.txt")});
        // Shortcuts are not started.
        Select(*b, {"Old.lnk"});
        b->Navigation()->ActivateItem(IndexOf(*b, "Old.lnk"));
        // The count is still one: the .lnk file was not opened, only reported in the status bar.
        QCOMPARE(opener.opened.size(), 1);
        QCOMPARE(b->StatusMessage(), QStringLiteral("Executing Shortcuts is not supported."));
        // A refusal of the desktop is told.
        opener.accept = false;
        Select(*b, {"notes.txt"});
        b->Navigation()->ActivateItem(IndexOf(*b, "notes.txt"));
        QCOMPARE(b->StatusMessage(), QStringLiteral("An error occurred while launching the file."));
    }

    void launchingIsRefusedInsideAStealthDrive()
    {
        TFakeOpener opener;
        auto b = Open(root);
        const QString container = home->Path() + "/Private.spf";
        // Creates a new container in the test home, opened with the password pw.
        TIntf<TCFileSystem> drive = TCFileSystem::Create(container, "pw", true, kCheapKdf);
        for (const QString name : {"notes.txt", "c.jpg"}) {
            QFile source(root + "/" + name);
            QVERIFY(source.open(QIODevice::ReadOnly));
            const QByteArray content = source.readAll();
            // Each file is copied into the drive through a stream and committed.
            TStreamPtr s = drive->OpenStream(name, smWrite);
            s->WriteBuffer(content.constData(), content.size());
            s->Commit();
        }
        const QString driveRoot = drive->GetRoot()->GetPath();
        b->Navigation()->GoToFolder(driveRoot);
        // Waits until the list shows the drive's root folder.
        QTRY_VERIFY_WITH_TIMEOUT(b->List()->Folder() && b->List()->Folder()->GetPath() == driveRoot, 10000);
        QVERIFY(IndexOf(*b, "notes.txt") >= 0);
        Select(*b, {"notes.txt"});
        b->Navigation()->ActivateItem(IndexOf(*b, "notes.txt"));
        // Inside the drive nothing reaches the desktop opener, and only the status message
        // explains why.
        QVERIFY(opener.opened.isEmpty());
        QCOMPARE(b->StatusMessage(), QStringLiteral("You cannot launch programs that reside in a stealth directory."));
        // Nor does a picture there go to an outside editor.
        Preferences().General->SetOption(gpUseQuivellaEditor, false);
        Preferences().General->EditWith = "/opt/paint/bin/paint";
        QList<QStringList> started;
        TPictureCommands::TProgramStarter previous = TPictureCommands::SetProgramStarter(
            [&](const QString &program, const QStringList &arguments) {
                started << (QStringList{program} + arguments);
                return true;
            });
        QVERIFY(ShowInPreview(*b, "c.jpg", 40));
        // Edit is called directly; with an outside editor chosen, the stealth drive blocks it
        // before anything starts.
        b->PictureCommands()->Edit();
        QVERIFY(started.isEmpty());
        QCOMPARE(b->StatusMessage(),
                 QStringLiteral("You cannot edit images that reside in a stealth directory with an external editor."));
        TPictureCommands::SetProgramStarter(previous);
        // The list returns to the normal folder before the drive is unmounted.
        b->Navigation()->GoToFolder(root);
        QTRY_VERIFY_WITH_TIMEOUT(IndexOf(*b, "a.jpg") >= 0, 10000);
        TFileSystem::Instance()->Unmount(drive.get());
    }
};

GLIMORA_QTEST_MAIN(TestBrowserPreview)
#include "tst_BrowserPreview.moc"
