#include "pictures/MetaManager.h"
#include "filesys/FSErrors.h"
#include "platform/NativeNames.h"

#include "filesys/NSFileStream.h"
#include "pictures/QvMeta.h"
#include "services/ErrorLog.h"
#include "base/FileNames.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>

#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr QFile::Permissions kPrivateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
// How long an open waits for another holder of the file (a second program,
// the tool) before it gives up; records hold their files only for one write.
constexpr auto kLockPatience = std::chrono::milliseconds(2000);
constexpr auto kLockRetry = std::chrono::milliseconds(10);

std::mutex g_managerMutex;
TIntf<TMetaManager> g_manager;

// One cache file. Readers share it, writers have it alone (flock), which is
// how the records keep apart from another process using the same cache.
class TCacheFileStream : public TStream {
public:
    TCacheFileStream(const QString &path, TCacheFileMode mode, bool waitForLock) : m_file(path)
    {
        QIODevice::OpenMode how = QIODevice::ReadOnly;
        if (mode == cfmCreate)
            how = QIODevice::ReadWrite; // truncated once the lock is ours
        else if (mode == cfmReadWrite)
            how = QIODevice::ReadWrite | QIODevice::ExistingOnly;
        else if (mode != cfmRead)
            throw EFOpenError(QStringLiteral("Invalid cache file mode"));
        if (!m_file.open(how)) {
            if (mode == cfmCreate)
                throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, m_file.errorString()));
            // Only a name that is not there is a record without a file; a
            // folder that cannot be searched, or a file that cannot be read,
            // is trouble to report.
            struct stat st {};
            if (::stat(NativeNames::Encode(path).constData(), &st) != 0 && errno == ENOENT)
                throw EFNoCacheFile(QStringLiteral("Cannot open file \"%1\". %2").arg(path, m_file.errorString()));
            throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, m_file.errorString()));
        }
        const int op = (mode == cfmRead ? LOCK_SH : LOCK_EX) | LOCK_NB;
        const auto until = std::chrono::steady_clock::now() + kLockPatience;
        while (::flock(m_file.handle(), op) != 0) {
            if (errno != EINTR && (errno != EWOULDBLOCK || !waitForLock || std::chrono::steady_clock::now() >= until))
                throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
            std::this_thread::sleep_for(kLockRetry);
        }
        if (mode == cfmCreate && !m_file.resize(0))
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, m_file.errorString()));
    }

    qint64 Read(void *buffer, qint64 count) override
    {
        const qint64 n = m_file.read(static_cast<char *>(buffer), count);
        if (n < 0)
            throw EReadError(QStringLiteral("Stream read error"));
        return n;
    }
    qint64 Write(const void *buffer, qint64 count) override
    {
        const qint64 n = m_file.write(static_cast<const char *>(buffer), count);
        if (n < 0)
            throw EWriteError(QStringLiteral("Stream write error"));
        return n;
    }
    qint64 Seek(qint64 offset, TSeekOrigin origin) override
    {
        qint64 target = offset;
        if (origin == TSeekOrigin::Current)
            target += m_file.pos();
        else if (origin == TSeekOrigin::End)
            target += m_file.size();
        if (target < 0 || !m_file.seek(target))
            return -1;
        return target;
    }
    qint64 Size() override { return m_file.size(); }
    void SetSize(qint64 size) override
    {
        if (!m_file.resize(size))
            throw EWriteError(QStringLiteral("Stream write error"));
    }
    void Commit() override
    {
        if (!m_file.flush())
            throw EWriteError(QStringLiteral("Stream write error"));
    }

private:
    QFile m_file; // closing it lets go of the lock
};

// Eight characters, '-', anything, then `extension`.
QString CachePattern(const QString &extension)
{
    return QString(8, QLatin1Char('?')) + QStringLiteral("-*") + extension;
}

// Eight characters, '-', anything, and no extension: a record named by an older version.
bool IsOldCacheName(const QString &name)
{
    return name.size() > 9 && name.at(8) == QLatin1Char('-') && !name.contains(QLatin1Char('.'));
}

// Eight characters, '-', anything, ".TCC".
bool IsCacheName(const QString &name)
{
    return name.size() >= 13 && name.at(8) == QLatin1Char('-') && name.endsWith(QLatin1String(".TCC"), Qt::CaseInsensitive);
}

bool MakePrivateFolder(const QString &path)
{
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).absolutePath();
    const bool parentWasThere = QFileInfo(parent).isDir();
    if (!parentWasThere) {
        if (!ForceDirectories(parent))
            return false;
        QFile::setPermissions(parent, kPrivateFolder);
    }
    return QDir().mkdir(path, kPrivateFolder) || QFileInfo(path).isDir();
}

} // namespace

TMetaManager::TMetaManager(const QString &dataFolder)
    : m_cacheFolder(QDir::cleanPath(dataFolder) + QStringLiteral("/Data")),
      m_contentKeys(m_cacheFolder + QStringLiteral("/ContentKeys.dat"))
{
    if (dataFolder.isEmpty())
        throw Exception(QStringLiteral("Unable to create directory"));
    const QString base = QDir::cleanPath(dataFolder);

    // An older installation kept its records in "Cache".
    const QString oldFolder = base + QStringLiteral("/Cache");
    if (QFileInfo(oldFolder).isDir() && !QFileInfo::exists(m_cacheFolder))
        QDir().rename(oldFolder, m_cacheFolder);

    if (!MakePrivateFolder(m_cacheFolder))
        throw EInOutError(QStringLiteral("Unable to create directory \"%1\"").arg(m_cacheFolder));
    Migrate();
}

