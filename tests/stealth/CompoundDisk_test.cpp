/*
 * Exercises TCompoundDisk, the container file behind a stealth drive, through its public calls and
 * by reading and patching the raw file bytes. Each test builds a container in the fixture's home
 * folder with the shared helpers (CreateDisk, OpenDisk, ReadHeader, PatchValue). It then checks
 * the on-disk layout, password handling, refusal of damaged or foreign files, exclusive locking,
 * block allocation and the free list. Failures are compared as "ClassName: Message" strings
 * through Raised, so a change to an error class or its text shows up here. Many tests also assert
 * that a refused call leaves the file byte for byte as it was.
 */
#include "filesys/FSErrors.h"
#include "stealth/CompoundDisk.h"
#include "stealth/StealthErrors.h"

#include "stealth/ContainerCheck.h"
#include "tests/stealth/StealthTestSupport.h"
#include "tests/support/FifoGuard.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstddef>
#include <cstring>

using namespace StealthTest;

namespace {

// Runs `f` and answers the class name and message of what it raised.
template <class F>
QString Raised(F &&f)
{
    // Only Exception and its subclasses are turned into text; anything else that f throws leaves
    // this helper and fails the test on its own.
    try {
        f();
    } catch (const Exception &e) {
        return QString::fromLatin1(e.ClassName()) + QStringLiteral(": ") + e.Message();
    }
    // Returned when f finishes normally, so an expected refusal that did not happen shows up as a
    // mismatch against "nothing".
    return QStringLiteral("nothing");
}

// Gives each test its own TTestHome; PathOf joins a file name onto that home's path with a slash.
class CompoundDiskTest : public ::testing::Test {
protected:
    QString PathOf(const QString &name) const { return m_home.Path() + QLatin1Char('/') + name; }
    TTestHome m_home;
};

} // namespace

TEST_F(CompoundDiskTest, NewContainerHasTheDocumentedLayout)
{
    const QString path = PathOf(QStringLiteral("My.Private.spf"));
    TIntf<TCompoundDisk> disk = CreateDisk(path);
    // The root takes the container's file name up to the first dot: "My.Private.spf" gives "My".
    EXPECT_EQ(disk->RootName(), QStringLiteral("My"));

    const QByteArray bytes = ReadAll(path);
    // 2072 bytes is the whole file. BlockCount is 2, with block 0 holding the header and block 1
    // the root directory, so each block is 1036 bytes.
    ASSERT_EQ(bytes.size(), 2072);
    const TCompoundHeader h = ReadHeader(path);
    EXPECT_EQ(h.Version, 0x00010003u);
    EXPECT_EQ(bytes.mid(4, 4), QByteArray::fromHex("00437651"));
    EXPECT_EQ(h.BlockCount, 2);
    // FreeHead 0 means an empty free list; 0 can end a list because block 0 is the header and
    // never a data block.
    EXPECT_EQ(h.FreeHead, 0);
    // The root directory's content is 4 bytes, matching Used 4 in block 1's header below.
    EXPECT_EQ(h.Root.Size, 4);
    EXPECT_EQ(h.Root.FirstBlock, 1);
    EXPECT_EQ(h.Root.Flags, kEntryFolder);
    EXPECT_STREQ(h.Root.Name, "My");
    EXPECT_NE(h.Root.Created, 0);
    // OpenFlag stays 1 while the drive is open and goes back to 0 on Close, as the end of this
    // test checks.
    EXPECT_EQ(h.OpenFlag, 1);
    EXPECT_EQ(bytes.mid(kCompoundHeaderSize, kBlockSize - kCompoundHeaderSize),
              QByteArray(kBlockSize - kCompoundHeaderSize, '\0'))
        << "the rest of block 0 is never written";
    const TBlockHeader root = ReadBlockHeaderOf(path, 1);
    EXPECT_EQ(root.Sequence, 0);
    EXPECT_EQ(root.Used, 4);
    EXPECT_EQ(root.Next, 0);
    // CreateDisk stores kCheapKdf, and the parameters are read back out of the 64-byte password
    // field at bytes 16 to 79.
    EXPECT_EQ(PasswordFieldParams(h.Password), kCheapKdf);

    // The root directory holds a count of 0, though not in the clear.
    EXPECT_NE(bytes.mid(kBlockSize + kBlockHeaderSize, 4), QByteArray(4, '\0'));
    // Decrypted through the folder, the same 4 bytes read as an empty directory, and the checker
    // has nothing to report.
    EXPECT_TRUE(TTestFolder::Root(disk)->Entries().empty());
    EXPECT_TRUE(CheckContainer(*disk).empty());

    disk->Close();
    EXPECT_EQ(ReadHeader(path).OpenFlag, 0);
    // Closing rewrites the flag in place without growing the file.
    EXPECT_EQ(ReadAll(path).size(), 2072);
}

