/*
 * Tests the file list widget in its thumbnail, icon, list and report styles, over folders built
 * with TFakeTree. TFakeMeta is a metadata record whose thumbnail, size, depth, description and
 * keywords the tests set directly; it counts lock and unlock calls and calls the listeners the
 * view registers on it. The checks read back pixels from viewport grabs, repaint regions collected
 * by TPaintRecorder, cell and row geometry, kind and hidden filters, column sorting and texts,
 * total sizes, notifications, selection, cut marks and renaming. initTestCase creates the icon
 * manager if none exists and loads the keyword names.
 */
#include "filesys/IconManager.h"
#include "pictures/Keywords.h"
#include "base/Formatting.h"
#include "widgets/ListViewDelegate.h"
#include "widgets/QvListView.h"
#include "tests/support/FakeItems.h"
#include "tests/support/QtTestMain.h"

#include <QAbstractItemView>
#include <QListView>
#include <QTreeView>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>

#include <thread>

namespace {

// A metadata record whose thumbnail and texts the test sets. It counts the
// thumbnail locks, and tells its listeners like the real record does.
class TFakeMeta : public TInterfacedObject, public IQvMeta {
public:
    // Every call appends, so a key added twice gets two entries, and RemoveChangeListener then
    // drops both.
    void AddChangeListener(const void *key, TChangeListener listener) override
    {
        m_listeners.push_back({key, std::move(listener)});
    }
    void RemoveChangeListener(const void *key) override
    {
        std::erase_if(m_listeners, [key](const auto &l) { return l.first == key; });
    }
    // These only count calls; releasingItemsUnlocksTheirThumbnailsOnce compares the unlock counts.
    void LockThumbnail() override { ++locks; }
    void UnlockThumbnail() override { ++unlocks; }
    // Clearing the image makes HasThumbnail false and NeedsThumbnail true again.
    void DiscardThumbnail() override { thumb = QImage(); }
    void MakeThumbnail(IFSItem *, const QByteArray &, int, int, TImageStretch) override {}
    // Returns false when there is no image, so the caller falls back to other drawing; otherwise
    // the image is stretched into rect.
    bool DrawThumbnail(QPainter &painter, const QRect &rect) override
    {
        if (thumb.isNull())
            return false;
        painter.drawImage(rect, thumb);
        return true;
    }
    // Hands back this same record rather than a new one.
    TIntf<IQvMeta> Rekey(TStream &) override { return TIntf<IQvMeta>(this); }
    // Stores only the keywords and the description, ignores the other two strings, and then tells
    // the listeners about a text change.
    void SetInfo(const TKeywordSet &k, const QString &d, const QString &, const QString &) override
    {
        keywords = k;
        description = d;
        Tell(mcText);
    }
    bool HasThumbnail() override { return !thumb.isNull(); }
    bool ThumbnailFailed() override { return false; }
    TKeywordSet GetKeywords() override { return keywords; }
    QString GetDescription() override { return description; }
    QString GetCollection() override { return {}; }
    QString GetCollectionName() override { return {}; }
    qint32 GetWidth() override { return width; }
    qint32 GetHeight() override { return height; }
    qint32 GetBitCount() override { return bits; }
    qint32 GetPageCount() override { return 1; }
    qint32 GetThumbWidth() override { return thumb.width(); }
    qint32 GetThumbHeight() override { return thumb.height(); }
    qint32 GetKeySize() override { return 0; }
    qint32 GetKeyCrc() override { return 0; }
    bool NeedsThumbnail() override { return thumb.isNull(); }

    // The thumbnail arrives (as the loader's record tells it).
    void SetThumbnail(const QImage &image)
    {
        // Tells the listeners about the thumbnail on whatever thread calls it;
        // thumbnailFromAnotherThreadIsQueued calls it from a worker thread.
        thumb = image;
        Tell(mcThumbnail);
    }
    void Tell(int change)
    {
        // Iterates over a copy, so a listener that adds or removes listeners during the call
        // cannot invalidate the loop.
        const auto copy = m_listeners;
        for (const auto &l : copy)
            l.second(change);
    }

    QImage thumb;
    TKeywordSet keywords;
    QString description;
    qint32 width = 0, height = 0, bits = 0;
    int locks = 0, unlocks = 0;

private:
    std::vector<std::pair<const void *, TChangeListener>> m_listeners;
};

// Builds a record with the given size, depth, description and keyword bits; the thumbnail stays
// null.
TIntf<TFakeMeta> Meta(int w, int h, int bits, const QString &description, std::initializer_list<int> keywords)
{
    TIntf<TFakeMeta> m(new TFakeMeta);
    m->width = w;
    m->height = h;
    m->bits = bits;
    m->description = description;
    for (int k : keywords)
        m->keywords.Set(k);
    return m;
}

// Returns an opaque image of one colour, so any pixel inside it can be checked against c.
QImage Solid(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Returns the display names in the view's current order, from index 0 to Count() - 1.
QStringList Names(const TQvListView &v)
{
    QStringList out;
    for (int i = 0; i < v.Count(); ++i)
        out << v.Item(i)->GetDisplayName();
    return out;
}

// Records the regions the viewport paints.
class TPaintRecorder : public QObject {
public:
    explicit TPaintRecorder(QWidget *w) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(e)->region();
        return false;
    }
    QRegion painted;
};

// The first argument is seconds, as columnTexts checks against 1700000000 seconds. Time(100) and
// Time(300) are 200 minutes apart, so a larger argument is a later time.
TFileTime Time(int minutes) { return FileTimeFromUnixNs(1700000000 + qint64(minutes) * 60, 0); }

// QColor::rgb() reports full opacity, so only the colour channels decide the comparison.
bool SameColour(QRgb a, QColor b) { return QColor(a).rgb() == b.rgb(); }

} // namespace

class TestQvListView : public QObject {
    Q_OBJECT

    bool m_ownIcons = false;

