/*
 * Tests TNSFileSystem, the disk-backed file system, against a real folder tree under a temporary
 * test home. It covers listing, lookup by path and by id list, merging on reload, rename, delete
 * to the trash, creating files and folders through committed streams, and copy and move. The
 * fixture creates the icon manager only when none exists and destroys only the one it made. It
 * also builds a "tree" folder and a fresh file system for every test, and closes that file system
 * on teardown. Helpers write files, set times and make symlinks, and TreeOf snapshots the disk so
 * each test can compare the item tree with what is really stored. TFakeMeta records listener
 * counts and what Rekey read, and TEventLog records the events an item sends.
 */
#include "filesys/FSErrors.h"
#include "filesys/NSFileSystem.h"

#include "filesys/IconManager.h"
#include "filesys/NSFileStream.h"
#include "base/FileTypes.h"
#include "platform/FileCopy.h"
#include "platform/NativeNames.h"
#include "tests/support/FifoGuard.h"
#include "tests/support/TestHome.h"
#include "tests/support/ErrorOf.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/resource.h>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A metadata record that only counts who listens.
class TFakeMeta : public TInterfacedObject, public IQvMeta {
public:
    // Listeners are keyed by the caller's pointer, so a second add under the same key replaces the
    // first and the count does not grow.
    void AddChangeListener(const void *key, TChangeListener listener) override
    {
        m_listeners[key] = std::move(listener);
    }
    void RemoveChangeListener(const void *key) override { m_listeners.erase(key); }
    // Lets a test see whether the file system still listens to this record; the reload test
    // expects 0 once the record is dropped.
    size_t Listeners() const { return m_listeners.size(); }

    // The thumbnail calls do nothing and drawing reports false, since these tests look only at
    // listeners and rekeying.
    void LockThumbnail() override {}
    void UnlockThumbnail() override {}
    void DiscardThumbnail() override {}
    void MakeThumbnail(IFSItem *, const QByteArray &, int, int, TImageStretch) override {}
    bool DrawThumbnail(QPainter &, const QRect &) override { return false; }
    // Reads the content as a record does; answers with `rekeyTo` (or itself).
    TIntf<IQvMeta> Rekey(TStream &content) override
    {
        // With rekeyFails set, Rekey throws; the overwrite test uses this to check that a record
        // that cannot follow new content is dropped from the item.
        if (rekeyFails)
            throw std::runtime_error("unreadable");
        // Rewinds first, because the stream may still be at its end after a write, then reads
        // 256-byte chunks until Read returns 0 or less; a committed "NEW" leaves rekeyedFrom equal
        // to "NEW".
        content.SetPosition(0);
        rekeyedFrom.clear();
        char buf[256];
        for (qint64 n; (n = content.Read(buf, sizeof buf)) > 0;)
            rekeyedFrom.append(buf, n);
        // When rekeyTo is set, the item is expected to switch to that other record, so a test can
        // tell the two apart by pointer; otherwise the record answers with itself.
        return rekeyTo ? rekeyTo : TIntf<IQvMeta>(this);
    }
    QByteArray rekeyedFrom;
    TIntf<IQvMeta> rekeyTo;
    bool rekeyFails = false;
    // The remaining getters return empty or zero values; no test here reads them.
    void SetInfo(const TKeywordSet &, const QString &, const QString &, const QString &) override {}
    bool HasThumbnail() override { return false; }
    bool ThumbnailFailed() override { return false; }
    TKeywordSet GetKeywords() override { return {}; }
    QString GetDescription() override { return {}; }
    QString GetCollection() override { return {}; }
    QString GetCollectionName() override { return {}; }
    qint32 GetWidth() override { return 0; }
    qint32 GetHeight() override { return 0; }
    qint32 GetBitCount() override { return 0; }
    qint32 GetPageCount() override { return 0; }
    qint32 GetThumbWidth() override { return 0; }
    qint32 GetThumbHeight() override { return 0; }
    qint32 GetKeySize() override { return 0; }
    qint32 GetKeyCrc() override { return 0; }
    bool NeedsThumbnail() override { return false; }

private:
    // Ordered by pointer value, with one entry per listener key.
    std::map<const void *, TChangeListener> m_listeners;
};

// The events an item tells, in order.
struct TEventLog {
    // Each entry pairs an event code with the file name of the event's item argument, or an empty
    // text when the event has none.
    std::vector<std::pair<int, QString>> events;
    // Holds a reference to every item listened to, so each stays alive until the destructor can
    // unsubscribe from it.
    std::vector<TIntf<IFSItem>> items;
    ~TEventLog()
    {
        // The listener lambda captures this, so every subscription is removed before the log is
        // destroyed; an item that outlives the log then has no callback into freed memory.
        for (const auto &item : items)
            item->RemoveListener(this);
    }
    void Listen(IFSItem *item)
    {
        items.emplace_back(item);
        // The log's own address is the listener key, the same key the destructor passes to
        // RemoveListener.
        item->AddListener(this, [this](quint8 event, IFSItem *arg) {
            events.emplace_back(event, arg ? arg->GetFileName() : QString());
        });
    }
    // Drops the names and keeps the order received, so a test can compare against a vector literal
    // such as {feMetaTextChanged, feMetaThumbChanged}.
    std::vector<int> Codes() const
    {
        std::vector<int> out;
        for (const auto &e : events)
            out.push_back(e.first);
        return out;
    }
};

// A file that cannot be opened yields the marker "<unreadable>" rather than an empty array, so a
// missing file never matches an expected empty content.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void Write(const QString &path, const QByteArray &content)
{
    // Parent folders are created first, so nested paths such as "sub/inner.gif" work; an existing
    // file is truncated and rewritten.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // ASSERT in a void helper returns only from the helper, so the calling test goes on after a
    // failure here.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(content), content.size());
}

void SetMtime(const QString &path, qint64 sec)
{
    // Sets the access and modification times both to sec with zero nanoseconds;
    // AT_SYMLINK_NOFOLLOW would change a link itself rather than its target.
    const struct timespec times[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

void Symlink(const QString &target, const QString &link)
{
    // The target is stored as given and need not exist, which the broken-link case relies on.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

// Every entry below a folder (hidden ones too), relative, sorted.
QStringList TreeOf(const QString &root)
{
    // Without the FollowSymlinks flag the iterator lists links but does not descend into them, so
    // a link to a folder shows up as one entry; mid(root.size() + 1) strips the root and its
    // slash.
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(root.size() + 1);
    out.sort();
    return out;
}

QStringList NamesOf(const TFSItemList *list)
{
    return list ? list->Names() : QStringList({"<none>"});
}

class NSFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Another test or the test runner may already have made the icon manager; m_ownIcons
        // records that this fixture made it, so TearDown does not destroy one it does not own.
        if (!TIconManager::Instance()) {
            TIconManager::Create();
            m_ownIcons = true;
        }
        // Every test works inside its own "tree" folder under the temporary home, and this folder
        // is the root that TreeOf snapshots.
        tree = QDir(home.Path()).filePath(QStringLiteral("tree"));
        ASSERT_TRUE(QDir().mkpath(tree));
        // A fresh file system per test, so no item cached by an earlier test can answer a lookup.
        fs = TIntf<TNSFileSystem>(new TNSFileSystem());
    }
    void TearDown() override
    {
        // The file system is closed first, and only afterwards is the icon manager destroyed, if
        // SetUp created it.
        fs->Close();
        if (m_ownIcons)
            TIconManager::Destroy();
    }
    // An empty rel maps to the tree folder itself; otherwise the path goes through FindItem, which
    // throws for paths it cannot parse or find.
    TIntf<IFSItem> Item(const QString &rel) { return fs->FindItem(rel.isEmpty() ? tree : tree + '/' + rel); }
    // Builds the absolute disk path only, with no lookup, for use with the Qt and POSIX calls.
    QString P(const QString &rel) const { return tree + '/' + rel; }

    TTestHome home;
    QString tree;
    TIntf<TNSFileSystem> fs;

private:
    bool m_ownIcons = false;
};

} // namespace

// ---------------------------------------------------------------- listing

