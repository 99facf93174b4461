#include "host/looks/ball_surface.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace spring::host {

namespace {

constexpr double pi = 3.14159265358979323846;

using Triangle = std::array<std::uint32_t, 3>;
using Corners = std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t>;

/// For every edge a -> b of a face, the face's third corner.
Corners cornersOf(const std::vector<Triangle>& faces) {
    Corners corner;
    for (const Triangle& f : faces)
        for (std::size_t k = 0; k < 3; ++k) corner[{f[k], f[(k + 1) % 3]}] = f[(k + 2) % 3];
    return corner;
}

/// The neighbours of `v` in turn round it, from `first`.
std::vector<std::uint32_t> ringOf(const Corners& corner, std::uint32_t v, std::uint32_t first) {
    std::vector<std::uint32_t> ring = {first};
    for (std::uint32_t next = corner.at({v, first}); next != first; next = corner.at({v, next})) ring.push_back(next);
    return ring;
}

/// The weights of the new point on the edge v -> w seen from v, a vertex of valence k other
/// than 6: 3/4 on v, and on its ring from w on, the modified butterfly's weights for it.
void extraordinary(const Corners& corner, std::uint32_t v, std::uint32_t w, double share,
                   std::vector<std::pair<std::uint32_t, double>>& out) {
    const std::vector<std::uint32_t> ring = ringOf(corner, v, w);
    const std::size_t k = ring.size();
    out.push_back({v, share * 0.75});
    for (std::size_t j = 0; j < k; ++j) {
        double s;
        if (k == 3)
            s = j == 0 ? 5.0 / 12.0 : -1.0 / 12.0;
        else if (k == 4)
            s = j == 0 ? 3.0 / 8.0 : j == 2 ? -1.0 / 8.0 : 0.0;
        else {
            const double angle = 2.0 * pi * static_cast<double>(j) / static_cast<double>(k);
            s = (0.25 + std::cos(angle) + 0.5 * std::cos(2.0 * angle)) / static_cast<double>(k);
        }
        out.push_back({ring[j], share * s});
    }
}

/// The weights of the new point on the edge a - b: the eight-point butterfly where both ends
/// have six neighbours, else the stencil of the end that has not, or the mean of both ends'.
std::vector<std::pair<std::uint32_t, double>> edgePoint(const Corners& corner, const std::vector<std::size_t>& valence,
                                                        std::uint32_t a, std::uint32_t b) {
    std::vector<std::pair<std::uint32_t, double>> w;
    const bool regularA = valence[a] == 6, regularB = valence[b] == 6;
    if (regularA && regularB) {
        const std::uint32_t c = corner.at({a, b}), d = corner.at({b, a});
        w = {{a, 0.5}, {b, 0.5}, {c, 0.125}, {d, 0.125}};
        for (const auto& wing : {std::pair{c, b}, std::pair{a, c}, std::pair{d, a}, std::pair{b, d}})
            w.push_back({corner.at(wing), -0.0625});
        return w;
    }
    if (!regularA) extraordinary(corner, a, b, regularB ? 1.0 : 0.5, w);
    if (!regularB) extraordinary(corner, b, a, regularA ? 1.0 : 0.5, w);
    return w;
}

/// The faces on vertices 0 to n - 1 in the order of the particles they use, increasing.
std::vector<Triangle> localFaces(const std::vector<MeshFace>& faces, std::vector<std::int32_t>& controls) {
    controls.clear();
    for (const MeshFace& f : faces) controls.insert(controls.end(), f.begin(), f.end());
    std::sort(controls.begin(), controls.end());
    controls.erase(std::unique(controls.begin(), controls.end()), controls.end());
    std::vector<Triangle> local;
    for (const MeshFace& f : faces) {
        Triangle t{};
        for (std::size_t k = 0; k < 3; ++k)
            t[k] = static_cast<std::uint32_t>(std::lower_bound(controls.begin(), controls.end(), f[k]) - controls.begin());
        local.push_back(t);
    }
    return local;
}

}  // namespace

