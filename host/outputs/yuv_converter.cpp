#include "host/outputs/yuv_converter.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <string>

#include "host/base/host_error.h"

namespace spring::host {

namespace {

void keep(void*, std::uint8_t*) {}  // the frames only lend their memory to the scaler

/// `frame` lent `size` bytes at `data`; false if there is no memory for the loan.
bool lend(AVFrame* frame, std::uint8_t* data, std::size_t size) {
    av_buffer_unref(&frame->buf[0]);
    frame->buf[0] = av_buffer_create(data, size, keep, nullptr, 0);
    return frame->buf[0] != nullptr;
}

}  // namespace

YuvConverter::YuvConverter(int width, int height)
    : width_(width), height_(height), planes_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 / 2) {
    // Bicubic is what ffmpeg's command line asks of the scalers it inserts itself; on a
    // conversion at the same size it decides how the chroma is halved. The colour matrix
    // and ranges are the scaler's defaults there as here (BT.601, limited range).
    scaler_ = sws_alloc_context();
    source_ = av_frame_alloc();
    target_ = av_frame_alloc();
    const bool made =
        scaler_ && source_ && target_ && width % 2 == 0 && height % 2 == 0 && av_opt_set_int(scaler_, "srcw", width, 0) >= 0 &&
        av_opt_set_int(scaler_, "srch", height, 0) >= 0 && av_opt_set_int(scaler_, "dstw", width, 0) >= 0 &&
        av_opt_set_int(scaler_, "dsth", height, 0) >= 0 &&
        av_opt_set_int(scaler_, "src_format", AV_PIX_FMT_BGRA, 0) >= 0 &&
        av_opt_set_int(scaler_, "dst_format", AV_PIX_FMT_YUV420P, 0) >= 0 &&
        av_opt_set_int(scaler_, "sws_flags", SWS_BICUBIC, 0) >= 0 && av_opt_set_int(scaler_, "threads", 1, 0) >= 0 &&
        sws_init_context(scaler_, nullptr, nullptr) >= 0;
    if (!made) {
        release();
        throw HostError("cannot convert " + std::to_string(width) + "x" + std::to_string(height) +
                        " frames to YUV 4:2:0");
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

YuvConverter::~YuvConverter() { release(); }

void YuvConverter::release() {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_frame_free(&source_);
    av_frame_free(&target_);
}

const std::uint8_t* YuvConverter::convert(const std::uint8_t* bgra) noexcept {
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

}  // namespace spring::host
