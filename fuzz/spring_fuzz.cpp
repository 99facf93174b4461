// Bytes become a sequence of host calls through the plug-in's exports: services patched in
// whole, in part or not at all, control values of any double (NaN and the infinities too),
// clocks set or moved by anything, mode flips, second inits, frames, states saved and loaded
// as saved, cut short, altered, or edited with a checksum made good. The plug-in's state
// carries over from input to input, as it does in a host, and so do the saved states.
//
// Input format, read front to back; a missing byte reads as 0:
//   op byte, op % 14 selects:
//   0  frame         1 byte: the clock moves by advances[byte % n] first, then redraw_driver
//   1  frames        1 byte: count 1 to 16 of op 0 with advances[byte / 16]
//   2  set time      value
//   3  move time     value, added to the clock
//   4  set control   1 byte index (byte % 21: 0 and 20 are indices the plug-in never reads), value
//   5  mode          1 byte: "zindral" becomes modes[byte % n]
//   6  init
//   7  patch         1 byte: bits 0-2 keep addControl, getControlValue, currentTime;
//                    bit 3 picks the second set of callbacks
//   8  assignID      4 bytes, little-endian
//   9  redraw id     4 + 4 bytes: redraw_driver with an id of its own and a second value
//   10 read back     1 byte: getParticleState with capacity byte - 8 (none when negative),
//                    getBallMatrix, getExportModelName
//   11 read nothing  getParticleState(nullptr, 0), getBallMatrix(nullptr), getExportModelName(nullptr)
//   12 save state    1 byte: into slot byte % 4; with bit 2 set, first once with one byte too few
//                    room (which must write nothing)
//   13 load state    1 byte slot (% 4), 1 byte edit, 2 bytes little-endian position p; by edit % 4:
//                    0 as saved, which must be restored and save again to the same bytes;
//                    1 cut to p % size bytes, 2 byte p % size changed by a next byte (0 reads as 1),
//                    both of which must be refused; 3 the next 8 bytes written from p % size on
//                    (as far as the state goes) and the checksum made good: restored, when it
//                    must save again to the same bytes, or refused.
//                    A refused state must change nothing: the state saves to the same bytes.
//   value: 1 selector byte s, then by s % 4: 0 specials[s / 4 % n]; 1 eight raw bytes (a
//   double's bits); 2 two bytes, a fraction of the registered range (0 to 100 for times);
//   3 one signed byte / 4.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "host/gl/headless_gl.h"
#include "interface/spring_plugin.h"
#include "model/controls.h"

