/*
 * Turns the record of how a shot was made into compact JSON and back, and computes the particle
 * digests and velocities that go with a cache. The writer leaves out optional fields that are not
 * set, and the reader takes their absence as not set, so the two must change together. Reading
 * goes through one ProvenanceReader, which remembers the field last looked up so that errors can
 * name it; the clock is read before the directing, which takes its frame rate, and the counts are
 * compared once the fields are in.
 */
#include "host/frames/provenance.h"

#include <nlohmann/json.hpp>
// The digest's implementation compiled in here: nothing to link.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/commit/checked_file.h"

namespace spring::host {

namespace {

using Json = nlohmann::ordered_json;

// Sixteen lower-case digits, padded with zeros: 255 becomes "00000000000000ff". The reader refuses
// a digest of another length, so the padding matters; the seventeenth char holds the terminating
// zero.
std::string hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Indexed by GoalPath when writing and searched when reading, so the order must follow the enum's
// values. Changing a word makes provenances already written unreadable.
constexpr const char* goalPaths[3] = {"flight", "keyed", "points"};

// Holds just what was given: an empty list or file name leaves its key out, and the reader then
// keeps the field as it was.
Json directingJson(const DirectingDef& d) {
    Json out = Json::object();
    if (d.goalGiven) {
        Json goal = {{"path", goalPaths[static_cast<int>(d.goal.path)]}};
        if (!d.goal.file.empty()) goal["file"] = d.goal.file;
        // Shapes given without a file cannot be found again from this record. The key marks that
        // gap, and the reader turns its presence into shapesLeftOut, whatever its text.
        if (d.goal.path == GoalPath::points && d.goal.file.empty()) goal["shapes"] = "not recorded";
        out["goal"] = goal;
    }
    if (d.weights.given()) {
        Json weights = Json::object();
        if (!d.weights.file.empty()) weights["file"] = d.weights.file;
        if (!d.weights.list.empty()) weights["list"] = d.weights.list;
        Json ranges = Json::array();
        for (const WeightRange& r : d.weights.ranges) ranges.push_back({{"first", r.first}, {"last", r.last}, {"weight", r.weight}});
        if (!ranges.empty()) weights["ranges"] = ranges;
        out["weights"] = weights;
    }
    if (!d.pins.empty()) out["pins"] = d.pins;
    Json colliders = Json::array();
    for (const ColliderDef& c : d.colliders) {
        Json collider = {{"mesh", c.mesh}};
        if (!c.cache.empty()) collider["cache"] = c.cache;
        colliders.push_back(collider);
    }
    if (!colliders.empty()) out["colliders"] = colliders;
    return out;
}


}  // namespace

// Hashes the doubles' bytes, not their values: a difference in the last bit changes the digest,
// and so does 0.0 against -0.0. Equal digests therefore stand for positions reproduced bit for
// bit.
std::uint64_t positionsDigest(const std::vector<double>& placed) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the digest is of little-endian bytes");
    return XXH3_64bits(placed.data(), placed.size() * sizeof(double));
}

// The state has six numbers a particle, the velocity in the last three, and the result has three:
// 12 numbers in give 6 out, for two particles. The matrix is column-major, as in OpenGL; its
// translation, m[12] to m[14], is left out because moving the scene does not change a velocity.
std::vector<double> placedVelocities(const std::vector<double>& state, const float m[16]) {
    std::vector<double> out(state.size() / 2);
    for (std::size_t i = 0; i < state.size() / 6; ++i) {
        const double x = state[6 * i + 3], y = state[6 * i + 4], z = state[6 * i + 5];
        for (std::size_t r = 0; r < 3; ++r)
            out[3 * i + r] = double(m[r]) * x + double(m[4 + r]) * y + double(m[8 + r]) * z;
    }
    return out;
}