TEST_F(CompoundDiskTest, DefaultKeyDerivationIsStoredInTheField)
{
    const QString path = PathOf(QStringLiteral("Default.spf"));
    TIntf<TCompoundDisk> disk(new TCompoundDisk);
    // Create with only a path and a password picks kDefaultKdfParams; the value is checked in
    // memory, in the header field and again after reopening.
    disk->Create(path, QStringLiteral("pw"));
    EXPECT_EQ(disk->KdfParams(), kDefaultKdfParams);
    disk->Close();
    EXPECT_EQ(PasswordFieldParams(ReadHeader(path).Password), kDefaultKdfParams);
    TIntf<TCompoundDisk> again = OpenDisk(path);
    EXPECT_EQ(again->KdfParams(), kDefaultKdfParams);
}

TEST_F(CompoundDiskTest, ReopensWithTheRightPasswordOnly)
{
    const QString path = PathOf(QStringLiteral("Private.spf"));
    {
        // The block scope releases the drive, which closes it; the assert below relies on OpenFlag
        // being back at 0.
        TIntf<TCompoundDisk> disk = CreateDisk(path, QStringLiteral("Secret"));
        TTestFolder::Root(disk)->AddFile(QStringLiteral("a.jpg"), Pattern(3000, 1));
    }
    const QByteArray before = ReadAll(path);
    ASSERT_EQ(ReadHeader(path).OpenFlag, 0) << "released drives are closed";

    // The wrong passwords differ only in case, by a trailing space, or are empty. Each must be
    // refused the same way, leaving the drive unopened and the file unwritten.
    for (const QString &wrong : {QStringLiteral("secret"), QStringLiteral("Secret "), QString()}) {
        TIntf<TCompoundDisk> disk(new TCompoundDisk);
        EXPECT_EQ(Raised([&] { disk->Open(path, wrong); }),
                  QStringLiteral("EFSysInvalidPassword: Invalid Password."))
            << wrong.toStdString();
        EXPECT_FALSE(disk->IsOpen());
        EXPECT_EQ(ReadAll(path), before) << "a refused open writes nothing";
    }

    TIntf<TCompoundDisk> disk = OpenDisk(path, QStringLiteral("Secret"));
    EXPECT_EQ(ReadHeader(path).OpenFlag, 1);
    EXPECT_EQ(TTestFolder::Root(disk)->Content(QStringLiteral("a.jpg")), Pattern(3000, 1));
    // CheckPassword compares case-sensitively, as Open does.
    EXPECT_TRUE(disk->CheckPassword(QStringLiteral("Secret")));
    EXPECT_FALSE(disk->CheckPassword(QStringLiteral("SECRET")));
}

