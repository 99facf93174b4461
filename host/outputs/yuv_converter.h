#pragma once
// A frame as OpenGL reads it back (BGRA, rows bottom-up) turned into the planar YUV 4:2:0
// that H.264 takes, with ffmpeg's own scaler and the settings ffmpeg gives it when asked
// for `-vf vflip -pix_fmt yuv420p` on such frames: the planes are byte for byte those
// ffmpeg would make, so a video encoded from them is the same video.

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace spring::host {

class YuvConverter {
public:
    /// For width x height frames, both even. Throws HostError if the scaler refuses them.
    /// One thread: the scaler's own threads split a frame in bands, and on some sizes the
    /// planes then differ from ffmpeg's.
    YuvConverter(int width, int height);
    ~YuvConverter();
    YuvConverter(const YuvConverter&) = delete;
    YuvConverter& operator=(const YuvConverter&) = delete;

    /// Bytes of one converted frame: the Y plane (width x height), then U and V (each a
    /// quarter of that), rows top-down, no padding.
    std::size_t frameBytes() const { return planes_.size(); }
    /// Converts width x height x 4 bytes of BGRA, rows bottom-up, and returns the planes
    /// (frameBytes() bytes), valid until the next conversion; null if the scaler failed
    /// (out of memory).
    const std::uint8_t* convert(const std::uint8_t* bgra) noexcept;

private:
    void release();

    SwsContext* scaler_ = nullptr;
    AVFrame* source_ = nullptr;
    AVFrame* target_ = nullptr;
    std::uint8_t* lent_ = nullptr;  ///< the frame source_ holds a loan of
    int width_, height_;
    std::vector<std::uint8_t> planes_;
};

}  // namespace spring::host
