#pragma once
// The options every command that starts a shot shares (which plug-in, when the frames are,
// the settings, the picture's size) and a render's own, declared on a command and read into
// ShotOptions or RenderOptions once the command line is parsed.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "host/render/render_job.h"
#include "host/shot/shot.h"

namespace spring::host {

class ShotArguments {
public:
    /// Declares --plugin, --fps, --frames, --seconds, --times, --set, --settings,
    /// --cache-budget and --size, whose default is `size`.
    void declare(CLI::App& command, const std::string& size = "960x540");
    /// The options as given, read and checked: a settings file's values give way to the
    /// options given beside it. Throws UsageError, or HostError for a settings file.
    ShotOptions options() const;

private:
    std::string plugin_;
    std::string fps_ = "60";
    std::string frames_ = "300";
    std::string seconds_;
    std::vector<std::string> times_;
    std::vector<std::string> settings_;
    std::string size_;
    std::string settingsFile_;
    std::string cacheBudget_;
    /// The options that a settings file's values give way to, when given.
    CLI::Option *fpsOption_ = nullptr, *lengthOptions_[3] = {}, *sizeOption_ = nullptr;
};

class RenderArguments {
public:
    /// Declares the shot's options and a render's: --camera, --antialias, --transparent,
    /// --look, --layer, --burn-in, --out, --sheet, --trace, --pc2, --start-frame, --sequence,
    /// --clock, --quality and --notes.
    void declare(CLI::App& command);
    /// Throws UsageError, or HostError for a settings file.
    RenderOptions options() const;

private:
    ShotArguments shot_;
    RenderOptions render_;
    std::vector<std::string> outputs_;
    std::string camera_;
    std::string clock_ = "raw";
    std::string quality_ = "normal";
    std::string look_ = "plain", layer_ = "all", sheet_;
    std::string notes_;
};

/// An empty value is refused, not taken for "not given".
CLI::Validator nonEmpty(const std::string& expected);

}  // namespace spring::host
