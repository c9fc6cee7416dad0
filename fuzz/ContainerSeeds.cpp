// Writes seed inputs for the container fuzz target into the folder given:
// a few real containers (made with cheap key derivation), each as stored
// and in the clear form (see ContainerFuzzSupport.h).

#include "fuzz/ContainerFuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "stealth/CompoundDisk.h"
#include "stealth/CompoundStream.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// A folder's directory kept the simple way: entries appended to its stream.
class TSeedFolder : public TInterfacedObject, public virtual ICompoundFolder {
public:
    TSeedFolder(TIntf<TCompoundDisk> disk, TCompoundEntry *entry, TIntf<ICompoundFolder> parent)
        : m_disk(std::move(disk)),
          m_dir(TIntf<ICompoundDisk>(m_disk.get()), smReadWrite, entry, TIntf<IFSItem>(), std::move(parent))
    {
    }
    TCompoundEntry &Add(const QString &name, bool folder, const QByteArray &content = {})
    {
        m_entries.push_back(std::make_unique<TCompoundEntry>());
        TCompoundEntry &e = *m_entries.back();
        std::memset(&e, 0, sizeof e);
        e.Slot = qint32(m_entries.size() - 1);
        if (folder)
            m_disk->InitFolderEntry(name, e);
        else
            m_disk->InitFileEntry(name, e);
        UpdateEntry(e);
        const qint32 count = qint32(m_entries.size());
        m_dir.Seek(0, TSeekOrigin::Beginning);
        m_dir.WriteBuffer(&count, sizeof count);
        if (!content.isEmpty()) {
            TCompoundStream s(TIntf<ICompoundDisk>(m_disk.get()), smWrite, &e, TIntf<IFSItem>(),
                              TIntf<ICompoundFolder>(this));
            s.WriteBuffer(content.constData(), content.size());
        }
        return e;
    }
    bool FindEntry(const QString &, TCompoundEntry *&) override { return false; }
    void UpdateEntry(TCompoundEntry &entry) override
    {
        m_dir.Seek(kDirectoryHeaderSize + qint64(entry.Slot) * kCompoundEntrySize, TSeekOrigin::Beginning);
        m_dir.WriteBuffer(&entry, sizeof entry);
    }

private:
    TIntf<TCompoundDisk> m_disk;
    TCompoundStream m_dir;
    std::vector<std::unique_ptr<TCompoundEntry>> m_entries;
};

QByteArray Bytes(qint64 size, char seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        out[i] = char(seed + i * 7);
    return out;
}

void Save(const QString &path, unsigned char mode, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::exit(1);
    f.putChar(char(mode));
    f.write(bytes);
}

// The container with every block's data area decrypted.
QByteArray ClearForm(TCompoundDisk &disk, const QByteArray &stored)
{
    QByteArray out = stored;
    for (qint32 b = 1; qint64(b + 1) * kBlockSize <= stored.size(); ++b) {
        TBlock block;
        disk.ReadBlocks(b, 1, &block);
        disk.DecryptBlock(b, block);
        std::memcpy(out.data() + qint64(b) * kBlockSize, &block, sizeof block);
    }
    return out;
}

void MakeSeed(const QString &dir, int number, const std::function<void(TIntf<TCompoundDisk> &, TSeedFolder &)> &fill)
{
    const QString path = dir + QStringLiteral("/work.spf");
    TIntf<TCompoundDisk> disk(new TCompoundDisk);
    disk->Create(path, ContainerFuzz::Password(), kStealthFileId, TKdfParams{1, 1, 1});
    {
        TIntf<TSeedFolder> root(new TSeedFolder(disk, &disk->RootEntry(), TIntf<ICompoundFolder>(disk.get())));
        fill(disk, *root);
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        std::exit(1);
    const QByteArray stored = f.readAll();
    f.close();
    Save(dir + QStringLiteral("/stored-%1").arg(number), ContainerFuzz::kModeStored, stored);
    Save(dir + QStringLiteral("/clear-%1").arg(number), ContainerFuzz::kModeClear, ClearForm(*disk, stored));
    disk->Close();
    QFile::remove(path);
}

} // namespace

void Container::WriteSeeds(const QString &folder)
{
    const QString dir = folder;
    QDir().mkpath(dir);

    MakeSeed(dir, 1, [](TIntf<TCompoundDisk> &, TSeedFolder &) {});
    MakeSeed(dir, 2, [](TIntf<TCompoundDisk> &, TSeedFolder &root) {
        root.Add(QStringLiteral("a.jpg"), false, Bytes(3000, 1));
        root.Add(QStringLiteral("empty.png"), false);
        root.Add(QStringLiteral("full.gif"), false, Bytes(1024, 2));
    });
    MakeSeed(dir, 3, [](TIntf<TCompoundDisk> &disk, TSeedFolder &root) {
        TCompoundEntry &trips = root.Add(QStringLiteral("Trips"), true);
        TIntf<TSeedFolder> sub(new TSeedFolder(disk, &trips, TIntf<ICompoundFolder>(&root)));
        sub->Add(QStringLiteral("Beach.jpg"), false, Bytes(5000, 3));
        TCompoundEntry &deep = sub->Add(QStringLiteral("Deep"), true);
        TIntf<TSeedFolder> deeper(new TSeedFolder(disk, &deep, TIntf<ICompoundFolder>(sub.get())));
        deeper->Add(QStringLiteral("x.bmp"), false, Bytes(700, 4));
        // A rewritten file leaves blocks on the free list.
        TCompoundEntry &old = root.Add(QStringLiteral("old.tif"), false, Bytes(4000, 5));
        TCompoundStream s(TIntf<ICompoundDisk>(disk.get()), smWrite, &old, TIntf<IFSItem>(),
                          TIntf<ICompoundFolder>(&root));
        s.WriteBuffer("new", 3);
    });
}
