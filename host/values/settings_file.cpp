/*
 * Reads a shot's settings from a JSON file and writes them back in the same form. On the way in,
 * the text is parsed once with its key order recorded, then each key is checked and stored, and
 * the first fault ends the read with an InputError naming the file. On the way out, settingsOf
 * gathers the values from a control table, settingsJson turns them into text and writeSettingsFile
 * commits that text to its path. Between the two, controls travel as a flat list of Setting in
 * which the entries of one label stand side by side, and the writer counts on that.
 */
#include "host/values/settings_file.h"

#include <cmath>
#include <set>
#include <nlohmann/json.hpp>

#include "host/base/host_error.h"
#include "host/base/nearest_name.h"
#include "host/base/number_format.h"
#include "host/values/value_text.h"
#include "host/commit/checked_file.h"
#include "host/commit/pending_output.h"

namespace spring::host {

namespace {

using Json = nlohmann::ordered_json;

// Checks and converts single values; it carries the path only so that each refusal can name the
// file beside the key.
struct Reader {
    std::string path;

    // Does not return, so the code after a failed check may take the value to be of the type and
    // range checked.
    [[noreturn]] void fail(const std::string& key, const std::string& problem) const {
        throw InputError("settings '" + path + "': key '" + key + "': " + problem);
    }

    /// The look, the ghosts, the trail and the range: whether `key` is one of them.
    bool shown(const std::string& key, const nlohmann::json& value, ShotSettings& settings) const {
        if (key == "look") {
            if (!value.is_string() || (value != "plain" && value != "jelly")) fail(key, "expected \"plain\" or \"jelly\"");
            settings.look = value == "jelly" ? Look::jelly : Look::plain;
        } else if (key == "onion" || key == "onion every") {
            // The two keys share one check but not its lower bound: 0 is accepted for "onion" and
            // refused for "onion every".
            const int least = key == "onion" ? 0 : 1, most = key == "onion" ? mostGhosts : mostFramesBetweenGhosts;
            // The range is compared as a double before the value becomes an int. Otherwise
            // 5000000000 would be cut to 32 bits and could come out as an ordinary number. A value
            // written 2.0 is refused too, since JSON's reader holds it as a floating-point number.
            if (!value.is_number_integer() || value.get<double>() < least || value.get<double>() > most)
                fail(key, "expected a whole number, " + std::to_string(least) + " to " + std::to_string(most));
            (key == "onion" ? settings.onion : settings.onionEvery) = value.get<int>();
        } else if (key == "trail") {
            if (!value.is_boolean()) fail(key, "expected true or false");
            settings.trail = value.get<bool>();
        } else if (key == "range") {
            if (!value.is_string()) fail(key, "expected \"FIRST-LAST\", two frames such as \"30-89\"");
            try {
                settings.range = parseFrameRange(value.get<std::string>());
            } catch (const HostError& e) {
                // The parser's message knows nothing of the file, so it is thrown again behind the
                // path and key.
                fail(key, e.what());
            }
        } else {
            // False means only that the key is none of these; a bad value under one of them has
            // already thrown. The caller then goes on to its remaining keys.
            return false;
        }
        return true;
    }

