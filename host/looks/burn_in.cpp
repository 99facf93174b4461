/*
 * Turns UTF-8 lines into a premultiplied RGBA picture of white text on a dark box, and lays such a
 * picture over an OpenGL frame. The constructor opens the font through FreeType and fixes the
 * pixel size and line metrics on which the later layout rests. Setting a block decodes the lines,
 * breaks them between words, cuts what is still too wide, then blends glyph coverage into the box.
 * Measuring and painting share one glyph cache, filled on first use, so both work from the same
 * rounded advances. Setting needs no OpenGL; drawing needs a current context but no font.
 */
#include "host/looks/burn_in.h"

#define GL_GLEXT_PROTOTYPES  // glWindowPos, OpenGL 1.4, which Mesa's libGL exports
#include <GL/gl.h>
#include <GL/glext.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#include "host/base/host_error.h"

namespace spring::host {

namespace {

constexpr std::uint8_t boxAlpha = 160;  // the box darkens what lies under it to about 37 %

/// UTF-8 to code points; a byte of no whole sequence becomes U+FFFD.
std::u32string decode(const std::string& text) {
    std::u32string out;
    for (std::size_t k = 0; k < text.size();) {
        const auto lead = static_cast<unsigned char>(text[k]);
        // The lead byte's top bits give the sequence's length; 0 marks a continuation byte or
        // another byte that cannot start one.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || k + static_cast<std::size_t>(length) > text.size()) {
            out.push_back(0xFFFD);
            ++k;
            continue;
        }
        // The mask keeps the lead's payload bits: C3 A9 has length 2, so C3 & 1F = 3, then 3 << 6
        // | 29 = E9, which is é.
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[k + static_cast<std::size_t>(i)]);
            valid = valid && (next >> 6) == 2;
            code = (code << 6) | (next & 0x3F);
        }
        out.push_back(valid ? code : 0xFFFD);
        // After a bad sequence only its lead is skipped, so a character that starts among the
        // following bytes is still read.
        k += valid ? static_cast<std::size_t>(length) : 1;
    }
    return out;
}

/// The words of a line, each with the spaces after it.
std::vector<std::u32string> words(const std::u32string& line) {
    std::vector<std::u32string> out;
    std::u32string word;
    for (char32_t c : line) {
        // A word ends where a letter follows a space, so "a  b" gives "a  " and "b", and leading
        // spaces form a word of their own. Joined again, the words give back the line exactly.
        if (c != U' ' && !word.empty() && word.back() == U' ') out.push_back(word), word.clear();
        word.push_back(c);
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

}  // namespace

struct BurnIn::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The face belongs to the library, so it goes first. Both are checked because the constructor
    // may throw with either still null, and this destructor then runs all the same.
    ~Face() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

// A height of 540 gives 18 pixels and 1080 gives 36; the clamp keeps the text legible on tiny
// pictures and bounded on huge ones.
BurnIn::BurnIn(int pictureHeight, const std::string& shownAs, const std::string& font)
    : face_(std::make_unique<Face>()), pixels_(std::clamp(static_cast<int>(std::lround(pictureHeight / 30.0)), 11, 96)) {
    if (FT_Init_FreeType(&face_->library) != 0) throw HostError(shownAs + ": FreeType did not start");
    if (FT_New_Face(face_->library, font.c_str(), 0, &face_->face) != 0)
        throw HostError(shownAs + ": cannot read the font '" + font + "' (Debian's package fonts-dejavu-core)");
    if (FT_Set_Pixel_Sizes(face_->face, 0, static_cast<FT_UInt>(pixels_)) != 0)
        throw HostError(shownAs + ": the font '" + font + "' has no size of " + std::to_string(pixels_) + " pixels");
    const FT_Size_Metrics& metrics = face_->face->size->metrics;
    // FreeType's metrics are in 64ths of a pixel; adding 63 before the shift rounds up, so that
    // rows do not crowd each other.
    lineHeight_ = static_cast<int>((metrics.height + 63) >> 6);
    ascender_ = static_cast<int>((metrics.ascender + 63) >> 6);
}

BurnIn::~BurnIn() = default;

// Renders a character once and keeps it. References handed out stay valid while others are added,
// since a std::map does not move its elements.
const BurnIn::Glyph& BurnIn::glyph(char32_t code) {
    auto found = glyphs_.find(code);
    if (found != glyphs_.end()) return found->second;
    Glyph& g = glyphs_[code];
    FT_Face face = face_->face;
    // A character the font lacks is set as its replacement mark, and that failing, as nothing.
    FT_UInt index = FT_Get_Char_Index(face, code);
    if (index == 0) index = FT_Get_Char_Index(face, 0xFFFD);
    // On failure the empty entry stays in the cache: it draws nothing, advances by 0 and is not
    // tried again.
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) return g;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(bitmap.width);
    g.height = static_cast<int>(bitmap.rows);
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    // Other pixel modes do not hold one coverage byte a pixel, so such a glyph keeps its advance
    // but paints nothing.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) g.width = g.height = 0;
    g.coverage.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
    // The slot's bitmap is overwritten by the next load, hence the copy. Rows are `pitch` bytes
    // apart in FreeType's buffer, which may exceed the width; here they are packed tight.
    for (int y = 0; y < g.height; ++y)
        std::copy_n(bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch, g.width,
                    &g.coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width)]);
    return g;
}

