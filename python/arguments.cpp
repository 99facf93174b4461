/*
 * Turns Python objects into the texts and numbers that the command line's builders read, with a
 * TypeError for a type that does not fit. Small checks tell text, whole numbers, lists and paths
 * apart, since to Python a bool is also an int and a str also a sequence. pictureOf sorts a call's
 * keywords into a PictureArguments, pictureWords spells that out as option words, and givePicture
 * has those words parsed into a RenderInput whose shot and outputs it keeps. Sizes go through
 * giveSize, which keeps a pair of whole numbers as numbers and anything else as text.
 */
#include "python/arguments.h"

#include <algorithm>

#include "host/base/nearest_name.h"
#include "host/base/number_format.h"
#include "host/cli/option_values.h"
#include "host/cli/shot_arguments.h"
#include "host/render/render_def.h"

namespace spring::python {

namespace {

// Python's bool derives from int, so without the second test True would pass as the number 1.
bool isWhole(const py::handle& value) { return py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value); }

[[noreturn]] void wrongType(const std::string& what, const std::string& expected, const py::handle& value) {
    throw py::type_error(what + ": expected " + expected + ", not " + typeName(value));
}

/// Text, or a TypeError saying what the text is for.
std::string textOf(const py::handle& value, const std::string& what, const std::string& expected) {
    if (!py::isinstance<py::str>(value)) wrongType(what, expected, value);
    return value.cast<std::string>();
}

/// A whole number's digits.
std::string wholeOf(const py::handle& value, const std::string& what) {
    if (!isWhole(value)) wrongType(what, "a whole number", value);
    return py::str(value).cast<std::string>();
}

/// A sequence that is not text.
bool isList(const py::handle& value) {
    // Text and bytes are sequences too: without these tests "960x540" would be taken apart into
    // characters.
    return py::isinstance<py::sequence>(value) && !py::isinstance<py::str>(value) && !py::isinstance<py::bytes>(value);
}

/// The words of one option: "--look=jelly" (its value joined, so that no value reads as an
/// option), or the flag alone when true.
void option(std::vector<std::string>& words, const char* name, const std::string& value) {
    words.push_back(std::string(name) + "=" + value);
}
void flag(std::vector<std::string>& words, const char* name, const py::handle& value, const char* what) {
    // Truthiness is not enough: 1 or None is a TypeError here, and False adds no word.
    if (!py::isinstance<py::bool_>(value)) wrongType(what, "True or False", value);
    if (value.cast<bool>()) words.push_back(name);
}

}  // namespace