std::string BallSurface::problemWith(const std::vector<MeshFace>& faces) {
    if (faces.empty()) return "it has no faces";
    std::map<std::pair<std::int32_t, std::int32_t>, int> directed;
    for (const MeshFace& f : faces) {
        if (f[0] < 0 || f[1] < 0 || f[2] < 0) return "a face has a negative particle index";
        if (f[0] == f[1] || f[1] == f[2] || f[2] == f[0]) return "a face uses a particle twice";
        for (std::size_t k = 0; k < 3; ++k)
            if (++directed[{f[k], f[(k + 1) % 3]}] > 1) return "an edge runs the same way in two faces";
    }
    for (const auto& entry : directed)
        if (!directed.count({entry.first.second, entry.first.first}))
            return "it is not closed: an edge has one face";
    std::vector<std::int32_t> controls;
    const std::vector<Triangle> local = localFaces(faces, controls);
    if (controls.size() > mostControls)
        return "it has " + std::to_string(controls.size()) + " particles, more than " + std::to_string(mostControls);
    // Every particle's faces one fan: walked round from one face, the edges lead back to it
    // through all of them.
    std::vector<std::size_t> around(controls.size(), 0);
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> faceOf;  // directed edge -> face
    for (std::size_t k = 0; k < local.size(); ++k)
        for (std::size_t c = 0; c < 3; ++c) {
            faceOf[{local[k][c], local[k][(c + 1) % 3]}] = k;
            ++around[local[k][c]];
        }
    for (std::uint32_t v = 0; v < controls.size(); ++v) {
        std::size_t face = faceOf.lower_bound({v, 0})->second, steps = 0;
        const std::size_t first = face;
        do {
            const Triangle& t = local[face];
            const std::size_t at = t[0] == v ? 0 : t[1] == v ? 1 : 2;
            face = faceOf.at({v, t[(at + 2) % 3]});
            ++steps;
        } while (face != first && steps <= around[v]);
        if (steps != around[v]) return "it is not one surface: particle " + std::to_string(controls[v]) + "'s faces are not one fan";
    }
    return "";
}

int BallSurface::levelsFor(std::size_t faces) {
    int levels = 1;
    while (levels < 2 && faces * (std::size_t{1} << (2 * (levels + 1))) <= 2048) ++levels;
    return levels;
}

BallSurface::BallSurface(const std::vector<MeshFace>& faces, int levels) {
    std::vector<Triangle> net = localFaces(faces, controls_);
    const std::size_t n = controls_.size();
    // Each point as weights of the particles: the particles themselves first.
    std::vector<double> rows(n * n, 0.0);
    for (std::size_t v = 0; v < n; ++v) rows[v * n + v] = 1.0;
    std::size_t vertices = n;
    for (int level = 0; level < levels; ++level) {
        const Corners corner = cornersOf(net);
        std::vector<std::size_t> valence(vertices, 0);
        for (const auto& entry : corner) ++valence[entry.first.first];
        // A new point on every edge, numbered after the old ones; the old ones stay.
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> middle;
        for (const auto& entry : corner) {
            const auto [a, b] = entry.first;
            if (a > b) continue;
            const auto index = static_cast<std::uint32_t>(vertices + middle.size() / 2);
            middle[{a, b}] = middle[{b, a}] = index;
        }
        const std::size_t next = vertices + middle.size() / 2;
        rows.resize(next * n, 0.0);
        for (const auto& [edge, index] : middle) {
            if (edge.first > edge.second) continue;
            double* row = &rows[index * n];
            for (const auto& [v, weight] : edgePoint(corner, valence, edge.first, edge.second))
                for (std::size_t j = 0; j < n; ++j) row[j] += weight * rows[v * n + j];
        }
        std::vector<Triangle> finer;
        for (const Triangle& t : net) {
            std::uint32_t mid[3];
            for (std::size_t k = 0; k < 3; ++k) mid[k] = middle.at({t[k], t[(k + 1) % 3]});
            finer.push_back({t[0], mid[0], mid[2]});
            finer.push_back({mid[0], t[1], mid[1]});
            finer.push_back({mid[2], mid[1], t[2]});
            finer.push_back({mid[0], mid[1], mid[2]});
        }
        vertices = next;
        net = std::move(finer);
    }
    weights_ = std::move(rows);
    for (const Triangle& t : net) triangles_.insert(triangles_.end(), t.begin(), t.end());
    std::vector<std::vector<std::uint32_t>> rings(vertices);
    for (const auto& entry : cornersOf(net)) rings[entry.first.first].push_back(entry.first.second);
    for (const auto& ring : rings) {
        ringStart_.push_back(static_cast<std::uint32_t>(ring_.size()));
        ring_.insert(ring_.end(), ring.begin(), ring.end());
    }
    ringStart_.push_back(static_cast<std::uint32_t>(ring_.size()));
    exact_.assign(3 * vertices, 0.0);
    positions_.assign(3 * vertices, 0.0f);
    normals_.assign(3 * vertices, 0.0f);
}

