#include "filesys/FSErrors.h"
#include "filesys/RecordList.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

[[noreturn]] void Fail(const char *format, qsizetype value)
{
    throw ERecordListError(QString::fromLatin1(format).arg(value));
}

} // namespace

TRecordList::TRecordList(int recordSize) : m_recordSize(recordSize), m_maxCount(0)
{
    if (recordSize < 1)
        Fail("List record size out of bounds (%1)", recordSize);
    m_maxCount = INT_MAX / recordSize;
}

TRecordList::~TRecordList()
{
    std::free(m_data);
}

void TRecordList::CheckIndex(int index, int last) const
{
    if (index < 0 || index > last)
        Fail("List index out of bounds (%1)", index);
}

void TRecordList::CheckRecordType(size_t size) const
{
    if (size != size_t(m_recordSize))
        Fail("List record size mismatch (%1)", qsizetype(size));
}

// Small lists grow by 4, middle ones by 16, large ones by a quarter.
void TRecordList::Grow()
{
    int delta = 4;
    if (m_capacity > 64)
        delta = m_capacity / 4;
    else if (m_capacity > 8)
        delta = 16;
    // Near the limit take what is left rather than refuse a record that fits.
    const qsizetype wanted = qsizetype(m_capacity) + delta;
    SetCapacity(int(wanted > m_maxCount && m_capacity < m_maxCount ? m_maxCount : std::min<qsizetype>(wanted, INT_MAX)));
}

void TRecordList::SetCapacity(int capacity)
{
    if (capacity < m_count || capacity > m_maxCount)
        Fail("List capacity out of bounds (%1)", capacity);
    if (capacity == m_capacity)
        return;
    if (capacity == 0) {
        std::free(m_data);
        m_data = nullptr;
        m_capacity = 0;
        return;
    }
    void *p = std::realloc(m_data, size_t(capacity) * size_t(m_recordSize));
    if (!p)
        throw EOutOfMemory(QStringLiteral("Out of memory"));
    m_data = static_cast<char *>(p);
    m_capacity = capacity;
}

int TRecordList::Add(const void *record)
{
    Insert(m_count, record);
    return m_count - 1;
}

void TRecordList::Insert(int index, const void *record)
{
    CheckIndex(index, m_count);
    // The record may be one of ours, which growing would move.
    std::vector<char> copy;
    const std::less<const void *> less;
    if (m_data && !less(record, m_data) && less(record, Slot(m_capacity))) {
        copy.assign(static_cast<const char *>(record), static_cast<const char *>(record) + m_recordSize);
        record = copy.data();
    }
    if (m_count == m_capacity)
        Grow();
    if (index < m_count)
        std::memmove(Slot(index + 1), Slot(index), size_t(m_count - index) * size_t(m_recordSize));
    std::memcpy(Slot(index), record, size_t(m_recordSize));
    ++m_count;
}

void TRecordList::Delete(int index)
{
    CheckIndex(index, m_count - 1);
    --m_count;
    if (index < m_count)
        std::memmove(Slot(index), Slot(index + 1), size_t(m_count - index) * size_t(m_recordSize));
}

void *TRecordList::Get(int index) const
{
    CheckIndex(index, m_count - 1);
    return Slot(index);
}

int TRecordList::IndexOf(const void *record) const
{
    for (int i = 0; i < m_count; ++i)
        if (std::memcmp(Slot(i), record, size_t(m_recordSize)) == 0)
            return i;
    return -1;
}

int TRecordList::Remove(const void *record)
{
    const int index = IndexOf(record);
    if (index >= 0)
        Delete(index);
    return index;
}

void TRecordList::SetCount(int count)
{
    if (count < 0 || count > m_maxCount)
        Fail("List count out of bounds (%1)", count);
    if (count > m_capacity)
        SetCapacity(count);
    if (count > m_count)
        std::memset(Slot(m_count), 0, size_t(count - m_count) * size_t(m_recordSize));
    m_count = count;
}

void TRecordList::Clear()
{
    m_count = 0;
    SetCapacity(0);
}