int BurnIn::widthOf(const std::u32string& text) {
    int width = 0;
    for (char32_t c : text) width += glyph(c).advance;
    return width;
}

TextBlock BurnIn::set(const std::vector<std::string>& lines, int maxWidth) {
    // The clear border on each side of the text: 9 pixels at size 18.
    const int pad = std::max(2, pixels_ / 2);
    // Each line broken between its words where it would run past the width.
    std::vector<std::u32string> shown;
    for (const std::string& line : lines) {
        std::u32string current;
        for (const std::u32string& word : words(decode(line))) {
            // The width tested includes the spaces after the word. A word that starts a line is
            // taken whatever its width, so there is no endless breaking; the cut further down
            // deals with it.
            if (!current.empty() && widthOf(current + word) + 2 * pad > maxWidth) {
                while (!current.empty() && current.back() == U' ') current.pop_back();
                shown.push_back(current);
                current.clear();
            }
            current += word;
        }
        // An empty input line arrives here with nothing in it and still takes a row of the box.
        shown.push_back(current);
    }
    // A word wider than the box (a label of its own, whose spaces do not break) is cut at the
    // box's edge, and says so with an ellipsis.
    for (std::u32string& line : shown) {
        if (widthOf(line) + 2 * pad <= maxWidth) continue;
        // The ellipsis is paid for first. With maxWidth 200, a pad of 9 and advances of 11, room
        // is 171: 15 characters take 165, a 16th would need 176.
        const int room = maxWidth - 2 * pad - glyph(U'\u2026').advance;
        std::u32string cut;
        for (int width = 0; cut.size() < line.size();) {
            const int advance = glyph(line[cut.size()]).advance;
            if (width + advance > room) break;
            width += advance;
            cut.push_back(line[cut.size()]);
        }
        line = cut + U'\u2026';
    }
    TextBlock block;
    for (const std::u32string& line : shown) block.width = std::max(block.width, widthOf(line));
    // Never wider than maxWidth, and at least one pixel even if maxWidth is 0 or less. Glyph
    // pixels that fall outside are dropped in the loops below.
    block.width = std::min(block.width + 2 * pad, std::max(1, maxWidth));
    block.height = static_cast<int>(shown.size()) * lineHeight_ + 2 * pad;
    block.rgba.assign(4 * static_cast<std::size_t>(block.width) * static_cast<std::size_t>(block.height), 0);
    for (std::size_t p = 3; p < block.rgba.size(); p += 4) block.rgba[p] = boxAlpha;
    for (std::size_t k = 0; k < shown.size(); ++k) {
        int penX = pad;
        // Layout counts y downward from the top, as FreeType's rows run; only the write into the
        // block turns it over.
        const int baseline = pad + static_cast<int>(k) * lineHeight_ + ascender_;  // from the top
        for (char32_t c : shown[k]) {
            const Glyph& g = glyph(c);
            for (int gy = 0; gy < g.height; ++gy) {
                const int y = baseline - g.top + gy;
                if (y < 0 || y >= block.height) continue;
                for (int gx = 0; gx < g.width; ++gx) {
                    const int x = penX + g.left + gx;
                    if (x < 0 || x >= block.width) continue;
                    const unsigned cover = g.coverage[static_cast<std::size_t>(gy) * static_cast<std::size_t>(g.width) +
                                                      static_cast<std::size_t>(gx)];
                    // White text over the box, premultiplied: the rows go bottom-up.
                    std::uint8_t* p = &block.rgba[4 * (static_cast<std::size_t>(block.height - 1 - y) *
                                                           static_cast<std::size_t>(block.width) +
                                                       static_cast<std::size_t>(x))];
                    // Where neighbouring glyphs overlap the stronger coverage wins, so a faint
                    // edge does not dim a stroke already painted.
                    const unsigned colour = std::max<unsigned>(p[0], cover);
                    p[0] = p[1] = p[2] = static_cast<std::uint8_t>(colour);
                    // The text's own alpha plus the box's share under what it leaves open,
                    // rounded: coverage 0 gives 160, 128 gives 208, 255 gives 255. Alpha is thus
                    // never below the colour, as premultiplied pixels require.
                    p[3] = static_cast<std::uint8_t>(colour + (boxAlpha * (255u - colour) + 127u) / 255u);
                }
            }
            penX += g.advance;
        }
    }
    return block;
}

void BurnIn::draw(const TextBlock& block, int x, int y) {
    if (block.width <= 0 || block.height <= 0) return;
    // Server state and pixel-store state live on separate stacks, so both are pushed, and popped
    // in reverse, to leave the caller's drawing state as it was.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // glDrawPixels makes fragments that go through depth test, texturing, fog and blending like
    // any others, so what would hide or tint the text is switched off.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // premultiplied over
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelZoom(1.0f, 1.0f);
    // Window coordinates bypass the matrices and are not clipped, so the block may start partly
    // off the frame without being dropped whole, as an invalid glRasterPos would make it.
    glWindowPos2i(x, y);
    glDrawPixels(block.width, block.height, GL_RGBA, GL_UNSIGNED_BYTE, block.rgba.data());
    glPopClientAttrib();
    glPopAttrib();
}

}  // namespace spring::host
