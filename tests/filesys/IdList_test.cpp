/*
 * Tests TIdList, a buffer of identifier elements. Each element starts with a two-byte
 * little-endian length that counts those two bytes plus the payload, and two zero bytes end the
 * list. An owned list starts with a 256-byte block, grows in steps of 256 through a replaceable
 * realloc function, and throws EOutOfMemory when that fails while keeping its content. An attached
 * foreign buffer is read in place and copied into owned memory on the first change, and damaged
 * bytes are walked only within the given size. Display names, paths, comparison and prefix
 * equality go through an IIdListSource, passed the list's parent folder.
 */
#include "filesys/IdList.h"

#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Builds an identifier whose elements are the given strings in order, through TIdList::MakeId.
QByteArray Id(std::initializer_list<const char *> names)
{
    QList<QByteArrayView> payloads;
    for (const char *n : names)
        payloads << QByteArrayView(n);
    return TIdList::MakeId(payloads);
}

// Decodes each element payload as UTF-8, so tests can compare lists by readable names.
QStringList Names(const TIdList &list)
{
    QStringList out;
    for (const QByteArrayView &e : list.Elements())
        out << QString::fromUtf8(e);
    return out;
}

// A naming source that records what it was asked. Names are the element
// payloads; the full path joins them with '/'.
class TFakeSource : public TInterfacedObject, public IIdListSource {
public:
    explicit TFakeSource(QString root = {}) : Root(std::move(root)) {}

    // Records the parent and the kind, then returns the last element for kIdNameInFolder and "/"
    // plus the elements joined by '/' for any other kind; an identifier with no elements gives an
    // empty in-folder name.
    QString GetDisplayName(const TIntf<IInterface> &parentFolder, QByteArrayView id, int kind) override
    {
        LastParent = parentFolder.get();
        LastKind = kind;
        QStringList parts;
        for (const QByteArrayView &e : TIdList::ElementsOf(id))
            parts << QString::fromUtf8(e);
        if (kind == kIdNameInFolder)
            return parts.isEmpty() ? QString() : parts.last();
        return QStringLiteral("/") + parts.join(QLatin1Char('/'));
    }
    QString GetRootName() override { return Root; }
    // Counts its calls so tests can see which list's source decided the order; the raw identifier
    // bytes are compared as UTF-8 strings.
    int Compare(const TIntf<IInterface> &parentFolder, QByteArrayView id1, QByteArrayView id2) override
    {
        ++CompareCalls;
        LastParent = parentFolder.get();
        return QString::compare(QString::fromUtf8(id1), QString::fromUtf8(id2));
    }
    // Compares only the first elements of both identifiers, and keeps the whole second argument so
    // a test can check what EqualsStart passed in.
    bool IsEqual(const TIntf<IInterface> &parentFolder, QByteArrayView id, QByteArrayView idList) override
    {
        LastParent = parentFolder.get();
        LastOther = idList.toByteArray();
        return TIdList::FirstElementOf(id) == TIdList::FirstElementOf(idList);
    }

    QString Root;
    // Kept only to compare identity with the folder the test passed in; it holds no reference.
    IInterface *LastParent = nullptr;
    int LastKind = -1;
    int CompareCalls = 0;
    QByteArray LastOther;
};

// A bare interfaced object, used only as a parent folder whose identity and reference count are
// checked.
class TFakeFolder : public TInterfacedObject {};

// Fails every allocation while it lives.
class TFailingAllocator {
public:
    // Installs Fail as TIdList's realloc function and restores the previous one on destruction, so
    // allocations fail only while this object lives.
    TFailingAllocator() : m_old(TIdList::SetReallocFunction(&Fail)) {}
    ~TFailingAllocator() { TIdList::SetReallocFunction(m_old); }

private:
    static void *Fail(void *, size_t) { return nullptr; }
    TIdList::TReallocFn m_old;
};

