/*
 * Writes a particle cache sample by sample and reads it back with strict checks. The sink opens a
 * Pc2Writer on the output's temporary path in begin, passes it each frame and collects that
 * frame's digest, then in end closes it and writes the provenance. The writer puts the sample
 * count in the header before it has any samples, so close compares that promise with what was
 * written. readPc2 goes the other way, from the provenance beside the file to its header, then its
 * size, then its values.
 */
#include "host/outputs/pc2_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "host/base/host_error.h"
#include "host/commit/checked_file.h"
#include "host/commit/output_check.h"
#include "host/frames/provenance.h"

namespace spring::host {

// Header fields and samples go out as the bytes they have in memory, with no conversion, so both
// assertions must hold for the layout to be right.
static_assert(sizeof(float) == 4, "PC2 stores IEEE single precision");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "PC2 is little-endian; so is this host");

Pc2Writer::Pc2Writer(const std::string& path, std::int32_t points, std::int32_t samples,
                     const std::string& shownAs, float startFrame)
    : shownAs_(shownAs), points_(points), samples_(samples), sample_(3 * static_cast<std::size_t>(points)) {
    checked_ = std::make_unique<CheckedFile>(path, shownAs_);
    file_ = checked_->stream();
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);  // few, large writes
    unsigned char header[32];
    const std::int32_t version = 1;
    const float sampleRate = 1.0f;  // one sample per frame
    // The literal has 11 characters; the 12th byte copied is its terminating zero, which readPc2
    // compares too. Five 4-byte fields follow from offset 12, filling the 32 bytes exactly.
    std::memcpy(header, "POINTCACHE2", 12);
    std::memcpy(header + 12, &version, 4);
    std::memcpy(header + 16, &points, 4);
    std::memcpy(header + 20, &startFrame, 4);
    std::memcpy(header + 24, &sampleRate, 4);
    std::memcpy(header + 28, &samples, 4);
    std::fwrite(header, 1, sizeof header, file_);
}

Pc2Writer::~Pc2Writer() = default;

// Every sample has the same size whatever the snapshot holds: missing coordinates stay 0 and
// surplus ones are dropped. With 4 points, a snapshot of 9 values fills the first 9 of 12 floats
// and leaves the last point at the origin.
void Pc2Writer::write(const ParticleSnapshot& snapshot) {
    std::fill(sample_.begin(), sample_.end(), 0.0f);
    const std::size_t n = std::min(sample_.size(), snapshot.placed.size());
    for (std::size_t k = 0; k < n; ++k) sample_[k] = static_cast<float>(snapshot.placed[k]);
    std::fwrite(sample_.data(), sizeof(float), sample_.size(), file_);
    ++written_;
}

void Pc2Writer::close() {
    // The stream belongs to checked_ and ends with it, so the borrowed pointer is dropped first;
    // no write may follow.
    file_ = nullptr;
    checked_->close();
    if (written_ != samples_)
        throw HostError("'" + shownAs_ + "': " + std::to_string(written_) + " samples written, " +
                        std::to_string(samples_) + " announced");
}

namespace {

/// Its provenance goes beside it (its companion): the layout has no room for more.
class Pc2Sink final : public FrameSink {
public:
    using FrameSink::FrameSink;
    void begin(const ShotDescription& shot) override {
        writer_.emplace(output().temporary(), shot.particles, static_cast<std::int32_t>(shot.frames), path(),
                        static_cast<float>(shot.startFrame));
        provenance_ = shot.provenance;
    }
    void frame(const Frame& frame) override {
        requireFinitePoints(frame.particles->placed, frame.index, path(), "a PC2 file");
        writer_->write(*frame.particles);
        provenance_.digests.push_back(frame.digest);
    }
    void end() override {
        writer_->close();
        // Reached only when the writer's close did not throw, so a file with the wrong sample
        // count gets no provenance.
        if (companions()) writeProvenanceFile(companion(0), provenance_);
    }

private:
    std::optional<Pc2Writer> writer_;
    Provenance provenance_;
};

}  // namespace

std::unique_ptr<FrameSink> makePc2Sink(std::unique_ptr<PendingOutput> output) {
    return std::make_unique<Pc2Sink>(std::move(output));
}

CacheReading readPc2(const std::string& path) {
    CacheReading reading;
    readSideProvenance(path, reading);
    // Without provenance the cache itself is not opened, and the caller gets a reading with no
    // columns.
    if (!reading.provenance) return reading;
    const std::string bytes = readInputFile(path, std::size_t{1} << 40, "'" + path + "'");
    std::int32_t version = 0, points = 0, samples = 0;
    // A shorter file leaves the three fields at 0 and is refused by the size test below.
    if (bytes.size() >= 32) {
        std::memcpy(&version, bytes.data() + 12, 4);
        std::memcpy(&points, bytes.data() + 16, 4);
        std::memcpy(&samples, bytes.data() + 28, 4);
    }
    if (bytes.size() < 32 || bytes.compare(0, 12, std::string("POINTCACHE2\0", 12)) != 0 || version != 1 || points < 0 ||
        samples < 0)
        throw HostError("'" + path + "': not a PC2 file of version 1");
    // Divided rather than multiplied: a header's counts may be anything.
    const std::size_t sample = 12 * static_cast<std::size_t>(points);
    // The zero test comes first so that nothing is divided by 0. For 2 points a sample is 24
    // bytes, so 3 samples need 32 + 72 = 104 bytes.
    if ((sample == 0 ? bytes.size() != 32 || samples != 0
                     : (bytes.size() - 32) % sample != 0 || (bytes.size() - 32) / sample != static_cast<std::size_t>(samples)))
        throw HostError("'" + path + "': " + std::to_string(bytes.size()) + " bytes, not the " + std::to_string(samples) +
                        " samples of " + std::to_string(points) + " points its header promises");
    reading.frames = static_cast<std::size_t>(samples);
    reading.particles = static_cast<std::size_t>(points);
    CacheReading::Column column{CacheReading::Quantity::position, "points", true, {}};
    column.values.resize((bytes.size() - 32) / 4);
    for (std::size_t k = 0; k < column.values.size(); ++k) {
        float value;
        // Copied out rather than read through a cast pointer, as the bytes are not float objects.
        std::memcpy(&value, bytes.data() + 32 + 4 * k, 4);
        column.values[k] = value;
    }
    reading.columns.push_back(std::move(column));
    return reading;
}

}  // namespace spring::host
