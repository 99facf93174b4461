#include "host/wedge/grid_tiler.h"

#include <fcntl.h>
#include <libyuv/convert_from_argb.h>
#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "host/base/cores.h"
#include "host/base/host_error.h"
#include "host/base/resources.h"
#include "host/outputs/contact_sheet.h"
#include "host/frames/png_file.h"
#include "host/signals/interrupt.h"
#include "host/wedge/label_text.h"

namespace spring::host {

namespace fs = std::filesystem;

namespace {

constexpr int tileScale = 4;  // a tile is the cell scaled down this far at most

constexpr int gap = 2;  // pixels between cells and around them, as on a contact sheet
constexpr std::uint8_t background[4] = {44, 40, 40, 255};  // BGRA
constexpr std::array<std::uint8_t, 4> failedColour{90, 90, 255, 255};

std::vector<TextLine> labelText(const GridCell& cell, bool failed) {
    std::vector<TextLine> lines;
    for (const std::string& line : cell.label) lines.push_back({line});
    if (failed) lines.push_back({"failed", failedColour});
    return lines;
}

void fill(std::uint8_t* pixels, std::size_t count) {
    for (std::size_t p = 0; p < count; ++p) std::memcpy(pixels + 4 * p, background, 4);
}

/// A frame opened as a regular file alone, never blocking (a fifo among the frames) and
/// close-on-exec; closed with the stream.
std::FILE* openFrame(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw HostError(withErrno("cannot read '" + path + "'", errno));
    struct stat st;
    // Tested on the open descriptor, so that what is checked is the very file that is read,
    // whatever the name has come to mean since findCellFrames listed it.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        throw HostError("cannot read '" + path + "': it is not a regular file");
    }
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        throw HostError(withErrno("cannot read '" + path + "'", errno));
    }
    return file;
}

/// Reads a cell's frame into a picture of the cell's size (top row at `top`, `stride` bytes
/// from a row to the next).
void readFrame(const std::string& path, int width, int height, std::uint8_t* top, std::ptrdiff_t stride) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openFrame(path), &std::fclose);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // libpng's own texts ("Not a PNG file", "Read Error") name neither the file nor the cause.
    if (!png_image_begin_read_from_stdio(&image, file.get()))
        throw HostError("cannot read '" + path + "': " +
                        (std::ferror(file.get()) ? "the file cannot be read" : "it is not a PNG picture"));
    // This has to come before the pixels are read: they go straight into the grid, where a larger
    // picture would run over the neighbouring cells or past the buffer.
    if (static_cast<int>(image.width) != width || static_cast<int>(image.height) != height) {
        png_image_free(&image);
        throw HostError("'" + path + "' is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                        ", not the wedge's " + std::to_string(width) + "x" + std::to_string(height));
    }
    image.format = PNG_FORMAT_BGRA;
    // libpng takes the first row in memory: the bottom one when the rows run upward.
    std::uint8_t* first = stride < 0 ? top + static_cast<std::ptrdiff_t>(height - 1) * stride : top;
    // libpng counts the stride in components, which are bytes in 8-bit BGRA. A negative one makes
    // it store the picture's top row last in memory, which is at `top`: with 54 rows, `first` lies
    // 53 rows below `top` in the buffer.
    if (!png_image_finish_read(&image, nullptr, first, static_cast<png_int_32>(stride), nullptr)) {
        png_image_free(&image);
        throw HostError("cannot read '" + path + "': " +
                        (std::ferror(file.get()) ? "the file cannot be read" : "it is not a whole PNG picture"));
    }
}

}  // namespace

/// A few threads that share out the cells of one frame at a time.
class GridWriter::Workers {
public:
    explicit Workers(unsigned count) {
        for (unsigned w = 0; w < count; ++w) threads_.push_back(startThread("tiling the grid", &Workers::work, this, w));
    }
    ~Workers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Fixed once the constructor is done; run() counts on this many workers reporting back in a
    // round.
    unsigned size() const { return static_cast<unsigned>(threads_.size()); }