// A heap copy of exactly the given bytes, so that a read past its end is
// caught by the address sanitizer.
struct THeapBytes {
    // At least one byte is allocated so Data is a real allocation even for an empty case; nothing
    // is copied then.
    explicit THeapBytes(const QByteArray &b) : Size(b.size()), Data(std::malloc(size_t(std::max<qsizetype>(b.size(), 1))))
    {
        if (Size)
            std::memcpy(Data, b.constData(), size_t(Size));
    }
    ~THeapBytes() { std::free(Data); }
    qsizetype Size;
    void *Data;
};

} // namespace

TEST(IdList, NewOwnedListIsEmptyWithTerminator)
{
    TIdList list;
    EXPECT_TRUE(list.Owned());
    EXPECT_EQ(list.Count(), 0);
    // A length of 2 is the terminator alone; 256 is the size of the first block.
    EXPECT_EQ(list.Length(), 2);
    EXPECT_EQ(list.Capacity(), 256);
    EXPECT_EQ(list.Bytes(), QByteArrayView("\0\0", 2));
}

TEST(IdList, NewUnownedListHasNoData)
{
    // The arguments are parent folder, owned flag and naming source; an unowned list allocates
    // nothing, so it has no data and a length of 0.
    TIdList list({}, false, {});
    EXPECT_FALSE(list.Owned());
    EXPECT_EQ(list.Data(), nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Length(), 0);
    EXPECT_TRUE(list.Elements().isEmpty());
}

TEST(IdList, MakeIdLaysOutLittleEndianLengths)
{
    // "ab" becomes 04 00 'a' 'b' (two length bytes plus two payload bytes), the empty payload
    // becomes 02 00, and 00 00 ends the list: 8 bytes.
    const QByteArray id = Id({"ab", ""});
    EXPECT_EQ(id, QByteArray("\x04\x00" "ab" "\x02\x00" "\x00\x00", 8));

    const QByteArray big(300, 'x');
    const QByteArray bigId = TIdList::MakeId({QByteArrayView(big)});
    // A 300-byte payload gives a length of 302 = 0x012E, stored low byte first: 0x2E, then 0x01.
    EXPECT_EQ(uchar(bigId[0]), 302 & 0xFF);
    EXPECT_EQ(uchar(bigId[1]), 302 >> 8);

    // 65534 payload bytes plus the 2-byte field make 65536, which does not fit in 16 bits, so
    // MakeId throws.
    const QByteArray tooLong(65534, 'x');
    EXPECT_THROW(TIdList::MakeId({QByteArrayView(tooLong)}), Exception);
}

TEST(IdList, AppendTwoElementsToOne)
{
    TIdList list;
    list.Assign(Id({"home"}));
    const QByteArray two = Id({"ann", "Beach.jpg"});
    const int before = list.Length();

    list.Append(two);

    EXPECT_EQ(list.Count(), 3);
    // Appending replaces the old terminator: "home" takes 6 bytes plus 2 for the terminator, so
    // before is 8; two is 5 + 11 + 2 = 18, giving 8 + 18 - 2 = 24.
    EXPECT_EQ(list.Length(), before + two.size() - 2);
    EXPECT_EQ(list.Bytes(), Id({"home", "ann", "Beach.jpg"}));
}

TEST(IdList, AppendEmptyOrTooShortChangesNothing)
{
    TIdList list;
    list.Assign(Id({"a"}));
    const QByteArray before = list.Bytes().toByteArray();
    // None of these holds a well-formed element: empty, terminator only, a single byte, and an
    // element whose length of 1 is below the two-byte field.
    for (const QByteArray &add : {QByteArray(), QByteArray("\0\0", 2), QByteArray("\x01", 1),
                                  QByteArray("\x01\x00\x00\x00", 4)}) {
        list.Append(add);
        EXPECT_EQ(list.Bytes(), before) << add.toHex().constData();
    }
    // Appending an empty owned list is also a no-op.
    TIdList other;
    list.Append(other);
    EXPECT_EQ(list.Bytes(), before);
}

TEST(IdList, AppendToItself)
{
    TIdList list;
    list.Assign(Id({"a", "b"}));
    // The source and the destination share one buffer, yet both copies of the elements end up in
    // the result; assigning a list to itself keeps its content.
    list.Append(list);
    EXPECT_EQ(Names(list), QStringList({"a", "b", "a", "b"}));
    list.Assign(list);
    EXPECT_EQ(Names(list), QStringList({"a", "b", "a", "b"}));
}

