/*
 * Tests TRecordList, a growable array of fixed-size raw records reached by index. Records are
 * passed in by address and compared byte for byte, and At<T> checks that T has the record size.
 * The helpers store int32 values and read them back as a QList, so whole lists can be compared at
 * once. The tests fix the capacity growth sequence, the maximum count per record size, shifting on
 * Insert and Delete, and the exact out-of-bounds messages. They also cover zero-filling in
 * SetCount and adding a record taken from the list while it grows.
 */
#include "filesys/FSErrors.h"
#include "filesys/RecordList.h"

#include <gtest/gtest.h>

#include <QList>

#include <climits>
#include <cstring>
#include <functional>

namespace {

// Eight bytes, like the listener records of the items.
struct TPair {
    int32_t A;
    int32_t B;
};

// Only for lists of 4-byte records, since At<int32_t> throws for any other record size.
QList<int> Values(const TRecordList &list)
{
    QList<int> out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.At<int32_t>(i);
    return out;
}

// Each value is passed by address as one 4-byte record.
void Fill(TRecordList &list, std::initializer_list<int32_t> values)
{
    for (int32_t v : values)
        list.Add(&v);
}

} // namespace

TEST(RecordList, CapacityGrowsInTheFixedSequence)
{
    TRecordList list(sizeof(TPair));
    QList<int> capacities;
    for (int i = 0; i < 100; ++i) {
        const TPair p{i, -i};
        EXPECT_EQ(list.Add(&p), i);
        if (capacities.isEmpty() || capacities.last() != list.Capacity())
            capacities << list.Capacity();
    }
    // Capacity starts at 4, then 8 and 12, then steps by 16 up to 76, then 95 and 118 as 100
    // records go in.
    EXPECT_EQ(capacities, QList<int>({4, 8, 12, 28, 44, 60, 76, 95, 118}));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(list.At<TPair>(i).B, -i);
}

TEST(RecordList, MaxCountDependsOnTheRecordSize)
{
    EXPECT_EQ(TRecordList(1).MaxCount(), INT_MAX);
    // MaxCount is INT_MAX divided by the record size, e.g. 2147483647 / 8 = 268435455; a record
    // size of 0 throws.
    EXPECT_EQ(TRecordList(8).MaxCount(), INT_MAX / 8);
    EXPECT_EQ(TRecordList(292).MaxCount(), INT_MAX / 292);
    EXPECT_THROW(TRecordList(0), ERecordListError);
}

TEST(RecordList, InsertAndDeleteShiftTheLaterRecords)
{
    TRecordList list(4);
    Fill(list, {1, 2, 3});
    const int32_t zero = 0, nine = 9, last = 4;
    list.Insert(0, &zero);
    list.Insert(2, &nine);
    // Insert accepts indexes 0..Count, and Count appends.
    list.Insert(list.Count(), &last); // inserting at the end is allowed
    EXPECT_EQ(Values(list), QList<int>({0, 1, 9, 2, 3, 4}));

    // {0,1,9,2,3,4} loses index 2 to give {0,1,2,3,4}, then index 0 to give {1,2,3,4}, then the
    // last to give {1,2,3}.
    list.Delete(2);
    list.Delete(0);
    list.Delete(list.Count() - 1);
    EXPECT_EQ(Values(list), QList<int>({1, 2, 3}));
}

