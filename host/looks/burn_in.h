#pragma once
// Text burnt into a corner of every frame, as playblasts carry it: set in a real font
// (Debian's DejaVu Sans Mono through FreeType), white on a dark box, its size following the
// picture's height, so that it reads at 960 x 540 and scales with the picture.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace spring::host {

/// Where the font lies on a Debian machine (package fonts-dejavu-core).
constexpr const char* burnInFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

/// A block of lines set as one picture.
struct TextBlock {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  ///< premultiplied, rows bottom-up as OpenGL takes them
};

class BurnIn {
public:
    /// The font at `pixels` pixels a line for a picture `pictureHeight` tall (0: from it).
    /// Throws HostError, naming what asked for the text as `shownAs`, when the font cannot be
    /// read.
    explicit BurnIn(int pictureHeight, const std::string& shownAs = "the burn-in", const std::string& font = burnInFont);
    ~BurnIn();
    BurnIn(const BurnIn&) = delete;
    BurnIn& operator=(const BurnIn&) = delete;

    /// The font's size in pixels.
    int pixels() const { return pixels_; }
    /// `lines` (UTF-8) on their box, each line broken between words where it would be wider
    /// than `maxWidth` pixels.
    TextBlock set(const std::vector<std::string>& lines, int maxWidth);
    /// Draws `block` into the current OpenGL frame with its bottom-left corner at (x, y)
    /// pixels, over what is there.
    static void draw(const TextBlock& block, int x, int y);

private:
    struct Glyph {
        int left = 0, top = 0, width = 0, height = 0, advance = 0;
        std::vector<std::uint8_t> coverage;  ///< rows top-down
    };
    const Glyph& glyph(char32_t code);
    int widthOf(const std::u32string& text);

    struct Face;
    std::unique_ptr<Face> face_;
    int pixels_;
    int lineHeight_ = 0, ascender_ = 0;
    std::map<char32_t, Glyph> glyphs_;
};

}  // namespace spring::host