    // Makes one Setting from one entry, a bare number or a text. A list is taken apart by the
    // caller, so a list inside a list ends here as neither and is refused.
    Setting control(const std::string& label, const nlohmann::json& entry) const {
        Setting setting;
        setting.key = label;
        setting.origin = "settings '" + path + "': key '" + label + "'";
        setting.inFile = true;
        if (entry.is_number()) {
            if (!std::isfinite(entry.get<double>())) fail(label, "expected a finite number");
            setting.value = entry.get<double>();
            setting.text = label + "=" + shortest(setting.value);
            return setting;
        }
        if (!entry.is_string()) fail(label, "expected a number or a text VALUE[@TIME]");
        const std::string text = entry.get<std::string>();
        // The label is left out of the parsed text, so nothing in it can be read as part of the
        // value. For label "a" and entry "3@1" the parser gets "=3@1", and the setting's text
        // becomes "a=3@1".
        const Setting parsed = parseSetting("=" + text);
        if (!parsed.problem.empty()) fail(label, "'" + text + "': " + parsed.problem);
        setting.value = parsed.value;
        setting.from = parsed.from;
        setting.frame = parsed.frame;
        setting.interpolation = parsed.interpolation;
        setting.text = label + "=" + text;
        return setting;
    }
};

/// A control's entry: its value for the whole shot as a number, keys as texts.
Json entryOf(const std::vector<const Setting*>& settings) {
    auto text = [](const Setting& s) {
        const std::string whole = settingText(s);
        return whole.substr(whole.find('=') + 1);
    };
    // Only a lone setting without keys becomes a JSON number. A lone keyed one becomes a text and
    // several become a list of texts, all forms that Reader::control takes back.
    if (settings.size() == 1 && !settings.front()->keyed()) return settings.front()->value;
    if (settings.size() == 1) return text(*settings.front());
    Json list = Json::array();
    for (const Setting* s : settings) list.push_back(text(*s));
    return list;
}


/// A settings file's JSON, parsed whole: a NUL byte, a key given twice in one object or
/// anything after the object is refused in one line, naming the key or the byte. The keys of
/// the object and of its "controls" are kept in the file's order, which decides what wins.
struct ParsedSettings {
    nlohmann::json json;
    // nlohmann::json sorts an object's keys by name, so the order of the file survives only in
    // these two lists.
    std::vector<std::string> keys, controls;
};

ParsedSettings parseSettings(const std::string& text, const std::string& path) {
    const std::string name = "settings '" + path + "': ";
    // nlohmann's reader takes a NUL for the end of its input, and never reads what follows.
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        throw InputError(name + "a NUL byte at byte offset " + std::to_string(nul) + ", which no JSON text holds");
    ParsedSettings parsed;
    // The keys seen in each object open around the one being read; std::map keeps a long
    // object's keys in n log n where nlohmann's ordered object would search them one by one.
    std::vector<std::set<std::string>> open;
    std::vector<std::string> path_;  // the key each open object is the value of
    std::string lastKey;
    auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& value) {
        using Event = nlohmann::json::parse_event_t;
        // Both stacks grow and shrink together, one entry for each open object. The outermost
        // object has no key and gets the empty string.
        if (event == Event::object_start) {
            open.emplace_back();
            path_.push_back(lastKey);
        } else if (event == Event::object_end) {
            open.pop_back();
            path_.pop_back();
        } else if (event == Event::key) {
            lastKey = value.get<std::string>();
            // Without this check nlohmann would quietly keep the later value: {"fps": 30, "fps":
            // 60} would read as 60.
            if (!open.back().insert(lastKey).second)
                throw InputError(name + "key '" + lastKey + "' is given twice" +
                                (depth > 1 ? " in '" + path_.back() + "'" : std::string()) +
                                "; a settings file says each thing once");
            if (depth == 1) parsed.keys.push_back(lastKey);
            // Depth counts arrays as well as objects, so an object in a list under "controls" has
            // its keys at depth 3 and is passed over. The size check covers a list at the top: in
            // [{"controls": 1}, {"a": 2}] the key "a" is at depth 2 after "controls", but only one
            // object is open.
            if (depth == 2 && path_.back() == "controls" && path_.size() == 2) parsed.controls.push_back(lastKey);
        }
        // True keeps what was just read; on false nlohmann would drop it from the result.
        return true;
    };
    try {
        parsed.json = nlohmann::json::parse(text, callback);
    } catch (const nlohmann::json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 2, column 9: ...": the
        // position is what helps.
        std::string what = e.what();
        // nlohmann counts bytes from 1 and these messages count from 0, as the NUL check does: for
        // "{} x" it reports 4 and the line says 3.
        if (what.find("; expected end of input") != std::string::npos)
            throw InputError(name + "more follows its object, at byte offset " + std::to_string(e.byte - 1));
        const auto start = what.find("] ");
        if (start != std::string::npos) what = what.substr(start + 2);
        throw InputError(name + "not JSON: " + what);
    } catch (const nlohmann::json::exception& e) {
        // A number beyond a double's range (1e400) is the only other failure of a parse.
        throw InputError(name + (e.id == 406 ? "a number beyond the range of a double" : std::string("not JSON")));
    }
    return parsed;
}

}  // namespace

