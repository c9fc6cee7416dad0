/*
 * Tests the group keyword assign dialog and the find keyword dialog against files of a fake tree
 * that carry in-memory records (TFakeMeta). Some tests build a dialog directly and call
 * ApplyKeywords or CheckedKeywords. Others run the static Execute with a dialog hook that acts on
 * the dialog, clicks OK or Cancel and returns dialog.result(). Row names come from the keywords
 * file that init writes through LoadKeywords; some tests remove or rewrite that file. States reads
 * the check boxes as a short string, and TextPoint and BoxPoint give click positions on a row's
 * text and on its box.
 */
#include "pictures/Keywords.h"
#include "base/Messages.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/FindKeywordDialog.h"
#include "dialogs/GroupKeywordDialog.h"
#include "tests/support/FakeItems.h"
#include "tests/support/FakeUrlOpener.h"
#include "tests/support/QtTestMain.h"

#include <QFile>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <memory>

namespace {

// A record that keeps its texts and keywords in memory and counts SetInfo.
class TFakeMeta : public TInterfacedObject, public IQvMeta {
public:
    // The collection fields start non-empty, so a test can see SetInfo overwrite them with the
    // values the dialog passes.
    explicit TFakeMeta(std::initializer_list<int> keywords, QString description = QString())
        : description(std::move(description))
    {
        for (int k : keywords)
            this->keywords.Set(k);
        collection = QStringLiteral("Old collection");
        collectionName = QStringLiteral("Old name");
    }

    // Listeners are kept by key, so adding again under the same key replaces the earlier listener.
    void AddChangeListener(const void *key, TChangeListener listener) override { listeners[key] = listener; }
    void RemoveChangeListener(const void *key) override { listeners.erase(key); }
    void LockThumbnail() override {}
    void UnlockThumbnail() override {}
    void DiscardThumbnail() override {}
    void MakeThumbnail(IFSItem *, const QByteArray &, int, int, TImageStretch) override {}
    bool DrawThumbnail(QPainter &, const QRect &) override { return false; }
    // Rekey ignores the stream and hands back this same record.
    TIntf<IQvMeta> Rekey(TStream &) override { return TIntf<IQvMeta>(this); }
    // Replaces all four values, counts the call and tells each registered listener that the text
    // changed (mcText).
    void SetInfo(const TKeywordSet &k, const QString &d, const QString &c, const QString &cn) override
    {
        ++setInfoCalls;
        keywords = k;
        description = d;
        collection = c;
        collectionName = cn;
        for (auto &[key, listener] : listeners)
            listener(mcText);
    }
    bool HasThumbnail() override { return false; }
    bool ThumbnailFailed() override { return false; }
    TKeywordSet GetKeywords() override { return keywords; }
    QString GetDescription() override { return description; }
    QString GetCollection() override { return collection; }
    QString GetCollectionName() override { return collectionName; }
    qint32 GetWidth() override { return 0; }
    qint32 GetHeight() override { return 0; }
    qint32 GetBitCount() override { return 0; }
    qint32 GetPageCount() override { return 1; }
    qint32 GetThumbWidth() override { return 0; }
    qint32 GetThumbHeight() override { return 0; }
    qint32 GetKeySize() override { return 0; }
    qint32 GetKeyCrc() override { return 0; }
    bool NeedsThumbnail() override { return true; }

    TKeywordSet keywords;
    QString description, collection, collectionName;
    // Lets tests prove that Cancel writes nothing and that an apply writes each record exactly
    // once.
    int setInfoCalls = 0;
    std::map<const void *, TChangeListener> listeners;
};

// Builds an expected keyword set to compare with == against a record's keywords or a dialog's
// result.
TKeywordSet SetOf(std::initializer_list<int> numbers)
{
    TKeywordSet set;
    for (int n : numbers)
        set.Set(n);
    return set;
}

// The check states of the first `n` rows as a string: 'x' checked, '-' unchecked, '?' partly.
QString States(const TKeywordCheckList *list, int n)
{
    QString s;
    // Stops at n or at the row count, whichever is smaller, so a list with no rows gives an empty
    // string.
    for (int i = 0; i < n && i < list->count(); ++i) {
        switch (list->item(i)->checkState()) {
        case Qt::Checked: s += QLatin1Char('x'); break;
        case Qt::Unchecked: s += QLatin1Char('-'); break;
        case Qt::PartiallyChecked: s += QLatin1Char('?'); break;
        }
    }
    return s;
}

// Where a click lands on a row: on its text, well right of the box.
QPoint TextPoint(TKeywordCheckList *list, int row)
{
    const QRect r = list->visualItemRect(list->item(row));
    // The x position is the row's left edge plus the larger of 60 and half the width. A 340-pixel
    // row is clicked 170 pixels in, a 100-pixel row 60 pixels in; both are clear of the box at the
    // left.
    return QPoint(r.left() + qMax(60, r.width() / 2), r.center().y());
}

// Where the row's check box is drawn.
QPoint BoxPoint(TKeywordCheckList *list, int row)
{
    // Sets up the option the way a checkable text item is drawn, so the style returns the same
    // indicator rectangle it paints, and the click lands on the box itself.
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualItemRect(list->item(row));
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = list->item(row)->text();
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    return box.center();
}

} // namespace

class TestKeywordDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestHome> home;
    std::unique_ptr<TFakeTree> tree;
    std::unique_ptr<TRecordingMessageProvider> boxes;

    // Adds a file under the fake root and attaches the record only when one is given. A null
    // record leaves the file without metadata, as groupItemsWithoutRecordAreSkippedAndLeftAlone
    // needs.
    TIntf<IFSItem> FileWith(const QString &name, TIntf<IQvMeta> meta)
    {
        TIntf<IFSItem> item(tree->root->AddFakeFile(name).get());
        if (meta)
            item->SetMeta(meta);
        return item;
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<TTestHome>();
        tree = std::make_unique<TFakeTree>(QStringLiteral("/pics"));
        boxes = std::make_unique<TRecordingMessageProvider>();
        // After this, every dialog lists 256 rows named "Keyword N" unless a test removes or
        // rewrites the file.
        LoadKeywords(); // writes the default file
    }
    void cleanup()
    {
        SetDialogHook(nullptr);
        tree.reset();
        boxes.reset();
        home.reset();
    }

    void groupDialogShapeAndButtons()
    {
        TfrmGroupKeywordAssign dialog({});
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Group Keyword Assign"));
        QCOMPARE(dialog.cklstKeywords->objectName(), QStringLiteral("cklstKeywords"));
        QCOMPARE(dialog.btnOK->text(), QStringLiteral("OK"));
        QCOMPARE(dialog.btnCancel->text(), QStringLiteral("Cancel"));
        QCOMPARE(dialog.btnHelp->text(), QStringLiteral("Help"));
        QVERIFY(dialog.btnOK->isDefault());
        // The width is fixed at 347 and the height can only grow from 100.
        QCOMPARE(dialog.minimumWidth(), 347);
        QCOMPARE(dialog.maximumWidth(), 347);
        QCOMPARE(dialog.minimumHeight(), 100);
        // The window has no close button in its title bar.
        QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(dialog.cklstKeywords->count(), 256);
        QCOMPARE(dialog.cklstKeywords->item(255)->text(), QStringLiteral("Keyword 255"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.width(), 347);
        const QRect screen = dialog.screen()->availableGeometry();
        // The shown dialog is centred on the available screen area, to within 2 pixels.
        QVERIFY(qAbs(dialog.geometry().center().x() - screen.center().x()) <= 2);
        QVERIFY(qAbs(dialog.geometry().center().y() - screen.center().y()) <= 2);
    }

    void groupHelpOpensTopic1001()
    {
        // TFakeOpener records the URLs asked for instead of opening them. The group dialog's Help
        // asks for exactly one, with the fragment "topic-1001".
        TFakeOpener opener;
        TfrmGroupKeywordAssign dialog({});
        QTest::mouseClick(dialog.btnHelp, Qt::LeftButton);
        QCOMPARE(opener.opened.size(), 1);
        QCOMPARE(opener.opened.first().fragment(), QStringLiteral("topic-1001"));
    }

    void groupShowsCommonAndPartialKeywordsAndOkKeepsTheCommonOnes()
    {
        // a has keywords 1 and 2 and a description; b has keywords 2 and 3 and none.
        TIntf<TFakeMeta> a(new TFakeMeta({1, 2}, QStringLiteral("Beach")));
        TIntf<TFakeMeta> b(new TFakeMeta({2, 3}));
        const QList<TIntf<IFSItem>> items = {FileWith("a.jpg", a), FileWith("b.jpg", b)};
        QString shown;
        // Captures the first five states as the dialog appears, then presses OK, so Execute
        // returns the dialog's real result.
        SetDialogHook([&](QDialog &d) {
            auto &dialog = static_cast<TfrmGroupKeywordAssign &>(d);
            shown = States(dialog.cklstKeywords, 5);
            QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
            return dialog.result();
        });
        QVERIFY(TfrmGroupKeywordAssign::Execute(items));
        // "-?x?-" reads: 0 in neither record, 1 only in a (partly), 2 in both, 3 only in b
        // (partly), 4 in neither.
        QCOMPARE(shown, QStringLiteral("-?x?-"));
        // OK keeps only the fully checked keyword 2 on both records and drops the partly checked
        // ones. Each record keeps its own description, and the collection and its name come back
        // empty.
        QVERIFY(a->keywords == SetOf({2}));
        QVERIFY(b->keywords == SetOf({2}));
        QCOMPARE(a->description, QStringLiteral("Beach"));
        QCOMPARE(a->collection, QString());
        QCOMPARE(a->collectionName, QString());
        QCOMPARE(b->description, QString());
    }

    void groupItemsWithoutRecordAreSkippedAndLeftAlone()
    {
        TIntf<IFSItem> bare = FileWith("bare.jpg", nullptr);
        TIntf<TFakeMeta> a(new TFakeMeta({4}));
        const QList<TIntf<IFSItem>> items = {bare, FileWith("a.jpg", a)};
        TfrmGroupKeywordAssign dialog(items);
        // The first item with a record sets the states: 4 checked, nothing partial.
        QCOMPARE(States(dialog.cklstKeywords, 6), QStringLiteral("----x-"));
        dialog.cklstKeywords->item(5)->setCheckState(Qt::Checked);
        dialog.ApplyKeywords();
        // Applying does not create a record for a file that had none.
        QVERIFY(!bare->GetMeta());
        QVERIFY(a->keywords == SetOf({4, 5}));
        // The record with metadata is written exactly once.
        QCOMPARE(a->setInfoCalls, 1);
    }

    void groupCancelChangesNothing()
    {
        TIntf<TFakeMeta> a(new TFakeMeta({1}));
        SetDialogHook([](QDialog &d) {
            auto &dialog = static_cast<TfrmGroupKeywordAssign &>(d);
            // The row is checked before Cancel, so the test shows that a change made in the dialog
            // is still not written.
            dialog.cklstKeywords->item(7)->setCheckState(Qt::Checked);
            QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
            return dialog.result();
        });
        // Execute returns false on Cancel.
        QVERIFY(!TfrmGroupKeywordAssign::Execute({FileWith("a.jpg", a)}));
        QCOMPARE(a->setInfoCalls, 0);
        QVERIFY(a->keywords == SetOf({1}));
    }

    void groupPartialRowsCountAsUnchecked()
    {
        TIntf<TFakeMeta> a(new TFakeMeta({0, 9}));
        TIntf<TFakeMeta> b(new TFakeMeta({9}));
        TfrmGroupKeywordAssign dialog({FileWith("a.jpg", a), FileWith("b.jpg", b)});
        // Keyword 0 is only in a, so its row is partly checked and is left out of CheckedKeywords;
        // keyword 9 is in both records and is kept.
        QCOMPARE(dialog.cklstKeywords->item(0)->checkState(), Qt::PartiallyChecked);
        QVERIFY(dialog.CheckedKeywords() == SetOf({9}));
    }

    void clickOnRowTextTogglesLikeItsBox()
    {
        TIntf<TFakeMeta> a(new TFakeMeta({1, 2}));
        TIntf<TFakeMeta> b(new TFakeMeta({2, 3}));
        TfrmGroupKeywordAssign dialog({FileWith("a.jpg", a), FileWith("b.jpg", b)});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        TKeywordCheckList *list = dialog.cklstKeywords;
        QWidget *viewport = list->viewport();
        // Same two records as the group test above, so the same partial pattern shows.
        QCOMPARE(States(list, 4), QStringLiteral("-?x?"));
        // A click on the text toggles like the box. Unchecked and partly checked both go to
        // checked, and checked goes to unchecked, giving "xx-?".
        QTest::mouseClick(viewport, Qt::LeftButton, {}, TextPoint(list, 0)); // unchecked -> checked
        QTest::mouseClick(viewport, Qt::LeftButton, {}, TextPoint(list, 1)); // partly -> checked
        QTest::mouseClick(viewport, Qt::LeftButton, {}, TextPoint(list, 2)); // checked -> unchecked
        QCOMPARE(States(list, 4), QStringLiteral("xx-?"));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, TextPoint(list, 0));
        QCOMPARE(States(list, 4), QStringLiteral("-x-?"));
        // The box itself toggles once per click, never twice.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, BoxPoint(list, 3));
        QCOMPARE(States(list, 4), QStringLiteral("-x-x"));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, BoxPoint(list, 3));
        QCOMPARE(States(list, 4), QStringLiteral("-x--"));
    }

    void groupWithoutKeywordsFileShowsNoRows()
    {
        // With no keywords file, the dialog has no rows and its checked set is empty.
        QVERIFY(QFile::remove(KeywordsFilePath()));
        TIntf<TFakeMeta> a(new TFakeMeta({1}));
        TfrmGroupKeywordAssign dialog({FileWith("a.jpg", a)});
        QCOMPARE(dialog.cklstKeywords->count(), 0);
        QVERIFY(dialog.CheckedKeywords().IsEmpty());
    }

    void findDialogShape()
    {
        TfrmFindKeyword dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Find Keyword"));
        QCOMPARE(dialog.cklstKeywords->objectName(), QStringLiteral("cklstKeywords"));
        QCOMPARE(dialog.minimumWidth(), 347);
        QCOMPARE(dialog.maximumWidth(), 347);
        QCOMPARE(dialog.minimumHeight(), 100);
        QVERIFY(dialog.btnOK->isDefault());
        // The find dialog has no Help button.
        QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("btnHelp")));
        // Every one of the 256 rows starts unchecked.
        QCOMPARE(States(dialog.cklstKeywords, 256), QString(256, QLatin1Char('-')));
    }

    void findReturnsCheckedSetThatMatchesAPictureWithOneOfThem()
    {
        SetDialogHook([](QDialog &d) {
            auto &dialog = static_cast<TfrmFindKeyword &>(d);
            // Row 5 is checked directly and row 9 by a click on its text; both end up in the
            // result.
            dialog.cklstKeywords->item(5)->setCheckState(Qt::Checked);
            QTest::mouseClick(dialog.cklstKeywords->viewport(), Qt::LeftButton, {},
                              TextPoint(dialog.cklstKeywords, 9));
            QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
            return dialog.result();
        });
        TKeywordSet found;
        QVERIFY(TfrmFindKeyword::Execute(found));
        QVERIFY(found == SetOf({5, 9}));
        // A picture matches when it has at least one of the checked keywords: {9} matches {5, 9},
        // and {6} does not.
        QVERIFY(KeywordsMatch(SetOf({9}), found));
        QVERIFY(!KeywordsMatch(SetOf({6}), found));
    }

    void findCancelLeavesTheResultAlone()
    {
        SetDialogHook([](QDialog &d) {
            auto &dialog = static_cast<TfrmFindKeyword &>(d);
            dialog.cklstKeywords->item(5)->setCheckState(Qt::Checked);
            QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
            return dialog.result();
        });
        // The preset set must come back unchanged after Cancel.
        TKeywordSet found = SetOf({1});
        QVERIFY(!TfrmFindKeyword::Execute(found));
        QVERIFY(found == SetOf({1}));
    }

    void findWithoutKeywordsFileGivesEmptyListAndEmptySet()
    {
        QVERIFY(QFile::remove(KeywordsFilePath()));
        int rows = -1;
        SetDialogHook([&](QDialog &d) {
            auto &dialog = static_cast<TfrmFindKeyword &>(d);
            rows = dialog.cklstKeywords->count();
            QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
            return dialog.result();
        });
        // With no rows, OK replaces the preset {3} with an empty set.
        TKeywordSet found = SetOf({3});
        QVERIFY(TfrmFindKeyword::Execute(found));
        QCOMPARE(rows, 0);
        QVERIFY(found.IsEmpty());
    }

    void rowsAreTheNamesOfTheFile()
    {
        // Only the first two names come from the file. The list still has 256 rows, and the rest
        // keep their default names.
        QVERIFY(SaveKeywords({QStringLiteral("Beach"), QStringLiteral("Family")}));
        TfrmFindKeyword dialog;
        QCOMPARE(dialog.cklstKeywords->count(), 256);
        QCOMPARE(dialog.cklstKeywords->item(0)->text(), QStringLiteral("Beach"));
        QCOMPARE(dialog.cklstKeywords->item(1)->text(), QStringLiteral("Family"));
        QCOMPARE(dialog.cklstKeywords->item(2)->text(), QStringLiteral("Keyword 2"));
    }
};

GLIMORA_QTEST_MAIN(TestKeywordDialogs)
#include "tst_KeywordDialogs.moc"