// The keys come out in the order they are inserted here, since Json is the ordered kind;
// reordering these lines changes the text written for the same shot.
std::string provenanceJson(const Provenance& p) {
    Json settings = Json::array();
    for (const Setting& s : p.settings) {
        Json setting = {{"control", s.key}, {"value", s.value}};
        // An infinite time means the setting has none. JSON has no infinity, so the key is left
        // out instead of being written as null.
        if (!std::isinf(s.from)) setting["time"] = s.from;
        if (s.frame >= 0) setting["frame"] = s.frame;
        if (s.keyed()) setting["interpolation"] = interpolationName(s.interpolation);
        settings.push_back(setting);
    }
    Json clock = {{"fps", p.fps}};
    // A numerator of 0 means no exact rate is known. Otherwise the fraction stands beside fps:
    // 30000 and 1001 give "30000/1001", which a decimal number could only approach.
    if (p.numerator) clock["rate"] = std::to_string(p.numerator) + "/" + std::to_string(p.denominator);
    clock["frames"] = p.frames;
    if (!p.times.empty()) clock["times"] = p.times;
    clock["shown"] = p.cachedClock ? "cached" : "raw";
    clock["startFrame"] = p.startFrame;
    Json digests = Json::array();
    // Written as strings because many JSON readers keep numbers as doubles, which are exact only
    // up to 2^53, while a digest uses all 64 bits.
    for (std::uint64_t d : p.digests) digests.push_back(hex(d));
    Json plugin = {{"model", p.model}, {"file", p.plugin}};
    if (!p.build.empty()) plugin["build"] = p.build;
    Json json = {{"generator", p.generator},
                 {"plugin", plugin},
                 {"settings", settings},
                 {"clock", clock},
                 {"digests", {{"algorithm", "xxh3-64"}, {"frames", digests}}}};
    // Only where something directed the shot: the provenance of every other stays as it was.
    if (p.directing.asked()) json["directing"] = directingJson(p.directing);
    return json.dump();
}

namespace {

/// A provenance's JSON read field by field: each looked up by name and checked for its kind;
/// what is missing or of another kind names the field.
struct ProvenanceReader {
    // The start of every message, naming the file; it ends in a space, as the messages go straight
    // on with "has" or "lacks".
    std::string where;
    // The name last asked of at(). When a conversion throws, parseProvenance names this field, so
    // lookups must go through at() for the message to be right.
    std::string field;

    // The reference points into the parsed document, so it must not outlive it. The name is stored
    // before the check, for the message below and for a conversion that fails later.
    const Json& at(const Json& object, const char* name) {
        field = name;
        if (!object.is_object() || !object.contains(name)) throw HostError(where + "lacks '" + field + "'");
        return object.at(name);
    }
    /// A count or a frame: a whole number from 0 to `most`, never a float cast out of range.
    std::uint64_t whole(const Json& object, const char* name, std::uint64_t most) {
        const Json& value = at(object, name);
        // The sign is tested before the value is read as unsigned, since -1 would otherwise turn
        // into 2^64 - 1 and pass a large limit. A number written as 3.0 is a float to the parser
        // and is refused.
        if (!value.is_number_integer() || (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) ||
            value.get<std::uint64_t>() > most)
            throw HostError(where + "has '" + field + "' that is not a whole number from 0 to " + std::to_string(most));
        return value.get<std::uint64_t>();
    }

    Setting setting(const Json& s) {
        Setting setting;
        setting.key = at(s, "control").get<std::string>();
        setting.value = at(s, "value").get<double>();
        if (s.contains("time")) setting.from = at(s, "time").get<double>();
        if (s.contains("frame")) setting.frame = static_cast<long>(whole(s, "frame", LONG_MAX));
        if (s.contains("interpolation")) {
            const std::string how = at(s, "interpolation").get<std::string>();
            bool known = false;
            // Compared with the same interpolationName the writer uses, so the words cannot drift
            // apart. A fourth interpolation would need this bound raised.
            for (int k = 0; k < 3; ++k)
                if (how == interpolationName(static_cast<Interpolation>(k)))
                    setting.interpolation = static_cast<Interpolation>(k), known = true;
            if (!known) throw HostError(where + "has a setting of unknown interpolation '" + how + "'");
        }
        // The writer leaves out an infinite time, so infinite here means that none was recorded,
        // and a key at a frame is refused without one.
        if (setting.frame >= 0 && std::isinf(setting.from))
            throw HostError(where + "has a key at frame " + std::to_string(setting.frame) + " without its time");
        setting.text = settingText(setting);
        setting.origin = where + "setting '" + setting.text + "'";
        return setting;
    }

