#include "host/video/video_encoder.h"

#include <fcntl.h>
#include <memory>
#include <sys/uio.h>
#include <signal.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "host/base/cores.h"
#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/base/resources.h"
#include "host/commit/checked_file.h"
#include "host/commit/output_check.h"
#include "host/signals/child_process.h"
#include "host/signals/emergency.h"
#include "host/signals/interrupt.h"

extern char** environ;

namespace spring::host {

namespace {

// Large enough to hold a good part of a frame, so that ffmpeg and the host overlap.
constexpr int pipeCapacity = 1 << 20;

}  // namespace

const char* VideoEncoder::presetOf(VideoQuality quality) {
    // Each quality is what its name says, each faster than the next at a small loss of detail
    // (BENCHMARKS.md, the qualities); high, x264's default preset, gives the videos of old byte for
    // byte.
    switch (quality) {
        case VideoQuality::draft: return "superfast";
        case VideoQuality::normal: return "veryfast";
        case VideoQuality::high: return "medium";
    }
    return "medium";
}

const char* VideoEncoder::constantQualityOf(VideoQuality quality) {
    // At the same constant quality superfast spends far more bits than veryfast, which makes
    // it better than normal, not a draft; at 23 it is a little below normal (BENCHMARKS.md).
    return quality == VideoQuality::draft ? "23" : "18";
}

std::vector<std::string> VideoEncoder::command(const std::string& path, Format format, int width, int height, double fps,
                                               VideoQuality quality, int threads, const std::string& source) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string rate = shortest(fps);
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    // A queue of a few frames gives the pipe a thread of its own in ffmpeg: read on its main
    // thread, between x264's calls, a large grid's frames bounded the encoder at half its speed.
    // On a few cores that thread only competes with the drawing (BENCHMARKS.md, render).
    if (coresToSpare())
        for (const char* a : {"-thread_queue_size", "4"}) args.emplace_back(a);
    args.emplace_back("-f");
    args.emplace_back("rawvideo");
    if (format == Format::mp4) {
        for (const char* a : {"-pix_fmt", "yuv420p", "-s", size.c_str(), "-r", rate.c_str(), "-i", source.c_str(), "-c:v",
                              "libx264", "-preset", presetOf(quality), "-pix_fmt", "yuv420p", "-crf", constantQualityOf(quality),
                              "-f", "mp4"})
            args.emplace_back(a);
        if (threads > 0) {
            args.emplace_back("-threads");
            args.emplace_back(std::to_string(threads));
        }
    } else {
        // OpenGL's rows run bottom-up, hence the vflip.
        for (const char* a : {"-pix_fmt", "bgra", "-s", size.c_str(), "-r", rate.c_str(), "-i", source.c_str(),
                              "-filter_complex", "vflip,split[a][b];[a]palettegen[p];[b][p]paletteuse", "-f", "gif"})
            args.emplace_back(a);
    }
    args.push_back(path);
    return args;
}

