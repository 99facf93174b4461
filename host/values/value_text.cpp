/*
 * Turns short texts (frame rates, frame counts and ranges, picture sizes, byte counts, keyed
 * settings, cameras, frame rings) into typed values, and writes several of them back in the form
 * their parser reads. Failure is reported in three ways: a thrown ValueError holding the message,
 * an empty optional, or, for a setting, a problem text stored in the result. Digit-only fields go
 * mostly through wholeNumber and decimal ones through parseNumber. A setting keyed by frame gets
 * its time later, when resolveKeyFrames is run with the frame rate. Nothing is kept between calls
 * but constant tables.
 */
#include "host/values/value_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <sstream>

#include "host/base/host_error.h"
#include "host/base/nearest_name.h"
#include "host/base/number_format.h"

namespace spring::host {

namespace {

/// The whole of `text` as digits (no sign, no space), or false; `out_of_range` past the type.
template <typename T>
bool wholeNumber(std::string_view text, T& value, bool& tooLarge) {
    // Reset on entry, so callers can reuse one flag for several fields. After a false return it
    // tells a number too big for T from text that is no number, and the value is then left as it
    // was.
    tooLarge = false;
    // from_chars would take a leading '-' for a signed T, so the digit check has to come first.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    tooLarge = error == std::errc::result_out_of_range;
    return error == std::errc() && end == text.data() + text.size();
}

using Vec = std::array<double, 3>;

std::string point3(const Vec& p) { return shortest(p[0]) + "," + shortest(p[1]) + "," + shortest(p[2]); }
Vec minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

/// "X,Y,Z" as three finite numbers.
bool parsePoint(const std::string& text, Vec& point) {
    // Each component is stored as soon as it is read, so a false return can leave the point half
    // changed.
    std::size_t at = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        // The third field runs to the end of the text instead of to a comma. For "1,2,3,4" it is
        // "3,4", which goes to parseNumber in one piece and is not cut short to 3.
        const std::size_t comma = k < 2 ? text.find(',', at) : text.size();
        if (comma == std::string::npos) return false;
        const auto value = parseNumber(std::string_view(text).substr(at, comma - at));
        if (!value) return false;
        point[k] = *value;
        at = comma + 1;
    }
    return true;
}

// The order matters: qualityName indexes this table by the enum's value and parseQuality turns a
// position back into the enum. A new quality has to be placed at the same position in both.
const char* const qualities[] = {"draft", "normal", "high"};

/// A value written with a key after another separator than '@' ("5:f120", "5,2.5"): the
/// setting as it should be written, or nothing when the rest is no key.
std::string keyedAsWritten(const std::string& label, std::string_view value) {
    // The first separator ends the value. "5:f120:linear" splits into "5" and "f120:linear", and
    // gives LABEL=5@f120:linear.
    const auto cut = value.find_first_of(":;,# ");
    if (cut == std::string_view::npos || cut == 0 || !parseNumber(trimmed(value.substr(0, cut)))) return "";
    std::string_view key = trimmed(value.substr(cut + 1));
    const auto colon = key.find(':');
    // The suggestion is made only if its parts parse as parseSetting would parse them, so the
    // message does not propose a key that would itself be refused.
    if (colon != std::string_view::npos && !parseInterpolation(trimmed(key.substr(colon + 1)))) return "";
    if (!parseKeyTime(trimmed(key.substr(0, colon)))) return "";
    return label + "=" + std::string(trimmed(value.substr(0, cut))) + "@" + std::string(key);
}

}  // namespace

// A plain number sets only fps, while a ratio sets its two terms as well: "24000/1001" keeps 24000
// and 1001 beside an fps of about 23.976. A zero, negative, malformed or too large input falls
// through to the one throw at the end.
FrameRate parseFrameRate(const std::string& text) {
    FrameRate rate;
    const auto slash = text.find('/');
    bool tooLarge = false;
    if (slash == std::string::npos) {
        const auto value = parseNumber(text);
        if (value && *value > 0) {
            rate.fps = *value;
            return rate;
        }
    } else if (wholeNumber(std::string_view(text).substr(0, slash), rate.numerator, tooLarge) &&
               wholeNumber(std::string_view(text).substr(slash + 1), rate.denominator, tooLarge) &&
               rate.numerator > 0 && rate.denominator > 0) {
        rate.fps = static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator);
        return rate;
    }
    throw ValueError("expected a positive number of frames a second, or a ratio such as 24000/1001");
}

