#pragma once

#include "filesys/FSErrors.h"

#include <type_traits>

// A growable array of fixed-size records, copied byte-wise. The file-system
// layer keeps its listener lists in it.
class TRecordList {
public:
    // recordSize must be at least 1 (ERecordListError otherwise).
    explicit TRecordList(int recordSize);
    ~TRecordList();
    TRecordList(const TRecordList &) = delete;
    TRecordList &operator=(const TRecordList &) = delete;

    // Copies the record to the end, growing when full; returns its index.
    int Add(const void *record);
    // index 0 ... Count(); the later records move up.
    void Insert(int index, const void *record);
    // index 0 ... Count() - 1; the later records move down.
    void Delete(int index);
    // Address of the record at index 0 ... Count() - 1. It moves when the
    // list grows.
    void *Get(int index) const;
    // First record whose bytes equal `record`, or -1.
    int IndexOf(const void *record) const;
    // IndexOf, then Delete; returns the index or -1.
    int Remove(const void *record);
    // Grows the capacity when needed; new records are zero-filled.
    void SetCount(int count);
    // Reallocates to exactly `capacity` records (Count() ... MaxCount()).
    void SetCapacity(int capacity);
    // Count and capacity 0.
    void Clear();

    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    int RecordSize() const { return m_recordSize; }
    // 2147483647 divided by the record size.
    int MaxCount() const { return m_maxCount; }

    // Typed access for records of a trivially copyable type of RecordSize().
    template <class T>
    T &At(int index) const
    {
        static_assert(std::is_trivially_copyable_v<T>);
        CheckRecordType(sizeof(T));
        return *static_cast<T *>(Get(index));
    }
    template <class T>
    int AddRecord(const T &record)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        CheckRecordType(sizeof(T));
        return Add(&record);
    }

private:
    void Grow();
    void CheckIndex(int index, int last) const;
    void CheckRecordType(size_t size) const;
    char *Slot(int index) const { return m_data + qsizetype(index) * m_recordSize; }

    char *m_data = nullptr;
    int m_count = 0;
    int m_capacity = 0;
    int m_recordSize;
    int m_maxCount;
};
