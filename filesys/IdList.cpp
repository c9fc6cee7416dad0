/*
 * Implements the identifier list as a byte buffer that is either owned (from the replaceable
 * realloc function, freed with free()) or borrowed (attached memory the list never resizes or
 * frees). Every change goes through GrowTo, which turns a borrowed buffer into an owned copy
 * before writing. MakeWritable first cuts the list to its accepted elements plus a terminator.
 * ElementsEnd decides how far any walk, copy or count may go, so a bad element is never read past.
 * Naming and comparison go to the source with the parent folder.
 */
#include "filesys/IdList.h"

#include "base/Exceptions.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

constexpr int kGrowStep = 256;
constexpr int kTerminatorSize = 2;
// The largest value the 16-bit length field holds, so a payload may be at most 65533 bytes once
// its own two length bytes are counted.
constexpr int kMaxElementSize = 0xFFFF;

// Atomic so that SetReallocFunction may swap the function while other threads grow lists; each
// allocation loads it anew.
std::atomic<TIdList::TReallocFn> g_realloc{&std::realloc};

[[noreturn]] void ThrowCannotGrow()
{
    throw EOutOfMemory(QStringLiteral("Unable to grow IdList."));
}

quint16 ReadLength(const char *p)
{
    // Little-endian: bytes 0x05 0x01 read as 0x0105 = 261.
    return quint16(uchar(p[0]) | (uchar(p[1]) << 8));
}

void WriteLength(char *p, quint16 v)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}

// True when `view` lies inside [base, base + size): such a view must be copied
// before the memory under it moves.
bool Overlaps(QByteArrayView view, const uint8_t *base, qsizetype size)
{
    if (!base || view.isEmpty())
        return false;
    // std::less gives one total order even for pointers into different blocks, where a plain <
    // between them is unspecified.
    const std::less<const void *> less;
    const void *first = view.data();
    return !less(first, base) && less(first, base + size);
}

} // namespace

TIdList::TIdList(TIntf<IInterface> parentFolder, bool owned, TIntf<IIdListSource> source)
    : m_owned(owned), m_parentFolder(std::move(parentFolder)), m_source(std::move(source))
{
    // GrowTo(2) from capacity 0 takes one 256-byte step, so a new owned list has capacity 256 and
    // length 2.
    if (owned) {
        GrowTo(kTerminatorSize);
        WriteLength(reinterpret_cast<char *>(m_data), 0);
        m_length = kTerminatorSize;
    }
}

TIdList::~TIdList()
{
    FreeData();
}