VideoEncoder::VideoEncoder(const std::string& path, Format format, int width, int height, double fps,
                           VideoQuality quality, const std::string& shownAs, Input input, int threads, int converters)
    : path_(path), shownAs_(shownAs), format_(format),
      frameBytes_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * (input == Input::bgra ? 4 : 3) /
                  (input == Input::bgra ? 1 : 2)) {
    if (input != Input::bgra && format != Format::mp4) throw HostError("a GIF is encoded from BGRA frames");
    // An MP4's frames arrive converted, the right way up: ffmpeg's own conversion is the most
    // part of its work that x264's threads do not share.
    if (format == Format::mp4 && input == Input::bgra)
        for (int k = converters > 0 ? converters : (coresToSpare() ? 2 : 1); k > 0; --k)
            converters_.push_back(std::make_unique<YuvConverter>(width, height));
    std::vector<std::string> args = command(path, format, width, height, fps, quality, threads);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    messages_ = scratchFile();
    if (!messages_) throw HostError(withErrno("cannot encode '" + shownAs_ + "': no temporary file", errno));
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::fclose(messages_);
        throw HostError(withErrno("cannot encode '" + shownAs_ + "': pipe", errno));
    }
    fcntl(fds[1], F_SETPIPE_SZ, pipeCapacity);  // a smaller pipe only costs speed
    fcntl(fds[1], F_SETFL, O_NONBLOCK);          // the feeder waits in poll(), where a stop reaches it

    const int error = spawnChild(child_, argv.data(), environ, true, {fds[0], -1, fileno(messages_)});
    close(fds[0]);
    if (error != 0) {
        close(fds[1]);
        std::fclose(messages_);
        child_ = -1;
        throw HostError(withErrno("cannot run 'ffmpeg' to encode '" + shownAs_ + "'", error) +
                        (error == EAGAIN ? " (a limit on processes, ulimit -u, or on memory, ulimit -v)"
                                         : " (is ffmpeg installed and on PATH?)"));
    }
    pipe_ = fds[1];
    childFd_ = static_cast<int>(syscall(SYS_pidfd_open, child_, 0));  // -1 on kernels before 5.3
    // A slot for each worker's frame and one for the caller to fill meanwhile; frames that go
    // into the pipe as they are also keep theirs until a pipe's worth has gone in after them.
    const std::size_t workers = std::max<std::size_t>(converters_.size(), 1);
    const int capacity = fcntl(pipe_, F_GETPIPE_SZ);
    pipeBytes_ = capacity > 0 ? static_cast<std::size_t>(capacity) : pipeCapacity;
    const std::size_t inPipe = converters_.empty() ? (pipeBytes_ + frameBytes_ - 1) / frameBytes_ : 0;
    const std::size_t slots = workers + 1 + inPipe;
    inPlace_ = input == Input::yuv420pInPlace;
    if (!inPlace_) slots_.assign(slots, std::vector<std::uint8_t>(frameBytes_));
    frames_.assign(slots, nullptr);
    for (std::size_t k = 0; k < slots_.size(); ++k) frames_[k] = slots_[k].data();
    released_.assign(slots, false);
    try {
        for (std::size_t k = 0; k < workers; ++k)
            workers_.push_back(startThread("feeding ffmpeg '" + shownAs_ + "'", &VideoEncoder::feed, this, k));
    } catch (...) {
        abandon();
        throw;
    }
}

VideoEncoder::~VideoEncoder() { abandon(); }

void VideoEncoder::abandon() {
    // Unfinished, its output is not wanted: SIGKILL ends even a stopped ffmpeg at once.
    if (child_ > 0) kill(child_, SIGKILL);
    stopFeeding();
    if (pipe_ >= 0) close(pipe_);
    if (child_ > 0) {
        while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
        }
        emergency::removeChild(child_);
    }
    if (childFd_ >= 0) close(childFd_);
    if (messages_) std::fclose(messages_);
}

std::size_t VideoEncoder::heldFrames() const { return frames_.size(); }

std::size_t VideoEncoder::waitForSlot(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return handed_ - free_ < frames_.size() || writeError_ != 0; });
    if (writeError_ != 0) {
        lock.unlock();
        throwIfInterrupted();
        fail(writeError_ == ENOMEM ? "no memory to convert a frame" : "ffmpeg stopped reading");
    }
    return handed_ % frames_.size();
}

std::uint8_t* VideoEncoder::nextSlot() {
    if (inPlace_) return nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    return slots_[waitForSlot(lock)].data();
}

void VideoEncoder::write(const std::uint8_t* bgra) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The workers leave this slot alone until it is handed over.
    const std::size_t slot = waitForSlot(lock);
    lock.unlock();
    if (inPlace_)
        frames_[slot] = bgra;
    else if (bgra != slots_[slot].data())
        std::memcpy(slots_[slot].data(), bgra, frameBytes_);
    lock.lock();
    ++handed_;
    changed_.notify_all();
}

