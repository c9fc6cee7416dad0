/*
 * Checks the cache that maps a file identity (device, inode, size, modification and change times)
 * to a content key. A key is found only for exactly the identity it was remembered under. It is
 * kept only once the file has settled and only when its length equals the size. Save writes the
 * entries to a file: a later cache over the same path reads them, and Save also keeps what another
 * instance saved in between. A damaged file reads as empty and is replaced, and a Save with
 * nothing learned creates no file.
 */
#include "pictures/ContentKeyCache.h"

#include "tests/support/TestHome.h"

#include <QFile>

#include <gtest/gtest.h>

// The content keys of files already read, by file identity: what is kept,
// what a changed file misses, and the file they live in.
namespace {

// Nanoseconds in a second; every identity time and settle margin in these tests is counted in
// nanoseconds.
constexpr qint64 kSecond = 1'000'000'000;

// Identities that differ only by inode, with size 4000 and a change time 2 ns after the
// modification time, so cases can tell files apart by inode alone.
TFileIdentity File(quint64 inode)
{
    return {2049, inode, 4000, 1'700'000'000 * kSecond + 5, 1'700'000'000 * kSecond + 7};
}
// Its length 4000 equals the size File gives, which the cache requires before it keeps a key.
constexpr TQvMetaKey kKey{0x12345678, 4000};

// Long after the identity was last changed.
qint64 Later(const TFileIdentity &id) { return id.ChangedNs + 60 * kSecond; }

class ContentKeyCacheTest : public ::testing::Test {
protected:
    QString Path() const { return home.Path() + "/keys.dat"; }
    TTestHome home;
};

TEST_F(ContentKeyCacheTest, AKeyIsFoundOnlyForTheExactStateItWasReadIn)
{
    TContentKeyCache cache(Path());
    const TFileIdentity id = File(10);
    cache.Remember(id, kKey, Later(id));
    TQvMetaKey got;
    ASSERT_TRUE(cache.Find(id, got));
    EXPECT_EQ(got, kKey);

    struct TCase {
        const char *what;
        void (*change)(TFileIdentity &);
    };
    // Each case moves one identity field by one; every single change must miss, so all five fields
    // take part in the lookup.
    const TCase cases[] = {
        {"another device", [](TFileIdentity &i) { ++i.Device; }},
        {"another inode", [](TFileIdentity &i) { ++i.Inode; }},
        {"another size", [](TFileIdentity &i) { ++i.Size; }},
        {"modified later", [](TFileIdentity &i) { ++i.ModifiedNs; }},
        {"changed later", [](TFileIdentity &i) { ++i.ChangedNs; }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TFileIdentity other = id;
        c.change(other);
        EXPECT_FALSE(cache.Find(other, got));
    }
}

TEST_F(ContentKeyCacheTest, OnlySettledIdentitiesAndKeysOfTheirSizeAreKept)
{
    TContentKeyCache cache(Path());
    struct TCase {
        const char *what;
        qint64 takenAfterChange;
        qint32 length;
        bool kept;
    };
    // The third Remember argument is when the key was taken. The cases straddle kDefaultSettleNs
    // after ChangedNs: one less than the margin is dropped and exactly the margin is kept. The
    // last case is settled, but its length 3999 differs from the size 4000.
    const TCase cases[] = {
        {"taken just after a write", kSecond / 100, 4000, false},
        {"taken just inside the margin", TContentKeyCache::kDefaultSettleNs - 1, 4000, false},
        {"taken at the margin", TContentKeyCache::kDefaultSettleNs, 4000, true},
        {"a key of another length", 60 * kSecond, 3999, false},
    };
    quint64 inode = 100;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh inode per case keeps one case's entry from answering another case's lookup.
        const TFileIdentity id = File(++inode);
        cache.Remember(id, {kKey.Crc, c.length}, id.ChangedNs + c.takenAfterChange);
        TQvMetaKey got;
        EXPECT_EQ(cache.Find(id, got), c.kept);
    }
}

TEST_F(ContentKeyCacheTest, SavedKeysAreFoundByTheNextProgramAndForgottenOnesAreNot)
{
    {
        TContentKeyCache cache(Path());
        for (quint64 inode : {1, 2, 3})
            cache.Remember(File(inode), {qint32(inode), kKey.Length}, Later(File(inode)));
        // Inode 2 is dropped before Save, so the next cache reads only 1 and 3, which Count then
        // confirms as 2.
        cache.Forget(File(2));
        ASSERT_TRUE(cache.Save());
    }
    TContentKeyCache next(Path());
    TQvMetaKey got;
    ASSERT_TRUE(next.Find(File(3), got));
    EXPECT_EQ(got, (TQvMetaKey{3, kKey.Length}));
    EXPECT_TRUE(next.Find(File(1), got));
    EXPECT_FALSE(next.Find(File(2), got));
    EXPECT_EQ(next.Count(), 2u);
}

TEST_F(ContentKeyCacheTest, WhatAnotherProgramSavedMeanwhileIsKept)
{
    TContentKeyCache first(Path());
    TContentKeyCache second(Path());
    // Both caches read the file before either saves, yet second's later Save must keep first's
    // entry, so Save merges with the file on disk rather than writing only its own view.
    ASSERT_EQ(second.Count(), 0u); // read before the first one saves
    first.Remember(File(1), kKey, Later(File(1)));
    ASSERT_TRUE(first.Save());
    second.Remember(File(2), kKey, Later(File(2)));
    ASSERT_TRUE(second.Save());

    TContentKeyCache next(Path());
    TQvMetaKey got;
    EXPECT_TRUE(next.Find(File(1), got));
    EXPECT_TRUE(next.Find(File(2), got));
}

TEST_F(ContentKeyCacheTest, ADamagedFileIsTakenAsEmptyAndWrittenAnew)
{
    {
        TContentKeyCache cache(Path());
        cache.Remember(File(1), kKey, Later(File(1)));
        ASSERT_TRUE(cache.Save());
    }
    const QByteArray good = TTestHome::ReadFile(Path());
    // One entry gives a 16-byte header and a 48-byte entry; the damaged cases below pick their
    // offsets from this layout.
    ASSERT_EQ(good.size(), 16 + 48);
    struct TCase {
        const char *what;
        QByteArray bytes;
    };
    QByteArray flipped = good;
    flipped[40] = char(flipped[40] ^ 1); // inside the entry: the checksum no longer fits
    // Byte 8 is read as the entry count; raising it to 2 claims an entry the file does not hold.
    QByteArray countTooLarge = good;
    countTooLarge[8] = 2;
    QByteArray foreign = good;
    foreign[0] = 'X';
    const TCase cases[] = {
        {"a flipped bit", flipped},
        {"cut short", good.left(good.size() - 1)},
        {"a count past the end", countTooLarge},
        {"another magic", foreign},
        {"empty", QByteArray()},
    };
    // After each damaged file the cache must start empty, and its Save must still write a file
    // that a new cache reads back.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        TContentKeyCache cache(Path());
        TQvMetaKey got;
        EXPECT_FALSE(cache.Find(File(1), got));
        EXPECT_EQ(cache.Count(), 0u);
        cache.Remember(File(5), kKey, Later(File(5)));
        ASSERT_TRUE(cache.Save());
        EXPECT_TRUE(TContentKeyCache(Path()).Find(File(5), got));
    }
}

TEST_F(ContentKeyCacheTest, NothingLearnedWritesNothing)
{
    TContentKeyCache cache(Path());
    TQvMetaKey got;
    EXPECT_FALSE(cache.Find(File(1), got));
    // A lookup that misses teaches nothing, so Save succeeds without creating the file.
    ASSERT_TRUE(cache.Save());
    EXPECT_FALSE(QFile::exists(Path()));
}

} // namespace
