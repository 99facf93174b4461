/*
 * Finds out whether a finished video, animation or model is whole by walking its container format,
 * and returns the first thing wrong as a phrase for a message, or an empty string. The MP4 and GIF
 * walks open the file themselves and read it by offset through a small reader class; the glTF
 * check works on bytes already in memory. In each, a length found in the data is compared with the
 * room left before it is relied on, so a cut or garbled file ends in a phrase and not in a read
 * out of bounds. The last function stands apart: it looks at coordinates, not at a file, and
 * throws. No state is kept between calls.
 */
#include "host/commit/output_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "host/base/host_error.h"
#include "host/base/number_format.h"

namespace spring::host {

namespace {

/// A file read back through a descriptor of its own, by offset.
class ReadBack {
public:
    // The outcome is kept in problem_ instead of thrown, so callers must look at problem() before
    // they use size() or read(). O_NONBLOCK keeps the open of a fifo from waiting for a writer,
    // and O_NOFOLLOW makes a symbolic link fail the open.
    explicit ReadBack(const std::string& path) {
        fd_ = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        // A descriptor that opened but is not a regular file gets EINVAL as its reason, since
        // errno would then hold nothing that belongs to it.
        if (fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
        else problem_ = std::string("it cannot be read back: ") + std::strerror(fd_ < 0 ? errno : EINVAL);
    }
    ~ReadBack() {
        if (fd_ >= 0) close(fd_);
    }
    // The destructor closes the descriptor, so a copy would close the same one twice.
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;

    const std::string& problem() const { return problem_; }
    // The size as it was at opening; the walks measure every box and block against this one
    // number.
    std::uint64_t size() const { return size_; }

    /// `count` bytes at `offset`, or false when the file ends first or a read fails.
    bool read(std::uint64_t offset, void* out, std::size_t count) const {
        auto* bytes = static_cast<char*>(out);
        while (count > 0) {
            // pread may return fewer bytes than asked, so the loop goes on from where it stopped;
            // 0 means the end of the file and counts as failure. On false, `out` may be partly
            // filled.
            const ssize_t n = pread(fd_, bytes, count, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes += n, offset += static_cast<std::uint64_t>(n), count -= static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::string problem_;
};

// Each byte is widened before the shift, because as a plain int a first byte of 0x80 or more would
// run into the sign bit. Bytes 00 00 01 02 give 258.
std::uint32_t bigEndian32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint64_t bigEndian64(const unsigned char* p) {
    return std::uint64_t{bigEndian32(p)} << 32 | bigEndian32(p + 4);
}

std::uint32_t littleEndian32(const unsigned char* p) {
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// An MP4's moov of a long shot: a few bytes a frame.
constexpr std::uint64_t largestMoov = std::uint64_t{1} << 30;

/// A box of an MP4 and where its payload lies.
struct Box {
    std::string type;
    std::size_t begin = 0, end = 0;  ///< the payload
};

/// The first box of `type` inside `parent`, as far as its boxes are whole.
std::optional<Box> child(const std::string& bytes, const Box& parent, const char* type) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t at = parent.begin, end = parent.end; at < end;) {
        if (end - at < 8) return std::nullopt;
        std::uint64_t size = bigEndian32(p + at), header = 8;
        // A 32-bit size of 1 says that the real size follows the type as 64 bits, which makes the
        // header 16 bytes; a size of 0 says that the box reaches to the end of what holds it.
        if (size == 1) {
            if (end - at < 16) return std::nullopt;
            size = bigEndian64(p + at + 8), header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        // The size counts the header too, so a smaller one is malformed. Refusing it also
        // guarantees that `at` moves by at least 8 each round and the loop ends.
        if (size < header || size > end - at) return std::nullopt;
        if (bytes.compare(at + 4, 4, type) == 0)
            return Box{type, at + static_cast<std::size_t>(header), at + static_cast<std::size_t>(size)};
        at += static_cast<std::size_t>(size);
    }
    return std::nullopt;
}

}  // namespace

std::string mp4Problem(const std::string& path, std::size_t frames) {
    const ReadBack file(path);
    if (!file.problem().empty()) return file.problem();
    // The top-level boxes, each read by its header alone but 'moov', must fill the file.
    bool typed = false;
    // Payload bytes of all 'mdat' boxes together, later compared with what the samples add up to.
    std::uint64_t media = 0;
    std::string moov;
    for (std::uint64_t at = 0; at < file.size();) {
        unsigned char head[16];
        if (file.size() - at < 8 || !file.read(at, head, 8))
            return "it ends inside a box's header, " + std::to_string(file.size() - at) + " bytes before its end";
        // The size includes the header: an 'ftyp' box announcing 24 bytes at offset 0 has a
        // payload of 16, and the next box starts at 24. The special sizes 1 and 0 are read as in
        // child().
        std::uint64_t size = bigEndian32(head), header = 8;
        const std::string type(reinterpret_cast<const char*>(head + 4), 4);
        if (size == 1) {
            if (!file.read(at + 8, head + 8, 8)) return "it ends inside the header of its '" + type + "' box";
            size = bigEndian64(head + 8), header = 16;
        } else if (size == 0) {
            size = file.size() - at;
        }
        // Subtracting from the file's size, instead of adding `size` to `at`, keeps a huge 64-bit
        // size from wrapping round and passing.
        if (size < header || size > file.size() - at)
            return "its '" + type + "' box announces " + std::to_string(size) + " bytes, and the file ends " +
                   std::to_string(file.size() - at) + " bytes after its start";
        if (type == "ftyp") typed = true;
        if (type == "mdat") media += size - header;
        if (type == "moov") {
            // Tested before the resize, so that a garbled size cannot ask for an enormous
            // allocation.
            if (size - header > largestMoov) return "its 'moov' box is larger than any of a video of the host's";
            moov.resize(static_cast<std::size_t>(size - header));
            if (!file.read(at + header, moov.data(), moov.size())) return "its 'moov' box cannot be read back";
        }
        at += size;
    }
    if (!typed) return "it is not an MP4 (no 'ftyp' box)";
    if (moov.empty()) return "it is cut short: no 'moov' box, the index a player needs";

    // moov > trak > mdia > minf > stbl > stsz: one sample a frame, each inside the media data.
    const Box root{"moov", 0, moov.size()};
    // Only the first track is followed. A level that is not found leaves `box` empty, the
    // remaining steps are passed over, and the missing table is reported once below.
    std::optional<Box> box = child(moov, root, "trak");
    for (const char* type : {"mdia", "minf", "stbl"})
        if (box) box = child(moov, *box, type);
    const std::optional<Box> sizes = box ? child(moov, *box, "stsz") : std::nullopt;
    // The payload starts with 4 bytes of version and flags, then a common sample size and the
    // number of samples: 12 bytes before the first table entry.
    if (!sizes || sizes->end - sizes->begin < 12) return "its 'moov' box holds no table of samples";
    const auto* p = reinterpret_cast<const unsigned char*>(moov.data()) + sizes->begin;
    const std::uint32_t sampleSize = bigEndian32(p + 4), samples = bigEndian32(p + 8);
    if (samples != frames)
        return "it holds " + std::to_string(samples) + " frames of the " + std::to_string(frames) + " written";
    // A common size other than 0 holds for every sample and no table follows. With 0, each sample
    // has its own 4-byte entry: three entries of 100, 50 and 70 give a total of 220. The sum is
    // kept in 64 bits, as the product of two 32-bit numbers needs.
    std::uint64_t total = std::uint64_t{sampleSize} * samples;
    if (sampleSize == 0) {
        // Dividing the room by the entry size, instead of multiplying the count, leaves nothing to
        // overflow, and it must come before the loop that reads the entries.
        if ((sizes->end - sizes->begin - 12) / 4 < samples) return "its table of samples is cut short";
        for (std::uint32_t k = 0; k < samples; ++k) total += bigEndian32(p + 12 + 4 * std::size_t{k});
    }
    if (total > media)
        return "its frames take " + std::to_string(total) + " bytes, and its media data holds " + std::to_string(media);
    // Where the frames lie: every chunk inside the file.
    const bool wide = !child(moov, *box, "stco");
    // 'stco' holds 32-bit offsets and 'co64' 64-bit ones; both begin with 4 bytes of version and
    // flags and a 4-byte count, hence the 8. Offsets are measured from the start of the file, not
    // of the media data.
    if (const std::optional<Box> chunks = child(moov, *box, wide ? "co64" : "stco")) {
        const auto* c = reinterpret_cast<const unsigned char*>(moov.data()) + chunks->begin;
        const std::size_t entry = wide ? 8 : 4, room = chunks->end - chunks->begin;
        const std::uint32_t count = room >= 8 ? bigEndian32(c + 4) : 0;
        if (room < 8 || (room - 8) / entry < count) return "its table of chunks is cut short";
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint64_t offset = wide ? bigEndian64(c + 8 + entry * k) : bigEndian32(c + 8 + entry * k);
            if (offset >= file.size()) return "a chunk of its frames lies past the end of the file";
        }
    }
    return "";
}

std::string gifProblem(const std::string& path, std::size_t frames) {
    const ReadBack file(path);
    if (!file.problem().empty()) return file.problem();
    // Read in large pieces: a GIF is walked byte by byte through its blocks.
    std::vector<unsigned char> buffer(1 << 16);
    // `at` is the next byte to be read and only ever grows; `bufferAt` is the file offset of
    // buffer[0], and `held` is how many bytes of the buffer are valid.
    std::uint64_t bufferAt = 0, at = 0;
    std::size_t held = 0;
    bool ended = false;
    // Returns the next byte, or -1 at the end of the file or on a failed read. `ended` then stays
    // set, so the walk may call on and test it once a block is done.
    auto byte = [&]() -> int {
        if (at >= bufferAt + held) {
            bufferAt = at;
            // A skip may have carried `at` past the end of the file; the min keeps the subtraction
            // from wrapping, and nothing is left to read.
            const std::uint64_t left = file.size() - std::min(at, file.size());
            held = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
            if (held == 0 || !file.read(bufferAt, buffer.data(), held)) {
                held = 0;
                ended = true;
                return -1;
            }
        }
        return buffer[static_cast<std::size_t>(at++ - bufferAt)];
    };
    // Moves without reading or checking; an overshoot shows at the next byte() or in the
    // comparison of `at` with the file's size.
    auto skip = [&](std::uint64_t n) { at += n; };
    auto subBlocks = [&]() {  // data sub-blocks up to the empty one
        // Stops at the 0 that closes the chain as well as at the -1 of a file that ended; callers
        // tell the two apart by `ended`.
        for (int size; (size = byte()) > 0;) skip(static_cast<std::uint64_t>(size));
    };
    auto colourTable = [&](int packed) {
        // The top bit says that a table follows, and the low three bits n give 2^(n+1) colours of
        // 3 bytes: n = 7 skips 3 << 8 = 768 bytes.
        if (packed & 0x80) skip(3u << ((packed & 7) + 1));
    };

    unsigned char head[13];
    if (file.size() < sizeof head || !file.read(0, head, sizeof head))
        return "it is cut short before its first picture";
    if (std::memcmp(head, "GIF89a", 6) != 0 && std::memcmp(head, "GIF87a", 6) != 0) return "it is not a GIF";
    // The 13 bytes are the signature and the screen's description; the byte at 10 tells whether a
    // global colour table comes right after them.
    at = sizeof head;
    colourTable(head[10]);
    std::size_t pictures = 0;
    const auto cutShort = [&] {
        return "it is cut short after " + std::to_string(pictures) + " of its " + std::to_string(frames) + " pictures";
    };
    for (;;) {
        const int block = byte();
        if (block == 0x3B) break;  // the trailer
        if (block == 0x21) {
            byte();  // the extension's label
            subBlocks();
        } else if (block == 0x2C) {
            skip(8);  // left, top, width, height
            colourTable(byte());
            byte();  // the LZW code size
            subBlocks();
            // A picture counts only once its closing empty sub-block has been read, so one cut in
            // the middle is not among those reported.
            if (!ended) ++pictures;
        } else {
            // byte() has already moved past the unexpected byte, so its own offset is at - 1.
            return ended || at > file.size() ? cutShort()
                                             : "it holds a block it should not at byte " + std::to_string(at - 1);
        }
        if (ended || at > file.size()) return cutShort();
    }
    // `at` now stands just behind the trailer, which must be the file's last byte.
    if (at != file.size()) return "it goes on past its trailer";
    if (pictures != frames)
        return "it holds " + std::to_string(pictures) + " pictures of the " + std::to_string(frames) + " written";
    return "";
}

std::string glbProblem(const std::string& bytes, std::size_t keys) {
    using nlohmann::json;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // A 12-byte header and the 8-byte length and type of the first chunk; the fixed offsets read
    // below all lie within these 20 bytes.
    if (bytes.size() < 20) return "it is cut short before its first chunk";
    if (std::memcmp(p, "glTF", 4) != 0 || littleEndian32(p + 4) != 2) return "it is not a glTF 2 binary";
    if (littleEndian32(p + 8) != bytes.size())
        return "its header announces " + std::to_string(littleEndian32(p + 8)) + " bytes, and it holds " +
               std::to_string(bytes.size());
    const std::uint32_t jsonLength = littleEndian32(p + 12);
    if (std::memcmp(p + 16, "JSON", 4) != 0 || jsonLength > bytes.size() - 20) return "its JSON chunk is cut short";
    // The BIN chunk begins where the JSON one ends. When nothing follows, binLength stays 0, and
    // only a buffer of 0 bytes passes the check further down.
    std::size_t binAt = 20 + std::size_t{jsonLength}, binLength = 0;
    if (binAt < bytes.size()) {
        // The type is compared over four bytes, its closing NUL included.
        if (bytes.size() - binAt < 8 || std::memcmp(p + binAt + 4, "BIN\0", 4) != 0)
            return "its second chunk is not BIN";
        binLength = littleEndian32(p + binAt);
        if (binLength != bytes.size() - binAt - 8) return "its BIN chunk does not end where the file does";
    }
    json document;
    try {
        document = json::parse(bytes.begin() + 20, bytes.begin() + static_cast<std::ptrdiff_t>(binAt));
    } catch (const json::exception&) {
        return "its JSON chunk is not JSON";
    }
    // Members are fetched with at() and get(), which throw when one is missing or has the wrong
    // type; the single catch at the end turns all of these into one phrase.
    try {
        const std::uint64_t buffer = document.at("buffers").at(0).at("byteLength").get<std::uint64_t>();
        // The buffer may be shorter than its chunk, since glTF pads a chunk to a multiple of 4
        // bytes.
        if (buffer > binLength) return "its buffer holds " + std::to_string(buffer) + " bytes, the BIN chunk " +
                                        std::to_string(binLength);
        const json& views = document.at("bufferViews");
        for (const json& view : views) {
            const std::uint64_t offset = view.value("byteOffset", std::uint64_t{0});
            const std::uint64_t length = view.at("byteLength").get<std::uint64_t>();
            // The offset is tested first, so buffer - offset cannot wrap.
            if (view.at("buffer").get<int>() != 0 || offset > buffer || length > buffer - offset)
                return "a buffer view lies outside its buffer";
        }
        static const std::pair<const char*, std::uint64_t> components[] = {
            {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT2", 4}, {"MAT3", 9}, {"MAT4", 16}};
        const json& accessors = document.at("accessors");
        for (std::size_t k = 0; k < accessors.size(); ++k) {
            const json& a = accessors[k];
            // Numbers in one element; it stays 0 for a type not in the table, which is then
            // reported as malformed.
            std::uint64_t width = 0;
            for (const auto& [type, n] : components)
                if (a.at("type").get<std::string>() == type) width = n;
            // glTF's component types: 5126 float and 5125 uint32, 5123 uint16 and 5122 int16, else bytes.
            const int component = a.at("componentType").get<int>();
            const std::uint64_t bytesEach = component == 5126 || component == 5125   ? 4
                                            : component == 5123 || component == 5122 ? 2
                                                                                     : 1;
            const std::size_t index = a.at("bufferView").get<std::size_t>();
            if (width == 0 || index >= views.size()) return "accessor " + std::to_string(k) + " is malformed";
            const std::uint64_t length = views[index].at("byteLength").get<std::uint64_t>();
            const std::uint64_t count = a.at("count").get<std::uint64_t>();
            // Capping the offset at the view's length leaves 0 bytes of room for one that lies
            // beyond it, instead of a wrapped difference.
            const std::uint64_t offset = std::min(length, a.value("byteOffset", std::uint64_t{0}));
            // For a VEC3 of floats an element takes 3 * 4 = 12 bytes: a view of 120 bytes with an
            // offset of 24 has room for 96 / 12 = 8, so a count of 9 is refused.
            if (count > (length - offset) / (width * bytesEach))
                return "accessor " + std::to_string(k) + " runs past its buffer view";
            for (const char* bound : {"min", "max"})
                if (a.contains(bound))
                    for (const json& v : a[bound])
                        if (!v.is_number() || !std::isfinite(v.get<double>()))
                            return "accessor " + std::to_string(k) + "'s " + bound + " is not a finite number";
        }
        for (const json& animation : document.value("animations", json::array()))
            for (const json& sampler : animation.at("samplers")) {
                // `input` and `output` are indices of accessors, the keys' times and their values;
                // both must be in range before their counts are read, and both counts must equal
                // `keys`.
                const std::size_t input = sampler.at("input").get<std::size_t>();
                const std::size_t output = sampler.at("output").get<std::size_t>();
                if (input >= accessors.size() || output >= accessors.size() ||
                    accessors[input].at("count").get<std::uint64_t>() != keys ||
                    accessors[output].at("count").get<std::uint64_t>() != keys)
                    return "its animation does not hold the " + std::to_string(keys) + " keys written";
            }
    } catch (const json::exception&) {
        return "its JSON does not describe its buffers and accessors as glTF does";
    }
    return "";
}

// Stops at the first coordinate that will not do, and names the whole particle it belongs to.
void requireFinitePoints(const std::vector<double>& placed, std::size_t frame, const std::string& shownAs,
                         const char* format, bool asFloat) {
    for (std::size_t k = 0; k < placed.size(); ++k) {
        const double v = placed[k];
        // With asFloat the value is tested after narrowing: 1e39 is finite as a double but beyond
        // the largest float, about 3.4e38, and becomes infinite.
        if (std::isfinite(asFloat ? static_cast<double>(static_cast<float>(v)) : v)) continue;
        const std::size_t i = k / 3;
        std::string at;
        // Index 7 belongs to particle 2, whose coordinates are 6 to 8. They are shown as the
        // doubles given, not as narrowed; the second bound covers a list that ends within a
        // particle.
        for (std::size_t c = 3 * i; c < 3 * i + 3 && c < placed.size(); ++c)
            at += (at.empty() ? "" : ", ") + shortest(placed[c]);
        throw HostError("'" + shownAs + "': " + format + " holds finite " + (asFloat ? "32-bit " : "") +
                        "numbers, and particle " + std::to_string(i) + " at frame " + std::to_string(frame) +
                        " is at (" + at + ")");
    }
}

}  // namespace spring::host
