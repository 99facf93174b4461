#pragma once
// A review page (.html): the render's MP4 and glTF writers, and beside them the motion's facts
// and the page's files, in the folder beside the page (host/review).

#include "host/frames/frame_sink.h"

namespace spring::host {

/// The table's writer for .html. Its companions are reviewCompanions(path)'s, in order.
std::unique_ptr<FrameSink> makeReviewSink(std::unique_ptr<PendingOutput> output);
/// Every file of the page at `path`'s folder: "x_files/shot.mp4", "x_files/shot.glb", ...
std::vector<std::string> reviewCompanions(const std::string& path);
/// Refuses, before any work, what the page's scene cannot hold (gltfKeys), or a springhost
/// built without three.js. Throws HostError.
void checkReview(const std::string& path, const std::vector<double>& times, double fps, std::size_t startFrame);

}  // namespace spring::host
