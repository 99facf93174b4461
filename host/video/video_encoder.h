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

#include "host/frames/frame_sink.h"
#include "host/video/yuv_converter.h"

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
    /// `converters`: threads converting an MP4's BGRA frames, 0 for the encoder's own choice
    /// (two with cores to spare, else one). Throws HostError when ffmpeg cannot be started.
    VideoEncoder(const std::string& path, Format format, int width, int height, double fps, VideoQuality quality,
                 const std::string& shownAs, Input input = Input::bgra, int threads = 0, int converters = 0);
    /// x264's preset for a quality: "veryfast", ...
    static const char* presetOf(VideoQuality quality);
    /// x264's constant quality (-crf) for it: "18", ...
    static const char* constantQualityOf(VideoQuality quality);
    /// The ffmpeg command that encodes `path`, reading raw frames from `source` (standard
    /// input for "-"): BGRA for a GIF, YUV 4:2:0 for an MP4.
    static std::vector<std::string> command(const std::string& path, Format format, int width, int height, double fps,
                                            VideoQuality quality, int threads = 0, const std::string& source = "-");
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
    void feed(std::size_t worker);
    bool waitUntilWritable() const;
    void stopFeeding();
    /// Ends ffmpeg, the workers and every descriptor, leaving the output unfinished.
    void abandon();
    int stop();
    std::string lastMessage() const;

    std::string path_;
    std::string shownAs_;
    Format format_;
    std::size_t frameBytes_;
    int pipe_ = -1;
    pid_t child_ = -1;
    int childFd_ = -1;               ///< a pidfd: readable once ffmpeg has exited
    std::FILE* messages_ = nullptr;  ///< ffmpeg's standard error, kept for the report

    // The pipe is fed by threads of their own, so that the next frame is drawn, and copied in,
    // while ffmpeg takes in the last one. An MP4's frames are converted by one thread, or by
    // two taking alternate frames where there are cores to spare: converting takes about as
    // long as x264 encoding. Each frame is converted whole by one converter, so its planes are
    // ffmpeg's; the frames reach the pipe in order, each written by the thread that
    // converted it once the frame before it is in.
    std::vector<std::unique_ptr<YuvConverter>> converters_;  ///< MP4 from BGRA only; one a worker
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<std::uint8_t>> slots_;  ///< the frames as handed over, in turn
    std::vector<bool> released_;  ///< by slot: its frame is converted, the slot free again
    std::size_t handed_ = 0;      ///< frames the caller has handed over
    std::size_t free_ = 0;        ///< frames whose slots are free again, counted from the first
    std::size_t written_ = 0;     ///< frames in the pipe
    bool closing_ = false;
    int writeError_ = 0;              ///< errno of the write that failed; 0 while all is well
};

/// The table's writers for .mp4 and .gif.
std::unique_ptr<FrameSink> makeMp4Sink(std::unique_ptr<PendingOutput> output);
std::unique_ptr<FrameSink> makeGifSink(std::unique_ptr<PendingOutput> output);

}  // namespace spring::host
