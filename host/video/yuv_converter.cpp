#include "host/video/yuv_converter.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <string>

#include "host/base/host_error.h"
#include "host/video/yuv_rows.h"

namespace spring::host {

namespace {

void keep(void*, std::uint8_t*) {}  // the frames only lend their memory to the scaler

/// `frame` lent `size` bytes at `data`; false if there is no memory for the loan.
bool lend(AVFrame* frame, std::uint8_t* data, std::size_t size) {
    av_buffer_unref(&frame->buf[0]);
    frame->buf[0] = av_buffer_create(data, size, keep, nullptr, 0);
    return frame->buf[0] != nullptr;
}

std::string refusal(int width, int height) {
    return "cannot convert " + std::to_string(width) + "x" + std::to_string(height) + " frames to YUV 4:2:0";
}

std::uint8_t clampByte(int v) { return static_cast<std::uint8_t>(std::min(std::max(v, 0), 255)); }

}  // namespace

SwsYuvConverter::SwsYuvConverter(int width, int height)
    : width_(width), height_(height),
      bytes_(width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 / 2 : 0),
      planes_(bytes_ + overrun) {
    // Bicubic is what ffmpeg's command line asks of the scalers it inserts itself; on a
    // conversion at the same size it decides how the chroma is halved. The colour matrix
    // and ranges are the scaler's defaults there as here (BT.601, limited range).
    scaler_ = sws_alloc_context();
    source_ = av_frame_alloc();
    target_ = av_frame_alloc();
    const bool made =
        scaler_ && source_ && target_ && width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0 &&
        av_opt_set_int(scaler_, "srcw", width, 0) >= 0 && av_opt_set_int(scaler_, "srch", height, 0) >= 0 &&
        av_opt_set_int(scaler_, "dstw", width, 0) >= 0 && av_opt_set_int(scaler_, "dsth", height, 0) >= 0 &&
        av_opt_set_int(scaler_, "src_format", AV_PIX_FMT_BGRA, 0) >= 0 &&
        av_opt_set_int(scaler_, "dst_format", AV_PIX_FMT_YUV420P, 0) >= 0 &&
        av_opt_set_int(scaler_, "sws_flags", SWS_BICUBIC, 0) >= 0 && av_opt_set_int(scaler_, "threads", 1, 0) >= 0 &&
        sws_init_context(scaler_, nullptr, nullptr) >= 0;
    if (!made) {
        release();
        throw HostError(refusal(width, height));
    }
    source_->width = target_->width = width;
    source_->height = target_->height = height;
    source_->format = AV_PIX_FMT_BGRA;
    target_->format = AV_PIX_FMT_YUV420P;
    const std::size_t lumaBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    target_->data[0] = planes_.data();
    target_->data[1] = planes_.data() + lumaBytes;
    target_->data[2] = planes_.data() + lumaBytes + lumaBytes / 4;
    target_->linesize[0] = width;
    target_->linesize[1] = target_->linesize[2] = width / 2;
    if (!lend(target_, planes_.data(), planes_.size())) {
        release();
        throw HostError("no memory to convert frames to YUV 4:2:0");
    }
}

SwsYuvConverter::~SwsYuvConverter() { release(); }

void SwsYuvConverter::release() {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_frame_free(&source_);
    av_frame_free(&target_);
}

const std::uint8_t* SwsYuvConverter::convert(const std::uint8_t* bgra) noexcept {
    // The last row first, with a negative stride: what ffmpeg's vflip hands its scaler.
    const std::size_t rowBytes = 4 * static_cast<std::size_t>(width_);
    auto* pixels = const_cast<std::uint8_t*>(bgra);  // only read
    if (pixels != lent_) {
        if (!lend(source_, pixels, rowBytes * static_cast<std::size_t>(height_))) return nullptr;
        lent_ = pixels;
    }
    source_->data[0] = pixels + static_cast<std::size_t>(height_ - 1) * rowBytes;
    source_->linesize[0] = -static_cast<int>(rowBytes);
    return sws_scale_frame(scaler_, target_, source_) >= 0 ? planes_.data() : nullptr;
}

/// The scaler's arithmetic (yuv_rows.h) over a frame, row by row from the top: each row's Y
/// and across-chroma at once, and each chroma row as soon as the rows its filter reads are in.
/// The across-chroma rows are kept in a ring as long as a filter reads them.
struct YuvConverter::Rows {
    Rows(int width, int height, bool vectorised)
        : width(width), height(height), chromaWidth(width / 2), vectorised(vectorised), filter(yuv::chromaFilter(height)),
          planes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 / 2) {
        blocks = (width + yuv::blockPixels - 1) / yuv::blockPixels;
        rowValues = vectorised ? static_cast<std::size_t>(blocks) * yuv::blockChroma : 2 * static_cast<std::size_t>(chromaWidth);
        ring.assign(ringRows * rowValues, 0);
        for (std::int16_t c : filter.coefficients) twice.push_back(static_cast<std::int16_t>(2 * c));
        if (vectorised) {
            source.assign(4 * static_cast<std::size_t>(yuv::blockPixels), 0);
            luma.assign(yuv::blockPixels, 0);
            chromaTail.assign(2 * 16, 0);
        }
    }

