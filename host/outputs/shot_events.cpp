#include "host/outputs/shot_events.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "host/base/number_format.h"
#include "host/commit/checked_file.h"
#include "host/gl/stage.h"
#include "host/frames/scenery.h"

namespace spring::host {

namespace {

// Measures against the ball's size (its radius, about 1 for the spring ball).
constexpr double still = 1e-7;        // a move smaller than this is none
constexpr double floorTouch = 0.05;   // a particle this near the floor touches it
constexpr double nearWall = 0.5;      // a particle stopped this near the wall stopped against it
constexpr double holdSlack = 0.02;    // a particle held at the wall may creep this much and stay held
constexpr double stopped = 0.1;       // a move of this part of the last one or less is a stop
constexpr double squashed = 0.95;     // thinner than this across the wall is a squash
constexpr double receding = 0.05;     // a rebound moves away by this part of the approach at least
constexpr std::size_t underside = 3;  // particles of the underside at rest that make a landing

using Point = std::array<double, 3>;

Point at(const double* placed, std::int32_t i) {
    const auto k = static_cast<std::size_t>(3 * i);
    return {placed[k], placed[k + 1], placed[k + 2]};
}

double dot(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

/// Where model-space `p` lies along each of the box's axes, less the box's extent there:
/// per axis how far outside its slab it lies (negative inside). The box is placed by turns
/// and moves, so its frame's inverse is the transpose of its turn.
Point outside(const DrawnBox& box, const Point& p) {
    const auto& m = box.modelview;
    const Point d = {p[0] - m[12], p[1] - m[13], p[2] - m[14]};
    Point out{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const double along = m[4 * axis] * d[0] + m[4 * axis + 1] * d[1] + m[4 * axis + 2] * d[2];
        const double low = std::min(0.0, box.extent[axis]), high = std::max(0.0, box.extent[axis]);
        out[axis] = std::max(low - along, along - high);
    }
    return out;
}

/// The signed distance from the box: positive outside, at or below 0 on or inside it.
double distance(const DrawnBox& box, const Point& p) {
    const Point o = outside(box, p);
    const double inside = std::max({o[0], o[1], o[2]});
    if (inside <= 0.0) return inside;
    double sum = 0.0;
    for (double v : o) sum += v > 0.0 ? v * v : 0.0;
    return std::sqrt(sum);
}

double distance(const std::vector<DrawnBox>& boxes, const Point& p) {
    double nearest = std::numeric_limits<double>::infinity();
    for (const DrawnBox& box : boxes) nearest = std::min(nearest, distance(box, p));
    return nearest;
}

/// The outward normal of the box's face that `p` lies farthest beyond (or, inside, nearest).
Point facing(const DrawnBox& box, const Point& p) {
    const auto& m = box.modelview;
    const Point d = {p[0] - m[12], p[1] - m[13], p[2] - m[14]};
    std::size_t best = 0;
    double bestBeyond = -std::numeric_limits<double>::infinity(), sign = 1.0;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const double along = m[4 * axis] * d[0] + m[4 * axis + 1] * d[1] + m[4 * axis + 2] * d[2];
        const double low = std::min(0.0, box.extent[axis]), high = std::max(0.0, box.extent[axis]);
        for (const double s : {-1.0, 1.0}) {
            const double beyond = s < 0 ? low - along : along - high;
            if (beyond > bestBeyond) bestBeyond = beyond, best = axis, sign = s;
        }
    }
    // + 0.0: no -0 in what is written.
    return {sign * m[4 * best] + 0.0, sign * m[4 * best + 1] + 0.0, sign * m[4 * best + 2] + 0.0};
}

/// The box the point lies nearest.
const DrawnBox& nearestBox(const std::vector<DrawnBox>& boxes, const Point& p) {
    std::size_t best = 0;
    for (std::size_t k = 1; k < boxes.size(); ++k)
        if (distance(boxes[k], p) < distance(boxes[best], p)) best = k;
    return boxes[best];
}

/// The depth along `normal` of the points `at(k)`, k below `count`: their extent from the one
/// farthest back to the one farthest forward.
template <typename At>
double depth(std::size_t count, At at, const Point& normal) {
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (std::size_t k = 0; k < count; ++k) {
        const double along = dot(at(k), normal);
        low = std::min(low, along);
        high = std::max(high, along);
    }
    return high - low;
}

}  // namespace

const char* eventName(EventKind kind) {
    static const char* const names[] = {"wall_contact_begins", "wall_contact_ends", "floor_contact_begins",
                                        "floor_contact_ends",  "squash_begins",     "deepest_squash",
                                        "rebound",             "landing",           "settled"};
    return names[static_cast<int>(kind)];
}

std::vector<std::int32_t> surfaceParticles(const std::vector<std::array<std::int32_t, 3>>& faces) {
    std::vector<std::int32_t> surface;
    for (const auto& face : faces)
        for (std::int32_t i : face)
            if (std::find(surface.begin(), surface.end(), i) == surface.end()) surface.push_back(i);
    return surface;
}

EventReader::EventReader(std::vector<std::int32_t> surface, std::int32_t centre)
    : surface_(std::move(surface)), centre_(centre) {}

ShotEvent EventReader::event(EventKind kind, std::vector<std::int32_t> particles, std::size_t frame) const {
    std::sort(particles.begin(), particles.end());
    return {frame, times_[frame], kind, std::move(particles)};
}

void EventReader::add(EventKind kind, std::vector<std::int32_t> particles, std::size_t frame) {
    events_.push_back(event(kind, std::move(particles), frame));
}

void EventReader::firstFrame(const double* placed, std::int32_t count, const std::vector<DrawnBox>& boxes) {
    count_ = count;
    const SceneryPart floor = floorPart();
    if (count <= 0) {
        scenery_.push_back({floor.name, floor.vertices, {0.0, 1.0, 0.0}, floor.colour});
        return;
    }
    centre_ = std::clamp<std::int32_t>(centre_, 0, count - 1);
    // Surface particles the plug-in does not have are left out.
    surface_.erase(std::remove_if(surface_.begin(), surface_.end(), [count](std::int32_t i) { return i < 0 || i >= count; }),
                   surface_.end());
    if (surface_.empty())
        for (std::int32_t i = 0; i < count; ++i)
            if (i != centre_) surface_.push_back(i);
    particles_.assign(static_cast<std::size_t>(count), {});
    const Point c = at(placed, centre_);
    double sum = 0.0;
    for (std::int32_t i : surface_) {
        const Point p = at(placed, i);
        for (std::size_t k = 0; k < 3; ++k) rest_.push_back(p[k] - c[k]);
        sum += std::sqrt((p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) + (p[2] - c[2]) * (p[2] - c[2]));
    }
    if (!surface_.empty() && sum > 0.0) size_ = sum / static_cast<double>(surface_.size());
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        const SceneryPart part = boxPart(boxName(k), boxes[k]);
        scenery_.push_back({part.name, part.vertices, facing(boxes[k], c), part.colour});
    }
    scenery_.push_back({floor.name, floor.vertices, {0.0, 1.0, 0.0}, floor.colour});
    if (!boxes.empty()) centreWall_ = distance(boxes, c);
}

