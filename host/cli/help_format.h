#pragma once
// --help as a terminal shows it: every description wrapped to 80 columns beside its
// option, an option's value named as the description refers to it, and the options in
// groups ("Shot", "Picture", ...) in the order they were added.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace spring::host {

class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter();
    std::string make_option(const CLI::Option* option, bool positional) const override;
    std::string make_option_opts(const CLI::Option* option) const override;
    std::string make_option_desc(const CLI::Option* option) const override;
    std::string make_subcommand(const CLI::App* command) const override;
    std::string make_description(const CLI::App* app) const override;
    std::string make_footer(const CLI::App* app) const override;
    std::string make_group(std::string group, bool positional, std::vector<const CLI::Option*> options) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;
};

/// `text` with each line longer than `width` characters wrapped at word boundaries; the
/// others stay as written. An indented line is a list entry, "  .mp4  H.264 video": its
/// continuations line up with the text after the entry's first word.
std::string wrapText(const std::string& text, std::size_t width);

}  // namespace spring::host