    void clock(const Json& clock, Provenance& p) {
        p.fps = at(clock, "fps").get<double>();
        if (clock.contains("rate")) {
            const std::string rate = at(clock, "rate").get<std::string>();
            unsigned long numerator = 0, denominator = 0;
            char rest = 0;
            // The %c catches anything after the fraction: "24/1" converts 2 items and passes,
            // "24/1x" converts 3 and "24" only 1, both refused. The range test comes before the
            // casts to 32 bits, which would cut a larger number short.
            if (std::sscanf(rate.c_str(), "%lu/%lu%c", &numerator, &denominator, &rest) != 2 || !numerator ||
                !denominator || numerator > UINT32_MAX || denominator > UINT32_MAX)
                throw HostError(where + "has the rate '" + rate + "'; expected N/D");
            p.numerator = static_cast<std::uint32_t>(numerator);
            p.denominator = static_cast<std::uint32_t>(denominator);
        }
        p.frames = whole(clock, "frames", SIZE_MAX);
        if (clock.contains("times")) p.times = at(clock, "times").get<std::vector<double>>();
        const std::string shown = at(clock, "shown").get<std::string>();
        if (shown != "raw" && shown != "cached") throw HostError(where + "has the clock '" + shown + "'; expected raw or cached");
        p.cachedClock = shown == "cached";
        p.startFrame = whole(clock, "startFrame", SIZE_MAX);
    }

    void digests(const Json& digests, Provenance& p) {
        const std::string algorithm = at(digests, "algorithm").get<std::string>();
        if (algorithm != "xxh3-64") throw HostError(where + "has digests of an unknown kind, '" + algorithm + "'");
        for (const Json& d : at(digests, "frames")) {
            const std::string digest = d.get<std::string>();
            char* end = nullptr;
            const unsigned long long value = std::strtoull(digest.c_str(), &end, 16);
            // The whole text must be consumed as hexadecimal, and at 16 characters the value
            // cannot overflow 64 bits.
            if (digest.size() != 16 || *end != '\0') throw HostError(where + "has the digest '" + digest + "'");
            p.digests.push_back(value);
        }
    }

    /// What directed the shot: its goal, weights, pins and colliders.
    void directing(const Json& d, Provenance& p) {
        DirectingDef& directing = p.directing;
        if (d.contains("goal")) {
            const Json& goal = at(d, "goal");
            const std::string path = at(goal, "path").get<std::string>();
            bool known = false;
            for (int k = 0; k < 3; ++k)
                if (path == goalPaths[k]) directing.goal.path = static_cast<GoalPath>(k), known = true;
            if (!known) throw HostError(where + "has a goal of unknown path '" + path + "'");
            if (goal.contains("file")) directing.goal.file = at(goal, "file").get<std::string>();
            p.shapesLeftOut = goal.contains("shapes");
            directing.goalGiven = true;
        }
        if (d.contains("weights")) {
            const Json& weights = at(d, "weights");
            if (weights.contains("file")) directing.weights.file = at(weights, "file").get<std::string>();
            if (weights.contains("list")) directing.weights.list = at(weights, "list").get<std::vector<double>>();
            if (weights.contains("ranges"))
                for (const Json& r : at(weights, "ranges")) {
                    WeightRange range;
                    range.first = at(r, "first").get<std::int32_t>();
                    range.last = at(r, "last").get<std::int32_t>();
                    range.weight = at(r, "weight").get<double>();
                    directing.weights.ranges.push_back(range);
                }
        }
        if (d.contains("pins")) directing.pins = at(d, "pins").get<std::vector<std::int32_t>>();
        if (d.contains("colliders"))
            for (const Json& c : at(d, "colliders"))
                directing.colliders.push_back({at(c, "mesh").get<std::string>(), c.contains("cache") ? at(c, "cache").get<std::string>() : ""});
        // Not stored with the directing but taken from the clock, which must have been read into p
        // before.
        directing.fps = p.fps;
    }

