#include "host/cli/command_line.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <new>
#include <system_error>

#include "host/base/host_error.h"
#include "host/base/nearest_name.h"
#include "host/base/resources.h"
#include "host/cli/help_format.h"
#include "host/signals/interrupt.h"
#include "host/values/shell_words.h"

namespace spring::host {

namespace {

constexpr int usageStatus = 2;

/// The one line of a failure and the exit status: 128 plus the signal's number once a stop
/// was asked for, whatever failed on the way out.
int failed(const char* what, int status) {
    // An interrupted run can fail in some secondary way, so the signal outranks the status passed
    // in: SIGINT, number 2, gives 130.
    if (const int signal = stopSignal()) {
        reportInterrupted(what);
        return 128 + signal;
    }
    std::fprintf(stderr, "springhost: error: %s\n", escapeControls(what).c_str());
    return status;
}

}  // namespace

std::vector<std::string> optionNames(const CLI::App& command) {
    std::vector<std::string> names;
    // get_lnames gives long names without their dashes, so these are put back to match what a user
    // types.
    for (const CLI::Option* option : command.get_options())
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    return names;
}

std::string quoteTheLabel(const std::string& option, const std::string& value, const std::string& rest) {
    return "a label with a space goes in quotes: " + option + " " + shellQuoted(value + " " + rest);
}

namespace {

/// For the word `extra` left over in `words`: the option before it whose value, a label's
/// first word, lacks its '=' (--set wall x=5), and the words up to the one that has it.
std::string splitLabel(const std::vector<std::string>& words, const std::string& extra) {
    const auto at = std::find(words.begin(), words.end(), extra);
    if (at == words.end() || at - words.begin() < 2) return "";
    // The label's words back to its option's value.
    auto value = at - 1;
    while (value - words.begin() >= 2 && (*(value - 1))[0] != '-') --value;
    const std::string& option = *(value - 1);
    if ((option != "--set" && option != "--vary") || value->find('=') != std::string::npos) return "";
    std::string label = *value, rest;
    for (auto w = value + 1; w != at; ++w) label += " " + *w;
    for (auto w = at; w != words.end() && (*w)[0] != '-'; ++w) {
        rest += (rest.empty() ? "" : " ") + *w;
        if (w->find('=') != std::string::npos) return quoteTheLabel(option, label, rest);
    }
    return "";
}

}  // namespace

std::string parseErrorLine(const CLI::App& command, const CLI::ParseError& error, std::vector<std::string> also,
                           const std::vector<std::string>& words) {
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        for (const std::string& extra : command.remaining()) {
            if (extra.rfind("--", 0) == 0) {
                const std::string name = extra.substr(0, extra.find('='));
                std::vector<std::string> names = optionNames(command);
                names.insert(names.end(), also.begin(), also.end());
                return "unknown option '" + name + "'" + didYouMean(name, names) + " (see --help)";
            }
            if (extra.size() > 1 && extra[0] == '-') return "unknown option '" + extra + "' (see --help)";
        }
        if (!command.remaining().empty()) {
            const std::string extra = command.remaining().front();
            const std::string quoted = splitLabel(words, extra);
            return "unexpected argument '" + extra + "'" + (quoted.empty() ? " (see --help)" : ": " + quoted);
        }
    }
    // CLI11's own report can run to several lines; the host's failures are one line each.
    std::string what = error.what();
    std::replace(what.begin(), what.end(), '\n', ' ');
    return what + " (see --help)";
}

CommandLine::CommandLine()
    : app_("springhost: loads the model plug-in as a host does, serves it its controls and the animation clock, "
           "and renders, shows or lists what it draws.",
           "springhost") {
    app_.formatter(std::make_shared<HelpFormatter>());
    // Exactly one command has to be given; without one the parse throws the RequiredError that run
    // looks for.
    app_.require_subcommand(1);
    app_.set_version_flag("--version", std::string("springhost ") + SPRINGHOST_VERSION, "Print the version and exit");
    app_.footer("Run 'springhost COMMAND --help' for the options of a command.");
}

void CommandLine::add(const CommandRow& row) {
    commands_.push_back(row.make());
    parts_.push_back(app_.add_subcommand(row.name, row.summary));
    // The options are declared on the subcommand just created, so this has to follow
    // add_subcommand.
    commands_.back()->declare(*parts_.back());
    names_.push_back(row.name);
}

int CommandLine::run(int argc, char** argv) {
    std::string list;
    for (const std::string& name : names_) list += (list.empty() ? "" : ", ") + name;

    // The first word that is not an option names the command; CLI11 would call an unknown
    // one an unexpected argument.
    for (int k = 1; k < argc; ++k) {
        if (argv[k][0] == '-') continue;
        if (std::find(names_.begin(), names_.end(), argv[k]) == names_.end()) {
            const std::string near = didYouMean(argv[k], names_);
            const std::string line = "unknown command '" + std::string(argv[k]) + "'" +
                                     (near.empty() ? "; the commands are " + list : near) + " (see --help)";
            return failed(line.c_str(), usageStatus);
        }
        break;
    }

    try {
        app_.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app_.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app_.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app_.exit(e);
    } catch (const CLI::ParseError& e) {
        if (app_.get_subcommands().empty()) {
            const std::string line = dynamic_cast<const CLI::RequiredError*>(&e)
                                         ? "no command given; the commands are " + list + " (see --help)"
                                         : parseErrorLine(app_, e);
            return failed(line.c_str(), usageStatus);
        }
        const std::vector<std::string> words(argv + 1, argv + argc);
        return failed(parseErrorLine(*app_.get_subcommands().front(), e, {}, words).c_str(), usageStatus);
    }

    try {
        for (std::size_t k = 0; k < parts_.size(); ++k)
            if (*parts_[k]) return commands_[k]->run();
        return failed("no command given", usageStatus);
    } catch (const InputError& e) {
        return failed(e.what(), usageStatus);
    } catch (const HostError& e) {
        return failed(e.what(), 1);
    } catch (const std::bad_alloc&) {
        // The large allocations are checked before the work; this is one that was not.
        const MemoryRoom room = memoryRoom();
        const std::string line = "out of memory: an allocation could not be had" +
                                 (room.bytes == UINT64_MAX ? std::string()
                                                           : ", with " + megabytes(room.bytes) + " left (" + room.limit + ")");
        return failed(line.c_str(), 1);
    } catch (const std::system_error& e) {
        // A thread or a process that could not be started where no caller named it.
        const std::string line = std::string(e.what()) +
                                 (e.code().value() == EAGAIN ? " (a limit on processes, ulimit -u, or on memory, ulimit -v)" : "");
        return failed(line.c_str(), 1);
    } catch (const std::exception& e) {  // the few others (no EGL)
        return failed(e.what(), 1);
    } catch (...) {
        return failed("unexpected exception", 1);
    }
}

}  // namespace spring::host
