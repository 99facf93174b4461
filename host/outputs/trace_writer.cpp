#include "host/outputs/trace_writer.h"

#include <cerrno>
#include <optional>

#include "host/host_error.h"
#include "host/number_format.h"

namespace spring::host {

TraceWriter::TraceWriter(const std::string& path, const std::string& shownAs) : shownAs_(shownAs) {
    file_ = std::fopen(path.c_str(), "we");
    if (!file_) throw HostError(withErrno("cannot write '" + shownAs_ + "'", errno));
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    std::fputs("frame,time,particle,px,py,pz,vx,vy,vz,mx,my,mz\n", file_);
}

TraceWriter::~TraceWriter() {
    if (file_) std::fclose(file_);
}

void TraceWriter::write(std::size_t frame, double time, const ParticleSnapshot& snapshot) {
    // 12 numbers of at most 32 characters and their separators, per row.
    const std::size_t rowRoom = 12 * 33 + 1;
    rows_.resize(rowRoom * static_cast<std::size_t>(snapshot.count));
    char* out = rows_.data();
    for (std::size_t i = 0; i < static_cast<std::size_t>(snapshot.count); ++i) {
        out = std::to_chars(out, out + 32, frame).ptr;
        *out++ = ',';
        out = appendShortest(out, time);
        *out++ = ',';
        out = std::to_chars(out, out + 32, i).ptr;
        for (std::size_t k = 0; k < 6; ++k) {
            *out++ = ',';
            out = appendShortest(out, snapshot.state[6 * i + k]);
        }
        for (std::size_t k = 0; k < 3; ++k) {
            *out++ = ',';
            out = appendShortest(out, snapshot.placed[3 * i + k]);
        }
        *out++ = '\n';
    }
    std::fwrite(rows_.data(), 1, static_cast<std::size_t>(out - rows_.data()), file_);
}

void TraceWriter::close() {
    const bool failed = std::ferror(file_) != 0;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (failed || closed != 0) throw HostError(withErrno("cannot write '" + shownAs_ + "'", errno));
}

namespace {

class TraceSink final : public FrameSink {
public:
    using FrameSink::FrameSink;
    void begin(const Shot&) override { writer_.emplace(output().temporary(), path()); }
    void frame(const Frame& frame) override { writer_->write(frame.index, frame.time, *frame.particles); }
    void end() override { writer_->close(); }

private:
    std::optional<TraceWriter> writer_;
};

}  // namespace

std::unique_ptr<FrameSink> makeTraceSink(std::unique_ptr<PendingOutput> output) {
    return std::make_unique<TraceSink>(std::move(output));
}

}  // namespace spring::host
