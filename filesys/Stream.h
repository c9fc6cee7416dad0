#pragma once

#include "filesys/FSErrors.h"

#include <QtGlobal>

#include <memory>

enum class TSeekOrigin { Beginning, Current, End };

// A byte stream on an item's content, on the disk or inside a stealth drive.
// Sizes and positions are 64-bit.
class TStream {
public:
    virtual ~TStream() = default;

    // Read and Write return the bytes moved (fewer at the end of the data).
    virtual qint64 Read(void *buffer, qint64 count) = 0;
    virtual qint64 Write(const void *buffer, qint64 count) = 0;
    virtual qint64 Seek(qint64 offset, TSeekOrigin origin) = 0;
    virtual qint64 Size();
    virtual void SetSize(qint64 size) = 0;
    // Finishes a write. A stream that replaces an existing file writes beside
    // it and puts the new content in place only here; a stream destroyed
    // without Commit leaves the old content as it was. Throws EWriteError.
    virtual void Commit() {}
    // True when Write touches nothing but the stream's own state, so a copy
    // may write from a helper thread while the caller reads on.
    virtual bool WritesFromAnyThread() const { return false; }

    qint64 Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(qint64 pos) { Seek(pos, TSeekOrigin::Beginning); }
    // Exactly `count` bytes or EReadError "Stream read error".
    void ReadBuffer(void *buffer, qint64 count);
    // Exactly `count` bytes or EWriteError "Stream write error".
    void WriteBuffer(const void *buffer, qint64 count);
    // Copies `count` bytes (all that is left when count is negative) from
    // `source` in blocks; returns the bytes copied.
    qint64 CopyFrom(TStream &source, qint64 count = -1);
};

using TStreamPtr = std::unique_ptr<TStream>;
