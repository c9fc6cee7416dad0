#include "stealth/CompoundDisk.h"
#include "filesys/FSErrors.h"
#include "platform/NativeNames.h"
#include "stealth/StealthErrors.h"

#include "stealth/CompoundDirectory.h"
#include "stealth/CompoundStream.h"
#include "stealth/ContainerCheck.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// Drive numbers are never reused while the program runs.
std::atomic<int> g_lastDriveId{0};

constexpr int kLockAttempts = 4;
constexpr auto kLockWait = std::chrono::milliseconds(5000);
constexpr int kMaxPasswordLength = 64;
// Blocks read (or rewritten) at once by walks over block headers.
constexpr int kWalkRun = 256;

QString UnableToOpen(const QString &path)
{
    return QStringLiteral("Unable to Open") + path;
}

// The container's lock is held: says so, so the user knows what to close.
QString InUse(const QString &path)
{
    return QStringLiteral("Unable to Open %1: another program is using it.").arg(path);
}

[[noreturn]] void InvalidFileFormat()
{
    throw EFOpenError(QStringLiteral("Invalid File Format"));
}

QString CannotCreate(const QString &path, const QString &why)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(path, why);
}

bool NameTerminated(const TCompoundEntry &entry)
{
    return std::memchr(entry.Name, 0, sizeof entry.Name) != nullptr;
}

} // namespace

void CheckPasswordLength(const QString &password)
{
    if (password.size() > kMaxPasswordLength)
        throw Exception(QStringLiteral("Password Buffer too small"));
}

qint64 TCompoundDisk::Now()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    constexpr qint64 kEpochDiff = 11644473600LL; // seconds from 1601 to 1970
    return (qint64(ts.tv_sec) + kEpochDiff) * 10000000LL + ts.tv_nsec / 100;
}

TCompoundDisk::TCompoundDisk() : m_driveId(++g_lastDriveId) {}

TCompoundDisk::~TCompoundDisk()
{
    try {
        Close();
    } catch (...) {
        // The file is let go below in any case; the open flag stays set,
        // which the next open treats as an improper shut-down.
    }
    ReleaseFile();
}

bool TCompoundDisk::IsOpen() const
{
    return m_fd >= 0;
}

// ------------------------------------------------------------------ life cycle

void TCompoundDisk::Create(const QString &path, const QString &password, quint32 fileId,
                           const TKdfParams &params)
{
    CheckPasswordLength(password);
    TCompoundLock lock(this);
    if (IsOpen())
        throw EFCreateError(CannotCreate(path, QStringLiteral("The drive is already open.")));
    const QByteArray native = NativeNames::Encode(path);
    if (native.isEmpty())
        throw EFCreateError(CannotCreate(path, QString::fromLocal8Bit(std::strerror(ENOENT))));

    // Not truncated before the lock is ours: a file open as a drive stays whole.
    QString why;
    const int fd = RegularFile::Open(native, O_RDWR | O_CREAT, 0600, &why);
    if (fd < 0)
        throw EFCreateError(CannotCreate(path, why));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        throw EFCreateError(CannotCreate(path, QStringLiteral("The file is in use.")));
    }
    // A container is private, also when it replaces a file that was not.
    if (::ftruncate(fd, 0) != 0 || ::fchmod(fd, 0600) != 0) {
        const int e = errno;
        ::close(fd);
        throw EFCreateError(CannotCreate(path, QString::fromLocal8Bit(std::strerror(e))));
    }
    m_fd = fd;
    m_path = path;

    try {
        std::memset(&m_header, 0, sizeof m_header);
        m_header.Version = kCompoundVersion;
        m_header.FileId = fileId;
        m_header.CreationStamp = Now();
        m_header.BlockCount = 1;
        m_header.FreeHead = 0;

        TMasterKey master;
        RandomBytes(master.data(), master.size());
        MakePasswordField(password, master, params, m_header.Password);
        m_kdfParams = params;
        UseMasterKey(master);
        m_freeMap.assign(1, false);
        m_freeMapBuilt = true;

        // The root is named after the file, up to its first full stop.
        QString rootName = QFileInfo(path).fileName();
        const qsizetype dot = rootName.indexOf(QLatin1Char('.'));
        if (dot >= 0)
            rootName.truncate(dot);
        InitEntry(rootName, m_header.Root, kEntryFolder, true);

        m_header.OpenFlag = 1;
        WriteHeader();
    } catch (...) {
        ReleaseFile();
        ::unlink(native.constData()); // half a container is of no use to anyone
        m_path.clear();
        throw;
    }
}

