#pragma once
// A frame as OpenGL reads it back (BGRA, rows bottom-up) turned into the planar YUV 4:2:0
// that H.264 takes, with ffmpeg's own scaler and the settings ffmpeg gives it when asked
// for `-vf vflip -pix_fmt yuv420p` on such frames: the planes are byte for byte those
// ffmpeg would make, so a video encoded from them is the same video.

#include <cstddef>
#include <cstdint>

struct SwsContext;

namespace spring::host {

class YuvConverter {
public:
    /// For width x height frames, both even. Throws HostError if the scaler refuses them.
    YuvConverter(int width, int height);
    ~YuvConverter();
    YuvConverter(const YuvConverter&) = delete;
    YuvConverter& operator=(const YuvConverter&) = delete;

    /// Bytes of one converted frame: the Y plane (width x height), then U and V (each a
    /// quarter of that), rows top-down, no padding.
    std::size_t frameBytes() const { return frameBytes_; }
    /// Converts width x height x 4 bytes of BGRA, rows bottom-up, into `yuv`
    /// (frameBytes() bytes). The planes are best 64-byte aligned, as ffmpeg's are.
    void convert(const std::uint8_t* bgra, std::uint8_t* yuv) const;

private:
    SwsContext* scaler_ = nullptr;
    int width_, height_;
    std::size_t frameBytes_;
};

}  // namespace spring::host
