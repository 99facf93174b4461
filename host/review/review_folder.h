#pragma once
// What a review folder holds: a page a browser opens from any static file server, and beside
// it a folder of its files (page.html and page_files/): the shot's video and glTF scene, the
// facts the page plots and lists (facts.json), the notes pinned to frames (notes.json), the
// page's script and style, and three.js as the pinned npm package has it. The page makes no
// request outside its folder. A wedge's page tiles its cells' videos, each cell a page of its own.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/review/notes.h"
#include "host/session/controls.h"
#include "host/session/motion_facts.h"

namespace spring::host {

/// The folder of a page's files, beside it: "out/review.html" -> "out/review_files/".
std::string reviewFolderOf(const std::string& pagePath);

/// What a shot's page is written from, frame by frame.
struct ReviewShot {
    std::string model;           ///< as the plug-in names itself
    double fps = 60.0;
    std::size_t startFrame = 0;  ///< the number frame 0 is shown as
    int width = 0, height = 0;   ///< of the video
    std::vector<double> times;   ///< every frame's host time
    std::array<double, 3> eye{}, target{};  ///< the render camera
    double fieldOfView = 45.0;              ///< degrees, vertical
    std::vector<Control> controls;          ///< as served at the first frame, with their keys
    std::vector<Note> notes;
};

/// A shot's page and its folder's files, gathered while the shot renders.
class ShotReview {
public:
    /// The files of the page's folder beside the video and the scene that the render's own
    /// writers write, named as the page finds them (reviewFolderOf's folder, then these).
    static constexpr const char* video = "shot.mp4";
    static constexpr const char* scene = "shot.glb";
    /// The names of every file in the page's folder, the video and the scene first.
    static std::vector<std::string> files();

    explicit ShotReview(ReviewShot shot);
    /// Frame n's facts, in order from frame 0.
    void add(const FrameFacts& facts);
    /// What the shot did, as the shot's events name it ("wall contact begins"), at frames of
    /// the shot from 0; the page lists them beside the plots' peaks.
    void setEvents(std::vector<std::pair<std::size_t, std::string>> events) { events_ = std::move(events); }
    /// The contents of the folder's file `name` (one of files(), bar the video and scene).
    std::string file(const std::string& name) const;
    /// The page, which finds its files in `folder` ("review_files/").
    std::string page(const std::string& folder) const;

private:
    std::string factsJson() const;

    ReviewShot shot_;
    std::vector<FrameFacts> facts_;
    std::vector<std::pair<std::size_t, std::string>> events_;
    std::string id_;  ///< tells this folder's notes in the browser's storage from another's
};

/// One cell of a wedge as its page shows it.
struct ReviewCell {
    std::size_t number = 0;
    std::vector<std::string> label;  ///< its varied values, a line each
    std::string page;                ///< its own page, from the wedge's folder; empty when it failed
    std::string video, facts;        ///< its video and facts, from the wedge's folder
};

/// A wedge's page: its cells' videos in a grid, one scrubber for all, an A/B view of two cells.
struct WedgeReview {
    std::vector<ReviewCell> cells;
    int columns = 1;
    int width = 0, height = 0;  ///< a cell's video
    std::size_t frames = 0, startFrame = 0;
    double fps = 60.0;
    std::vector<std::string> varied;  ///< the controls varied, by label

    /// The names of every file in the page's folder.
    static std::vector<std::string> files();
    std::string file(const std::string& name) const;
    /// The page, which finds its files in `folder` ("index_files/").
    std::string page(const std::string& folder) const;
};

/// The version of three.js the pages carry, as its package names it; empty when the build
/// found none (scripts/setup.sh installs it): no page can be written then.
std::string_view threeVersion();
/// A HostError naming the command that installs three.js, for `what` (the output, quoted).
[[noreturn]] void throwWithoutThree(const std::string& what);

}  // namespace spring::host
