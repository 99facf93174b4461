#pragma once
// A frame as OpenGL reads it back (BGRA, rows bottom-up) turned into the planar YUV 4:2:0
// that H.264 takes, byte for byte the planes that ffmpeg's own scaler makes of it with the
// settings ffmpeg gives it for `-vf vflip -pix_fmt yuv420p` on such frames, so that a video
// encoded from them is the same video.
//
// YuvConverter does the scaler's integer arithmetic for this one conversion itself, a frame in
// one pass over its rows, with AVX2 (yuv_rows.h): about a seventh of the scaler's time, whose
// chroma is scalar C. SwsYuvConverter is the scaler itself, which YuvConverter stands on where
// it cannot do better (no AVX2, or a machine other than x86-64, where the scaler's arithmetic
// is another), and which the tests hold YuvConverter to.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace spring::host {

/// ffmpeg's scaler converting width x height BGRA frames, rows bottom-up, to YUV 4:2:0.
class SwsYuvConverter {
public:
    /// For width x height frames, both even. Throws HostError if the scaler refuses them.
    /// One thread: the scaler's own threads split a frame in bands, and on some sizes the
    /// planes then differ from ffmpeg's.
    SwsYuvConverter(int width, int height);
    ~SwsYuvConverter();
    SwsYuvConverter(const SwsYuvConverter&) = delete;
    SwsYuvConverter& operator=(const SwsYuvConverter&) = delete;

    std::size_t frameBytes() const { return bytes_; }
    /// As YuvConverter::convert.
    const std::uint8_t* convert(const std::uint8_t* bgra) noexcept;

private:
    void release();

    SwsContext* scaler_ = nullptr;
    AVFrame* source_ = nullptr;
    AVFrame* target_ = nullptr;
    std::uint8_t* lent_ = nullptr;  ///< the frame source_ holds a loan of
    int width_, height_;
    std::size_t bytes_;
    /// The scaler's vector rows write whole vectors: on frames under 8 pixels wide they run
    /// up to this far past the planes' end.
    static constexpr std::size_t overrun = 64;
    std::vector<std::uint8_t> planes_;
};

class YuvConverter {
public:
    /// How the rows are worked: with AVX2 where the processor has it (elsewhere the scaler
    /// itself converts), or one value at a time (the same bytes, and slower than the scaler).
    enum class Arithmetic { best, scalar };

    /// For width x height frames, both even and positive. Throws HostError otherwise.
    YuvConverter(int width, int height, Arithmetic arithmetic = Arithmetic::best);
    ~YuvConverter();
    YuvConverter(const YuvConverter&) = delete;
    YuvConverter& operator=(const YuvConverter&) = delete;

    /// Bytes of one converted frame: the Y plane (width x height), then U and V (each a
    /// quarter of that), rows top-down, no padding.
    std::size_t frameBytes() const;
    /// Converts width x height x 4 bytes of BGRA, rows bottom-up, and returns the planes
    /// (frameBytes() bytes), valid until the next conversion; null if that failed (out of
    /// memory, only where the scaler itself converts).
    const std::uint8_t* convert(const std::uint8_t* bgra) noexcept;

    /// What converts: "avx2" or "scalar" (this arithmetic), or "swscale" (the scaler itself).
    const char* path() const;

private:
    struct Rows;
    std::unique_ptr<Rows> rows_;               ///< this arithmetic, where it is the scaler's
    std::unique_ptr<SwsYuvConverter> scaler_;  ///< elsewhere
};

}  // namespace spring::host
