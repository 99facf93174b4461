/*
 * Turns a shot into one USD text layer and reads such a layer back for comparison. The sink
 * gathers frames as flat 32-bit floats between begin() and end(), and end() then formats the stage
 * in memory and writes it in one go. For reading, LayerReader parses the text into Value trees,
 * from which readUsd() takes the provenance dictionary and the ball's sampled points and
 * velocities. The two halves depend on each other: appendEntry() pairs with jsonOf(), quoted()
 * with LayerReader::string(), and the prim and attribute names written by the sink with the paths
 * looked up by readUsd().
 */
#include "host/outputs/usd_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/commit/checked_file.h"
#include "host/commit/output_check.h"
#include "host/frames/provenance.h"

namespace spring::host {

namespace {

using Json = nlohmann::ordered_json;

// ---- Writing ----------------------------------------------------------------------------

std::string quoted(const std::string& text) {
    // Escapes what would end or break a one-line string: a"b becomes "a\"b", and a line end
    // becomes a backslash and n. Other bytes, tabs included, go out as they are.
    std::string out = "\"";
    for (char c : text) {
        // Adds just the backslash; the character itself follows from the append at the end of the
        // loop.
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

void appendFloat(std::string& out, float value) {
    char text[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same float,
    // which fits well within 32 characters, so its error code is not looked at.
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void appendDouble(std::string& out, double value) {
    char text[32];
    out.append(text, appendShortest(text, value));
}

/// "(x, y, z)"
void appendTuple(std::string& out, const float* xyz) {
    out += '(';
    appendFloat(out, xyz[0]);
    out += ", ";
    appendFloat(out, xyz[1]);
    out += ", ";
    appendFloat(out, xyz[2]);
    out += ')';
}

/// "[(x, y, z), ...]" of `count` points from `xyz`.
void appendPoints(std::string& out, const float* xyz, std::size_t count) {
    out += '[';
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ", ";
        appendTuple(out, xyz + 3 * i);
    }
    out += ']';
}

/// The least and the largest corner of `count` points: a mesh's extent.
std::array<float, 6> extentOf(const float* xyz, std::size_t count) {
    // The corners start inside out, so the first point sets both of them. With no points the
    // infinities stay as they are.
    std::array<float, 6> e = {INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t c = 0; c < 3; ++c) {
            e[c] = std::min(e[c], xyz[3 * i + c]);
            e[3 + c] = std::max(e[3 + c], xyz[3 * i + c]);
        }
    return e;
}

void appendExtent(std::string& out, const float* xyz, std::size_t count) {
    const std::array<float, 6> e = extentOf(xyz, count);
    out += '[';
    appendTuple(out, e.data());
    out += ", ";
    appendTuple(out, e.data() + 3);
    out += ']';
}

void appendInts(std::string& out, const std::vector<int>& values) {
    out += '[';
    for (std::size_t k = 0; k < values.size(); ++k) out += (k ? ", " : "") + std::to_string(values[k]);
    out += ']';
}

// USD takes displayColor as linear light, so the shown colour goes through linearOf() first. The
// attribute is an array, and constant interpolation makes its one element hold for the whole mesh.
void appendColour(std::string& out, const std::string& indent, const std::array<float, 3>& shown) {
    const float linear[3] = {static_cast<float>(linearOf(shown[0])), static_cast<float>(linearOf(shown[1])),
                             static_cast<float>(linearOf(shown[2]))};
    out += indent + "color3f[] primvars:displayColor = [";
    appendTuple(out, linear);
    out += "] (\n" + indent + "    interpolation = \"constant\"\n" + indent + ")\n";
}

/// A JSON tree as USD dictionary entries, one a line. USD has no arrays of dictionaries: an
/// array of objects is a dictionary of item0, item1, ... (read back as an array).
void appendEntry(std::string& out, const std::string& key, const Json& value, const std::string& indent) {
    // The first element decides how an array is written. An empty one has no first element, so it
    // is caught here before front() is called and becomes a dictionary without entries, which
    // jsonOf() reads back as an empty array.
    if (value.is_object() || (value.is_array() && (value.empty() || value.front().is_object()))) {
        out += indent + "dictionary " + key + " = {\n";
        if (value.is_object())
            for (const auto& [k, v] : value.items()) appendEntry(out, k, v, indent + "    ");
        else
            for (std::size_t k = 0; k < value.size(); ++k) appendEntry(out, "item" + std::to_string(k), value[k], indent + "    ");
        out += indent + "}\n";
    } else if (value.is_array()) {
        // The array is not empty here, so front() is valid. Its type stands for the whole array,
        // and whole numbers go out as double[] too, so [1, 2] is read back as doubles.
        const bool strings = value.front().is_string();
        out += indent + (strings ? "string[] " : "double[] ") + key + " = [";
        for (std::size_t k = 0; k < value.size(); ++k) {
            if (k) out += ", ";
            if (strings)
                out += quoted(value[k].get<std::string>());
            else
                appendDouble(out, value[k].get<double>());
        }
        out += "]\n";
    } else if (value.is_string()) {
        out += indent + "string " + key + " = " + quoted(value.get<std::string>()) + "\n";
    } else if (value.is_boolean()) {
        out += indent + "bool " + key + " = " + (value.get<bool>() ? "true" : "false") + "\n";
    } else if (value.is_number_integer()) {
        // int while it fits: some readers take an int64 for its first digit alone.
        const bool fits = value.get<double>() >= INT32_MIN && value.get<double>() <= INT32_MAX;
        // The double serves the range test alone; dump() prints the integer itself, so no digit is
        // lost to rounding. 2147483647 is still an int, 2147483648 an int64.
        out += indent + (fits ? "int " : "int64 ") + key + " = " + value.dump() + "\n";
    } else {
        out += indent + "double " + key + " = ";
        appendDouble(out, value.get<double>());
        out += "\n";
    }
}

/// The time code of every frame: the shot's frames at its rate from the start frame, or,
/// for times given one by one, each time at the rate.
std::vector<double> timeCodes(const ShotDescription& shot) {
    // With start frame 10 and 24 frames a second, frame 3 of an ordinary shot is at 13, counted
    // rather than multiplied out so that the codes stay whole. Given times of 0 and 0.5 fall at 10
    // and 22.
    std::vector<double> codes(shot.times.size());
    const auto start = static_cast<double>(shot.startFrame);
    for (std::size_t n = 0; n < codes.size(); ++n)
        codes[n] = shot.provenance.times.empty() ? start + static_cast<double>(n) : start + shot.times[n] * shot.fps;
    return codes;
}

// Keeps the whole shot in memory because the layer is ordered by attribute, not by frame: one
// attribute's samples for the entire shot come before the next attribute starts. Expects begin(),
// then the frames in order from index 0, then end().
class UsdSink final : public FrameSink {
public:
    using FrameSink::FrameSink;

    void begin(const ShotDescription& shot) override {
        // A copy, since end() still needs the description and frame() adds the digests to its
        // provenance.
        shot_ = shot;
        // Refuses unusable times before any frame has been taken in.
        usdTimes(path(), shot.times, shot.fps, shot.startFrame);
        count_ = static_cast<std::size_t>(shot.particles);
        // Three floats a particle a frame: 100 frames of 500 particles reserve 150,000 floats in
        // each of the two vectors.
        points_.reserve(shot.frames * 3 * count_);
        velocities_.reserve(shot.frames * 3 * count_);
    }

    void frame(const Frame& frame) override {
        const std::vector<double>& placed = frame.particles->placed;
        // The checks come before the first push_back, so a refused frame adds nothing to points_
        // or velocities_. ball() finds frame n purely by its offset and relies on whole frames
        // lying end to end.
        requireParticles(frame, count_);
        requireFinitePoints(placed, frame.index, path(), "USD");
        const std::vector<double> velocities = placedVelocities(frame.particles->state, frame.particles->ballMatrix);
        requireFinitePoints(velocities, frame.index, path(), "USD's velocities");
        for (double v : placed) points_.push_back(static_cast<float>(v));
        for (double v : velocities) velocities_.push_back(static_cast<float>(v));
        // Digests arrive frame by frame, so the provenance is complete only once the last frame is
        // in; end() therefore writes it, not begin().
        shot_.provenance.digests.push_back(frame.digest);
        // The scenery is taken from the first frame alone and written without time samples, so it
        // stands still throughout the stage.
        if (frame.index == 0) {
            scenery_ = *frame.scenery;
            for (const SceneryPart& part : scenery_.parts)
                requireFiniteCorners(part, path(), "USD points are finite 32-bit numbers");
        }
    }

    void end() override {
        // There is one code for each of the shot's times, and ball() reads a frame's points for
        // each code. As many frames as times must have come in, and at least one, for front() and
        // back() below.
        const std::vector<double> codes = timeCodes(shot_);
        // usdTimes() has compared the times, but the codes can still round together: after start
        // frame 1, times of 0 and 1e-20 both give 1. The negated test would refuse a NaN as well.
        for (std::size_t n = 1; n < codes.size(); ++n)
            if (!(codes[n] > codes[n - 1]))
                throw HostError("'" + path() + "': frames " + std::to_string(n - 1) + " and " + std::to_string(n) +
                                " fall on one time code, " + shortest(codes[n]));
        std::string text = "#usda 1.0\n(\n    customLayerData = {\n";
        // Going through ordered_json keeps the provenance's keys in the order provenanceJson()
        // gave them.
        appendEntry(text, "springhost", Json::parse(provenanceJson(shot_.provenance)), "        ");
        text += "    }\n    defaultPrim = \"World\"\n    endTimeCode = ";
        appendDouble(text, codes.back());
        text += "\n    framesPerSecond = ";
        appendDouble(text, shot_.fps);
        text += "\n    metersPerUnit = 1\n    startTimeCode = ";
        appendDouble(text, codes.front());
        text += "\n    timeCodesPerSecond = ";
        appendDouble(text, shot_.fps);
        text += "\n    upAxis = \"Y\"\n)\n\ndef Xform \"World\"\n{\n";
        ball(text, codes);
        for (const SceneryPart& part : scenery_.parts) scenery(text, part);
        camera(text);
        text += "}\n";
        // The one place the layer is written: a shot refused above has put nothing of it in the
        // temporary file.
        writeWholeFile(output().temporary(), text, path());
    }

private:
    /// A sampled attribute: a time code and its value a line.
    template <typename Append>
    void samples(std::string& text, const char* declaration, const std::vector<double>& codes, Append append) {
        // Calls append(n) to write the value of frame n. The callers' lambdas append to this same
        // `text`, so the value lands between the code and its comma. The comma after the last
        // sample is accepted by LayerReader::samples().
        text += std::string("        ") + declaration + ".timeSamples = {\n";
        for (std::size_t n = 0; n < codes.size(); ++n) {
            text += "            ";
            appendDouble(text, codes[n]);
            text += ": ";
            append(n);
            text += ",\n";
        }
        text += "        }\n";
    }

    void ball(std::string& text, const std::vector<double>& codes) {
        // Floats in one frame: with 500 particles it is 1500, and frame 2 starts at element 3000.
        const std::size_t stride = 3 * count_;
        text += "    def Mesh \"ball\"\n    {\n";
        samples(text, "float3[] extent", codes, [&](std::size_t n) { appendExtent(text, &points_[n * stride], count_); });
        // USD walks the flat index list by the face counts, so an entry of ballFaces must hold
        // three corners. Faces {0, 1, 2} and {0, 2, 3} give counts [3, 3] and indices [0, 1, 2, 0,
        // 2, 3].
        std::vector<int> counts(shot_.ballFaces.size(), 3), indices;
        for (const auto& f : shot_.ballFaces) indices.insert(indices.end(), f.begin(), f.end());
        text += "        int[] faceVertexCounts = ";
        appendInts(text, counts);
        text += "\n        int[] faceVertexIndices = ";
        appendInts(text, indices);
        text += "\n        uniform token orientation = \"rightHanded\"\n";
        samples(text, "point3f[] points", codes, [&](std::size_t n) { appendPoints(text, &points_[n * stride], count_); });
        appendColour(text, "        ", scenery_.ballColour);
        // USD's default scheme is Catmull-Clark, which would smooth the mesh away from its points;
        // "none" keeps the triangles as they are.
        text += "        uniform token subdivisionScheme = \"none\"\n";
        samples(text, "vector3f[] velocities", codes,
                [&](std::size_t n) { appendPoints(text, &velocities_[n * stride], count_); });
        text += "    }\n";
    }

    void scenery(std::string& text, const SceneryPart& part) {
        std::vector<float> points;
        for (const auto& v : part.vertices)
            for (double c : v) points.push_back(static_cast<float>(c));
        // Quads, then triangles (a collider's or a goal's mesh).
        std::vector<int> counts(part.quads.size(), 4), indices;
        // Appends a 3 for each triangle after the 4s of the quads: two quads and a triangle give
        // [4, 4, 3] and 11 indices. The indices below must follow in the same order, or the faces
        // are cut at the wrong places.
        counts.resize(counts.size() + part.triangles.size(), 3);
        for (const auto& q : part.quads) indices.insert(indices.end(), q.begin(), q.end());
        for (const auto& t : part.triangles) indices.insert(indices.end(), t.begin(), t.end());
        // The part's name becomes a prim's name under /World, so it has to be a valid USD
        // identifier that no sibling there bears, "ball" and "camera" included.
        text += "\n    def Mesh " + quoted(part.name) + "\n    {\n        float3[] extent = ";
        appendExtent(text, points.data(), part.vertices.size());
        text += "\n        int[] faceVertexCounts = ";
        appendInts(text, counts);
        text += "\n        int[] faceVertexIndices = ";
        appendInts(text, indices);
        text += "\n        uniform token orientation = \"rightHanded\"\n        point3f[] points = ";
        appendPoints(text, points.data(), part.vertices.size());
        text += "\n";
        appendColour(text, "        ", part.colour);
        text += "        uniform token subdivisionScheme = \"none\"\n    }\n";
    }

    /// A USD camera looks down its -z with +y up, its aperture and focal length giving the
    /// field of view: a 24-unit high aperture, the focal length that sees the render's
    /// vertical field through it, and the picture's aspect across.
    void camera(std::string& text) {
        using Vec = std::array<double, 3>;
        const LookAtCamera& c = shot_.camera;
        const auto [side, up, forward] = viewAxes(c.eye, c.target);
        // The camera looks along its -z, so the z axis in the matrix is the opposite of the
        // viewing direction.
        const Vec back = {-forward[0], -forward[1], -forward[2]};
        const double aperture = 24.0;
        // Pi / 360 halves the angle and turns degrees into radians in one step. A field of 90
        // degrees has a half-angle tangent of 1 and a focal length of 12; 60 degrees gives about
        // 20.78.
        const double focal = aperture / 2 / std::tan(c.fieldOfView * (3.14159265358979323846 / 360.0));
        const float range[3] = {static_cast<float>(c.nearPlane), static_cast<float>(c.farPlane), 0.0f};
        text += "\n    def Camera \"camera\"\n    {\n        float2 clippingRange = (";
        appendFloat(text, range[0]);
        text += ", ";
        appendFloat(text, range[1]);
        text += ")\n        float focalLength = ";
        appendFloat(text, static_cast<float>(focal));
        text += "\n        float horizontalAperture = ";
        // The double comes first, so the division is not one between integers. A 1920 x 1080
        // picture gets 24 * 1920 / 1080, about 42.67.
        appendFloat(text, static_cast<float>(aperture * shot_.width / shot_.height));
        text += "\n        token projection = \"perspective\"\n        float verticalAperture = ";
        appendFloat(text, static_cast<float>(aperture));
        // Rows are the camera's axes in the world, then its place: USD's row vectors.
        text += "\n        matrix4d xformOp:transform = ( ";
        // The rows must stay in the order x, y, z, place, since a row's position decides which
        // axis it is.
        const Vec* rows[4] = {&side, &up, &back, &c.eye};
        for (int r = 0; r < 4; ++r) {
            text += r ? ", (" : "(";
            for (int k = 0; k < 3; ++k) {
                appendDouble(text, (*rows[r])[static_cast<std::size_t>(k)]);
                text += ", ";
            }
            // The fourth column is 0 for the three axes, which are directions, and 1 for the
            // place. An eye at (0, 1, 5) ends the matrix with (0, 1, 5, 1).
            text += r == 3 ? "1)" : "0)";
        }
        // USD applies only the transforms named in xformOpOrder; without this line the camera
        // would sit at the origin despite its matrix.
        text += " )\n        uniform token[] xformOpOrder = [\"xformOp:transform\"]\n    }\n";
    }

    ShotDescription shot_;
    // Particles in a frame, fixed by begin(); the offsets into points_ and velocities_ are worked
    // out from it.
    std::size_t count_ = 0;
    Scenery scenery_;               ///< as the first frame drew it
    std::vector<float> points_;     ///< frame by frame, particle by particle, x, y, z
    std::vector<float> velocities_;  ///< the same, in model space
};

// ---- Reading ----------------------------------------------------------------------------

/// A value of the layer as far as a cache's comparison needs it: numbers (flat, however
/// nested in tuples and arrays), a string or token, a dictionary, or time samples.
struct Value {
    enum class Kind { numbers, text, dictionary, samples };
    // The kind a value keeps when nothing sets another: a declaration without a value, a path and
    // an asset path all end up as an empty list of numbers.
    Kind kind = Kind::numbers;
    std::vector<double> numbers;
    std::vector<std::string> strings;  ///< a string or token, or an array of them
    // Runs in step with `entries`, but only where dictionary() filled them. metadata() records no
    // types, so jsonOf(), which looks up types[k] for each entry, must not be given what
    // metadata() read.
    std::vector<std::pair<std::string, std::string>> types;  ///< a dictionary's: name, type
    std::vector<std::pair<std::string, Value>> entries;      ///< a dictionary's: name, value
    // In the order of the file, not sorted.
    std::vector<std::pair<double, Value>> samples;           ///< time code, value
};

/// Reads the layer's text: a recursive descent over its grammar, keeping the layer's
/// metadata and every attribute of every prim by its path ("/World/ball.points").
class LayerReader {
public:
    // Keeps references to both strings, so they must outlive the reader.
    LayerReader(const std::string& text, const std::string& path) : text_(text), path_(path) {}

    void read() {
        static const char header[] = "#usda 1.0";
        // sizeof counts the closing null character as well, hence the - 1. Only the start of the
        // line is compared; the rest of it is skipped.
        if (text_.compare(0, sizeof header - 1, header) != 0) fail("not a USD text layer (no '#usda 1.0' first)");
        at_ = sizeof header - 1;
        skipLine();
        if (peek() == '(') metadata(layer_);
        while (!done()) prim("");
    }

    // The pointer leads into the reader's own tree and is good only while the reader lives. A null
    // means that the layer has no such name.
    const Value* metadatum(const std::string& name) const {
        for (const auto& [key, value] : layer_.entries)
            if (key == name) return &value;
        return nullptr;
    }
    // The path is the prim's path, a dot and the name without ".timeSamples". If a path occurs
    // more than once, the first one in the file is returned.
    const Value* attribute(const std::string& path) const {
        for (const auto& [key, value] : attributes_)
            if (key == path) return &value;
        return nullptr;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        std::size_t line = 1;
        // Lines are counted only when something fails, which spares the parser from keeping count
        // as it moves.
        for (std::size_t k = 0; k < std::min(at_, text_.size()); ++k) line += text_[k] == '\n';
        throw HostError("'" + path_ + "': line " + std::to_string(line) + ": " + what);
    }

    void skipLine() {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
    }
    /// Past spaces, line ends and comments.
    void skip() {
        // string() reads its characters directly and not through here, so a '#' inside a string is
        // not taken for a comment.
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '#')
                skipLine();
            else if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
                ++at_;
            else
                break;
        }
    }
    bool done() {
        skip();
        return at_ >= text_.size();
    }
    char peek() {
        skip();
        // The null character at the end of the text matches no bracket, so a loop waiting for its
        // closing one goes on to read a name or a number, and that read fails instead of running
        // on.
        return at_ < text_.size() ? text_[at_] : '\0';
    }
    void expect(char c) {
        if (peek() != c) fail(std::string("expected '") + c + "'");
        ++at_;
    }
    bool accept(char c) {
        if (peek() != c) return false;
        ++at_;
        return true;
    }
    /// A name: letters, digits, '_', and the ':' and '.' of namespaced and sampled ones.
    std::string word() {
        skip();
        const std::size_t first = at_;
        while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_' ||
                                      text_[at_] == ':' || text_[at_] == '.'))
            ++at_;
        // An empty name is an error also because the loops that call word() count on it to move
        // forward.
        if (at_ == first) fail("expected a name");
        return text_.substr(first, at_ - first);
    }
    std::string string() {
        skip();
        const char quote = at_ < text_.size() ? text_[at_] : '\0';
        if (quote != '"' && quote != '\'') fail("expected a string");
        // Tells """ from an empty string: in "", followed by a comma the third character differs,
        // so the string opens with one quote and the second one ends it.
        const bool triple = text_.compare(at_, 3, std::string(3, quote)) == 0;
        at_ += triple ? 3 : 1;
        std::string out;
        while (true) {
            if (at_ >= text_.size()) fail("a string without its end");
            const char c = text_[at_];
            if (triple ? text_.compare(at_, 3, std::string(3, quote)) == 0 : c == quote) break;
            // The character after a backslash is consumed here, so an escaped quote is not seen by
            // the test for the string's end. Apart from n and t it stands for itself, which undoes
            // what quoted() wrote.
            if (c == '\\' && at_ + 1 < text_.size()) {
                const char e = text_[++at_];
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            } else {
                out += c;
            }
            ++at_;
        }
        at_ += triple ? 3 : 1;
        return out;
    }
    double number() {
        skip();
        const char* first = text_.data() + at_;
        double value = 0.0;
        // from_chars ignores the locale and does not skip blanks, hence the skip() above. It stops
        // at the first character that is not part of the number; one beyond a double's range, such
        // as 1e999, is refused too.
        const auto [end, error] = std::from_chars(first, text_.data() + text_.size(), value);
        if (error != std::errc()) fail("expected a number");
        at_ += static_cast<std::size_t>(end - first);
        return value;
    }
    bool startsNumber() {
        const char c = peek();
        // A leading '-' also covers -inf, which from_chars reads; a bare inf or nan is left to the
        // word branch of valueWithin().
        return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
    }