TEST_F(CompoundDiskTest, OpenRefusesWhatIsNotAContainerAndChangesNothing)
{
    const QString good = PathOf(QStringLiteral("Good.spf"));
    CreateDisk(good);
    const QByteArray container = ReadAll(good);

    struct TCase {
        const char *what;
        QByteArray bytes;
        QString expected;
    };
    // Copies the good container and overwrites it at offset with the given bytes, so each case
    // damages just one field.
    auto patched = [&](qint64 offset, const QByteArray &with) {
        QByteArray b = container;
        b.replace(offset, with.size(), with);
        return b;
    };
    // Copies the four bytes of v as they lie in memory.
    auto le32 = [](qint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    const QString invalid = QStringLiteral("EFOpenError: Invalid File Format");
    // Byte offset of the root entry inside the header, used below to reach its fields with
    // offsetof.
    const std::size_t root = offsetof(TCompoundHeader, Root);
    // Offset 0 holds the version, 4 the file ID, 16 to 79 the password field (byte 17 its cost,
    // per the case name), 80 BlockCount and 84 FreeHead. Files shorter than a header fail on the
    // read itself, hence the stream error. A free head or root first block of 2 equals BlockCount,
    // so it points past the last block.
    const TCase cases[] = {
        {"a text file", QByteArray(3000, 'x'), invalid},
        {"shorter than a header", QByteArray(100, '\0'), QStringLiteral("EReadError: Stream read error")},
        {"an empty file", QByteArray(), QStringLiteral("EReadError: Stream read error")},
        {"version 0x00010004", patched(0, le32(0x00010004)), invalid},
        {"another file ID", patched(4, le32(0x51764301)), QStringLiteral("EFOpenError: Invalid File ID")},
        {"block count 1", patched(80, le32(1)), invalid},
        {"block count negative", patched(80, le32(-5)), invalid},
        {"block count past 2 GB", patched(80, le32(kMaxBlockCount + 1)), invalid},
        {"free head past the blocks", patched(84, le32(2)), invalid},
        {"free head negative", patched(84, le32(-1)), invalid},
        {"root first block 0", patched(root + offsetof(TCompoundEntry, FirstBlock), le32(0)), invalid},
        {"root first block past the blocks", patched(root + offsetof(TCompoundEntry, FirstBlock), le32(2)), invalid},
        {"root size negative", patched(root, le32(-4)), invalid},
        {"root name without its NUL", patched(root + offsetof(TCompoundEntry, Name), QByteArray(kEntryNameSize, 'n')),
         invalid},
        {"scrypt cost of 2^30", patched(16 + 1, QByteArray(1, char(30))), invalid},
        {"a scrambled password of old", patched(16, QByteArray(64, char(0x5a))), invalid},
    };
    // Every case writes its bytes to the same Case.spf before trying to open it.
    for (const TCase &c : cases) {
        const QString path = PathOf(QStringLiteral("Case.spf"));
        WriteAll(path, c.bytes);
        TIntf<TCompoundDisk> disk(new TCompoundDisk);
        EXPECT_EQ(Raised([&] { disk->Open(path, QStringLiteral("pw")); }), c.expected) << c.what;
        EXPECT_FALSE(disk->IsOpen()) << c.what;
        EXPECT_EQ(ReadAll(path), c.bytes) << c.what << ": the file must stay as it was";
    }

    // A missing file is reported and is not created by the attempt.
    const QString missing = PathOf(QStringLiteral("Missing.spf"));
    TIntf<TCompoundDisk> disk(new TCompoundDisk);
    EXPECT_EQ(Raised([&] { disk->Open(missing, QStringLiteral("pw")); }),
              QStringLiteral("EFOpenError: Unable to Open") + missing);
    EXPECT_FALSE(QFile::exists(missing));
    // A folder path is refused with the same class and text.
    EXPECT_EQ(Raised([&] { disk->Open(m_home.Path(), QStringLiteral("pw")); }),
              QStringLiteral("EFOpenError: Unable to Open") + m_home.Path())
        << "a folder";
}

TEST_F(CompoundDiskTest, PreviousVersionOpensAndIsStampedCurrent)
{
    const QString path = PathOf(QStringLiteral("Old.spf"));
    CreateDisk(path);
    // Stamps the version field with the previous format's number. Opening accepts it and writes
    // the current number at once, before any close.
    PatchValue<quint32>(path, 0, kCompoundVersionPrevious);
    {
        TIntf<TCompoundDisk> disk = OpenDisk(path);
        const TCompoundHeader h = ReadHeader(path);
        EXPECT_EQ(h.Version, kCompoundVersion) << "stamped at once";
        EXPECT_EQ(h.OpenFlag, 1);
    }
    EXPECT_EQ(ReadHeader(path).Version, kCompoundVersion);
    EXPECT_EQ(ReadHeader(path).OpenFlag, 0);
}

TEST_F(CompoundDiskTest, ContainerLeftOpenOpensAgain)
{
    const QString path = PathOf(QStringLiteral("Crashed.spf"));
    CreateDisk(path);
    // Sets OpenFlag the way a drive that was never closed would leave it. The flag does not stop a
    // later open, and Close clears it again.
    PatchValue<quint8>(path, offsetof(TCompoundHeader, OpenFlag), 1);
    TIntf<TCompoundDisk> disk = OpenDisk(path);
    EXPECT_TRUE(disk->IsOpen());
    disk->Close();
    EXPECT_EQ(ReadHeader(path).OpenFlag, 0);
}

TEST_F(CompoundDiskTest, AnOpenContainerCannotBeOpenedOrReplacedAgain)
{
    const QString path = PathOf(QStringLiteral("Busy.spf"));
    TIntf<TCompoundDisk> first = CreateDisk(path);
    TIntf<TTestFolder> root = TTestFolder::Root(first);
    root->AddFile(QStringLiteral("keep.jpg"), Pattern(5000, 7));
    const QByteArray before = ReadAll(path);

    // flock belongs to the open file description, so this process is refused
    // like any other.
    TIntf<TCompoundDisk> second(new TCompoundDisk);
    EXPECT_EQ(Raised([&] { second->Open(path, QStringLiteral("pw")); }),
              QStringLiteral("EFOpenError: Unable to Open %1: another program is using it.").arg(path));
    EXPECT_EQ(ReadAll(path), before);

    TIntf<TCompoundDisk> replacement(new TCompoundDisk);
    // Create must see the lock before truncating: the file keeps its bytes, and the first drive
    // can still read keep.jpg.
    EXPECT_EQ(Raised([&] { replacement->Create(path, QStringLiteral("new"), kStealthFileId, kCheapKdf); }),
              QStringLiteral("EFCreateError: Cannot create file \"%1\". The file is in use.").arg(path));
    EXPECT_EQ(ReadAll(path), before) << "the open drive is not truncated";
    EXPECT_EQ(root->Content(QStringLiteral("keep.jpg")), Pattern(5000, 7));

    // The folder is dropped before the drive is closed; after that a new open can take the lock.
    root.reset();
    first->Close();
    TIntf<TCompoundDisk> later = OpenDisk(path);
    EXPECT_TRUE(later->IsOpen()) << "closing lets go of the lock";
}

TEST_F(CompoundDiskTest, CreateReplacesAFileThatIsNotInUse)
{
    const QString path = PathOf(QStringLiteral("Over.spf"));
    // A 50000-byte file that no drive holds is truncated and becomes a fresh two-block container.
    WriteAll(path, QByteArray(50000, 'z'));
    TIntf<TCompoundDisk> disk = CreateDisk(path);
    EXPECT_EQ(ReadAll(path).size(), 2072);
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0)
        << "a new container is private";
}

