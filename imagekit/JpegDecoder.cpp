#include "imagekit/JpegDecoder.h"

#include "imagekit/JpegDcDecoder.h"
#include "imagekit/ResourceLimits.h"

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// A progressive file can ask for any number of scans, each a full pass over
// the coefficients; real files use about ten.
constexpr int kMaxScans = 500;
// Warnings are tolerated (many cameras leave stray bytes), but not without end.
constexpr long kMaxWarnings = 1000;

// Which decoder reads a picture at 1/8 scale.
enum class TEighthPath { DcFirst, DcOnly, LibjpegOnly };

std::atomic<qint64> dcDecodes{0};

struct TJpegContext {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errorMgr{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    TJpegResult failure = TJpegResult::Corrupt;
    bool created = false;
    TPackedDib dib;
};

TJpegContext *ContextOf(j_common_ptr cinfo)
{
    return static_cast<TJpegContext *>(cinfo->client_data);
}

[[noreturn]] void Fail(j_common_ptr cinfo, TJpegResult why)
{
    TJpegContext *ctx = ContextOf(cinfo);
    ctx->failure = why;
    std::longjmp(ctx->jump, 1);
}

void OnError(j_common_ptr cinfo)
{
    Fail(cinfo, TJpegResult::Corrupt);
}

void OnMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace messages
    // The decoder needed picture data that is not there: a truncated file,
    // whose missing part libjpeg would paint grey. (Running out of data
    // where only the end marker is missing gives JWRN_JPEG_EOF alone; every
    // row is there then.)
    if (cinfo->err->msg_code == JWRN_HIT_MARKER)
        Fail(cinfo, TJpegResult::Corrupt);
    // A progressive file is read whole before its first row; without its
    // end marker there is no telling whether scans are missing, and a file
    // cut short is by far the likelier.
    if (cinfo->err->msg_code == JWRN_JPEG_EOF && cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->progressive_mode)
        Fail(cinfo, TJpegResult::Corrupt);
    if (++cinfo->err->num_warnings > kMaxWarnings)
        Fail(cinfo, TJpegResult::Corrupt);
}

void OnProgress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor) {
        auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (d->input_scan_number > kMaxScans)
            Fail(cinfo, TJpegResult::Corrupt);
    }
}

// The largest 1/denom reduction whose result still covers the wanted size.
int ScaleDenominator(const jpeg_decompress_struct &cinfo, int wantWidth, int wantHeight)
{
    if (wantWidth <= 0 || wantHeight <= 0)
        return 1;
    for (int denom : {8, 4, 2}) {
        const long w = (long(cinfo.image_width) + denom - 1) / denom;
        const long h = (long(cinfo.image_height) + denom - 1) / denom;
        if (w >= wantWidth && h >= wantHeight)
            return denom;
    }
    return 1;
}

