#pragma once
// What made a cache, kept in it or beside it, so that the shot can be run again months later
// and compared with the file: the plug-in by name and build, the settings and keys, the
// clock, and a digest of the particles' model-space positions in every frame. Nothing in it
// depends on the machine, the picture or where the files lie: two runs of one shot record
// the same provenance.
//
// It is written as JSON (a glb's asset.extras, a side file) or as a USD layer's
// customLayerData, both of one tree: objects, strings, numbers, and arrays of them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/commit/pending_output.h"
#include "host/direct/directing_def.h"
#include "host/session/controls.h"

namespace spring::host {

struct Provenance {
    std::string generator;  ///< "springhost 0.1.0"
    std::string model;      ///< the plug-in's model name, "spring"
    std::string plugin;     ///< the library's file name, "libspring.so": where it lies is the machine's
    std::string build;      ///< its build id (PluginLibrary::buildId), or empty
    /// The settings and keys in the order given, a later one taking over from an earlier.
    std::vector<Setting> settings;
    // The clock.
    double fps = 60.0;
    std::uint32_t numerator = 0, denominator = 0;  ///< of a ratio such as 24000/1001; 0 for a number
    std::size_t frames = 0;
    /// Every frame's host time when they were given one by one; empty when frame n is the
    /// rate's n-th.
    std::vector<double> times;
    bool cachedClock = false;  ///< frames shown from the viewer's timeline (the cached clock)
    std::size_t startFrame = 0;
    /// positionsDigest of every frame, in order (Frame::digest).
    std::vector<std::uint64_t> digests;
    /// What directed the shot, when anything did: its goal, weights, pins and colliders, the
    /// files as they were named. A goal handed in as shapes (a script's array) is recorded as
    /// such, without them: `shapesLeftOut`.
    DirectingDef directing;
    bool shapesLeftOut = false;
};

/// XXH3 (64 bits, seed 0) of the little-endian bytes of a frame's model-space positions as
/// doubles, x, y, z of particle 0 first: the trace's mx, my, mz give it back. A few tens of
/// nanoseconds a frame, so that a bake does not pay for its provenance.
std::uint64_t positionsDigest(const std::vector<double>& placed);

/// The provenance as a JSON object.
std::string provenanceJson(const Provenance& provenance);
/// Reads what provenanceJson wrote. Throws HostError naming `shownAs` for anything else.
Provenance parseProvenance(const std::string& json, const std::string& shownAs);

/// A cache read back for a comparison with its shot run again: its provenance and, frame by
/// frame and particle by particle, each quantity it holds.
struct CacheReading {
    /// What a column holds of each particle, three numbers a frame.
    enum class Quantity {
        position,      ///< in model space, through the ball's matrix
        velocity,      ///< in model space (placedVelocities)
        ballPosition,  ///< in the ball's own frame, as the particle system holds it
        ballVelocity,
    };
    struct Column {
        Quantity quantity;
        std::string name;     ///< as the file calls it, for messages: "points", "mx,my,mz"
        bool single = false;  ///< kept as 32-bit floats (widened here), else as doubles
        std::vector<double> values;  ///< frame by frame, particle by particle, x, y, z
    };
    std::optional<Provenance> provenance;
    std::string withoutProvenance;  ///< why there is none, when there is none
    std::size_t frames = 0;
    std::size_t particles = 0;
    std::vector<Column> columns;
};

/// Model-space velocities of the particles of `snapshot`: each velocity turned by the ball's
/// matrix (without its translation), as its positions are placed.
std::vector<double> placedVelocities(const std::vector<double>& state, const float ballMatrix[16]);

/// The side file that keeps a cache's provenance, when the cache's layout has no room for it.
inline std::string provenancePath(const std::string& cache) { return cache + ".json"; }
/// Reads `cache`'s side file into `reading`, or says in withoutProvenance why it has none.
void readSideProvenance(const std::string& cache, CacheReading& reading);
/// Writes the provenance as the whole of `output` (a side file), one line of JSON.
void writeProvenanceFile(PendingOutput& output, const Provenance& provenance);

}  // namespace spring::host