    /// Whether this arithmetic holds for the filter: rows read in order, within the frame and a
    /// ring deep enough for them, and doubled coefficients that stay within 16 bits.
    bool fits() const {
        for (std::size_t r = 0; r < filter.first.size(); ++r)
            if (filter.first[r] < (r ? filter.first[r - 1] : 0) || filter.first[r] + filter.taps > height) return false;
        return filter.taps <= ringRows && std::all_of(filter.coefficients.begin(), filter.coefficients.end(),
                                                      [](std::int16_t c) { return c > -16384 && c < 16384; });
    }

    const std::uint8_t* convert(const std::uint8_t* bgra) {
        const int chromaHeight = height / 2;
        std::uint8_t* const y = planes.data();
        std::uint8_t* const u = y + static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        std::uint8_t* const v = u + static_cast<std::size_t>(chromaWidth) * static_cast<std::size_t>(chromaHeight);
        int made = 0;  // rows whose Y and across-chroma are done
        const std::int16_t* reads[ringRows];
        for (int r = 0; r < chromaHeight; ++r) {
            const int from = filter.first[static_cast<std::size_t>(r)];
            for (; made < from + filter.taps; ++made) row(bgra, made, y);
            for (int j = 0; j < filter.taps; ++j) reads[j] = ringRow(from + j);
            const std::int16_t* c = &twice[static_cast<std::size_t>(r * filter.taps)];
            std::uint8_t* const ur = u + static_cast<std::size_t>(r) * static_cast<std::size_t>(chromaWidth);
            std::uint8_t* const vr = v + static_cast<std::size_t>(r) * static_cast<std::size_t>(chromaWidth);
            if (filter.taps == 1)
                single(reads[0], ur, vr);
            else if (r == chromaHeight - 1)
                last(reads, c, ur, vr);
            else if (vectorised)
                filteredAvx2(reads, c, ur, vr);
            else
                filtered(reads, c, ur, vr);
        }
        for (; made < height; ++made) row(bgra, made, y);
        return planes.data();
    }

    static constexpr int ringRows = 16;

    const int width, height, chromaWidth;
    const bool vectorised;
    const yuv::ChromaFilter filter;
    std::vector<std::uint8_t> planes;
    int blocks = 0;
    std::size_t rowValues = 0;       ///< 16-bit values a chroma row in the ring
    std::vector<std::int16_t> ring;  ///< ringRows rows of u and v
    std::vector<std::int16_t> twice;
    std::vector<std::uint8_t> source, luma, chromaTail;  ///< a partial block's, padded

private:
    std::int16_t* ringRow(int row) { return &ring[static_cast<std::size_t>(row % ringRows) * rowValues]; }