void VideoEncoder::feed(std::size_t worker) {
    const std::size_t workers = std::max<std::size_t>(converters_.size(), 1);
    YuvConverter* converter = converters_.empty() ? nullptr : converters_[worker].get();
    // Frame k's slot is free again; the caller reuses the slots in order.
    const auto release = [this](std::size_t k) {
        released_[k % frames_.size()] = true;
        while (released_[free_ % frames_.size()]) released_[free_++ % frames_.size()] = false;
        changed_.notify_all();
    };
    // A frame that needs no conversion goes into the pipe as it is (vmsplice): the pipe refers
    // to its slot's pages and ffmpeg copies out of them, so the host copies nothing into the
    // kernel (a wedge's grid is 12 MB a frame). The slot stays as it is until ffmpeg has read
    // it all, which it has once a pipe's worth has gone in after it: those frames, and the
    // bytes put in when each was in.
    std::deque<std::pair<std::size_t, std::size_t>> unread;
    std::size_t put = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (std::size_t k = worker;; k += workers) {
        changed_.wait(lock, [&] { return handed_ > k || closing_ || writeError_ != 0; });
        if (handed_ <= k || writeError_ != 0) return;
        lock.unlock();  // the caller leaves a handed slot alone until it is released
        const std::uint8_t* data = frames_[k % frames_.size()];
        std::size_t bytes = frameBytes_;
        if (converter) {
            data = converter->convert(data);
            bytes = converter->frameBytes();
        }
        lock.lock();
        if (converter) release(k);  // the caller may fill the slot while the planes are written
        if (!data) writeError_ = ENOMEM;
        changed_.wait(lock, [&] { return written_ == k || writeError_ != 0; });
        if (writeError_ != 0) {
            changed_.notify_all();
            return;
        }
        lock.unlock();
        int error = 0;
        for (std::size_t done = 0; done < bytes && error == 0;) {
            iovec rest = {const_cast<std::uint8_t*>(data) + done, bytes - done};  // only read
            const ssize_t n = converter ? ::write(pipe_, rest.iov_base, rest.iov_len)
                                        : vmsplice(pipe_, &rest, 1, SPLICE_F_NONBLOCK);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno == EAGAIN)
                error = waitUntilWritable() ? 0 : ECANCELED;
            else if (n < 0 && errno != EINTR)
                error = errno;
            else if (n == 0)
                error = EPIPE;
        }
        lock.lock();
        if (!converter) {
            put += bytes;
            unread.emplace_back(k, put);
            for (; !unread.empty() && put - unread.front().second >= pipeBytes_; unread.pop_front())
                release(unread.front().first);
        }
        if (error != 0) writeError_ = error;
        else written_ = k + 1;
        changed_.notify_all();
        if (error != 0) return;
    }
}

bool VideoEncoder::waitUntilWritable() const {
    pollfd waits[2] = {{pipe_, POLLOUT, 0}, {stopDescriptor(), POLLIN, 0}};
    while (poll(waits, 2, -1) < 0 && errno == EINTR) {
    }
    return (waits[1].revents & POLLIN) == 0;  // a closed pipe shows in the next write
}

void VideoEncoder::stopFeeding() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        if (worker.joinable()) worker.join();
    workers_.clear();
}

void VideoEncoder::finish() {
    {
        // The last frame into the pipe first.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return written_ == handed_ || writeError_ != 0; });
    }
    stopFeeding();
    throwIfInterrupted();
    if (writeError_ != 0) fail(writeError_ == ENOMEM ? "no memory to convert a frame" : "ffmpeg stopped reading");
    const int status = stop();
    if (WIFSIGNALED(status))  // SIGXFSZ, say: a file-size limit ends ffmpeg, not the host
        fail("ffmpeg was ended by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) +
             ")");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("ffmpeg failed");
    // An ffmpeg that reports success must also have written something, and a whole video:
    // it exits 0 with an MP4 cut short by a full disk.
    struct stat st;
    if (stat(path_.c_str(), &st) != 0 || st.st_size == 0) fail("ffmpeg exited without writing anything");
    const std::string problem = format_ == Format::mp4 ? mp4Problem(path_, handed_) : gifProblem(path_, handed_);
    if (!problem.empty()) fail("ffmpeg exited 0, but " + problem);
}

int VideoEncoder::stop() {
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    // Not a blocking waitpid: a stop must reach this wait too (a GIF's palette pass is long).
    int status = 0;
    while (child_ > 0) {
        const pid_t done = waitpid(child_, &status, WNOHANG);
        if (done == child_ || (done < 0 && errno != EINTR)) break;
        pollfd waits[2] = {{childFd_, POLLIN, 0}, {stopDescriptor(), POLLIN, 0}};
        if (poll(waits, 2, childFd_ >= 0 ? -1 : 20) < 0 && errno != EINTR) break;
        throwIfInterrupted();  // the destructor ends ffmpeg
    }
    emergency::removeChild(child_);
    child_ = -1;
    return status;
}