TEST_F(CompoundDiskTest, SetPasswordRewrapsTheSameKey)
{
    const QString path = PathOf(QStringLiteral("Change.spf"));
    {
        // SetPassword keeps the existing key and wraps it under the new password; the whole file
        // is compared before and after.
        TIntf<TCompoundDisk> disk = CreateDisk(path, QStringLiteral("old"));
        TTestFolder::Root(disk)->AddFile(QStringLiteral("x.png"), Pattern(9000, 3));
        const QByteArray before = ReadAll(path);
        disk->SetPassword(QStringLiteral("new"));
        const QByteArray after = ReadAll(path);
        // Only the password field changed: no block was encrypted anew.
        EXPECT_EQ(after.size(), before.size());
        // Any changed byte must lie in the password field, bytes 16 to 79.
        for (qsizetype i = 0; i < after.size(); ++i) {
            if (after[i] != before[i]) {
                ASSERT_TRUE(i >= 16 && i < 80) << "byte " << i << " changed";
            }
        }
        EXPECT_TRUE(disk->CheckPassword(QStringLiteral("new")));
        EXPECT_FALSE(disk->CheckPassword(QStringLiteral("old")));
    }
    // Once the drive is released, the old password is refused and the new one opens the same
    // content.
    TIntf<TCompoundDisk> refused(new TCompoundDisk);
    EXPECT_EQ(Raised([&] { refused->Open(path, QStringLiteral("old")); }),
              QStringLiteral("EFSysInvalidPassword: Invalid Password."));
    TIntf<TCompoundDisk> disk = OpenDisk(path, QStringLiteral("new"));
    EXPECT_EQ(TTestFolder::Root(disk)->Content(QStringLiteral("x.png")), Pattern(9000, 3));
}

