#include "host/looks/look_view.h"

#define GL_GLEXT_PROTOTYPES  // glBlendFuncSeparate, OpenGL 1.4, which Mesa's libGL exports
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/looks/contact_shadow.h"

namespace spring::host {

namespace {

using Vec = std::array<double, 3>;

// Used where the plug-in set no colour of its own.
constexpr std::array<float, 3> fallbackColour{0.8f, 0.3f, 0.8f};

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec unit(const Vec& a) {
    const double length = std::sqrt(dot(a, a));
    return length > 0.0 ? Vec{a[0] / length, a[1] / length, a[2] / length} : Vec{0.0, 0.0, 0.0};
}
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

/// The colour of a point of the jelly with unit normal n, seen from `toEye` (unit), lit by a
/// key light and a fill that stand with the camera: diffuse light wrapped round past the
/// terminator (light carried into a soft body), a tight highlight, a rim where the surface
/// turns away, lighter than the body, and on the side away from the key a glow of the body's
/// own colour, the light that came through it, as a translucent body reads.
std::array<float, 3> jellyShade(const std::array<float, 3>& base, const Vec& n, const Vec& toEye, const Vec& key,
                                const Vec& fill) {
    const double wrap = std::max(0.0, (dot(n, key) + 0.4) / 1.4);
    const double diffuse = 0.2 + 0.68 * wrap + 0.16 * std::max(0.0, dot(n, fill));
    const Vec half = unit({key[0] + toEye[0], key[1] + toEye[1], key[2] + toEye[2]});
    double highlight = std::max(0.0, dot(n, half));
    highlight *= highlight * highlight;  // to the 48th, by squaring
    for (int k = 0; k < 4; ++k) highlight *= highlight;
    highlight *= 0.55;
    const double edge = 1.0 - std::clamp(dot(n, toEye), 0.0, 1.0);
    const double rim = 0.45 * edge * edge * edge;
    const double through = 0.35 * std::max(0.0, -dot(n, key)) * edge;
    std::array<float, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        const double body = base[c] * (diffuse + through), lighter = rim * (0.45 + 0.55 * base[c]);
        out[c] = static_cast<float>(std::min(1.0, body + lighter + highlight));
    }
    return out;
}

// The lights of the jelly, in the camera's frame (x to its right, y up, z toward it): the key
// above and to the left, the fill low right.
const Vec key = unit({-0.45, 0.75, 0.55}), fill = unit({0.7, -0.1, 0.5});

constexpr int jellySize = 128, shadowSize = 64;  // texels each way

/// The jelly's shading for every direction its surface can face the camera, as a texture:
/// the normal (x, y) across the camera at (s, t) = ((x + 1) / 2, (y + 1) / 2), its z toward
/// the camera; beyond the disc, the rim's. Looked up by each point's normal and interpolated
/// across the faces, it shades each pixel rather than each point.
void makeJellyTexture(unsigned texture, const std::array<float, 3>& colour) {
    std::vector<std::uint8_t> rgb(3 * jellySize * jellySize);
    for (int j = 0; j < jellySize; ++j)
        for (int i = 0; i < jellySize; ++i) {
            double x = (i + 0.5) / jellySize * 2.0 - 1.0, y = (j + 0.5) / jellySize * 2.0 - 1.0;
            const double across = std::hypot(x, y);
            if (across > 1.0) x /= across, y /= across;
            const Vec n = {x, y, std::sqrt(std::max(0.0, 1.0 - x * x - y * y))};
            const std::array<float, 3> shade = jellyShade(colour, n, {0.0, 0.0, 1.0}, key, fill);
            for (std::size_t c = 0; c < 3; ++c)
                rgb[3 * (static_cast<std::size_t>(j) * jellySize + static_cast<std::size_t>(i)) + c] =
                    static_cast<std::uint8_t>(std::lround(255.0 * shade[c]));
        }
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, jellySize, jellySize, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
}

/// The contact shadow's falloff as an alpha texture.
void makeShadowTexture(unsigned texture) {
    std::vector<std::uint8_t> alpha(shadowSize * shadowSize);
    for (int j = 0; j < shadowSize; ++j)
        for (int i = 0; i < shadowSize; ++i)
            alpha[static_cast<std::size_t>(j) * shadowSize + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(
                std::lround(255.0 * shadowFalloff((i + 0.5) / shadowSize, (j + 0.5) / shadowSize)));
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, shadowSize, shadowSize, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha.data());
}

/// The host's own drawing after the plug-in's: its own state, the modelview at the identity.
class OwnState {
public:
    OwnState() {
        glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT | GL_CURRENT_BIT |
                     GL_TEXTURE_BIT);
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT | GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_CULL_FACE);
        glDisable(GL_FOG);
        glShadeModel(GL_SMOOTH);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
    }
    ~OwnState() {
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopClientAttrib();
        glPopAttrib();
    }
    OwnState(const OwnState&) = delete;
    OwnState& operator=(const OwnState&) = delete;
};

