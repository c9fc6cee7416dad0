/*
 * Drives the browser's item properties window through a dialog hook: each test opens the browser
 * on a temporary Pictures folder, selects an item, and a callback inspects and answers the
 * TfrmProperties window before the hook returns its result. Records are reached through MetaOf,
 * which looks an item up by name in the browser's list. The recorded message boxes show whether
 * any error was reported. The hook is cleared after each opening and again in cleanup, so a later
 * dialog is never answered by an old callback.
 */
#include "browser/Browser.h"
#include "browser/PropertiesCommands.h"
#include "dialogs/GroupKeywordDialog.h"
#include "dialogs/PropertiesDialog.h"
#include "filesys/QvMetaIntf.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace BrowserTest;

// The item properties window opened from the browser: what it shows of a
// picture and of a folder, and what OK keeps.
class TestBrowserProperties : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    // Owned by services; set together with it in init and invalid once services is reset.
    TRecordingMessageProvider *boxes = nullptr;
    QString root;

    // Returns an empty interface while the name is not yet in the list, so callers can poll it
    // with QTRY_VERIFY until the folder has loaded the item.
    static TIntf<IQvMeta> MetaOf(TfrmBrowser &b, const QString &name)
    {
        const int i = IndexOf(b, name);
        return i < 0 ? TIntf<IQvMeta>() : b.List()->Item(i)->GetMeta();
    }
    // Opens the window on the selection; `fill` sees it and answers it.
    static void OpenProperties(TfrmBrowser &b, const std::function<void(TfrmProperties &)> &fill, bool *opened)
    {
        *opened = false;
        // The hook is handed each dialog the browser runs; any dialog other than the properties
        // window is rejected, and for the window the result left by the button that fill clicked
        // is returned.
        SetDialogHook([&](QDialog &d) -> int {
            auto *p = qobject_cast<TfrmProperties *>(&d);
            if (!p)
                return QDialog::Rejected;
            *opened = true;
            fill(*p);
            return d.result();
        });
        b.Actions().mnuImage_Properties->trigger();
        // Cleared right after the trigger, because the hook captures fill and opened by reference
        // and both end with this call.
        SetDialogHook(nullptr);
    }

