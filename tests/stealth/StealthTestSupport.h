#pragma once

// Helpers of the container tests: a minimal folder over a directory stream
// (what the drive's folder items do), raw access to the container file, and
// cheap key derivation so that each test does not spend a tenth of a second
// in scrypt.

#include "stealth/CompoundDirectory.h"
#include "stealth/CompoundDisk.h"
#include "stealth/CompoundStream.h"
#include "tests/support/TestHome.h"

#include <QFile>

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace StealthTest {

inline constexpr TKdfParams kCheapKdf{4, 1, 1};

inline TIntf<TCompoundDisk> CreateDisk(const QString &path, const QString &password = QStringLiteral("pw"))
{
    TIntf<TCompoundDisk> disk(new TCompoundDisk);
    disk->Create(path, password, kStealthFileId, kCheapKdf);
    return disk;
}

inline TIntf<TCompoundDisk> OpenDisk(const QString &path, const QString &password = QStringLiteral("pw"))
{
    TIntf<TCompoundDisk> disk(new TCompoundDisk);
    disk->Open(path, password);
    return disk;
}

inline QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

// Changes bytes of a (closed) container file in place.
inline void Patch(const QString &path, qint64 offset, const void *bytes, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(offset) || f.write(static_cast<const char *>(bytes), size) != size)
        std::abort();
}

template <class T>
inline void PatchValue(const QString &path, qint64 offset, T value)
{
    Patch(path, offset, &value, sizeof value);
}

inline TCompoundHeader ReadHeader(const QString &path)
{
    TCompoundHeader h{};
    const QByteArray bytes = ReadAll(path);
    if (bytes.size() >= qsizetype(sizeof h))
        std::memcpy(&h, bytes.constData(), sizeof h);
    return h;
}

inline TBlockHeader ReadBlockHeaderOf(const QString &path, qint32 index)
{
    TBlockHeader h{};
    const QByteArray bytes = ReadAll(path);
    std::memcpy(&h, bytes.constData() + BlockOffset(index), sizeof h);
    return h;
}

// The blocks of the chain from `first`, read from the drive.
inline std::vector<qint32> ChainOf(TCompoundDisk &disk, qint32 first)
{
    std::vector<qint32> out;
    for (qint32 b = first; b != 0; b = disk.ReadBlockHeader(b).Next)
        out.push_back(b);
    return out;
}

// Bytes that differ from block to block, so a misplaced block shows.
inline QByteArray Pattern(qint64 size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = char(x >> 24);
    }
    return out;
}

inline QByteArray ReadStream(TStream &s)
{
    QByteArray out;
    char buf[4000];
    for (qint64 n; (n = s.Read(buf, sizeof buf)) > 0;)
        out.append(buf, n);
    return out;
}

// A folder the way the drive's folder items keep one: the entry records in
// slot order (stable addresses), and the directory stream they are written to.
class TTestFolder : public TInterfacedObject, public virtual ICompoundFolder {
public:
    // `parent` writes `entry` back (the drive for the root).
    TTestFolder(TIntf<TCompoundDisk> disk, TCompoundEntry *entry, TIntf<ICompoundFolder> parent)
        : m_disk(std::move(disk)), m_entry(entry)
    {
        m_dir = std::make_unique<TCompoundStream>(TIntf<ICompoundDisk>(m_disk.get()), smReadWrite, entry,
                                                  TIntf<IFSItem>(), std::move(parent));
        for (const TCompoundEntry &e : ReadDirectory(*m_dir, entry->Size))
            m_entries.push_back(e);
    }

    static TIntf<TTestFolder> Root(const TIntf<TCompoundDisk> &disk)
    {
        return TIntf<TTestFolder>(
            new TTestFolder(disk, &disk->RootEntry(), TIntf<ICompoundFolder>(disk.get())));
    }

    TCompoundEntry &Add(const QString &name, bool folder)
    {
        TCompoundEntry &e = m_entries.emplace_back();
        std::memset(&e, 0, sizeof e);
        e.Slot = qint32(m_entries.size() - 1);
        if (folder)
            m_disk->InitFolderEntry(name, e);
        else
            m_disk->InitFileEntry(name, e);
        UpdateEntry(e);
        const qint32 count = qint32(m_entries.size());
        m_dir->Seek(0, TSeekOrigin::Beginning);
        m_dir->WriteBuffer(&count, sizeof count);
        return e;
    }

    TCompoundEntry &AddFile(const QString &name, const QByteArray &content)
    {
        TCompoundEntry &e = Add(name, false);
        if (!content.isEmpty()) {
            auto s = Open(e, smWrite);
            s->WriteBuffer(content.constData(), content.size());
        }
        return e;
    }

    std::unique_ptr<TCompoundStream> Open(TCompoundEntry &e, TStreamMode mode)
    {
        return std::make_unique<TCompoundStream>(TIntf<ICompoundDisk>(m_disk.get()), mode, &e, TIntf<IFSItem>(),
                                                 TIntf<ICompoundFolder>(this));
    }

    TIntf<TTestFolder> Sub(TCompoundEntry &e)
    {
        return TIntf<TTestFolder>(new TTestFolder(m_disk, &e, TIntf<ICompoundFolder>(this)));
    }

    TCompoundEntry *Find(const QString &name)
    {
        TCompoundEntry *e = nullptr;
        return FindEntry(name, e) ? e : nullptr;
    }

    QByteArray Content(const QString &name)
    {
        TCompoundEntry *e = Find(name);
        if (!e)
            return {};
        auto s = Open(*e, smRead);
        return ReadStream(*s);
    }

    std::deque<TCompoundEntry> &Entries() { return m_entries; }
    TCompoundStream &Directory() { return *m_dir; }

    bool FindEntry(const QString &name, TCompoundEntry *&entry) override
    {
        for (TCompoundEntry &e : m_entries)
            if (EntryInUse(e) && QString::compare(EntryName(e), name, Qt::CaseInsensitive) == 0) {
                entry = &e;
                return true;
            }
        return false;
    }

    void UpdateEntry(TCompoundEntry &entry) override
    {
        m_dir->Seek(kDirectoryHeaderSize + qint64(entry.Slot) * kCompoundEntrySize, TSeekOrigin::Beginning);
        m_dir->WriteBuffer(&entry, sizeof entry);
    }

private:
    TIntf<TCompoundDisk> m_disk;
    TCompoundEntry *m_entry;
    std::unique_ptr<TCompoundStream> m_dir;
    std::deque<TCompoundEntry> m_entries;
};

} // namespace StealthTest