TEST_F(CompoundDiskTest, PasswordsOfMoreThan64CharactersAreRefused)
{
    const QString path = PathOf(QStringLiteral("Long.spf"));
    // 64 characters is the longest password accepted; 65 is refused by every call that takes a
    // password.
    const QString max(64, QLatin1Char('p'));
    const QString over(65, QLatin1Char('p'));
    TIntf<TCompoundDisk> disk = CreateDisk(path, max);
    EXPECT_TRUE(disk->CheckPassword(max));
    EXPECT_EQ(Raised([&] { disk->SetPassword(over); }), QStringLiteral("Exception: Password Buffer too small"));
    EXPECT_EQ(Raised([&] { disk->CheckPassword(over); }), QStringLiteral("Exception: Password Buffer too small"));
    disk->Close();
    EXPECT_EQ(Raised([&] { OpenDisk(path, over); }), QStringLiteral("Exception: Password Buffer too small"));
    TIntf<TCompoundDisk> other(new TCompoundDisk);
    // The length check comes before the file is touched, so a refused Create leaves no file
    // behind.
    EXPECT_EQ(Raised([&] { other->Create(PathOf(QStringLiteral("Over.spf")), over); }),
              QStringLiteral("Exception: Password Buffer too small"));
    EXPECT_FALSE(QFile::exists(PathOf(QStringLiteral("Over.spf"))));
    EXPECT_TRUE(OpenDisk(path, max)->IsOpen());
}

TEST_F(CompoundDiskTest, DriveNumbersAreNeverReused)
{
    int previous = 0;
    // Each new TCompoundDisk gets an ID greater than the one before, whether or not it was ever
    // opened.
    for (int i = 0; i < 3; ++i) {
        TIntf<TCompoundDisk> disk(new TCompoundDisk);
        EXPECT_GT(disk->GetDriveId(), previous);
        previous = disk->GetDriveId();
    }
}

TEST_F(CompoundDiskTest, RootAnswersToItsNameWithoutCase)
{
    TIntf<TCompoundDisk> disk = CreateDisk(PathOf(QStringLiteral("Holiday.Pictures.spf")));
    TCompoundEntry *entry = nullptr;
    // "Holiday.Pictures.spf" names the root "Holiday". Lookup ignores case, and the full stem with
    // its dot does not match.
    EXPECT_TRUE(disk->FindEntry(QStringLiteral("HOLIDAY"), entry));
    EXPECT_EQ(entry, &disk->RootEntry());
    EXPECT_FALSE(disk->FindEntry(QStringLiteral("Holiday.Pictures"), entry));
}

TEST_F(CompoundDiskTest, EntryNamesAreCheckedBeforeTheyAreStored)
{
    TIntf<TCompoundDisk> disk = CreateDisk(PathOf(QStringLiteral("Names.spf")));
    const qint32 blocks = disk->BlockCount();
    // The empty name, "." and "..", a slash, an embedded NUL, 261 ASCII characters and 131 é are
    // refused by both Init calls. The length limit counts UTF-8 bytes: 260 passes below, while 261
    // fails.
    const QString bad[] = {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                           QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QString(261, QLatin1Char('n')),
                           QString(131, QChar(0x00e9))}; // 262 bytes of UTF-8
    for (const QString &name : bad) {
        TCompoundEntry entry{};
        EXPECT_THROW(disk->InitFileEntry(name, entry), EFSysInvalidPath) << name.size();
        EXPECT_THROW(disk->InitFolderEntry(name, entry), EFSysInvalidPath) << name.size();
    }
    EXPECT_EQ(disk->BlockCount(), blocks) << "a refused name allocates nothing";

    TCompoundEntry entry{};
    // Slot is set beforehand to show that InitFileEntry leaves it alone.
    entry.Slot = 5;
    disk->InitFileEntry(QString(260, QLatin1Char('n')), entry);
    EXPECT_EQ(EntryName(entry), QString(260, QLatin1Char('n')));
    EXPECT_EQ(entry.Slot, 5) << "the slot stays the folder's";
    EXPECT_EQ(entry.Size, 0);
    // The new entry gets a freshly allocated block, whose index equals the former BlockCount.
    EXPECT_EQ(entry.FirstBlock, blocks);
    // Only "." and ".." are refused among names made of dots; colons and question marks are
    // allowed.
    EXPECT_TRUE(IsValidEntryName(QStringLiteral("...")));
    EXPECT_TRUE(IsValidEntryName(QStringLiteral("a:b?c.jpg")));
}