void TCompoundDisk::Open(const QString &path, const QString &password, quint32 fileId)
{
    CheckPasswordLength(password);
    TCompoundLock lock(this);
    if (IsOpen())
        throw EFOpenError(UnableToOpen(path));
    const QByteArray native = NativeNames::Encode(path);
    if (native.isEmpty())
        throw EFOpenError(UnableToOpen(path));

    const int fd = RegularFile::Open(native, O_RDWR);
    if (fd < 0) {
        if (errno == EINVAL) // a FIFO, a device
            throw EFOpenError(QStringLiteral("Unable to Open %1: it is not a regular file.").arg(path));
        throw EFOpenError(UnableToOpen(path));
    }
    // The lock is per open file description: a second open of the same file
    // in this process is refused like one from another process.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        throw EFOpenError(InUse(path));
    }
    m_fd = fd;
    m_path = path;

    try {
        TCompoundHeader header;
        if (ReadAt(0, &header, sizeof header) < qint64(sizeof header))
            throw EReadError(QStringLiteral("Stream read error"));
        m_header = header;
        if (m_header.Version == kCompoundVersionPrevious) {
            m_header.Version = kCompoundVersion;
            m_header.OpenFlag = 1;
        } else if (m_header.Version != kCompoundVersion) {
            InvalidFileFormat();
        }
        if (m_header.FileId != fileId)
            throw EFOpenError(QStringLiteral("Invalid File ID"));
        ValidateHeader(fileId);

        m_kdfParams = PasswordFieldParams(m_header.Password);
        TMasterKey master;
        if (!OpenPasswordField(password, m_header.Password, master))
            throw EFSysInvalidPassword(QStringLiteral("Invalid Password."));
        UseMasterKey(master);

        CheckAtOpen();
        if (!m_readOnly) {
            m_header.OpenFlag = 1;
            WriteHeader();
        }
    } catch (...) {
        ReleaseFile();
        m_path.clear();
        throw;
    }
}

void TCompoundDisk::CheckAtOpen()
{
    const std::vector<TCheckFinding> findings = CheckContainer(*this);
    if (!HasDamage(findings))
        return;
    m_readOnly = true;
    for (const TCheckFinding &f : findings) {
        // The free list's own damage leaves every file whole, and a wrong
        // sequence number changes no byte that is read.
        if (!f.Damage || f.First == 0 || f.Issue == TCheckIssue::BadSequence)
            continue;
        m_damagedChains.push_back(f.First);
        if (f.HeldBy != 0)
            m_damagedChains.push_back(f.HeldBy); // whose the block is cannot be told
    }
    std::sort(m_damagedChains.begin(), m_damagedChains.end());
}

void TCompoundDisk::ValidateHeader(quint32) const
{
    const TCompoundHeader &h = m_header;
    if (!PasswordFieldValid(h.Password))
        InvalidFileFormat();
    if (h.BlockCount < 2 || h.BlockCount > kMaxBlockCount)
        InvalidFileFormat();
    if (h.FreeHead < 0 || h.FreeHead >= h.BlockCount)
        InvalidFileFormat();
    if (h.Root.FirstBlock < 1 || h.Root.FirstBlock >= h.BlockCount || h.Root.Size < 0)
        InvalidFileFormat();
    if (!NameTerminated(h.Root) || QByteArrayView(h.Root.Name, qstrnlen(h.Root.Name, sizeof h.Root.Name)).contains('/'))
        InvalidFileFormat();
}

