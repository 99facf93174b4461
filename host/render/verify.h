#pragma once
// A cache checked against its shot: the shot its provenance records run again (the same
// settings and keys on the same clock, the plug-in found by name) and every frame's
// particles compared with the file's, bit for bit at the file's precision, and with the
// digest of the positions that the file records.

#include <cstddef>
#include <string>
#include <vector>

namespace spring::host {

struct VerifyOptions {
    std::string cache;   ///< a .usda, .glb, .pc2 or .csv that springhost wrote
    /// The plug-in to run the shot with; empty: the library the cache names, beside springhost.
    std::string plugin;
    /// What to do when the plug-in the cache names is not there, as the asker says it.
    std::string pluginShownAs = "give the plug-in's path";
};

struct Verdict {
    std::size_t frames = 0;  ///< the frames the cache holds
    bool identical = false;
    /// When not identical: the first frame and particle that differ, and how.
    std::string difference;
    /// What the user should know beside the verdict: a plug-in of another build.
    std::vector<std::string> notes;
};

/// Runs the cache's shot again and compares. Throws InputError for a file that records no
/// provenance (or is no cache at all), HostError for one that cannot be read or a shot that
/// cannot run.
Verdict verify(const VerifyOptions& options);

}  // namespace spring::host
