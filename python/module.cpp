// The extension module spring._spring (the package `spring` re-exports it and adds wedge()):
// shots as Python objects over ScriptShot, their particles as numpy arrays, the host's errors
// as Python's exceptions and Python's signals honoured while a shot runs. Python's lock is
// released for every run; the runs themselves are in script_shot.cpp.

#include <dlfcn.h>
#include <unistd.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/cli/option_values.h"
#include "host/cli/render_input.h"
#include "host/cli/shot_arguments.h"
#include "host/cli/shot_input.h"
#include "host/cli/wedge_input.h"
#include "host/outputs/shot_events.h"
#include "host/session/plugin_guard.h"
#include "python/arguments.h"
#include "python/script_shot.h"

namespace py = pybind11;

namespace spring::python {

namespace {

/// Python runs its signal handlers (Ctrl-C's KeyboardInterrupt among them) only when asked,
/// on its main thread with its lock held: asked while a run waits for the shot thread.
Waiting pythonSignals() {
    // The run's caller has let go of Python's lock, so it is taken back just for the question. A
    // handler that raised makes PyErr_CheckSignals return nonzero; the throw then carries its
    // exception out through the run, and the binding raises it again in Python.
    return [] {
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    };
}

/// The same, and numpy imported while the first wait lasts: the bake's arrays need it, and
/// its import then runs beside the frames instead of after them (BENCHMARKS.md, bakes).
Waiting pythonSignalsAndNumpy() {
    return [] {
        py::gil_scoped_acquire gil;
        static bool imported = false;  // under the GIL: no guard of a static's own to wait on
        // The mark is set after the import has returned, so an import that throws is tried again
        // at the next wait.
        if (!imported) {
            py::module_::import("numpy");
            imported = true;
        }
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    };
}

/// A file of the module's own folder: the plug-in beside it, the springhost its wedges run.
std::string besideModule(const std::string& name) {
    // dladdr looks up which loaded library holds this very function, and so finds the module's own
    // file wherever it is installed. If that fails, the bare name is returned.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&besideModule), &info) == 0 || !info.dli_fname) return name;
    const std::string self = info.dli_fname;
    // "/a/b/_spring.so" and "libspring.so" give "/a/b/libspring.so". Without a slash rfind returns
    // npos, and npos + 1 wraps to 0, so the folder part is empty.
    return self.substr(0, self.rfind('/') + 1) + name;
}

/// The numbers moved into an array that owns them.
py::array_t<double> adopt(std::vector<double>&& values, std::vector<py::ssize_t> shape) {
    // The vector moves to the heap and the capsule deletes it once no array refers to it, so the
    // numbers themselves are not copied. The caller's vector is empty afterwards. The shape must
    // multiply out to the vector's length, as nothing here checks it, and Python's lock must be
    // held.
    auto* kept = new std::vector<double>(std::move(values));
    py::capsule owner(kept, [](void* p) { delete static_cast<std::vector<double>*>(p); });
    return py::array_t<double>(shape, kept->data(), owner);
}

// A finished bake as bake() fills it. Its members are Python objects, so it may only be copied or
// destroyed with Python's lock held.
struct Bake {
    py::object times, positions, velocities, modelPositions;
    std::size_t frames = 0;
    std::int32_t particles = 0;
    double rate = 0.0;
    py::list events, scenery;
    py::dict settings;
};

/// One event of a bake, as the events file has it.
struct Event {
    std::size_t frame = 0;
    double time = 0.0;
    std::string kind;
    py::tuple particles;
};

/// A bake's events, scenery and settings as Python holds them.
void giveWhatTheShotDid(Particles& p, Bake& b) {
    // Each event is copied into a Python object of the class that bindResults registers, in the
    // order the run recorded them.
    for (const host::ShotEvent& e : p.events) {
        py::tuple particles(e.particles.size());
        for (std::size_t k = 0; k < e.particles.size(); ++k) particles[k] = e.particles[k];
        b.events.append(Event{e.frame, e.time, host::eventName(e.kind), particles});
    }
    for (const host::DrawnSurface& s : p.scenery) {
        // The corners are laid end to end, so a box's eight become 24 numbers read as shape (8,
        // 3), and a floor's four become 12.
        std::vector<double> corners;
        for (const auto& c : s.corners) corners.insert(corners.end(), c.begin(), c.end());
        const auto count = static_cast<py::ssize_t>(s.corners.size());
        py::dict part;
        part["name"] = s.name;
        part["corners"] = adopt(std::move(corners), {count, 3});
        part["normal"] = adopt({s.normal[0], s.normal[1], s.normal[2]}, {3});
        // Widened directly, the float 0.1 would show as 0.10000000149011612. Its shortest text is
        // "0.1", which read back as a double gives plain 0.1. If the text does not parse, the
        // widened float is used.
        const auto decimal = [](float v) { return host::parseNumber(host::shortest(v)).value_or(v); };
        part["colour"] = py::make_tuple(decimal(s.colour[0]), decimal(s.colour[1]), decimal(s.colour[2]));
        b.scenery.append(part);
    }
    for (auto& [label, values] : p.settings) {
        // The length is read before the move, which leaves the vector empty. p is taken as
        // non-const for the sake of this move, so its settings can be handed over only once.
        const auto frames = static_cast<py::ssize_t>(values.size());
        b.settings[py::str(label)] = adopt(std::move(values), {frames});
    }
}

// One frame as next() gives it: the same arrays as a bake's, without the leading axis of frames.
struct FrameOut {
    std::size_t index = 0;
    double time = 0.0;
    py::object positions, velocities, modelPositions;
};

/// The directing a script asks for, as the command line's --goal, --weights, --pin and
/// --collider give it: goal "flight", "keyed", a file's path, or an array of shapes (frames,
/// points, 3) in model space, one a frame; weights a particle's each, or a file's path; pins
/// particle numbers; colliders meshes' paths, or (mesh, point cache) pairs.
host::DirectingDef directingOf(const py::object& goal, const py::object& weights, const py::object& pins,
                               const py::object& colliders, double fps) {
    host::DirectingDef d;
    d.fps = fps;
    if (py::isinstance<py::str>(goal)) {
        // The two words are matched exactly and any other text is a file's path, so a file that is
        // itself called "flight" has to be given as "./flight".
        const std::string text = goal.cast<std::string>();
        d.goalGiven = true;
        d.goal.path = text == "flight" ? host::GoalPath::flight : text == "keyed" ? host::GoalPath::keyed : host::GoalPath::points;
        if (d.goal.path == host::GoalPath::points) d.goal.file = text;
    } else if (!goal.is_none()) {
        // ensure converts lists and other number types to one block of floats in C order, so that
        // data() can be read straight through. What it cannot convert comes back as an empty array
        // rather than as a Python exception, and is then refused with the line below.
        const auto shapes = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(goal);
        if (!shapes || shapes.ndim() != 3 || shapes.shape(2) != 3 || shapes.shape(0) < 1 || shapes.shape(1) < 1)
            throw host::UsageError("goal: expected \"flight\", \"keyed\", a path, or an array of shapes (frames, points, 3)");
        d.goalGiven = true;
        d.goal.path = host::GoalPath::points;
        // count is the points of one frame; the number of frames follows from the total. An array
        // of shape (2, 100, 3) gives a count of 100 and 600 floats, one frame after the other.
        d.goal.shapes.count = static_cast<std::size_t>(shapes.shape(1));
        d.goal.shapes.points.assign(shapes.data(), shapes.data() + shapes.size());
    }
    // Text is tested first, since a str can be iterated too and would be read letter by letter as
    // weights.
    if (py::isinstance<py::str>(weights))
        d.weights.file = weights.cast<std::string>();
    else if (!weights.is_none())
        for (const py::handle& w : weights) d.weights.list.push_back(w.cast<double>());
    if (!pins.is_none())
        for (const py::handle& i : pins) d.pins.push_back(i.cast<std::int32_t>());
    if (!colliders.is_none())
        for (const py::handle& c : colliders) {
            host::ColliderDef collider;
            if (py::isinstance<py::str>(c)) {
                collider.mesh = c.cast<std::string>();
            } else {
                // The cast throws unless the item is a sequence of exactly two texts, the mesh
                // first and its cache second.
                const auto pair = c.cast<std::pair<std::string, std::string>>();
                collider.mesh = pair.first, collider.cache = pair.second;
            }
            d.colliders.push_back(collider);
        }
    return d;
}

// A script's shot: the ScriptShot that runs it, and the input it was built from, which render()
// and words() need to describe the same shot again. Methods that run the core keep one order: read
// the arguments with Python's lock held, release it for the run, then take it back to make the
// results. No Python object may be touched while the lock is released.
class PyShot {
public:
    PyShot(const py::object& plugin, const py::object& fps, const py::object& frames, const py::object& settings,
           const py::object& keys, const py::object& goal, const py::object& weights, const py::object& pins,
           const py::object& colliders) {
        // Settings and keys are turned into texts before anything else, so a wrong type among them
        // is reported before the plug-in's path is looked at.
        const std::vector<std::string> texts = settingTexts(settings, keys);
        if (!plugin.is_none()) input_.plugin = pathOf(plugin);
        input_.defaultPlugin = besideModule("libspring.so");
        input_.defaultPluginBeside = "the module";
        input_.fps = typed(fps, "fps");
        input_.frames = typed(frames, "frames");
        input_.settings = texts;
        // Both count as given even when the script left them out, because the binding's defaults
        // of 60 and 300 arrive here like any other argument.
        input_.fpsGiven = input_.lengthGiven = true;
        host::ShotDef def = host::shotDef(input_);
        // The rate comes from the checked definition, where a ratio such as "24000/1001" is
        // already a number. The directing goes to the core's definition and is also kept, since
        // render() builds a new definition that needs it.
        def.directing = directing_ = directingOf(goal, weights, pins, colliders, def.rate.fps);
        {
            // Released for the reason given at release(): another thread may hold the plug-in's
            // lock while it waits for Python's.
            py::gil_scoped_release nogil;
            core_ = std::make_unique<ScriptShot>(std::move(def));
        }
        // A warning filter set to "error" makes PyErr_WarnEx return nonzero, and the constructor
        // then throws. The destructor does not run for an object that was never finished, so core_
        // would be destroyed with Python's lock held; release() lets go of it first.
        try {
            for (const std::string& warning : core_->warnings())
                if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 1) != 0) throw py::error_already_set();
        } catch (...) {
            release();
            throw;
        }
    }
    ~PyShot() { release(); }