TEST_F(NSFileSystemTest, ListsHiddenEntriesLinksAndNamesThatDifferOnlyInCase)
{
    // Two names that differ only in case, written with different lengths (5 and 10 bytes), so the
    // sizes tell which item is which.
    Write(P("a.jpg"), "lower");
    Write(P("A.JPG"), "UPPER CASE");
    Write(P(".hidden.png"), "h");
    Write(P("b.txt"), "text");
    Write(P("sub/inner.gif"), "g");
    ASSERT_TRUE(QDir().mkpath(P(".hiddendir")));
    // Three links: one to a folder, one dangling, one to a file; each is listed by its own kind.
    Symlink(P("sub"), P("linkdir"));
    Symlink(P("gone"), P("broken"));
    Symlink(P("a.jpg"), P("linkfile.jpg"));

    TIntf<IFSItem> folder = Item(QString());
    folder->LoadFolders();
    folder->LoadFiles();
    // The folder link is listed among folders and the dangling link among files, and hidden
    // entries are not filtered out.
    EXPECT_EQ(NamesOf(folder->GetFolders()), QStringList({".hiddendir", "linkdir", "sub"}));
    EXPECT_EQ(NamesOf(folder->GetFiles()),
              QStringList({".hidden.png", "A.JPG", "a.jpg", "b.txt", "broken", "linkfile.jpg"}));

    // Both spellings are items of their own, each reachable by its path.
    TIntf<IFSItem> lower = Item("a.jpg"), upper = Item("A.JPG");
    ASSERT_TRUE(lower && upper);
    // Distinct objects: no lookup folds the case of a name.
    EXPECT_NE(lower.get(), upper.get());
    EXPECT_EQ(lower->GetSize(), 5);
    EXPECT_EQ(upper->GetSize(), 10);
    EXPECT_EQ(upper->GetPath(), P("A.JPG"));

    struct Case {
        const char *name;
        quint16 attributes; // of faFolder|faFile|faImage|faLink|faDisk|faStealth
    };
    // Expected attributes per entry. A hidden name gets no faStealth, and the link flag is added
    // on top of the target's kind.
    const Case cases[] = {
        {"a.jpg", faFile | faImage | faDisk},
        {".hidden.png", faFile | faImage | faDisk},
        {"b.txt", faFile | faDisk},
        {"broken", faFile | faLink | faDisk},
        {"linkfile.jpg", faFile | faImage | faLink | faDisk},
        {"linkdir", faFolder | faLink | faDisk},
        {"sub", faFolder | faDisk},
    };
    for (const Case &c : cases) {
        TIntf<IFSItem> item = Item(QString::fromLatin1(c.name));
        // All six flags are requested at once, so an unexpected extra flag also fails the
        // comparison.
        EXPECT_EQ(item->GetAttributes(faFolder | faFile | faImage | faLink | faDisk | faStealth), c.attributes)
            << c.name;
    }
    EXPECT_EQ(Item("linkfile.jpg")->GetSize(), 5) << "a link shows what it points to";
    // A folder reached through a link is not loaded until asked; LoadFiles then lists the target
    // folder's content.
    EXPECT_FALSE(Item("linkdir")->GetFilesLoaded());
    Item("linkdir")->LoadFiles();
    EXPECT_EQ(NamesOf(Item("linkdir")->GetFiles()), QStringList({"inner.gif"}));
    // The tree has subfolders; "sub" holds only a file, so it reports none.
    EXPECT_TRUE(Item(QString())->GetAttributes(faHasSubfolders));
    EXPECT_FALSE(Item("sub")->GetAttributes(faHasSubfolders));
}

TEST_F(NSFileSystemTest, ItemsCarryTimesSizesAndTypeInfo)
{
    Write(P("Beach.JPG"), QByteArray(1234, 'x'));
    Write(P("notes.txt"), "n");
    SetMtime(P("Beach.JPG"), 981173106); // 2001-02-03 04:05:06 UTC
    ASSERT_TRUE(QDir().mkpath(P("Trips")));

    TIntf<IFSItem> beach = Item("Beach.JPG");
    EXPECT_EQ(beach->GetSize(), 1234);
    // GetModified is a file time built from seconds and nanoseconds; converting back gives
    // 981173106 * 1000 = 981173106000 ms.
    EXPECT_EQ(beach->GetModified(), FileTimeFromUnixNs(981173106, 0));
    EXPECT_EQ(UnixMsFromFileTime(beach->GetModified()), 981173106000LL);
    // The file type comes from the extension; the upper-case "JPG" must match what the icon
    // manager gives a lower-case ".jpg" name.
    EXPECT_EQ(beach->GetFileType(), FileTypeOfExtension(QStringLiteral("JPG")));
    TIconManager *icons = TIconManager::Instance();
    EXPECT_EQ(beach->GetTypeName(), icons->TypeInfo(false, false, false, QStringLiteral("x.jpg")).TypeName);
    // A ".txt" name and a folder both have file type 0, while folders take their type name and
    // icon from the icon manager's folder entry.
    EXPECT_EQ(Item("notes.txt")->GetFileType(), 0);
    const TFileTypeData folder = icons->TypeInfo(true, false, false, QStringLiteral("/"));
    EXPECT_EQ(Item("Trips")->GetTypeName(), folder.TypeName);
    EXPECT_EQ(Item("Trips")->GetIconIndex(), folder.IconIndex);
    EXPECT_EQ(Item("Trips")->GetFileType(), 0);

    // The identifier is the name's bytes, relative to the parent folder.
    EXPECT_EQ(beach->GetIdList().Count(), 1);
    // A single element holding exactly the name's bytes, not the full path.
    EXPECT_EQ(beach->GetIdList().Elements().value(0).toByteArray(), QByteArray("Beach.JPG"));
    EXPECT_EQ(beach->GetDisplayName(), QStringLiteral("Beach.JPG"));
}

TEST_F(NSFileSystemTest, FilesOver4GiBKeepTheir64BitSize)
{
    const QString path = P("huge.bin");
    Write(path, QByteArray());
    // 5 GiB plus 7 bytes, which is 5368709127 bytes and past any 32-bit size.
    const qint64 size = (qint64(5) << 30) + 7;
    // truncate extends the empty file sparsely; the test is skipped rather than failed on a file
    // system that refuses the size.
    if (::truncate(QFile::encodeName(path).constData(), size) != 0)
        GTEST_SKIP() << "the file system refuses a 5 GiB sparse file";
    EXPECT_EQ(Item("huge.bin")->GetSize(), size);
}

TEST_F(NSFileSystemTest, TheRootIsSlashAndCannotBeRenamedOrDeleted)
{
    TIntf<IFSItem> root = fs->GetRoot();
    // Looking up "/" yields the same object as GetRoot, not a copy.
    EXPECT_EQ(fs->FindItem(QStringLiteral("/")).get(), root.get());
    EXPECT_EQ(root->GetPath(), QStringLiteral("/"));
    EXPECT_EQ(root->GetFileName(), QStringLiteral("/"));
    EXPECT_FALSE(root->GetParent());
    EXPECT_EQ(root->GetIdList().Count(), 0);
    // Every attribute bit is read, but only disk, stealth and folder are compared: the root is a
    // disk folder and not stealth.
    EXPECT_EQ(root->GetAttributes(0xFFFF) & (faDisk | faStealth | faFolder), faDisk | faFolder);
    EXPECT_EQ(root->GetFileSystemId(), 0);
    // Both operations throw with fixed messages instead of acting on "/".
    EXPECT_EQ(ErrorOf([&] { root->Rename(QStringLiteral("x")); }),
              QStringLiteral("EFSysRenameError: Can not rename file system root"));
    EXPECT_EQ(ErrorOf([&] { root->Delete(false); }), QStringLiteral("EFSysDeleteError: Unable to delete /"));
    // The disk file system has an empty name, drive id 0 and an empty root name.
    EXPECT_TRUE(fs->GetName().isEmpty());
    EXPECT_EQ(fs->GetDriveId(), 0);
    EXPECT_TRUE(fs->GetRootName().isEmpty());
}