// Fields whose key is absent stay unset, so a caller can tell "not given" from a given value. Keys
// are taken in the file's order, so of two faults in the values the earlier one is reported.
ShotSettings readSettingsFile(const std::string& path) {
    const Reader reader{path};
    // A regular file of a settings file's size: a folder, a fifo or a device is refused in a line.
    const std::string text = readInputFile(path, std::size_t{16} << 20, "settings '" + path + "'");
    const ParsedSettings parsed = parseSettings(text, path);
    const nlohmann::json& json = parsed.json;
    // Texts such as [1] or 3 are valid JSON and get this far, but the lookups by key below need an
    // object.
    if (!json.is_object()) throw InputError("settings '" + path + "': expected a JSON object {\"fps\": ..., \"controls\": {...}}");

    ShotSettings settings;
    for (const std::string& key : parsed.keys) {
        const nlohmann::json& value = json.at(key);
        if (key == "fps") {
            const std::string expected = "expected a positive number or a ratio such as \"24000/1001\"";
            if (value.is_number() && !std::isfinite(value.get<double>())) reader.fail(key, expected);
            if (!value.is_number() && !value.is_string()) reader.fail(key, expected);
            try {
                // A number is turned into text first, so 30 and "30" pass through the same parser
                // and meet the same limits.
                settings.rate = parseFrameRate(value.is_number() ? shortest(value.get<double>()) : value.get<std::string>());
            } catch (const ValueError&) {
                reader.fail(key, expected);
            }
            // A rate can be positive and still too small to divide by: 1 / 1e-310 overflows to
            // infinity.
            if (!std::isfinite(1.0 / settings.rate->fps)) reader.fail(key, "so few frames a second that the frames' times would not be finite");
        } else if (key == "frames") {
            // Compared as a double before the conversion to an unsigned type, in which -1 would
            // turn into a huge count.
            if (!value.is_number_integer() || value.get<double>() < 1 || value.get<double>() > static_cast<double>(maxFrames))
                reader.fail(key, "expected a whole number of frames, 1 to " + std::to_string(maxFrames));
            settings.frames = value.get<std::size_t>();
        } else if (key == "size") {
            const std::string expected = "expected \"WIDTHxHEIGHT\", each 1 to 8192, e.g. \"960x540\"";
            if (!value.is_string()) reader.fail(key, expected);
            try {
                const auto [width, height] = parseSize(value.get<std::string>());
                settings.width = width;
                settings.height = height;
            } catch (const ValueError&) {
                reader.fail(key, expected);
            }
        } else if (key == "camera") {
            if (!value.is_string()) reader.fail(key, "expected \"eye=X,Y,Z target=X,Y,Z fov=DEG\", as a render's camera is given");
            try {
                settings.camera = parseCamera(value.get<std::string>(), OrbitCamera().view());
            } catch (const ValueError& e) {
                reader.fail(key, e.what());
            }
        } else if (reader.shown(key, value, settings)) {
            // the look, the ghosts, the trail or the range, taken
        } else if (key == "controls") {
            if (!value.is_object()) reader.fail(key, "expected an object of control label to value");
            // Walks the recorded order, not the sorted object: {"b": 1, "a": 2} gives b, then a.
            for (const std::string& label : parsed.controls) {
                const nlohmann::json& entry = value.at(label);
                // A list gives one control several settings, pushed one after another under the
                // same label: ["1@0", "3@2"] becomes two. An empty list would set nothing without
                // a word, so it is refused.
                if (entry.is_array()) {
                    if (entry.empty()) reader.fail(label, "expected a number or a text VALUE[@TIME], not an empty list");
                    for (const nlohmann::json& each : entry) settings.controls.push_back(reader.control(label, each));
                } else {
                    settings.controls.push_back(reader.control(label, entry));
                }
            }
        } else {
            // Serves both the suggestion and the list in the message; a key given a branch above
            // must be added here too, or neither will mention it.
            static const std::vector<std::string> keys = {"fps",   "frames",      "size",  "camera", "look",
                                                          "onion", "onion every", "trail", "range",  "controls"};
            const auto near = nearestName(key, keys);
            reader.fail(key, "not a setting; " + (near ? "did you mean '" + *near + "'? " : std::string()) + "expected " +
                                 namesListed(keys));
        }
    }
    return settings;
}

