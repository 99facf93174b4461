#include "host/outputs/yuv_converter.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <string>

#include "host/host_error.h"

namespace spring::host {

YuvConverter::YuvConverter(int width, int height)
    : width_(width),
      height_(height),
      frameBytes_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 / 2) {
    // Bicubic is what ffmpeg's command line asks of the scalers it inserts itself; on a
    // conversion at the same size it decides how the chroma is halved. The colour matrix
    // and ranges are the scaler's defaults there as here (BT.601, limited range).
    if (width % 2 == 0 && height % 2 == 0)
        scaler_ = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                 nullptr, nullptr, nullptr);
    if (!scaler_)
        throw HostError("cannot convert " + std::to_string(width) + "x" + std::to_string(height) +
                        " frames to YUV 4:2:0");
}

YuvConverter::~YuvConverter() { sws_freeContext(scaler_); }

void YuvConverter::convert(const std::uint8_t* bgra, std::uint8_t* yuv) const {
    // The last row first, with a negative stride: what ffmpeg's vflip hands its scaler.
    const int rowBytes = 4 * width_;
    const std::uint8_t* const source[4] = {bgra + static_cast<std::size_t>(height_ - 1) * static_cast<std::size_t>(rowBytes),
                                           nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {-rowBytes, 0, 0, 0};
    const std::size_t lumaBytes = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    std::uint8_t* const planes[4] = {yuv, yuv + lumaBytes, yuv + lumaBytes + lumaBytes / 4, nullptr};
    const int strides[4] = {width_, width_ / 2, width_ / 2, 0};
    sws_scale(scaler_, source, sourceStrides, 0, height_, planes, strides);
}

}  // namespace spring::host