    /// Calls job(k, worker) for every k below `count`, spread over the threads; returns when
    /// all are done, rethrowing the first exception any of them threw.
    void run(std::size_t count, const std::function<void(std::size_t, unsigned)>& job) {
        // One call at a time: the round's state is shared and the mutex is let go during the wait.
        // A job must not call run() either, as its own worker could then never report back and the
        // wait would not end. With a count of 0 the workers wake, find nothing and report back.
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = &job;
        count_ = count;
        next_ = 0;
        busy_ = size();
        failure_ = nullptr;
        // A new number is what tells a worker that there is work, so a spurious wake-up does not
        // run the same job twice.
        ++round_;
        changed_.notify_all();
        // Waits for the workers and not for the items: once all have reported back, none can still
        // be using job_ or count_, which the next round overwrites.
        done_.wait(lock, [this] { return busy_ == 0; });
        job_ = nullptr;
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    void work(unsigned worker) {
        // Rounds count from 1, so a thread that gets here only after the first run() has begun
        // still sees a new round and joins it.
        std::size_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return closing_ || round_ != seen; });
            if (closing_) return;
            seen = round_;
            lock.unlock();
            // Each worker draws the next index until they run out, so a slow cell holds up one
            // thread while the others take the rest. count_ is read without the lock, as run()
            // changes it only between rounds.
            for (std::size_t k; (k = next_.fetch_add(1)) < count_;) {
                try {
                    (*job_)(k, worker);
                } catch (...) {
                    std::lock_guard<std::mutex> failed(mutex_);
                    // Later failures of the same round are dropped. Caught here because an
                    // exception leaving a thread's function would end the process.
                    if (!failure_) failure_ = std::current_exception();
                    next_ = count_;  // the rest would go to waste
                }
            }
            lock.lock();
            if (--busy_ == 0) done_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_, done_;
    // The caller's function, borrowed for one round; run() does not return before the workers are
    // done with it.
    const std::function<void(std::size_t, unsigned)>* job_ = nullptr;
    std::size_t count_ = 0, round_ = 0;
    std::atomic<std::size_t> next_{0};
    // Workers that have not yet finished the current round.
    unsigned busy_ = 0;
    bool closing_ = false;
    std::exception_ptr failure_;
};

/// Memory of the wedge's own that the cells can map too: a memfd, mapped whole.
class GridWriter::Memory {
public:
    explicit Memory(std::size_t bytes) : bytes_(bytes) {
        fd_ = memfd_create("springhost-wedge-grids", MFD_CLOEXEC);
        if (fd_ < 0) throw HostError(withErrno("cannot make the wedge's grids: memfd_create", errno));
        void* data = MAP_FAILED;
        if (ftruncate(fd_, static_cast<off_t>(bytes)) == 0)
            data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (data == MAP_FAILED) {
            const int error = errno;
            close(fd_);
            throw HostError(withErrno("cannot make the wedge's grids of " + std::to_string(bytes) + " bytes", error));
        }
        data_ = static_cast<std::uint8_t*>(data);
    }
    ~Memory() {
        munmap(data_, bytes_);
        close(fd_);
    }
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    int fd() const { return fd_; }
    std::uint8_t* data() const { return data_; }

private:
    std::size_t bytes_;
    int fd_ = -1;
    std::uint8_t* data_ = nullptr;
};