    py::list controls() const {
        py::list rows;
        // A range is known as the plug-in's floats; shown in the decimals they were typed in.
        const auto decimal = [](float v) { return host::parseNumber(host::shortest(v)).value_or(v); };
        for (const host::Control& c : core_->controls()) {
            py::dict row;
            row["index"] = c.index;
            row["label"] = c.label;
            row["min"] = decimal(c.min);
            row["max"] = decimal(c.max);
            row["step"] = decimal(c.step);
            row["default"] = decimal(c.defaultValue);
            rows.append(row);
        }
        return rows;
    }

    Bake bake() {
        // Plain C++ data, so that it can be filled without Python's lock; the arrays are made from
        // it once the lock is back.
        Particles p;
        {
            py::gil_scoped_release nogil;
            p = core_->bake(pythonSignalsAndNumpy());
        }
        Bake b;
        b.frames = p.frames;
        b.particles = p.count;
        b.rate = core_->def().rate.fps;
        giveWhatTheShotDid(p, b);
        // The shapes come from these two counts: 300 frames of 50 particles need 300 times and
        // 45,000 numbers in each of the other three vectors.
        const auto frames = static_cast<py::ssize_t>(p.frames), count = static_cast<py::ssize_t>(p.count);
        b.times = adopt(std::move(p.times), {frames});
        b.positions = adopt(std::move(p.positions), {frames, count, 3});
        b.velocities = adopt(std::move(p.velocities), {frames, count, 3});
        b.modelPositions = adopt(std::move(p.placed), {frames, count, 3});
        return b;
    }