TEST(IdList, DropFirst)
{
    TIdList one;
    one.Assign(Id({"only"}));
    // Dropping the only element leaves just the terminator.
    one.DropFirst();
    EXPECT_EQ(one.Count(), 0);
    EXPECT_EQ(one.Length(), 2);
    EXPECT_EQ(one.Bytes(), QByteArrayView("\0\0", 2));

    one.DropFirst(); // nothing left to drop
    EXPECT_EQ(one.Length(), 2);

    TIdList three;
    three.Assign(Id({"a", "bb", "ccc"}));
    three.DropFirst();
    EXPECT_EQ(three.Bytes(), Id({"bb", "ccc"}));
    three.DropFirst();
    EXPECT_EQ(three.Bytes(), Id({"ccc"}));
}

TEST(IdList, CapacityGrowsBy256)
{
    TIdList list;
    // Each Grow adds 256 bytes of capacity and keeps the content.
    list.Grow();
    EXPECT_EQ(list.Capacity(), 512);
    EXPECT_EQ(list.Bytes(), QByteArrayView("\0\0", 2)); // growing keeps the content

    TIdList small;
    const QByteArray element(100, 'n');
    for (int i = 0; i < 7; ++i) {
        small.Append(TIdList::MakeId({QByteArrayView(element)}));
        EXPECT_GE(small.Capacity(), small.Length());
        EXPECT_EQ(small.Capacity() % 256, 0);
    }
    EXPECT_EQ(small.Count(), 7);
    EXPECT_EQ(small.Length(), 7 * 102 + 2);
    // Each element takes 100 + 2 = 102 bytes; seven take 714, plus 2 for the terminator make 716,
    // which rounds up to 3 * 256 = 768.
    EXPECT_EQ(small.Capacity(), 768); // 716 bytes need three steps

    TIdList assigned;
    const QByteArray big(1000, 'b');
    assigned.Assign(TIdList::MakeId({QByteArrayView(big)}));
    // 1000 payload + 2 length + 2 terminator = 1004, and Assign reserves 4 * 256 = 1024.
    EXPECT_EQ(assigned.Length(), 1004);
    EXPECT_EQ(assigned.Capacity(), 1024);
}

TEST(IdList, FailingToGrowRaisesOutOfMemoryAndKeepsTheList)
{
    TIdList list;
    list.Assign(Id({"keep"}));
    const QByteArray before = list.Bytes().toByteArray();
    const int capacity = list.Capacity();

    // From here until the end of the test, every TIdList allocation fails.
    TFailingAllocator failing;
    try {
        list.Grow();
        FAIL() << "Grow did not fail";
    } catch (const EOutOfMemory &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unable to grow IdList."));
        EXPECT_STREQ(e.ClassName(), "EOutOfMemory");
    }
    // A failed Grow leaves capacity and bytes exactly as they were.
    EXPECT_EQ(list.Capacity(), capacity);
    EXPECT_EQ(list.Bytes(), before);

    const QByteArray big(400, 'z');
    // A 400-byte element cannot fit in the 256-byte block, so Append must grow and fails, leaving
    // the list unchanged.
    EXPECT_THROW(list.Append(TIdList::MakeId({QByteArrayView(big)})), EOutOfMemory);
    EXPECT_EQ(list.Bytes(), before);

    // Even an empty owned list allocates its first block, so constructing one throws too.
    EXPECT_THROW(TIdList(), EOutOfMemory);
    EXPECT_THROW(TIdList::AllocId(16), EOutOfMemory);

    // A list over someone else's memory needs a copy first; when that fails it
    // still shows the same identifier.
    QByteArray foreign = Id({"f", "g"});
    TIdList attached({}, false, {});
    // Attaching to an unowned list allocates nothing, so it works while allocation fails.
    attached.Attach(foreign.data(), foreign.size());
    EXPECT_THROW(attached.Append(Id({"h"})), EOutOfMemory);
    EXPECT_THROW(attached.Assign(Id({"h"})), EOutOfMemory);
    EXPECT_THROW(attached.DropFirst(), EOutOfMemory);
    EXPECT_FALSE(attached.Owned());
    EXPECT_EQ(attached.Bytes(), foreign);
}