void TCompoundDisk::Close()
{
    TCompoundLock lock(this);
    if (!IsOpen())
        return;
    if (m_readOnly) {
        ReleaseFile();
        return;
    }
    try {
        m_header.OpenFlag = 0;
        WriteHeader();
    } catch (...) {
        ReleaseFile();
        throw;
    }
    ReleaseFile();
}

void TCompoundDisk::ReleaseFile() noexcept
{
    m_master.Wipe();
    m_xts.reset();
    if (m_fd >= 0) {
        ::close(m_fd); // lets go of the flock too
        m_fd = -1;
    }
    m_freeMap.clear();
    m_freeMapBuilt = false;
    m_readOnly = false;
    m_damagedChains.clear();
    m_scratch.clear();
    m_scratch.shrink_to_fit();
}

void TCompoundDisk::UseMasterKey(const TMasterKey &master)
{
    m_master = master;
    m_xts = std::make_unique<TParallelXts>(DeriveXtsKey(master));
}

TCompoundHeader TCompoundDisk::Header()
{
    TCompoundLock lock(this);
    return m_header;
}

QString TCompoundDisk::RootName()
{
    TCompoundLock lock(this);
    return EntryName(m_header.Root);
}

qint64 TCompoundDisk::FileSize()
{
    TCompoundLock lock(this);
    CheckOpen();
    struct stat st{};
    if (::fstat(m_fd, &st) != 0)
        throw EReadError(QStringLiteral("Stream read error"));
    return qint64(st.st_size);
}

// ------------------------------------------------------------------ lock and password

void TCompoundDisk::Lock()
{
    if (m_mutex.try_lock())
        return; // the usual case, without reading the clock
    for (int attempt = 0; attempt < kLockAttempts; ++attempt)
        if (m_mutex.try_lock_for(kLockWait))
            return;
    throw EFSysError(QStringLiteral("Could not lock mutex for \"%1\"").arg(m_path));
}

void TCompoundDisk::Unlock()
{
    m_mutex.unlock();
}

void TCompoundDisk::SetPassword(const QString &password)
{
    CheckPasswordLength(password);
    TCompoundLock lock(this);
    CheckOpen();
    CheckWritable();
    quint8 previous[kPasswordFieldSize];
    std::memcpy(previous, m_header.Password, sizeof previous);
    MakePasswordField(password, m_master, m_kdfParams, m_header.Password);
    try {
        WriteHeader();
    } catch (...) {
        std::memcpy(m_header.Password, previous, sizeof previous);
        throw;
    }
}

bool TCompoundDisk::CheckPassword(const QString &password)
{
    CheckPasswordLength(password);
    quint8 field[kPasswordFieldSize];
    {
        TCompoundLock lock(this);
        CheckOpen();
        std::memcpy(field, m_header.Password, sizeof field);
    }
    // The key derivation runs without the lock: it takes a tenth of a second.
    TMasterKey candidate;
    return OpenPasswordField(password, field, candidate);
}

void TCompoundDisk::CheckWritable()
{
    if (m_readOnly)
        throw ECompoundReadOnly(DamagedDriveText());
}

void TCompoundDisk::CheckChain(qint32 first)
{
    if (std::binary_search(m_damagedChains.begin(), m_damagedChains.end(), first))
        ThrowInvalidFormat();
}

// ------------------------------------------------------------------ file transfer

void TCompoundDisk::CheckOpen() const
{
    if (m_fd < 0)
        throw EFSysError(QStringLiteral("The stealth drive is closed"));
}

void TCompoundDisk::CheckIndex(qint32 index) const
{
    if (index < 1 || index >= m_header.BlockCount)
        ThrowInvalidFormat();
}

