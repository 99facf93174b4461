#pragma once
// The soft ball's constant geometry: a regular icosahedron of circumradius 1 around the
// origin of the ball's own frame, its centre, six axis points and one free particle.
// Indices are particle numbers 0 to 19.

#include <array>
#include <cstdint>

#include "math/vecmath.h"

namespace spring {

constexpr double icoShort = 0.525731112119;  // half the icosahedron's edge length
constexpr double icoLong = 0.850650808352;
constexpr double axisReach = 1.701301616704;  // exactly 2 x icoLong

constexpr std::int32_t ballParticleCount = 20;
constexpr std::int32_t centreParticle = 12;

using Triangle = std::array<std::int32_t, 3>;
using ParticlePair = std::array<std::int32_t, 2>;
/// Far 1, far 2 (1.4510592 away), near 1, near 2 (1.0 away).
using AxisTie = std::array<std::int32_t, 4>;

/// Rest position of each particle 0 to 19.
extern const std::array<Vec3d, 20> ballPoints;
/// 0 to 19: the surface faces, wound so that (pa - pb) x (pb - pc) points at the centre;
/// 20 + k: the centre and the two ends of edge k of springPairs.
extern const std::array<Triangle, 50> ballTriangles;
/// 0 to 29: the icosahedron's edges; 30 to 41: the spokes (12, k).
extern const std::array<ParticlePair, 42> springPairs;
/// Row g ties axis particle 13 + g to four surface vertices.
extern const std::array<AxisTie, 6> axisTies;

/// The four lowest vertices, held in place once the ball has landed: the row of particle 13.
constexpr std::array<std::int32_t, 4> pinnedVertices = {10, 11, 6, 7};

/// The surface the ball is drawn as: faces 0 to 19 of ballTriangles, over particles 0 to 11.
constexpr std::int32_t surfaceTriangleCount = 20;
/// Surface face k wound counter-clockwise seen from outside, (b - a) x (c - a) pointing away
/// from the centre: the drawn face (a, b, c) taken as (a, c, b).
constexpr Triangle outwardFace(const Triangle& drawn) { return {drawn[0], drawn[2], drawn[1]}; }

}  // namespace spring
