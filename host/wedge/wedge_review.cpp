/*
 * Copies a plan into the review's own description, one entry per cell, then writes the files that
 * go with the page and the page itself. Cell paths are relative to the cells' folder, so they
 * still hold once that folder changes its temporary name for its own.
 */
#include "host/wedge/wedge_review.h"

#include <filesystem>

#include "host/base/host_error.h"
#include "host/commit/checked_file.h"
#include "host/review/review_folder.h"

namespace spring::host {

namespace fs = std::filesystem;

void writeWedgeReview(const std::string& folder, const WedgePlan& plan, const std::vector<bool>& succeeded) {
    WedgeReview wedge;
    wedge.columns = plan.columns;
    wedge.width = plan.width;
    wedge.height = plan.height;
    wedge.frames = plan.frames;
    wedge.startFrame = plan.startFrame;
    wedge.fps = plan.fps;
    wedge.varied = plan.controls;
    const std::string files = reviewFolderOf(cellReviewPage);
    for (std::size_t k = 0; k < plan.cells.size(); ++k) {
        const WedgeCell& cell = plan.cells[k];
        ReviewCell c;
        c.number = cell.number;
        c.label = plan.labelLines(cell);
        // `succeeded` goes by position in plan.cells and must be as long. A failed cell keeps its
        // number and label but gets no paths.
        if (succeeded[k]) {
            c.page = cell.folder + "/" + cellReviewPage;
            c.video = cell.folder + "/" + files + ShotReview::video;
            c.facts = cell.folder + "/" + files + "facts.json";
        }
        wedge.cells.push_back(std::move(c));
    }
    const std::string page = "index.html", pageFiles = reviewFolderOf(page);
    const fs::path root(folder);
    for (const std::string& name : WedgeReview::files()) {
        const fs::path path = root / pageFiles / name;
        std::error_code error;
        // A folder that exists already is no error here.
        fs::create_directories(path.parent_path(), error);
        if (error) throw HostError("cannot write '" + path.string() + "': " + error.message());
        writeWholeFile(path.string(), wedge.file(name), path.string());
    }
    // Written last, after the files it goes with.
    writeWholeFile((root / page).string(), wedge.page(pageFiles), (root / page).string());
}

}  // namespace spring::host