namespace {

/// At most this many frames an input: with at most 1200 steps a frame, no input hangs.
constexpr int framesPerInput = 64;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double specials[] = {
    std::numeric_limits<double>::quiet_NaN(), inf, -inf, 0.0, -0.0,
    std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
    std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
    1e300, -1e300, 3.5e38, -3.5e38,  // beyond a float
    1e-300, 1.0, -1.0, 0.5, 0.0001, 0.00010000000000000002, 1e9,
};
/// Mostly frame periods; the advances that take a frame's full 1200 steps are rarer.
constexpr double advances[] = {1.0 / 60, 1.0 / 30, 1.0 / 24, 0.0, 0.00005, 0.0001, 0.5, 3.0,
                               -1.0 / 60, 60.0, 1e6, inf, 1.0 / 60, 1.0 / 30, 1.0 / 24, 1.0 / 60};
constexpr double modes[] = {0.0, 1.0, -0.0, 0.5, -1.0, std::numeric_limits<double>::quiet_NaN(), inf};

/// Control indices an input names: 0 to controlCount + 1, the two ends ones the plug-in never reads.
constexpr int indices = spring::controlCount + 2;

/// What the host holds: control values as it serves them, registered ranges, the clock.
struct FuzzHost {
    double values[indices] = {};
    float min[indices] = {}, max[indices] = {};
    bool registered[indices] = {};
    double time = 0.0;
    std::int32_t id = 0;
};
FuzzHost host;

template <int Set>
struct Services {
    static void addControl(std::int32_t index, const char* label, float min, float max, float,
                           float defaultValue) {
        if (index < 1 || index > spring::controlCount || !label) return;
        host.min[index] = min;
        host.max[index] = max;
        // A host keeps what the user set; a control starts at its default.
        if (!host.registered[index]) host.values[index] = defaultValue;
        host.registered[index] = true;
    }
    static double getControlValue(std::int32_t, std::int32_t index) {
        return index >= 0 && index < indices ? host.values[index] : 0.0;
    }
    static double currentTime() { return host.time; }
};

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t word() {
        std::uint32_t w = 0;
        for (int k = 0; k < 4; ++k) w |= static_cast<std::uint32_t>(byte()) << (8 * k);
        return w;
    }
    double value(double low, double high) {
        const std::uint8_t s = byte();
        switch (s % 4) {
        case 0: return specials[(s / 4) % (sizeof specials / sizeof specials[0])];
        case 1: {
            std::uint64_t bits = 0;
            for (int k = 0; k < 8; ++k) bits |= static_cast<std::uint64_t>(byte()) << (8 * k);
            double v;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
        case 2: {
            const int first = byte();  // little-endian; two statements fix the order
            const double f = (first | (byte() << 8)) / 65535.0;
            return low + (high - low) * f;
        }
        default: return static_cast<std::int8_t>(byte()) / 4.0;
        }
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

using Bytes = std::vector<unsigned char>;

/// What the host has stored of the plug-in's states.
Bytes slots[4];

Bytes saved() {
    Bytes out(static_cast<std::size_t>(std::max(saveState(nullptr, 0), 0)));
    if (!out.empty()) saveState(out.data(), static_cast<int32_t>(out.size()));
    return out;
}

/// A broken promise of the exports: stop here, so that the fuzzer keeps the input.
void require(bool promise) {
    if (!promise) __builtin_trap();
}

void saveInto(std::uint8_t b) {
    Bytes& slot = slots[b % 4];
    const int32_t size = saveState(nullptr, 0);
    if (b & 4 && size > 0) {
        Bytes short_(static_cast<std::size_t>(size), 0x5a);
        require(saveState(short_.data(), size - 1) == size);
        require(std::all_of(short_.begin(), short_.end(), [](unsigned char c) { return c == 0x5a; }));
    }
    slot = saved();
    require(static_cast<int32_t>(slot.size()) == size);
}

void loadFrom(Reader& in) {
    const Bytes& slot = slots[in.byte() % 4];
    const std::uint8_t edit = in.byte();
    const std::size_t p = in.byte();
    const std::size_t position = p | static_cast<std::size_t>(in.byte()) << 8;
    const Bytes before = saved();
    Bytes state = slot;
    bool mustLoad = false, mayLoad = false;
    if (!state.empty()) {
        const std::size_t at = position % state.size();
        switch (edit % 4) {
        case 0: mustLoad = true; break;
        case 1: state.resize(at); break;
        case 2: {
            const std::uint8_t change = in.byte();
            state[at] ^= change ? change : 1;
            break;
        }
        default: {
            for (std::size_t k = at; k < at + 8; ++k) {
                const std::uint8_t b = in.byte();
                if (k < state.size()) state[k] = b;
            }
            const std::size_t body = state.size() - 4;
            const uLong crc = crc32(crc32(0L, Z_NULL, 0), state.data(), static_cast<uInt>(body));
            for (std::size_t k = 0; k < 4; ++k) state[body + k] = static_cast<unsigned char>(crc >> (8 * k));
            mayLoad = true;
            break;
        }
        }
    }
    const int32_t loaded = loadState(state.data(), static_cast<int32_t>(state.size()));
    require(loaded == 0 || loaded == 1);
    require(!mustLoad || loaded == 1);
    require(loaded == 0 || mustLoad || mayLoad);
    require(saved() == (loaded ? state : before));
}

void patch(std::uint8_t flags) {
    const bool second = flags & 8;
    patchControl(flags, (flags & 1) ? (second ? &Services<1>::addControl : &Services<0>::addControl) : nullptr,
                 3, 4,
                 (flags & 2) ? (second ? &Services<1>::getControlValue : &Services<0>::getControlValue) : nullptr,
                 6, 7, (flags & 4) ? (second ? &Services<1>::currentTime : &Services<0>::currentTime) : nullptr,
                 9, 10);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static spring::HeadlessGL gl(32, 32);  // one context for the whole run, as a host has
    patch(7);
    init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    int frames = 0;
    const auto frame = [&](double advance) {
        host.time += advance;
        redraw_driver(host.id, 0);
        ++frames;
    };
    while (!in.empty() && frames < framesPerInput) {
        switch (in.byte() % 14) {
        case 0: frame(advances[in.byte() % (sizeof advances / sizeof advances[0])]); break;
        case 1: {
            const std::uint8_t b = in.byte();
            for (int n = 1 + b % 16; n > 0 && frames < framesPerInput; --n) frame(advances[b / 16]);
            break;
        }
        case 2: host.time = in.value(0, 100); break;
        case 3: host.time += in.value(0, 100); break;
        case 4: {
            const int index = in.byte() % indices;
            host.values[index] = in.value(host.min[index], host.max[index]);
            break;
        }
        case 5: host.values[15] = modes[in.byte() % (sizeof modes / sizeof modes[0])]; break;
        case 6: init(); break;
        case 7: patch(in.byte()); break;
        case 8:
            host.id = static_cast<std::int32_t>(in.word());
            assignID(host.id);
            break;
        case 9: {
            const auto id = static_cast<std::int32_t>(in.word());
            redraw_driver(id, static_cast<std::int32_t>(in.word()));
            ++frames;
            break;
        }
        case 10: {
            double state[20 * 6 + 8];
            const int capacity = in.byte() % 136 - 8;
            if (capacity >= 0) getParticleState(state, capacity);
            float matrix[16];
            getBallMatrix(matrix);
            char name[7];
            getExportModelName(name);
            break;
        }
        case 11:
            getParticleState(nullptr, 0);
            getBallMatrix(nullptr);
            getExportModelName(nullptr);
            break;
        case 12: saveInto(in.byte()); break;
        default: loadFrom(in); break;
        }
    }
    return 0;
}