void EventReader::read(double time, const double* placed, std::int32_t count, const std::vector<DrawnBox>& boxes) {
    times_.push_back(time);
    const std::size_t n = times_.size() - 1;
    if (n == 0) firstFrame(placed, count, boxes);
    if (count_ <= 0) return;  // no particles, nothing to tell
    // A plug-in whose count changes is read for the particles it had at first, as far as it has them.
    count = std::min(count, count_);
    for (std::int32_t i = 0; i < count && n > 0; ++i) {
        const Point p = at(placed, i), before = at(last_.data(), i);
        if (std::max({std::fabs(p[0] - before[0]), std::fabs(p[1] - before[1]), std::fabs(p[2] - before[2])}) >
            still * size_)
            particles_[static_cast<std::size_t>(i)].lastMoved = n, moved_ = true;
    }
    if (count == count_) {
        contacts(placed, boxes);
        squash(placed, boxes);
        rebound(placed, boxes);
    }
    last_.assign(placed, placed + 3 * static_cast<std::size_t>(count));
    last_.resize(3 * static_cast<std::size_t>(count_), 0.0);
}

void EventReader::contacts(const double* placed, const std::vector<DrawnBox>& boxes) {
    const bool first = times_.size() == 1;
    std::vector<std::int32_t>& atWall = nowAtWall_;
    std::vector<std::int32_t>& onFloor = nowOnFloor_;
    atWall.clear();
    onFloor.clear();
    for (std::int32_t i : surface_) {
        const Point p = at(placed, i);
        Particle& s = particles_[static_cast<std::size_t>(i)];
        const double wall = boxes.empty() ? std::numeric_limits<double>::infinity() : distance(boxes, p);
        const double approach = first ? 0.0 : s.wall - wall;
        // A particle that came at the wall and stopped short of it was stopped by it; it stays
        // so until it moves on.
        if (!s.held && wall <= nearWall * size_ && s.approach > still * size_ && std::fabs(approach) <= stopped * s.approach)
            s.held = true, s.heldAt = wall;
        else if (s.held && (wall > nearWall * size_ || std::fabs(wall - s.heldAt) > holdSlack * size_))
            s.held = false;
        s.wall = wall;
        s.approach = approach;
        if (wall <= 0.0 || s.held) atWall.push_back(i);
        if (p[1] - groundY <= floorTouch * size_) onFloor.push_back(i);
    }
    if (atWall_.empty() && !atWall.empty()) {
        add(EventKind::wallContactBegins, atWall);
        awaitingRebound_ = true;
        reboundFrom_ = times_.size() - 1;
    }
    if (!atWall_.empty() && atWall.empty()) add(EventKind::wallContactEnds, atWall_);
    if (onFloor_.empty() && !onFloor.empty()) add(EventKind::floorContactBegins, onFloor);
    if (!onFloor_.empty() && onFloor.empty()) add(EventKind::floorContactEnds, onFloor_);
    if (!atWall_.empty() && atWall_ != lastAtWall_) lastAtWall_ = atWall_;
    std::swap(atWall_, atWall);
    std::swap(onFloor_, onFloor);
}