// A nonzero numerator marks a rate that was given as a ratio. Writing its terms, not the rounded
// quotient, keeps the rate exact when the text is parsed again.
std::string frameRateText(const FrameRate& rate) {
    return rate.numerator ? std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator) : shortest(rate.fps);
}

std::size_t parseFrameCount(const std::string& text) {
    std::size_t frames = 0;
    bool tooLarge = false;
    const bool whole = wholeNumber(text, frames, tooLarge);
    // A count too big for size_t comes back as not whole, so tooLarge is tested first; otherwise a
    // long row of digits would be reported as no whole number.
    if (tooLarge || (whole && frames > maxFrames))
        throw ValueError("at most " + std::to_string(maxFrames) + " frames");
    if (whole && frames == 0) throw ValueError("must be at least 1");
    // parseNumber is used here only to choose the message: "-3" and "0.5" are told the minimum,
    // "2.5" and "abc" that a whole number is expected.
    if (!whole) {
        const auto number = parseNumber(text);
        if (number && *number < 1) throw ValueError("must be at least 1");
        throw ValueError("expected a whole number of frames");
    }
    return frames;
}

// Adds to what the vector already holds, so the limit on frames covers the total over several
// calls. When an entry is refused, the ones before it have already been appended.
void appendTimes(const std::string& text, std::vector<double>& times) {
    if (trimmed(text).empty()) throw ValueError("expected host times, comma-separated");
    std::size_t begin = 0;
    for (std::size_t entry = 1;; ++entry) {
        // With no comma left, find gives npos and min turns that into the text's end, which marks
        // the last entry. A trailing comma leads to one more, empty field: "1,2," fails with "time
        // 3 is empty".
        const std::size_t end = std::min(text.find(',', begin), text.size());
        const std::string_view field = trimmed(std::string_view(text).substr(begin, end - begin));
        if (field.empty()) throw ValueError("time " + std::to_string(entry) + " is empty");
        const auto time = parseNumber(field);
        if (!time) throw ValueError("'" + std::string(field) + "' is not a time (every time must be a finite number)");
        if (times.size() == maxFrames) throw ValueError("at most " + std::to_string(maxFrames) + " frames");
        times.push_back(*time);
        if (end == text.size()) break;
        begin = end + 1;
    }
}

// Both ends are included, so "30-30" is one frame. The split is at the first dash and neither side
// may hold a sign, so "-5-9" fails on its empty first part.
FrameRange parseFrameRange(const std::string& text) {
    const auto dash = text.find('-');
    FrameRange range;
    bool tooLarge = false;
    if (dash == std::string::npos || !wholeNumber(std::string_view(text).substr(0, dash), range.first, tooLarge) ||
        !wholeNumber(std::string_view(text).substr(dash + 1), range.last, tooLarge))
        throw ValueError("expected FIRST-LAST, two frames such as 30-89");
    if (range.first > range.last) throw ValueError("the first frame comes after the last");
    // Frames count from 0, so the last one allowed is maxFrames - 1. The first needs no test of
    // its own, being no greater than the last by now.
    if (range.last >= maxFrames) throw ValueError("frames are 0 to " + std::to_string(maxFrames - 1));
    return range;
}

std::string frameRangeText(const FrameRange& range) {
    return std::to_string(range.first) + "-" + std::to_string(range.last);
}

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

std::pair<int, int> parseSize(const std::string& text) {
    static const std::pair<const char*, std::pair<int, int>> presets[] = {
        {"720p", {1280, 720}}, {"1080p", {1920, 1080}}, {"4k", {3840, 2160}}, {"4K", {3840, 2160}}};
    for (const auto& [name, size] : presets)
        if (text == name) return size;
    const auto x = text.find('x');
    int width = 0, height = 0;
    bool tooLarge = false;
    // Malformed and too large numbers both become 0x0, which checkSize refuses, so every bad size
    // gets the same message.
    if (x == std::string::npos || !wholeNumber(std::string_view(text).substr(0, x), width, tooLarge) ||
        !wholeNumber(std::string_view(text).substr(x + 1), height, tooLarge))
        width = height = 0;
    return checkSize(width, height);
}

std::pair<int, int> checkSize(int width, int height) {
    if (width < 1 || height < 1 || width > 8192 || height > 8192)
        throw ValueError("expected WIDTHxHEIGHT, each 1 to 8192, e.g. 960x540, or 720p, 1080p or 4k");
    return {width, height};
}