/// Whether the layer draws the scenery only into depth, for what it shows to stand behind.
bool holdsOut(Layer layer) { return layer == Layer::ball || layer == Layer::ballAndShadow || layer == Layer::goal; }

}  // namespace

bool showsBall(Layer layer) { return layer != Layer::scenery && layer != Layer::goal; }

bool showsShadow(Layer layer, Look look) {
    return layer == Layer::ballAndShadow || (layer == Layer::all && look == Look::jelly);
}

LookView::LookView(Shot& shot, const Stage& stage, const LookOptions& options, int width, int height,
                   const std::string& rate)
    : shot_(shot), stage_(stage), options_(options), width_(width), height_(height), rate_(rate) {
    if (options.burnIn) burnIn_ = std::make_unique<BurnIn>(height, options.names.burnIn);
    prepare();
}

/// The looks' textures, made in the context they are drawn in, when first needed.
struct LookView::Textures {
    GLuint jelly = 0, shadow = 0;
    std::array<float, 3> jellyColour{-1.0f, -1.0f, -1.0f};  ///< what the jelly's texture was made for
    ~Textures() {
        if (jelly) glDeleteTextures(1, &jelly);
        if (shadow) glDeleteTextures(1, &shadow);
    }
};

LookView::~LookView() = default;

void LookView::at(const LookAtCamera& camera, std::size_t number, double time) {
    camera_ = camera;
    number_ = number;
    time_ = time;
}

void LookView::prepare() const {
    const PluginLibrary& plugin = shot_.plugin();
    if (&plugin == plugin_) return;
    plugin_ = &plugin;
    jelly_ = false;
    surface_.reset();
    ball_.clear();
    const bool wantsJelly = options_.look == Look::jelly;
    const bool wantsShadow = options_.layer == Layer::ballAndShadow || wantsJelly;
    particles_ = plugin.getParticleState && plugin.getBallMatrix;
    if (!wantsShadow) return;
    const std::string instead = wantsJelly ? ": " + options_.names.jelly + " shows the plug-in's own drawing" : ": no contact shadow";
    if (!particles_) {
        note("plug-in '" + plugin.path() + "' lacks the exports getParticleState and getBallMatrix" + instead);
        return;
    }
    const std::int32_t count = particleCount(plugin);
    if (plugin.getBallMesh) {
        const std::vector<MeshFace> faces = readBallMesh(plugin, count);
        for (const MeshFace& f : faces) ball_.insert(ball_.end(), f.begin(), f.end());
        std::sort(ball_.begin(), ball_.end());
        ball_.erase(std::unique(ball_.begin(), ball_.end()), ball_.end());
        if (wantsJelly) {
            const std::string problem = BallSurface::problemWith(faces);
            if (problem.empty())
                surface_.emplace(faces, BallSurface::levelsFor(faces.size())), jelly_ = true;
            else
                note("plug-in '" + plugin.path() + "': its ball's mesh cannot be smoothed (" + problem + ")" + instead);
        }
    } else {
        for (std::int32_t i = 0; i < count; ++i) ball_.push_back(i);
        if (wantsJelly) note("plug-in '" + plugin.path() + "' lacks the export getBallMesh" + instead);
    }
}

bool LookView::drawsShadow() const {
    return particles_ && !ball_.empty() && showsShadow(options_.layer, jelly_ ? Look::jelly : Look::plain);
}

void LookView::begin() const {
    prepare();
    stage_.begin(camera_, width_, height_);
    const bool holdouts = holdsOut(options_.layer);
    const bool hideOwn = jelly_ || options_.layer == Layer::scenery || options_.layer == Layer::goal;
    // The near floor stays in the depth buffer alone.
    if (holdouts) glClear(GL_COLOR_BUFFER_BIT);
    if (hideOwn) {
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthMask(GL_FALSE);
    }
    setBoxWrites(holdouts ? BoxWrites::depthOnly : hideOwn ? BoxWrites::whole : BoxWrites::asMasked);
    // The boxes for the shadow on the wall, the plug-in's colour for the jelly. Inside a shot
    // that records the drawing too, this starts afresh what it just started: nothing comes
    // between the two, and both read the same calls when they stop.
    recording_ = jelly_ || drawsShadow();
    if (recording_) startRecording();
}

