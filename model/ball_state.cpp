// The saved state of a Ball: a fixed little-endian layout, described byte by byte with the
// exports in interface/spring_plugin.h. Every field a later frame can read is in it; the wall's
// inverse is not, being a cache of wallMatrix.

#include <cstdint>
#include <cstring>
#include <optional>

#include "model/ball.h"
#include "model/ball_geometry.h"
#include "model/crc32.h"
#include "model/scene.h"

namespace spring {

namespace {

// Eight separate characters with no terminating zero, so sizeof magic is 8, the length both save()
// and load() use.
constexpr unsigned char magic[8] = {'S', 'P', 'R', 'S', 'T', 'A', 'T', 'E'};
constexpr std::uint32_t formatVersion = 1;
constexpr std::uint32_t angleForceCount = 50;  // one per triangle of ballTriangles

// One bit per saved bool. allFlags is the sum 1 + 2 + 4 + 8; load() refuses bits outside it, so a
// new flag has to be added there too.
enum Flag : std::uint32_t {
    shapeKeepingOn = 1,
    landedFlag = 2,
    wallContactFlag = 4,
    backingOffFlag = 8,
    allFlags = 15,
};

// The 8 magic bytes and seven 4-byte fields: 8 + 7 x 4 = 36.
constexpr std::size_t headerSize = 36;  // magic to backStepCount
constexpr std::size_t vec3Size = 24;
/// time, stepSize, flightVector, heading, elevation, launchSpeed, firstContactTime, backFrameCount
constexpr std::size_t scalarsSize = 8 * 10;
constexpr std::size_t behaviourArraysSize = vec3Size * (4 + 20 + 20);
constexpr std::size_t matricesSize = 2 * 16 * 4;
constexpr std::size_t particleSize = 3 * vec3Size;  // position, velocity, force
constexpr std::size_t checksumSize = 4;

// Without angle forces 36 + 80 + 1056 + 128 + 20 x 72 + 4 = 2744 bytes; fifty dampings of 8 bytes
// add 400 and give 3144.
constexpr std::size_t sizeWith(std::size_t angleForces) {
    return headerSize + scalarsSize + behaviourArraysSize + matricesSize + ballParticleCount * particleSize +
           8 * angleForces + checksumSize;
}
static_assert(sizeWith(0) == 2744 && sizeWith(angleForceCount) == 3144, "the documented sizes");

std::uint32_t checksum(const unsigned char* data, std::size_t size) { return crc32Of(data, size); }

/// On such a machine a field's bytes are the layout's as they stand in memory.
constexpr bool littleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

/// Writes fields one after the other, least significant byte first, whatever the machine's
/// own order.
class Writer {
public:
    explicit Writer(unsigned char* out) : out_(out) {}
    void bytes(const unsigned char* b, std::size_t n) {
        std::memcpy(out_, b, n);
        out_ += n;
    }
    void u32(std::uint32_t v) {
        if (littleEndian) {
            std::memcpy(out_, &v, sizeof v);
            out_ += sizeof v;
            return;
        }
        for (int k = 0; k < 4; ++k) *out_++ = static_cast<unsigned char>(v >> (8 * k));
    }
    void u64(std::uint64_t v) {
        if (littleEndian) {
            std::memcpy(out_, &v, sizeof v);
            out_ += sizeof v;
            return;
        }
        for (int k = 0; k < 8; ++k) *out_++ = static_cast<unsigned char>(v >> (8 * k));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    // Bits as they stand: NaN payloads and the sign of zero are kept.
    void f64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u64(bits);
    }
    void f32(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(bits);
    }
    void vec3(const Vec3d& v) {
        f64(v.x);
        f64(v.y);
        f64(v.z);
    }

private:
    unsigned char* out_;
};

class Reader {
public:
    explicit Reader(const unsigned char* in) : in_(in) {}
    bool matches(const unsigned char* b, std::size_t n) {
        const bool same = std::memcmp(in_, b, n) == 0;
        in_ += n;
        return same;
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        if (littleEndian) {
            std::memcpy(&v, in_, sizeof v);
            in_ += sizeof v;
            return v;
        }
        for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(*in_++) << (8 * k);
        return v;
    }
    std::uint64_t u64() {
        std::uint64_t v = 0;
        if (littleEndian) {
            std::memcpy(&v, in_, sizeof v);
            in_ += sizeof v;
            return v;
        }
        for (int k = 0; k < 8; ++k) v |= static_cast<std::uint64_t>(*in_++) << (8 * k);
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    double f64() {
        const std::uint64_t bits = u64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    float f32() {
        const std::uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    Vec3d vec3() {
        const double x = f64();
        const double y = f64();
        return Vec3d(x, y, f64());
    }

private:
    const unsigned char* in_;
};

}  // namespace

std::size_t Ball::savedSize() const { return built() ? sizeWith(shapeKeeping.angleForces.size()) : 0; }

// Field order here is the format: load() reads in the same sequence, so a change on one side needs
// the same change on the other, in the size constants and in formatVersion.
void Ball::save(unsigned char* out) const {
    const ParticleSystem& system = ballSystem();
    const BallBehaviour& b = ballBehaviour;
    const std::size_t angles = shapeKeeping.angleForces.size();
    const std::size_t size = sizeWith(angles);
    Writer w(out);
    w.bytes(magic, sizeof magic);
    w.u32(formatVersion);
    w.u32(static_cast<std::uint32_t>(size));
    w.u32(static_cast<std::uint32_t>(system.particleCount));
    w.u32(static_cast<std::uint32_t>(sceneForceCount));
    w.u32(static_cast<std::uint32_t>(angles));
    w.u32((shapeKeeping.active ? shapeKeepingOn : 0u) | (b.landed ? landedFlag : 0u) |
          (b.wallContact ? wallContactFlag : 0u) | (b.backingOff ? backingOffFlag : 0u));
    w.i32(b.backStepCount);

    w.f64(system.time);
    w.f64(system.stepSize);
    w.vec3(flightVector);
    w.f64(heading);
    w.f64(elevation);
    w.f64(launchSpeed);
    w.f64(b.firstContactTime);
    w.f64(b.backFrameCount);
    for (const Vec3d& v : b.pinnedPositions) w.vec3(v);
    for (const Vec3d& v : b.restPositions) w.vec3(v);
    for (const Vec3d& v : b.backSteps) w.vec3(v);
    for (float v : ballMatrix) w.f32(v);
    for (float v : wallMatrix) w.f32(v);
    for (const Particle& p : system.particles) {
        w.vec3(p.position);
        w.vec3(p.velocity);
        w.vec3(p.force);
    }
    for (const auto& force : shapeKeeping.angleForces) w.f64(force->damping);
    // Has to come last: it covers the bytes already written, counted from the start of out, all
    // but its own four.
    w.u32(checksum(out, size - checksumSize));
}

namespace {

/// What the header of an accepted blob says of the ball's shape.
struct Layout {
    std::uint32_t angles;
    std::uint32_t flags;
};

/// The layout of `size` bytes at `data` when they add up (magic, version, sizes, flags and
/// checksum), else nothing.
std::optional<Layout> accepted(const unsigned char* data, std::size_t size) {
    if (!data || size < headerSize + checksumSize) return std::nullopt;
    Reader in(data);
    if (!in.matches(magic, sizeof magic)) return std::nullopt;
    if (in.u32() != formatVersion) return std::nullopt;
    if (in.u32() != size) return std::nullopt;
    if (in.u32() != static_cast<std::uint32_t>(ballParticleCount)) return std::nullopt;
    if (in.u32() != static_cast<std::uint32_t>(sceneForceCount)) return std::nullopt;
    const std::uint32_t angles = in.u32();
    if (angles != 0 && angles != angleForceCount) return std::nullopt;
    const std::uint32_t flags = in.u32();
    if ((flags & ~std::uint32_t{allFlags}) != 0) return std::nullopt;
    if ((flags & shapeKeepingOn) && angles == 0) return std::nullopt;  // on, with no forces to be on
    if (size != sizeWith(angles)) return std::nullopt;
    Reader tail(data + size - checksumSize);
    if (tail.u32() != checksum(data, size - checksumSize)) return std::nullopt;
    return Layout{angles, flags};
}

}  // namespace

void Ball::readSaved(const unsigned char* data, std::uint32_t flags) {
    ParticleSystem& system = ballSystem();
    BallBehaviour& b = ballBehaviour;
    Reader in(data + headerSize - 4);  // from backStepCount on
    b.landed = flags & landedFlag;
    b.wallContact = flags & wallContactFlag;
    b.backingOff = flags & backingOffFlag;
    b.backStepCount = in.i32();

    system.time = in.f64();
    system.stepSize = in.f64();
    flightVector = in.vec3();
    heading = in.f64();
    elevation = in.f64();
    launchSpeed = in.f64();
    b.firstContactTime = in.f64();
    b.backFrameCount = in.f64();
    for (Vec3d& v : b.pinnedPositions) v = in.vec3();
    for (Vec3d& v : b.restPositions) v = in.vec3();
    for (Vec3d& v : b.backSteps) v = in.vec3();
    for (float& v : ballMatrix) v = in.f32();
    for (float& v : wallMatrix) v = in.f32();
    for (Particle& p : system.particles) {
        p.position = in.vec3();
        p.velocity = in.vec3();
        p.force = in.vec3();
    }
    for (auto& force : shapeKeeping.angleForces) force->damping = in.f64();
}

std::optional<Ball> Ball::load(const unsigned char* data, std::size_t size) {
    // Everything is checked before anything is built: a refused blob costs no allocation.
    const std::optional<Layout> layout = accepted(data, size);
    if (!layout) return std::nullopt;
    // The scene as init builds it, and shape keeping's forces as its last build made them;
    // then every field as it was saved.
    Ball ball;
    ball.buildScene();
    ParticleSystem& system = ball.ballSystem();
    if (layout->angles != 0) {
        ball.shapeKeeping.enable(system);
        if (!(layout->flags & shapeKeepingOn)) ball.shapeKeeping.disable(system);
    }
    ball.readSaved(data, layout->flags);
    return ball;
}

bool Ball::restore(const unsigned char* data, std::size_t size) {
    const std::optional<Layout> layout = accepted(data, size);
    if (!layout) return false;
    // A scene of the same shape is what load() would build: the same particles and forces in
    // the same order, each force as made (the model never changes a spring, gravity or an
    // angle force's stiffness once made), angle forces from the same rest shape, and so the
    // same plan of the step. Only what the state holds differs, and it is all rewritten. The
    // wall's inverse and the aim are caches of what they were computed from.
    const bool sameShape = built() && shapeKeeping.angleForces.size() == layout->angles &&
                           shapeKeeping.active == ((layout->flags & shapeKeepingOn) != 0);
    if (!sameShape) {
        std::optional<Ball> fresh = load(data, size);
        if (!fresh) return false;
        *this = std::move(*fresh);
        return true;
    }
    readSaved(data, layout->flags);
    return true;
}

}  // namespace spring
