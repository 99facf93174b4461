// springhost review: the shot as a folder a supervisor opens in a browser, from any static file
// server: the render's video and the animated scene side by side, frame by frame, the motion's
// plots, the settings, and notes pinned to frames.

#include <cstdio>

#include "host/base/folder_path.h"
#include "host/base/host_error.h"
#include "host/cli/command_line.h"
#include "host/cli/render_input.h"
#include "host/cli/shot_arguments.h"
#include "host/render/render_job.h"

namespace spring::host {

namespace {

class ReviewCommand final : public Command {
public:
    void declare(CLI::App& command) override {
        shot_.declare(command);
        command.option_defaults()->group("Review");
        command.add_option("--out", out_,
                           "The folder: DIR/index.html, the page, and its files in DIR/index_files/ (the video, "
                           "the glTF scene, the facts, the notes, three.js)")
            ->type_name("DIR/")->check(nonEmpty("a folder"))->capture_default_str();
        command.add_option("--notes", notes_, "Notes pinned to frames, as the page exports them (notes.json): the page opens with them")
            ->type_name("FILE.json")->check(nonEmpty("a name"));
    }
    int run() override {
        RenderInput input;
        input.shot = shot_.input();
        input.notes = notes_;
        const std::string folder = withSlash(out_);
        input.outputs = {folder + "index.html"};
        render(renderDef(input));
        std::fprintf(stderr, "springhost: open it from a static file server, e.g. python3 -m http.server -d %s\n",
                     escapeControls(folder).c_str());
        return 0;
    }

private:
    ShotArguments shot_;
    std::string out_ = "out/review/";
    std::string notes_;
};

}  // namespace

std::unique_ptr<Command> makeReviewCommand() { return std::make_unique<ReviewCommand>(); }

}  // namespace spring::host