    /// The counts agree with one another.
    void check(const Provenance& p) const {
        // Written as !(fps > 0) so that NaN is refused too; fps <= 0 would let it through.
        if (!(p.fps > 0) || !std::isfinite(p.fps)) throw HostError(where + "has the frame rate " + shortest(p.fps));
        if (p.frames == 0) throw HostError(where + "has no frames");
        if (!p.times.empty() && p.times.size() != p.frames)
            throw HostError(where + "has " + std::to_string(p.times.size()) + " frame times for " +
                            std::to_string(p.frames) + " frames");
        // Unlike the times, which may be absent, the digests are required: 3 frames with 2
        // digests, or with none, are refused.
        if (p.digests.size() != p.frames)
            throw HostError(where + "has " + std::to_string(p.digests.size()) + " digests for " +
                            std::to_string(p.frames) + " frames");
    }
};

}  // namespace

// Errors of the JSON library are turned into HostError in two steps: a text that does not parse is
// reported with the parser's reason, a value of the wrong kind with the name of its field. Nothing
// is returned unless the counts agree.
Provenance parseProvenance(const std::string& text, const std::string& shownAs) {
    ProvenanceReader reader{"'" + shownAs + "': its provenance ", ""};
    const std::string& where = reader.where;
    Json json;
    try {
        json = Json::parse(text);
    } catch (const Json::exception& e) {
        throw HostError(where + "is not JSON: " + e.what());
    }
    Provenance p;
    try {
        p.generator = reader.at(json, "generator").get<std::string>();
        const Json& plugin = reader.at(json, "plugin");
        p.model = reader.at(plugin, "model").get<std::string>();
        p.plugin = reader.at(plugin, "file").get<std::string>();
        if (plugin.contains("build")) p.build = reader.at(plugin, "build").get<std::string>();
        // No settings at all may be left out (a glb's extras drop an empty array).
        const Json none = Json::array();
        // Both branches are const lvalues, so the loop walks the array in place without a copy;
        // "none" is a named variable so that it outlives the loop.
        for (const Json& s : json.contains("settings") ? reader.at(json, "settings") : none)
            p.settings.push_back(reader.setting(s));
        reader.clock(reader.at(json, "clock"), p);
        reader.digests(reader.at(json, "digests"), p);
        if (json.contains("directing")) reader.directing(reader.at(json, "directing"), p);
    } catch (const Json::exception&) {
        // For a wrong element inside an array this names the array, or the field last read in an
        // element before it.
        throw HostError(where + "has '" + reader.field + "' of the wrong kind");
    }
    reader.check(p);
    return p;
}

// A cache without this file is no error: the reason is noted in the reading and its provenance is
// left untouched. A file that is there but does not parse throws. Up to 2^32 bytes (4 GiB) are
// accepted, since times and digests grow with the frames.
void readSideProvenance(const std::string& cache, CacheReading& reading) {
    const std::string side = provenancePath(cache);
    std::error_code error;
    if (!std::filesystem::exists(side, error)) {
        reading.withoutProvenance = "no '" + side + "' beside it";
        return;
    }
    reading.provenance = parseProvenance(readInputFile(side, std::size_t{1} << 32, "'" + side + "'"), side);
}

// Writes under the temporary name, while errors show the name the user knows; giving the file its
// final name is left to the caller.
void writeProvenanceFile(PendingOutput& output, const Provenance& provenance) {
    writeWholeFile(output.temporary(), provenanceJson(provenance) + "\n", output.path());
}

}  // namespace spring::host