    FrameOut next() {
        std::optional<Particles> p;
        {
            // No signal check is passed in here, unlike in bake(), so a Ctrl-C during a frame is
            // acted on once this call has returned to Python.
            py::gil_scoped_release nogil;
            p = core_->next();
        }
        // An empty result means that the frames have run out, which is how a for loop over the
        // shot comes to its end.
        if (!p) throw py::stop_iteration();
        FrameOut f;
        f.index = p->first;
        // The particles are those of a single frame here, so first is its number and the first
        // time is its own.
        f.time = p->times[0];
        const auto count = static_cast<py::ssize_t>(p->count);
        f.positions = adopt(std::move(p->positions), {count, 3});
        f.velocities = adopt(std::move(p->velocities), {count, 3});
        f.modelPositions = adopt(std::move(p->placed), {count, 3});
        return f;
    }

    py::bytes saveState() {
        std::vector<std::uint8_t> blob;
        {
            py::gil_scoped_release nogil;
            blob = core_->saveState();
        }
        // bytes makes a copy, and is given the length, so zeros inside the state do not cut it
        // short.
        return py::bytes(reinterpret_cast<const char*>(blob.data()), blob.size());
    }

    void loadState(const py::object& data) {
        // Whatever offers Python's buffer interface will do, such as bytes, a bytearray or a
        // memoryview.
        if (!PyObject_CheckBuffer(data.ptr()) || py::isinstance<py::str>(data))
            throw py::type_error("load_state: expected the bytes save_state() returned");
        const py::buffer_info info = data.cast<py::buffer>().request();
        // The copy below reads size * itemsize bytes in one run. A view with gaps, such as
        // memoryview(data)[::2], would bring in the bytes it skips, so it is refused.
        if (info.ndim > 1 || (info.ndim == 1 && info.strides[0] != info.itemsize))
            throw py::type_error("load_state: expected the bytes save_state() returned, in one piece");
        const auto* bytes = static_cast<const std::uint8_t*>(info.ptr);
        // Copied while the lock is still held, since another thread could change a bytearray as
        // soon as it is released.
        std::vector<std::uint8_t> blob(bytes, bytes + info.size * info.itemsize);
        // Declared last and so undone first: Python's lock is back by the time info lets go of the
        // buffer, which needs it.
        py::gil_scoped_release nogil;
        core_->loadState(blob);
    }