TEST_F(CompoundDiskTest, FreedBlocksAreReusedLastFreedFirst)
{
    TIntf<TCompoundDisk> disk = CreateDisk(PathOf(QStringLiteral("Free.spf")));
    // BlockCount was 2 and the free list empty, so the first block comes from the end of the file:
    // index 2.
    qint32 index = disk->AllocateBlock();
    TBlockHeader header{0, 0, 0};
    const qint32 first = index;
    std::vector<qint32> chain{first};
    // Each AppendBlock adds a block after index, moves index to it and raises the header's
    // Sequence by one, which gives the chain 2, 3, 4, 5.
    for (int i = 0; i < 3; ++i) {
        disk->AppendBlock(index, header);
        chain.push_back(index);
        EXPECT_EQ(header.Sequence, i + 1);
    }
    EXPECT_EQ(chain, (std::vector<qint32>{2, 3, 4, 5}));

    // Freeing walks the chain from block 2 and puts each block on top of the list, so block 5,
    // freed last, ends on top.
    disk->FreeChain(first);
    EXPECT_EQ(disk->Header().FreeHead, 5) << "the chain's last block heads the list";
    for (qint32 expected : {5, 4, 3, 2})
        EXPECT_EQ(disk->AllocateBlock(), expected);
    EXPECT_EQ(disk->Header().FreeHead, 0);
    // With the list empty again, the drive grows to index 6.
    EXPECT_EQ(disk->AllocateBlock(), 6);
    EXPECT_EQ(disk->ReadBlockHeader(2).Next, 0) << "an allocated block starts with a zero header";

    // Freeing what is already free would make the list run in a circle.
    disk->FreeChain(6);
    // Block 6 already heads the list, so a second free is refused and leaves the list as it was.
    EXPECT_THROW(disk->FreeChain(6), ECompoundFormatError);
    EXPECT_EQ(disk->Header().FreeHead, 6);
    EXPECT_EQ(disk->ReadBlockHeader(6).Next, 0);
}

TEST_F(CompoundDiskTest, ReleaseEntryWritesTheEmptiedEntryBeforeFreeing)
{
    TIntf<TCompoundDisk> disk = CreateDisk(PathOf(QStringLiteral("Release.spf")));
    TIntf<TTestFolder> root = TTestFolder::Root(disk);
    // Trips holds a.jpg and the folder Inner, which holds b.jpg; c.jpg lies outside the subtree
    // that is released.
    TCompoundEntry &trips = root->Add(QStringLiteral("Trips"), true);
    TIntf<TTestFolder> sub = root->Sub(trips);
    sub->AddFile(QStringLiteral("a.jpg"), Pattern(4000, 1));
    TCompoundEntry &inner = sub->Add(QStringLiteral("Inner"), true);
    sub->Sub(inner)->AddFile(QStringLiteral("b.jpg"), Pattern(2500, 2));
    root->AddFile(QStringLiteral("c.jpg"), Pattern(100, 3));
    const qint32 blocks = disk->BlockCount();
    sub.reset();

    // The folder records its entry writes: the emptied entry comes first.
    struct TSpy : TInterfacedObject, ICompoundFolder {
        TTestFolder *Real;
        TCompoundDisk *Disk;
        qint32 FreeHeadAtUpdate = -1;
        bool FindEntry(const QString &n, TCompoundEntry *&e) override { return Real->FindEntry(n, e); }
        void UpdateEntry(TCompoundEntry &e) override
        {
            // Notes the free list head at the moment the entry is written. It was 0 before the
            // release, because nothing had been freed in this container.
            FreeHeadAtUpdate = Disk->Header().FreeHead;
            Real->UpdateEntry(e);
        }
    };
    TIntf<TSpy> spy(new TSpy);
    spy->Real = root.get();
    spy->Disk = disk.get();
    disk->ReleaseEntry(spy.get(), trips);
    EXPECT_EQ(spy->FreeHeadAtUpdate, 0) << "nothing was freed before the entry was written";
    EXPECT_FALSE(EntryInUse(trips));

    // Every block of the subtree went to the free list; the rest is intact.
    EXPECT_TRUE(CheckContainer(*disk).empty());
    EXPECT_EQ(root->Content(QStringLiteral("c.jpg")), Pattern(100, 3));
    qint32 free = 0;
    // Counts the free list by following Next from FreeHead until it reaches 0.
    for (qint32 b = disk->Header().FreeHead; b != 0; b = disk->ReadBlockHeader(b).Next)
        ++free;
    // Trips' directory (1), a.jpg (4), Inner's directory (1), b.jpg (3).
    EXPECT_EQ(free, 9);
    // Freeing does not shrink the file: BlockCount is unchanged.
    EXPECT_EQ(disk->BlockCount(), blocks);
    // The folder is released before Close, and the reopened root must no longer list Trips.
    root.reset();
    disk->Close();
    TIntf<TCompoundDisk> again = OpenDisk(PathOf(QStringLiteral("Release.spf")));
    EXPECT_EQ(TTestFolder::Root(again)->Find(QStringLiteral("Trips")), nullptr);
}

