#include "host/cli/help_format.h"

#include <sstream>

namespace spring::host {

namespace {

constexpr std::size_t lineWidth = 80, nameColumn = 28;

}  // namespace

std::string wrapText(const std::string& text, std::size_t width) {
    std::string out;
    std::istringstream lines(text);
    bool first = true;
    for (std::string line; std::getline(lines, line); first = false) {
        if (!first) out += '\n';
        const std::size_t indent = line.find_first_not_of(' ');
        if (line.size() <= width || indent == std::string::npos) {
            out += line;  // as written, its spacing too
            continue;
        }
        // An indented line is an entry of a list, "  .mp4  H.264 video": it keeps its head as
        // written, and its continuations line up with the text after it.
        std::size_t text = indent == 0 ? 0 : line.find_first_not_of(' ', line.find(' ', indent));
        if (text == std::string::npos) text = indent;
        const std::string hanging(text, ' ');
        std::string current = line.substr(0, text);
        std::istringstream words(line.substr(text));
        bool lineStart = true;
        for (std::string word; words >> word;) {
            if (!lineStart && current.size() + 1 + word.size() > width) {
                out += current + '\n';
                current = hanging;
                lineStart = true;
            }
            current += (lineStart ? "" : " ") + word;
            lineStart = false;
        }
        out += current;
    }
    return out;
}

HelpFormatter::HelpFormatter() { column_width(nameColumn); }

std::string HelpFormatter::make_option(const CLI::Option* option, bool positional) const {
    std::stringstream out;
    CLI::detail::format_help(out, make_option_name(option, positional) + make_option_opts(option),
                             wrapText(make_option_desc(option), lineWidth - nameColumn), nameColumn);
    return out.str();
}

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
    if (!option->get_option_text().empty()) return " " + option->get_option_text();
    if (option->get_type_size() == 0) return "";  // a flag
    // CLI11 would show the value's type and its checks ("UINT:POSITIVE=300 Excludes: ...");
    // the value's name as the description uses it reads better, the rest goes there.
    std::string name = option->get_type_name();
    name = name.substr(0, name.find(':'));
    return " " + name;
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
    std::string text = option->get_description();
    if (!option->get_default_str().empty()) text += " (default: " + option->get_default_str() + ")";
    if (!option->get_excludes().empty()) {
        std::string others;
        for (const CLI::Option* other : option->get_excludes()) others += (others.empty() ? "" : ", ") + other->get_name();
        text += "; not with " + others;
    }
    return text;
}

std::string HelpFormatter::make_subcommand(const CLI::App* command) const {
    std::stringstream out;
    CLI::detail::format_help(out, command->get_display_name(true), wrapText(command->get_description(), lineWidth - nameColumn),
                             nameColumn);
    return out.str();
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
    const std::string text = app->get_description();
    return text.empty() ? std::string() : wrapText(text, lineWidth) + "\n";
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
    const std::string text = app->get_footer();
    return text.empty() ? std::string() : wrapText(text, lineWidth) + "\n";
}

std::string HelpFormatter::make_group(std::string group, bool positional, std::vector<const CLI::Option*> options) const {
    // CLI11 puts a blank line before a group and another between groups; one is enough,
    // and make_usage gives the first.
    std::string out = group + ":\n";
    for (const CLI::Option* option : options) out += make_option(option, positional);
    return out;
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
    return CLI::Formatter::make_usage(app, std::move(name)) + "\n";
}

}  // namespace spring::host