// All or nothing: either `files` holds exactly `frames` paths, frame n at index n, or it is empty
// and `problem` says why.
CellFrames findCellFrames(const std::string& folder, std::size_t frames) {
    CellFrames found;
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        found.problem = "no frames in '" + folder + "'";
        return found;
    }
    std::string special;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("frame_", 0) != 0 || entry.path().extension() != ".png") continue;
        // A fifo would block the read, a device never end it: frames are regular files.
        std::error_code kind;
        // The link itself is looked at, not its target, so a symbolic link counts as special too;
        // openFrame would refuse it anyway with O_NOFOLLOW.
        if (entry.symlink_status(kind).type() != fs::file_type::regular) special = name;
        found.files.push_back(entry.path().string());
    }
    // A directory lists its entries in no set order. The sort is by text, so it gives frame order
    // only if the numbers are padded to one width: "frame_10.png" sorts before "frame_2.png".
    std::sort(found.files.begin(), found.files.end());
    if (!special.empty()) {
        found.problem = "'" + folder + "' holds '" + special + "', which is not a regular file";
        found.files.clear();
        return found;
    }
    // Too many frames are refused as well as too few, since an extra file would shift those after
    // it.
    if (error || found.files.size() != frames) {
        found.problem = "'" + folder + "' holds " + std::to_string(found.files.size()) + " of the " +
                        std::to_string(frames) + " frames";
        found.files.clear();
    }
    return found;
}

GridLayout::GridLayout(const WedgePlan& plan)
    : columns(plan.columns), rows(plan.rows()), cellWidth(plan.width), cellHeight(plan.height),
      width(gap + plan.columns * (plan.width + gap)), height(gap + plan.rows() * (plan.height + gap)) {}

// Cells run along the rows. With 2 columns of 96x54 cells, cell 3 is in column 1 and row 1, so its
// left is 2 + 98 = 100 and its top 2 + 56 = 58, counted from the picture's top left corner.
int GridLayout::left(std::size_t cell) const {
    return gap + static_cast<int>(cell % static_cast<std::size_t>(columns)) * (cellWidth + gap);
}

int GridLayout::top(std::size_t cell) const {
    return gap + static_cast<int>(cell / static_cast<std::size_t>(columns)) * (cellHeight + gap);
}

WedgeSheet::WedgeSheet(const WedgePlan& plan)
    : cellWidth_(plan.width), cellHeight_(plan.height), startFrame_(plan.startFrame) {
    // The frames the cells' own contact sheets pick, each a quarter of the cell each way: a
    // row holds them all, and the rows are compared with one another.
    picked_ = !plan.sheetFrames.empty() ? plan.sheetFrames
                                        : sheetFrames(plan.frames, static_cast<std::size_t>(plan.sheetColumns) *
                                                                       static_cast<std::size_t>(plan.sheetRows));
    const std::size_t tiles = picked_.size();
    scale_ = std::max(1, std::min({tileScale, cellWidth_, cellHeight_}));
    tileWidth_ = cellWidth_ / scale_;
    tileHeight_ = cellHeight_ / scale_;
    tiles_.resize(4 * static_cast<std::size_t>(tileWidth_) * static_cast<std::size_t>(tileHeight_) * tiles *
                  plan.cells.size());
}

std::uint64_t WedgeSheet::bytes(const WedgePlan& plan) {
    const std::size_t tiles = tilesOf(plan);
    const int scale = std::max(1, std::min({tileScale, plan.width, plan.height}));
    const std::uint64_t tile = 4 * static_cast<std::uint64_t>(plan.width / scale) * static_cast<std::uint64_t>(plan.height / scale);
    // Laid out, a row a cell of its tiles two pixels apart, beside a label narrower than a cell.
    const std::uint64_t row = 4 * static_cast<std::uint64_t>(gap + plan.width + gap + tiles * (plan.width / scale + gap)) *
                              static_cast<std::uint64_t>(gap + std::max(plan.height / scale, 64));
    return plan.cells.size() * (tile * tiles + row);
}

std::size_t WedgeSheet::tilesOf(const WedgePlan& plan) {
    if (!plan.sheetFrames.empty()) return plan.sheetFrames.size();
    return std::min(plan.frames, static_cast<std::size_t>(plan.sheetColumns) * static_cast<std::size_t>(plan.sheetRows));
}