    /// Numbers, tuples and arrays of them go into `out.numbers`, flat.
    void value(Value& out) {
        // Nested deeper than any stage of ours, a file is refused before the stack runs out.
        if (++depth_ > 64) fail("values nested more than 64 deep");
        // Brackets and dictionaries come back through value() for what they hold, so depth_ is the
        // number of values open at once. An exception leaves it raised, so a reader that has
        // failed is not to be used again.
        valueWithin(out);
        --depth_;
    }
    void valueWithin(Value& out) {
        const char c = peek();
        if (c == '(' || c == '[') {
            ++at_;
            const char close = c == '(' ? ')' : ']';
            // The elements go into the same `out`, so [(1, 2, 3), (4, 5, 6)] becomes six numbers
            // and the grouping is left to the caller. Testing for the close first admits an empty
            // list and a trailing comma.
            while (!accept(close)) {
                value(out);
                if (!accept(',') && peek() != close) fail(std::string("expected ',' or '") + close + "'");
            }
        } else if (c == '{') {
            dictionary(out);
        } else if (c == '"' || c == '\'') {
            out.kind = Value::Kind::text;
            out.strings.push_back(string());
        } else if (c == '<' || c == '@') {
            // The target is passed over, not kept.
            ++at_;
            while (at_ < text_.size() && text_[at_] != (c == '<' ? '>' : '@')) ++at_;
            if (at_ >= text_.size()) fail(c == '<' ? "a path without its '>'" : "an asset path without its '@'");
            ++at_;
        } else if (startsNumber()) {
            out.numbers.push_back(number());
        } else {
            // A bare word is kept as text; jsonOf() later makes a boolean of it where the declared
            // type is bool.
            const std::string token = word();  // true, false, None, inf
            if (token == "inf" || token == "nan") {
                out.numbers.push_back(token == "inf" ? INFINITY : NAN);
            } else {
                out.kind = Value::Kind::text;
                out.strings.push_back(token);
            }
        }
    }