void EventReader::squash(const double* placed, const std::vector<DrawnBox>& boxes) {
    if (boxes.empty()) return;
    const Point c = at(placed, centre_);
    const Point normal = facing(nearestBox(boxes, c), c);
    const double restDepth =
        depth(surface_.size(), [this](std::size_t k) { return Point{rest_[3 * k], rest_[3 * k + 1], rest_[3 * k + 2]}; }, normal);
    if (!(restDepth > 0.0)) return;
    const double ratio = depth(surface_.size(), [&](std::size_t k) { return at(placed, surface_[k]); }, normal) / restDepth;
    const std::size_t n = times_.size() - 1;
    // The particles it concerns: those at the wall, else the nearest to it.
    const auto concerned = [this] {
        std::vector<std::int32_t> particles = atWall_;
        if (!particles.empty()) return particles;
        double nearest = std::numeric_limits<double>::infinity();
        for (std::int32_t i : surface_) nearest = std::min(nearest, particles_[static_cast<std::size_t>(i)].wall);
        for (std::int32_t i : surface_)
            if (particles_[static_cast<std::size_t>(i)].wall <= nearest + holdSlack * size_) particles.push_back(i);
        return particles;
    };
    if (!squashing_ && ratio < squashed) {
        squashing_ = true;
        deepest_ = {n, ratio, concerned()};
        add(EventKind::squashBegins, deepest_.particles);
    } else if (squashing_ && ratio < deepest_.depth) {
        deepest_ = {n, ratio, concerned()};
    } else if (squashing_ && ratio >= squashed) {
        squashing_ = false;
        add(EventKind::deepestSquash, deepest_.particles, deepest_.frame);
    }
}

void EventReader::rebound(const double* placed, const std::vector<DrawnBox>& boxes) {
    if (boxes.empty() || times_.size() == 1) return;
    const double wall = distance(boxes, at(placed, centre_));
    const double approach = centreWall_ - wall;
    centreWall_ = wall;
    const std::size_t n = times_.size() - 1;
    if (-approach <= still * size_) recedingSince_ = n + 1;
    if (!awaitingRebound_) {
        approachBefore_ = std::max(approachBefore_, approach);
        return;
    }
    // A rebound is told by a move away of some size, and is where that move away began.
    if (approachBefore_ > still * size_ && -approach > receding * approachBefore_) {
        awaitingRebound_ = false;
        add(EventKind::rebound, atWall_.empty() ? lastAtWall_ : atWall_, std::max(recedingSince_, reboundFrom_));
    }
}

