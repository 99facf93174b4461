#pragma once
// An OpenGL context without a display: EGL on Mesa's surfaceless platform, desktop GL,
// compatibility profile (fixed-function lighting and immediate mode work).

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace spring {

class HeadlessGL {
public:
    /// Where Mesa's software rasteriser does its work. Its threads pay off on a picture of
    /// some size; on a surface that keeps no picture, handing each frame over to them costs
    /// more than the drawing, and `callingThread` rasterises in the thread that draws.
    enum class Rasteriser { threads, callingThread };
    /// The one that pays for a run: threads only for a picture, and only with more than
    /// four cores for this process to run on; with fewer, its threads and the encoder's
    /// take turns on the same cores, and the hand-overs cost more than they save.
    static Rasteriser suitedTo(bool picture);

    /// Creates the context with a width x height pbuffer and makes it current. With
    /// `samples` above 1 drawing goes to a framebuffer of that many samples a pixel
    /// (antialiasing), which reading the pixels resolves. Throws std::runtime_error naming
    /// the EGL call that failed, or the most samples there are. The rasteriser is chosen
    /// through LP_NUM_THREADS, set only while the display is initialised, unless the user
    /// has set it; Mesa reads it once a process, so the first context's choice holds for
    /// every later one.
    /// Under an address-space limit its threads are as many as fit, leaving `reserved` bytes
    /// for what the caller allocates after it; with not even room for the context it throws.
    HeadlessGL(int width, int height, int samples = 0, Rasteriser rasteriser = Rasteriser::threads,
               std::uint64_t reserved = 0);
    /// About the address space a context of that size takes before its rasteriser's
    /// threads: what a limit must leave for it (measured on Mesa's llvmpipe).
    static std::uint64_t bytesFor(int width, int height, int samples);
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
    /// Two surfaces that frames are drawn into in turn, so that one is read while the
    /// rasteriser draws the next: drawInto(slot) sends the drawing to surface `slot` (0 or 1),
    /// endFrame(slot) hands it to the rasteriser, and readPixels(slot, bgra) waits for that
    /// frame alone and reads it as readPixels does. Both are pbuffers alike, which draw the
    /// very same pixels (a framebuffer object of the same formats does not: its rows run the
    /// other way, and a triangle's edge that falls on a pixel's centre takes it on the other side).
    void drawInto(int slot);
    void endFrame(int slot);
    void readPixels(int slot, std::uint8_t* bgra, std::size_t rowBytes = 0);
    /// Whether the rasteriser draws on threads of its own, beside the caller: only then does
    /// reading a frame while the next is drawn gain anything.
    bool rasterisesAside() const { return aside_; }
    /// Hands what was drawn to the rasteriser, for a frame that is not read back: unread
    /// frames would otherwise pile up in the driver, which then keeps taking fresh memory.
    void flush() const;

    /// Makes the context current again, after another context was (a front end that keeps
    /// one for its unseen frames between pictures: the Python module); does nothing when it
    /// is already. Throws std::runtime_error when another thread holds it.
    void makeCurrent() const;

private:
    void multisample(int samples);
    void makeCurrent(int drawing, int reading);
    /// The multisampled frame blitted into the current surface, which is bound to draw into.
    void resolveSamples() const;
    void release();

    void* display_ = nullptr;
    void* context_ = nullptr;
    int width_;
    int height_;
    unsigned framebuffer_ = 0;           ///< multisampled; 0 draws into the pbuffer
    bool aside_ = false;
    void* config_ = nullptr;
    void* surfaces_[2] = {nullptr, nullptr};  ///< drawInto's: the first pbuffer, and one more once asked for
    int drawing_ = 0, reading_ = 0;           ///< the surfaces current for drawing and for reading
    void* drawn_[2] = {nullptr, nullptr};     ///< a fence for each surface's frame, until read
    unsigned renderbuffers_[2] = {0, 0};  ///< its colour and depth
};

}  // namespace spring