void VideoEncoder::fail(const std::string& what) {
    if (child_ > 0) stop();
    // ffmpeg names the file it wrote, the temporary; the user knows it by its own name.
    std::string message = lastMessage();
    for (std::size_t at; !path_.empty() && (at = message.find(path_)) != std::string::npos;)
        message.replace(at, path_.size(), shownAs_);
    if (message.empty()) message = lowSpaceNote(path_);
    throw HostError("cannot encode '" + shownAs_ + "': " + what + (message.empty() ? "" : ": " + message));
}

std::string VideoEncoder::lastMessage() const {
    // ffmpeg's last line says why it gave up; the rest would break the one-line report.
    std::string text, line;
    std::rewind(messages_);
    int c;
    while ((c = std::fgetc(messages_)) != EOF) {
        if (c == '\n') {
            if (!line.empty()) text = line;
            line.clear();
        } else if (c != '\r') {
            line += static_cast<char>(c);
        }
    }
    return line.empty() ? text : line;
}

namespace {

// A GIF's frame delays are whole centiseconds, and players show a delay under 2 as 10:
// above 50 frames a second a GIF can only keep time with frames left out.
constexpr double fastestGifRate = 50.0;

class VideoSink final : public FrameSink {
public:
    VideoSink(std::unique_ptr<PendingOutput> output, VideoEncoder::Format format)
        : FrameSink(std::move(output)), format_(format) {}
    void prepare(const ShotDescription& shot) override {
        // ffmpeg starts while the render sets up its drawing.
        rate_ = shot.fps;
        fps_ = shot.fps;
        if (format_ == VideoEncoder::Format::gif && shot.fps > fastestGifRate) rate_ = fastestGifRate;
        width_ = static_cast<std::size_t>(shot.width);
        encoder_ = std::make_unique<VideoEncoder>(output().temporary(), format_, shot.width, shot.height, rate_,
                                                  shot.quality, path());
    }
    void begin(const ShotDescription& shot) override {
        if (rate_ == fps_) return;
        const std::size_t kept = shot.frames == 0 ? 0 : slot(shot.frames - 1) + 1;
        note("'" + path() + "' plays at " + shortest(rate_) + " frames a second, the fastest a GIF shows: " +
             std::to_string(shot.frames - kept) + " of its " + std::to_string(shot.frames) +
             " frames are left out, evenly spread");
    }
    void frame(const Frame& frame) override {
        if (!shown(frame.index)) return;
        encoder_->write(frame.bgra);
    }
    PixelPlace place(std::size_t n) override {
        // Read straight into the encoder's next slot.
        if (!shown(n)) return {};
        return {encoder_->nextSlot(), 4 * width_};
    }
    void end() override { encoder_->finish(); }

private:
    /// Frame n is shown at n / fps; a slower GIF shows the first frame of each of its slots.
    bool shown(std::size_t n) const { return rate_ == fps_ || n == 0 || slot(n) != slot(n - 1); }
    /// The output frame whose time span holds frame n's time.
    std::size_t slot(std::size_t n) const {
        return static_cast<std::size_t>(std::floor(static_cast<double>(n) * rate_ / fps_));
    }

    VideoEncoder::Format format_;
    double fps_ = 0.0, rate_ = 0.0;  ///< the shot's frame rate and the one written
    std::size_t width_ = 0;
    std::unique_ptr<VideoEncoder> encoder_;  ///< goes before the temporary it writes
};

}  // namespace

std::unique_ptr<FrameSink> makeMp4Sink(std::unique_ptr<PendingOutput> output) {
    return std::make_unique<VideoSink>(std::move(output), VideoEncoder::Format::mp4);
}

std::unique_ptr<FrameSink> makeGifSink(std::unique_ptr<PendingOutput> output) {
    return std::make_unique<VideoSink>(std::move(output), VideoEncoder::Format::gif);
}

}  // namespace spring::host