    py::array_t<std::uint8_t> pixels(const py::object& frame, const py::object& size, const py::object& camera) {
        const std::string number = typed(frame, "pixels");
        std::size_t n = 0;
        const auto end = number.data() + number.size();
        // The whole text has to be digits. from_chars takes no sign for an unsigned number and
        // stops at the first character that does not fit, so "12" gives 12 while "-1" and "1.5"
        // are refused. Only the form is tested here, not whether the shot has such a frame.
        if (number.empty() || std::from_chars(number.data(), end, n).ptr != end)
            throw host::UsageError("frame '" + number + "': expected a frame number, 0 to " +
                                   std::to_string(core_->frames() - 1));
        const auto [width, height] = sizeOf(size);
        const host::LookAtCamera view = cameraOf(camera);
        std::vector<std::uint8_t> rgba;
        {
            py::gil_scoped_release nogil;
            rgba = core_->pixels(n, width, height, view, pythonSignals());
        }
        // Height comes first, as the rows are the outer axis.
        py::array_t<std::uint8_t> picture({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width),
                                           static_cast<py::ssize_t>(4)});
        // The copy is as long as rgba, which must therefore be height * width * 4 bytes: 2,073,600
        // for a picture of 960 by 540.
        std::memcpy(picture.mutable_data(), rgba.data(), rgba.size());
        return picture;
    }

    py::list render(const py::object& outputs, const py::kwargs& picture) {
        // Built as the command line builds a render of the same shot.
        host::RenderInput in;
        // The shot and outputs have to be in place before givePicture, which keeps both and
        // replaces the rest. It writes the picture's size into this copy, so input_ stays as the
        // script gave it.
        in.shot = input_;
        in.outputs = pathsOf(outputs, "outputs");
        givePicture(pictureOf(picture, "render()"), in);
        host::RenderDef def = host::renderDef(in);
        // renderDef works from the input's texts, and a goal given as an array has none, so the
        // directing is set on the finished definition.
        def.shot.directing = directing_;
        std::vector<std::string> written;
        {
            py::gil_scoped_release nogil;
            written = core_->render(def, pythonSignals());
        }
        return py::cast(written);
    }

    void restart() {
        py::gil_scoped_release nogil;
        core_->restart();
    }
    void close() {
        py::gil_scoped_release nogil;
        core_->close();
    }

    py::array_t<double> times() const {
        // A copy, because adopt takes over the vector it is given and the definition must keep its
        // times.
        std::vector<double> t = core_->def().clock.times;
        const auto frames = static_cast<py::ssize_t>(t.size());
        return adopt(std::move(t), {frames});
    }

    /// The shot as springhost's command line gives it: the plug-in, the rate, the length and
    /// the settings, as a wedge's cells take them.
    std::vector<std::string> words() const {
        // The path is the one in the core's definition, not the input's, as the script may have
        // named no plug-in at all.
        std::vector<std::string> words = {"--plugin=" + core_->def().plugin, "--fps=" + input_.fps,
                                          "--frames=" + input_.frames};
        // Settings and keys are both in this list by now: "bounce=0.8" becomes "--set=bounce=0.8",
        // and a key keeps its "@" part.
        for (const std::string& setting : input_.settings) words.push_back("--set=" + setting);
        return words;
    }

    ScriptShot& core() { return *core_; }
    const ScriptShot& core() const { return *core_; }

