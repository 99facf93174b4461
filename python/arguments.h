#pragma once
// A script's arguments as the command line would have them typed, for the command line's own
// builders (host/cli) to read and check: a number in its shortest round-trip form, a flag as
// given or not, a path as os.fspath gives it. A wrong type is a TypeError that names the
// argument and the type it expects; a value of the right type that springhost would refuse is
// left to the builders, whose line the script then gets as a ValueError.

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/cli/render_input.h"
#include "host/cli/shot_input.h"
#include "host/gl/camera.h"

namespace spring::python {

namespace py = pybind11;

/// "int", "float", ...: the type's name, for a TypeError.
std::string typeName(const py::handle& value);
/// A number or a text as typed: an int as its digits, a float in its shortest round-trip form.
std::string typed(const py::handle& value, const std::string& what);
std::string pathOf(const py::handle& value);
/// A path (text or os.PathLike), or a TypeError naming `what`.
std::string onePath(const py::handle& value, const std::string& what);
/// A path (text or os.PathLike) or a list of them.
std::vector<std::string> pathsOf(const py::object& paths, const std::string& what);

/// The shot's settings (a dict of label or index to value) and keys (a text or a list of
/// texts, each as --set takes it), as --set texts.
std::vector<std::string> settingTexts(const py::object& settings, const py::object& keys);

/// A camera as a script gives it, as --camera's text: that text ("fit", "follow" and a view
/// among them), or a dict of eye, target and fov; empty for None.
std::string cameraText(const py::object& camera);
host::LookAtCamera cameraOf(const py::object& camera);
/// A size into `shot`: "960x540", or (width, height), each checked as --size checks it.
void giveSize(const py::object& size, host::ShotInput& shot);
std::pair<int, int> sizeOf(const py::object& size);

/// What a render's picture takes beside its outputs: every option of `render` that says how
/// the frames look or which of them a sheet shows, as a script names them.
struct PictureArguments {
    py::object size, camera, quality, look, burnIn, layer, transparent, antialias, onion, onionEvery, trail, sheet,
        sheetFrames, startFrame;
};
/// The picture's arguments among a call's keywords, each as named ("burn_in", "onion_every")
/// and the rest as a render's defaults; a keyword of none of them is a TypeError naming the
/// nearest (`call`: "render()").
PictureArguments pictureOf(const py::kwargs& keywords, const std::string& call);
/// Their names, for a docstring.
const std::vector<std::string>& pictureNames();

/// The render of `in`'s shot and outputs with those arguments, read into `in` as the command
/// line reads its options.
void givePicture(const PictureArguments& picture, host::RenderInput& in);
/// The same as the words of springhost's command line, those that differ from the defaults,
/// the size among them: what a wedge's cells take after the shot's own.
std::vector<std::string> pictureWords(const PictureArguments& picture);

}  // namespace spring::python