    /// { TYPE NAME = VALUE ... }; a dictionary's dictionaries in turn.
    void dictionary(Value& out) {
        out.kind = Value::Kind::dictionary;
        expect('{');
        while (!accept('}')) {
            std::string type = word();
            // The comma operator puts both actions under the `if`. word() stops at the bracket, so
            // "double[]" is put together here from its two parts.
            if (accept('[')) expect(']'), type += "[]";
            const std::string name = peek() == '"' || peek() == '\'' ? string() : word();
            expect('=');
            Value entry;
            value(entry);
            out.types.emplace_back(name, type);
            out.entries.emplace_back(name, std::move(entry));
        }
    }

    /// ( NAME = VALUE ... ), a bare string (doc) among them.
    void metadata(Value& out) {
        out.kind = Value::Kind::dictionary;
        expect('(');
        while (!accept(')')) {
            if (peek() == '"' || peek() == '\'') {
                string();
                continue;
            }
            std::string name = word();
            // These words only say how a list is edited; the name follows, so "prepend apiSchemas
            // = ..." is kept as apiSchemas.
            if (name == "prepend" || name == "append" || name == "add" || name == "delete" || name == "reorder")
                name = word();
            expect('=');
            Value entry;
            value(entry);
            out.entries.emplace_back(name, std::move(entry));
        }
    }

