#pragma once
// The command line's part of directing a shot: the goal, the weights, the pins and the
// colliders, declared on a command into its ShotInput and read into a DirectingDef.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "host/cli/shot_input.h"
#include "host/direct/directing_def.h"

namespace spring::host {

/// Declares --goal, --weights, --pin and --collider into `input`.
void declareDirecting(CLI::App& command, ShotInput& input);
/// The def `input`'s directing texts ask for, its point caches played at `fps`. Throws UsageError.
DirectingDef directingDef(const ShotInput& input, double fps);

/// The options that give `directing` (its files, ranges and pins; shapes handed in as arrays
/// have none), for a command line that renders the same shot; empty for nothing directed.
std::vector<std::string> directingArguments(const DirectingDef& directing);

}  // namespace spring::host