qint64 TCompoundDisk::ReadAt(qint64 offset, void *buffer, qint64 size)
{
    qint64 done = 0;
    auto *p = static_cast<char *>(buffer);
    while (done < size) {
        const ssize_t n = ::pread(m_fd, p + done, size_t(size - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError(QStringLiteral("Stream read error"));
        }
        if (n == 0)
            break; // the end of the file
        done += n;
    }
    return done;
}

void TCompoundDisk::WriteAt(qint64 offset, const void *buffer, qint64 size)
{
    CheckWritable(); // the last guard: every write to the file passes here
    qint64 done = 0;
    const auto *p = static_cast<const char *>(buffer);
    while (done < size) {
        const ssize_t n = ::pwrite(m_fd, p + done, size_t(size - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EWriteError(QStringLiteral("Stream write error"));
        }
        done += n;
    }
}

void TCompoundDisk::WriteHeader()
{
    CheckOpen();
    WriteAt(0, &m_header, sizeof m_header);
}

qint32 TCompoundDisk::BlockCount()
{
    TCompoundLock lock(this);
    return m_header.BlockCount;
}

int TCompoundDisk::ReadBlocks(qint32 first, int count, TBlock *blocks)
{
    TCompoundLock lock(this);
    CheckOpen();
    if (count <= 0)
        return 0;
    CheckIndex(first);
    count = int(qMin<qint64>(count, qint64(m_header.BlockCount) - first));
    const qint64 bytes = qint64(count) * kBlockSize;
    const qint64 got = ReadAt(BlockOffset(first), blocks, bytes);
    if (got < bytes)
        std::memset(reinterpret_cast<char *>(blocks) + got, 0, size_t(bytes - got));
    int whole = int(got / kBlockSize);
    if (got % kBlockSize >= kBlockHeaderSize)
        ++whole;
    return whole;
}

void TCompoundDisk::DecryptBlock(qint32 index, TBlock &block)
{
    DecryptData(index, block.Data, block.Data);
}

void TCompoundDisk::DecryptData(qint32 index, const quint8 *stored, quint8 *clear)
{
    TCompoundLock lock(this);
    CheckOpen();
    m_xts->Decrypt(quint64(index), stored, clear, kBlockDataSize);
}

void TCompoundDisk::DecryptRun(qint32 first, int count, const TBlock *stored, quint8 *clear)
{
    TCompoundLock lock(this);
    CheckOpen();
    if (count <= 0)
        return;
    m_xts->DecryptUnits(quint64(first), size_t(count), kBlockDataSize, stored[0].Data, kBlockSize, clear,
                        kBlockDataSize);
}

void TCompoundDisk::WriteBlocks(qint32 first, int count, const TBlock *blocks)
{
    TCompoundLock lock(this);
    CheckOpen();
    CheckWritable();
    if (count <= 0)
        return;
    CheckIndex(first);
    CheckIndex(first + count - 1);
    if (m_scratch.size() < size_t(count))
        m_scratch.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        m_scratch[size_t(i)].Header = blocks[i].Header;
    m_xts->EncryptUnits(quint64(first), size_t(count), kBlockDataSize, blocks[0].Data, kBlockSize,
                        m_scratch[0].Data, kBlockSize);
    WriteAt(BlockOffset(first), m_scratch.data(), qint64(count) * kBlockSize);
}

void TCompoundDisk::WriteNewBlocks(qint32 first, int count, const TBlockHeader *headers, const quint8 *source,
                                   qint64 bytes)
{
    TCompoundLock lock(this);
    CheckOpen();
    CheckWritable();
    if (count <= 0)
        return;
    CheckIndex(first);
    CheckIndex(first + count - 1);
    if (m_scratch.size() < size_t(count))
        m_scratch.resize(size_t(count));
    // Whole blocks of the source are encrypted straight from it; a last,
    // partly filled block is padded with zeros first.
    const qint64 whole = source ? qBound(qint64(0), bytes / kBlockDataSize, qint64(count)) : 0;
    for (int i = 0; i < count; ++i)
        m_scratch[size_t(i)].Header = headers[i];
    if (whole > 0)
        m_xts->EncryptUnits(quint64(first), size_t(whole), kBlockDataSize, source, kBlockDataSize,
                            m_scratch[0].Data, kBlockSize);
    for (qint64 i = whole; i < count; ++i) {
        TBlock &out = m_scratch[size_t(i)];
        const qint64 at = i * kBlockDataSize;
        const qint64 n = source ? qBound(qint64(0), bytes - at, qint64(kBlockDataSize)) : 0;
        std::memset(out.Data, 0, sizeof out.Data);
        if (n > 0)
            std::memcpy(out.Data, source + at, size_t(n));
    }
    if (whole < count)
        m_xts->EncryptUnits(quint64(first) + quint64(whole), size_t(count - whole), kBlockDataSize,
                            m_scratch[size_t(whole)].Data, kBlockSize, m_scratch[size_t(whole)].Data, kBlockSize);
    WriteAt(BlockOffset(first), m_scratch.data(), qint64(count) * kBlockSize);
}

TBlockHeader TCompoundDisk::ReadBlockHeader(qint32 index)
{
    TCompoundLock lock(this);
    CheckOpen();
    CheckIndex(index);
    TBlockHeader header;
    if (ReadAt(BlockOffset(index), &header, sizeof header) < qint64(sizeof header))
        ThrowInvalidFormat(); // a block of a chain lies beyond the end of the file
    return header;
}

void TCompoundDisk::WriteBlockHeader(qint32 index, const TBlockHeader &header)
{
    TCompoundLock lock(this);
    CheckOpen();
    CheckWritable();
    CheckIndex(index);
    WriteAt(BlockOffset(index), &header, sizeof header);
}

// ------------------------------------------------------------------ allocation

TBlockHeader TCompoundDisk::WalkHeader(qint32 index, THeaderRun &run)
{
    CheckIndex(index);
    if (run.Count == 0 || index < run.First || index - run.First >= run.Count) {
        // A run of blocks at once while the walk goes from one block to the
        // next one in the file, as chains written in one go do.
        const int want = index == run.Last + 1 ? int(qMin<qint64>(kWalkRun, m_header.BlockCount - index)) : 1;
        run.Blocks.resize(size_t(want));
        const qint64 got = ReadAt(BlockOffset(index), run.Blocks.data(), qint64(want) * kBlockSize);
        run.First = index;
        run.Count = int(got / kBlockSize) + (got % kBlockSize >= kBlockHeaderSize ? 1 : 0);
        if (run.Count == 0)
            ThrowInvalidFormat(); // past the end of the file
    }
    run.Last = index;
    return run.Blocks[size_t(index - run.First)].Header;
}

void TCompoundDisk::EnsureFreeMap()
{
    if (m_freeMapBuilt)
        return;
    const qint32 count = m_header.BlockCount;
    std::vector<bool> map(size_t(count), false);
    THeaderRun run;
    // Every step marks a new block, so a cycle ends the walk.
    for (qint32 b = m_header.FreeHead; b != 0; b = WalkHeader(b, run).Next) {
        if (b < 1 || b >= count || map[size_t(b)])
            ThrowInvalidFormat();
        map[size_t(b)] = true;
    }
    m_freeMap.swap(map);
    m_freeMapBuilt = true;
}

void TCompoundDisk::AllocateBlocks(int count, qint32 *indices)
{
    TCompoundLock lock(this);
    CheckOpen();
    CheckWritable();
    if (count <= 0)
        return;
    qint32 head = m_header.FreeHead;
    qint32 blocks = m_header.BlockCount;
    if (head != 0)
        EnsureFreeMap();
    for (int i = 0; i < count; ++i) {
        if (head != 0) {
            if (head < 1 || head >= blocks || !m_freeMap[size_t(head)])
                ThrowInvalidFormat();
            indices[i] = head;
            head = ReadBlockHeader(head).Next;
        } else {
            if (blocks >= kMaxBlockCount)
                throw EFSysError(QStringLiteral("The stealth drive is full: a container stays below 2 GB"));
            indices[i] = blocks++;
        }
    }
    if (head != 0 && (head < 1 || head >= m_header.BlockCount || !m_freeMap[size_t(head)]))
        ThrowInvalidFormat();

    // The header goes out before anything links to the new blocks: a crash
    // in between leaks them, it never hands one out twice.
    WriteFreeState(head, blocks);
    if (m_freeMapBuilt) {
        m_freeMap.resize(size_t(blocks), false);
        for (int i = 0; i < count; ++i)
            m_freeMap[size_t(indices[i])] = false;
    }
}

// The free-list head and block count as the header on disk says them; the
// memory copy keeps the old ones when the write fails.
void TCompoundDisk::WriteFreeState(qint32 freeHead, qint32 blockCount)
{
    const qint32 oldHead = m_header.FreeHead;
    const qint32 oldCount = m_header.BlockCount;
    m_header.FreeHead = freeHead;
    m_header.BlockCount = blockCount;
    try {
        WriteHeader();
    } catch (...) {
        m_header.FreeHead = oldHead;
        m_header.BlockCount = oldCount;
        throw;
    }
}

void TCompoundDisk::ReturnBlocks(int count, const qint32 *indices)
{
    TCompoundLock lock(this);
    CheckOpen();
    CheckWritable();
    std::vector<qint32> given(indices, indices + qMax(count, 0));
    std::sort(given.begin(), given.end());
    given.erase(std::unique(given.begin(), given.end()), given.end());
    for (qint32 b : given)
        CheckIndex(b);
    qint32 blocks = m_header.BlockCount;
    while (!given.empty() && given.back() == blocks - 1) {
        given.pop_back();
        --blocks;
    }
    // The rest lie inside the file: linked onto the list, which takes them
    // when the header names the last.
    qint32 head = m_header.FreeHead;
    for (qint32 b : given) {
        WriteBlockHeader(b, TBlockHeader{0, 0, head});
        head = b;
    }
    WriteFreeState(head, blocks);
    if (m_freeMapBuilt) {
        m_freeMap.resize(size_t(blocks), false);
        for (qint32 b : given)
            m_freeMap[size_t(b)] = true;
    }
}

qint32 TCompoundDisk::AllocateBlock()
{
    TCompoundLock lock(this);
    qint32 index = 0;
    AllocateBlocks(1, &index);
    WriteBlockHeader(index, TBlockHeader{0, 0, 0});
    return index;
}

void TCompoundDisk::AppendBlock(qint32 &index, TBlockHeader &header)
{
    TCompoundLock lock(this);
    CheckWritable();
    qint32 added = 0;
    AllocateBlocks(1, &added);
    const TBlockHeader fresh{header.Sequence + 1, 0, 0};
    WriteBlockHeader(added, fresh); // before the link to it
    header.Next = added;
    WriteBlockHeader(index, header);
    index = added;
    header = fresh;
}

void TCompoundDisk::TruncateChain(qint32 index, TBlockHeader &header)
{
    TCompoundLock lock(this);
    CheckWritable();
    const qint32 rest = header.Next;
    header.Next = 0;
    WriteBlockHeader(index, header); // cut first, then free what hangs off
    if (rest != 0)
        FreeChain(rest);
}

void TCompoundDisk::BeginRepair()
{
    TCompoundLock lock(this);
    CheckOpen();
    m_readOnly = false;
    m_damagedChains.clear();
    m_freeMapBuilt = false;
}

void TCompoundDisk::DropFreeList()
{
    TCompoundLock lock(this);
    CheckOpen();
    WriteFreeState(0, m_header.BlockCount);
    m_freeMapBuilt = false;
}

void TCompoundDisk::InstallFreeList(const std::vector<qint32> &blocks)
{
    TCompoundLock lock(this);
    CheckOpen();
    if (blocks.empty())
        return;
    for (size_t i = 0; i < blocks.size(); ++i)
        CheckIndex(blocks[i]);
    // Runs of consecutive blocks go out in one transfer, their data as it was.
    std::vector<TBlock> raw;
    for (size_t i = 0; i < blocks.size();) {
        size_t n = 1;
        while (i + n < blocks.size() && n < size_t(kWalkRun) && blocks[i + n] == blocks[i] + qint32(n))
            ++n;
        raw.assign(n, TBlock{});
        ReadAt(BlockOffset(blocks[i]), raw.data(), qint64(n) * kBlockSize); // past the end reads as zeros
        for (size_t j = 0; j < n; ++j)
            raw[j].Header = TBlockHeader{0, 0, i + j + 1 < blocks.size() ? blocks[i + j + 1] : 0};
        WriteAt(BlockOffset(blocks[i]), raw.data(), qint64(n) * kBlockSize);
        i += n;
    }
    WriteFreeState(blocks.front(), m_header.BlockCount);
    m_freeMapBuilt = false;
}

void TCompoundDisk::FreeChain(qint32 first)
{
    TCompoundLock lock(this);
    CheckOpen();
    CheckWritable();
    if (first == 0)
        return;
    EnsureFreeMap();
    const qint32 count = m_header.BlockCount;

    // Walk it whole before changing anything: a cycle, a block out of range
    // or one already free would corrupt the free list.
    std::vector<qint32> chain;
    std::vector<TBlockHeader> headers;
    std::vector<bool> seen(size_t(count), false);
    {
        THeaderRun run;
        for (qint32 b = first; b != 0;) {
            if (b < 1 || b >= count || seen[size_t(b)] || m_freeMap[size_t(b)])
                ThrowInvalidFormat();
            seen[size_t(b)] = true;
            const TBlockHeader h = WalkHeader(b, run);
            chain.push_back(b);
            headers.push_back(h);
            b = h.Next;
        }
    }

    // Each block is linked onto the one freed before it (the first onto the
    // old head); the list takes them only when the header names the last
    // (a crash before that leaks the chain). Blocks that follow each other
    // in the file are rewritten together, their data as it was.
    const qint32 oldHead = m_header.FreeHead;
    std::vector<TBlock> raw;
    for (size_t i = 0; i < chain.size();) {
        size_t n = 1;
        while (i + n < chain.size() && n < size_t(kWalkRun) && chain[i + n] == chain[i] + qint32(n))
            ++n;
        if (n == 1) {
            TBlockHeader h = headers[i];
            h.Next = i == 0 ? oldHead : chain[i - 1];
            WriteAt(BlockOffset(chain[i]), &h, sizeof h);
        } else {
            raw.resize(n);
            const qint64 got = ReadAt(BlockOffset(chain[i]), raw.data(), qint64(n) * kBlockSize);
            if (got < qint64(n - 1) * kBlockSize + kBlockHeaderSize)
                ThrowInvalidFormat(); // the file shrank under the walk
            for (size_t j = 0; j < n; ++j)
                raw[j].Header.Next = i + j == 0 ? oldHead : chain[i + j - 1];
            WriteAt(BlockOffset(chain[i]), raw.data(), got);
        }
        i += n;
    }
    m_header.FreeHead = chain.back();
    try {
        WriteHeader();
    } catch (...) {
        m_header.FreeHead = oldHead;
        throw;
    }
    for (qint32 b : chain)
        m_freeMap[size_t(b)] = true;
}

// ------------------------------------------------------------------ entries

void TCompoundDisk::InitEntry(const QString &name, TCompoundEntry &entry, quint8 flags, bool root)
{
    TCompoundLock lock(this);
    CheckOpen();
    CheckWritable();
    if (root) {
        // The root's name is the file's own, shown but never part of a path.
        const QByteArray utf8 = name.toUtf8();
        if (utf8.size() >= kEntryNameSize || utf8.contains('\0') || utf8.contains('/'))
            throw EFSysInvalidPath(QStringLiteral("Invalid File Name \"%1\"").arg(name));
        std::memset(entry.Name, 0, sizeof entry.Name);
        std::memcpy(entry.Name, utf8.constData(), size_t(utf8.size()));
    } else {
        SetEntryName(entry, name);
    }
    entry.Size = 0;
    entry.Modified = entry.Created = Now();
    entry.Flags = flags;
    entry.FirstBlock = AllocateBlock();
    if (flags & kEntryFolder)
        MakeDirectory(entry);
}

void TCompoundDisk::MakeDirectory(TCompoundEntry &entry)
{
    // The drive is the folder for the stream's updates: it rewrites the
    // header, which holds the entry when it is the root's.
    TCompoundStream stream(TIntf<ICompoundDisk>(this), smWrite, &entry, {}, TIntf<ICompoundFolder>(this));
    const qint32 count = 0;
    stream.WriteBuffer(&count, sizeof count);
}

void TCompoundDisk::InitFileEntry(const QString &name, TCompoundEntry &entry)
{
    InitEntry(name, entry, 0, false);
}

void TCompoundDisk::InitFolderEntry(const QString &name, TCompoundEntry &entry)
{
    InitEntry(name, entry, kEntryFolder, false);
}

void TCompoundDisk::ReleaseEntry(ICompoundFolder *folder, TCompoundEntry &entry)
{
    TCompoundLock lock(this);
    CheckOpen();
    CheckWritable();
    const TCompoundEntry old = entry;
    std::memset(entry.Name, 0, sizeof entry.Name);
    try {
        folder->UpdateEntry(entry);
    } catch (...) {
        entry = old;
        throw;
    }
    // Nothing points to the storage now; freeing it can only leak.
    std::vector<bool> seen(size_t(m_header.BlockCount), false);
    FreeSubtree(old, seen);
}

void TCompoundDisk::FreeSubtree(const TCompoundEntry &top, std::vector<bool> &seen)
{
    std::vector<TCompoundEntry> todo{top};
    while (!todo.empty()) {
        TCompoundEntry entry = todo.back();
        todo.pop_back();
        const qint32 first = entry.FirstBlock;
        // A chain met twice (a damaged tree) is freed once.
        if (first < 1 || first >= qint32(seen.size()) || seen[size_t(first)])
            continue;
        seen[size_t(first)] = true;
        if (entry.Flags & kEntryFolder) {
            try {
                TCompoundStream directory(TIntf<ICompoundDisk>(this), smRead, &entry);
                for (const TCompoundEntry &child : ReadDirectory(directory, entry.Size))
                    if (EntryInUse(child))
                        todo.push_back(child);
            } catch (const ECompoundFormatError &) {
                // A directory that cannot be read keeps what it holds (leaked).
            }
        }
        try {
            FreeChain(first);
        } catch (const ECompoundFormatError &) {
            // A damaged chain stays where it is; the check reports its blocks.
        }
    }
}

bool TCompoundDisk::FindEntry(const QString &name, TCompoundEntry *&entry)
{
    TCompoundLock lock(this);
    entry = &m_header.Root;
    return QString::compare(name, EntryName(m_header.Root), Qt::CaseInsensitive) == 0;
}

void TCompoundDisk::UpdateEntry(TCompoundEntry &)
{
    TCompoundLock lock(this);
    CheckWritable();
    WriteHeader();
}
