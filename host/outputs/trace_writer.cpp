#include "host/outputs/trace_writer.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/base/resources.h"
#include "host/frames/provenance.h"
#include "host/commit/checked_file.h"

namespace spring::host {

namespace {

/// Rows a batch gathers before the thread takes it: a few hundred KB of text, one write.
constexpr std::size_t batchRows = 4096;
/// Texts the thread keeps, by the top knownBits of a hash: some 40 KB, within the first caches.
constexpr int knownBits = 10;
constexpr std::size_t knownCount = std::size_t{1} << knownBits;

/// A trace's first line, as written and as read back.
constexpr char header[] = "frame,time,particle,px,py,pz,vx,vy,vz,mx,my,mz\n";

}  // namespace

TraceWriter::TraceWriter(const std::string& path, const std::string& shownAs) : shownAs_(shownAs) {
    // The batches are written whole, each in one call, and the thread's errno kept with them.
    file_ = std::make_unique<CheckedFile>(path, shownAs_);
    file_->write(header, sizeof header - 1);
    written_ = static_cast<off_t>(file_->written());
    thread_ = startThread("writing '" + shownAs_ + "'", &TraceWriter::run, this);
}

TraceWriter::~TraceWriter() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
            full_ = false;  // dropped: the output is abandoned
        }
        changed_.notify_all();
        thread_.join();
    }
}

void TraceWriter::write(std::size_t frame, double time, const ParticleSnapshot& snapshot) {
    const auto count = static_cast<std::size_t>(snapshot.count);
    filling_.frames.push_back({frame, time, snapshot.count});
    for (std::size_t i = 0; i < count; ++i) {
        filling_.numbers.insert(filling_.numbers.end(), &snapshot.state[6 * i], &snapshot.state[6 * i] + 6);
        filling_.numbers.insert(filling_.numbers.end(), &snapshot.placed[3 * i], &snapshot.placed[3 * i] + 3);
    }
    if (filling_.numbers.size() >= 9 * batchRows) hand(false);
}

void TraceWriter::hand(bool last) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !full_; });
        std::swap(filling_, handed_);
        full_ = true;
        closing_ = last;
    }
    changed_.notify_all();
    filling_.clear();
}

void TraceWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return full_ || closing_; });
        if (!full_) return;
        std::swap(handed_, working_);
        full_ = false;
        const bool last = closing_;
        lock.unlock();
        changed_.notify_all();
        format(working_);
        file_->write(text_.data(), text_.size());  // a failure is kept for close()
        // The disk starts on the batch now, so that the flush before the output takes its
        // name finds little left to write.
        sync_file_range(file_->descriptor(), written_, static_cast<off_t>(text_.size()), SYNC_FILE_RANGE_WRITE);
        written_ += static_cast<off_t>(text_.size());
        lock.lock();
        if (last) return;
    }
}

void TraceWriter::format(const Batch& batch) {
    // 12 numbers of at most 32 characters and their separators, per row.
    constexpr std::size_t rowRoom = 12 * 33 + 1;
    text_.resize(rowRoom * batch.numbers.size() / 9);
    known_.resize(knownCount);
    char* out = text_.data();
    const double* number = batch.numbers.data();
    for (const Batch::Frame& frame : batch.frames) {
        // "frame,time," is the same on every row of a frame.
        char lead[2 * 33];
        char* leadEnd = std::to_chars(lead, lead + 32, frame.index).ptr;
        *leadEnd++ = ',';
        leadEnd = appendShortest(leadEnd, frame.time);
        *leadEnd++ = ',';
        const auto leadSize = static_cast<std::size_t>(leadEnd - lead);
        for (std::int32_t i = 0; i < frame.count; ++i) {
            std::memcpy(out, lead, leadSize);
            out = std::to_chars(out + leadSize, out + leadSize + 32, i).ptr;
            for (std::size_t k = 0; k < 9; ++k) {
                *out++ = ',';
                const double value = *number++;
                std::uint64_t bits;
                std::memcpy(&bits, &value, sizeof bits);
                Known& known = known_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - knownBits)];
                if (known.length == 0 || known.bits != bits) {
                    const char* end = appendShortest(known.text, value);
                    known.bits = bits;
                    known.length = static_cast<std::uint8_t>(end - known.text);
                }
                // Whole: a row's room is far more than its texts need.
                std::memcpy(out, known.text, sizeof known.text);
                out += known.length;
            }
            *out++ = '\n';
        }
    }
    text_.resize(static_cast<std::size_t>(out - text_.data()));
}

