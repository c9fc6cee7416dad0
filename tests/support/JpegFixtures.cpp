#include "tests/support/JpegFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace fixtures {

namespace {

// A fixture libjpeg refuses is a broken test; no unwinding through C.
[[noreturn]] void OnError(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    std::fprintf(stderr, "JPEG fixture: %s\n", text);
    std::abort();
}

} // namespace

QByteArray MakeJpeg(const TJpegOptions &o, unsigned seed)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jerr.error_exit = OnError;
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(o.width);
    cinfo.image_height = JDIMENSION(o.height);
    cinfo.input_components = o.grey ? 1 : 3;
    cinfo.in_color_space = o.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (o.rgb)
        jpeg_set_colorspace(&cinfo, JCS_RGB);
    jpeg_set_quality(&cinfo, o.quality, TRUE);
    if (!o.grey) {
        cinfo.comp_info[0].h_samp_factor = o.lumaH;
        cinfo.comp_info[0].v_samp_factor = o.lumaV;
    }
    cinfo.restart_in_rows = o.restartRows;
    cinfo.restart_interval = JDIMENSION(o.restartMcus);
    cinfo.optimize_coding = o.optimize ? TRUE : FALSE;
    cinfo.arith_code = o.arithmetic ? TRUE : FALSE;
    if (o.progressive)
        jpeg_simple_progression(&cinfo);
    if (o.separateScans) {
        // one full sequential scan per component
        static jpeg_scan_info scans[3];
        for (int c = 0; c < 3; ++c)
            scans[c] = {1, {c, 0, 0, 0}, 0, 63, 0, 0};
        cinfo.scan_info = scans;
        cinfo.num_scans = 3;
    }
    jpeg_start_compress(&cinfo, TRUE);

    const int channels = o.grey ? 1 : 3;
    std::vector<JSAMPLE> row(size_t(o.width) * size_t(channels));
    unsigned noise = seed * 2654435761u + 1;
    for (int y = 0; y < o.height; ++y) {
        for (int x = 0; x < o.width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const double light = 0.5 + 0.4 * std::sin(x * 0.05 + seed) * std::cos(y * 0.04);
            const double texture = 0.12 * std::sin(x * 0.7 + 3 * std::sin(y * 0.3));
            const int grain = int(noise >> 28) - 8;
            for (int c = 0; c < channels; ++c) {
                const double tint = 1.0 - 0.2 * c;
                row[size_t(x * channels + c)] =
                    JSAMPLE(std::clamp(int(255 * (light * tint + texture)) + grain, 0, 255));
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

TEighth LibjpegEighth(const QByteArray &jpeg)
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jerr.error_exit = OnError;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(jpeg.constData()), (unsigned long)jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    TEighth out;
    out.width = int(cinfo.output_width);
    out.height = int(cinfo.output_height);
    out.channels = int(cinfo.output_components);
    out.pixels.resize(size_t(out.width) * size_t(out.height) * size_t(out.channels));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {out.pixels.data() + size_t(cinfo.output_scanline) * size_t(out.width * out.channels)};
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

} // namespace fixtures
