// The container target: a container file from the input is opened, every
// folder walked, every file read, a few writes made, and the check run. The
// format's own errors are expected answers.

#include "fuzz/ContainerFuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "stealth/CompoundDirectory.h"
#include "stealth/CompoundDisk.h"
#include "stealth/CompoundStream.h"
#include "stealth/ContainerCheck.h"

#include <QByteArray>
#include <QFile>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <set>
#include <unistd.h>

namespace {

struct TFuzzSetup {
    QString Path;
    TMasterKey Key;
    quint8 Field[kPasswordFieldSize];
    std::unique_ptr<TXtsCipher> Cipher;

    TFuzzSetup()
    {
        const char *tmp = std::getenv("TMPDIR");
        QByteArray dir = QByteArray(tmp && *tmp ? tmp : "/tmp") + "/glimora-fuzz-XXXXXX";
        if (!::mkdtemp(dir.data()))
            std::abort();
        Path = QString::fromLocal8Bit(dir) + QStringLiteral("/input.spf");
        for (size_t i = 0; i < Key.size(); ++i)
            Key.data()[i] = quint8(0xA5 ^ i);
        MakePasswordField(ContainerFuzz::Password(), Key, TKdfParams{1, 1, 1}, Field);
        Cipher = std::make_unique<TXtsCipher>(DeriveXtsKey(Key));
    }
};

TFuzzSetup &Setup()
{
    static TFuzzSetup setup;
    return setup;
}

// Gives a clear-form container its password field and encrypted data areas.
void Seal(QByteArray &file)
{
    TFuzzSetup &s = Setup();
    if (file.size() < kCompoundHeaderSize)
        return;
    std::memcpy(file.data() + offsetof(TCompoundHeader, Password), s.Field, kPasswordFieldSize);
    for (qint64 b = 1; (b + 1) * kBlockSize <= file.size(); ++b) {
        auto *data = reinterpret_cast<quint8 *>(file.data() + b * kBlockSize + kBlockHeaderSize);
        s.Cipher->Encrypt(quint64(b), data, data, kBlockDataSize);
    }
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    if (!bytes.isEmpty() && ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        std::abort();
    ::close(fd);
}

struct TWalk {
    TIntf<TCompoundDisk> Disk;
    std::set<qint32> Seen; // directory chains already read
    std::vector<TCompoundEntry> Files;
};

void ReadAllOf(TWalk &walk, TCompoundEntry entry)
{
    TCompoundStream s(TIntf<ICompoundDisk>(walk.Disk.get()), smRead, &entry);
    char buf[3000];
    while (s.Read(buf, sizeof buf) > 0) {
    }
    s.Seek(entry.Size / 2, TSeekOrigin::Beginning);
    s.Read(buf, sizeof buf);
}

void WalkFolder(TWalk &walk, TCompoundEntry folder, int depth)
{
    if (depth > 16 || !walk.Seen.insert(folder.FirstBlock).second)
        return;
    std::vector<TCompoundEntry> entries;
    {
        TCompoundStream dir(TIntf<ICompoundDisk>(walk.Disk.get()), smRead, &folder);
        entries = ReadDirectory(dir, folder.Size);
    }
    for (const TCompoundEntry &e : entries) {
        if (!EntryInUse(e))
            continue;
        try {
            if (e.Flags & kEntryFolder) {
                WalkFolder(walk, e, depth + 1);
            } else {
                walk.Files.push_back(e);
                ReadAllOf(walk, e);
            }
        } catch (const Exception &) {
            // A damaged entry; the walk goes on with the next.
        }
    }
}

// Writes through copies of the entries (no folder records them), so the
// allocation, append, truncation and free list paths meet the damage too.
void Scribble(TWalk &walk)
{
    const QByteArray bytes(2500, 'w');
    for (size_t i = 0; i < walk.Files.size() && i < 3; ++i) {
        TCompoundEntry entry = walk.Files[i];
        try {
            TCompoundStream s(TIntf<ICompoundDisk>(walk.Disk.get()), i == 0 ? smWrite : smReadWrite, &entry);
            s.Seek(700, TSeekOrigin::Beginning);
            s.Write(bytes.constData(), bytes.size());
            s.SetSize(100);
            s.Seek(3000, TSeekOrigin::End);
            s.Write(bytes.constData(), 10);
        } catch (const Exception &) {
        }
    }
}

} // namespace

void Container::FuzzOne(const uint8_t *data, size_t size)
{
    if (size < 1)
        return;
    TFuzzSetup &setup = Setup();
    QByteArray file(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    if (data[0] == ContainerFuzz::kModeClear)
        Seal(file);
    else if (data[0] != ContainerFuzz::kModeStored)
        return;
    WriteFile(setup.Path, file);

    TWalk walk;
    walk.Disk = TIntf<TCompoundDisk>(new TCompoundDisk);
    try {
        walk.Disk->Open(setup.Path, ContainerFuzz::Password());
    } catch (const Exception &) {
        return;
    }
    try {
        WalkFolder(walk, walk.Disk->RootEntry(), 0);
    } catch (const Exception &) {
    }
    try {
        CheckContainer(*walk.Disk);
        Scribble(walk);
        CheckContainer(*walk.Disk);
    } catch (const Exception &) {
    }
    try {
        walk.Disk->Close();
    } catch (const Exception &) {
    }
}