std::pair<int, int> parseSheet(const std::string& text) {
    const auto x = text.find('x');
    int columns = 0, rows = 0;
    bool tooLarge = false;
    if (x == std::string::npos || !wholeNumber(std::string_view(text).substr(0, x), columns, tooLarge) ||
        !wholeNumber(std::string_view(text).substr(x + 1), rows, tooLarge) || columns < 1 || rows < 1 || columns > 100 ||
        rows > 100)
        throw ValueError("expected COLSxROWS, each 1 to 100, e.g. 4x3");
    return {columns, rows};
}

// "even" gives a default SheetFrames and "events" sets only the mode; any other text is read as a
// list. The frames are not compared with the shot's length here.
SheetFrames parseSheetFrames(const std::string& text) {
    SheetFrames frames;
    if (text == "even") return frames;
    frames.mode = text == "events" ? SheetFrames::Mode::events : SheetFrames::Mode::list;
    if (frames.mode == SheetFrames::Mode::events) return frames;
    const std::string expected = "expected even, events or frames of the shot such as 0,74,81,299";
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = std::min(text.find(',', begin), text.size());
        std::size_t frame = 0;
        bool tooLarge = false;
        if (!wholeNumber(trimmed(std::string_view(text).substr(begin, end - begin)), frame, tooLarge) || tooLarge)
            throw ValueError(expected + didYouMean(text, {"even", "events"}));
        frames.list.push_back(frame);
        // Counted before duplicates are dropped, so repeated frames use up the limit too.
        if (frames.list.size() > 10000) throw ValueError("at most 10000 frames");
        if (end == text.size()) break;
        begin = end + 1;
    }
    // unique removes only neighbouring duplicates, hence the sort first: "81,0,74,0" becomes
    // 0,74,81.
    std::sort(frames.list.begin(), frames.list.end());
    frames.list.erase(std::unique(frames.list.begin(), frames.list.end()), frames.list.end());
    return frames;
}

std::optional<std::size_t> parseBytes(const std::string& text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // Takes digits and at most one unit letter. The cap of 12 digits keeps stoull within range, so
    // bad text gives nullopt and not an exception.
    if (digits == 0 || digits > 12 || text.size() > digits + 1) return std::nullopt;
    std::size_t value = std::stoull(text.substr(0, digits));
    if (text.size() == digits + 1) {
        const char unit = text.back();
        // Units are powers of 1024, applied as a shift: "64M" is 64 << 20, or 67108864. A letter
        // outside K, M and G leaves -1 and is refused.
        const int shift = unit == 'K' || unit == 'k' ? 10 : unit == 'M' || unit == 'm' ? 20 : unit == 'G' || unit == 'g' ? 30 : -1;
        if (shift < 0) return std::nullopt;
        value <<= shift;
    }
    return value;
}

// A leading 'f' commits to a frame, with no second try as seconds: "f120" is frame 120, "f1.5" is
// nothing. parseSetting tells the two kinds apart by frame >= 0, so for seconds it relies on the
// default frame of KeyTime being negative.
std::optional<KeyTime> parseKeyTime(std::string_view text) {
    KeyTime time;
    if (!text.empty() && text.front() == 'f') {
        bool tooLarge = false;
        if (!wholeNumber(text.substr(1), time.frame, tooLarge) || tooLarge) return std::nullopt;
        return time;
    }
    const auto seconds = parseNumber(text);
    if (!seconds) return std::nullopt;
    time.seconds = *seconds;
    return time;
}