std::string typeName(const py::handle& value) {
    return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

// The order of the tests matters. A bool comes before int, as str(True) would give "True" where a
// number is wanted; an int goes through Python's str, so that one too large for a C++ integer
// keeps its digits.
std::string typed(const py::handle& value, const std::string& what) {
    if (py::isinstance<py::str>(value)) return value.cast<std::string>();
    if (py::isinstance<py::bool_>(value)) return value.cast<bool>() ? "1" : "0";
    if (py::isinstance<py::int_>(value)) return py::str(value).cast<std::string>();
    // __float__ lets in number types that are not Python's own, such as numpy's integers, which
    // are then written as doubles.
    if (PyFloat_Check(value.ptr()) || py::hasattr(value, "__float__")) return host::shortest(value.cast<double>());
    wrongType(what, "a number or text", value);
}

std::string pathOf(const py::handle& value) {
    return py::module_::import("os").attr("fspath")(value).cast<std::string>();
}

namespace {

bool isPath(const py::handle& p) { return py::isinstance<py::str>(p) || py::hasattr(p, "__fspath__"); }

}  // namespace

std::string onePath(const py::handle& value, const std::string& what) {
    // Tested here because os.fspath's own TypeError would not name the argument.
    if (!isPath(value)) wrongType(what, "a path", value);
    return pathOf(value);
}

std::vector<std::string> pathsOf(const py::object& paths, const std::string& what) {
    // A single path is tried first and gives a list of one. An empty list passes and gives no
    // paths.
    if (isPath(paths)) return {pathOf(paths)};
    if (!isList(paths)) wrongType(what, "a path or a list of paths", paths);
    std::vector<std::string> all;
    for (const py::handle& p : paths.cast<py::sequence>()) {
        if (!isPath(p)) wrongType(what, "a path or a list of paths", p);
        all.push_back(pathOf(p));
    }
    return all;
}

// The settings come first in the dict's order, then the keys in theirs: {"bounce": 0.8} with the
// key "bounce=0.5@1" gives "bounce=0.8" and then "bounce=0.5@1".
std::vector<std::string> settingTexts(const py::object& settings, const py::object& keys) {
    std::vector<std::string> texts;
    if (!settings.is_none()) {
        if (!py::isinstance<py::dict>(settings)) wrongType("settings", "a dict of control label (or index) to value", settings);
        for (const auto& [key, value] : settings.cast<py::dict>()) {
            // Through typed(), so that the index 3 serves as a dict key just as a label does.
            const std::string label = typed(key, "settings");
            texts.push_back(label + "=" + typed(value, "settings['" + label + "']"));
        }
    }
    const std::string key = "texts such as 'bounce=0.8@1.5', as --set takes them";
    // A lone text is one key, not a sequence of one-letter keys.
    if (py::isinstance<py::str>(keys)) {
        texts.push_back(keys.cast<std::string>());
    } else if (!keys.is_none()) {
        if (!isList(keys)) wrongType("keys", key, keys);
        for (const py::handle& k : keys.cast<py::sequence>()) texts.push_back(textOf(k, "keys", key));
    }
    return texts;
}

std::string cameraText(const py::object& camera) {
    if (camera.is_none()) return "";
    if (py::isinstance<py::str>(camera)) return camera.cast<std::string>();
    if (!py::isinstance<py::dict>(camera))
        wrongType("camera", "\"[fit|follow] eye=X,Y,Z target=X,Y,Z fov=DEG\" or a dict of eye, target and fov", camera);
    // Parts keep the dict's order: {"eye": (0, 1, 5), "fov": 40} gives "eye=0,1,5 fov=40". The
    // names are not checked here; an unknown one goes into the text as it is.
    std::string text;
    for (const auto& [key, value] : camera.cast<py::dict>()) {
        const std::string name = py::str(key).cast<std::string>();
        std::string part;
        if (!isList(value)) {
            part = typed(value, "camera['" + name + "']");
        } else {
            for (const py::handle& v : value.cast<py::sequence>())
                part += (part.empty() ? "" : ",") + typed(v, "camera['" + name + "']");
        }
        text += (text.empty() ? "" : " ") + name + "=" + part;
    }
    return text;
}

host::LookAtCamera cameraOf(const py::object& camera) {
    // A default render's camera is the answer for None, and the base handed to cameraOption for a
    // text.
    const host::LookAtCamera base = host::RenderDef().camera;
    const std::string text = cameraText(camera);
    return text.empty() ? base : host::cameraOption(text, base);
}

// Fills one of shot.size and shot.sizeValue and leaves the other as it was. sizeOf and
// pictureWords therefore start from a new ShotInput, where an empty sizeValue means that the text
// holds the size.
void giveSize(const py::object& size, host::ShotInput& shot) {
    shot.sizeGiven = true;
    if (py::isinstance<py::str>(size)) {
        shot.size = size.cast<std::string>();
        return;
    }
    const std::string expected = "(width, height) or text such as \"960x540\"";
    if (!isList(size) || py::len(size) != 2) wrongType("size", expected, size);
    const auto pair = size.cast<py::sequence>();
    // (960, 540) is kept as two numbers, while (960.5, 540) becomes the text "960.5x540".
    if (isWhole(pair[0]) && isWhole(pair[1]))
        shot.sizeValue = std::pair<int, int>(pair[0].cast<int>(), pair[1].cast<int>());
    else  // read as the command line would read what was typed
        shot.size = typed(pair[0], "size") + "x" + typed(pair[1], "size");
}

std::pair<int, int> sizeOf(const py::object& size) {
    host::ShotInput shot;
    giveSize(size, shot);
    return shot.sizeValue ? host::sizeOption(shot.sizeValue->first, shot.sizeValue->second) : host::sizeOption(shot.size);
}

// The names pictureOf accepts and suggests from. A new option needs its name here, a get() in
// pictureOf and a word in pictureWords; without the name its keyword is refused.
const std::vector<std::string>& pictureNames() {
    static const std::vector<std::string> names = {"size",  "camera",      "quality", "look",   "burn_in",
                                                   "layer", "transparent", "antialias", "onion", "onion_every",
                                                   "trail", "sheet",       "sheet_frames", "start_frame"};
    return names;
}

PictureArguments pictureOf(const py::kwargs& keywords, const std::string& call) {
    // Names are checked before any value is read, so that a slip such as "burnin" raises instead
    // of quietly leaving the default in place.
    for (const auto& [key, value] : keywords) {
        const std::string name = py::str(key).cast<std::string>();
        const std::vector<std::string>& names = pictureNames();
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        throw py::type_error(call + " got an unexpected keyword argument '" + name + "'" +
                             host::didYouMean(name, names));
    }
    auto get = [&keywords](const char* name, py::object otherwise) {
        // The borrow takes a reference of its own, so the value stays alive after the keywords are
        // gone.
        return keywords.contains(name) ? py::reinterpret_borrow<py::object>(keywords[name]) : otherwise;
    };
    PictureArguments p;
    // These defaults must spell the same words as the list in pictureWords. If one is changed here
    // alone, its word no longer matches there and shows up in command lines where nothing was
    // asked for.
    p.size = get("size", py::make_tuple(960, 540));
    p.camera = get("camera", py::none());
    p.quality = get("quality", py::str("normal"));
    p.look = get("look", py::str("plain"));
    p.burnIn = get("burn_in", py::bool_(false));
    p.layer = get("layer", py::str("all"));
    p.transparent = get("transparent", py::bool_(false));
    p.antialias = get("antialias", py::int_(0));
    p.onion = get("onion", py::int_(0));
    p.onionEvery = get("onion_every", py::int_(4));
    p.trail = get("trail", py::bool_(false));
    p.sheet = get("sheet", py::none());
    p.sheetFrames = get("sheet_frames", py::str("even"));
    p.startFrame = get("start_frame", py::int_(0));
    return p;
}

// Every argument is type-checked, even one that is then dropped as a default. With look="jelly"
// and size=(1280, 720) and the rest left alone, the result is "--look=jelly", "--size=1280x720".
std::vector<std::string> pictureWords(const PictureArguments& p) {
    std::vector<std::string> words;
    if (!p.camera.is_none()) option(words, "--camera", cameraText(p.camera));
    option(words, "--quality", textOf(p.quality, "quality", "'draft', 'normal' or 'high'"));
    option(words, "--look", textOf(p.look, "look", "'plain' or 'jelly'"));
    flag(words, "--burn-in", p.burnIn, "burn_in");
    option(words, "--layer", textOf(p.layer, "layer", "'all', 'scenery', 'ball' or 'ball+shadow'"));
    flag(words, "--transparent", p.transparent, "transparent");
    option(words, "--antialias", wholeOf(p.antialias, "antialias"));
    option(words, "--onion", wholeOf(p.onion, "onion"));
    option(words, "--onion-every", wholeOf(p.onionEvery, "onion_every"));
    flag(words, "--trail", p.trail, "trail");
    if (!p.sheet.is_none()) {
        const std::string expected = "\"COLSxROWS\" or (columns, rows)";
        // (4, 3) becomes "4x3". A list of another length falls to textOf, whose TypeError names
        // both accepted forms.
        if (isList(p.sheet) && py::len(p.sheet) == 2)
            option(words, "--sheet", wholeOf(p.sheet.cast<py::sequence>()[0], "sheet") + "x" +
                                         wholeOf(p.sheet.cast<py::sequence>()[1], "sheet"));
        else
            option(words, "--sheet", textOf(p.sheet, "sheet", expected));
    }
    // [0, 12, 30] becomes "0,12,30"; an empty list gives the option an empty value.
    if (isList(p.sheetFrames)) {
        std::string list;
        for (const py::handle& frame : p.sheetFrames.cast<py::sequence>())
            list += (list.empty() ? "" : ",") + wholeOf(frame, "sheet_frames");
        option(words, "--sheet-frames", list);
    } else {
        option(words, "--sheet-frames", textOf(p.sheetFrames, "sheet_frames", "'even', 'events' or a list of frames"));
    }
    option(words, "--start-frame", wholeOf(p.startFrame, "start_frame"));
    host::ShotInput size;
    giveSize(p.size, size);
    option(words, "--size", size.sizeValue ? std::to_string(size.sizeValue->first) + "x" +
                                                std::to_string(size.sizeValue->second)
                                          : size.size);
    // What is as it is by default is left out, so that a cell's command line says what differs.
    static const std::vector<std::string> defaults = {"--quality=normal", "--look=plain", "--layer=all",
                                                      "--antialias=0", "--onion=0", "--onion-every=4",
                                                      "--sheet-frames=even", "--start-frame=0", "--size=960x540"};
    std::vector<std::string> given;
    // Words are compared as whole texts, so "--size=960x540" is dropped whether it came from a
    // pair or from text.
    for (const std::string& word : words)
        if (std::find(defaults.begin(), defaults.end(), word) == defaults.end()) given.push_back(word);
    return given;
}

void givePicture(const PictureArguments& picture, host::RenderInput& in) {
    // renderInputOf makes a whole new RenderInput, so the shot and outputs are put aside and put
    // back. The size read from the words is lost with the shot that came with them, which is why
    // giveSize has to follow the restore.
    host::ShotInput shot = in.shot;
    std::vector<std::string> outputs = in.outputs;
    in = host::renderInputOf(pictureWords(picture));
    in.shot = shot;
    in.outputs = outputs;
    giveSize(picture.size, in.shot);  // as a script gave it: numbers are checked as numbers
}

}  // namespace spring::python
