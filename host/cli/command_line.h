#pragma once
// The command line as the host takes it: a table of commands, each declaring its own
// options and running itself; one line for anything it cannot take, with the nearest valid
// name for a slip; and the exit status: 0, 1 for a failure, 2 for a usage error, 128 plus
// the signal for a stop.

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

namespace spring::host {

class Command {
public:
    virtual ~Command() = default;
    /// Declares the command's options on its part of the command line.
    virtual void declare(CLI::App& command) = 0;
    /// Runs it once the command line is parsed; returns the exit status. Throws HostError
    /// (InputError, UsageError among them, for what was typed) for a failure the user should
    /// read about.
    virtual int run() = 0;
};

struct CommandRow {
    const char* name;
    const char* summary;  ///< one line for --help
    std::unique_ptr<Command> (*make)();
};

/// springhost's command line: its commands, --help and --version.
class CommandLine {
public:
    CommandLine();
    /// Adds a command, which declares its options now.
    void add(const CommandRow& row);
    /// Parses `argv` and runs the command it names, reporting any failure as one line.
    /// Returns the exit status.
    int run(int argc, char** argv);

private:
    CLI::App app_;
    std::vector<std::unique_ptr<Command>> commands_;
    std::vector<CLI::App*> parts_;
    std::vector<std::string> names_;
};

/// The one line for an option `command` does not know: "unknown option '--frame'; did you
/// mean '--frames'?" (the nearest of its options and `also`); for a word left over after a
/// label with a space that the shell split (`words`, the command line as typed, tell), the
/// option with its value quoted; or what CLI11 says of any other parse error.
std::string parseErrorLine(const CLI::App& command, const CLI::ParseError& error, std::vector<std::string> also = {},
                           const std::vector<std::string>& words = {});
/// For `value`, the value of `option`, a label with a space that the shell split before the
/// word `rest` ("--set", "wall", "x=5"): "a label with a space goes in quotes: --set 'wall x=5'".
std::string quoteTheLabel(const std::string& option, const std::string& value, const std::string& rest);
/// Every long option `command` takes: "--frames", "--help", ...
std::vector<std::string> optionNames(const CLI::App& command);

}  // namespace spring::host
