#pragma once
// The options every command that starts a shot shares (which plug-in, when the frames are,
// the settings, the picture's size) and a render's own, declared on a command and read into
// a ShotInput or a RenderInput once the command line is parsed.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "host/cli/render_input.h"
#include "host/cli/shot_input.h"

namespace spring::host {

/// A render's or a view's --look, --onion, --onion-every and --trail as declared: the options
/// that a settings file's values give way to, when given.
struct ShownOptions {
    CLI::Option *look = nullptr, *onion = nullptr, *onionEvery = nullptr, *trail = nullptr;
    /// `typed` with which of them were given.
    ShownInput given(ShownInput typed) const;
};

class ShotArguments {
public:
    /// Declares --plugin, --fps, --frames, --seconds, --times, --set, --settings,
    /// --cache-budget, the directing options and --size, whose default is `size`.
    void declare(CLI::App& command, const std::string& size = "960x540");
    /// The options as given, with which of them were.
    ShotInput input() const;

private:
    ShotInput input_;
    /// The options that a settings file's values give way to, when given.
    CLI::Option *fpsOption_ = nullptr, *lengthOptions_[3] = {}, *sizeOption_ = nullptr;
};

class RenderArguments {
public:
    /// Declares the shot's options and a render's: --camera, --antialias, --transparent,
    /// --look, --layer, --burn-in, --out, --sheet, --trace, --pc2, --start-frame, --sequence,
    /// --range, --clock, --quality, --onion, --onion-every, --trail and --notes.
    void declare(CLI::App& command);
    /// Declares --frame-ring, hidden from the help: a wedge's own way to take its cells'
    /// frames, which a user has no use for (a render's alone, not a wedge's).
    void declareHandOver(CLI::App& command);
    RenderInput input() const;

private:
    void declareLook(CLI::App& command);
    void declareOutputs(CLI::App& command);
    void declareMotion(CLI::App& command);

    ShotArguments shot_;
    RenderInput input_;
    ShownOptions shown_;
};

/// A render's options read from `words` as the command line reads them (a wedge's cells'
/// options, a script's): UsageError for what a render would refuse, an unknown option
/// answered with the nearest of the render's and `also`.
RenderInput renderInputOf(const std::vector<std::string>& words, const std::vector<std::string>& also = {});

/// An empty value is refused, not taken for "not given".
CLI::Validator nonEmpty(const std::string& expected);

}  // namespace spring::host