private:
    host::ShotInput input_;  ///< the shot as the script gave it, for its renders
    host::DirectingDef directing_;  ///< and what directs it, which no text holds (a goal's array)
    /// Without Python's lock: another thread's run may hold the plug-in's and wait for it.
    void release() {
        // Nothing to do when no core was made or it has already been let go.
        if (!core_) return;
        py::gil_scoped_release nogil;
        // Reset inside the block on purpose: left to the member's own destructor, the core would
        // go after the lock had been taken back.
        core_.reset();
    }

    std::unique_ptr<ScriptShot> core_;
};

}  // namespace

}  // namespace spring::python

namespace spring::python {

namespace {

/// spring.wedge's render of `shot`'s cells, varied as `varies` say (--vary texts): the cells as
/// springhost wedge renders them, each a process of the springhost beside the module (or the
/// one named), the grid, the sheet and the manifest committed as it commits them. A cell that
/// failed is a RuntimeError with springhost's line, the outputs written.
void wedgeRender(PyShot& shot, const std::vector<std::string>& varies, const py::object& out, const py::object& manifest,
                 const py::object& cellOut, const py::object& jobs, const py::object& springhost,
                 const py::kwargs& picture) {
    host::WedgeInput in;
    // The shot's words come first and the picture's after them. The same list is then parsed into
    // in.render, so the plan and the cells' command lines rest on the same arguments.
    in.renderArguments = shot.words();
    for (std::string& word : pictureWords(pictureOf(picture, "wedge()"))) in.renderArguments.push_back(std::move(word));
    in.render = host::renderInputOf(in.renderArguments);
    in.varies = varies;
    // None means no outputs, which is not an error at this point.
    in.outputs = out.is_none() ? std::vector<std::string>{} : pathsOf(out, "out");
    if (!manifest.is_none()) in.manifest = onePath(manifest, "manifest");
    if (!cellOut.is_none()) in.cellOut = onePath(cellOut, "cell_out");
    if (!jobs.is_none()) {
        // A bool is turned away although Python counts it as an int; jobs=True would otherwise ask
        // for one job.
        if (!py::isinstance<py::int_>(jobs) || py::isinstance<py::bool_>(jobs))
            throw py::type_error("jobs: expected a whole number, not " + typeName(jobs));
        in.jobs = jobs.cast<long long>();
        in.jobsGiven = true;
    }
    host::WedgeDef def = host::wedgeDef(in);
    def.executable = springhost.is_none() ? besideModule("springhost") : onePath(springhost, "springhost");
    // Tested before the run, so that a missing program is one clear error and not a failure of the
    // cells. access takes the path as it stands, relative to the current folder, and does not
    // search PATH.
    if (access(def.executable.c_str(), X_OK) != 0)
        throw host::HostError("a wedge's cells are springhost's renders, and there is no springhost to run at '" +
                              def.executable + "'; give springhost=PATH");
    def.shot.warnings = [](const std::string&) {};  // the cells' plan has given them already
    std::string line;
    int status = 0;
    {
        py::gil_scoped_release nogil;
        // std::get throws if the definition's mode is anything but a LocalRun. The run puts its
        // message into line, which is read only when the status is not zero.
        status = shot.core().wedge(def, std::get<host::LocalRun>(def.mode), line, pythonSignals());
    }
    const std::string prefix = "springhost: error: ";
    // rfind from position 0 can match only at the start, so this asks whether the line begins with
    // the prefix. "springhost: error: no such control" is raised as "no such control"; a line
    // without the prefix is passed on whole.
    if (status != 0) throw host::HostError(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line);
}

/// A bake's and a frame's particles, as Python reads them.
void bindResults(py::module_& m) {
    namespace host = spring::host;
    // None of the three result classes has a constructor bound, so a script gets them only from a
    // shot. Their attributes cannot be reassigned, but an array read twice is the same array, and
    // writing into it changes the bake.
    py::class_<Bake>(m, "Bake", "A whole shot's particles, as `springhost render --trace` writes them.")
        .def_readonly("times", &Bake::times, "(frames,) host time of each frame")
        .def_readonly("positions", &Bake::positions, "(frames, particles, 3) the trace's px, py, pz: the ball's own frame")
        .def_readonly("velocities", &Bake::velocities, "(frames, particles, 3) the trace's vx, vy, vz")
        .def_readonly("model_positions", &Bake::modelPositions,
                      "(frames, particles, 3) the trace's mx, my, mz: placed in model space")
        .def_readonly("frames", &Bake::frames)
        .def_readonly("particles", &Bake::particles)
        .def_readonly("rate", &Bake::rate, "frames a second, the shot's fps")
        .def_readonly("events", &Bake::events,
                      "[Event, ...]: what the shot did, in frame order, as `springhost render --events` writes it")
        .def_readonly("scenery", &Bake::scenery,
                      "[{name, corners, normal, colour}, ...]: the boxes the plug-in drew (\"wall\", ...) and the floor, "
                      "as the first frame drew them; corners (8, 3) or (4, 3) in model space, normal the outward one of "
                      "the face toward the ball (the floor's: up)")
        .def_readonly("settings", &Bake::settings,
                      "{label: (frames,)}: every control's value at every frame's time, as its settings and keys give it")
        .def("__repr__", [](const Bake& b) {
            // For example "<spring.Bake: 300 frames of 50 particles>".
            return "<spring.Bake: " + std::to_string(b.frames) + " frames of " + std::to_string(b.particles) +
                   " particles>";
        });

    py::class_<Event>(m, "Event", "A moment of a bake: a contact, a squash, a rebound, a landing.")
        .def_readonly("frame", &Event::frame, "the shot's frame, from 0")
        .def_readonly("time", &Event::time, "its host time")
        .def_readonly("kind", &Event::kind,
                      "wall_contact_begins, wall_contact_ends, floor_contact_begins, floor_contact_ends, squash_begins, "
                      "deepest_squash, rebound, landing or settled")
        .def_readonly("particles", &Event::particles, "the particles it concerns, in increasing order")
        .def("__repr__", [](const Event& e) {
            return "<spring.Event " + e.kind + " at frame " + std::to_string(e.frame) + ", " + host::shortest(e.time) +
                   " s>";
        });

    py::class_<FrameOut>(m, "Frame", "One frame's particles, as the trace's rows of that frame hold them.")
        .def_readonly("index", &FrameOut::index, "the frame's number in the shot, from 0")
        .def_readonly("time", &FrameOut::time, "its host time")
        .def_readonly("positions", &FrameOut::positions, "(particles, 3) px, py, pz")
        .def_readonly("velocities", &FrameOut::velocities, "(particles, 3) vx, vy, vz")
        .def_readonly("model_positions", &FrameOut::modelPositions, "(particles, 3) mx, my, mz")
        .def("__repr__", [](const FrameOut& f) {
            return "<spring.Frame " + std::to_string(f.index) + " at " + host::shortest(f.time) + ">";
        });
}

/// The shot, as a script drives it.
void bindShot(py::module_& m) {
    namespace host = spring::host;
    // The constructor takes plain objects throughout, so a wrong type gets as far as the
    // conversions in PyShot and raises an error in their words, instead of pybind11's general one
    // about signatures. The defaults here are what the constructor sees for an argument left out.
    py::class_<PyShot>(m, "Shot", R"(A shot of the plug-in, run by the host as `springhost render` runs it.

plugin: the plug-in's path (default: the libspring.so beside this module); fps: frames a
second, or a ratio such as "24000/1001"; frames: how many, from host time 0; settings: a
dict of control label (or index) to value, each as `--set LABEL=VALUE`; keys: a list of
texts as `--set` takes them ("bounce=0.8@1.5", "wall rotate=40@f50:linear"); the host's own
parameters ("goal", "keep volume", ...) are set and keyed the same way. Directing, as the
command line's --goal, --weights, --pin and --collider: goal "flight", "keyed", a path, or a
numpy array of shapes (frames, points, 3) in model space, one a frame; weights, a particle's
each (or a file's path); pins, particle numbers; colliders, meshes' paths or (mesh, PC2)
pairs. Bad input raises ValueError with the line springhost prints.)")
        .def(py::init<const py::object&, const py::object&, const py::object&, const py::object&, const py::object&,
                      const py::object&, const py::object&, const py::object&, const py::object&>(),
             py::arg("plugin") = py::none(), py::arg("fps") = 60, py::arg("frames") = 300,
             py::arg("settings") = py::none(), py::arg("keys") = py::none(), py::arg("goal") = py::none(),
             py::arg("weights") = py::none(), py::arg("pins") = py::none(), py::arg("colliders") = py::none())
        .def("controls", &PyShot::controls, "The plug-in's controls: index, label, min, max, step, default.")
        .def("bake", &PyShot::bake,
             "Runs the whole shot without pictures, afresh from its first frame, and returns its particles.")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &PyShot::next)
        .def("__len__", [](const PyShot& s) { return s.core().frames(); })
        .def("restart", &PyShot::restart, "Iteration starts again from the first frame.")
        .def("save_state", &PyShot::saveState, "The shot where its iteration stands, as bytes.")
        .def("load_state", &PyShot::loadState, py::arg("data"),
             "Puts back what save_state() returned: the next frame is the one after it. A blob that is "
             "refused raises ValueError and changes nothing.")
        .def("pixels", &PyShot::pixels, py::arg("n"), py::arg("size") = py::make_tuple(960, 540),
             py::arg("camera") = py::none(),
             "Frame n's picture as a (height, width, 4) uint8 RGBA array, rows top-down, as the "
             "render's PNG of that frame holds it.")
        .def("render", &PyShot::render, py::arg("outputs"),
             R"(Renders the shot into outputs (paths as `render --out` takes them), all committed at once
when complete; returns their paths. The keywords are render's picture options, checked as it
checks them: size=(960, 540), camera=None ("fit", "follow", "eye=X,Y,Z target=X,Y,Z fov=DEG"
or a dict), quality="normal", look="plain", burn_in=False, layer="all", transparent=False,
antialias=0, onion=0, onion_every=4, trail=False, sheet=None ("4x3" or (4, 3)),
sheet_frames="even" ("events" or a list of frames), start_frame=0.)")
        .def("close", &PyShot::close, "Lets go of the plug-in now; the shot can still be used.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](PyShot& s, const py::args&) { s.close(); })
        .def_property_readonly("next_frame", [](const PyShot& s) { return s.core().nextFrame(); },
                               "The frame iteration gives next.")
        .def_property_readonly("frames", [](const PyShot& s) { return s.core().frames(); })
        .def_property_readonly("fps", [](const PyShot& s) { return s.core().def().rate.fps; })
        .def_property_readonly("times", &PyShot::times, "Every frame's host time.")
        .def_property_readonly("plugin", [](const PyShot& s) { return s.core().def().plugin; })
        .def_property_readonly("model", [](const PyShot& s) { return s.core().modelName(); })
        .def_property_readonly("warnings", [](const PyShot& s) { return s.core().warnings(); })
        .def("__repr__", [](const PyShot& s) {
            return "<spring.Shot '" + s.core().modelName() + "': " + std::to_string(s.core().frames()) + " frames at " +
                   host::shortest(s.core().def().rate.fps) + " fps, next frame " +
                   std::to_string(s.core().nextFrame()) + ">";
        });
}

}  // namespace

}  // namespace spring::python

// Runs once, when Python first imports the module: the crash guard and the translation of errors
// are set up before any class or function is there to be called.
PYBIND11_MODULE(_spring, m) {
    using namespace spring::python;
    namespace host = spring::host;
    m.doc() = "The spring plug-in's shots, run by the host inside Python.";

    // A crash inside the plug-in ends the process with the host's line, as springhost ends.
    host::installCallCrashGuard("spring");
    // The narrower kinds are caught ahead of HostError, so that bad input and a refused state stay
    // ValueErrors even where they derive from it. An exception that matches none of the three
    // leaves this function and goes on to pybind11's other translators, which handle Python's own
    // errors and the standard ones.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const host::InputError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const host::StateRefused& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const host::HostError& e) {
            PyErr_SetString(PyExc_RuntimeError, e.what());
        }
    });

    // The results are bound before the shot, and the shot before the functions that take it,
    // because pybind11 writes a signature into the docstring as it binds and can name only classes
    // it already knows.
    bindResults(m);
    bindShot(m);
    // These arguments have no defaults, so a caller passes None for what it leaves out; the
    // picture's options follow as keywords and are checked by pictureOf.
    m.def("_wedge_render", &wedgeRender, py::arg("shot"), py::arg("varies"), py::arg("out"), py::arg("manifest"),
          py::arg("cell_out"), py::arg("jobs"), py::arg("springhost"),
          "Renders the wedge of `varies` (--vary texts) on `shot` as springhost wedge renders it.");

    m.def(
        "_wedge_cells",
        [](const PyShot& shot, const std::vector<std::string>& varies) {
            const WedgeCells cells = wedgeCells(shot.core(), varies);
            // The warnings are given before the cells are returned, so a filter that turns them
            // into errors stops the caller before it has any cells to use.
            for (const std::string& warning : cells.warnings)
                if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 1) != 0) throw py::error_already_set();
            // The three parts are told apart by position alone, so their order must stay labels,
            // keys, values.
            return py::make_tuple(cells.labels, cells.keys, cells.values);
        },
        "The cells of a wedge of `varies` (--vary texts), checked against the shot's controls.");
}