// Does not throw for text it cannot parse; the first fault goes into problem and the fields read
// so far stay filled, so the label is there for a message. "start x=-3@f30:linear" gives key
// "start x", interpolation linear, frame 30 and value -3.
Setting parseSetting(const std::string& text) {
    Setting setting;
    setting.text = text;
    const auto equals = text.find('=');
    if (equals == std::string::npos) {
        setting.problem = "expected LABEL=VALUE[@KEY[:INTERPOLATION]]";
        return setting;
    }
    setting.key = std::string(trimmed(std::string_view(text).substr(0, equals)));
    std::string_view rest = std::string_view(text).substr(equals + 1);
    // The search starts after the first '=', so a label may hold '@' itself. The key is cut off
    // before the value is read, and a fault in the key is therefore reported ahead of one in the
    // value.
    const auto at = rest.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view key = trimmed(rest.substr(at + 1));
        rest = rest.substr(0, at);
        const auto colon = key.find(':');
        if (colon != std::string_view::npos) {
            const std::string_view how = trimmed(key.substr(colon + 1));
            const auto interpolation = parseInterpolation(how);
            if (!interpolation) {
                setting.problem = "unknown interpolation '" + std::string(how) + "'; expected step, linear or smooth";
                return setting;
            }
            setting.interpolation = *interpolation;
            key = trimmed(key.substr(0, colon));
        }
        const std::optional<KeyTime> time = parseKeyTime(key);
        if (!time) {
            setting.problem = !key.empty() && key.front() == 'f'
                                  ? "the key after '@' is not a frame: a frame is fN, N a whole number 0 or more"
                                  : "the key after '@' is neither a time in seconds nor a frame fN";
            return setting;
        }
        if (time->frame >= 0)
            setting.frame = time->frame;
        else
            setting.from = time->seconds;
    }
    const auto value = parseNumber(trimmed(rest));
    if (!value) {
        // Only a text without '@' can have its key behind a wrong separator, so the corrected form
        // is looked for in that case alone.
        const std::string keyed = at == std::string_view::npos ? keyedAsWritten(setting.key, trimmed(rest)) : "";
        setting.problem = keyed.empty() ? "the value is not a number"
                                        : "the value '" + std::string(trimmed(rest)) +
                                              "' is not a number; a key follows '@': LABEL=VALUE@KEY[:INTERPOLATION], "
                                              "KEY seconds (2.5) or a frame (f150): '" + keyed + "'";
        return setting;
    }
    setting.value = *value;
    return setting;
}

std::optional<Interpolation> parseInterpolation(std::string_view name) {
    if (name == "step") return Interpolation::step;
    if (name == "linear") return Interpolation::linear;
    if (name == "smooth") return Interpolation::smooth;
    return std::nullopt;
}


// Settings keyed in seconds are left alone. The frame number is kept, so running this again with
// another rate recomputes the times from the frames.
void resolveKeyFrames(std::vector<Setting>& settings, const FrameRate& rate) {
    for (Setting& s : settings)
        if (s.frame >= 0) s.from = rate.time(static_cast<std::size_t>(s.frame));
}


// Parts not given come from base, so "fov=40" changes the angle alone. Words are split on white
// space, so a point may hold none: "eye=1, 2,3" fails at "eye=1,".
LookAtCamera parseCamera(const std::string& text, const LookAtCamera& base) {
    const std::string expected = "expected eye=X,Y,Z target=X,Y,Z fov=DEGREES";
    LookAtCamera camera = base;
    std::istringstream words(text);
    bool seen[3] = {false, false, false};
    for (std::string word; words >> word;) {
        const auto equals = word.find('=');
        const std::string key = word.substr(0, equals), value = equals == std::string::npos ? "" : word.substr(equals + 1);
        const int slot = key == "eye" ? 0 : key == "target" ? 1 : key == "fov" ? 2 : -1;
        // A word without '=' may be a misplaced or misspelt camera move, so the suggestions are
        // then fit and follow, the bare words parseCameraMove takes.
        if (slot < 0 || equals == std::string::npos)
            throw ValueError("'" + word + "' is not a setting; " + expected +
                             didYouMean(key, equals == std::string::npos ? std::vector<std::string>{"fit", "follow"}
                                                                         : std::vector<std::string>{"eye", "target", "fov"}));
        if (seen[slot]) throw ValueError("'" + key + "' is given twice");
        seen[slot] = true;
        if (slot < 2) {
            if (!parsePoint(value, slot == 0 ? camera.eye : camera.target))
                throw ValueError(key + " '" + value + "' is not three numbers X,Y,Z");
        } else {
            const auto degrees = parseNumber(value);
            if (!degrees || !(*degrees > 0.0 && *degrees < 180.0))
                throw ValueError("fov '" + value + "' is not an angle above 0 and below 180 degrees");
            camera.fieldOfView = *degrees;
        }
    }
    if (!seen[0] && !seen[1] && !seen[2]) throw ValueError("nothing given; " + expected);
    // Checked on the combined camera, since a new eye can clash with the target taken from base.
    const Vec forward = minus(camera.target, camera.eye);
    const double across = std::hypot(forward[0], forward[2]);
    // The horizontal distance is weighed against the full one, so the test does not depend on the
    // scene's scale. Eye 0,5,0 and target 0,1,0 give 0 against 4 and are refused. The negated '>'
    // also catches two equal points, where both sides are 0.
    if (!(across > 1e-9 * std::sqrt(dot(forward, forward))))
        throw ValueError("eye " + point3(camera.eye) + " and target " + point3(camera.target) +
                        (dot(forward, forward) == 0.0 ? " are the same point" : " lie on one vertical line"));
    return camera;
}