private Q_SLOTS:
    void init()
    {
        services = std::make_unique<TServices>();
        boxes = services->boxes.get();
        // Trips gives the folder test a subfolder; copy.jpg has the same bytes as a.jpg, which
        // lets the first test show that the record follows the content.
        root = services->home.Path() + "/Pictures";
        QDir().mkpath(root + "/Trips");
        WriteJpeg(root + "/a.jpg", 32, 24, Qt::red);
        QVERIFY(QFile::copy(root + "/a.jpg", root + "/copy.jpg"));
    }
    void cleanup()
    {
        SetDialogHook(nullptr);
        services.reset();
    }

    void aPictureShowsItsRecordAndOkStoresTheEdits()
    {
        auto b = Open(root);
        QTRY_VERIFY(MetaOf(*b, "a.jpg") && MetaOf(*b, "copy.jpg"));
        TKeywordSet keywords;
        keywords.Set(1);
        keywords.Set(5);
        // Keywords 1 and 5 are stored before opening, so the window must show them already
        // checked; the three texts are left empty.
        MetaOf(*b, "a.jpg")->SetInfo(keywords, QString(), QString(), QString());
        Select(*b, {"a.jpg"});
        QTRY_VERIFY(b->Actions().mnuImage_Properties->isEnabled());

        bool opened = false;
        OpenProperties(*b, [&](TfrmProperties &p) {
            QCOMPARE(p.windowTitle(), QStringLiteral("a.jpg Properties"));
            QCOMPARE(p.FullPath(), root + "/a.jpg");
            QVERIFY(p.ImagePagesShown());
            QCOMPARE(p.lblDimensions->text(), QStringLiteral("32x24 pixels"));
            QCOMPARE(p.lblBitDepth->text(), QStringLiteral("24-bit"));
            QCOMPARE(p.lblLocation->toolTip(), root);
            QCOMPARE(p.lblShortName->toolTip(), root + "/a.jpg");
            QVERIFY(!p.chkDirectory->isChecked());
            // More than five entries guarantees that indexes 1, 2 and 5 exist in the keyword list
            // used below.
            QVERIFY(p.cklstKeywords->count() > 5);
            QCOMPARE(p.cklstKeywords->CheckedSet(), keywords);
            // Nothing has been edited yet, so neither change flag may be set.
            QVERIFY(!p.DescriptionChanged() && !p.KeywordsChanged());
            // The thumbnail is drawn fitted and centred in its box.
            const QImage thumb = p.PaintBox2->grab().toImage();
            const QColor centre = thumb.pixelColor(thumb.width() / 2, thumb.height() / 2);
            // A red 32x24 picture fitted into the box leaves red at its centre; the colour's name
            // is printed if the check fails.
            QVERIFY2(centre.red() > 200 && centre.green() < 60, qPrintable(centre.name()));
            p.memDescription->setPlainText(QStringLiteral("Beach at dawn"));
            p.cklstKeywords->item(2)->setCheckState(Qt::Checked);
            p.btnOK->click();
        }, &opened);
        QVERIFY(opened);
        QVERIFY(boxes->shown.isEmpty());

        // The record belongs to the content: the copy has the same texts.
        keywords.Set(2);
        // Item 2 checked in the window joins keywords 1 and 5, so both files must now hold {1, 2,
        // 5} and the new description.
        for (const char *name : {"a.jpg", "copy.jpg"}) {
            QCOMPARE(MetaOf(*b, name)->GetDescription(), QStringLiteral("Beach at dawn"));
            QCOMPARE(MetaOf(*b, name)->GetKeywords(), keywords);
        }
    }

    void cancelAndUntouchedOkStoreNothing()
    {
        auto b = Open(root);
        QTRY_VERIFY(MetaOf(*b, "a.jpg"));
        MetaOf(*b, "a.jpg")->SetInfo(TKeywordSet(), QStringLiteral("old"), QString(), QString());
        Select(*b, {"a.jpg"});
        QTRY_VERIFY(b->Actions().mnuImage_Properties->isEnabled());
        int textChanges = 0;
        // Counts only mcText notifications, so the test can tell that neither the cancel nor the
        // untouched OK wrote a text change.
        MetaOf(*b, "a.jpg")->AddChangeListener(this, [&](int change) { textChanges += change == mcText; });

        bool opened = false;
        OpenProperties(*b, [](TfrmProperties &p) {
            p.memDescription->setPlainText(QStringLiteral("new"));
            p.btnCancel->click();
        }, &opened);
        QVERIFY(opened);
        // opened is set back to false inside OpenProperties, so reusing it checks the second
        // opening on its own.
        OpenProperties(*b, [](TfrmProperties &p) { p.btnOK->click(); }, &opened);
        QVERIFY(opened);
        QCOMPARE(MetaOf(*b, "a.jpg")->GetDescription(), QStringLiteral("old"));
        QCOMPARE(textChanges, 0);
        // Removed before the test returns, since the lambda refers to the local count.
        MetaOf(*b, "a.jpg")->RemoveChangeListener(this);
    }

    void aDescriptionIsLimitedTo255Characters()
    {
        auto b = Open(root);
        QTRY_VERIFY(MetaOf(*b, "a.jpg"));
        Select(*b, {"a.jpg"});
        QTRY_VERIFY(b->Actions().mnuImage_Properties->isEnabled());
        bool opened = false;
        OpenProperties(*b, [](TfrmProperties &p) {
            p.memDescription->setPlainText(QString(300, QLatin1Char('x')));
            // The 300-character text is cut at the edit itself: 255 characters remain before OK is
            // pressed, and exactly those are stored.
            QCOMPARE(p.memDescription->toPlainText().size(), 255);
            p.btnOK->click();
        }, &opened);
        QVERIFY(opened);
        QCOMPARE(MetaOf(*b, "a.jpg")->GetDescription(), QString(255, QLatin1Char('x')));
    }

    void aFolderHasNoPicturePages()
    {
        auto b = Open(root);
        QTRY_VERIFY(IndexOf(*b, "Trips") >= 0);
        Select(*b, {"Trips"});
        bool opened = false;
        // Written out here instead of using OpenProperties, so that the window is opened by
        // ShowProperties directly rather than through the menu action.
        SetDialogHook([&](QDialog &d) -> int {
            auto *p = qobject_cast<TfrmProperties *>(&d);
            if (!p)
                return QDialog::Rejected;
            opened = true;
            // QCOMPARE and QVERIFY leave a failing function with a plain return, which an
            // int-returning hook cannot take, so the checks sit in an inner void lambda; OK is
            // clicked afterwards even when a check failed.
            [&] {
                QCOMPARE(p->windowTitle(), QStringLiteral("Trips Properties"));
                QVERIFY(!p->ImagePagesShown());
                // Each of the three picture pages must be hidden as a tab.
                for (QWidget *page : {p->tsImage, p->tsDescription, p->tsKeywords})
                    QVERIFY(!p->pcProperties->isTabVisible(p->pcProperties->indexOf(page)));
                QVERIFY(p->chkDirectory->isChecked());
                QCOMPARE(p->lblLocation->toolTip(), root);
            }();
            p->btnOK->click();
            return d.result();
        });
        b->findChild<TPropertiesCommands *>()->ShowProperties();
        QVERIFY(opened);
        QVERIFY(boxes->shown.isEmpty());
    }

    void everyEntryOpensTheWindowAndNoSelectionIsAnError()
    {
        auto b = Open(root);
        QTRY_VERIFY(IndexOf(*b, "a.jpg") >= 0);
        Select(*b, {"a.jpg"});
        QTRY_VERIFY(b->Actions().mnuImage_Properties->isEnabled());
        int count = 0;
        SetDialogHook([&](QDialog &d) -> int {
            // Counts only properties windows and rejects every dialog, so each of the three
            // triggers must open the window exactly once.
            count += qobject_cast<TfrmProperties *>(&d) != nullptr;
            return QDialog::Rejected;
        });
        b->Actions().mnuImage_Properties->trigger();
        b->Actions().popBrowser_Properties->trigger();
        b->Toolbars().btnProperties->trigger();
        QCOMPARE(count, 3);

        // With nothing selected the command shows no window, the count stays at 3, and a single
        // error box is recorded instead.
        b->List()->ClearSelection();
        b->findChild<TPropertiesCommands *>()->ShowProperties();
        QCOMPARE(count, 3);
        QCOMPARE(BoxTexts(*boxes), QStringList{"Assert: Not assigned in Properties"});
        QVERIFY(boxes->shown.first().kind == TMsgKind::Error);
    }
};

GLIMORA_QTEST_MAIN(TestBrowserProperties)
#include "tst_BrowserProperties.moc"
