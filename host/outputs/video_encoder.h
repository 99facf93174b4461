#pragma once
// MP4 and GIF through ffmpeg: raw BGRA frames piped to its standard input. ffmpeg is
// started without a shell, the output path passed as one argument.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/outputs/frame_sink.h"

namespace spring::host {

class VideoEncoder {
public:
    enum class Format { mp4, gif };

    /// Starts ffmpeg writing `path` in `format` from width x height frames at `fps`.
    /// `shownAs` is the name the user gave, for messages. Throws HostError when ffmpeg
    /// cannot be started.
    VideoEncoder(const std::string& path, Format format, int width, int height, double fps,
                 const std::string& shownAs);
    /// An unfinished encoder stops ffmpeg and waits for it.
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    /// Hands one frame, width x height x 4 bytes with the rows bottom-up as OpenGL reads
    /// them, to ffmpeg: copies it and returns once the frame before it is in the pipe.
    /// Throws HostError if ffmpeg has gone, with its last message.
    void write(const std::uint8_t* bgra);
    /// Ends the stream and waits for ffmpeg; throws HostError unless it succeeded and wrote
    /// something, Interrupted when a stop is asked for meanwhile.
    void finish();

private:
    [[noreturn]] void fail(const std::string& what);
    void feed();
    bool waitUntilWritable() const;
    void stopFeeding();
    int stop();
    std::string lastMessage() const;

    std::string path_;
    std::string shownAs_;
    std::size_t frameBytes_;
    int pipe_ = -1;
    pid_t child_ = -1;
    int childFd_ = -1;               ///< a pidfd: readable once ffmpeg has exited
    std::FILE* messages_ = nullptr;  ///< ffmpeg's standard error, kept for the report

    // The pipe is fed by a thread of its own, one frame behind the caller, so that the next
    // frame is drawn while ffmpeg takes in the last one.
    std::thread feeder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint8_t> slot_;  ///< the frame on its way into the pipe
    bool full_ = false;               ///< slot_ holds a frame not yet written
    bool closing_ = false;
    int writeError_ = 0;              ///< errno of the write that failed; 0 while all is well
};

/// The table's writers for .mp4 and .gif.
std::unique_ptr<FrameSink> makeMp4Sink(std::unique_ptr<PendingOutput> output);
std::unique_ptr<FrameSink> makeGifSink(std::unique_ptr<PendingOutput> output);

}  // namespace spring::host
