#pragma once
// MP4 and GIF through ffmpeg: raw frames piped to its standard input, BGRA for a GIF and,
// for an MP4, the YUV 4:2:0 that ffmpeg would have made of them (yuv_converter.h), converted
// here on the thread that feeds the pipe. ffmpeg is started without a shell, the output
// path passed as one argument.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/outputs/frame_sink.h"
#include "host/outputs/yuv_converter.h"

namespace spring::host {

class VideoEncoder {
public:
    enum class Format { mp4, gif };
    /// What write() takes: BGRA, or for an MP4 the YUV 4:2:0 planes already converted
    /// (YuvConverter::frameBytes() bytes), by a caller that converts faster than one thread.
    enum class Input { bgra, yuv420p };

    /// Starts ffmpeg writing `path` in `format` from width x height frames at `fps`
    /// (an MP4's width and height even). `shownAs` is the name the user gave, for messages.
    /// `threads`: an MP4's x264 threads, 0 for x264's own choice (one and a half a core).
    /// Throws HostError when ffmpeg cannot be started.
    VideoEncoder(const std::string& path, Format format, int width, int height, double fps, VideoQuality quality,
                 const std::string& shownAs, Input input = Input::bgra, int threads = 0);
    /// x264's preset for a quality: "veryfast", ...
    static const char* presetOf(VideoQuality quality);
    /// An unfinished encoder stops ffmpeg and waits for it.
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    /// Hands one frame, width x height x 4 bytes of BGRA with the rows bottom-up as OpenGL
    /// reads them, to ffmpeg: copies it and returns once the frame two before it is taken (an
    /// MP4's converted, a GIF's or converted planes' in the pipe).
    /// Throws HostError if ffmpeg has gone, with its last message.
    void write(const std::uint8_t* bgra);
    /// Ends the stream and waits for ffmpeg; throws HostError unless it succeeded and the
    /// file it wrote is a whole video of the frames handed over (output_check.h),
    /// Interrupted when a stop is asked for meanwhile.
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
    Format format_;
    std::size_t frameBytes_;
    std::unique_ptr<YuvConverter> converter_;  ///< MP4 only
    int pipe_ = -1;
    pid_t child_ = -1;
    int childFd_ = -1;               ///< a pidfd: readable once ffmpeg has exited
    std::FILE* messages_ = nullptr;  ///< ffmpeg's standard error, kept for the report

    // The pipe is fed by a thread of its own, up to two frames behind the caller, so that the
    // next frame is drawn, and copied in, while ffmpeg takes in the last one.
    static constexpr std::size_t slots = 2;
    std::thread feeder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint8_t> slots_[slots];  ///< the frames as handed over, in turn
    std::size_t handed_ = 0;  ///< frames the caller has handed over
    std::size_t taken_ = 0;   ///< frames the feeder is done with (converted, or in the pipe)
    bool closing_ = false;
    int writeError_ = 0;              ///< errno of the write that failed; 0 while all is well
};

/// The table's writers for .mp4 and .gif.
std::unique_ptr<FrameSink> makeMp4Sink(std::unique_ptr<PendingOutput> output);
std::unique_ptr<FrameSink> makeGifSink(std::unique_ptr<PendingOutput> output);

}  // namespace spring::host