// All of a cell's tiles lie together, top row first: with 12 picked frames, cell 2's tile 3 is
// block 2 * 12 + 3 = 27. Blocks do not overlap, so threads can fill tiles of different cells at
// once.
std::uint8_t* WedgeSheet::tile(std::size_t cell, std::size_t tile) {
    const std::size_t bytes = 4 * static_cast<std::size_t>(tileWidth_) * static_cast<std::size_t>(tileHeight_);
    return &tiles_[(cell * picked_.size() + tile) * bytes];
}

// `stride` may be negative, as it is for a cell inside a grid; the tile comes out with its top row
// first.
void WedgeSheet::take(std::size_t cell, std::size_t tile, const std::uint8_t* top, std::ptrdiff_t stride) {
    std::uint8_t* out = this->tile(cell, tile);
    const int area = scale_ * scale_;
    for (int ty = 0; ty < tileHeight_; ++ty, out += 4 * tileWidth_) {
        for (int tx = 0; tx < tileWidth_; ++tx) {
            // The mean of the scale x scale block, as the render's contact sheet takes it.
            unsigned sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < scale_; ++j) {
                const std::uint8_t* in = top + static_cast<std::ptrdiff_t>(ty * scale_ + j) * stride + 4 * tx * scale_;
                for (int i = 0; i < scale_; ++i)
                    for (int c = 0; c < 4; ++c) sum[c] += in[4 * i + c];
            }
            for (int c = 0; c < 4; ++c) out[4 * tx + c] = static_cast<std::uint8_t>(sum[c] / static_cast<unsigned>(area));
        }
    }
}

void WedgeSheet::save(const std::vector<GridCell>& cells, const std::string& path, const std::string& shownAs) const {
    // Each column's frame number in a strip above the rows, small, as a render's sheet labels
    // its tiles under them, where the numbers fit the tiles' width: nothing covers a frame.
    std::vector<Label> numbers;
    for (std::size_t frame : picked_) {
        numbers.emplace_back(std::vector<TextLine>{{std::to_string(startFrame_ + frame)}}, std::max(1, tileHeight_ / 256));
        if (tileWidth_ < labelledTileWidth || numbers.back().width() > tileWidth_) numbers.clear();
        if (numbers.empty()) break;
    }
    const int head = numbers.empty() ? 0 : numbers.front().height();
    std::vector<Label> labels;
    int labelWidth = 0, rowHeight = tileHeight_;
    for (const GridCell& cell : cells) {
        labels.emplace_back(labelText(cell, cell.failed), 1);
        labelWidth = std::max(labelWidth, labels.back().width());
        rowHeight = std::max(rowHeight, labels.back().height());
    }
    const int tilesLeft = gap + labelWidth + gap;
    const int width = tilesLeft + static_cast<int>(picked_.size()) * (tileWidth_ + gap);
    const int height = head + gap + static_cast<int>(cells.size()) * (rowHeight + gap);
    std::vector<std::uint8_t> pixels(4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    fill(pixels.data(), pixels.size() / 4);
    const std::size_t tileRow = 4 * static_cast<std::size_t>(tileWidth_);
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const int rowTop = head + gap + static_cast<int>(k) * (rowHeight + gap);
        labels[k].draw(pixels.data(), 4 * static_cast<std::ptrdiff_t>(width), width, height, gap, rowTop);
        if (cells[k].failed) continue;
        for (std::size_t t = 0; t < picked_.size(); ++t) {
            const std::uint8_t* in = const_cast<WedgeSheet*>(this)->tile(k, t);
            const int left = tilesLeft + static_cast<int>(t) * (tileWidth_ + gap);
            for (int ty = 0; ty < tileHeight_; ++ty)
                std::memcpy(&pixels[4 * (static_cast<std::size_t>(rowTop + ty) * static_cast<std::size_t>(width) +
                                         static_cast<std::size_t>(left))],
                            in + static_cast<std::size_t>(ty) * tileRow, tileRow);
        }
    }
    for (std::size_t t = 0; t < numbers.size(); ++t)
        numbers[t].draw(pixels.data(), 4 * static_cast<std::ptrdiff_t>(width), width, height,
                        tilesLeft + static_cast<int>(t) * (tileWidth_ + gap) + (tileWidth_ - numbers[t].width()) / 2, gap);
    writePng(path, pixels.data(), width, height, false, false, shownAs);
}