TEST_F(NSFileSystemTest, OwnsEveryPathOfNoMountedDrive)
{
    // A '?' in a name is an ordinary character unless a drive of that name is mounted.
    const struct {
        const char *path;
        bool owned;
    } cases[] = {{"/", true}, {"/home/ann/a.jpg", true}, {"/home/ann/Private.spf?/Trips", true}};
    // The third path holds a '?' in a folder name and is still owned by the disk.
    for (const auto &c : cases) {
        QString path = QString::fromLatin1(c.path);
        EXPECT_EQ(fs->OwnsPath(path), c.owned) << c.path;
        // The same QString is compared after the call, so any rewriting of the path by OwnsPath
        // would show here.
        EXPECT_EQ(path, QString::fromLatin1(c.path)) << "the disk keeps the path as it is";
    }
}

TEST_F(NSFileSystemTest, FindItemRefusesWhatItCannotParseOrFind)
{
    Write(P("a.jpg"), "a");
    const struct {
        QString path;
        QString error;
    } cases[] = {
        {QString(), QStringLiteral("EFSysInvalidPath: Can not parse .")},
        {QStringLiteral("relative/a.jpg"), QStringLiteral("EFSysInvalidPath: Can not parse relative/a.jpg.")},
        {P("../tree/a.jpg"), QStringLiteral("EFSysInvalidPath: Can not parse %1.").arg(P("../tree/a.jpg"))},
        {P("missing.jpg"), QStringLiteral("EFSysInvalidPath: Unable to find %1").arg(P("missing.jpg"))},
        {P("a.jpg/below"), QStringLiteral("EFSysInvalidPath: Unable to find %1").arg(P("a.jpg/below"))},
        {P("A.jpg"), QStringLiteral("EFSysInvalidPath: Unable to find %1").arg(P("A.jpg"))},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ErrorOf([&] { fs->FindItem(c.path); }), c.error) << c.path.toStdString();
    // Repeated slashes are accepted and the empty part between them is skipped.
    EXPECT_EQ(fs->FindItem(tree + QStringLiteral("//a.jpg"))->GetPath(), P("a.jpg")) << "empty parts skipped";
}

TEST_F(NSFileSystemTest, FindByIdListWalksNameElements)
{
    Write(P("x/y/z.png"), "z");
    // One element per path part from the root down, empty parts dropped, as bytes of the native
    // encoding.
    QStringList parts = P("x/y/z.png").split('/', Qt::SkipEmptyParts);
    QList<QByteArray> bytes;
    for (const QString &p : parts)
        bytes << QFile::encodeName(p);
    // The views point into bytes, which stays alive until MakeId has built the id.
    QList<QByteArrayView> views(bytes.begin(), bytes.end());
    TIdList id;
    id.Assign(TIdList::MakeId(views));
    TIntf<IFSItem> found;
    // Walking starts at the root and follows one element per level; the result comes back through
    // found.
    EXPECT_TRUE(fs->GetRoot()->FindByIdList(found, id));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetPath(), P("x/y/z.png"));
}

TEST_F(NSFileSystemTest, FindChildSeesEntriesNewerThanTheLoadedList)
{
    TIntf<IFSItem> folder = Item(QString());
    // The file list is loaded before late.jpg exists, so the lookup must go to the disk.
    folder->LoadFiles();
    Write(P("late.jpg"), "late");
    // A name on the disk is never answered as free.
    TIntf<IFSItem> late = folder->FindChild(QStringLiteral("late.jpg"));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->GetSize(), 4);
    // A child found on the disk is also inserted into the already loaded file list.
    EXPECT_TRUE(folder->GetFiles()->IndexOf(QStringLiteral("late.jpg")) >= 0);
    // Empty names, dot entries and names with a slash give a null item rather than an exception.
    for (const char *bad : {"", ".", "..", "late.jpg/x"})
        EXPECT_FALSE(folder->FindChild(QString::fromLatin1(bad))) << bad;
}

// ---------------------------------------------------------------- merging on reload

TEST_F(NSFileSystemTest, ReloadKeepsUnchangedItemsAndDropsMetadataOfChangedOnes)
{
    // Four states to merge: unchanged, grown, same size with a new time, and removed.
    Write(P("same.jpg"), "same");
    Write(P("grown.jpg"), "small");
    Write(P("touched.jpg"), "t");
    Write(P("gone.jpg"), "g");
    // A known time, so the later change by one second is a change of time alone.
    SetMtime(P("touched.jpg"), 1000000000);
    TIntf<IFSItem> folder = Item(QString());
    folder->LoadFiles();
    TIntf<IFSItem> same = Item("same.jpg"), grown = Item("grown.jpg"), touched = Item("touched.jpg");
    TIntf<IFSItem> gone = Item("gone.jpg");
    TIntf<TFakeMeta> metaSame(new TFakeMeta), metaGrown(new TFakeMeta), metaTouched(new TFakeMeta);
    same->SetMeta(metaSame);
    grown->SetMeta(metaGrown);
    touched->SetMeta(metaTouched);
    // One log per item and one for the folder, since removal events go to the removed item itself.
    TEventLog folderLog, sameLog, grownLog, touchedLog, goneLog;
    folderLog.Listen(folder.get());
    sameLog.Listen(same.get());
    grownLog.Listen(grown.get());
    touchedLog.Listen(touched.get());
    goneLog.Listen(gone.get());

    // The new content is 15 bytes, the size checked after the reload.
    Write(P("grown.jpg"), "much larger now");
    SetMtime(P("touched.jpg"), 1000000001);
    ASSERT_TRUE(QFile::remove(P("gone.jpg")));
    Write(P("new.png"), "n");
    // ReloadFiles compares the disk with the loaded list and merges instead of rebuilding the
    // list.
    folder->ReloadFiles();

    EXPECT_EQ(NamesOf(folder->GetFiles()), QStringList({"grown.jpg", "new.png", "same.jpg", "touched.jpg"}));
    // Unchanged entries keep the same item objects, so references taken before the reload stay
    // valid.
    EXPECT_EQ(folder->FindChild(QStringLiteral("same.jpg")).get(), same.get());
    EXPECT_EQ(folder->FindChild(QStringLiteral("grown.jpg")).get(), grown.get());
    EXPECT_EQ(same->GetMeta().get(), static_cast<IQvMeta *>(metaSame.get()));
    // The unchanged item keeps its record and is sent no events at all.
    EXPECT_TRUE(sameLog.events.empty());
    EXPECT_FALSE(grown->GetMeta());
    EXPECT_EQ(grown->GetSize(), 15);
    // A changed item loses its record and gets the meta text event, then the meta thumb event.
    EXPECT_EQ(grownLog.Codes(), (std::vector<int>{feMetaTextChanged, feMetaThumbChanged}));
    EXPECT_FALSE(touched->GetMeta());
    EXPECT_EQ(touched->GetModified(), FileTimeFromUnixNs(1000000001, 0));
    EXPECT_EQ(touchedLog.Codes(), (std::vector<int>{feMetaTextChanged, feMetaThumbChanged}));
    // Dropping the record also removes the item's listener from it.
    EXPECT_EQ(metaGrown->Listeners(), 0u) << "the dropped record is no longer listened to";
    EXPECT_EQ(goneLog.Codes(), (std::vector<int>{feFileRemoved}));
    EXPECT_FALSE(gone->GetParent());
    // The folder hears only the addition of new.png; the removal of gone.jpg goes to gone.jpg,
    // which is detached.
    ASSERT_EQ(folderLog.events.size(), 1u);
    EXPECT_EQ(folderLog.events[0], std::make_pair(int(feFileAdded), QStringLiteral("new.png")));
}

TEST_F(NSFileSystemTest, ReloadFollowsAFileThatBecameAFolder)
{
    Write(P("thing"), "file");
    TIntf<IFSItem> folder = Item(QString());
    folder->LoadFolders();
    folder->LoadFiles();
    // The file is replaced on disk by a folder of the same name; both lists are reloaded, and the
    // name moves from the file list to the folder list.
    ASSERT_TRUE(QFile::remove(P("thing")));
    ASSERT_TRUE(QDir().mkpath(P("thing")));
    folder->ReloadFolders();
    folder->ReloadFiles();
    EXPECT_EQ(NamesOf(folder->GetFolders()), QStringList({"thing"}));
    EXPECT_EQ(NamesOf(folder->GetFiles()), QStringList());
}

