#pragma once

// The photos the thumbnail benchmarks share: twelve-megapixel camera-like
// JPEGs (4000 x 3000, quality 90, 4:2:0, no embedded thumbnail), each one
// different, written with libjpeg-turbo (the library cjpeg is).

#include <QtGlobal>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace Bench {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kPictures = 200;
constexpr int kQuality = 90;

// A photograph-like picture: smooth light, texture and grain, with its own
// phases and tint, so the file has the size and entropy of a camera's.
inline void MakePhoto(const std::string &path, int index)
{
    std::vector<float> sx(kWidth), tsx(kWidth), tcx(kWidth);
    const double phase = index * 0.37;
    for (int x = 0; x < kWidth; ++x) {
        sx[size_t(x)] = float(std::sin(x * 0.0015 + phase));
        tsx[size_t(x)] = float(std::sin(x * 0.05));
        tcx[size_t(x)] = float(std::cos(x * 0.05));
    }
    const double tint = 0.55 + (index % 7) * 0.05;

    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
        std::exit(2);
    }
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo); // YCbCr 4:2:0, as cameras write
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(size_t(kWidth) * 3);
    quint32 noise = 12345u + quint32(index) * 7919u;
    for (int y = 0; y < kHeight; ++y) {
        const float cy = float(std::cos(y * 0.002 + phase * 0.5));
        const double wave = 4 * std::sin(y * 0.03 + phase);
        const float tcy = float(std::cos(wave)), tsy = float(std::sin(wave));
        for (int x = 0; x < kWidth; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const float light = 0.5f + 0.4f * sx[size_t(x)] * cy;
            // sin(a + b) from the row's and the column's parts
            const float texture = 0.15f * (tsx[size_t(x)] * tcy + tcx[size_t(x)] * tsy);
            const int grain = int(noise >> 28) - 8;
            auto channel = [&](float t) { return JSAMPLE(std::clamp(int(255 * (light * t + texture)) + grain, 0, 255)); };
            JSAMPLE *p = &row[size_t(x) * 3];
            p[0] = channel(1.0f);
            p[1] = channel(0.8f);
            p[2] = channel(float(tint));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(out);
}


// `count` photos IMG_0001.jpg ... in `folder`; their paths.
inline std::vector<std::string> MakePhotos(const std::string &folder, int count)
{
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%04d.jpg", i + 1);
        files.push_back(folder + name);
        MakePhoto(files.back(), i);
    }
    return files;
}

} // namespace Bench