    /// { TIME: VALUE, ... }
    void samples(Value& out) {
        out.kind = Value::Kind::samples;
        expect('{');
        while (!accept('}')) {
            const double code = number();
            expect(':');
            Value sample;
            value(sample);
            out.samples.emplace_back(code, std::move(sample));
            if (!accept(',') && peek() != '}') fail("expected ',' or '}'");
        }
    }

    /// def|over|class [TYPE] "NAME" [( ... )] { properties and prims }
    void prim(const std::string& parent) {
        // Prims nest through prim() and not value(), so depth_ does not see them. The path has one
        // '/' a level, which makes it the counter.
        if (std::count(parent.begin(), parent.end(), '/') > 64) fail("prims nested more than 64 deep");
        const std::string specifier = word();
        if (specifier != "def" && specifier != "over" && specifier != "class") fail("expected a prim, not '" + specifier + "'");
        // The type may be left out, as in: over "World". A quote here is already the start of the
        // name.
        if (peek() != '"') word();  // its type
        const std::string path = parent + "/" + string();
        if (peek() == '(') {
            Value ignored;
            metadata(ignored);
        }
        expect('{');
        while (!accept('}')) {
            const std::size_t before = at_;
            std::string first = word();
            if (first == "def" || first == "over" || first == "class") {
                // Gives the word back, because the nested call reads its specifier itself.
                at_ = before;
                prim(path);
                continue;
            }
            // Refused outright, since the statements below would misread the blocks of prims that
            // a variant set holds.
            if (first == "variantSet") fail("variant sets are not read here");
            while (first == "custom" || first == "uniform" || first == "varying" || first == "config") first = word();
            if (first == "rel") {
                word();
                if (accept('=')) {
                    Value ignored;
                    value(ignored);
                }
            } else {
                // `first` is the attribute's type by now and is dropped with its brackets: of
                // "point3f[] points.timeSamples" only the last word goes further.
                if (accept('[')) expect(']');
                const std::string name = word();
                Value v;
                const std::string sampled = ".timeSamples";
                const bool isSampled = name.size() > sampled.size() &&
                                       name.compare(name.size() - sampled.size(), sampled.size(), sampled) == 0;
                if (accept('=')) {
                    if (isSampled)
                        samples(v);
                    else
                        value(v);
                }
                // Samples are filed under the plain name, so readUsd() can ask for
                // "/World/ball.points" and tell from the value's kind whether it was sampled. An
                // attribute declared without a value is recorded as well, empty.
                attributes_.emplace_back(path + "." + (isSampled ? name.substr(0, name.size() - sampled.size()) : name),
                                         std::move(v));
            }
            // Attributes may carry metadata after their value, as the interpolation that
            // appendColour() writes does.
            if (peek() == '(') {
                Value ignored;
                metadata(ignored);
            }
        }
    }

