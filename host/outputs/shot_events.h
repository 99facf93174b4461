#pragma once
// What a shot did, as the host sees it: the ball's particles frame after frame against the
// boxes the plug-in drew (its wall) and the floor the stage draws. The moments a reviewer
// looks for, each at a frame with the particles it concerns: the ball meets the wall or the
// floor and leaves it, squashes against the wall and is squashed deepest, rebounds, lands and
// comes to rest. Nothing of the plug-in's own reasoning is read: only where its particles are.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/frames/frame_sink.h"
#include "host/session/drawing_record.h"

namespace spring::host {

/// What happened at a frame, in the order one frame lists them.
enum class EventKind {
    wallContactBegins,   ///< a surface particle reaches the wall's plane, or stops short of it against it
    wallContactEnds,     ///< none is at the wall any more
    floorContactBegins,  ///< a surface particle reaches the floor (within a twentieth of the ball's size)
    floorContactEnds,
    squashBegins,        ///< the ball is a twentieth thinner across the wall than at the first frame
    deepestSquash,       ///< the thinnest it is in that squash
    rebound,             ///< after a contact, the centre first moves away from the wall
    landing,             ///< three or more particles of its underside, on the floor, come to rest for the rest of the shot
    settled,             ///< from here to the end of the shot no particle moves
};

/// "wall_contact_begins", ...: the kind as the events file and Python name it.
const char* eventName(EventKind kind);

struct ShotEvent {
    std::size_t frame = 0;  ///< of the shot, from 0
    double time = 0.0;      ///< its host time
    EventKind kind = EventKind::wallContactBegins;
    std::vector<std::int32_t> particles;  ///< the particles it concerns, increasing
};

/// A box the plug-in drew or the floor, as a frame showed it.
struct DrawnSurface {
    std::string name;                            ///< "wall", "wall2", ..., then "floor"
    std::vector<std::array<double, 3>> corners;  ///< model space: a box's eight (corner i at extent k where bit k of i is set), the floor's four
    std::array<double, 3> normal{};              ///< outward, of the face toward the ball's centre (the floor's: up)
    std::array<float, 3> colour{};               ///< diffuse, as OpenGL is given it
};

/// The particles of the ball's surface, each once, from its mesh's faces (getBallMesh).
std::vector<std::int32_t> surfaceParticles(const std::vector<std::array<std::int32_t, 3>>& faces);

/// Reads a shot's frames in order, from the first, and tells what happened in them.
class EventReader {
public:
    /// The ball's surface particles (its mesh's; empty: every particle but the centre) and
    /// its centre particle.
    explicit EventReader(std::vector<std::int32_t> surface = {}, std::int32_t centre = 12);

    /// The next frame, at host time `time`: `count` particles placed in model space (x, y, z
    /// each) and the boxes the plug-in drew in it.
    void read(double time, const double* placed, std::int32_t count, const std::vector<DrawnBox>& boxes);

    /// The events of the frames read so far, in frame order; a squash still going on has its
    /// deepest frame so far, and landing and settling are judged as if the last frame read
    /// were the shot's last.
    std::vector<ShotEvent> events() const;
    /// The boxes and the floor as the first frame drew them.
    const std::vector<DrawnSurface>& scenery() const { return scenery_; }
    std::size_t frames() const { return times_.size(); }

private:
    struct Particle {
        double wall = 0.0;      ///< signed distance to the nearest box: at or below 0 on or inside it
        double approach = 0.0;  ///< how much nearer the wall it came in the last frame
        bool held = false;      ///< stopped short of the wall against it
        double heldAt = 0.0;    ///< where
        std::size_t lastMoved = 0;  ///< the last frame it moved in
    };
    struct Squash {
        std::size_t frame = 0;
        double depth = 1.0;  ///< against its depth at the first frame
        std::vector<std::int32_t> particles;
    };

    void firstFrame(const double* placed, std::int32_t count, const std::vector<DrawnBox>& boxes);
    void contacts(const double* placed, const std::vector<DrawnBox>& boxes);
    void squash(const double* placed, const std::vector<DrawnBox>& boxes);
    void rebound(const double* placed, const std::vector<DrawnBox>& boxes);
    /// The event of `kind` at `frame`, its particles in order.
    ShotEvent event(EventKind kind, std::vector<std::int32_t> particles, std::size_t frame) const;
    void add(EventKind kind, std::vector<std::int32_t> particles, std::size_t frame);
    void add(EventKind kind, std::vector<std::int32_t> particles) { add(kind, std::move(particles), times_.size() - 1); }

    std::vector<std::int32_t> surface_;
    std::int32_t centre_;
    std::int32_t count_ = 0;
    double size_ = 1.0;  ///< the ball's: its surface's mean distance from its centre at the first frame
    std::vector<double> times_;
    std::vector<double> last_;  ///< the previous frame's positions
    std::vector<Particle> particles_;  ///< every particle's, by index
    std::vector<std::int32_t> atWall_, onFloor_;
    std::vector<std::int32_t> lastAtWall_;  ///< the particles of the latest frame at the wall
    std::vector<std::int32_t> nowAtWall_, nowOnFloor_;  ///< a frame's, kept for their room
    std::vector<double> rest_;  ///< the surface's offsets from the centre at the first frame
    bool squashing_ = false;
    Squash deepest_;
    double centreWall_ = 0.0, approachBefore_ = 0.0;
    bool awaitingRebound_ = false;
    std::size_t reboundFrom_ = 0;    ///< the frame the latest contact began
    std::size_t recedingSince_ = 0;  ///< the first frame of the centre's latest move away
    bool moved_ = false;
    std::vector<ShotEvent> events_;
    std::vector<DrawnSurface> scenery_;
};

/// The events as the events file holds them (docs/formats.md), with the scenery they were
/// read against: `fps`, the number of frames and the number the first goes by.
std::string eventsJson(const std::vector<ShotEvent>& events, const std::vector<DrawnSurface>& scenery, double fps,
                       std::size_t frames, std::size_t startFrame);

/// The table's writer for .json: the shot's events and its scenery.
std::unique_ptr<FrameSink> makeEventsSink(std::unique_ptr<PendingOutput> output);

}  // namespace spring::host