void TIdList::FreeData()
{
    // Borrowed memory is only forgotten, never freed.
    if (m_owned && m_data)
        std::free(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_length = 0;
}

TIdList::TReallocFn TIdList::SetReallocFunction(TReallocFn fn)
{
    return g_realloc.exchange(fn ? fn : &std::realloc);
}

void *TIdList::AllocId(qsizetype size)
{
    // Capacity and length are int, so a larger block could not be tracked.
    if (size <= 0 || size > INT_MAX)
        ThrowCannotGrow();
    void *p = g_realloc.load()(nullptr, size_t(size));
    if (!p)
        ThrowCannotGrow();
    return p;
}

void TIdList::FreeId(void *p)
{
    std::free(p);
}

void TIdList::Grow()
{
    GrowTo(qsizetype(m_capacity) + 1);
}

// Grows in steps of 256 bytes until `needed` fits, in one reallocation.
void TIdList::GrowTo(qsizetype needed)
{
    // A borrowed buffer never returns early: even when `needed` fits, it must be copied before it
    // is written.
    if (needed <= m_capacity && m_owned)
        return;
    // Capacity 256 and needed 300 give (44 + 255) / 256 = 1 step, so 512. Needed 768 gives 2
    // steps, so 768.
    const qsizetype steps = needed > m_capacity ? (needed - m_capacity + kGrowStep - 1) / kGrowStep : 0;
    const qsizetype newCapacity = qsizetype(m_capacity) + steps * kGrowStep;
    if (newCapacity > INT_MAX)
        ThrowCannotGrow();
    const TReallocFn reallocFn = g_realloc.load();
    if (m_owned) {
        void *p = reallocFn(m_data, size_t(newCapacity));
        if (!p)
            ThrowCannotGrow();
        m_data = static_cast<uint8_t *>(p);
    } else {
        // Someone else's memory is never resized: take a copy of our own.
        void *p = reallocFn(nullptr, size_t(std::max<qsizetype>(newCapacity, kGrowStep)));
        if (!p)
            ThrowCannotGrow();
        // Only m_length bytes are copied, which is why the callers set m_length before calling.
        if (m_data && m_length > 0)
            std::memcpy(p, m_data, size_t(m_length));
        m_data = static_cast<uint8_t *>(p);
        m_owned = true;
    }
    // A fresh owned block is never tracked as smaller than 256, matching the size just allocated.
    m_capacity = int(std::max<qsizetype>(newCapacity, kGrowStep));
}

QByteArrayView TIdList::Bytes() const
{
    if (!m_data || m_length <= 0)
        return {};
    return QByteArrayView(reinterpret_cast<const char *>(m_data), m_length);
}

// Makes the list an owned, well-formed identifier that may be changed in
// place: the elements the walk accepts, then a terminator. Returns the offset
// of the terminator.
qsizetype TIdList::MakeWritable()
{
    const qsizetype end = ElementsEnd(Bytes());
    const bool terminated =
        m_data && end + kTerminatorSize == m_length
        && ReadLength(reinterpret_cast<const char *>(m_data) + end) == 0;
    // Already owned and ending exactly in its terminator: nothing to copy or cut.
    if (m_owned && terminated)
        return end;
    if (!m_owned) {
        // Copy only the accepted elements; the rest of a bad identifier goes.
        const int oldLength = m_length;
        // Lowering the length makes GrowTo copy only the accepted elements. The old length comes
        // back if growing throws, so the list stays as it was.
        m_length = int(end);
        try {
            GrowTo(end + kTerminatorSize);
        } catch (...) {
            m_length = oldLength;
            throw;
        }
    } else {
        GrowTo(end + kTerminatorSize);
    }
    // The terminator overwrites whatever followed the last accepted element.
    WriteLength(reinterpret_cast<char *>(m_data) + end, 0);
    m_length = int(end + kTerminatorSize);
    return end;
}

int TIdList::Count() const
{
    return CountOf(Bytes());
}

void TIdList::Attach(void *id, qsizetype bufferSize)
{
    FreeData();
    if (!id || bufferSize <= 0)
        return;
    const QByteArrayView view(static_cast<const char *>(id), std::min<qsizetype>(bufferSize, INT_MAX));
    const qsizetype end = ElementsEnd(view);
    // The length covers the accepted elements and their terminator, but never more than the
    // buffer. A 1-byte buffer gives end 0 and length 1.
    const qsizetype size = std::min<qsizetype>(end + kTerminatorSize, view.size());
    m_data = static_cast<uint8_t *>(id);
    m_length = int(size);
    m_capacity = int(size);
}

void TIdList::Assign(QByteArrayView id)
{
    // A view into our own buffer, such as Assign(Bytes()), would dangle once GrowTo reallocates,
    // so it is copied first.
    if (Overlaps(id, m_data, m_capacity)) {
        const QByteArray copy = id.toByteArray();
        Assign(QByteArrayView(copy));
        return;
    }
    const qsizetype end = ElementsEnd(id);
    if (!m_owned) {
        // The old memory is someone else's: nothing of it needs copying.
        const int oldLength = m_length;
        // With length 0, GrowTo copies none of the borrowed bytes, which are about to be replaced.
        m_length = 0;
        try {
            GrowTo(end + kTerminatorSize);
        } catch (...) {
            m_length = oldLength;
            throw;
        }
    } else {
        GrowTo(end + kTerminatorSize);
    }
    if (end > 0)
        std::memcpy(m_data, id.data(), size_t(end));
    WriteLength(reinterpret_cast<char *>(m_data) + end, 0);
    m_length = int(end + kTerminatorSize);
}

void TIdList::Append(QByteArrayView id)
{
    const qsizetype addEnd = ElementsEnd(id);
    // Nothing to add when the walk accepts no element, so the list is left borrowed or owned as it
    // was.
    if (addEnd <= 0)
        return;
    if (Overlaps(id, m_data, m_capacity)) {
        const QByteArray copy = id.toByteArray();
        Append(QByteArrayView(copy));
        return;
    }
    // The new elements go where the terminator stood. Example: one 6-byte element (length 8) plus
    // a 4-byte element: copied at 6, terminator at 10, length 12.
    const qsizetype end = MakeWritable();
    GrowTo(end + addEnd + kTerminatorSize);
    std::memcpy(m_data + end, id.data(), size_t(addEnd));
    WriteLength(reinterpret_cast<char *>(m_data) + end + addEnd, 0);
    m_length = int(end + addEnd + kTerminatorSize);
}

void TIdList::DropFirst()
{
    if (CountOf(Bytes()) == 0)
        return;
    // After MakeWritable the first length is at least 2 and within the accepted elements.
    MakeWritable();
    const qsizetype first = ReadLength(reinterpret_cast<const char *>(m_data));
    // The ranges overlap, hence memmove. The terminator moves too: length 12 with a 6-byte first
    // element becomes 6.
    std::memmove(m_data, m_data + first, size_t(m_length - first));
    m_length -= int(first);
}

QString TIdList::DisplayName(int kind) const
{
    if (!m_source)
        return {};
    return m_source->GetDisplayName(m_parentFolder, Bytes(), kind);
}

bool TIdList::EqualsStart(QByteArrayView other) const
{
    if (!m_source)
        return false;
    return m_source->IsEqual(m_parentFolder, Bytes(), other);
}

int TIdList::Compare(const TIdList &other) const
{
    // A missing source counts as an empty root name.
    const QString mine = m_source ? m_source->GetRootName() : QString();
    const QString theirs = other.m_source ? other.m_source->GetRootName() : QString();
    const int byRoot = QString::compare(mine, theirs, Qt::CaseInsensitive);
    if (byRoot != 0)
        return byRoot;
    if (m_source)
        return m_source->Compare(m_parentFolder, Bytes(), other.Bytes());
    // Element bytes without the terminator: a shorter common prefix sorts first, so "AB" comes
    // before "ABC".
    const QByteArrayView a = Bytes().first(ElementsEnd(Bytes()));
    const QByteArrayView b = other.Bytes().first(ElementsEnd(other.Bytes()));
    const qsizetype common = std::min(a.size(), b.size());
    const int c = common > 0 ? std::memcmp(a.data(), b.data(), size_t(common)) : 0;
    if (c != 0)
        return c < 0 ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// ---------------------------------------------------------------- bounded walks

qsizetype TIdList::ElementsEnd(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    qsizetype offset = 0;
    while (offset + kTerminatorSize <= n) {
        const qsizetype len = ReadLength(bytes.data() + offset);
        // 0 is the terminator; 1 cannot even hold its own length. An element
        // must also leave room for the terminator behind it.
        if (len < 2 || len > n - offset - kTerminatorSize)
            break;
        offset += len;
    }
    return std::min(offset, n);
}

int TIdList::CountOf(QByteArrayView bytes)
{
    int count = 0;
    const qsizetype end = ElementsEnd(bytes);
    // ElementsEnd already checked every length (at least 2, within bounds), so the loop ends
    // exactly at `end`.
    for (qsizetype offset = 0; offset < end; ++count)
        offset += ReadLength(bytes.data() + offset);
    return count;
}

QByteArrayView TIdList::FirstElementOf(QByteArrayView bytes)
{
    if (ElementsEnd(bytes) == 0)
        return {};
    return bytes.first(ReadLength(bytes.data()));
}

QList<QByteArrayView> TIdList::ElementsOf(QByteArrayView bytes)
{
    QList<QByteArrayView> out;
    const qsizetype end = ElementsEnd(bytes);
    for (qsizetype offset = 0; offset < end;) {
        const qsizetype len = ReadLength(bytes.data() + offset);
        // Skips the two length bytes; len - 2 is at least 0 because the walk accepts no length
        // below 2.
        out.append(bytes.sliced(offset + 2, len - 2));
        offset += len;
    }
    return out;
}

QByteArray TIdList::MakeId(const QList<QByteArrayView> &payloads)
{
    QByteArray out;
    for (const QByteArrayView &payload : payloads) {
        if (payload.size() > kMaxElementSize - 2)
            throw Exception(QStringLiteral("Identifier element too long."));
        char len[2];
        WriteLength(len, quint16(payload.size() + 2));
        out.append(len, 2);
        out.append(payload.data(), payload.size());
    }
    // The two zero bytes of the terminator: an empty payload list gives just these.
    out.append(2, '\0');
    return out;
}