TEST(IdList, AttachPointsWithoutCopyingAndCopiesBeforeChanging)
{
    QByteArray foreign = Id({"x", "yz"});
    const QByteArray original = foreign;
    TIdList list({}, false, {});
    list.Attach(foreign.data(), foreign.size());

    // Attach keeps the foreign pointer itself; both length and capacity are the buffer size, since
    // nothing was allocated.
    EXPECT_EQ(static_cast<const void *>(list.Data()), static_cast<const void *>(foreign.constData()));
    EXPECT_EQ(list.Length(), foreign.size());
    EXPECT_EQ(list.Capacity(), foreign.size());
    EXPECT_FALSE(list.Owned());
    EXPECT_EQ(list.Count(), 2);

    // The first change copies the bytes into owned memory and applies the change there.
    list.DropFirst();
    EXPECT_TRUE(list.Owned());
    EXPECT_NE(static_cast<const void *>(list.Data()), static_cast<const void *>(foreign.constData()));
    EXPECT_EQ(list.Bytes(), Id({"yz"}));
    EXPECT_EQ(foreign, original); // someone else's memory is never written

    TIdList appended({}, false, {});
    appended.Attach(foreign.data(), foreign.size());
    appended.Append(Id({"w"}));
    EXPECT_EQ(appended.Bytes(), Id({"x", "yz", "w"}));
    EXPECT_EQ(foreign, original);
}

TEST(IdList, AttachToOwnedListTakesTheBufferOver)
{
    const QByteArray bytes = Id({"a", "b"});
    // The buffer comes from TIdList's own allocator, since the list that takes it over later grows
    // and frees it.
    void *buffer = TIdList::AllocId(bytes.size());
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));

    TIdList list; // its first 256 bytes are freed by Attach
    // Attaching to an owned list takes over the buffer with capacity equal to its size, so the
    // next Append has to grow it.
    list.Attach(buffer, bytes.size());
    EXPECT_TRUE(list.Owned());
    EXPECT_EQ(list.Data(), buffer);
    EXPECT_EQ(list.Capacity(), bytes.size());
    list.Append(Id({"c"})); // grows the taken-over buffer
    EXPECT_EQ(Names(list), QStringList({"a", "b", "c"}));
    // The destructor frees it; the leak checker would see it otherwise.
}

TEST(IdList, AssignTakesOwnershipAndCopies)
{
    QByteArray foreign = Id({"p"});
    TIdList list({}, false, {});
    list.Attach(foreign.data(), foreign.size());
    const QByteArray next = Id({"q", "r"});
    // Assign copies into owned memory and leaves the foreign buffer unchanged.
    list.Assign(next);
    EXPECT_TRUE(list.Owned());
    EXPECT_EQ(list.Bytes(), next);
    EXPECT_EQ(foreign, Id({"p"}));
}