    /// Image row `n` (from the top; the frame's rows run bottom-up): its Y into the plane, its
    /// u and v into the ring.
    void row(const std::uint8_t* bgra, int n, std::uint8_t* y) {
        const std::uint8_t* in = bgra + static_cast<std::size_t>(height - 1 - n) * 4 * static_cast<std::size_t>(width);
        std::uint8_t* out = y + static_cast<std::size_t>(n) * static_cast<std::size_t>(width);
        std::int16_t* chroma = ringRow(n);
        if (!vectorised) {
            const yuv::Coefficients k = yuv::coefficients();
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = in + 4 * x;
                out[x] = static_cast<std::uint8_t>((k.ry * p[2] + k.gy * p[1] + k.by * p[0] + 0x84100) >> 15);
            }
            for (int x = 0; x < chromaWidth; ++x) {
                const std::uint8_t* p = in + 8 * x;
                const int b = p[0] + p[4], g = p[1] + p[5], r = p[2] + p[6];
                chroma[x] = static_cast<std::int16_t>((k.ru * r + k.gu * g + k.bu * b + (1 << 23) + (1 << 9)) >> 10);
                chroma[chromaWidth + x] = static_cast<std::int16_t>((k.rv * r + k.gv * g + k.bv * b + (1 << 23) + (1 << 9)) >> 10);
            }
            return;
        }
        const int whole = width / yuv::blockPixels;
        yuv::rowAvx2(in, whole, out, chroma);
        if (const int rest = width - whole * yuv::blockPixels; rest > 0) {
            std::memcpy(source.data(), in + 4 * whole * yuv::blockPixels, 4 * static_cast<std::size_t>(rest));
            yuv::rowAvx2(source.data(), 1, luma.data(), chroma + static_cast<std::size_t>(whole) * yuv::blockChroma);
            std::memcpy(out + whole * yuv::blockPixels, luma.data(), static_cast<std::size_t>(rest));
        }
    }

    /// Value x of u (v: true) in a ring row.
    std::int16_t at(const std::int16_t* row, int x, bool ofV) const {
        if (!vectorised) return row[x + (ofV ? chromaWidth : 0)];
        return row[(x / 16) * yuv::blockChroma + yuv::blockIndexOfU(x % 16) + (ofV ? 2 : 0)];
    }

    void single(const std::int16_t* row, std::uint8_t* u, std::uint8_t* v) const {
        for (int x = 0; x < chromaWidth; ++x) {
            u[x] = clampByte((2 * at(row, x, false) + 64) >> 7);
            v[x] = clampByte((2 * at(row, x, true) + 64) >> 7);
        }
    }

    void last(const std::int16_t* const* rows, const std::int16_t* c, std::uint8_t* u, std::uint8_t* v) const {
        for (int x = 0; x < chromaWidth; ++x) {
            int su = 1 << 18, sv = 1 << 18;
            for (int j = 0; j < filter.taps; ++j) {
                su += c[j] * at(rows[j], x, false);
                sv += c[j] * at(rows[j], x, true);
            }
            u[x] = clampByte(su >> 19);
            v[x] = clampByte(sv >> 19);
        }
    }

    /// The MMX-style filter, a value at a time: sums that wrap at 16 bits as the vector's do.
    void filtered(const std::int16_t* const* rows, const std::int16_t* c, std::uint8_t* u, std::uint8_t* v) const {
        const auto one = [&](int x, bool ofV) {
            std::int16_t sum = static_cast<std::int16_t>((64 + 8 * (filter.taps - 1)) >> 4);
            for (int j = 0; j < filter.taps; ++j)
                sum = static_cast<std::int16_t>(sum + static_cast<std::int16_t>((c[j] * at(rows[j], x, ofV)) >> 16));
            return clampByte(sum >> 3);
        };
        for (int x = 0; x < chromaWidth; ++x) {
            u[x] = one(x, false);
            v[x] = one(x, true);
        }
    }

    void filteredAvx2(const std::int16_t* const* rows, const std::int16_t* c, std::uint8_t* u, std::uint8_t* v) {
        const int whole = chromaWidth / 16;
        yuv::chromaRowAvx2(rows, c, filter.taps, whole, u, v);
        if (const int rest = chromaWidth - whole * 16; rest > 0) {
            const std::int16_t* tails[ringRows];
            for (int j = 0; j < filter.taps; ++j) tails[j] = rows[j] + static_cast<std::size_t>(whole) * yuv::blockChroma;
            yuv::chromaRowAvx2(tails, c, filter.taps, 1, chromaTail.data(), chromaTail.data() + 16);
            std::memcpy(u + whole * 16, chromaTail.data(), static_cast<std::size_t>(rest));
            std::memcpy(v + whole * 16, chromaTail.data() + 16, static_cast<std::size_t>(rest));
        }
    }
};

YuvConverter::YuvConverter(int width, int height, Arithmetic arithmetic) {
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) throw HostError(refusal(width, height));
#if defined(__x86_64__)
    // The scaler's arithmetic as written out is its x86-64 one, whatever the vector width it
    // runs at. Without AVX2 the scaler itself is quicker than this a value at a time.
    if (arithmetic == Arithmetic::scalar || yuv::haveAvx2()) {
        rows_ = std::make_unique<Rows>(width, height, arithmetic == Arithmetic::best);
        if (rows_->fits()) return;
        rows_.reset();
    }
#else
    (void)arithmetic;
#endif
    scaler_ = std::make_unique<SwsYuvConverter>(width, height);
}

YuvConverter::~YuvConverter() = default;

std::size_t YuvConverter::frameBytes() const { return rows_ ? rows_->planes.size() : scaler_->frameBytes(); }

const std::uint8_t* YuvConverter::convert(const std::uint8_t* bgra) noexcept {
    return rows_ ? rows_->convert(bgra) : scaler_->convert(bgra);
}

const char* YuvConverter::path() const {
    if (!rows_) return "swscale";
    return rows_->vectorised ? "avx2" : "scalar";
}

}  // namespace spring::host