TEST_F(CompoundDiskTest, GrowingPastTheFormatsLimitIsRefused)
{
    const QString path = PathOf(QStringLiteral("Full.spf"));
    CreateDisk(path);
    // A container two blocks short of 2 GB; the file itself stays small
    // (blocks past its end read as zero).
    PatchValue<qint32>(path, offsetof(TCompoundHeader, BlockCount), kMaxBlockCount - 2);
    TIntf<TCompoundDisk> disk = OpenDisk(path);
    const QByteArray before = ReadAll(path);
    qint32 indices[3] = {};
    // Three blocks would pass kMaxBlockCount, and the refusal comes before any of them is taken.
    EXPECT_EQ(Raised([&] { disk->AllocateBlocks(3, indices); }),
              QStringLiteral("EFSysError: The stealth drive is full: a container stays below 2 GB"));
    EXPECT_EQ(ReadAll(path), before) << "nothing is allocated when all cannot be";
    // Two blocks fit exactly; they take the last two indices and bring BlockCount to the limit.
    disk->AllocateBlocks(2, indices);
    EXPECT_EQ(indices[0], kMaxBlockCount - 2);
    EXPECT_EQ(indices[1], kMaxBlockCount - 1);
    EXPECT_EQ(disk->BlockCount(), kMaxBlockCount);
    // The offset just past the last block does not exceed the largest container size.
    EXPECT_LE(BlockOffset(kMaxBlockCount), kCompoundMaxSize);
    // Any further block is refused.
    EXPECT_THROW(disk->AllocateBlock(), EFSysError);
}

TEST_F(CompoundDiskTest, ClosedDriveRefusesWork)
{
    TIntf<TCompoundDisk> disk = CreateDisk(PathOf(QStringLiteral("Closed.spf")));
    disk->Close();
    EXPECT_FALSE(disk->IsOpen());
    // Block work and password changes both raise EFSysError on a closed drive.
    EXPECT_THROW(disk->AllocateBlock(), EFSysError);
    EXPECT_THROW(disk->SetPassword(QStringLiteral("x")), EFSysError);
    disk->Close(); // twice is harmless
}

TEST_F(CompoundDiskTest, WhatIsNotARegularFileIsNeitherOpenedNorReplaced)
{
    const QString fifo = PathOf(QStringLiteral("Fifo.spf"));
    const QString zero = PathOf(QStringLiteral("Zero.spf"));
    ASSERT_TRUE(MakeFifo(fifo));
    // A symlink to /dev/zero, a character device whose reads never end.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    for (const QString &path : {fifo, zero}) {
        SCOPED_TRACE(path.toStdString());
        TIntf<TCompoundDisk> disk(new TCompoundDisk);
        QString opened, created;
        // Opening a FIFO for reading blocks until a writer comes. EndsWithoutWaitingOnFifos must
        // report that both calls returned.
        EXPECT_TRUE(EndsWithoutWaitingOnFifos(
            [&] {
                opened = Raised([&] { disk->Open(path, QStringLiteral("pw")); });
                created = Raised([&] { disk->Create(path, QStringLiteral("pw"), kStealthFileId, kCheapKdf); });
            },
            {fifo}));
        EXPECT_EQ(opened, QStringLiteral("EFOpenError: Unable to Open %1: it is not a regular file.").arg(path));
        EXPECT_EQ(created, QStringLiteral("EFCreateError: Cannot create file \"%1\". It is not a regular file.").arg(path));
        EXPECT_FALSE(disk->IsOpen());
    }
    // The refused calls left the FIFO and the link as they were.
    EXPECT_FALSE(QFileInfo(fifo).isFile()) << "still the FIFO";
    EXPECT_EQ(QFileInfo(zero).symLinkTarget(), QStringLiteral("/dev/zero"));
}