TMetaManager::~TMetaManager() = default;

void TMetaManager::Migrate()
{
    try {
        QDir dir(m_cacheFolder);
        const QStringList names = dir.entryList({CachePattern(QString())}, QDir::Files | QDir::Hidden);
        QStringList old;
        for (const QString &name : names)
            if (IsOldCacheName(name))
                old << name;
        if (old.isEmpty())
            return;
        // No status window on this platform: the status line says it.
        ShowStatus(QStringLiteral("Updating Cache Items"));
        for (const QString &name : std::as_const(old))
            dir.rename(name, name + QStringLiteral(".TCC"));
        ShowStatus(QString());
    } catch (...) {
        // An old cache that cannot be updated only costs thumbnails.
    }
}

QString TMetaManager::CacheFilePath(qint32 crc, qint32 length) const
{
    return m_cacheFolder + QLatin1Char('/') + CacheFileName(crc, length);
}

TStreamPtr TMetaManager::OpenCacheFile(qint32 crc, qint32 length, TCacheFileMode mode)
{
    return std::make_unique<TCacheFileStream>(CacheFilePath(crc, length), mode, true);
}

namespace {

// Position of `name` in the case-insensitively sorted list; `found` tells.
qsizetype AlivePosition(const QStringList &list, const QString &name, bool &found)
{
    auto it = std::lower_bound(list.begin(), list.end(), name, [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    found = it != list.end() && QString::compare(*it, name, Qt::CaseInsensitive) == 0;
    return it - list.begin();
}

} // namespace

void TMetaManager::RegisterAlive(qint32 crc, qint32 length)
{
    const QString name = CacheFileName(crc, length);
    std::lock_guard<std::mutex> guard(m_aliveMutex);
    bool found = false;
    const qsizetype at = AlivePosition(m_alive, name, found);
    if (!found)
        m_alive.insert(at, name);
}

void TMetaManager::UnregisterAlive(qint32 crc, qint32 length)
{
    const QString name = CacheFileName(crc, length);
    std::lock_guard<std::mutex> guard(m_aliveMutex);
    bool found = false;
    const qsizetype at = AlivePosition(m_alive, name, found);
    if (found)
        m_alive.removeAt(at);
}

bool TMetaManager::IsAlive(qint32 crc, qint32 length) const
{
    std::lock_guard<std::mutex> guard(m_aliveMutex);
    bool found = false;
    AlivePosition(m_alive, CacheFileName(crc, length), found);
    return found;
}

QStringList TMetaManager::AliveNames() const
{
    std::lock_guard<std::mutex> guard(m_aliveMutex);
    return m_alive;
}

int TMetaManager::Compact()
{
    int deleted = 0;
    QStringList names;
    try {
        names = QDir(m_cacheFolder).entryList({CachePattern(QStringLiteral(".TCC"))}, QDir::Files | QDir::Hidden);
    } catch (...) {
        return 0;
    }
    for (const QString &name : std::as_const(names)) {
        if (!IsCacheName(name))
            continue;
        try {
            const QString path = m_cacheFolder + QLatin1Char('/') + name;
            // The alive list stays locked from the check to the delete: a
            // record made meanwhile registers first and then finds no file,
            // which is the empty record this one was anyway.
            std::lock_guard<std::mutex> guard(m_aliveMutex);
            bool alive = false;
            AlivePosition(m_alive, name, alive);
            if (alive)
                continue;
            TQvMetaBlock block{};
            {
                TCacheFileStream file(path, cfmReadWrite, false); // alone, or not at all
                if (file.Read(&block, kQvMetaBlockSize) != kQvMetaBlockSize)
                    continue; // too short to judge
                if (CarriesUserTexts(block))
                    continue;
                if (!QFile::remove(path))
                    continue;
            }
            ++deleted;
        } catch (...) {
            // Locked, vanished or unreadable: the next compaction tries again.
        }
    }
    return deleted;
}

// ------------------------------------------------------------------ the program's manager

TMetaManager *MetaManager()
{
    std::lock_guard<std::mutex> guard(g_managerMutex);
    return g_manager.get();
}

TMetaManager &CreateMetaManager(const QString &dataFolder)
{
    TIntf<TMetaManager> made(new TMetaManager(dataFolder.isNull() ? Paths::DataFolder() : dataFolder));
    TIntf<TMetaManager> replaced;
    {
        std::lock_guard<std::mutex> guard(g_managerMutex);
        replaced = g_manager;
        g_manager = made;
    }
    if (replaced)
        replaced->ContentKeys().Save();
    SetSharedMetaStoreSource([] { return TIntf<IMetaStore>(MetaManager()); });
    return *made;
}

void FreeMetaManager()
{
    TIntf<TMetaManager> gone;
    {
        std::lock_guard<std::mutex> guard(g_managerMutex);
        gone.swap(g_manager);
    }
    if (gone)
        gone->ContentKeys().Save();
}