    const std::string& text_;
    const std::string& path_;
    // Offset of the next byte to read; fail() takes its line number from it.
    std::size_t at_ = 0;
    int depth_ = 0;
    Value layer_;
    std::vector<std::pair<std::string, Value>> attributes_;
};

/// A dictionary as the JSON tree it was written from (appendEntry's inverse).
Json jsonOf(const Value& value, const std::string& type) {
    if (value.kind == Value::Kind::dictionary) {
        // An array if the keys are item0, item1, ... without a gap and in order; a dictionary
        // holding just item1 stays an object. One without entries passes the test and becomes an
        // empty array.
        bool items = true;
        for (std::size_t k = 0; k < value.entries.size(); ++k) items = items && value.entries[k].first == "item" + std::to_string(k);
        Json out = items ? Json::array() : Json::object();
        for (std::size_t k = 0; k < value.entries.size(); ++k) {
            const Json entry = jsonOf(value.entries[k].second, value.types[k].second);
            if (items)
                out.push_back(entry);
            else
                out[value.entries[k].first] = entry;
        }
        return out;
    }
    // Must come before the tests on the value's own kind: a string[] of one element would
    // otherwise pass for a plain string, and an empty one has the kind numbers.
    if (type == "string[]" || type == "token[]") return Json(value.strings);
    if (value.kind == Value::Kind::text && value.strings.size() == 1)
        return type == "bool" ? Json(value.strings[0] == "true") : Json(value.strings[0]);
    if (type.size() > 2 && type.compare(type.size() - 2, 2, "[]") == 0) return Json(value.numbers);
    if (value.numbers.size() != 1) return nullptr;
    const double number = value.numbers[0];
    // The parser reads numbers as doubles, so the declared type brings whole ones back: int 240 is
    // dumped as 240, not 240.0. An integer beyond the bound stays a double.
    if ((type == "int64" || type == "int" || type == "uint" || type == "uint64") && number == std::floor(number) &&
        std::fabs(number) < 9007199254740992.0)  // whole and exact as a double
        return Json(static_cast<std::int64_t>(number));
    return Json(number);
}

}  // namespace