// ---------------------------------------------------------------- rename

TEST_F(NSFileSystemTest, RenameNeverReplacesAndRefusesNamesUsersCannotGive)
{
    Write(P("a.txt"), "a");
    Write(P("b.txt"), "b");
    struct Case {
        QString name;
        QString error;
    };
    // Refused names: an existing name (a rename never replaces), empty, ".", "..", a slash, and
    // the characters '?' and ':'. The message appends "." after the name, so "." reads "..".
    const Case refused[] = {
        {QStringLiteral("b.txt"), QStringLiteral("EFSysRenameError: Unable to rename b.txt.")},
        {QString(), QStringLiteral("EFSysRenameError: Unable to rename .")},
        {QStringLiteral("."), QStringLiteral("EFSysRenameError: Unable to rename ..")},
        {QStringLiteral(".."), QStringLiteral("EFSysRenameError: Unable to rename ...")},
        {QStringLiteral("x/y.txt"), QStringLiteral("EFSysRenameError: Unable to rename x/y.txt.")},
        {QStringLiteral("what?.txt"), QStringLiteral("EFSysRenameError: Unable to rename what?.txt.")},
        {QStringLiteral("c:d.txt"), QStringLiteral("EFSysRenameError: Unable to rename c:d.txt.")},
    };
    TIntf<IFSItem> a = Item("a.txt");
    for (const Case &c : refused) {
        EXPECT_EQ(ErrorOf([&] { a->Rename(c.name); }), c.error) << c.name.toStdString();
        // After every refusal both files keep their content and the item keeps its name.
        EXPECT_EQ(ReadAll(P("a.txt")), QByteArray("a"));
        EXPECT_EQ(ReadAll(P("b.txt")), QByteArray("b"));
        EXPECT_EQ(a->GetFileName(), QStringLiteral("a.txt"));
    }
    // No temporary or partly renamed entry is left behind.
    EXPECT_EQ(TreeOf(tree), QStringList({"a.txt", "b.txt"}));
}

TEST_F(NSFileSystemTest, RenameMovesTheItemToItsNewNameAndType)
{
    Write(P("a.txt"), "a");
    Write(P("B.TXT"), "B");
    TIntf<IFSItem> folder = Item(QString());
    folder->LoadFiles();
    TIntf<IFSItem> a = Item("a.txt");
    // The extension changes, so the file type and faImage are worked out again from the new name.
    a->Rename(QStringLiteral("b.jpg"));
    EXPECT_EQ(a->GetFileName(), QStringLiteral("b.jpg"));
    EXPECT_EQ(a->GetPath(), P("b.jpg"));
    EXPECT_EQ(a->GetFileType(), FileTypeOfExtension(QStringLiteral("jpg")));
    EXPECT_TRUE(a->GetAttributes(faImage));
    // The renamed item stays in the loaded list under its new name.
    EXPECT_EQ(NamesOf(folder->GetFiles()), QStringList({"b.jpg", "B.TXT"}));
    EXPECT_EQ(ReadAll(P("b.jpg")), QByteArray("a"));
    // Only the case differs: a name of its own on the disk.
    TIntf<IFSItem> upper = Item("B.TXT");
    // "b.txt" is free at this point, so this is a case-only rename of B.TXT.
    upper->Rename(QStringLiteral("b.txt"));
    EXPECT_EQ(TreeOf(tree), QStringList({"b.jpg", "b.txt"}));
}

TEST_F(NSFileSystemTest, RenamedFolderKeepsItsLoadedChildrenUsable)
{
    Write(P("Trips/day1.jpg"), "day one");
    Write(P("Trips/Deep/day2.jpg"), "day two");
    TIntf<IFSItem> trips = Item("Trips");
    trips->LoadFolders();
    trips->LoadFiles();
    TIntf<IFSItem> day1 = Item("Trips/day1.jpg");
    TIntf<IFSItem> deep = Item("Trips/Deep");

    // Loaded children, including the not yet file-loaded Deep, have their paths rebuilt under the
    // new folder name.
    trips->Rename(QStringLiteral("Journeys"));
    EXPECT_EQ(day1->GetPath(), P("Journeys/day1.jpg"));
    EXPECT_EQ(deep->GetPath(), P("Journeys/Deep"));
    // The stream opens the file at its new disk path, not at the old one.
    TStreamPtr in = day1->OpenStream(smRead);
    QByteArray content(7, '\0');
    in->ReadBuffer(content.data(), 7);
    EXPECT_EQ(content, QByteArray("day one"));
    deep->LoadFiles();
    ASSERT_EQ(NamesOf(deep->GetFiles()), QStringList({"day2.jpg"}));
    EXPECT_EQ(deep->GetFiles()->Item(0)->GetPath(), P("Journeys/Deep/day2.jpg"));
    // FindItem by the new path returns the very object held in Deep's list.
    EXPECT_EQ(fs->FindItem(P("Journeys/Deep/day2.jpg")).get(), deep->GetFiles()->Item(0));
}

// ---------------------------------------------------------------- delete

TEST_F(NSFileSystemTest, DeleteWithUndoSendsTheFileToTheHomeTrash)
{
    Write(P("old.jpg"), "old");
    TIntf<IFSItem> folder = Item(QString());
    folder->LoadFiles();
    TIntf<IFSItem> old = Item("old.jpg");
    TEventLog log;
    log.Listen(old.get());
    // Delete(true) sends the file to the trash instead of unlinking it.
    old->Delete(true);

    EXPECT_FALSE(QFileInfo::exists(P("old.jpg")));
    const QString trash = home.DataHome() + QStringLiteral("/Trash");
    const QStringList trashed = TreeOf(trash + QStringLiteral("/files"));
    ASSERT_EQ(trashed.size(), 1);
    // Only the start of the name is checked, so the trash may give the entry a different tail.
    EXPECT_TRUE(trashed[0].startsWith(QStringLiteral("old.jpg"))) << trashed[0].toStdString();
    EXPECT_EQ(ReadAll(trash + QStringLiteral("/files/") + trashed[0]), QByteArray("old"));
    // Each trashed entry has a matching .trashinfo file in the layout of the freedesktop trash:
    // the header, the original path percent-encoded with '/' kept, and a deletion date.
    const QByteArray info = ReadAll(trash + QStringLiteral("/info/") + trashed[0] + QStringLiteral(".trashinfo"));
    EXPECT_TRUE(info.startsWith("[Trash Info]\n")) << info.constData();
    EXPECT_TRUE(info.contains("Path=" + QUrl::toPercentEncoding(P("old.jpg"), "/"))) << info.constData();
    EXPECT_TRUE(info.contains("DeletionDate=")) << info.constData();
    EXPECT_EQ(NamesOf(folder->GetFiles()), QStringList());
    EXPECT_EQ(log.Codes(), (std::vector<int>{feFileRemoved}));
}

TEST_F(NSFileSystemTest, DeleteWithUndoTrashesANameThatIsNotUtf8)
{
    // The path is built as raw bytes with a byte that is not valid UTF-8, so it never passes
    // through a QString.
    const QByteArray path = QFile::encodeName(tree) + "/caf\xe9.jpg";
    // O_EXCL makes sure this file is new.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    TIntf<IFSItem> folder = Item(QString());
    folder->LoadFiles();
    ASSERT_EQ(folder->GetFiles()->Count(), 1);
    TIntf<IFSItem> item(folder->GetFiles()->Item(0));
    // NativePath must give back the exact bytes found on the disk, not a re-encoded form of the
    // text.
    ASSERT_EQ(dynamic_cast<TNSFSItem *>(item.get())->NativePath(), path);
    item->Delete(true);
    EXPECT_NE(::access(path.constData(), F_OK), 0);
    EXPECT_EQ(folder->GetFiles()->Count(), 0);
    const QByteArray trash = QFile::encodeName(home.DataHome()) + "/Trash";
    // The trashed file and its info file keep the original bytes in their names.
    EXPECT_EQ(::access((trash + "/files/caf\xe9.jpg").constData(), F_OK), 0);
    EXPECT_EQ(::access((trash + "/info/caf\xe9.jpg.trashinfo").constData(), F_OK), 0);
}

