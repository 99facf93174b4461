/*
 * Turns the options that direct the particles into a DirectingDef, and such a definition back into
 * words. declareDirecting binds each option to a field of ShotInput, which the parser fills, so
 * directingDef has to run after the parse. Text that does not fit the syntax is refused with a
 * UsageError quoting the option and the part at fault; file names are taken as typed, without
 * being opened here. directingArguments writes the syntax that directingDef reads.
 */
#include "host/cli/directing_arguments.h"

#include <cmath>

#include "host/base/number_format.h"
#include "host/cli/usage_error.h"

namespace spring::host {

namespace {

/// "3", "0-11": particles first to last.
bool parseRange(const std::string& text, std::int32_t& first, std::int32_t& last) {
    // The search starts at the second character so that a leading minus stays with its number:
    // "-3" is read as minus three and then refused, not taken for a range with an empty start.
    const auto dash = text.find('-', 1);
    const auto a = parseNumber(text.substr(0, dash));
    const auto b = dash == std::string::npos ? a : parseNumber(text.substr(dash + 1));
    // Whole numbers from 0 to 1e9 pass, which fit an int32_t; a NaN fails the comparisons. A
    // reversed range such as 4-2 is refused as well, and the outputs are left untouched on
    // failure.
    const auto whole = [](const std::optional<double>& v) { return v && *v >= 0 && *v <= 1e9 && *v == std::floor(*v); };
    if (!whole(a) || !whole(b) || *b < *a) return false;
    first = static_cast<std::int32_t>(*a);
    last = static_cast<std::int32_t>(*b);
    return true;
}

// Keeps empty parts: "0,,2" gives "0", "" and "2", and an empty text gives one empty part, which
// leaves it to the caller to refuse a stray comma.
std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t to; (to = text.find(at, from)) != std::string::npos; from = to + 1) parts.push_back(text.substr(from, to - from));
    parts.push_back(text.substr(from));
    return parts;
}

}  // namespace

// The options hold references into `input`, which therefore has to outlive the parse.
void declareDirecting(CLI::App& command, ShotInput& input) {
    command.option_defaults()->group("Directing");
    command.add_option("--goal", input.goal,
                       "The goal shape the particles follow as far as 'goal' weighs: flight (the ball's rest "
                       "shape along the plug-in's own flight, the default), keyed (the rest shape where the "
                       "ball starts), or a PC2, an OBJ or a folder of OBJs (one a frame) of the ball's "
                       "topology; each moved on by the keyed 'goal x', 'goal y', 'goal z'")
        ->type_name("flight|keyed|FILE.pc2|FILE.obj|DIR/");
    command.add_option("--weights", input.weights,
                       "How much of the goal each particle follows: ranges I-J=W,K=W (the rest 1), or a file of "
                       "a number a particle")
        ->type_name("I-J=W,...|FILE");
    // TakeAll gathers the values of repeated options, while allow_extra_args(false) limits each
    // --pin to one value, so that it does not swallow the words after it.
    command.add_option("--pin", input.pins, "Particles held on the goal exactly, e.g. 0,1,6-7. Repeatable")
        ->type_name("I,J-K,...")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    command.add_option("--collider", input.colliders,
                       "A mesh of the scene the ball's surface is kept out of (.obj, .glb, ...), placed by the keyed "
                       "'collider N x/y/z/rotate' (N from 1, in the order given), animated by a PC2 of its "
                       "vertices after a comma. Repeatable")
        ->type_name("MESH[,CACHE.pc2]")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
}