// The move counts only as the first word; what follows is a camera text: "fit fov=30" is a fit
// with base's eye and target. A bare "fit" or "follow" returns base without parseCamera's checks,
// while an empty text goes to parseCamera and throws.
std::pair<CameraMove, LookAtCamera> parseCameraMove(const std::string& text, const LookAtCamera& base) {
    std::istringstream words(text);
    std::string first;
    words >> first;
    const CameraMove move = first == "fit" ? CameraMove::fit : first == "follow" ? CameraMove::follow : CameraMove::fixed;
    if (move == CameraMove::fixed) return {move, parseCamera(text, base)};
    std::string rest, word;
    while (words >> word) rest += (rest.empty() ? "" : " ") + word;
    return {move, rest.empty() ? base : parseCamera(rest, base)};
}

VideoQuality parseQuality(const std::string& name) {
    const std::vector<std::string>& names = qualityNames();
    // oneOf throws for an unknown name, so find does meet a match and its position is a valid enum
    // value.
    return static_cast<VideoQuality>(std::find(names.begin(), names.end(), oneOf(name, names)) - names.begin());
}

// Returns a reference into names, not to text, so the list has to outlive the use of the result.
const std::string& oneOf(const std::string& text, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (text == name) return name;
    throw ValueError("expected " + namesListed(names) + didYouMean(text, names));
}

const char* qualityName(VideoQuality quality) { return qualities[static_cast<int>(quality)]; }

const std::vector<std::string>& qualityNames() {
    // Built on the first call and kept for the rest of the program, so references from oneOf into
    // it stay valid.
    static const std::vector<std::string> names(std::begin(qualities), std::end(qualities));
    return names;
}

// Takes the five fields in any order, each exactly once. An unknown, repeated or missing key gives
// the same message as a malformed number.
FrameRing parseFrameRing(const std::string& text) {
    FrameRing ring;
    std::int64_t memory = -1, slots = -1, first = -1, stride = 0, slot = -1;
    // fields, keys and seen share one index, so the two lists must keep the same order; index 3,
    // the stride, is also used by number below.
    std::int64_t* const fields[] = {&memory, &slots, &first, &stride, &slot};
    const char* const keys[] = {"memory", "slots", "first", "stride", "slot"};
    bool seen[5] = {};
    const char* const expected = "expected memory=FD,slots=N,first=BYTES,stride=BYTES,slot=BYTES";
    std::size_t at = 0;
    // "<=" lets a trailing comma, or an empty text, produce one empty part, which is refused for
    // having no '='. After the last part, at is one past the size and the loop ends.
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string_view part = std::string_view(text).substr(at, comma - at);
        const std::size_t equals = part.find('=');
        std::size_t key = 0;
        while (key < 5 && part.substr(0, equals) != keys[key]) ++key;
        if (equals == std::string_view::npos || key == 5 || seen[key]) throw ValueError(expected);
        seen[key] = true;
        std::string_view value = part.substr(equals + 1);
        // Only the stride may be negative. The sign is taken off because wholeNumber accepts
        // digits alone, then put back by negating, which cannot overflow for a value read as
        // non-negative.
        const bool negative = key == 3 && !value.empty() && value[0] == '-';
        bool tooLarge = false;
        if (!wholeNumber(negative ? value.substr(1) : value, *fields[key], tooLarge)) throw ValueError(expected);
        if (negative) *fields[key] = -*fields[key];
        at = comma + 1;
    }
    for (bool s : seen)
        if (!s) throw ValueError(expected);
    if (memory < 0 || memory > 1024 || slots < 1 || slots > 64)
        throw ValueError("expected a descriptor of 0 to 1024 and 1 to 64 slots");
    ring.memory = static_cast<int>(memory);
    ring.slots = static_cast<std::size_t>(slots);
    // first and slot were read without a sign, so they are 0 or more here and the unsigned casts
    // keep their value.
    ring.first = static_cast<std::uint64_t>(first);
    ring.stride = stride;
    ring.slotBytes = static_cast<std::uint64_t>(slot);
    return ring;
}

// Uses the keys parseFrameRing expects, so a ring within its limits reads back the same. A
// negative stride is written with its '-'.
std::string frameRingText(const FrameRing& ring) {
    return "memory=" + std::to_string(ring.memory) + ",slots=" + std::to_string(ring.slots) +
           ",first=" + std::to_string(ring.first) + ",stride=" + std::to_string(ring.stride) +
           ",slot=" + std::to_string(ring.slotBytes);
}

}  // namespace spring::host
