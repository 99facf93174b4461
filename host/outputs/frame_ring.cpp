#include "host/outputs/frame_ring.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/base/host_error.h"
#include "host/signals/interrupt.h"

namespace spring::host {

namespace {

class FrameRingSink final : public FrameSink {
public:
    explicit FrameRingSink(const FrameRing& ring) : FrameSink(nullptr), ring_(ring) {}
    ~FrameRingSink() override {
        if (memory_) munmap(memory_, mapped_);
    }

    void begin(const ShotDescription& shot) override {
        rowBytes_ = 4 * static_cast<std::size_t>(shot.width);
        height_ = static_cast<std::size_t>(shot.height);
        struct stat st;
        if (fstat(ring_.memory, &st) != 0) throw HostError(withErrno(shownAs() + ": the frame ring's memory", errno));
        mapped_ = static_cast<std::size_t>(st.st_size);
        if (ring_.slots == 0 || !fits(static_cast<__int128>(mapped_)))
            throw HostError(shownAs() + ": the frame ring's " + std::to_string(ring_.slots) + " slots of " +
                            std::to_string(shot.width) + "x" + std::to_string(shot.height) + " do not lie in its " +
                            std::to_string(mapped_) + " bytes of memory");
        void* memory = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_SHARED, ring_.memory, 0);
        if (memory == MAP_FAILED) throw HostError(withErrno(shownAs() + ": cannot map the frame ring's memory", errno));
        memory_ = static_cast<std::uint8_t*>(memory);
    }

    PixelPlace place(std::size_t) override {
        // Rows that run upward in memory, as OpenGL reads them, can be read straight into the slot.
        if (ring_.stride > -static_cast<std::int64_t>(rowBytes_) || ring_.stride % 4 != 0) return {};
        waitForSlot();
        return {top() + static_cast<std::ptrdiff_t>(height_ - 1) * ring_.stride, static_cast<std::size_t>(-ring_.stride)};
    }

    void frame(const Frame& frame) override {
        waitForSlot();
        std::uint8_t* top = this->top();
        // OpenGL's rows run bottom-up; each goes to its row of the slot, unless read there.
        if (frame.bgra != top + static_cast<std::ptrdiff_t>(height_ - 1) * ring_.stride)
            for (std::size_t r = 0; r < height_; ++r)
                std::memcpy(top + static_cast<std::ptrdiff_t>(r) * ring_.stride, frame.bgra + (height_ - 1 - r) * rowBytes_,
                            rowBytes_);
        ++placed_;
        slotFree_ = false;
        const char notice = 'f';
        for (;;) {
            const ssize_t n = ::write(ring_.notices, &notice, 1);
            if (n == 1) break;
            if (n < 0 && errno == EINTR) continue;
            fail(n == 0 ? EPIPE : errno);
        }
    }

    void end() override {}

private:
    /// Whether every row of every slot lies within `bytes` of memory.
    bool fits(__int128 bytes) const {
        const __int128 down = static_cast<__int128>(height_ - 1) * ring_.stride;
        for (std::size_t s = 0; s < ring_.slots; ++s) {
            const __int128 top = static_cast<__int128>(ring_.first) + static_cast<__int128>(s) * ring_.slotBytes;
            const __int128 low = down < 0 ? top + down : top, high = (down < 0 ? top : top + down) + rowBytes_;
            if (low < 0 || high > bytes) return false;
        }
        return true;
    }

    /// The next frame's slot's top row.
    std::uint8_t* top() const { return memory_ + ring_.first + (placed_ % ring_.slots) * ring_.slotBytes; }

    /// Waits until the next frame's slot is free: the first `slots` are, each later one once
    /// the reader hands it back.
    void waitForSlot() {
        if (!slotFree_ && placed_ >= ring_.slots) takeCredit();
        slotFree_ = true;
    }

    /// Waits until the reader hands back a slot: one credit a frame, read a few at a time.
    void takeCredit() {
        while (credits_ == 0) {
            pollfd waits[2] = {{ring_.credits, POLLIN, 0}, {stopDescriptor(), POLLIN, 0}};
            if (poll(waits, waits[1].fd >= 0 ? 2 : 1, -1) < 0) {
                if (errno == EINTR) continue;
                fail(errno);
            }
            throwIfInterrupted();
            char taken[64];
            const ssize_t n = ::read(ring_.credits, taken, sizeof taken);
            if (n > 0)
                credits_ += static_cast<std::size_t>(n);
            else if (n == 0)
                fail(EPIPE);
            else if (errno != EINTR && errno != EAGAIN)
                fail(errno);
        }
        --credits_;
    }

    [[noreturn]] void fail(int error) const {
        if (error == EPIPE) throw HostError("cannot hand the frames over (" + shownAs() + "): their reader stopped reading");
        throw HostError(withErrno("cannot hand the frames over (" + shownAs() + ")", error));
    }

    FrameRing ring_;
    std::uint8_t* memory_ = nullptr;
    std::size_t mapped_ = 0;
    std::size_t rowBytes_ = 0, height_ = 0;
    std::size_t placed_ = 0;   ///< frames in place so far
    bool slotFree_ = false;    ///< the next frame's slot is known to be free
    std::size_t credits_ = 0;  ///< slots handed back and not yet filled again
};

}  // namespace

std::unique_ptr<FrameSink> makeFrameRingSink(const FrameRing& ring) { return std::make_unique<FrameRingSink>(ring); }

}  // namespace spring::host
