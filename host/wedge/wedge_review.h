#pragma once
// wedge --review DIR/: the cells kept in DIR, each with its own review page, and the wedge's
// page over them, DIR/index.html: the cells' videos in a grid, one scrubber, an A/B view.

#include <string>
#include <vector>

#include "host/wedge/wedge_plan.h"
#include "host/wedge/wedge_run.h"

namespace spring::host {

/// Every cell's own page, in its folder.
constexpr const char* cellReviewPage = "cell.html";

/// The wedge `options` asks for with its review: the cells kept in the review's folder, each
/// writing its page; as given without --review. Throws UsageError for what does not go with it.
WedgeOptions withReview(const WedgeOptions& options);
/// Writes the wedge's page into the cells' folder `folder` (under its temporary name), each
/// cell shown unless it failed (`succeeded`, by cell). Throws HostError.
void writeWedgeReview(const std::string& folder, const WedgePlan& plan, const std::vector<bool>& succeeded);

}  // namespace spring::host
