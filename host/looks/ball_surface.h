#pragma once
// The ball as a smooth surface through its particles: the plug-in's mesh subdivided by the
// modified butterfly scheme, which keeps every point it has and puts each new one on an edge
// from the points around it. An approximating scheme (Loop's) would shrink the surface inside
// the particles, and Loop's on a net solved to pass through them swings far out between them
// once the ball squashes; this one follows the particles exactly, frame by frame, squash and
// stretch included, and bulges out between them as a soft body does.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace spring::host {

using MeshFace = std::array<std::int32_t, 3>;

class BallSurface {
public:
    /// The most particles a surface is built on: its operator is dense, a row a point.
    static constexpr std::size_t mostControls = 256;

    /// Why `faces` (particle indices, counter-clockwise seen from outside) cannot be made
    /// smooth: not a closed surface wound one way (every edge in exactly two faces, once each
    /// way, every particle's faces one fan), or too many particles. Empty when it can.
    static std::string problemWith(const std::vector<MeshFace>& faces);
    /// The subdivision levels for `faces` faces: as many as keep the surface to two thousand
    /// triangles, at most 2 (20 faces: 320 triangles; the shading is looked up a pixel at a
    /// time, so that more would round only the outline), at least 1.
    static int levelsFor(std::size_t faces);

    /// Builds the operator from the particles to the surface's points, `levels` times
    /// subdivided. `faces` must have no problemWith().
    BallSurface(const std::vector<MeshFace>& faces, int levels);

    /// The surface through the particles at `placed` (x, y, z a particle, in the order the
    /// faces index them): its points on the limit surface and their smooth normals.
    void update(const double* placed);

    /// x, y, z a point; the first ones are the particles the faces use, in the order of
    /// particles().
    const std::vector<float>& positions() const { return positions_; }
    /// Unit, outward (where the faces are wound the other way round the whole surface too).
    const std::vector<float>& normals() const { return normals_; }
    /// Three point indices a triangle, counter-clockwise seen from outside.
    const std::vector<std::uint32_t>& triangles() const { return triangles_; }
    /// The particles the faces use, increasing.
    const std::vector<std::int32_t>& particles() const { return controls_; }
    std::size_t points() const { return positions_.size() / 3; }

private:
    std::vector<std::int32_t> controls_;
    std::vector<double> weights_;  ///< points() x controls: point k = sum over j of w[k][j] particle j
    std::vector<double> exact_;    ///< the points in double, before they are narrowed
    std::vector<float> positions_, normals_;
    std::vector<std::uint32_t> triangles_;
    /// Each point's neighbours: ring_[ringStart_[v]] to ring_[ringStart_[v + 1]].
    std::vector<std::uint32_t> ringStart_, ring_;
};

}  // namespace spring::host
