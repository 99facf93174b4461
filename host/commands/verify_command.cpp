// springhost verify: a cache run again from the provenance it records, and compared.

#include <cstdio>

#include "host/base/host_error.h"
#include "host/cli/command_line.h"
#include "host/cli/shot_arguments.h"
#include "host/render/verify.h"

namespace spring::host {

namespace {

// Binds the command line directly to the fields of VerifyOptions, so an option not given leaves
// that field at its own default.
class VerifyCommand final : public Command {
public:
    void declare(CLI::App& command) override {
        command.add_option("FILE", options_.cache, "A .usda, .glb, .pc2 or .csv that springhost wrote")
            ->type_name("FILE")->required()->check(nonEmpty("a file"));
        command.add_option("--plugin", options_.plugin,
                           "The plug-in to run the shot with (default: the library the cache names, beside "
                           "springhost)")
            ->type_name("PATH")->check(nonEmpty("a path"));
        command.footer("Exit status: 0 when every frame is bit-identical, 1 when one differs (the first frame and "
                       "particle that do are named) or the shot cannot run, 2 for a file that records no provenance.");
    }
    // Returns only 0 or 1 itself; whatever verify() throws passes through to the caller.
    int run() override {
        options_.pluginShownAs = "give its path with --plugin";
        const Verdict verdict = verify(options_);
        // Printed before the verdict is looked at, so the notes appear whether or not the frames
        // match.
        for (const std::string& line : verdict.notes) note(line);
        if (!verdict.identical) {
            // A difference is a result and not an exception: it goes to standard output like the
            // success line, and scripts tell the two apart by the exit status.
            std::printf("differs: '%s' at %s\n", options_.cache.c_str(), verdict.difference.c_str());
            return 1;
        }
        std::printf("verified: %zu frames bit-identical\n", verdict.frames);
        return 0;
    }

private:
    VerifyOptions options_;
};

}  // namespace

std::unique_ptr<Command> makeVerifyCommand() { return std::make_unique<VerifyCommand>(); }

}  // namespace spring::host