TEST(RecordList, BoundsErrorsNameTheValue)
{
    struct Case {
        const char *name;
        std::function<void(TRecordList &)> op;
        QString message;
    };
    const int32_t v = 7;
    // Get and Delete accept 0..Count-1. Capacity must lie between Count and MaxCount, and count
    // between 0 and MaxCount, which is INT_MAX / 4 here.
    const Case cases[] = {
        {"get below", [](TRecordList &l) { l.Get(-1); }, "List index out of bounds (-1)"},
        {"get at count", [](TRecordList &l) { l.Get(3); }, "List index out of bounds (3)"},
        {"delete at count", [](TRecordList &l) { l.Delete(3); }, "List index out of bounds (3)"},
        {"delete below", [](TRecordList &l) { l.Delete(-2); }, "List index out of bounds (-2)"},
        {"insert past count", [&](TRecordList &l) { l.Insert(4, &v); }, "List index out of bounds (4)"},
        {"insert below", [&](TRecordList &l) { l.Insert(-1, &v); }, "List index out of bounds (-1)"},
        {"capacity below count", [](TRecordList &l) { l.SetCapacity(2); }, "List capacity out of bounds (2)"},
        {"capacity above max", [](TRecordList &l) { l.SetCapacity(INT_MAX / 4 + 1); },
         QStringLiteral("List capacity out of bounds (%1)").arg(INT_MAX / 4 + 1)},
        {"count below zero", [](TRecordList &l) { l.SetCount(-1); }, "List count out of bounds (-1)"},
        {"count above max", [](TRecordList &l) { l.SetCount(INT_MAX / 4 + 1); },
         QStringLiteral("List count out of bounds (%1)").arg(INT_MAX / 4 + 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TRecordList list(4);
        Fill(list, {10, 20, 30});
        try {
            c.op(list);
            ADD_FAILURE() << "no error";
        } catch (const ERecordListError &e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_STREQ(e.ClassName(), "ERecordListError");
        }
        // A fresh three-record list per case must come out of each refused call unchanged.
        EXPECT_EQ(Values(list), QList<int>({10, 20, 30})); // a refused call changes nothing
    }
}

TEST(RecordList, EmptyListRefusesEveryIndex)
{
    TRecordList list(4);
    EXPECT_THROW(list.Get(0), ERecordListError);
    EXPECT_THROW(list.Delete(0), ERecordListError);
    const int32_t v = 1;
    // On an empty list, index 0 is refused for Get and Delete but allowed for Insert.
    list.Insert(0, &v);
    EXPECT_EQ(Values(list), QList<int>({1}));
}

TEST(RecordList, IndexOfAndRemoveCompareBytes)
{
    TRecordList list(sizeof(TPair));
    const TPair a{1, 2}, b{1, 3}, c{5, 6};
    list.Add(&a);
    list.Add(&b);
    list.Add(&a);
    list.Add(&c);

    EXPECT_EQ(list.IndexOf(&b), 1);
    EXPECT_EQ(list.IndexOf(&c), 3);
    const TPair missing{2, 1};
    EXPECT_EQ(list.IndexOf(&missing), -1);
    // Remove returns the index the record had, or -1 without touching the list.
    EXPECT_EQ(list.Remove(&missing), -1);
    EXPECT_EQ(list.Count(), 4);

    // a sits at 0 and 2; removing the first leaves b, a, c, so a is now at 1.
    EXPECT_EQ(list.Remove(&a), 0); // only the first equal record goes
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.IndexOf(&a), 1);
    EXPECT_EQ(list.At<TPair>(0).B, 3);
}

TEST(RecordList, SetCountZeroFillsNewRecords)
{
    TRecordList list(4);
    Fill(list, {-1, -1, -1, -1, -1});
    // Five adds grew capacity to 8, and cutting the count to 1 keeps it.
    list.SetCount(1);
    EXPECT_EQ(list.Capacity(), 8); // shrinking the count keeps the memory
    // Growing back to 4 zero-fills indexes 1..3, although that memory held -1.
    list.SetCount(4);              // reuses memory that held -1
    EXPECT_EQ(Values(list), QList<int>({-1, 0, 0, 0}));

    // Growing past capacity sets capacity to exactly the new count, not to a growth step.
    list.SetCount(20); // beyond the capacity
    EXPECT_EQ(list.Capacity(), 20);
    EXPECT_EQ(list.Count(), 20);
    for (int i = 1; i < 20; ++i)
        ASSERT_EQ(list.At<int32_t>(i), 0);
}

TEST(RecordList, SetCapacityAndClear)
{
    TRecordList list(4);
    Fill(list, {1, 2, 3});
    // Capacity may equal Count; shrinking or growing it keeps the records.
    list.SetCapacity(3);
    EXPECT_EQ(list.Capacity(), 3);
    EXPECT_EQ(Values(list), QList<int>({1, 2, 3}));
    list.SetCapacity(50);
    EXPECT_EQ(list.Capacity(), 50);
    EXPECT_EQ(Values(list), QList<int>({1, 2, 3}));

    // Clear releases the memory, so capacity is 0 and the next Add starts again at 4.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
    const int32_t v = 4;
    list.Add(&v);
    EXPECT_EQ(list.Capacity(), 4);
    EXPECT_EQ(Values(list), QList<int>({4}));
}

TEST(RecordList, AddingOneOfItsOwnRecordsWhileGrowing)
{
    TRecordList list(4);
    Fill(list, {11, 12, 13, 14}); // full: the next add moves the memory
    ASSERT_EQ(list.Count(), list.Capacity());
    // The list is full, so this Add grows the memory while its source points into it, and 11 must
    // still arrive. Insert(0, Get(3)) then puts 14 in front, giving {14,11,12,13,14,11}.
    list.Add(list.Get(0));
    list.Insert(0, list.Get(3));
    EXPECT_EQ(Values(list), QList<int>({14, 11, 12, 13, 14, 11}));
}

TEST(RecordList, TypedAccessChecksTheRecordSize)
{
    TRecordList list(sizeof(TPair));
    // AddRecord and At<T> throw when sizeof(T) differs from the record size; At returns a
    // reference into the stored record, so writes through it show in Get.
    EXPECT_EQ(list.AddRecord(TPair{3, 4}), 0);
    EXPECT_EQ(list.At<TPair>(0).A, 3);
    list.At<TPair>(0).A = 8;
    EXPECT_EQ(static_cast<const TPair *>(list.Get(0))->A, 8);
    EXPECT_THROW(list.At<int32_t>(0), ERecordListError);
    EXPECT_THROW(list.AddRecord(int32_t(1)), ERecordListError);
    EXPECT_EQ(list.Count(), 1);
}