// Names that are no UTF-8 and differ in one byte are two items, each found
// by its own text and acting on its own bytes only.
TEST_F(NSFileSystemTest, NamesThatAreNoUtf8StayDistinctItems)
{
    const QByteArray dir = NativeNames::Encode(tree);
    const struct {
        QByteArray name;
        QByteArray content;
    } files[] = {{"p\xe9.jpg", "e9"}, {"p\xe8.jpg", "e8"}, {"p\xef\xbf\xbd.jpg", "replacement char"}};
    for (const auto &f : files) {
        const int fd = ::open((dir + '/' + f.name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, f.content.constData(), size_t(f.content.size())), f.content.size());
        ::close(fd);
    }
    TIntf<IFSItem> folder = Item(QString());
    folder->LoadFiles();
    ASSERT_EQ(folder->GetFiles()->Count(), 3);
    for (const auto &f : files) {
        // Each text found by decoding must lead back, through FindItem, to the item whose native
        // path is the original bytes.
        const QString name = NativeNames::Decode(f.name);
        TIntf<IFSItem> item = Item(name);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->GetFileName(), name);
        EXPECT_EQ(dynamic_cast<TNSFSItem *>(item.get())->NativePath(), dir + '/' + f.name);
        TStreamPtr in = item->OpenStream(smRead);
        char buf[64] = {};
        const qint64 n = in->Read(buf, sizeof buf);
        EXPECT_EQ(QByteArray(buf, int(n)), f.content) << f.content.constData();
        // The first stream is closed before the same file is opened again by its path text.
        in.reset();
        TStreamPtr byPath = fs->OpenStream(item->GetPath(), smRead);
        EXPECT_EQ(QByteArray(buf, int(byPath->Read(buf, sizeof buf))), f.content);
    }
    // A rename and a delete touch their own file only.
    Item(NativeNames::Decode("p\xe9.jpg"))->Rename(NativeNames::Decode("q\xe9.jpg"));
    EXPECT_EQ(::access((dir + "/q\xe9.jpg").constData(), F_OK), 0);
    EXPECT_EQ(::access((dir + "/p\xe8.jpg").constData(), F_OK), 0);
    Item(NativeNames::Decode("p\xe8.jpg"))->Delete(false);
    EXPECT_NE(::access((dir + "/p\xe8.jpg").constData(), F_OK), 0);
    EXPECT_EQ(::access((dir + "/q\xe9.jpg").constData(), F_OK), 0);
    EXPECT_EQ(::access((dir + "/p\xef\xbf\xbd.jpg").constData(), F_OK), 0);
    // A text with no exact bytes names nothing, not the nearest file.
    EXPECT_THROW(Item(QString(QChar(0xD800)) + ".jpg"), EFSysInvalidPath);
    EXPECT_THROW(fs->OpenStream(tree + "/p" + QChar(0xDCC3) + QChar(0xDCA9), smRead), EFOpenError);
    ::unlink((dir + "/q\xe9.jpg").constData()); // beyond the reach of Qt's clean-up
}

TEST_F(NSFileSystemTest, PermanentDeleteRemovesAFolderButNoLinkTarget)
{
    Write(P("outside/keep.jpg"), "keep");
    Write(P("doomed/a.jpg"), "a");
    Write(P("doomed/inner/b.jpg"), "b");
    Symlink(P("outside"), P("doomed/inner/link"));
    TIntf<IFSItem> doomed = Item("doomed");
    // Delete(false) removes the folder tree for good, with nothing sent to the trash.
    doomed->Delete(false);
    EXPECT_FALSE(QFileInfo::exists(P("doomed")));
    // The link inside is removed as a link; the folder it points to keeps its content.
    EXPECT_EQ(ReadAll(P("outside/keep.jpg")), QByteArray("keep"));
    EXPECT_FALSE(doomed->GetParent());
    EXPECT_FALSE(QDir(home.DataHome() + QStringLiteral("/Trash/files")).exists())
        << "nothing went to the trash";
}

TEST_F(NSFileSystemTest, FailedDeleteIsReportedAndTheItemStays)
{
    Write(P("vanishing.jpg"), "v");
    TIntf<IFSItem> folder = Item(QString());
    folder->LoadFiles();
    TIntf<IFSItem> item = Item("vanishing.jpg");
    // The file is removed behind the item's back, so every delete that follows fails.
    ASSERT_TRUE(QFile::remove(P("vanishing.jpg")));
    // Both modes report the same error, and the item stays in the loaded list.
    for (const bool undo : {false, true}) {
        EXPECT_EQ(ErrorOf([&] { item->Delete(undo); }),
                  QStringLiteral("EFSysDeleteError: Unable to delete %1").arg(P("vanishing.jpg")));
        EXPECT_EQ(NamesOf(folder->GetFiles()), QStringList({"vanishing.jpg"}));
    }
}

TEST_F(NSFileSystemTest, DeleteItemsEmptiesTheListAlsoAfterAFailure)
{
    Write(P("one.jpg"), "1");
    Write(P("two.jpg"), "2");
    Write(P("three.jpg"), "3");
    TIntf<IFSItem> folder = Item(QString());
    folder->LoadFiles(); // one.jpg is in the tree, the others only on the disk
    // The middle path is missing.
    QStringList paths{P("one.jpg"), P("missing.jpg"), P("two.jpg")};
    // The missing path throws, and the list of paths is emptied anyway.
    EXPECT_EQ(ErrorOf([&] { fs->DeleteItems(paths, false); }),
              QStringLiteral("EFSysDeleteError: Unable to delete %1").arg(P("missing.jpg")));
    EXPECT_TRUE(paths.isEmpty());
    // one.jpg is gone but two.jpg is still there: the batch stops at the first failure.
    EXPECT_EQ(TreeOf(tree), QStringList({"three.jpg", "two.jpg"}));
    EXPECT_EQ(NamesOf(folder->GetFiles()), QStringList({"three.jpg", "two.jpg"}));

    paths = QStringList{P("two.jpg"), P("three.jpg")};
    // Both remaining files go to the trash, where RecycleBinCount sees two entries.
    fs->DeleteItems(paths, true);
    EXPECT_TRUE(paths.isEmpty());
    EXPECT_EQ(TreeOf(tree), QStringList());
    EXPECT_EQ(TreeOf(home.DataHome() + QStringLiteral("/Trash/files")).size(), 2);
    EXPECT_EQ(fs->RecycleBinCount(), 2);
    // Gives, in input order, the trash path for each original path, or an empty text for a path
    // that is not in the trash.
    const QStringList inBin = fs->RecycledPaths({P("two.jpg"), P("one.jpg")});
    EXPECT_EQ(inBin.size(), 2);
    EXPECT_EQ(TTestHome::ReadFile(inBin.value(0)), QByteArray("2"));
    EXPECT_EQ(inBin.value(1), QString()) << "deleted for good";
    // Emptying clears both the files and the info folders.
    fs->EmptyRecycleBin();
    EXPECT_EQ(fs->RecycleBinCount(), 0);
    EXPECT_EQ(TreeOf(home.DataHome() + QStringLiteral("/Trash/files")), QStringList());
    EXPECT_EQ(TreeOf(home.DataHome() + QStringLiteral("/Trash/info")), QStringList());
}

TEST_F(NSFileSystemTest, ATrashThatCannotBeEmptiedIsReported)
{
    // One of ours is in the trash, whose "files" then becomes a link.
    Write(P("keep.jpg"), "ours");
    QStringList paths{P("keep.jpg")};
    fs->DeleteItems(paths, true);
    ASSERT_EQ(fs->RecycleBinCount(), 1);
    Write(P("elsewhere/keep.jpg"), "keep");
    // The trash's files folder is replaced by a link to a folder outside the trash.
    ASSERT_TRUE(QDir(home.DataHome() + QStringLiteral("/Trash/files")).removeRecursively());
    Symlink(P("elsewhere"), home.DataHome() + QStringLiteral("/Trash/files"));
    // Emptying reports an error instead of deleting through the link, and the linked folder's file
    // survives.
    EXPECT_EQ(ErrorOf([&] { fs->EmptyRecycleBin(); }), QStringLiteral("EFSysError: Could not empty the recycle bin."));
    EXPECT_EQ(ReadAll(P("elsewhere/keep.jpg")), QByteArray("keep"));
}

