#pragma once
// A shot as a script drives it, without Python in it (the module's bindings are apart): the
// host's Shot behind whole runs (a bake, a picture, a render) and an iteration one frame at a
// time, with a saved state that knows where in the shot it was saved.
//
// The plug-in's state is process-wide and the host's services carry no context, so one shot
// at a time holds the plug-in. Another shot that needs it sets the holder aside: the holder's
// state is saved where its iteration stands and given back when it runs again, so any number
// of shots can stand part-way at once. A plug-in that cannot save its state (no saveState and
// loadState) lets only one stand part-way; a second is refused with a message saying so.
//
// Every operation runs on one thread of the module's own, whichever thread calls it, and the
// caller waits; it releases Python's lock meanwhile.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/gl/camera.h"
#include "host/outputs/shot_events.h"
#include "host/render/render_def.h"
#include "host/session/controls.h"
#include "host/shot/shot.h"
#include "host/timeline/frame_clock.h"
#include "host/wedge/wedge_def.h"

namespace spring::python {

/// Frames of particles as the trace holds them, frame after frame, particle after particle,
/// x, y, z: `count` particles a frame.
struct Particles {
    std::size_t first = 0;      ///< the shot's number of the first frame held
    std::size_t frames = 0;
    std::int32_t count = 0;
    std::vector<double> times;  ///< the host time of each frame
    std::vector<double> positions, velocities;  ///< the trace's px..pz and vx..vz: the ball's own frame
    std::vector<double> placed;  ///< its mx..mz: through the ball's matrix into model space
    // A bake's alone:
    std::vector<host::ShotEvent> events;     ///< what the shot did, as the events file has it
    std::vector<host::DrawnSurface> scenery;  ///< the boxes and the floor as the first frame drew them
    /// Every control's value at every frame's time, by label, in the order registered.
    std::vector<std::pair<std::string, std::vector<double>>> settings;
};

/// Called on the caller's thread while a run goes on, every 20 ms; what it throws stops the
/// run at its next frame and is thrown once the run has ended (Python's signals: Ctrl-C).
using Waiting = std::function<void()>;

class ScriptShot {
public:
    /// Loads the plug-in and starts the shot `def` asks for (as the command line's builders
    /// make it, host/cli), so that the settings are checked against the controls it registers:
    /// InputError for one that does not parse or names no control, HostError for a plug-in
    /// that fails.
    explicit ScriptShot(host::ShotDef def);
    ~ScriptShot();
    ScriptShot(const ScriptShot&) = delete;
    ScriptShot& operator=(const ScriptShot&) = delete;

    const host::ShotDef& def() const { return def_; }
    std::size_t frames() const { return def_.clock.frames(); }
    /// The controls as the plug-in registered them, with the values served at the first frame.
    const std::vector<host::Control>& controls() const { return controls_; }
    /// The settings' check's warnings (a value outside its control's range).
    const std::vector<std::string>& warnings() const { return warnings_; }
    const std::string& modelName() const { return modelName_; }

    /// The whole shot without pictures, from its first frame, afresh as a render starts it.
    /// Needs the plug-in's particle exports.
    Particles bake(const Waiting& waiting);

    /// The frame the iteration gives next (0 to frames()).
    std::size_t nextFrame() const { return next_; }
    /// That frame, drawn unseen; nothing once the shot is at its end.
    std::optional<Particles> next();
    /// The iteration back to its first frame.
    void restart();

    /// The shot where its iteration stands: the frame and the plug-in's whole state, in a
    /// checked blob. Needs saveState and loadState.
    std::vector<std::uint8_t> saveState();
    /// Puts back a blob saveState() gave: the next frame is the one after the frame it was
    /// saved at. Throws StateRefused, with nothing changed, for a blob that is not one, is
    /// damaged, stands beyond this shot's frames, or that the plug-in refuses.
    void loadState(const std::vector<std::uint8_t>& blob);

    /// Frame n's picture at width x height through `camera`, on the stage as a render draws
    /// it: RGBA bytes, rows top-down, as a PNG of it holds them.
    std::vector<std::uint8_t> pixels(std::size_t n, int width, int height, const host::LookAtCamera& camera,
                                     const Waiting& waiting);

    /// A render of this shot as `def` asks for it (its shot this one's, as the builders made it),
    /// committed as springhost commits it, without printing. Returns the paths.
    std::vector<std::string> render(const host::RenderDef& def, const Waiting& waiting);
    /// A wedge of this shot as `def` asks for it, its cells run here as processes of
    /// def.executable, without printing: returns the exit status springhost wedge would, and
    /// its last line in `line`.
    int wedge(const host::WedgeDef& def, const host::LocalRun& run, std::string& line, const Waiting& waiting);

    /// Lets go of the plug-in; the shot goes on later where it stood (from its first frame
    /// when the plug-in cannot save its state).
    void close();

private:
    host::Shot& fresh();
    host::Shot& atIteration();
    void takePlugin();
    void setAside();
    void keepPlace();
    /// Keeps the shot's place (keepPlace) and lets go of the plug-in.
    void letGo();
    void open();
    std::vector<std::uint8_t> pluginState();

    host::ShotDef def_;
    std::vector<host::Control> controls_;
    std::vector<std::string> warnings_;  ///< the first start's
    bool warned_ = false;
    std::string modelName_;
    bool rewinds_ = false;

    /// The host's shot while this one holds the plug-in, and how many frames it has drawn
    /// since it started (or stands after, once a state was loaded); `dirty` mid-frame.
    std::unique_ptr<host::Shot> live_;
    static constexpr std::size_t dirty = static_cast<std::size_t>(-1);
    std::size_t liveAt_ = 0;
    /// The iteration: the frame it gives next, and the plug-in's state there whenever the
    /// live shot stands elsewhere (or there is none) and next_ is past the first frame.
    std::atomic<std::size_t> next_{0};  ///< read on the caller's thread too, by nextFrame()
    std::optional<std::vector<std::uint8_t>> resume_;
};

/// A wedge's cells as the host plans them, checked against `shot`'s controls as springhost
/// wedge checks its --vary options (the command line's line; warnings for values outside a
/// control's range). `varies` are --vary texts.
struct WedgeCells {
    std::vector<std::string> labels;  ///< the varied controls as registered
    std::vector<std::string> keys;    ///< as the varies named them
    std::vector<std::vector<double>> values;  ///< a cell's values, one per varied control
    std::vector<std::string> warnings;
};
WedgeCells wedgeCells(const ScriptShot& shot, const std::vector<std::string>& varies);

}  // namespace spring::python