    // A shown list over `folder`, laid out and painted once.
    static void Show(TQvListView &v, int w = 400, int h = 300)
    {
        // processEvents after the window is exposed lets the layout and the first paint finish
        // before a test reads geometry or grabs pixels.
        v.resize(w, h);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!TIconManager::Instance()) {
            TIconManager::Create();
            m_ownIcons = true;
        }
        LoadKeywords();
    }
    void cleanupTestCase()
    {
        if (m_ownIcons)
            TIconManager::Destroy();
    }

    // A fresh view: 32 × 32 thumbnails plus a 4-pixel border on each side give 40 × 40 cells. Kind
    // filter 0xFFFF has all 16 kind bits set, and TopIndex is -1 while the list is empty.
    void defaults()
    {
        TQvListView v;
        QCOMPARE(v.ViewStyle(), vsThumbnail);
        QCOMPARE(v.ThumbnailWidth(), 32);
        QCOMPARE(v.ThumbnailHeight(), 32);
        QCOMPARE(v.BorderSize(), 4);
        QCOMPARE(v.BorderColor(), QColor(0, 0, 255));
        QCOMPARE(v.ThumbnailCellSize(), QSize(40, 40));
        QCOMPARE(v.KindFilter(), TQvKindSet(0xFFFF));
        QCOMPARE(v.TotalSize(), 0);
        QCOMPARE(v.TopIndex(), -1);
        QCOMPARE(v.Count(), 0);
        QCOMPARE(v.size(), QSize(250, 150));
        const QStringList captions = {"Name", "Size", "Type", "Modified", "Dimensions", "Depth", "Description",
                                      "Keywords"};
        for (int c = 0; c < kQvListColumnCount; ++c)
            QCOMPARE(TQvListView::ColumnCaption(c), captions[c]);
        QCOMPARE(v.ColumnWidth(lcName), 200);
        QCOMPARE(v.ColumnWidth(lcSize), 50);
        // The Keywords column has no fixed default width here; it only has to come out wider than
        // zero.
        QVERIFY(v.ColumnWidth(lcKeywords) > 0); // fitted to its header
    }

    // ------------------------------------------------------------- painting

    void thumbnailCellShowsIconThenFramedThumbnail()
    {
        TFakeTree tree;
        TIntf<TFakeItem> file = tree.root->AddFakeFile("a.png", 10);
        TQvListView v;
        v.SetThumbnailSize(60, 40);
        v.SetBorderSize(5);
        const QColor frame(0, 200, 0);
        v.SetBorderColor(frame);
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        Show(v);
        // A 60 × 40 thumbnail with a 5-pixel border on each side gives a 70 × 50 cell.
        QCOMPARE(v.ThumbnailCellSize(), QSize(70, 50));
        const QRect icon = v.IconRect(0);
        QCOMPARE(icon.size(), QSize(70, 50));
        QVERIFY(v.ItemRect(0).contains(icon));
        // The first cell keeps clear of the view's edges.
        QVERIFY2(icon.top() > 0 && icon.left() > 0, qPrintable(QStringLiteral("%1,%2").arg(icon.left()).arg(icon.top())));

        // Before the record: the type icon, centred, and no frame anywhere.
        QImage before = v.Viewport()->grab().toImage();
        const QColor base = v.Viewport()->palette().color(QPalette::Base);
        // The 32-pixel type icon centred in the 70 × 50 cell starts 19 pixels from the left and 9
        // from the top.
        const QRect iconArea(icon.left() + (70 - 32) / 2, icon.top() + (50 - 32) / 2, 32, 32);
        int drawn = 0, framed = 0;
        // Every pixel that differs from the background must lie inside that square. More than 50
        // such pixels shows that an icon was really drawn, and no pixel may have the frame colour
        // yet.
        for (int y = icon.top(); y <= icon.bottom(); ++y)
            for (int x = icon.left(); x <= icon.right(); ++x) {
                const QRgb p = before.pixel(x, y);
                if (SameColour(p, frame))
                    ++framed;
                if (!SameColour(p, base)) {
                    QVERIFY2(iconArea.contains(x, y), "the icon stays inside its centred square");
                    ++drawn;
                }
            }
        QCOMPARE(framed, 0);
        QVERIFY(drawn > 50);

        // The thumbnail arrives: 30 × 20 red, centred, in a 5-pixel green frame.
        TIntf<TFakeMeta> meta(new TFakeMeta);
        meta->thumb = Solid(30, 20, Qt::red);
        // Attaching a record with a thumbnail changes the cell; processEvents lets the repaint
        // happen before the grab.
        file->SetMeta(TIntf<IQvMeta>(meta.get()));
        QCoreApplication::processEvents();
        const QImage after = v.Viewport()->grab().toImage();
        // The 30 × 20 image fits the cell, so it is drawn unscaled and centred, 20 pixels in from
        // the left and 15 down from the top.
        const QRect thumb(icon.left() + (70 - 30) / 2, icon.top() + (50 - 20) / 2, 30, 20);
        for (int y = thumb.top(); y <= thumb.bottom(); ++y)
            for (int x = thumb.left(); x <= thumb.right(); ++x)
                QVERIFY2(SameColour(after.pixel(x, y), Qt::red), qPrintable(QString("thumb at %1,%2").arg(x).arg(y)));
        // The frame is the 5-pixel band around the picture, so the outer rectangle is 40 × 30.
        const QRect outer = thumb.adjusted(-5, -5, 5, 5);
        for (int y = outer.top(); y <= outer.bottom(); ++y)
            for (int x = outer.left(); x <= outer.right(); ++x)
                if (!thumb.contains(x, y))
                    QVERIFY2(SameColour(after.pixel(x, y), frame), qPrintable(QString("frame at %1,%2").arg(x).arg(y)));
        // Just outside the frame: neither frame nor picture.
        for (QPoint p : {outer.topLeft() - QPoint(1, 1), outer.bottomRight() + QPoint(1, 1),
                         QPoint(outer.left() - 1, outer.center().y()), QPoint(outer.right() + 1, outer.center().y())})
            QVERIFY(!SameColour(after.pixel(p), frame) && !SameColour(after.pixel(p), Qt::red));

        // A thumbnail bigger than the cell is shrunk into it, never spilling over.
        meta->SetThumbnail(Solid(200, 100, Qt::red));
        QCoreApplication::processEvents();
        const QImage big = v.Viewport()->grab().toImage();
        QVERIFY(SameColour(big.pixel(icon.center()), Qt::red));
        for (int x = icon.right() + 1; x < qMin(big.width(), icon.right() + 20); ++x)
            QVERIFY(!SameColour(big.pixel(x, icon.center().y()), Qt::red));
        file->SetMeta({});
    }

    // The names are zero-padded, so display order matches creation order and file 7 is item 7.
    void thumbnailArrivalRepaintsOnlyItsCell()
    {
        TFakeTree tree;
        std::vector<TIntf<TFakeItem>> files;
        for (int i = 0; i < 30; ++i)
            files.push_back(tree.root->AddFakeFile(QString("f%1.jpg").arg(i, 2, 10, QChar('0')), 100));
        TIntf<TFakeMeta> meta(new TFakeMeta);
        files[7]->SetMeta(TIntf<IQvMeta>(meta.get()));
        TQvListView v;
        int itemsChanged = 0;
        v.OnItemsChanged = [&] { ++itemsChanged; };
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        Show(v, 500, 400);
        // Item 7 has to be on screen for its repaint to be seen at all.
        QVERIFY(v.LastVisibleIndex() > 7);
        TPaintRecorder rec(v.Viewport());
        QTest::qWait(50);
        // Paints and notifications from showing the view are cleared first, so only the
        // thumbnail's effect is counted.
        rec.painted = QRegion();
        itemsChanged = 0;

        meta->SetThumbnail(Solid(20, 20, Qt::red));
        QTRY_VERIFY(!rec.painted.isEmpty());
        QTest::qWait(50);
        const QRect cell = v.IconRect(7);
        // The whole repainted area lies inside item 7's icon rectangle and touches no other item,
        // and the owner is told exactly once.
        QVERIFY2(cell.contains(rec.painted.boundingRect()),
                 qPrintable(QString("painted %1,%2 %3x%4")
                                .arg(rec.painted.boundingRect().x())
                                .arg(rec.painted.boundingRect().y())
                                .arg(rec.painted.boundingRect().width())
                                .arg(rec.painted.boundingRect().height())));
        for (int i = 0; i < v.Count(); ++i)
            if (i != 7)
                QVERIFY(!rec.painted.intersects(v.ItemRect(i)));
        QCOMPARE(itemsChanged, 1);
        files[7]->SetMeta({});
    }

    // Each of the other styles shows the same two items, in cells of a different size from the
    // thumbnail cell. The icon is 32 pixels wide for large icons and 16 for the rest.
    void otherViewStylesUseIcons()
    {
        TFakeTree tree;
        tree.root->AddFakeFile("a.png", 10);
        tree.root->AddFakeFolder("dir");
        TQvListView v;
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        Show(v);
        const QSize thumbCell = v.ItemRect(0).size();
        for (TQvViewStyle s : {vsIcon, vsSmallIcon, vsList, vsReport}) {
            v.SetViewStyle(s);
            QCoreApplication::processEvents();
            QCOMPARE(v.ViewStyle(), s);
            QCOMPARE(v.Count(), 2);
            QVERIFY(v.ItemRect(0).isValid());
            QVERIFY(v.ItemRect(0).size() != thumbCell);
            const QRect icon = v.IconRect(0);
            QCOMPARE(icon.width(), s == vsIcon ? 32 : 16);
        }
        // The loop ends in report style, which is backed by a tree view; switching back to
        // thumbnails puts a list view in front.
        QVERIFY(qobject_cast<QTreeView *>(v.ActiveView()));
        v.SetViewStyle(vsThumbnail);
        QVERIFY(qobject_cast<QListView *>(v.ActiveView()));
    }

    void thumbnailSizeChangesCellsWithoutReAdding()
    {
        TFakeTree tree;
        for (int i = 0; i < 5; ++i)
            tree.root->AddFakeFile(QString("f%1.png").arg(i), 1);
        TQvListView v;
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        Show(v);
        int itemsChanged = 0;
        v.OnItemsChanged = [&] { ++itemsChanged; };
        IFSItem *first = v.Item(0);
        const QRect before = v.IconRect(0);
        // 32 × 32 is already the current size, so the cell stays exactly where it was.
        v.SetThumbnailSize(32, 32);
        QCOMPARE(v.IconRect(0), before);
        v.SetThumbnailSize(80, 60);
        QCoreApplication::processEvents();
        // 80 × 60 plus a 4-pixel border on each side gives 88 × 68. The same items stay in place:
        // the count and the first pointer are unchanged, and no items-changed notification fires.
        QCOMPARE(v.IconRect(0).size(), QSize(88, 68));
        QCOMPARE(v.Count(), 5);
        QCOMPARE(v.Item(0), first);
        QCOMPARE(itemsChanged, 0);
        v.SetBorderSize(10);
        QCoreApplication::processEvents();
        // A 10-pixel border on an 80 × 60 thumbnail gives 100 × 80; a width of 20 then gives 40 ×
        // 80.
        QCOMPARE(v.IconRect(0).size(), QSize(100, 80));
        v.SetThumbnailWidth(20);
        QCoreApplication::processEvents();
        QCOMPARE(v.IconRect(0).size(), QSize(40, 80));
    }

    // ------------------------------------------------------------- view switches

    // A camera's folder: long names that differ only near their end, all
    // modified at a time whose short text is among the widest.
    static void AddCameraPictures(TFakeTree &tree, int n)
    {
        // Every file gets the same timestamp and a name that differs only in its last two digits;
        // sizes run from 1000 upward.
        const QDateTime when(QDate(2024, 12, 28), QTime(12, 58));
        for (int i = 0; i < n; ++i)
            tree.root->AddFakeFile(QString("IMG_20241228_1258%1.jpg").arg(i, 2, 10, QChar('0')), 1000 + i,
                                   FileTimeFromUnixNs(when.toSecsSinceEpoch(), 0));
    }

    // Each row names the style the view leaves when switching to report.
    void reportRowsHaveTextHeightAtOnce_data()
    {
        QTest::addColumn<int>("from");
        QTest::newRow("thumbnails") << int(vsThumbnail);
        QTest::newRow("large icons") << int(vsIcon);
        QTest::newRow("small icons") << int(vsSmallIcon);
        QTest::newRow("list") << int(vsList);
    }
    void reportRowsHaveTextHeightAtOnce()
    {
        QFETCH(int, from);
        TFakeTree tree;
        AddCameraPictures(tree, 45);
        TQvListView v;
        v.SetThumbnailSize(200, 200);
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        Show(v, 1000, 700);
        v.SetViewStyle(TQvViewStyle(from));
        QCoreApplication::processEvents();
        v.SetViewStyle(vsReport);
        QCoreApplication::processEvents();

        // No header click in between: the rows are one text line high.
        const int line = qMax(v.fontMetrics().height(), 16);
        for (int i : {0, 1, 20}) {
            const int h = v.ItemRect(i).height();
            QVERIFY2(h >= line && h <= line + 8, qPrintable(QString("row %1 is %2 px high").arg(i).arg(h)));
        }
        // Rows sit back to back: the second starts exactly one row height below the first. The
        // visible range must also fill the viewport at the largest allowed row height.
        QCOMPARE(v.ItemRect(1).top() - v.ItemRect(0).top(), v.ItemRect(0).height());
        QVERIFY(v.LastVisibleIndex() - v.FirstVisibleIndex() + 1 >= v.Viewport()->height() / (line + 8));
    }

    void modifiedColumnFitsItsText()
    {
        TFakeTree tree;
        AddCameraPictures(tree, 3);
        TQvListView v;
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        v.SetViewStyle(vsReport);
        Show(v, 1000, 300);
        const QString text = v.ItemText(0, lcModified);
        QCOMPARE(text, QString("12/28/24 12:58 PM"));
        // The style's item text keeps a margin on each side.
        const int margin = v.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v.ActiveView()) + 1;
        const int needed = v.fontMetrics().horizontalAdvance(text) + 2 * margin;
        QVERIFY2(v.ColumnWidth(lcModified) >= needed,
                 qPrintable(QString("%1 px for %2 px of text").arg(v.ColumnWidth(lcModified)).arg(needed)));
        QVERIFY(v.ColumnWidth(lcModified) >= v.ActiveView()->sizeHintForColumn(lcModified));
        QCOMPARE(v.DefaultColumnWidth(lcModified), v.ColumnWidth(lcModified));
    }

    void iconCaptionsTellNamesApart_data()
    {
        QTest::addColumn<int>("style");
        QTest::newRow("large icons") << int(vsIcon);
        QTest::newRow("small icons") << int(vsSmallIcon);
    }
    // The two names differ only in their last digit, so the drawn captions must show the end of
    // the name.
    void iconCaptionsTellNamesApart()
    {
        QFETCH(int, style);
        TFakeTree tree;
        tree.root->AddFakeFile("IMG_20240101_120000.jpg", 1);
        tree.root->AddFakeFile("IMG_20240101_120001.jpg", 1);
        TQvListView v;
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        Show(v, 800, 400);
        v.SetViewStyle(TQvViewStyle(style));
        QCoreApplication::processEvents();

        // The same icon in cells of the same size, side by side: only the
        // names can differ.
        v.SetFocused(-1);
        v.ClearSelection();
        QCoreApplication::processEvents();
        const QRect a = v.ItemRect(0);
        const QRect b = v.ItemRect(1);
        QCOMPARE(a.size(), b.size());
        QVERIFY(!a.intersects(b));
        const QImage shot = v.Viewport()->grab().toImage();
        QVERIFY2(shot.copy(a) != shot.copy(b), "both names are drawn alike");
        // The whole name is the tooltip.
        for (int i : {0, 1})
            QCOMPARE(v.ActiveView()->model()->index(i, lcName).data(Qt::ToolTipRole).toString(),
                     v.ItemText(i, lcName));

        // Under a large icon, WrapCaption splits the name into exactly two lines that together
        // give back the whole name, at the delegate's caption width.
        if (style == vsIcon) {
            // Two lines under a large icon hold the whole name.
            auto *delegate = qobject_cast<TQvListDelegate *>(v.ActiveView()->itemDelegate());
            QVERIFY(delegate);
            const int width = delegate->IconCaptionWidth();
            QVERIFY(a.width() >= width);
            const QStringList lines = TQvListDelegate::WrapCaption(v.ItemText(0, lcName), v.font(), width, 2);
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lines.join(QString()), v.ItemText(0, lcName));
        }
    }

    void captionWrapping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("widthInChars"); // of "x"
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("whole");
        QTest::newRow("short") << "a.jpg" << 20 << 1 << true;
        QTest::newRow("two lines, no spaces") << "IMG_20240101_120000.jpg" << 15 << 2 << true;
        QTest::newRow("two lines at a space") << "Summer at the beach.jpg" << 15 << 2 << true;
        QTest::newRow("too long for two") << "IMG_20240101_120000_with_a_very_long_tail_of_words.jpg" << 15 << 2
                                          << false;
        QTest::newRow("empty") << "" << 15 << 1 << true;
    }
    // The width is the advance of widthInChars copies of "x" in the widget's default font. At most
    // 2 lines are allowed, and each line, trimmed, must fit that width.
    void captionWrapping()
    {
        QFETCH(QString, text);
        QFETCH(int, widthInChars);
        QFETCH(int, lines);
        QFETCH(bool, whole);
        QWidget w;
        const QFontMetrics fm = w.fontMetrics();
        const int width = fm.horizontalAdvance(QString(widthInChars, QChar('x')));
        const QStringList got = TQvListDelegate::WrapCaption(text, w.font(), width, 2);
        QCOMPARE(got.size(), lines);
        for (const QString &l : got) // a space at a break may stand past the edge
            QVERIFY2(fm.horizontalAdvance(l.trimmed()) <= width, qPrintable(l));
        if (whole) {
            QCOMPARE(got.join(QString()), text);
            return;
        }
        // Cut in the middle of what the last line holds: the start and the
        // end of the name stay.
        QVERIFY(text.startsWith(got.first()));
        QVERIFY(got.last().contains(QChar(0x2026)));
        QVERIFY(got.last().endsWith(".jpg"));
    }

    // ------------------------------------------------------------- filter

    void kindFilter_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("listed");
        const QStringList none;
        QTest::newRow("BMP") << 0 << QStringList{"a.bmp"};
        QTest::newRow("DIB") << 1 << QStringList{"b.dib"};
        QTest::newRow("RLE") << 2 << QStringList{"c.rle"};
        QTest::newRow("PCX") << 3 << QStringList{"d.pcx"};
        QTest::newRow("DCX") << 4 << QStringList{"e.DCX"};
        QTest::newRow("TIF, TIFF") << 5 << QStringList{"f.tif", "g.tiff"};
        QTest::newRow("GIF") << 6 << QStringList{"h.gif"};
        QTest::newRow("FPX") << 7 << QStringList{"i.fpx"};
        QTest::newRow("TGA") << 8 << QStringList{"j.tga"};
        QTest::newRow("IMG") << 9 << QStringList{"k.img"};
        QTest::newRow("JPEG family") << 10 << QStringList{"l.jpg", "m.jpe", "n.jpeg", "o.jif", "p.jfif"};
        QTest::newRow("WPG") << 11 << QStringList{"q.wpg"};
        QTest::newRow("PCD") << 12 << QStringList{"r.pcd"};
        QTest::newRow("PNG") << 13 << QStringList{"s.png"};
        QTest::newRow("other") << 14 << QStringList{"t.spf", "u.txt", "v"};
        QTest::newRow("bit 15") << 15 << none;
    }
    void kindFilter()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, listed);
        TFakeTree tree;
        // Folders pass any kind filter; "zdir" is named to sort after every file under the default
        // caption order.
        tree.root->AddFakeFolder("zdir");
        for (const char *n : {"a.bmp", "b.dib", "c.rle", "d.pcx", "e.DCX", "f.tif", "g.tiff", "h.gif", "i.fpx", "j.tga",
                              "k.img", "l.jpg", "m.jpe", "n.jpeg", "o.jif", "p.jfif", "q.wpg", "r.pcd", "s.png",
                              "t.spf", "u.txt", "v"})
            tree.root->AddFakeFile(n, 1);
        TQvListView v;
        v.SetKindFilter(TQvKindSet(1u << kind));
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        QCOMPARE(Names(v), listed + QStringList{"zdir"}); // folders are never filtered
        // A file added later passes the same filter.
        tree.root->AddFakeFile("w.png", 1);
        // A file added after the fill goes through the same filter, so "w.png" is listed only when
        // bit 13 is on.
        QCOMPARE(v.IndexOf(tree.root->FindChild("w.png").get()) >= 0, kind == 13);
    }

    // ToggleKind flips one bit of the filter and returns its new state.
    void filterEdgeCases()
    {
        TFakeTree tree;
        for (const char *d : {"f1", "f2", "f3"})
            tree.root->AddFakeFolder(d);
        for (const char *f : {"a.png", "b.jpg", "c.PNG", "d.gif", "e.txt"})
            tree.root->AddFakeFile(f, 1);
        TQvListView v;
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        QCOMPARE(v.Count(), 8);

        // The PNG bit cleared: 3 folders and the 3 other files.
        QCOMPARE(v.ToggleKind(13), false);
        QCOMPARE(v.KindFilter(), TQvKindSet(0xFFFF & ~(1u << 13)));
        QCOMPARE(Names(v), (QStringList{"b.jpg", "d.gif", "e.txt", "f1", "f2", "f3"}));
        QCOMPARE(v.ToggleKind(13), true);
        QCOMPARE(v.Count(), 8);

        // Kind 16 changes nothing but shows the folder again.
        v.SetFocused(0);
        // Kind 16 lies beyond the 16 bits: the filter and the count stay as they were, but the
        // focused index is cleared to -1.
        QCOMPARE(v.ToggleKind(16), false);
        QCOMPARE(v.KindFilter(), TQvKindSet(0xFFFF));
        QCOMPARE(v.Count(), 8);
        QCOMPARE(v.FocusedIndex(), -1);

        // Every kind off: only the folders.
        v.SetKindFilter(0);
        QCOMPARE(Names(v), (QStringList{"f1", "f2", "f3"}));
    }

    // Names starting with a dot are left out, for both folders and files, including items added
    // after the fill, until hidden names are shown.
    void hiddenNamesAreLeftOutUntilShown()
    {
        TFakeTree tree;
        for (const char *d : {".git", "f1"})
            tree.root->AddFakeFolder(d);
        for (const char *f : {".hidden.png", "a.png"})
            tree.root->AddFakeFile(f, 1);
        TQvListView v;
        // New items go to the end and a dot sorts by the locale: names in any order.
        auto names = [&v] {
            QStringList n = Names(v);
            n.sort();
            return n;
        };
        QVERIFY(!v.ShowHidden());
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        QCOMPARE(names(), (QStringList{"a.png", "f1"}));
        // Items that arrive later follow the same rule.
        tree.root->AddFakeFolder(".d");
        tree.root->AddFakeFile(".late.png", 1);
        tree.root->AddFakeFile("b.png", 1);
        QCOMPARE(names(), (QStringList{"a.png", "b.png", "f1"}));
        v.SetShowHidden(true);
        QCOMPARE(names(), (QStringList{".d", ".git", ".hidden.png", ".late.png", "a.png", "b.png", "f1"}));
        // The kind filter still applies to hidden files.
        v.SetKindFilter(TQvKindSet(0xFFFF & ~(1u << 13)));
        QCOMPARE(names(), (QStringList{".d", ".git", "f1"}));
        v.SetKindFilter(TQvKindSet(0xFFFF));
        v.SetShowHidden(false);
        QCOMPARE(names(), (QStringList{"a.png", "b.png", "f1"}));
    }

    // ------------------------------------------------------------- sorting

    void sortByKey_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("ascending");
        QTest::newRow("name") << int(lcName) << QStringList{"a.png", "b.png", "c.jpg", "d.jpg", "e.bmp"};
        QTest::newRow("size, ties by name") << int(lcSize) << QStringList{"c.jpg", "e.bmp", "a.png", "b.png", "d.jpg"};
        // a is undated, then d at T100 and e at T200. b and c tie at T300, which the name decides.
        QTest::newRow("date, undated first, ties by name")
            << int(lcModified) << QStringList{"a.png", "d.jpg", "e.bmp", "b.png", "c.jpg"};
        QTest::newRow("dimensions, no record first")
            << int(lcDimensions) << QStringList{"a.png", "e.bmp", "c.jpg", "b.png", "d.jpg"};
        // a and e have no depth; b and d tie at 24 bits and are ordered by name; c has 32.
        QTest::newRow("depth, ties by name") << int(lcDepth) << QStringList{"a.png", "e.bmp", "b.png", "d.jpg", "c.jpg"};
        // "Apple" and "apple" tie without case and go by name (c, d), then "beach" (b).
        QTest::newRow("description without case")
            << int(lcDescription) << QStringList{"a.png", "e.bmp", "c.jpg", "d.jpg", "b.png"};
        // Keyword texts compare as strings: "Keyword 0" (c), then "Keyword 0, Keyword 3" (d), then
        // "Keyword 3" (b).
        QTest::newRow("keywords text") << int(lcKeywords) << QStringList{"a.png", "e.bmp", "c.jpg", "d.jpg", "b.png"};
        QTest::newRow("unknown key is the name rule") << 9 << QStringList{"a.png", "b.png", "c.jpg", "d.jpg", "e.bmp"};
    }
    void sortByKey()
    {
        QFETCH(int, key);
        QFETCH(QStringList, ascending);
        TFakeTree tree;
        // Inserted in another order than any expected one.
        TIntf<TFakeItem> d = tree.root->AddFakeFile("d.jpg", 200, Time(100));
        TIntf<TFakeItem> b = tree.root->AddFakeFile("b.png", 100, Time(300));
        TIntf<TFakeItem> e = tree.root->AddFakeFile("e.bmp", 50, Time(200));
        TIntf<TFakeItem> a = tree.root->AddFakeFile("a.png", 100, 0);
        TIntf<TFakeItem> c = tree.root->AddFakeFile("c.jpg", 50, Time(300));
        b->SetMeta(TIntf<IQvMeta>(Meta(640, 480, 24, "beach", {3}).get()));
        c->SetMeta(TIntf<IQvMeta>(Meta(640, 200, 32, "Apple", {0}).get()));
        d->SetMeta(TIntf<IQvMeta>(Meta(800, 600, 24, "apple", {0, 3}).get()));
        TQvListView v;
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        // c is selected before sorting, to check that the selection moves with its item.
        v.SetSelected(v.IndexOf(c.get()), true);
        v.SortByKey(key, true);
        QCOMPARE(Names(v), ascending);
        QStringList descending = ascending;
        std::reverse(descending.begin(), descending.end());
        // The descending order is the exact reverse of the ascending one, ties included.
        v.SortByKey(key, false);
        QCOMPARE(Names(v), descending);
        // The selection follows its item through the sorts.
        QCOMPARE(v.Selected(), static_cast<IFSItem *>(c.get()));
        for (auto &i : {a, b, c, d, e})
            i->SetMeta({});
    }

    // The name rule lists folders before files, whatever their names.
    void foldersComeBeforeFiles()
    {
        TFakeTree tree;
        TIntf<TFakeItem> b = tree.root->AddFakeFile("b.jpg", 10, Time(100));
        TIntf<TFakeItem> z = tree.root->AddFakeFolder("zoo");
        TIntf<TFakeItem> a = tree.root->AddFakeFile("a.jpg", 10, Time(100));
        TIntf<TFakeItem> m = tree.root->AddFakeFolder("Mid");
        TQvListView v;
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        v.SortByKey(lcName, true);
        // Under the name rule folders come first and case is ignored between them, so "Mid"
        // precedes "zoo". Descending reverses everything, which puts the folders last.
        QCOMPARE(Names(v), (QStringList{"Mid", "zoo", "a.jpg", "b.jpg"}));
        v.SortByKey(lcName, false);
        QCOMPARE(Names(v), (QStringList{"b.jpg", "a.jpg", "zoo", "Mid"}));
    }

    void sortByTypeText()
    {
        TFakeTree tree;
        for (const char *n : {"z.png", "a.txt", "b.png", "m.jpg", "c.bmp", "y.jpg"})
            tree.root->AddFakeFile(n, 1);
        TQvListView v;
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        // The type texts must rise without regard to case, and names break any tie.
        v.SortByKey(lcType, true);
        for (int i = 1; i < v.Count(); ++i) {
            const QString t0 = v.ItemText(i - 1, lcType).toUpper(), t1 = v.ItemText(i, lcType).toUpper();
            QVERIFY2(t0 < t1 || (t0 == t1 && v.ItemText(i - 1, lcName) < v.ItemText(i, lcName)),
                     qPrintable(v.ItemText(i - 1, lcName) + " before " + v.ItemText(i, lcName)));
        }
    }

    void defaultSortAndCustomCompare()
    {
        TFakeTree tree;
        for (const char *n : {"b.png", "C.png", "a.png"})
            tree.root->AddFakeFile(n, 1);
        TQvListView v;
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        // The fill orders captions by the locale, which puts "C.png" after "b.png".
        QCOMPARE(Names(v), (QStringList{"a.png", "b.png", "C.png"})); // locale-aware captions
        // QString::compare ranks uppercase before lowercase, so "C.png" is lowest, and the
        // reversed comparison gives b, a, C.
        v.Sort([](IFSItem *x, IFSItem *y) { return QString::compare(y->GetDisplayName(), x->GetDisplayName()); });
        QCOMPARE(Names(v), (QStringList{"b.png", "a.png", "C.png"}));
    }

    // ------------------------------------------------------------- columns

    void columnTexts()
    {
        TFakeTree tree;
        TIntf<TFakeItem> pic = tree.root->AddFakeFile("pic.png", 1536, Time(0));
        TIntf<TFakeItem> bare = tree.root->AddFakeFile("bare.png", 0, 0);
        pic->SetMeta(TIntf<IQvMeta>(Meta(640, 480, 24, "On the beach", {0, 3}).get()));
        TQvListView v;
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        const int p = v.IndexOf(pic.get());
        QCOMPARE(v.ItemText(p, lcName), QString("pic.png"));
        // 1536 bytes shows as "2KB", and 0 bytes as "0KB".
        QCOMPARE(v.ItemText(p, lcSize), QString("2KB"));
        QCOMPARE(v.ItemText(p, lcType), pic->GetTypeName());
        // The modified text is the file time at 1700000000 seconds UTC, turned to local time and
        // given the short format.
        QCOMPARE(v.ItemText(p, lcModified),
                 FormatFileTimeShort(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC).toLocalTime()));
        QVERIFY(!v.ItemText(p, lcModified).isEmpty());
        QCOMPARE(v.ItemText(p, lcDimensions), QString("640 x 480"));
        QCOMPARE(v.ItemText(p, lcDepth), QString("24-bit"));
        QCOMPARE(v.ItemText(p, lcDescription), QString("On the beach"));
        QCOMPARE(v.ItemText(p, lcKeywords), KeywordName(0) + ", " + KeywordName(3));
        // KeywordName gives "Keyword N" for the names loaded in initTestCase; several keywords are
        // joined with ", ".
        QCOMPARE(v.ItemText(p, lcKeywords), QString("Keyword 0, Keyword 3"));

        const int b = v.IndexOf(bare.get());
        QCOMPARE(v.ItemText(b, lcSize), QString("0KB"));
        // An undated file has an empty Modified text, and a file with no record has empty text in
        // every column from Dimensions to Keywords.
        QCOMPARE(v.ItemText(b, lcModified), QString());
        for (int c = lcDimensions; c <= lcKeywords; ++c)
            QCOMPARE(v.ItemText(b, c), QString());

        // An empty keyword set shows nothing.
        bare->SetMeta(TIntf<IQvMeta>(Meta(1, 2, 8, "", {}).get()));
        QCOMPARE(v.ItemText(b, lcKeywords), QString());
        QCOMPARE(v.ItemText(b, lcDimensions), QString("1 x 2"));
        pic->SetMeta({});
        bare->SetMeta({});
    }

    void metaChangeRefreshesTextsAndTellsOwner()
    {
        TFakeTree tree;
        TIntf<TFakeItem> pic = tree.root->AddFakeFile("pic.png", 10);
        TIntf<TFakeMeta> meta = Meta(10, 20, 8, "old", {});
        pic->SetMeta(TIntf<IQvMeta>(meta.get()));
        TQvListView v;
        QList<IFSItem *> told;
        // SetInfo calls the view's listener, which reports the view and the changed item to
        // OnMetaChange and makes the columns reread the record.
        v.OnMetaChange = [&](TQvListView *sender, IFSItem *item) {
            QCOMPARE(sender, &v);
            told << item;
        };
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        TKeywordSet k;
        k.Set(5);
        meta->SetInfo(k, "new", {}, {});
        QCOMPARE(told, QList<IFSItem *>{pic.get()});
        QCOMPARE(v.ItemText(0, lcDescription), QString("new"));
        QCOMPARE(v.ItemText(0, lcKeywords), QString("Keyword 5"));
        pic->SetMeta({});
    }

    // ------------------------------------------------------------- size, events

    void totalSizeIsSixtyFourBit()
    {
        TFakeTree tree;
        const qint64 gib = qint64(1) << 30;
        TIntf<TFakeItem> big = tree.root->AddFakeFile("big.jpg", 3 * gib);
        tree.root->AddFakeFile("bigger.jpg", 2 * gib + 5);
        TIntf<TFakeItem> sub = tree.root->AddFakeFolder("empty");
        TQvListView v;
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        QCOMPARE(v.TotalSize(), 5 * gib + 5);
        // Deleting an item subtracts its size, and listing the folder again recounts it with the
        // new 4 GiB file.
        big->Delete(false);
        QCOMPARE(v.Count(), 2);
        QCOMPARE(v.TotalSize(), 2 * gib + 5);
        tree.root->AddFakeFile("more.jpg", 4 * gib);
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        QCOMPARE(v.TotalSize(), 6 * gib + 5);
        v.SetFolder(TIntf<IFSItem>(sub.get()));
        QCOMPARE(v.Count(), 0);
        QCOMPARE(v.TotalSize(), 0);
    }

    // Bit 14 is off, so ".txt" files stay out. Filling the folder ends with a single items-changed
    // notification.
    void folderAndItemEvents()
    {
        TFakeTree tree;
        TIntf<TFakeItem> shown = tree.root->AddFakeFolder("shown");
        shown->AddFakeFile("b.jpg", 1);
        shown->AddFakeFile("d.jpg", 1);
        TQvListView v;
        v.SetKindFilter(0xFFFF & ~(1u << 14));
        int itemsChanged = 0;
        v.OnItemsChanged = [&] { ++itemsChanged; };
        v.SetFolder(TIntf<IFSItem>(shown.get()));
        QCOMPARE(itemsChanged, 1); // the end of the fill
        itemsChanged = 0;

        // New items are appended to the display order, unsorted.
        shown->AddFakeFile("a.jpg", 1);
        shown->AddFakeFolder("c");
        QCOMPARE(Names(v), (QStringList{"b.jpg", "d.jpg", "a.jpg", "c"}));
        QCOMPARE(itemsChanged, 2);
        shown->AddFakeFile("skip.txt", 1); // kind 14 is off
        QCOMPARE(v.Count(), 4);

        // An update block: one notification at its outermost end.
        itemsChanged = 0;
        // Update blocks nest, and only the outermost EndUpdate raises the notification.
        v.BeginUpdate();
        v.BeginUpdate();
        shown->AddFakeFile("e.jpg", 1);
        v.EndUpdate();
        QCOMPARE(itemsChanged, 0);
        v.EndUpdate();
        QCOMPARE(itemsChanged, 1);
        QCOMPARE(v.Count(), 5);

        // Removed items go; the removed folder empties the list.
        TIntf<IFSItem> b = shown->FindChild("b.jpg");
        b->Delete(false);
        QCOMPARE(v.IndexOf(b.get()), -1);
        QCOMPARE(Names(v), (QStringList{"d.jpg", "a.jpg", "c", "e.jpg"}));
        // Deleting the shown folder itself empties the list, clears the folder and resets the
        // total size.
        shown->Delete(false);
        QCOMPARE(v.Count(), 0);
        QCOMPARE(v.Folder(), nullptr);
        QCOMPARE(v.TotalSize(), 0);
    }

    void releasingItemsUnlocksTheirThumbnailsOnce()
    {
        TFakeTree tree;
        TIntf<TFakeItem> one = tree.root->AddFakeFile("one.jpg", 1);
        TIntf<TFakeItem> two = tree.root->AddFakeFile("two.jpg", 1);
        TIntf<TFakeItem> other = tree.root->AddFakeFolder("other");
        TIntf<TFakeMeta> m1(new TFakeMeta), m2(new TFakeMeta);
        one->SetMeta(TIntf<IQvMeta>(m1.get()));
        TQvListView v;
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        // m2 is attached while the item is already listed. Each record is unlocked exactly once
        // when its item leaves the list, whether by deletion or by a folder switch.
        two->SetMeta(TIntf<IQvMeta>(m2.get())); // arrives while listed
        QCOMPARE(m1->unlocks + m2->unlocks, 0);
        one->Delete(false);
        QCOMPARE(m1->unlocks, 1);
        v.SetFolder(TIntf<IFSItem>(other.get()));
        QCOMPARE(m1->unlocks, 1);
        QCOMPARE(m2->unlocks, 1);
        two->SetMeta({});
    }

    void thumbnailFromAnotherThreadIsQueued()
    {
        TFakeTree tree;
        TIntf<TFakeItem> a = tree.root->AddFakeFile("a.jpg", 1);
        TIntf<TFakeItem> b = tree.root->AddFakeFile("b.jpg", 1);
        TIntf<TFakeMeta> ma(new TFakeMeta), mb(new TFakeMeta);
        a->SetMeta(TIntf<IQvMeta>(ma.get()));
        b->SetMeta(TIntf<IQvMeta>(mb.get()));
        TQvListView v;
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        int itemsChanged = 0;
        v.OnItemsChanged = [&] { ++itemsChanged; };
        // Both thumbnails arrive on a worker thread. The view must not touch the list there, so
        // nothing is counted until the thread has finished and events are processed.
        std::thread([&] {
            ma->SetThumbnail(Solid(4, 4, Qt::red));
            mb->SetThumbnail(Solid(4, 4, Qt::red));
        }).join();
        QCOMPARE(itemsChanged, 0); // nothing touched the list on the loader thread
        // b is deleted before its queued news is handled. Only a's arrival raises a notification,
        // and b is not listed again.
        b->Delete(false);          // gone before its news arrives
        QCOMPARE(v.Count(), 1);
        QTRY_COMPARE(itemsChanged, 1);
        QCOMPARE(v.Count(), 1);
        a->SetMeta({});
    }

    // ------------------------------------------------------------- visible part

    void displayOrderAndTopIndex()
    {
        // 200 zero-padded names shown in 300 × 200, so only part of the list fits on screen.
        TFakeTree tree;
        for (int i = 0; i < 200; ++i)
            tree.root->AddFakeFile(QString("f%1.png").arg(i, 3, 10, QChar('0')), 1);
        TQvListView v;
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        Show(v, 300, 200);
        QCOMPARE(v.TopIndex(), 0);
        QCOMPARE(v.FirstVisibleIndex(), 0);
        const int last = v.LastVisibleIndex();
        QVERIFY(last > 0 && last < 199);
        // The last visible item overlaps the viewport and the next one does not; after scrolling,
        // the top item is the first one that overlaps.
        QVERIFY(v.ItemRect(last).intersects(v.Viewport()->rect()));
        QVERIFY(!v.ItemRect(last + 1).intersects(v.Viewport()->rect()));

        QScrollBar *bar = v.ActiveView()->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        QCoreApplication::processEvents();
        const int top = v.TopIndex();
        QVERIFY(top > 0);
        QCOMPARE(top, v.FirstVisibleIndex());
        QVERIFY(v.ItemRect(top).intersects(v.Viewport()->rect()));
        QVERIFY(!v.ItemRect(top - 1).intersects(v.Viewport()->rect()));
        QVERIFY(v.LastVisibleIndex() >= top);
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        // At the bottom of the scroll range the last item, 199, is visible.
        QCOMPARE(v.LastVisibleIndex(), 199);

        // Sorting backwards reverses the display order.
        v.SortByKey(lcName, false);
        QCOMPARE(v.Item(0)->GetDisplayName(), QString("f199.png"));
        QCOMPARE(v.ItemText(199, lcName), QString("f000.png"));

        // The list style runs in columns.
        v.SetViewStyle(vsList);
        v.SortByKey(lcName, true);
        v.ScrollIntoView(0);
        QCoreApplication::processEvents();
        QCOMPARE(v.TopIndex(), 0);
        const int lastInList = v.LastVisibleIndex();
        QVERIFY(lastInList > 0);
        QVERIFY(v.ItemRect(lastInList).intersects(v.Viewport()->rect()));
        QVERIFY(!v.ItemRect(lastInList + 1).intersects(v.Viewport()->rect()));

        // With no folder there are no items, so both indexes are -1.
        v.SetFolder({});
        QCOMPARE(v.TopIndex(), -1);
        QCOMPARE(v.LastVisibleIndex(), -1);
    }

    void nearestAndFind()
    {
        TFakeTree tree;
        for (int i = 0; i < 12; ++i)
            tree.root->AddFakeFile(QString("f%1.png").arg(i, 2, 10, QChar('0')), 1);
        TQvListView v;
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        // At 270 pixels wide only a few 48-pixel cells fit per row; perRow is measured instead of
        // assumed.
        Show(v, 5 * 48 + 30, 400);
        // Cells are 48 wide (40 + spacing): rows of five.
        int perRow = 0;
        while (perRow < v.Count() && v.ItemRect(perRow).top() == v.ItemRect(0).top())
            ++perRow;
        QVERIFY(perRow >= 2 && perRow < 12);
        // FindNearest returns -1 when no item lies in that direction; one row down from item 1 is
        // item 1 + perRow.
        QCOMPARE(v.FindNearest(0, sdRight), 1);
        QCOMPARE(v.FindNearest(1, sdLeft), 0);
        QCOMPARE(v.FindNearest(0, sdLeft), -1);
        QCOMPARE(v.FindNearest(0, sdAbove), -1);
        QCOMPARE(v.FindNearest(1, sdBelow), 1 + perRow);
        QCOMPARE(v.FindNearest(1 + perRow, sdAbove), 1);

        // FindCaption matches a prefix regardless of case, starting at the given index. From 0,
        // "f1" skips f00 to f09 and finds f10. From 11, "f0" finds nothing unless the last
        // argument lets the search wrap back to 0.
        QCOMPARE(v.FindCaption("F0", 0, false), 0);
        QCOMPARE(v.FindCaption("f1", 0, false), 10);
        QCOMPARE(v.FindCaption("f0", 11, false), -1);
        QCOMPARE(v.FindCaption("f0", 11, true), 0);
        QCOMPARE(v.FindCaption("x", 0, true), -1);
        QCOMPARE(v.ItemAt(v.ItemRect(3).center()), 3);
    }

    // ------------------------------------------------------------- selection, cut, rename

    void selectionAndFocus()
    {
        TFakeTree tree;
        for (const char *n : {"a.png", "b.png", "c.png", "d.png"})
            tree.root->AddFakeFile(n, 1);
        TQvListView v;
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        QSignalSpy changed(&v, &TQvListView::selectionChanged);
        v.SetSelected(1, true);
        v.SetSelected(2, true); // single selection: replaces
        QCOMPARE(v.SelectedIndexes(), QList<int>{2});
        v.SetMultiSelect(true);
        v.SetSelected(0, true);
        v.SetSelected(3, true);
        QCOMPARE(v.SelectedIndexes(), (QList<int>{0, 2, 3}));
        QCOMPARE(v.SelectedCount(), 3);
        QCOMPARE(v.Selected(), v.Item(0));
        QCOMPARE(v.SelectedItems().size(), size_t(3));
        v.SetSelected(2, false);
        QVERIFY(!v.IsSelected(2));
        QVERIFY(v.IsSelected(3));
        v.SelectAll();
        QCOMPARE(v.SelectedCount(), 4);
        v.ClearSelection();
        QCOMPARE(v.SelectedCount(), 0);
        QCOMPARE(v.Selected(), nullptr);
        // Each change of selection emits the signal, so at least six signals have come so far.
        QVERIFY(changed.count() >= 6);
        v.SetFocused(2);
        QCOMPARE(v.FocusedIndex(), 2);
        QCOMPARE(v.SelectedCount(), 0); // focus alone selects nothing
    }

    // A cut mark fades the whole cell, thumbnail included. The centre stays reddish but is no
    // longer pure red, and clearing the mark brings pure red back.
    void cutMarksFadeTheCell()
    {
        TFakeTree tree;
        TIntf<TFakeItem> a = tree.root->AddFakeFile("a.png", 1);
        TIntf<TFakeMeta> meta(new TFakeMeta);
        meta->thumb = Solid(20, 20, Qt::red);
        a->SetMeta(TIntf<IQvMeta>(meta.get()));
        TQvListView v;
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        Show(v);
        const QPoint centre = v.IconRect(0).center();
        QVERIFY(SameColour(v.Viewport()->grab().toImage().pixel(centre), Qt::red));
        v.SetCut(a.get(), true);
        QVERIFY(v.IsCut(a.get()));
        const QColor faded = v.Viewport()->grab().toImage().pixelColor(centre);
        QVERIFY(faded != QColor(Qt::red));
        QVERIFY(faded.red() > faded.green()); // still reddish, greyed
        v.ClearCut();
        QVERIFY(!v.IsCut(a.get()));
        QVERIFY(SameColour(v.Viewport()->grab().toImage().pixel(centre), Qt::red));
        a->SetMeta({});
    }

    void renameThroughTheEditor()
    {
        TFakeTree tree;
        TIntf<TFakeItem> a = tree.root->AddFakeFile("a.png", 1);
        TQvListView v;
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        Show(v);
        QList<QPair<IFSItem *, QString>> asked;
        // The handler renames the item, so the view's caption follows the item's new name.
        connect(&v, &TQvListView::renameRequested, this, [&](IFSItem *item, const QString &name) {
            asked.append({item, name});
            item->Rename(name); // what the browser does after checking the name
        });
        v.SetFocused(0);
        v.ActiveView()->setFocus();
        QTest::keyClick(v.ActiveView(), Qt::Key_F2);
        QVERIFY(v.IsEditing());
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), QString("a.png"));
        editor->setText("renamed.png");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!v.IsEditing());
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].first, static_cast<IFSItem *>(a.get()));
        QCOMPARE(asked[0].second, QString("renamed.png"));
        QCOMPARE(v.ItemText(0, lcName), QString("renamed.png"));

        // Read-only labels do not open.
        v.SetReadOnly(true);
        QVERIFY(!v.StartRename(0));
        QVERIFY(!v.IsEditing());

        // Enter activates the focused item.
        QSignalSpy activated(&v, &TQvListView::itemActivated);
        QTest::keyClick(v.ActiveView(), Qt::Key_Return);
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toInt(), 0);
    }

    // A 2000-item folder is listed in full when it is set, with one notification for the whole
    // fill and a total of 2,000,000 bytes.
    void largeFolderFillsAtOnce()
    {
        TFakeTree tree;
        for (int i = 0; i < 2000; ++i)
            tree.root->AddFakeFile(QString("p%1.jpg").arg(i, 4, 10, QChar('0')), 1000);
        TQvListView v;
        v.SetThumbnailSize(200, 200);
        int itemsChanged = 0;
        v.OnItemsChanged = [&] { ++itemsChanged; };
        v.SetFolder(TIntf<IFSItem>(tree.root.get()));
        Show(v, 800, 600);
        QCOMPARE(v.Count(), 2000);
        QCOMPARE(v.TotalSize(), qint64(2000) * 1000);
        QCOMPARE(itemsChanged, 1); // one notification for the whole fill
        QCOMPARE(v.TopIndex(), 0);
        // With 200 × 200 thumbnails in an 800 × 600 view, fewer than 20 items are on screen.
        QVERIFY(v.LastVisibleIndex() < 20);
    }
};

GLIMORA_QTEST_MAIN(TestQvListView)
#include "tst_QvListView.moc"
