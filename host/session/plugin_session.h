#pragma once
// The host's side of the conversation with a loaded plug-in: the service table it hands
// over (add a control, a control's value, the animation clock), the calling order at
// start-up, and one redraw per frame.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/session/controls.h"
#include "host/session/plugin_loader.h"

namespace spring::host {

class PluginSession {
public:
    /// The model id the host gives its one model.
    static constexpr std::int32_t modelId = 1;

    /// Becomes the session the service callbacks answer for; one at a time per thread, since
    /// the callbacks carry no context of their own (a plug-in calls them on the thread that
    /// calls it; a second session runs a copy of the library of its own on a thread of its own).
    PluginSession(PluginLibrary& plugin, ControlTable& controls);
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    /// patchControl, assignID, init, in the host's order, with the clock at `firstTime` so
    /// that settings in force then already hold for what init reads. Reads the model name.
    /// Throws HostError if init reports failure or a call throws.
    void start(double firstTime);
    /// Sets the clock to `t`, brings the controls to their values at `t`, and lets the
    /// plug-in advance and draw into the current OpenGL context. `index` is the shot's
    /// frame, for the message if the plug-in fails in it (-1: none).
    void frame(double t, long index = -1);

    /// Whether the plug-in can save and restore its whole state (saveState and loadState).
    bool rewinds() const { return plugin_.saveState && plugin_.loadState; }
    /// The bytes saveState would take now, as the plug-in answers, checked against the most a
    /// state may take (state_bounds.h). Throws HostError.
    std::size_t stateSize() const;
    /// The state after the last redraw, into `state`, in exactly its bytes. Throws HostError
    /// if it cannot, or for a state that does not add up to its own layout.
    void saveState(std::vector<std::uint8_t>& state);
    /// Hands back a state saveState gave; false when the plug-in refuses it, which then
    /// changes nothing. Throws HostError if the call fails.
    bool loadState(const std::vector<std::uint8_t>& state);

    const std::string& modelName() const { return modelName_; }
    /// The controls init read: a change of one of these takes a fresh shot ("velocity z").
    const std::vector<std::int32_t>& readByInit() const { return readByInit_; }
    /// Redraws so far, seen or not.
    std::size_t redraws() const { return redraws_; }
    double time() const { return time_; }
    PluginLibrary& plugin() { return plugin_; }
    ControlTable& controls() { return controls_; }

private:
    static void addControl(std::int32_t index, const char* label, float min, float max, float step,
                           float defaultValue);
    static double getControlValue(std::int32_t modelId, std::int32_t index);
    static double currentTime();
    static thread_local PluginSession* active_;

    PluginLibrary& plugin_;
    ControlTable& controls_;
    double time_ = 0.0;
    std::string modelName_;
    bool initialising_ = false;
    std::vector<std::int32_t> readByInit_;
    std::size_t redraws_ = 0;
};

}  // namespace spring::host