// Rate, frames and size are set whatever they are; look, ghosts, trail and range are left unset,
// and settingsJson leaves them out unless they are filled in afterwards.
ShotSettings settingsOf(const ControlTable& controls, const FrameRate& rate, std::size_t frames, int width, int height,
                        std::optional<LookAtCamera> camera) {
    ShotSettings settings;
    settings.camera = camera;
    settings.rate = rate;
    settings.frames = frames;
    settings.width = width;
    settings.height = height;
    std::vector<Control> all = controls.controls();
    all.insert(all.end(), controls.parameters().begin(), controls.parameters().end());
    for (const Control& c : all) {
        // An untouched control gets no entry, so the file says nothing about its value.
        if (c.untouched()) continue;
        if (c.keys.empty()) {
            Setting s;
            s.key = c.label;
            s.value = c.value;
            settings.controls.push_back(s);
        }
        // A control with keys is described by them alone, one Setting each; its plain value is not
        // written.
        for (const Key& key : c.keys) {
            Setting s;
            s.key = c.label;
            s.value = key.value;
            s.from = key.time;
            s.frame = key.frame;
            s.interpolation = key.interpolation;
            settings.controls.push_back(s);
        }
    }
    return settings;
}

// Writes the fields that are set, in the order of the statements here, because ordered_json keeps
// insertion order. "controls" is written even when empty, and the reader accepts {} there.
std::string settingsJson(const ShotSettings& settings) {
    Json json = Json::object();
    if (settings.rate) {
        // A ratio goes out as text because a JSON number would hold only its rounded quotient, and
        // the numerator and denominator could not be read back.
        if (settings.rate->numerator)
            json["fps"] = frameRateText(*settings.rate);
        else
            json["fps"] = settings.rate->fps;
    }
    if (settings.frames) json["frames"] = *settings.frames;
    if (settings.width && settings.height) json["size"] = sizeText(*settings.width, *settings.height);
    if (settings.camera) json["camera"] = settings.camera->argument();
    if (settings.look) json["look"] = *settings.look == Look::jelly ? "jelly" : "plain";
    if (settings.onion) json["onion"] = *settings.onion;
    if (settings.onionEvery) json["onion every"] = *settings.onionEvery;
    if (settings.trail) json["trail"] = *settings.trail;
    if (settings.range) json["range"] = frameRangeText(*settings.range);
    Json controls = Json::object();
    // The inner loop gathers a run of equal labels and moves k past it: a, a, b gives one entry of
    // two texts and one for b. Settings of one label must be adjacent, since a later run under the
    // same label would replace the earlier entry.
    for (std::size_t k = 0; k < settings.controls.size();) {
        std::vector<const Setting*> same;
        const std::string& label = settings.controls[k].key;
        while (k < settings.controls.size() && settings.controls[k].key == label) same.push_back(&settings.controls[k++]);
        controls[label] = entryOf(same);
    }
    json["controls"] = controls;
    return json.dump(2) + "\n";
}

// The text goes to the temporary first and commit comes last, so if building or writing it throws,
// the commit is not reached and no half-written text takes the name.
void writeSettingsFile(const std::string& path, const ShotSettings& settings) {
    PendingOutput out(path, PendingOutput::Kind::file);
    writeWholeFile(out.temporary(), settingsJson(settings), path);
    out.commit();
}

}  // namespace spring::host