GridWriter::GridWriter(const WedgePlan& plan, const std::vector<GridCell>& cells, const std::vector<GridVideo>& videos,
                       WedgeSheet* sheet, std::size_t grids)
    : plan_(plan), sheet_(sheet), videos_(!videos.empty()),
      mp4_(std::any_of(videos.begin(), videos.end(), [](const GridVideo& v) { return v.format == VideoEncoder::Format::mp4; })) {
    const GridLayout layout(plan);
    gridWidth_ = layout.width;
    gridHeight_ = layout.height;
    gridStride_ = 4 * static_cast<std::ptrdiff_t>(gridWidth_);
    for (std::size_t k = 0; k < cells.size(); ++k) {
        left_.push_back(layout.left(k));
        top_.push_back(layout.top(k));
    }
    const int labelScale = std::max(1, plan.height / 270);
    labelInset_ = 2 * labelScale;
    for (const GridCell& cell : cells) {
        labels_.emplace_back(labelText(cell, false), labelScale);
        failedLabels_.emplace_back(labelText(cell, true), labelScale);
    }
    // The gaps between the cells are the background's for good, in every grid and its planes.
    grids_ = std::max<std::size_t>(1, grids);
    const auto pixels = static_cast<std::size_t>(gridWidth_) * static_cast<std::size_t>(gridHeight_);
    memory_ = std::make_unique<Memory>(grids_ * 4 * pixels);
    for (std::size_t g = 0; g < grids_; ++g) fillGaps(grid(g));

    // Threads to read a frame's cells from files: a core each, no more than the cells.
    const auto cores = static_cast<std::size_t>(availableCores());
    workers_ = std::make_unique<Workers>(static_cast<unsigned>(std::min(cores, std::max<std::size_t>(1, cells.size()))));
    // x264 a thread a core: its default of one and a half is slower beside the cells and the
    // grid's own threads (BENCHMARKS.md, wedge). An MP4's encoder reads the planes where they
    // are: frame n's are planes n % P, written again only once the encoders hold it no more,
    // P frames later. A cell's frame n + grids comes after frame n was written, hence P is
    // the grids and the frames the encoders hold.
    std::size_t held = 0;
    for (const GridVideo& video : videos) {
        yuv_.push_back(video.format == VideoEncoder::Format::mp4);
        encoders_.push_back(std::make_unique<VideoEncoder>(
            video.output->temporary(), video.format, gridWidth_, gridHeight_, plan.fps, plan.quality,
            video.output->path(), yuv_.back() ? VideoEncoder::Input::yuv420pInPlace : VideoEncoder::Input::bgra,
            static_cast<int>(cores)));
        if (yuv_.back()) held = std::max(held, encoders_.back()->heldFrames());
    }
    if (!mp4_) return;
    // Each made once: the cells' blocks are converted again with every frame, the rest is the gaps'.
    for (std::size_t p = 0; p < grids_ + held; ++p) planes_.emplace_back(new std::uint8_t[pixels * 3 / 2]);
    std::uint8_t* y = planes_[0].get();
    libyuv::ARGBToI420(grid(0) + (pixels - static_cast<std::size_t>(gridWidth_)) * 4, -static_cast<int>(gridStride_), y,
                       gridWidth_, y + pixels, gridWidth_ / 2, y + pixels + pixels / 4, gridWidth_ / 2, gridWidth_, gridHeight_);
    for (std::size_t p = 1; p < planes_.size(); ++p) std::memcpy(planes_[p].get(), y, pixels * 3 / 2);
}