void TraceWriter::close() {
    hand(true);
    thread_.join();
    file_->close();
}

namespace {

/// Its provenance goes beside it (its companion): readers take the first line for the header.
class TraceSink final : public FrameSink {
public:
    using FrameSink::FrameSink;
    void begin(const ShotDescription& shot) override {
        writer_.emplace(output().temporary(), path());
        provenance_ = shot.provenance;
    }
    void frame(const Frame& frame) override {
        writer_->write(frame.index, frame.time, *frame.particles);
        provenance_.digests.push_back(frame.digest);
    }
    void end() override {
        writer_->close();
        if (companions()) writeProvenanceFile(companion(0), provenance_);
    }

private:
    std::optional<TraceWriter> writer_;
    Provenance provenance_;
};

/// The fields of a row from `at`, up to the end of its line; false for a row that is not
/// frame, time, particle and nine numbers.
bool readRow(const char*& at, const char* end, double (&numbers)[9], std::size_t& frame, std::size_t& particle) {
    const auto whole = [&](std::size_t& value) {
        const auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc() || next == end || *next != ',') return false;
        at = next + 1;
        return true;
    };
    double time = 0.0;
    if (!whole(frame)) return false;
    auto [afterTime, timeError] = std::from_chars(at, end, time);
    if (timeError != std::errc() || afterTime == end || *afterTime != ',') return false;
    at = afterTime + 1;
    if (!whole(particle)) return false;
    for (int k = 0; k < 9; ++k) {
        const auto [next, error] = std::from_chars(at, end, numbers[k]);
        const char expected = k < 8 ? ',' : '\n';
        if (error != std::errc() || next == end || *next != expected) return false;
        at = next + 1;
    }
    return true;
}

}  // namespace

std::unique_ptr<FrameSink> makeTraceSink(std::unique_ptr<PendingOutput> output) {
    return std::make_unique<TraceSink>(std::move(output));
}

CacheReading readTrace(const std::string& path) {
    CacheReading reading;
    readSideProvenance(path, reading);
    if (!reading.provenance) return reading;
    const std::string text = readInputFile(path, std::size_t{1} << 40, "'" + path + "'");
    if (text.compare(0, sizeof header - 1, header) != 0)
        throw HostError("'" + path + "': not a trace (its first line is not " +
                        std::string(header, sizeof header - 2) + ")");
    using Q = CacheReading::Quantity;
    reading.columns = {{Q::ballPosition, "px,py,pz", false, {}}, {Q::ballVelocity, "vx,vy,vz", false, {}},
                       {Q::position, "mx,my,mz", false, {}}};
    const char* at = text.data() + sizeof header - 1;
    const char* end = text.data() + text.size();
    for (std::size_t row = 0; at != end; ++row) {
        double numbers[9];
        std::size_t frame = 0, particle = 0;
        if (!readRow(at, end, numbers, frame, particle))
            throw HostError("'" + path + "': row " + std::to_string(row + 1) + " is not frame, time, particle and nine numbers");
        // The particles of a frame come in order; the first frame tells how many there are.
        if (frame == 0) reading.particles = std::max(reading.particles, particle + 1);
        if (reading.particles == 0 || frame != row / reading.particles || particle != row % reading.particles)
            throw HostError("'" + path + "': row " + std::to_string(row + 1) + " is frame " + std::to_string(frame) +
                            ", particle " + std::to_string(particle) + ", out of order");
        for (int k = 0; k < 9; ++k) reading.columns[static_cast<std::size_t>(k / 3)].values.push_back(numbers[k]);
        reading.frames = frame + 1;
    }
    return reading;
}

}  // namespace spring::host