// Identifiers read from a container may be damaged: every walk stays inside
// the bytes it was given and keeps only the well-formed elements before the
// damage.
TEST(IdList, MalformedIdentifiersAreWalkedWithinBounds)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        int count;
    };
    // count is the number of well-formed elements before the damage. As these cases show, an
    // element is kept only when at least two bytes still follow it inside the buffer: "no
    // terminator" and "terminator cut short" give 0, while "second runs past" gives 1. A length
    // below 2 or past the end stops the walk, and bytes after a valid terminator are ignored.
    const Case cases[] = {
        {"empty buffer", QByteArray(), 0},
        {"one byte", QByteArray("\x04", 1), 0},
        {"terminator only", QByteArray("\0\0", 2), 0},
        {"length one", QByteArray("\x01\x00" "abc\0\0", 7), 0},
        {"runs past the end", QByteArray("\x05\x00" "ab", 4), 0},
        {"huge length", QByteArray("\xff\xff" "ab\0\0", 6), 0},
        {"no terminator", QByteArray("\x04\x00" "ab", 4), 0},
        {"terminator cut short", QByteArray("\x03\x00" "a\x00", 4), 0},
        {"empty payload", QByteArray("\x02\x00\x00\x00", 4), 1},
        {"good one", QByteArray("\x04\x00" "ab\x00\x00", 6), 1},
        {"second runs past", QByteArray("\x04\x00" "ab\x09\x00" "xx\x00\x00", 10), 1},
        {"second length one", QByteArray("\x04\x00" "ab\x01\x00" "xx\x00\x00", 10), 1},
        {"second lacks terminator", QByteArray("\x04\x00" "ab\x03\x00" "c", 7), 1},
        {"odd tail byte", QByteArray("\x03\x00" "a\x00\x00" "\x07", 6), 1},
    };
    auto source = TIntf<TFakeSource>(new TFakeSource);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a heap copy of exactly its bytes, so any read past the end is detected.
        THeapBytes heap(c.bytes);
        const QByteArrayView view(static_cast<const char *>(heap.Data), heap.Size);
        EXPECT_EQ(TIdList::CountOf(view), c.count);
        EXPECT_EQ(TIdList::ElementsOf(view).size(), c.count);
        EXPECT_EQ(TIdList::FirstElementOf(view).isEmpty(), c.count == 0);

        TIdList attached({}, false, source);
        attached.Attach(heap.Data, heap.Size);
        // The length read from a damaged attached buffer never exceeds its size.
        EXPECT_LE(attached.Length(), heap.Size);
        EXPECT_EQ(attached.Count(), c.count);
        // Naming a damaged list must also stay in bounds; the result is not checked.
        attached.DisplayName(kIdNameFullPath);
        attached.Append(Id({"tail"}));
        // The damage is cut off on the first change, the good part stays.
        EXPECT_EQ(attached.Count(), c.count + 1);
        // ElementsEnd gives the offset just past the last good element; adding the 2-byte
        // terminator must equal Length, so nothing of the damage was kept.
        EXPECT_EQ(TIdList::ElementsEnd(attached.Bytes()) + 2, attached.Length());
        EXPECT_EQ(Names(attached).last(), QStringLiteral("tail"));

        TIdList assigned;
        assigned.Assign(view);
        EXPECT_EQ(assigned.Count(), c.count);
        EXPECT_EQ(TIdList::ElementsEnd(assigned.Bytes()) + 2, assigned.Length());

        TIdList appended;
        appended.Append(view);
        EXPECT_EQ(appended.Count(), c.count);

        TIdList dropped({}, false, {});
        dropped.Attach(heap.Data, heap.Size);
        dropped.DropFirst();
        EXPECT_EQ(dropped.Count(), std::max(0, c.count - 1));

        // Neither the attached list nor the dropped one ever wrote into the buffer they were
        // given.
        EXPECT_EQ(c.bytes, QByteArray(static_cast<const char *>(heap.Data), heap.Size));
    }
}

TEST(IdList, OwnedAttachOfDamagedBufferIsRepairedOnChange)
{
    // The second element claims 0x7f bytes while only 4 remain, so only "ab" is well formed.
    const QByteArray bytes("\x04\x00" "ab" "\x7f\x00" "zz", 8);
    void *buffer = TIdList::AllocId(bytes.size());
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    TIdList list;
    list.Attach(buffer, bytes.size());
    EXPECT_EQ(list.Count(), 1);
    // The buffer is already owned, so no copy is made, yet dropping the one good element still
    // leaves a clean terminator-only list.
    list.DropFirst();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Length(), 2);
    EXPECT_EQ(list.Bytes(), QByteArrayView("\0\0", 2));
}

TEST(IdList, NamesComeFromTheSourceWithTheParentFolder)
{
    auto folder = TIntf<TFakeFolder>(new TFakeFolder);
    auto source = TIntf<TFakeSource>(new TFakeSource);
    TIdList list(folder, true, source);
    list.Assign(Id({"Trips", "Beach.jpg"}));

    // With no argument, DisplayName asks for the in-folder name, and the list's parent folder is
    // passed to the source.
    EXPECT_EQ(list.DisplayName(), QStringLiteral("Beach.jpg"));
    EXPECT_EQ(source->LastKind, kIdNameInFolder);
    EXPECT_EQ(source->LastParent, folder.get());
    EXPECT_EQ(list.Path(), QStringLiteral("/Trips/Beach.jpg"));
    EXPECT_EQ(source->LastKind, kIdNameFullPath);

    // Without a source, names and paths are empty and EqualsStart is false.
    TIdList unnamed;
    unnamed.Assign(Id({"x"}));
    EXPECT_TRUE(unnamed.DisplayName().isEmpty());
    EXPECT_TRUE(unnamed.Path().isEmpty());
    EXPECT_FALSE(unnamed.EqualsStart(Id({"x"})));
}