std::vector<ShotEvent> EventReader::events() const {
    std::vector<ShotEvent> events = events_;
    auto push = [&](EventKind kind, std::size_t frame, std::vector<std::int32_t> particles) {
        events.push_back(event(kind, std::move(particles), frame));
    };
    if (squashing_) push(EventKind::deepestSquash, deepest_.frame, deepest_.particles);
    const std::size_t last = times_.empty() ? 0 : times_.size() - 1;
    if (moved_ && last > 0 && count_ > 0) {
        // The underside: the surface below the centre as the shot ends, each at rest from the
        // frame after which it no longer moved; on the floor.
        const auto y = [this](std::int32_t i) { return last_[3 * static_cast<std::size_t>(i) + 1]; };
        std::vector<std::pair<std::size_t, std::int32_t>> resting;
        bool floored = false;
        for (std::int32_t i : surface_)
            if (y(i) < y(centre_)) {
                resting.emplace_back(particles_[static_cast<std::size_t>(i)].lastMoved, i);
                floored = floored || y(i) - groundY <= floorTouch * size_;
            }
        std::sort(resting.begin(), resting.end());
        if (floored && resting.size() >= underside && resting[underside - 1].first < last) {
            const std::size_t frame = resting[underside - 1].first;
            std::vector<std::int32_t> atRest;
            for (const auto& [from, i] : resting)
                if (from <= frame) atRest.push_back(i);
            push(EventKind::landing, frame, atRest);
        }
        std::size_t settled = 0;
        for (const Particle& p : particles_) settled = std::max(settled, p.lastMoved);
        std::vector<std::int32_t> all;
        for (std::int32_t i = 0; i < count_; ++i) all.push_back(i);
        if (settled < last) push(EventKind::settled, settled, all);
    }
    std::stable_sort(events.begin(), events.end(), [](const ShotEvent& a, const ShotEvent& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.kind < b.kind;
    });
    return events;
}

std::string eventsJson(const std::vector<ShotEvent>& events, const std::vector<DrawnSurface>& scenery, double fps,
                       std::size_t frames, std::size_t startFrame) {
    using Json = nlohmann::ordered_json;
    // A colour in the decimals it was given in: 0.8, not 0.800000011920929.
    const auto decimal = [](float v) { return parseNumber(shortest(v)).value_or(v); };
    // A part or an event a line.
    auto lines = [](const std::vector<Json>& items) {
        std::string text = "[";
        for (std::size_t k = 0; k < items.size(); ++k) text += (k ? ",\n  " : "\n  ") + items[k].dump();
        return text + (items.empty() ? "]" : "\n ]");
    };
    std::vector<Json> parts, list;
    for (const DrawnSurface& s : scenery)
        parts.push_back({{"name", s.name}, {"corners", s.corners}, {"normal", s.normal},
                         {"colour", {decimal(s.colour[0]), decimal(s.colour[1]), decimal(s.colour[2])}}});
    for (const ShotEvent& e : events)
        list.push_back({{"frame", e.frame}, {"time", e.time}, {"kind", eventName(e.kind)}, {"particles", e.particles}});
    return "{\"fps\": " + Json(fps).dump() + ", \"frames\": " + std::to_string(frames) + ", \"start frame\": " +
           std::to_string(startFrame) + ",\n \"scenery\": " + lines(parts) + ",\n \"events\": " + lines(list) + "}\n";
}

namespace {

/// The table's writer for the events file: the events read from every frame's particles and
/// drawing, written once the last is read.
class EventsSink final : public FrameSink {
public:
    using FrameSink::FrameSink;
    void begin(const ShotDescription& shot) override {
        reader_.emplace(surfaceParticles(shot.ballFaces));
        fps_ = shot.fps;
        startFrame_ = shot.startFrame;
    }
    void frame(const Frame& frame) override {
        static const std::vector<DrawnBox> none;
        reader_->read(frame.time, frame.particles->placed.data(), frame.particles->count,
                      frame.drawing ? frame.drawing->boxes : none);
    }
    void end() override {
        writeWholeFile(output().temporary(), eventsJson(reader_->events(), reader_->scenery(), fps_, reader_->frames(), startFrame_),
                       shownAs());
    }

private:
    std::optional<EventReader> reader_;
    double fps_ = 60.0;
    std::size_t startFrame_ = 0;
};

}  // namespace

std::unique_ptr<FrameSink> makeEventsSink(std::unique_ptr<PendingOutput> output) {
    return std::make_unique<EventsSink>(std::move(output));
}

}  // namespace spring::host