// The first scan as the DC-only path needs it, when the picture is a
// sequential 8-bit Huffman one whose first scan holds every component.
bool DescribeDcScan(const jpeg_decompress_struct &cinfo, TJpegDcScan &scan)
{
    if (cinfo.progressive_mode || cinfo.arith_code || cinfo.data_precision != 8 ||
        cinfo.comps_in_scan != cinfo.num_components || cinfo.num_components > 3 || cinfo.Ss != 0 ||
        cinfo.Se != 63 || cinfo.Ah != 0 || cinfo.Al != 0 || !cinfo.src)
        return false;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        scan.color = TJpegDcColor::Grey;
        break;
    case JCS_YCbCr:
        scan.color = TJpegDcColor::YCbCr;
        break;
    case JCS_RGB:
        scan.color = TJpegDcColor::Rgb;
        break;
    default:
        return false;
    }
    scan.width = int(cinfo.image_width);
    scan.height = int(cinfo.image_height);
    scan.components = cinfo.comps_in_scan;
    for (int c = 0; c < cinfo.comps_in_scan; ++c) {
        const jpeg_component_info *info = cinfo.cur_comp_info[c];
        const JQUANT_TBL *quant = info->quant_tbl_no >= 0 && info->quant_tbl_no < NUM_QUANT_TBLS
                                      ? cinfo.quant_tbl_ptrs[info->quant_tbl_no] : nullptr;
        const JHUFF_TBL *dc = info->dc_tbl_no >= 0 && info->dc_tbl_no < NUM_HUFF_TBLS
                                  ? cinfo.dc_huff_tbl_ptrs[info->dc_tbl_no] : nullptr;
        const JHUFF_TBL *ac = info->ac_tbl_no >= 0 && info->ac_tbl_no < NUM_HUFF_TBLS
                                  ? cinfo.ac_huff_tbl_ptrs[info->ac_tbl_no] : nullptr;
        if (!quant || !dc || !ac) // libjpeg supplies the standard tables itself
            return false;
        TJpegDcComponent &comp = scan.comp[c];
        comp.frameIndex = int(info - cinfo.comp_info);
        comp.h = info->h_samp_factor;
        comp.v = info->v_samp_factor;
        comp.dcQuant = quant->quantval[0];
        comp.dcBits = dc->bits;
        comp.dcValues = dc->huffval;
        comp.acBits = ac->bits;
        comp.acValues = ac->huffval;
    }
    scan.restartInterval = int(cinfo.restart_interval);
    scan.data = cinfo.src->next_input_byte;
    scan.size = cinfo.src->bytes_in_buffer;
    return true;
}

// Our error handling and the data source; may longjmp, so only after the
// caller's setjmp.
void Start(TJpegContext &ctx, QByteArrayView data)
{
    jpeg_decompress_struct &cinfo = ctx.cinfo;
    cinfo.err = jpeg_std_error(&ctx.errorMgr);
    ctx.errorMgr.error_exit = OnError;
    ctx.errorMgr.emit_message = OnMessage;
    cinfo.client_data = &ctx;
    jpeg_create_decompress(&cinfo);
    ctx.created = true;
    ctx.progress.progress_monitor = OnProgress;
    cinfo.progress = &ctx.progress;
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(data.data()), (unsigned long)data.size());
}

// Everything that may longjmp happens here; the only state that outlives a
// jump is in the context, which the caller owns.
TJpegResult Decode(TJpegContext &ctx, QByteArrayView data, int wantWidth, int wantHeight, TEighthPath path)
{
    jpeg_decompress_struct &cinfo = ctx.cinfo;
    if (setjmp(ctx.jump))
        return ctx.failure;

    Start(ctx, data);
    jpeg_read_header(&cinfo, TRUE);

    int bits = 24;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        bits = 8;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        cinfo.out_color_space = JCS_EXT_BGR; // the byte order of DIB pixels
        break;
    default:
        return TJpegResult::Unsupported;
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = path == TEighthPath::DcOnly ? 8u : (unsigned int)ScaleDenominator(cinfo, wantWidth, wantHeight);
    // At a quarter of the size or less the picture only ever shows small
    // (thumbnails, a fitted preview): plain chroma upsampling is about a tenth
    // faster and its difference does not show there.
    if (cinfo.scale_denom >= 4)
        cinfo.do_fancy_upsampling = FALSE;
    jpeg_calc_output_dimensions(&cinfo);
    if (!ImgSizeAllowed(cinfo.output_width, cinfo.output_height))
        return TJpegResult::TooLarge;
    if (cinfo.scale_denom == 8 && path != TEighthPath::LibjpegOnly) {
        TJpegDcScan scan;
        if (DescribeDcScan(cinfo, scan) && DecodeJpegDc(scan, ctx.dib)) {
            dcDecodes.fetch_add(1, std::memory_order_relaxed);
            return TJpegResult::Ok;
        }
    }
    if (path == TEighthPath::DcOnly)
        return TJpegResult::Unsupported;

    ctx.dib = TPackedDib::Create(int(cinfo.output_width), int(cinfo.output_height), bits, bits == 8 ? 256 : 0);
    if (ctx.dib.IsNull())
        return TJpegResult::TooLarge;
    if (bits == 8) {
        for (int i = 0; i < 256; ++i)
            ctx.dib.SetColor(i, qRgb(i, i, i));
    }

    jpeg_start_decompress(&cinfo);
    // Hand libjpeg a batch of row pointers into the bottom-up DIB.
    constexpr int kBatch = 16;
    JSAMPROW rows[kBatch];
    while (cinfo.output_scanline < cinfo.output_height) {
        const int first = int(cinfo.output_scanline);
        const int n = qMin<int>(kBatch, int(cinfo.output_height) - first);
        for (int i = 0; i < n; ++i)
            rows[i] = ctx.dib.Row(first + i);
        if (jpeg_read_scanlines(&cinfo, rows, JDIMENSION(n)) == 0)
            return TJpegResult::Corrupt;
    }
    jpeg_finish_decompress(&cinfo);
    return TJpegResult::Ok;
}

