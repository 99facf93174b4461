#pragma once
// An OpenGL context without a display: EGL on Mesa's surfaceless platform, desktop GL,
// compatibility profile (fixed-function lighting and immediate mode work).

#include <cstdint>
#include <stdexcept>
#include <string>

namespace spring {

class HeadlessGL {
public:
    /// Creates the context with a width x height pbuffer and makes it current. With
    /// `samples` above 1 drawing goes to a framebuffer of that many samples a pixel
    /// (antialiasing), which reading the pixels resolves. Throws std::runtime_error naming
    /// the EGL call that failed, or the most samples there are.
    HeadlessGL(int width, int height, int samples = 0);
    ~HeadlessGL();
    HeadlessGL(const HeadlessGL&) = delete;
    HeadlessGL& operator=(const HeadlessGL&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    /// "renderer, version" of the context, for messages.
    std::string description() const;
    /// Reads the whole surface into `bgra` (width x height x 4 bytes: blue, green, red,
    /// alpha, the order Mesa's software renderer keeps, so reading is a copy rather than a
    /// conversion), rows bottom-up as OpenGL stores them; waits for drawing to finish.
    void readPixels(std::uint8_t* bgra) const;

private:
    void multisample(int samples);
    void release();

    void* display_ = nullptr;
    void* surface_ = nullptr;
    void* context_ = nullptr;
    int width_;
    int height_;
    unsigned framebuffer_ = 0;           ///< multisampled; 0 draws into the pbuffer
    unsigned renderbuffers_[2] = {0, 0};  ///< its colour and depth
};

}  // namespace spring