// ---------------------------------------------------------------- create

TEST_F(NSFileSystemTest, CreateFolderAddsItOnceAndRefusesExistingOrBadNames)
{
    TIntf<IFSItem> folder = Item(QString());
    folder->LoadFolders();
    TEventLog log;
    log.Listen(folder.get());
    // The new folder is added to the loaded list, and the folder sends one feFolderAdded with its
    // name.
    TIntf<IFSItem> made = folder->CreateFolder(QStringLiteral("Trips"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetPath(), P("Trips"));
    EXPECT_TRUE(made->GetAttributes(faFolder));
    EXPECT_TRUE(QFileInfo(P("Trips")).isDir());
    EXPECT_EQ(log.events, (std::vector<std::pair<int, QString>>{{feFolderAdded, "Trips"}}));

    // An existing name, an empty name, "..", a slash and '*' are all refused. The message shows
    // P(n), so the empty name appears as the tree path with a trailing slash.
    for (const char *name : {"Trips", "", "..", "a/b", "x*y"}) {
        const QString n = QString::fromLatin1(name);
        EXPECT_EQ(ErrorOf([&] { folder->CreateFolder(n); }),
                  QStringLiteral("EFSysMkDirError: Unable to create folder %1.").arg(P(n)))
            << name;
    }
    EXPECT_EQ(NamesOf(folder->GetFolders()), QStringList({"Trips"}));
    // No event and no entry on the disk come from any refused name.
    EXPECT_EQ(log.events.size(), 1u) << "the tree is unchanged";
    EXPECT_EQ(TreeOf(tree), QStringList({"Trips"}));
}

TEST_F(NSFileSystemTest, CreateFileMakesANewFileItemWithItsFinalSize)
{
    TIntf<IFSItem> folder = Item(QString());
    folder->LoadFiles();
    {
        // Content goes to a hidden temporary file; the name appears in the folder and in the list
        // only on Commit.
        TStreamPtr out = folder->CreateFile(QStringLiteral("new.jpg"));
        out->WriteBuffer("hello world", 11);
        EXPECT_FALSE(QFileInfo::exists(P("new.jpg"))) << "the name appears only with the whole file";
        EXPECT_EQ(NamesOf(folder->GetFiles()), QStringList());
        out->Commit();
    }
    EXPECT_EQ(NamesOf(folder->GetFiles()), QStringList({"new.jpg"}));
    EXPECT_EQ(ReadAll(P("new.jpg")), QByteArray("hello world"));
    EXPECT_EQ(Item("new.jpg")->GetSize(), 11) << "closing refreshed the item";
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(P("new.jpg")).constData(), &st), 0);
    // A new file gets 0666 minus the current umask; with umask 022 that is 0644.
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~FileCopy::CurrentUmask());

    // Never committed (a failed copy): nothing appears, no temporary stays.
    {
        // The stream is destroyed without Commit; the final tree shows neither half.jpg nor a
        // temporary.
        TStreamPtr out = folder->CreateFile(QStringLiteral("half.jpg"));
        out->WriteBuffer("half", 4);
    }
    // A file made under the name meanwhile is never replaced.
    {
        TStreamPtr out = folder->CreateFile(QStringLiteral("race.jpg"));
        out->WriteBuffer("late", 4);
        // The name is taken on the disk after the stream was opened.
        Write(P("race.jpg"), "first");
        // Commit throws instead of replacing the file; only the class name before ':' is compared.
        EXPECT_EQ(ErrorOf([&] { out->Commit(); }).section(':', 0, 0), QStringLiteral("EWriteError"));
    }
    EXPECT_EQ(ReadAll(P("race.jpg")), QByteArray("first"));
    EXPECT_EQ(TreeOf(tree), QStringList({"new.jpg", "race.jpg"}));
    // A name with a slash is refused by CreateFile itself, before any stream exists.
    EXPECT_EQ(ErrorOf([&] { folder->CreateFile(QStringLiteral("bad/name")); }).section(':', 0, 0),
              QStringLiteral("EFCreateError"));
}