TEST(IdList, EqualsStartAsksTheSourceWithTheWholeOtherList)
{
    auto source = TIntf<TFakeSource>(new TFakeSource);
    TIdList list({}, true, source);
    list.Assign(Id({"Trips"}));
    const QByteArray other = Id({"Trips", "Beach.jpg"});

    // The source gets the whole other list, not one cut down to this list's length; the fake
    // compares only first elements, so the check passes.
    EXPECT_TRUE(list.EqualsStart(other));
    EXPECT_EQ(source->LastOther, other);
    EXPECT_FALSE(list.EqualsStart(Id({"Work", "Trips"})));
}

TEST(IdList, CompareTakesRootNamesFirstWithoutCase)
{
    auto drive = TIntf<TFakeSource>(new TFakeSource(QStringLiteral("Private")));
    auto sameDrive = TIntf<TFakeSource>(new TFakeSource(QStringLiteral("PRIVATE")));
    auto disk = TIntf<TFakeSource>(new TFakeSource);

    TIdList a({}, true, drive);
    a.Assign(Id({"b"}));
    TIdList b({}, true, sameDrive);
    b.Assign(Id({"a"}));
    TIdList onDisk({}, true, disk);
    onDisk.Assign(Id({"a"}));

    // Different file systems: decided by the root names alone.
    EXPECT_GT(a.Compare(onDisk), 0);
    EXPECT_LT(onDisk.Compare(a), 0);
    EXPECT_EQ(drive->CompareCalls, 0);

    // Same root name in another case: the first list's source decides.
    EXPECT_GT(a.Compare(b), 0);
    EXPECT_EQ(drive->CompareCalls, 1);
    EXPECT_EQ(sameDrive->CompareCalls, 0);

    TIdList same({}, true, sameDrive);
    same.Assign(Id({"b"}));
    EXPECT_EQ(a.Compare(same), 0);
}

TEST(IdList, CompareWithoutSourceComparesBytes)
{
    TIdList a, b, c;
    a.Assign(Id({"a"}));
    b.Assign(Id({"a"}));
    c.Assign(Id({"a", "b"}));
    // With no source the raw bytes decide: a is 03 00 'a' 00 00 and c is 03 00 'a' 03 00 'b' 00
    // 00, and at offset 3, 00 is below 03, so a < c.
    EXPECT_EQ(a.Compare(b), 0);
    EXPECT_LT(a.Compare(c), 0);
    EXPECT_GT(c.Compare(a), 0);
    TIdList empty({}, false, {});
    // An unowned list with no data compares equal to a new owned list that holds only the
    // terminator.
    EXPECT_EQ(empty.Compare(TIdList()), 0);
}

TEST(IdList, HoldsAndDropsItsInterfaces)
{
    auto folder = TIntf<TFakeFolder>(new TFakeFolder);
    auto source = TIntf<TFakeSource>(new TFakeSource);
    {
        TIdList list(folder, true, source);
        // The list holds one reference to each interface, raising both counts from 1 to 2.
        EXPECT_EQ(folder->RefCount(), 2);
        EXPECT_EQ(source->RefCount(), 2);
        auto other = TIntf<TFakeFolder>(new TFakeFolder);
        // Replacing the parent folder releases the list's reference to the old one.
        list.SetParentFolder(other);
        EXPECT_EQ(folder->RefCount(), 1);
        EXPECT_EQ(list.ParentFolder().get(), static_cast<IInterface *>(other.get()));
    }
    // The list's destructor releases its references to the folder and the source.
    EXPECT_EQ(folder->RefCount(), 1);
    EXPECT_EQ(source->RefCount(), 1);
}
