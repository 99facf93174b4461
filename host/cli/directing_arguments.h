#pragma once
// The command line's part of directing a shot: the goal, the weights, the pins and the
// colliders, declared on a command and read into a DirectingDef.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "host/direct/directing_def.h"

namespace spring::host {

class DirectingArguments {
public:
    /// Declares --goal, --weights, --pin and --collider.
    void declare(CLI::App& command);
    /// The def as given, its point caches played at `fps`. Throws UsageError.
    DirectingDef options(double fps) const;

private:
    std::string goal_, weights_;
    std::vector<std::string> pins_, colliders_;
};

/// The options that give `directing` (its files, ranges and pins; shapes handed in as arrays
/// have none), for a command line that renders the same shot; empty for nothing directed.
std::vector<std::string> directingArguments(const DirectingDef& directing);

}  // namespace spring::host