// Defined here, where Workers is a complete type, as destroying workers_ needs.
GridWriter::~GridWriter() = default;

std::uint64_t GridWriter::bytes(const WedgePlan& plan, std::size_t grids, std::size_t videos, bool mp4) {
    const GridLayout layout(plan);
    const std::uint64_t pixels = static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height);
    return std::max<std::size_t>(1, grids) * pixels * (mp4 ? 4 + 2 : 4) + videos * 4 * pixels * 3;
}

// A video needs each frame, a sheet only its picked ones, so a wedge with no video skips reading
// the rest.
bool GridWriter::wants(std::size_t n) const {
    if (videos_) return true;
    return sheet_ && std::binary_search(sheet_->picked().begin(), sheet_->picked().end(), n);
}

void GridWriter::fillGaps(std::uint8_t* grid) const {
    // A cell's place is drawn or filled with every frame: the rest, the gaps and the places
    // of a last row short of cells, is the background's.
    const int columns = plan_.columns, across = plan_.width + gap, down = plan_.height + gap;
    for (int fromTop = 0; fromTop < gridHeight_; ++fromTop) {
        std::uint8_t* row = grid + static_cast<std::ptrdiff_t>(gridHeight_ - 1 - fromTop) * gridStride_;
        if (fromTop < gap || (fromTop - gap) % down >= plan_.height) {
            fill(row, static_cast<std::size_t>(gridWidth_));
            continue;
        }
        const auto first = static_cast<std::size_t>((fromTop - gap) / down * columns);
        for (int c = 0; c < columns; ++c) {
            const bool empty = first + static_cast<std::size_t>(c) >= left_.size();
            fill(row + 4 * c * across, static_cast<std::size_t>(empty ? across : gap));
        }
        fill(row + 4 * columns * across, gap);
    }
}

std::uint8_t* GridWriter::grid(std::size_t grid) const {
    return memory_->data() + grid * 4 * static_cast<std::size_t>(gridWidth_) * static_cast<std::size_t>(gridHeight_);
}

std::uint8_t* GridWriter::cellTop(std::size_t grid, std::size_t cell) {
    return this->grid(grid) + static_cast<std::ptrdiff_t>(gridHeight_ - 1 - top_[cell]) * gridStride_ + 4 * left_[cell];
}

int GridWriter::memory() const { return memory_->fd(); }

FrameRing GridWriter::ring(std::size_t cell) const {
    FrameRing ring;
    ring.memory = memory_->fd();
    ring.slots = grids_;
    ring.first = static_cast<std::uint64_t>(static_cast<std::ptrdiff_t>(gridHeight_ - 1 - top_[cell]) * gridStride_ +
                                            4 * left_[cell]);
    ring.stride = stride();
    ring.slotBytes = 4 * static_cast<std::uint64_t>(gridWidth_) * static_cast<std::uint64_t>(gridHeight_);
    return ring;
}

void GridWriter::parallel(std::size_t count, const std::function<void(std::size_t)>& job) {
    workers_->run(count, [&](std::size_t k, unsigned) { job(k); });
}

