#pragma once

#include "filesys/IdListSource.h"
#include "filesys/Interfaced.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

// An item identifier in the identifier-list layout: elements that each start
// with a 16-bit little-endian length counting the whole element (those two
// bytes included), ended by a 16-bit zero. On the disk an element holds the
// bytes of one name; a stealth drive puts its own entry data in it.
//
// The list also carries the folder it is relative to (opaque to this class)
// and the naming source that names and compares it.
//
// Identifiers may come from container files, so every walk is bounded by the
// list's length: an element length below 2 or one that runs past the end
// (leaving no room for the terminator) ends the walk. Whatever follows a bad
// element is ignored, and the first change to the list cuts it there.
class TIdList {
public:
    // An owned list starts with 256 bytes and is empty (length 2). A list that
    // is not owned has no memory until something is attached or assigned.
    explicit TIdList(TIntf<IInterface> parentFolder = {}, bool owned = true,
                     TIntf<IIdListSource> source = {});
    ~TIdList();
    TIdList(const TIdList &) = delete;
    TIdList &operator=(const TIdList &) = delete;

    // Capacity + 256 bytes. A list that does not own its memory gets its own
    // copy first. Throws EOutOfMemory "Unable to grow IdList.".
    void Grow();

    // Elements before the terminator (0 when there is no data).
    int Count() const;

    // Frees owned memory and points at `id` without copying; the length and
    // capacity become the identifier's size within `bufferSize`. Ownership is
    // unchanged: an owned list takes the buffer over and frees it, so it must
    // come from AllocId.
    void Attach(void *id, qsizetype bufferSize);
    // Copies the identifier at the start of `id` into own memory (taking
    // ownership if the list had none).
    void Assign(QByteArrayView id);
    void Assign(const TIdList &other) { Assign(other.Bytes()); }
    // Appends the elements of another identifier before the terminator. An
    // empty identifier changes nothing.
    void Append(QByteArrayView id);
    void Append(const TIdList &other) { Append(other.Bytes()); }
    // Removes the first element by moving the rest to the front.
    void DropFirst();

    // The source's name of the identifier (kIdNameInFolder or
    // kIdNameFullPath); empty without a source.
    QString DisplayName(int kind = kIdNameInFolder) const;
    QString Path() const { return DisplayName(kIdNameFullPath); }
    // The source's IsEqual of this identifier and the start of `other`; false
    // without a source.
    bool EqualsStart(QByteArrayView other) const;
    bool EqualsStart(const TIdList &other) const { return EqualsStart(other.Bytes()); }
    // The two sources' root names without regard to case; when equal, this
    // list's source compares the identifiers (0: the same item). Without a
    // source the identifier bytes are compared.
    int Compare(const TIdList &other) const;

    int Capacity() const { return m_capacity; }
    int Length() const { return m_length; }
    bool Owned() const { return m_owned; }
    const uint8_t *Data() const { return m_data; }
    // The identifier bytes, terminator included.
    QByteArrayView Bytes() const;
    // The payloads of the elements, in order.
    QList<QByteArrayView> Elements() const { return ElementsOf(Bytes()); }

    const TIntf<IInterface> &ParentFolder() const { return m_parentFolder; }
    void SetParentFolder(TIntf<IInterface> folder) { m_parentFolder = std::move(folder); }
    const TIntf<IIdListSource> &Source() const { return m_source; }
    void SetSource(TIntf<IIdListSource> source) { m_source = std::move(source); }

    // ---- bounded walks over raw identifier bytes (for naming sources too)

    // Offset at which the walk over the elements stops: the terminator of a
    // well-formed identifier, or the first bad element.
    static qsizetype ElementsEnd(QByteArrayView bytes);
    // Number of elements the walk passes.
    static int CountOf(QByteArrayView bytes);
    // The first element, length bytes included; empty when there is none.
    static QByteArrayView FirstElementOf(QByteArrayView bytes);
    // The payloads of the elements (length bytes excluded).
    static QList<QByteArrayView> ElementsOf(QByteArrayView bytes);
    // A whole identifier made of one element per payload. A payload longer
    // than an element can hold (65533 bytes) throws Exception.
    static QByteArray MakeId(const QList<QByteArrayView> &payloads);

    // Memory for identifiers handed to an owned list by Attach.
    static void *AllocId(qsizetype size);
    static void FreeId(void *p);

    // Owned memory comes from this realloc-like function and goes back with
    // free(). Replaceable so that tests can make growing fail; returns the
    // previous one.
    using TReallocFn = void *(*)(void *, size_t);
    static TReallocFn SetReallocFunction(TReallocFn fn);

private:
    void GrowTo(qsizetype needed);
    qsizetype MakeWritable();
    void FreeData();

    uint8_t *m_data = nullptr;
    int m_capacity = 0;
    int m_length = 0;
    bool m_owned = false;
    TIntf<IInterface> m_parentFolder;
    TIntf<IIdListSource> m_source;
};
