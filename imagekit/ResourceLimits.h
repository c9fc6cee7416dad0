#pragma once

#include <QtGlobal>

#include <mutex>
#include <shared_mutex>

// Bounds on what one picture may cost. Hostile files routinely claim sizes far
// beyond their content, so every size is checked against these before memory
// is taken, by our own code and, through its resource limits, by
// GraphicsMagick.
struct TImgLimits {
    qint64 maxPixels;       // width × height of one page
    int maxWidth;           // of one page
    int maxHeight;
    qint64 maxFileBytes;    // encoded bytes read into memory for one picture
    qint64 magickMemory;    // GraphicsMagick heap, bytes
    qint64 magickMap;       // GraphicsMagick memory-mapped pixel cache, bytes
    qint64 magickDisk;      // GraphicsMagick pixel cache on disk, bytes
};

TImgLimits DefaultImgLimits();
TImgLimits CurrentImgLimits();
// Takes effect at once, for GraphicsMagick too when it runs already.
void SetImgLimits(const TImgLimits &limits);
// Hands the current limits to GraphicsMagick; called once it is initialised.
void ApplyMagickLimits();

// Makes the process's private folder (mode 0700, under the system's temporary
// folder, never the home) where GraphicsMagick puts pixel caches on disk, and
// points GraphicsMagick at it. Called once, before GraphicsMagick starts; the
// folder goes when the process ends.
void PrepareMagickCacheFolder();

// While one lives, pixel caches GraphicsMagick opens go to files in the
// private folder instead of memory: what a picture read whole would cost in
// memory costs disk space instead, and its rows are read back one at a time.
// The limits are process-wide, so these scopes run one at a time and wait
// for the decodes that hold MagickDecodeLock (which wait for them in turn):
// none of those runs under the lowered limits. Other work of GraphicsMagick
// meanwhile (edits, encoders) finds a small amount of memory beside what is in
// use and its pixel caches go to disk. The limits are restored at the end.
class TMagickCacheOnDisk {
public:
    TMagickCacheOnDisk();
    ~TMagickCacheOnDisk();
    TMagickCacheOnDisk(const TMagickCacheOnDisk &) = delete;
    TMagickCacheOnDisk &operator=(const TMagickCacheOnDisk &) = delete;

    // False when the private folder is gone: nothing may be written then.
    bool Ready() const { return m_ready; }

private:
    std::unique_lock<std::shared_mutex> m_alone;
    bool m_ready = false;
};

// Held by a GraphicsMagick decode (ping, page count, page) while it runs.
std::shared_lock<std::shared_mutex> MagickDecodeLock();

// Whether a page of this size may be held in memory.
bool ImgSizeAllowed(qint64 width, qint64 height);
// Whether an encoded picture of this many bytes may be read into memory.
bool ImgFileSizeAllowed(qint64 bytes);