std::unique_ptr<FrameSink> makeUsdSink(std::unique_ptr<PendingOutput> output) {
    return std::make_unique<UsdSink>(std::move(output));
}

void usdTimes(const std::string& path, const std::vector<double>& times, double fps, std::size_t startFrame) {
    for (std::size_t n = 0; n < times.size(); ++n) {
        // The same sum as timeCodes() makes for given times, checked for overflow and for times
        // that are not finite.
        const double code = static_cast<double>(startFrame) + times[n] * fps;
        if (!std::isfinite(code))
            throw HostError("'" + path + "': USD time codes are finite, and frame " + std::to_string(n) + " is at " +
                            shortest(code));
        // Compares the times themselves, and the negation refuses equal ones too. Codes that meet
        // only through rounding are left to UsdSink::end().
        if (n > 0 && !(times[n] > times[n - 1]))
            throw HostError("'" + path + "': a time code holds one sample, so the frames' times must rise, and frame " +
                            std::to_string(n) + " (" + shortest(times[n]) + ") does not come after frame " +
                            std::to_string(n - 1) + " (" + shortest(times[n - 1]) + ")");
    }
}

CacheReading readUsd(const std::string& path) {
    // Must be declared before the reader and outlive it, since LayerReader refers to this string.
    const std::string text = readInputFile(path, std::size_t{1} << 40, "'" + path + "'");
    LayerReader layer(text, path);
    layer.read();
    CacheReading reading;
    const Value* custom = layer.metadatum("customLayerData");
    // Points into the reader's tree. An entry of the right name that is not a dictionary counts as
    // absent.
    const Value* ours = nullptr;
    if (custom && custom->kind == Value::Kind::dictionary)
        for (std::size_t k = 0; k < custom->entries.size(); ++k)
            if (custom->entries[k].first == "springhost" && custom->entries[k].second.kind == Value::Kind::dictionary)
                ours = &custom->entries[k].second;
    if (ours) {
        // Rebuilds the JSON from the dictionary and hands it on as text, reversing the steps of
        // UsdSink::end().
        reading.provenance = parseProvenance(jsonOf(*ours, "dictionary").dump(), path);
    } else {
        // A layer without our provenance is no error: the reason is noted and the reading returned
        // without columns, before the ball is looked for. The layer has been parsed in full by
        // then, so one that cannot be parsed still throws.
        reading.withoutProvenance = "its customLayerData has no 'springhost'";
        return reading;
    }

    using Q = CacheReading::Quantity;
    // Position stays first and velocity second, as columns[0] and columns[1] are compared below.
    const struct {
        const char* attribute;
        Q quantity;
    } sampled[] = {{"/World/ball.points", Q::position}, {"/World/ball.velocities", Q::velocity}};
    for (const auto& s : sampled) {
        const Value* v = layer.attribute(s.attribute);
        if (!v || v->kind != Value::Kind::samples)
            throw HostError("'" + path + "': no time samples of " + s.attribute);
        // "/World/ball." is 12 characters long, so the column is named "points" or "velocities".
        CacheReading::Column column{s.quantity, std::string(s.attribute).substr(12), true, {}};
        for (const auto& [code, sample] : v->samples) {
            if (column.values.empty()) reading.particles = sample.numbers.size() / 3;
            // The division above rounds down, so multiplying back also catches a first sample that
            // is not whole triples: 10 numbers give 3 particles, and 9 is not 10.
            if (sample.numbers.size() != 3 * reading.particles)
                throw HostError("'" + path + "': " + s.attribute + " has " + std::to_string(sample.numbers.size() / 3) +
                                " points at time code " + shortest(code) + ", not " + std::to_string(reading.particles));
            column.values.insert(column.values.end(), sample.numbers.begin(), sample.numbers.end());
        }
        reading.frames = v->samples.size();
        reading.columns.push_back(std::move(column));
    }
    // Both columns exist here, since a missing attribute has already thrown. What is compared is
    // the total of numbers, not the codes one by one.
    if (reading.columns[0].values.size() != reading.columns[1].values.size())
        throw HostError("'" + path + "': the ball has points and velocities at different time codes");
    return reading;
}

}  // namespace spring::host
