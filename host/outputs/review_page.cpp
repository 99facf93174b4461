/*
 * Builds a review page by feeding each frame to four consumers: an MP4 sink, a glTF sink, the
 * motion facts and the event reader. The two sinks own their companions and are driven through the
 * same begin, frame and end calls as this one. Facts gather in the ShotReview frame by frame,
 * events join them at the end, and the page is written last, after all the files in its folder.
 */
#include "host/outputs/review_page.h"

#include <algorithm>
#include <optional>

#include "host/gl/stage.h"
#include "host/commit/checked_file.h"
#include "host/outputs/gltf_file.h"
#include "host/outputs/shot_events.h"
#include "host/video/video_encoder.h"
#include "host/review/review_folder.h"
#include "host/session/motion_facts.h"

namespace spring::host {

namespace {

/// The companions in ShotReview::files()' order: the video first, then the scene.
constexpr std::size_t videoCompanion = 0, sceneCompanion = 1;

class ReviewSink final : public FrameSink {
public:
    using FrameSink::FrameSink;

    void begin(const ShotDescription& shot) override {
        ReviewShot review;
        review.model = shot.modelName;
        review.fps = shot.fps;
        review.startFrame = shot.startFrame;
        review.width = shot.width;
        review.height = shot.height;
        review.times = shot.times;
        review.eye = shot.camera.eye;
        review.target = shot.camera.target;
        review.fieldOfView = shot.camera.fieldOfView;
        review.controls = shot.controls;
        review.notes = shot.notes;
        review_.emplace(std::move(review));
        motion_.emplace(shot.ballFaces);
        events_.emplace(surfaceParticles(shot.ballFaces));
        // Taking a companion hands its pending output to the inner sink, which is why end skips
        // these two indices when it writes the rest.
        video_ = makeMp4Sink(takeCompanion(videoCompanion));
        scene_ = makeGltfSink(takeCompanion(sceneCompanion));
        video_->begin(shot);
        scene_->begin(shot);
    }

    void frame(const Frame& frame) override {
        video_->frame(frame);
        scene_->frame(frame);
        // The boxes as the scene holds them, the first frame's.
        review_->add(motion_->read(*frame.particles, static_cast<long>(frame.index), frame.scenery->boxes, groundY));
        // Boxes the plug-in drew in this frame come first; without a drawing, the scenery's stand
        // in.
        events_->read(frame.time, frame.particles->placed.data(), frame.particles->count,
                      frame.drawing ? frame.drawing->boxes : frame.scenery->boxes);
    }

    void end() override {
        video_->end();
        scene_->end();
        // The events as the shot's events file and Python name them, in words.
        std::vector<std::pair<std::size_t, std::string>> events;
        // Asked for only after the last frame, because a landing, the settling and a squash still
        // under way are decided from the whole shot.
        for (const ShotEvent& e : events_->events()) {
            std::string what = eventName(e.kind);
            // Turns "wall_contact_begins" into "wall contact begins".
            std::replace(what.begin(), what.end(), '_', ' ');
            events.emplace_back(e.frame, what);
        }
        review_->setEvents(std::move(events));
        const std::vector<std::string> names = ShotReview::files();
        for (std::size_t k = 0; k < names.size(); ++k)
            if (k != videoCompanion && k != sceneCompanion)
                writeWholeFile(companion(k).temporary(), review_->file(names[k]), companion(k).path());
        // "out/x.html" gives "x.html". Without a slash find_last_of returns npos, and adding 1
        // wraps to 0, keeping the whole name. The folder handed to the page is thus relative to
        // it, so the two can be moved together.
        const std::string page = path().substr(path().find_last_of('/') + 1);
        const std::string folder = reviewFolderOf(page);
        writeWholeFile(output().temporary(), review_->page(folder), path());
    }

private:
    std::optional<ShotReview> review_;
    std::optional<MotionFacts> motion_;
    std::optional<EventReader> events_;
    std::unique_ptr<FrameSink> video_, scene_;
};

}  // namespace

std::unique_ptr<FrameSink> makeReviewSink(std::unique_ptr<PendingOutput> output) {
    return std::make_unique<ReviewSink>(std::move(output));
}

std::vector<std::string> reviewCompanions(const std::string& path) {
    std::vector<std::string> paths;
    // The order must stay that of ShotReview::files(), since the sink finds each companion by its
    // index there.
    for (const std::string& name : ShotReview::files()) paths.push_back(reviewFolderOf(path) + name);
    return paths;
}

void checkReview(const std::string& path, const std::vector<double>& times, double fps, std::size_t startFrame) {
    if (threeVersion().empty()) throwWithoutThree("'" + path + "'");
    // Called for its refusal alone; the keys it returns are not used here.
    gltfKeys(path, times, fps, startFrame);
}

}  // namespace spring::host