void GridWriter::convert(std::size_t grid, std::size_t n, std::size_t cell) {
    // Whole 2 x 2 blocks: at an odd edge, the gap pixel beside it (the cells are two apart).
    const int x0 = left_[cell] & ~1, y0 = top_[cell] & ~1;
    const int x1 = (left_[cell] + plan_.width + 1) & ~1, y1 = (top_[cell] + plan_.height + 1) & ~1;
    const auto width = static_cast<std::size_t>(gridWidth_), pixels = width * static_cast<std::size_t>(gridHeight_);
    std::uint8_t* y = planes_[n % planes_.size()].get();
    std::uint8_t* u = y + pixels;
    std::uint8_t* v = u + pixels / 4;
    const std::size_t luma = static_cast<std::size_t>(y0) * width + static_cast<std::size_t>(x0);
    const std::size_t chroma = static_cast<std::size_t>(y0 / 2) * (width / 2) + static_cast<std::size_t>(x0 / 2);
    const std::uint8_t* top = this->grid(grid) + static_cast<std::ptrdiff_t>(gridHeight_ - 1 - y0) * gridStride_ + 4 * x0;
    libyuv::ARGBToI420(top, -static_cast<int>(gridStride_), y + luma, gridWidth_, u + chroma, gridWidth_ / 2, v + chroma,
                       gridWidth_ / 2, x1 - x0, y1 - y0);
}

void GridWriter::take(std::size_t grid, std::size_t n, std::size_t cell) {
    std::uint8_t* top = cellTop(grid, cell);
    if (sheet_) {
        const auto& picked = sheet_->picked();
        const auto tile = static_cast<std::size_t>(std::lower_bound(picked.begin(), picked.end(), n) - picked.begin());
        if (tile < picked.size() && picked[tile] == n) sheet_->take(cell, tile, top, stride());
    }
    if (!videos_) return;
    labels_[cell].draw(top, stride(), plan_.width, plan_.height, labelInset_, labelInset_);
    if (mp4_) convert(grid, n, cell);
}

void GridWriter::write(std::size_t grid, std::size_t n, const std::vector<char>& shown) {
    if (!videos_) return;
    for (std::size_t k = 0; k < shown.size(); ++k) {
        if (shown[k]) continue;
        std::uint8_t* top = cellTop(grid, k);
        for (int y = 0; y < plan_.height; ++y) fill(top + y * stride(), static_cast<std::size_t>(plan_.width));
        failedLabels_[k].draw(top, stride(), plan_.width, plan_.height, labelInset_, labelInset_);
        if (mp4_) convert(grid, n, k);
    }
    for (std::size_t v = 0; v < encoders_.size(); ++v)
        encoders_[v]->write(yuv_[v] ? planes_[n % planes_.size()].get() : this->grid(grid));
}

void GridWriter::finish() {
    for (auto& encoder : encoders_) encoder->finish();
}

// Uses grid 0 alone, finishing one frame before the next is read. Each cell not marked failed must
// have either no frames or all of the plan's, as findCellFrames returns them, because they are
// indexed by frame number. An unreadable frame or an interrupt throws out of here before finish()
// is reached.
void tileWedge(const WedgePlan& plan, const std::vector<GridCell>& cells, GridWriter& writer,
               const std::function<void(std::size_t, std::size_t)>& progress) {
    std::vector<char> shown(cells.size());
    std::vector<std::size_t> rendered;  // the cells that have frames
    for (std::size_t k = 0; k < cells.size(); ++k) {
        shown[k] = !cells[k].failed && !cells[k].frames.empty();
        if (shown[k]) rendered.push_back(k);
    }
    std::vector<std::size_t> frames;  // those the outputs need
    for (std::size_t n = 0; n < plan.frames; ++n)
        if (writer.wants(n)) frames.push_back(n);
    for (std::size_t done = 0; done < frames.size(); ++done) {
        throwIfInterrupted();
        const std::size_t n = frames[done];
        // Spread over the cells that have frames only; `r` counts those, and `k` is the cell's
        // place in the grid.
        writer.parallel(rendered.size(), [&](std::size_t r) {
            const std::size_t k = rendered[r];
            readFrame(cells[k].frames[n], plan.width, plan.height, writer.cellTop(0, k), writer.stride());
            writer.take(0, n, k);
        });
        writer.write(0, n, shown);
        // Counts the frames the outputs need, not the plan's: a sheet alone of a 100-frame wedge
        // ends at 12 of 12.
        progress(done + 1, frames.size());
    }
    writer.finish();
}

}  // namespace spring::host
