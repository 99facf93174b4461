#pragma once
// A wedge's review page: the cells kept in the cells' folder, each with its own review page,
// and the wedge's page over them, index.html: the cells' videos in a grid, one scrubber, an
// A/B view.

#include <string>
#include <vector>

#include "host/wedge/wedge_plan.h"

namespace spring::host {

/// Every cell's own page, in its folder.
constexpr const char* cellReviewPage = "cell.html";

/// Writes the wedge's page into the cells' folder `folder` (under its temporary name), each
/// cell shown unless it failed (`succeeded`, by cell). Throws HostError.
void writeWedgeReview(const std::string& folder, const WedgePlan& plan, const std::vector<bool>& succeeded);

}  // namespace spring::host
