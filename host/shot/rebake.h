#pragma once
// A shot's timeline simulated anew in the background: after a change, every frame from the
// first one the change touches to the last, on a thread of its own. The plug-in's state is
// process-wide and unguarded, so the thread has a copy of the library of its own, and a 1x1
// headless context of its own to draw in (the plug-in captures its placements while it
// draws); its states come back as the plug-in saved them, for the window's shot to restore.
// The window never waits for it, and draws nothing for the frames it does not show.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/gl/camera.h"
#include "host/session/controls.h"
#include "host/shot/frame_facts.h"
#include "host/shot/shot_def.h"
#include "host/timeline/frame_clock.h"

namespace spring::host {

class Rebake {
public:
    /// A frame simulated in the background: the plug-in's state after it, and its facts.
    struct Frame {
        std::vector<std::uint8_t> state;
        FrameFacts facts;
    };
    /// What a run made since it was last taken.
    struct Batch {
        std::uint64_t run = 0;      ///< the run it is of (start()'s number); 0: none yet
        std::size_t first = 0;      ///< the frame of frames[0]
        std::deque<Frame> frames;   ///< in order; grown without moving what it holds
        /// A fresh run's state after init, before frame 0: where the shot starts from now.
        std::vector<std::uint8_t> initial;
        bool done = false;          ///< the run has made its last frame, or failed
        std::string error;          ///< why it failed; empty when it did not
    };

    /// A worker for the shot `def` asks for, each frame of its clock drawn as given, on a copy
    /// of the library of its own; idle until start().
    explicit Rebake(ShotDef def);
    /// Stops the run under way and ends the worker.
    ~Rebake();
    Rebake(const Rebake&) = delete;
    Rebake& operator=(const Rebake&) = delete;

    /// Simulates frames `first` to the timeline's last with `controls` (a copy of the shot's,
    /// keys and all) from `state`: frame first - 1's, or for frame 0 the state init left. A
    /// fresh run starts the library anew instead and from frame 0 (a control that init reads
    /// changed). `room`: the bytes of states that the cache taking them has room for (frame
    /// 0 it keeps whatever its size); the run ends with the first state past it, which it
    /// still hands over for the cache to refuse, so that what is made and not yet taken never
    /// holds much more than the cache would. Replaces any run under way at its next frame.
    /// Returns the run's number.
    std::uint64_t start(std::size_t first, const ControlTable& controls, std::vector<std::uint8_t> state, bool fresh,
                        std::size_t room = SIZE_MAX);
    /// Takes what the latest run has made since the last take (frames of older runs are
    /// dropped: they no longer hold).
    Batch take();
    /// Whether the latest run has ended (or none was started).
    bool idle() const;
    /// Waits until the latest run has ended, or `timeout` has passed; whether it ended.
    bool waitIdle(std::chrono::milliseconds timeout) const;

private:
    struct Job {
        std::uint64_t run;
        std::size_t first;
        ControlTable controls;
        std::vector<std::uint8_t> state;
        bool fresh;
        std::size_t room;
    };
    void work();
    void runJob(Job& job, std::unique_ptr<class Shot>& owned, std::unique_ptr<FactReader>& facts,
                const class FrameView& view);

    const ShotDef def_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    mutable std::condition_variable ended_;
    std::optional<Job> pending_;
    std::uint64_t runs_ = 0;  ///< the latest run's number
    Batch made_;              ///< the latest run's, not yet taken
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace spring::host
