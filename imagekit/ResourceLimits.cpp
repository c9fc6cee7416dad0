#include "imagekit/ResourceLimits.h"

#include <Magick++.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace {

std::mutex g_lock;
TImgLimits g_limits = DefaultImgLimits();
// Set once GraphicsMagick has taken the limits; before its initialisation its
// resource functions must not be called.
std::atomic<bool> g_magickLive{false};

// Held while the limits are handed over or lowered, so that neither undoes
// the other half-way.
std::mutex g_applyLock;
// Decodes share it; a scope of TMagickCacheOnDisk holds it alone.
std::shared_mutex g_decodes;

// Memory a scope of TMagickCacheOnDisk leaves GraphicsMagick beside what it
// uses already: the decoder's tables and a row of the cache pass through it.
constexpr qint64 kOnDiskMemoryRoom = qint64(16) << 20;

// The private folder of pixel caches on disk; removed with everything in it
// when the process ends.
std::unique_ptr<QTemporaryDir> &CacheFolder()
{
    static std::unique_ptr<QTemporaryDir> folder;
    return folder;
}

} // namespace

TImgLimits DefaultImgLimits()
{
    TImgLimits l;
    // 128 megapixels: a 24-bit DIB of 384 MB, about 1 GB in GraphicsMagick's
    // 16-bit pixel cache. Far above any camera, below what exhausts a desktop.
    l.maxPixels = qint64(1) << 27;
    l.maxWidth = 65535;
    l.maxHeight = 65535;
    l.maxFileBytes = qint64(1) << 30;
    l.magickMemory = qint64(3) << 30;
    l.magickMap = qint64(3) << 30;
    // Never spill pixel caches to disk: a picture that does not fit in memory
    // is refused rather than written out as gigabytes of temporary files.
    l.magickDisk = 0;
    return l;
}

TImgLimits CurrentImgLimits()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_limits;
}

void SetImgLimits(const TImgLimits &limits)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_limits = limits;
    }
    if (g_magickLive)
        ApplyMagickLimits();
}

void ApplyMagickLimits()
{
    std::lock_guard<std::mutex> guard(g_applyLock);
    const TImgLimits l = CurrentImgLimits();
    using namespace MagickLib;
    SetMagickResourceLimit(PixelsResource, l.maxPixels);
    SetMagickResourceLimit(WidthResource, l.maxWidth);
    SetMagickResourceLimit(HeightResource, l.maxHeight);
    SetMagickResourceLimit(MemoryResource, l.magickMemory);
    SetMagickResourceLimit(MapResource, l.magickMap);
    SetMagickResourceLimit(DiskResource, l.magickDisk);
    g_magickLive = true;
}

bool ImgSizeAllowed(qint64 width, qint64 height)
{
    const TImgLimits l = CurrentImgLimits();
    if (width <= 0 || height <= 0 || width > l.maxWidth || height > l.maxHeight)
        return false;
    return width * height <= l.maxPixels;
}

bool ImgFileSizeAllowed(qint64 bytes)
{
    return bytes >= 0 && bytes <= CurrentImgLimits().maxFileBytes;
}

void PrepareMagickCacheFolder()
{
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/glimora-cache-XXXXXX"));
    if (!folder->isValid())
        return;
    // GraphicsMagick reads this each time it makes a temporary file. Its files
    // hold decoded pixels: they go where only we may look (QTemporaryDir: 0700).
    // Set once, before other threads use GraphicsMagick.
    qputenv("MAGICK_TMPDIR", QFile::encodeName(folder->path()));
    CacheFolder() = std::move(folder);
}

TMagickCacheOnDisk::TMagickCacheOnDisk() : m_alone(g_decodes)
{
    std::lock_guard<std::mutex> guard(g_applyLock);
    const std::unique_ptr<QTemporaryDir> &folder = CacheFolder();
    // In a sticky temporary folder no one else can replace ours, but it may
    // have been removed: GraphicsMagick would then write into the shared one.
    if (!g_magickLive || !folder || !QFileInfo(folder->path()).isDir() || QFileInfo(folder->path()).isSymLink())
        return;
    const TImgLimits l = CurrentImgLimits();
    using namespace MagickLib;
    SetMagickResourceLimit(MemoryResource,
                           std::min<qint64>(l.magickMemory, GetMagickResource(MemoryResource) + kOnDiskMemoryRoom));
    SetMagickResourceLimit(MapResource, std::min<qint64>(l.magickMap, GetMagickResource(MapResource)));
    // The budget of memory, on disk.
    SetMagickResourceLimit(DiskResource, std::max<qint64>(l.magickDisk, l.magickMemory));
    m_ready = true;
}

TMagickCacheOnDisk::~TMagickCacheOnDisk()
{
    if (m_ready)
        ApplyMagickLimits();
}

std::shared_lock<std::shared_mutex> MagickDecodeLock()
{
    return std::shared_lock<std::shared_mutex>(g_decodes);
}