// The same for the header alone.
bool ReadSize(TJpegContext &ctx, QByteArrayView data, int &width, int &height, bool &grey)
{
    if (setjmp(ctx.jump))
        return false;
    Start(ctx, data);
    jpeg_read_header(&ctx.cinfo, TRUE);
    width = int(ctx.cinfo.image_width);
    height = int(ctx.cinfo.image_height);
    grey = ctx.cinfo.jpeg_color_space == JCS_GRAYSCALE;
    return true;
}

TJpegResult DecodeToDib(QByteArrayView data, TPackedDib &out, int wantWidth, int wantHeight, TEighthPath path)
{
    if (data.size() < 3 || quint8(data[0]) != 0xFF || quint8(data[1]) != 0xD8 || quint8(data[2]) != 0xFF)
        return TJpegResult::NotJpeg;
    std::unique_ptr<TJpegContext> ctx;
    try {
        ctx = std::make_unique<TJpegContext>();
    } catch (const std::bad_alloc &) {
        return TJpegResult::TooLarge;
    }
    const TJpegResult result = Decode(*ctx, data, wantWidth, wantHeight, path);
    if (ctx->created)
        jpeg_destroy_decompress(&ctx->cinfo);
    if (result == TJpegResult::Ok)
        out = std::move(ctx->dib);
    return result;
}

} // namespace

TJpegResult DecodeJpegToDib(QByteArrayView data, TPackedDib &out, int wantWidth, int wantHeight)
{
    return DecodeToDib(data, out, wantWidth, wantHeight, TEighthPath::DcFirst);
}

TJpegResult DecodeJpegEighthFromDc(QByteArrayView data, TPackedDib &out)
{
    return DecodeToDib(data, out, 0, 0, TEighthPath::DcOnly);
}

TJpegResult DecodeJpegWithLibjpeg(QByteArrayView data, TPackedDib &out, int wantWidth, int wantHeight)
{
    return DecodeToDib(data, out, wantWidth, wantHeight, TEighthPath::LibjpegOnly);
}

qint64 JpegDcDecodes()
{
    return dcDecodes.load(std::memory_order_relaxed);
}

bool JpegImageSize(QByteArrayView data, int &width, int &height)
{
    int bits = 0;
    return JpegImageInfo(data, width, height, bits);
}

bool JpegImageInfo(QByteArrayView data, int &width, int &height, int &bits)
{
    std::unique_ptr<TJpegContext> ctx;
    try {
        ctx = std::make_unique<TJpegContext>();
    } catch (const std::bad_alloc &) {
        return false;
    }
    int w = 0, h = 0;
    bool grey = false;
    const bool ok = ReadSize(*ctx, data, w, h, grey);
    if (ctx->created)
        jpeg_destroy_decompress(&ctx->cinfo);
    if (ok) {
        width = w;
        height = h;
        bits = grey ? 8 : 24;
    }
    return ok;
}