DirectingDef directingDef(const ShotInput& input, double fps) {
    const std::string &goal_ = input.goal, &weights_ = input.weights;
    const std::vector<std::string> &pins_ = input.pins, &colliders_ = input.colliders;
    DirectingDef d;
    d.fps = fps;
    // Without --goal, goalGiven and the goal keep the definition's defaults. Text other than the
    // two keywords is taken as a path.
    if (!goal_.empty()) {
        d.goalGiven = true;
        if (goal_ == "flight")
            d.goal.path = GoalPath::flight;
        else if (goal_ == "keyed")
            d.goal.path = GoalPath::keyed;
        else
            d.goal.path = GoalPath::points, d.goal.file = goal_;
    }
    // An '=' anywhere selects the range syntax; text without one names a file. "0-3=0.5,7=2" gives
    // particles 0 to 3 the weight 0.5 and particle 7 the weight 2, kept in the order typed.
    if (weights_.find('=') != std::string::npos) {
        for (const std::string& part : split(weights_, ',')) {
            const auto equals = part.find('=');
            WeightRange range;
            const auto weight = equals == std::string::npos ? std::nullopt : parseNumber(part.substr(equals + 1));
            // The order of the tests matters: a part without '=' has no weight and stops at the
            // first, so parseRange sees text that really ends at an '='.
            if (!weight || !std::isfinite(*weight) || *weight < 0 ||
                !parseRange(part.substr(0, equals), range.first, range.last))
                throw UsageError("--weights '" + weights_ + "': '" + part +
                                 "': expected particles and a weight, I=W or I-J=W, the weight 0 or more");
            range.weight = *weight;
            d.weights.ranges.push_back(range);
        }
    } else if (!weights_.empty()) {
        d.weights.file = weights_;
    }
    for (const std::string& text : pins_)
        for (const std::string& part : split(text, ',')) {
            std::int32_t first = 0, last = 0;
            if (!parseRange(part, first, last))
                throw UsageError("--pin '" + text + "': '" + part + "': expected a particle or a range I-J");
            // Ranges are spelled out, "0,1,6-7" becoming 0, 1, 6 and 7. A particle named twice is
            // added twice.
            for (std::int32_t i = first; i <= last; ++i) d.pins.push_back(i);
        }
    for (const std::string& text : colliders_) {
        // The last comma splits off the cache, so a mesh name may itself hold commas when a cache
        // follows: "a,b.obj,c.pc2" is the mesh "a,b.obj" with the cache "c.pc2". An empty half is
        // refused.
        const auto comma = text.rfind(',');
        ColliderDef c;
        c.mesh = comma == std::string::npos ? text : text.substr(0, comma);
        if (comma != std::string::npos) c.cache = text.substr(comma + 1);
        if (c.mesh.empty() || (comma != std::string::npos && c.cache.empty()))
            throw UsageError("--collider '" + text + "': expected a mesh, and after a comma its PC2");
        d.colliders.push_back(c);
    }
    return d;
}

std::vector<std::string> directingArguments(const DirectingDef& d) {
    std::vector<std::string> words;
    // A goal of points without a file has no text to stand for it, so --goal is left out.
    if (d.goalGiven && (d.goal.path != GoalPath::points || !d.goal.file.empty()))
        words.insert(words.end(), {"--goal", d.goal.path == GoalPath::flight  ? "flight"
                                             : d.goal.path == GoalPath::keyed ? "keyed"
                                                                              : d.goal.file});
    // A range of one particle is written without its dash: 7 to 7 with the weight 2 becomes "7=2".
    std::string ranges;
    for (const WeightRange& r : d.weights.ranges)
        ranges += (ranges.empty() ? "" : ",") + std::to_string(r.first) + (r.last != r.first ? "-" + std::to_string(r.last) : "") +
                  "=" + shortest(r.weight);
    if (!d.weights.file.empty()) words.insert(words.end(), {"--weights", d.weights.file});
    if (!ranges.empty()) words.insert(words.end(), {"--weights", ranges});
    // Pins are listed one by one, so 6-7 comes back as "6,7", which reads as the same particles.
    std::string pins;
    for (std::int32_t i : d.pins) pins += (pins.empty() ? "" : ",") + std::to_string(i);
    if (!pins.empty()) words.insert(words.end(), {"--pin", pins});
    // Order is kept, since the keyed 'collider N' controls number the colliders by it.
    for (const ColliderDef& c : d.colliders) words.insert(words.end(), {"--collider", c.mesh + (c.cache.empty() ? "" : "," + c.cache)});
    return words;
}

}  // namespace spring::host
