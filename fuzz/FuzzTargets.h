#pragma once

// The fuzz targets. Each is a namespace with the same two functions; the build
// compiles harness.cpp and seeds.cpp once per target with FUZZ_TARGET set to
// the namespace's name, so every target runs through one harness.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#define GLIMORA_FUZZ_TARGET(name)                                \
    namespace name {                                             \
    /* One input: a finding aborts, an error answer returns. */ \
    void FuzzOne(const uint8_t *data, size_t size);              \
    /* Writes the seed inputs into `folder`. */                  \
    void WriteSeeds(const QString &folder);                      \
    }

// A container file opened, walked, read, written to and checked.
GLIMORA_FUZZ_TARGET(Container)
// A GEM IMG picture sniffed and decoded.
GLIMORA_FUZZ_TARGET(GemImg)
// A FlashPix picture sniffed and decoded (compound file, property set, tile
// table, tiles, JPEG through libjpeg).
GLIMORA_FUZZ_TARGET(FlashPix)
// A JPEG read at 1/8 scale from its DC terms, and as the thumbnail decoder
// reads it (libjpeg for what the DC path declines).
GLIMORA_FUZZ_TARGET(JpegDc)

#undef GLIMORA_FUZZ_TARGET

// Writes one seed file; a seed that cannot be written ends the seed maker.
void SaveSeed(const QString &path, const QByteArray &bytes);
