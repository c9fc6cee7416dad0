#pragma once

#include <QByteArray>
#include <QtGlobal>

// The common CRC-32 (reflected polynomial 0xEDB88320, initial value all ones,
// final inversion), as zlib and gzip compute it. It keys the metadata of a
// picture by its content, so every result must match zlib's bit for bit.
//
// All functions are thread-safe: they keep no state between calls, and the
// choice of the fastest code path for this CPU is made once, on first use.
// A length of 0 or less, or a null pointer, processes nothing.

// CRC-32 of `length` bytes at `data`; a fresh computation on each call.
quint32 Crc32(const void *data, qint64 length);
quint32 Crc32(const QByteArray &bytes);

// Continues a CRC with more bytes, the way zlib's crc32() chains:
// Crc32Update(Crc32(a), b) == Crc32(a + b) and Crc32Update(0, x) == Crc32(x).
quint32 Crc32Update(quint32 crc, const void *data, qint64 length);

// The separate code paths, so tests and benchmarks can run each one.
namespace Crc32Detail {

enum class TCrc32Path {
    Portable,  // slicing-by-8 tables, any CPU
    Clmul128,  // carry-less multiplication folding on 128-bit registers (PCLMULQDQ)
    Clmul512,  // the same on 512-bit registers (VPCLMULQDQ with AVX-512F)
};

// Whether this CPU (and OS) can run the path.
bool IsSupported(TCrc32Path path);
// The path the public functions use: the fastest supported one.
TCrc32Path SelectedPath();
// A short name for messages ("portable", "clmul128", "clmul512").
const char *PathName(TCrc32Path path);
// Crc32Update through the given path. A path the CPU cannot run falls back to
// the portable one, so a wrong request never ends in an illegal instruction.
quint32 UpdateWith(TCrc32Path path, quint32 crc, const void *data, qint64 length);

} // namespace Crc32Detail