TEST_F(NSFileSystemTest, OverwriteKeepsTheOldFileUnlessCommitted)
{
    Write(P("photo.jpg"), "OLD CONTENT");
    // Mode 0640 (owner read and write, group read), which the committed overwrite must keep.
    ASSERT_TRUE(QFile::setPermissions(P("photo.jpg"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    TIntf<IFSItem> folder = Item(QString());
    folder->LoadFiles();
    TIntf<IFSItem> photo = Item("photo.jpg");
    TIntf<TFakeMeta> meta(new TFakeMeta);
    photo->SetMeta(meta);

    // Destroyed without Commit: the old content stays, no temporary is left.
    {
        TStreamPtr out = folder->CreateFile(QStringLiteral("photo.jpg"));
        out->WriteBuffer("NEW", 3);
        // While the stream is open the old content is still the file's content.
        EXPECT_EQ(ReadAll(P("photo.jpg")), QByteArray("OLD CONTENT"));
    }
    EXPECT_EQ(ReadAll(P("photo.jpg")), QByteArray("OLD CONTENT"));
    EXPECT_EQ(TreeOf(tree), QStringList({"photo.jpg"}));
    EXPECT_TRUE(photo->GetMeta()) << "nothing changed, the metadata still fits";

    // A write that fails (the file-size limit) leaves the old file too.
    {
        struct rlimit old;
        // The old limit and SIGXFSZ handler are saved so they can be restored; ignoring the signal
        // makes a write past the limit fail with an error instead of ending the process.
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        // A 4096-byte limit against an 8192-byte write makes the write fail partway.
        small.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        QString error;
        {
            TStreamPtr out = folder->CreateFile(QStringLiteral("photo.jpg"));
            const QByteArray big(8192, 'x');
            error = ErrorOf([&] {
                out->WriteBuffer(big.constData(), big.size());
                out->Commit();
            });
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(error, QStringLiteral("EWriteError: Stream write error"));
    }
    EXPECT_EQ(ReadAll(P("photo.jpg")), QByteArray("OLD CONTENT"));
    EXPECT_EQ(TreeOf(tree), QStringList({"photo.jpg"}));

    // Committed: the new content, the old mode, a refreshed item, and the
    // record moved to the new content (its texts follow a save).
    TIntf<TFakeMeta> moved(new TFakeMeta);
    // The record should move to moved once the new content is committed.
    meta->rekeyTo = moved;
    {
        TStreamPtr out = folder->CreateFile(QStringLiteral("photo.jpg"));
        out->WriteBuffer("NEW", 3);
        out->Commit();
    }
    EXPECT_EQ(ReadAll(P("photo.jpg")), QByteArray("NEW"));
    EXPECT_EQ(TreeOf(tree), QStringList({"photo.jpg"}));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(P("photo.jpg")).constData(), &st), 0);
    // The replacement keeps the old file's 0640 rather than the umask-based mode of a new file.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(photo->GetSize(), 3);
    // Rekey was handed the new content, "NEW", to read.
    EXPECT_EQ(meta->rekeyedFrom, QByteArray("NEW"));
    EXPECT_EQ(photo->GetMeta().get(), static_cast<IQvMeta *>(moved.get()));

    // Changed in place, and a record that cannot follow: it is dropped, for
    // it described the old content.
    moved->rekeyFails = true;
    {
        // smReadWrite changes the file in place; when the stream closes, the rekey throws, and the
        // item ends with no record.
        TStreamPtr out = photo->OpenStream(smReadWrite);
        out->WriteBuffer("N", 1);
    }
    EXPECT_FALSE(photo->GetMeta());
}

TEST_F(NSFileSystemTest, OverwriteThroughALinkReplacesItsTargetAndKeepsTheLink)
{
    Write(P("real.jpg"), "old");
    Symlink(P("real.jpg"), P("alias.jpg"));
    {
        // CreateFile is given the link's name; on commit the target's content is replaced and the
        // link itself stays a link.
        TStreamPtr out = Item(QString())->CreateFile(QStringLiteral("alias.jpg"));
        out->WriteBuffer("new", 3);
        out->Commit();
    }
    EXPECT_TRUE(QFileInfo(P("alias.jpg")).isSymLink());
    EXPECT_EQ(ReadAll(P("real.jpg")), QByteArray("new"));
}

TEST_F(NSFileSystemTest, StreamModesReadReplaceAndChangeInPlace)
{
    Write(P("data.bin"), "0123456789");
    TIntf<IFSItem> item = Item("data.bin");
    {
        TStreamPtr in = item->OpenStream(smRead);
        EXPECT_EQ(in->Size(), 10);
        in->SetPosition(4);
        char buf[3];
        in->ReadBuffer(buf, 3);
        EXPECT_EQ(QByteArray(buf, 3), QByteArray("456"));
        // A read stream refuses writes with EWriteError.
        EXPECT_EQ(ErrorOf([&] { in->WriteBuffer("x", 1); }), QStringLiteral("EWriteError: Stream write error"));
    }
    {
        // smReadWrite writes at the position without truncating: "0123456789" with "ab" at 2
        // becomes "01ab456789".
        TStreamPtr rw = item->OpenStream(smReadWrite);
        rw->SetPosition(2);
        rw->WriteBuffer("ab", 2);
    }
    EXPECT_EQ(ReadAll(P("data.bin")), QByteArray("01ab456789"));
    {
        // smWrite replaces the whole content on Commit, so "short" leaves 5 bytes and the item's
        // size follows.
        TStreamPtr w = item->OpenStream(smWrite);
        w->WriteBuffer("short", 5);
        w->Commit();
    }
    EXPECT_EQ(ReadAll(P("data.bin")), QByteArray("short"));
    EXPECT_EQ(item->GetSize(), 5);

    // The file system opens paths it knows and paths it does not.
    {
        // The file system opens a path for writing even when no item exists for it yet.
        TStreamPtr w = fs->OpenStream(P("fresh.txt"), smWrite);
        w->WriteBuffer("fresh", 5);
        w->Commit();
    }
    EXPECT_EQ(ReadAll(P("fresh.txt")), QByteArray("fresh"));
    EXPECT_EQ(ErrorOf([&] { fs->OpenStream(P("absent.txt"), smRead); }).section(':', 0, 0),
              QStringLiteral("EFOpenError"));
}

TEST_F(NSFileSystemTest, StreamsReadRegularFilesOnlyAndNeverWaitOnAFifo)
{
    Write(P("pic.jpg"), "picture");
    // QFile::link makes a symbolic link, which a stream reads like its target.
    ASSERT_TRUE(QFile::link(P("pic.jpg"), P("link.jpg")));
    ASSERT_TRUE(MakeFifo(P("y.jpg")));
    // A link to /dev/zero, a character device, which is never a regular file.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), P("z.jpg")));

    // A link to a picture is read like the picture.
    {
        TStreamPtr in = Item("link.jpg")->OpenStream(smRead);
        char buf[7];
        in->ReadBuffer(buf, 7);
        EXPECT_EQ(QByteArray(buf, 7), QByteArray("picture"));
    }
    for (const char *name : {"y.jpg", "z.jpg"}) {
        SCOPED_TRACE(name);
        TIntf<IFSItem> item = Item(name);
        ASSERT_TRUE(item);
        for (TStreamMode mode : {smRead, smReadWrite}) {
            QString error;
            // The guard is given the fifo's path and must report that the open returned without
            // blocking on it; both read and read-write opens are refused.
            EXPECT_TRUE(EndsWithoutWaitingOnFifos([&] { error = ErrorOf([&] { item->OpenStream(mode); }); },
                                                  {P("y.jpg")}));
            EXPECT_EQ(error, QStringLiteral("EFOpenError: Cannot open file \"%1\". It is not a regular file.").arg(P(name)));
        }
    }
}

// ---------------------------------------------------------------- copy and move

TEST_F(NSFileSystemTest, CopyOfAFileLargerThan4GiBIsNotTruncated)
{
    const QString src = P("from/big.raw");
    Write(src, QByteArray());
    // 5 GiB plus 123 bytes; tailAt is 10 bytes before the end, so the 9 tail bytes end one byte
    // short of it.
    const qint64 size = (qint64(5) << 30) + 123;
    const qint64 tailAt = size - 10;
    {
        const int fd = ::open(QFile::encodeName(src).constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The file is extended sparsely, then its head and tail are written; if any step fails the
        // test is skipped.
        const bool sparse = ::ftruncate(fd, size) == 0 && ::pwrite(fd, "TAILBYTES", 9, tailAt) == 9
                            && ::pwrite(fd, "HEAD", 4, 0) == 4;
        ::close(fd);
        if (!sparse)
            GTEST_SKIP() << "the file system refuses a 5 GiB sparse file";
    }
    ASSERT_TRUE(QDir().mkpath(P("to")));
    // An empty name keeps the source's name in the target folder.
    Item("from/big.raw")->CopyTo(Item("to").get(), QString());

    const QString dst = P("to/big.raw");
    EXPECT_EQ(QFileInfo(dst).size(), size);
    QFile f(dst);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(4), QByteArray("HEAD"));
    // At 4 GiB, inside the hole, the copy must hold zeros, and the tail must sit at its original
    // offset past 5 GiB.
    ASSERT_TRUE(f.seek(qint64(4) << 30));
    EXPECT_EQ(f.read(4), QByteArray(4, '\0'));
    ASSERT_TRUE(f.seek(tailAt));
    EXPECT_EQ(f.read(9), QByteArray("TAILBYTES"));
    EXPECT_EQ(Item("to/big.raw")->GetSize(), size);
    EXPECT_EQ(QFileInfo(src).size(), size) << "the source is untouched";
}

TEST_F(NSFileSystemTest, CopyingAFolderIntoItselfOrItsSubfolderIsRefusedBeforeAnyWrite)
{
    Write(P("A/one.jpg"), "1");
    Write(P("A/B/two.jpg"), "2");
    // A link that leads into A's subfolder by another path.
    Symlink(P("A/B"), P("intoB"));
    const QStringList before = TreeOf(tree);
    TIntf<IFSItem> a = Item("A");
    const QString self = QStringLiteral("EFSysCopyError: Can not copy file into its self.");
    const QString sub = QStringLiteral("EFSysCopyError: Can not copy file into a subfolder of its self.");
    struct Case {
        QString target;
        QString error;
    };
    // An empty target is the tree folder, where the copy would land on A itself because the name
    // stays.
    const Case cases[] = {
        {QStringLiteral("A"), self},
        {QString(), self}, // its own folder, same name
        {QStringLiteral("A/B"), sub},
        {QStringLiteral("intoB"), sub}, // the subfolder reached through a link
    };
    for (const Case &c : cases) {
        // CopyTo and MoveTo are both refused for each target, and the snapshot shows nothing was
        // written.
        EXPECT_EQ(ErrorOf([&] { a->CopyTo(Item(c.target).get(), QString()); }), c.error)
            << c.target.toStdString();
        EXPECT_EQ(ErrorOf([&] { a->MoveTo(Item(c.target).get(), QString()); }), c.error)
            << c.target.toStdString();
        EXPECT_EQ(TreeOf(tree), before) << "nothing was written for " << c.target.toStdString();
    }
}

TEST_F(NSFileSystemTest, CopyingAFileOntoItselfIsRefusedAndTheFileStays)
{
    Write(P("one.jpg"), "precious");
    // hard.jpg is a second name for the same file on the disk.
    ASSERT_EQ(::link(QFile::encodeName(P("one.jpg")).constData(), QFile::encodeName(P("hard.jpg")).constData()), 0);
    Symlink(P("one.jpg"), P("soft.jpg"));
    TIntf<IFSItem> folder = Item(QString());
    const QString self = QStringLiteral("EFSysCopyError: Can not copy file into its self.");
    // Refused: a copy into the file's own folder under its own name, a move onto its own name, a
    // copy onto its hard link, and a copy from a link onto its target.
    EXPECT_EQ(ErrorOf([&] { Item("one.jpg")->CopyTo(folder.get(), QString()); }), self);
    EXPECT_EQ(ErrorOf([&] { Item("one.jpg")->MoveTo(folder.get(), QStringLiteral("one.jpg")); }), self);
    EXPECT_EQ(ErrorOf([&] { Item("one.jpg")->CopyTo(folder.get(), QStringLiteral("hard.jpg")); }), self);
    EXPECT_EQ(ErrorOf([&] { Item("soft.jpg")->CopyTo(folder.get(), QStringLiteral("one.jpg")); }), self);
    // The file keeps its content and the link stays a link.
    EXPECT_EQ(ReadAll(P("one.jpg")), QByteArray("precious"));
    EXPECT_TRUE(QFileInfo(P("soft.jpg")).isSymLink());
    EXPECT_EQ(TreeOf(tree), QStringList({"hard.jpg", "one.jpg", "soft.jpg"}));
}

TEST_F(NSFileSystemTest, CopyAddsTheNewItemWithTheSourcesMetadata)
{
    Write(P("src/pic.jpg"), "picture");
    SetMtime(P("src/pic.jpg"), 1200000000);
    ASSERT_TRUE(QDir().mkpath(P("dst")));
    TIntf<IFSItem> dst = Item("dst");
    // dst is loaded, so the copy is announced with feFileAdded.
    dst->LoadFiles();
    TEventLog log;
    log.Listen(dst.get());
    TIntf<IFSItem> pic = Item("src/pic.jpg");
    TIntf<TFakeMeta> meta(new TFakeMeta);
    pic->SetMeta(meta);

    // The copy takes the given name, and the source keeps its place in the tree.
    pic->CopyTo(dst.get(), QStringLiteral("renamed.jpg"));
    EXPECT_EQ(ReadAll(P("dst/renamed.jpg")), QByteArray("picture"));
    EXPECT_EQ(ReadAll(P("src/pic.jpg")), QByteArray("picture"));
    TIntf<IFSItem> copy = Item("dst/renamed.jpg");
    // The copy gets the same record object as the source, not a new one.
    EXPECT_EQ(copy->GetMeta().get(), static_cast<IQvMeta *>(meta.get()));
    EXPECT_EQ(copy->GetSize(), 7);
    EXPECT_EQ(copy->GetModified(), FileTimeFromUnixNs(1200000000, 0)) << "the copy keeps the time";
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events[0], std::make_pair(int(feFileAdded), QStringLiteral("renamed.jpg")));
    EXPECT_TRUE(pic->GetParent()) << "a copy leaves the source in the tree";

    // Onto an existing file: replaced, with no temporary left.
    Write(P("dst/renamed.jpg"), "something else, longer");
    // Copying onto an existing file replaces its content with no temporary left.
    pic->CopyTo(dst.get(), QStringLiteral("renamed.jpg"));
    EXPECT_EQ(ReadAll(P("dst/renamed.jpg")), QByteArray("picture"));
    EXPECT_EQ(TreeOf(P("dst")), QStringList({"renamed.jpg"}));
    // The item for the copy found earlier reports the 7 bytes that were copied.
    EXPECT_EQ(copy->GetSize(), 7);
}

TEST_F(NSFileSystemTest, FolderCopyKeepsItsNameMergesAndCopiesLinksAsLinks)
{
    Write(P("Trips/a.jpg"), "a");
    Write(P("Trips/Deep/b.jpg"), "b");
    Write(P(".outside/x.jpg"), "x");
    // A link inside the folder to a hidden folder outside it.
    Symlink(P(".outside"), P("Trips/link"));
    // dst already has a Trips with an older a.jpg and an extra keep.jpg.
    Write(P("dst/Trips/a.jpg"), "old a");
    Write(P("dst/Trips/keep.jpg"), "keep");
    TIntf<IFSItem> dst = Item("dst");

    // A folder copy ignores the given name and keeps "Trips".
    Item("Trips")->CopyTo(dst.get(), QStringLiteral("IgnoredName"));
    // The folders merge: a.jpg is overwritten, keep.jpg stays, and the link is copied as a link
    // whose target is the same path.
    EXPECT_EQ(TreeOf(P("dst")), QStringList({"Trips", "Trips/Deep", "Trips/Deep/b.jpg", "Trips/a.jpg",
                                             "Trips/keep.jpg", "Trips/link"}));
    EXPECT_EQ(ReadAll(P("dst/Trips/a.jpg")), QByteArray("a"));
    EXPECT_EQ(ReadAll(P("dst/Trips/keep.jpg")), QByteArray("keep"));
    EXPECT_EQ(QFileInfo(P("dst/Trips/link")).symLinkTarget(), P(".outside"));
    EXPECT_EQ(NamesOf(dst->GetFolders()), QStringList({"Trips"}));
    // The source folder is unchanged by the copy.
    EXPECT_EQ(TreeOf(P("Trips")), QStringList({"Deep", "Deep/b.jpg", "a.jpg", "link"}));
}

TEST_F(NSFileSystemTest, MoveTakesTheItemAwayAndCarriesItsMetadata)
{
    Write(P("src/pic.jpg"), "picture");
    Write(P("src/Album/a.jpg"), "a");
    Write(P("dst/Album/b.jpg"), "b");
    TIntf<IFSItem> src = Item("src");
    src->LoadFolders();
    src->LoadFiles();
    TIntf<IFSItem> dst = Item("dst");
    TIntf<IFSItem> pic = Item("src/pic.jpg");
    TIntf<TFakeMeta> meta(new TFakeMeta);
    pic->SetMeta(meta);

    // An empty name keeps "pic.jpg" in dst.
    pic->MoveTo(dst.get(), QString());
    EXPECT_FALSE(QFileInfo::exists(P("src/pic.jpg")));
    EXPECT_EQ(ReadAll(P("dst/pic.jpg")), QByteArray("picture"));
    EXPECT_FALSE(pic->GetParent()) << "the moved item is detached";
    EXPECT_EQ(NamesOf(src->GetFiles()), QStringList());
    // The record travels with the moved file to the item at its new path.
    EXPECT_EQ(Item("dst/pic.jpg")->GetMeta().get(), static_cast<IQvMeta *>(meta.get()));

    // A folder merges into the folder of its name that is there.
    Item("src/Album")->MoveTo(dst.get(), QString());
    // Album's content merges into dst/Album, and the emptied src folder stays in place.
    EXPECT_EQ(TreeOf(tree), QStringList({"dst", "dst/Album", "dst/Album/a.jpg", "dst/Album/b.jpg",
                                         "dst/pic.jpg", "src"}));
    EXPECT_EQ(NamesOf(src->GetFolders()), QStringList());
}

TEST_F(NSFileSystemTest, CopyToAFolderOfAnotherKindGoesThroughStreams)
{
    // A stand-in for a stealth folder: a disk item would take the fast path,
    // so the target claims not to be on the disk.
    class TOtherFolder : public TNSFSItem {
    public:
        using TNSFSItem::TNSFSItem;
        // faDisk is masked out of the attributes, so the copy cannot treat this folder as a disk
        // folder.
        quint16 GetAttributes(quint16 mask) override { return TNSFSItem::GetAttributes(mask) & ~faDisk; }
    };
    Write(P("pic.jpg"), "through streams");
    ASSERT_TRUE(QDir().mkpath(P("other")));
    TNSFSItem *parent = dynamic_cast<TNSFSItem *>(Item(QString()).get());
    // The id list is tied to the parent's folder object and uses the file system as its source.
    auto id = std::make_unique<TIdList>(parent->GetFolderObject(), true, TIntf<IIdListSource>(fs.get()));
    // A single name element, "other", below the parent.
    id->Assign(TIdList::MakeId({QByteArrayView("other")}));
    // A folder object for the native bytes of the "other" path.
    TIntf<IInterface> folderObject(new TNSFolder(QFile::encodeName(P("other"))));
    TIntf<IFSItem> other(new TOtherFolder(parent, folderObject, std::move(id)));
    // The content must still arrive in the disk folder, written through streams.
    Item("pic.jpg")->CopyTo(other.get(), QString());
    EXPECT_EQ(ReadAll(P("other/pic.jpg")), QByteArray("through streams"));
    // The hand-built item is detached before the fixture closes the file system.
    other->Detach();
}