void LookView::end() const {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    setBoxWrites(BoxWrites::asMasked);
    if (recording_) drawing_ = stopRecording();
    const bool holdouts = holdsOut(options_.layer);
    if (holdouts) glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    stage_.finish();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (also_) also_();

    const bool shadow = drawsShadow();
    const bool ball = jelly_ && showsBall(options_.layer);
    if (shadow || ball) {
        snapshot_.capture(*plugin_, static_cast<long>(number_));
        if (ball_.back() >= snapshot_.count)
            throw HostError("plug-in '" + plugin_->path() + "' has " + std::to_string(snapshot_.count) +
                            " particles at frame " + std::to_string(number_) + ", and its ball's mesh uses particle " +
                            std::to_string(ball_.back()));
        BallPoints points;
        for (std::int32_t i : ball_)
            points.push_back({snapshot_.placed[3 * i], snapshot_.placed[3 * i + 1], snapshot_.placed[3 * i + 2]});
        const OwnState own;
        if (!textures_) textures_ = std::make_unique<Textures>();
        if (shadow) {
            if (!textures_->shadow) glGenTextures(1, &textures_->shadow), makeShadowTexture(textures_->shadow);
            glBindTexture(GL_TEXTURE_2D, textures_->shadow);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glEnable(GL_BLEND);
            // Darkening over what is there, its coverage added to the alpha, premultiplied:
            // over a transparent background the patch is black of its own alpha.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
            glDepthFunc(GL_LEQUAL);
            for (const ShadowPatch& patch : contactShadows(points, drawing_.boxes, groundY)) {
                glColor4f(0.0f, 0.0f, 0.0f, patch.darkness);
                glBegin(GL_QUADS);
                for (std::size_t k = 0; k < 4; ++k) {
                    glTexCoord2fv(&patch.texture[2 * k]);
                    glVertex3fv(&patch.corners[3 * k]);
                }
                glEnd();
            }
            glDisable(GL_BLEND);
            glDepthMask(GL_TRUE);
            glDepthFunc(GL_LESS);
        }
        // The first colour the plug-in set in the frame: the spring plug-in colours its ball
        // before anything else.
        if (ball) drawBall(drawing_.colours.empty() ? fallbackColour : drawing_.colours.front());
    }
    if (burnIn_) {
        const TextBlock block = burnIn_->set(burnInLines(), width_ - burnIn_->pixels());
        const int margin = burnIn_->pixels() / 2;
        BurnIn::draw(block, margin, margin);
        // The notes pinned to this frame, in the top left corner, clear of the facts.
        std::vector<std::string> notes;
        for (const Note* note : notesShownAt(options_.notes, static_cast<long>(number_), options_.noteFrames))
            notes.push_back("note at " + std::to_string(note->frame) + ": " + note->text);
        if (!notes.empty()) {
            const TextBlock pinned = burnIn_->set(notes, width_ - burnIn_->pixels());
            BurnIn::draw(pinned, margin, height_ - margin - pinned.height);
        }
    }
}

void LookView::drawBall(const std::array<float, 3>& colour) const {
    if (!textures_->jelly) glGenTextures(1, &textures_->jelly);
    if (textures_->jellyColour != colour) makeJellyTexture(textures_->jelly, colour), textures_->jellyColour = colour;
    BallSurface& surface = *surface_;
    surface.update(snapshot_.placed.data());
    const Vec eye = camera_.eye;
    const Vec forward = unit({camera_.target[0] - eye[0], camera_.target[1] - eye[1], camera_.target[2] - eye[2]});
    const Vec side = unit(cross(forward, {0.0, 1.0, 0.0})), up = cross(side, forward);
    const std::vector<float>& p = surface.positions();
    const std::vector<float>& n = surface.normals();
    texture_.resize(2 * surface.points());
    for (std::size_t v = 0; v < surface.points(); ++v) {
        Vec normal = {n[3 * v], n[3 * v + 1], n[3 * v + 2]};
        const Vec toEye = unit({eye[0] - p[3 * v], eye[1] - p[3 * v + 1], eye[2] - p[3 * v + 2]});
        // Where a squash folds the surface, the side one sees is lit: the normal mirrored
        // across the silhouette's plane, which leaves it as it is at the silhouette itself.
        if (const double away = dot(normal, toEye); away < 0.0)
            normal = unit({normal[0] - 2 * away * toEye[0], normal[1] - 2 * away * toEye[1], normal[2] - 2 * away * toEye[2]});
        texture_[2 * v] = static_cast<float>((dot(normal, side) + 1.0) / 2.0);
        texture_[2 * v + 1] = static_cast<float>((dot(normal, up) + 1.0) / 2.0);
    }
    glBindTexture(GL_TEXTURE_2D, textures_->jelly);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);  // the texture's colour, opaque
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, p.data());
    glTexCoordPointer(2, GL_FLOAT, 0, texture_.data());
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(surface.triangles().size()), GL_UNSIGNED_INT,
                   surface.triangles().data());
}

std::vector<std::string> LookView::burnInLines() const {
    char head[160];
    std::snprintf(head, sizeof head, "frame %zu   %.3f s   %s fps", number_, time_, rate_.c_str());
    std::string controls;
    for (const Control& c : shot_.controls().controls()) {
        if (c.untouched()) continue;
        // A label's own spaces do not break: the line breaks between controls.
        std::string label;
        for (char ch : c.label) label += ch == ' ' ? std::string("\xC2\xA0") : std::string(1, ch);
        controls += (controls.empty() ? "" : "   ") + label + "=" + shortest(c.value);
    }
    std::vector<std::string> lines = {head};
    if (!controls.empty()) lines.push_back(controls);
    return lines;
}

}  // namespace spring::host
