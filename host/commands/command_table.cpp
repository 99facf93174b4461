// The host's commands: adding one is a file that declares its options and runs, and a row here.

#include "host/commands/command_table.h"

namespace spring::host {

// Declared here and not in a header: each definition sits in its command's own file, outside the
// unnamed namespace. Name and signature have to match there, or the link fails.
std::unique_ptr<Command> makeRenderCommand();
std::unique_ptr<Command> makeViewCommand();
std::unique_ptr<Command> makeControlsCommand();
std::unique_ptr<Command> makeWedgeCommand();
std::unique_ptr<Command> makeVerifyCommand();
std::unique_ptr<Command> makeReviewCommand();

const std::vector<CommandRow>& commandTable() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // good. A row holds the maker itself, not a command, so listing the rows constructs none of
    // them.
    static const std::vector<CommandRow> rows = {
        {"render", "Render a shot headless (EGL) to video, pictures and point caches", makeRenderCommand},
        {"view", "Show the shot in a window with its controls, a timeline and an orbit camera", makeViewCommand},
        {"controls", "List the controls the plug-in registers", makeControlsCommand},
        {"wedge", "Render the shot once for every combination of varied values, the cells side by side",
         makeWedgeCommand},
        {"verify", "Run the shot a cache records again and compare it with the file, frame by frame", makeVerifyCommand},
        {"review", "Write the shot as a folder to review in a browser: its video and its scene frame by frame, "
                   "plots, settings and notes",
         makeReviewCommand},
    };
    return rows;
}

}  // namespace spring::host
