/*
 * Runs one plug-in through its life: the constructor registers the session for this thread,
 * start() hands over the services and initialises, and frame() then advances and draws. The
 * services are static functions that find their session through active_, so a session must be
 * registered before the plug-in can call back. Time and controls are set before the calls that may
 * read them. Saving and loading state pass through the plug-in's optional exports, with sizes and
 * layout checked on the host's side.
 */
#include "host/session/plugin_session.h"

#include <algorithm>
#include <cstdint>

#include "host/base/host_error.h"
#include "host/session/plugin_guard.h"
#include "host/session/state_bounds.h"

namespace spring::host {

thread_local PluginSession* PluginSession::active_ = nullptr;

PluginSession::PluginSession(PluginLibrary& plugin, ControlTable& controls)
    : plugin_(plugin), controls_(controls) {
    // A throw here leaves the earlier session registered, since the destructor does not run for an
    // object whose constructor threw.
    if (active_) throw HostError("only one plug-in session at a time on a thread");
    active_ = this;
}

PluginSession::~PluginSession() {
    // The plug-in keeps the table; a null service is never called, so it is left harmless.
    try {
        callPlugin(plugin_.path(), "patchControl", -1, plugin_.patchControl, 0, nullptr, 0, 0, nullptr, 0, 0,
                   nullptr, 0, 0);
    } catch (const HostError&) {
        // The run has failed already, or fails now without this.
    }
    // Cleared last, so that a service called during the call above still finds its session.
    active_ = nullptr;
}

void PluginSession::start(double firstTime) {
    time_ = firstTime;
    controls_.applyAt(firstTime);
    const std::string& path = plugin_.path();
    callPlugin(path, "patchControl", -1, plugin_.patchControl, 0, &addControl, 0, 0, &getControlValue, 0, 0,
               &currentTime, 0, 0);
    callPlugin(path, "assignID", -1, plugin_.assignID, modelId);
    // Emptied for each start, so that the list holds only what the coming init reads.
    readByInit_.clear();
    initialising_ = true;
    const bool initialised = callPlugin(path, "init", -1, plugin_.init);
    initialising_ = false;
    if (!initialised) throw HostError("plug-in '" + path + "' failed to initialise");
    // The name is written with its NUL; a generous buffer keeps a longer name in bounds.
    char name[256] = {};
    callPlugin(path, "getExportModelName", -1, plugin_.getExportModelName, name);
    // A name of 255 characters still fits whole; one that filled the last byte is cut there, so
    // that the assignment below stops inside the buffer.
    name[sizeof name - 1] = '\0';
    modelName_ = name;
}

void PluginSession::frame(double t, long index) {
    time_ = t;
    controls_.applyAt(t);
    // Counted before the call, so a redraw that fails is counted too.
    ++redraws_;
    callPlugin(plugin_.path(), "redraw_driver", index, plugin_.redraw_driver, modelId, 0);
}

std::size_t PluginSession::stateSize() const {
    const std::string& path = plugin_.path();
    if (!rewinds()) throw HostError("plug-in '" + path + "' lacks the exports saveState and loadState");
    return checkedStateSize(path, callPlugin(path, "saveState", -1, plugin_.saveState, nullptr, 0));
}

void PluginSession::saveState(std::vector<std::uint8_t>& state) {
    const std::string& path = plugin_.path();
    // Asked for its size first, so that a state is held in exactly its bytes.
    const std::size_t size = stateSize();
    state.assign(size, 0);
    const std::int32_t written =
        callPlugin(path, "saveState", -1, plugin_.saveState, state.data(), static_cast<std::int32_t>(size));
    // The size asked for and the size written must agree, or the buffer would hold a partial state
    // or stale zeros. The caller's earlier contents are gone by now, even when this throws.
    if (written != static_cast<std::int32_t>(size))
        throw HostError("plug-in '" + path + "' changed its state's size from " + std::to_string(size) + " to " +
                        std::to_string(written) + " bytes while saving it");
    checkStateLayout(path, state);
}

bool PluginSession::loadState(const std::vector<std::uint8_t>& state) {
    const std::string& path = plugin_.path();
    if (!rewinds()) throw HostError("plug-in '" + path + "' lacks the exports saveState and loadState");
    // The export takes its size as a signed 32-bit number, so a longer state counts as refused
    // without a call.
    if (state.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    // Only an answer of 1 means accepted. The session's own clock and redraw count stay as they
    // were.
    return callPlugin(path, "loadState", -1, plugin_.loadState, state.data(), static_cast<std::int32_t>(state.size())) == 1;
}

// The callbacks run inside the plug-in's calls; nothing may unwind through its C frames.
void PluginSession::addControl(std::int32_t index, const char* label, float min, float max, float step,
                               float defaultValue) {
    try {
        active_->controls_.add(index, label, min, max, step, defaultValue);
    } catch (...) {
    }
}

double PluginSession::getControlValue(std::int32_t /*modelId*/, std::int32_t index) {
    PluginSession& session = *active_;
    // Notes each control once, in the order of first reading: an init that reads 3, 5, 3 leaves 3,
    // 5. Reads during a redraw are not noted.
    if (session.initialising_ &&
        std::find(session.readByInit_.begin(), session.readByInit_.end(), index) == session.readByInit_.end()) {
        try {
            session.readByInit_.push_back(index);
        } catch (...) {
        }
    }
    return session.controls_.value(index);
}

double PluginSession::currentTime() { return active_->time_; }

}  // namespace spring::host