void BallSurface::update(const double* placed) {
    const std::size_t n = controls_.size(), count = points();
    for (std::size_t v = 0; v < count; ++v) {
        const double* w = &weights_[v * n];
        double p[3] = {0.0, 0.0, 0.0};
        for (std::size_t j = 0; j < n; ++j) {
            const double* q = placed + 3 * static_cast<std::size_t>(controls_[j]);
            for (std::size_t c = 0; c < 3; ++c) p[c] += w[j] * q[c];
        }
        for (std::size_t c = 0; c < 3; ++c) {
            exact_[3 * v + c] = p[c];
            positions_[3 * v + c] = static_cast<float>(p[c]);
        }
    }
    // Smooth normals: each point's faces' normals, weighted by their areas, turned outward
    // if the faces enclose the surface wound the other way (the ball turned inside out).
    std::vector<double> sum(3 * count, 0.0);
    double volume = 0.0;
    for (std::size_t t = 0; t < triangles_.size(); t += 3) {
        const double* a = &exact_[3 * triangles_[t]];
        const double* b = &exact_[3 * triangles_[t + 1]];
        const double* c = &exact_[3 * triangles_[t + 2]];
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double normal[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        for (std::size_t k = 0; k < 3; ++k)
            for (std::size_t c = 0; c < 3; ++c) sum[3 * triangles_[t + k] + c] += normal[c];
        volume += a[0] * normal[0] + a[1] * normal[1] + a[2] * normal[2];
    }
    if (volume < 0.0)
        for (double& s : sum) s = -s;
    auto normalise = [](double* s) {
        const double length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        if (length > 0.0)
            for (std::size_t c = 0; c < 3; ++c) s[c] /= length;
    };
    for (std::size_t v = 0; v < count; ++v) normalise(&sum[3 * v]);
    // The butterfly's surface is smooth but not round about the particles with five
    // neighbours: two rounds of each normal averaged with its neighbours' keep a highlight
    // from showing the mesh's triangles.
    std::vector<double> smoothed(3 * count);
    for (int round = 0; round < 2; ++round) {
        for (std::size_t v = 0; v < count; ++v) {
            double* s = &smoothed[3 * v];
            for (std::size_t c = 0; c < 3; ++c) s[c] = sum[3 * v + c];
            for (std::uint32_t k = ringStart_[v]; k < ringStart_[v + 1]; ++k)
                for (std::size_t c = 0; c < 3; ++c) s[c] += sum[3 * ring_[k] + c];
            normalise(s);
        }
        sum.swap(smoothed);
    }
    for (std::size_t v = 0; v < count; ++v) {
        const double* s = &sum[3 * v];
        // A point whose faces have all collapsed keeps the normal it had.
        if (!(s[0] * s[0] + s[1] * s[1] + s[2] * s[2] > 0.5)) continue;
        for (std::size_t c = 0; c < 3; ++c) normals_[3 * v + c] = static_cast<float>(s[c]);
    }
}

}  // namespace spring::host
