#include <gtest/gtest.h>

#include <cmath>

#include "math/vecmath.h"

using namespace spring;

namespace {

void expectMatrixNear(const Mat4d& a, const Mat4d& b, double tolerance) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a[i][j], b[i][j], tolerance) << "element " << i << "," << j;
}

Mat4d product(const Mat4d& a, const Mat4d& b) {
    Mat4d c;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a[i][k] * b[k][j];
            c[i][j] = s;
        }
    return c;
}

}  // namespace

TEST(Vec, DefaultsAndArithmetic) {
    const Vec3d zero;
    EXPECT_EQ(zero.x, 0.0);
    EXPECT_EQ(zero.y, 0.0);
    EXPECT_EQ(zero.z, 0.0);
    const Vec4d zero4;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(zero4[i], 0.0);

    EXPECT_EQ(Vec3d(3, 4, 12).length(), 13.0);
    EXPECT_EQ(dot(Vec3d(1, 2, 3), Vec3d(4, -5, 6)), 12.0);
    Vec3d v(1, 2, 3);
    v += Vec3d(1, 1, 1);
    v -= Vec3d(0, 1, 0);
    v /= 2;
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], 1.0);
    EXPECT_EQ(v[2], 2.0);
    const Vec3d w = 2.0 * Vec3d(1, -2, 3) - Vec3d(1, 1, 1) / 2 + -Vec3d(0, 0, 1);
    EXPECT_EQ(w.x, 1.5);
    EXPECT_EQ(w.y, -4.5);
    EXPECT_EQ(w.z, 4.5);
    // The divisor of normalized() is not tested.
    EXPECT_TRUE(std::isnan(Vec3d().normalized().x));
}

TEST(Vec, SumsOfThreeProductsRunLeftToRight) {
    // (1e16 + -1e16) + 1 is 1, while 1e16 + (-1e16 + 1) would be 0.
    EXPECT_EQ(dot(Vec3d(1e8, 1e8, 1), Vec3d(1e8, -1e8, 1)), 1.0);
    EXPECT_EQ(Vec3d(1e8, 1, 1).lengthSquared(), (1e16 + 1.0) + 1.0);
}

TEST(Vec4, SwapAndRowOperations) {
    Vec4d a(1, 2, 3, 4), b(5, 6, 7, 8);
    swap(a, b);
    EXPECT_EQ(a[0], 5.0);
    EXPECT_EQ(b[3], 4.0);
    a -= 2.0 * b;
    EXPECT_EQ(a[0], 3.0);
    EXPECT_EQ(a[3], 0.0);
    a /= 3;
    EXPECT_EQ(a[0], 1.0);
}

TEST(Mat, DefaultIsIdentityAndSoIsItsInverse) {
    const Mat4d identity;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(identity[i][j], i == j ? 1.0 : 0.0);
    expectMatrixNear(identity.inverse(), identity, 0.0);
}

TEST(Mat, InverseOfTranslationRotationPermutationAndTinyPivot) {
    const Mat4d translation({1, 0, 0, 2}, {0, 1, 0, -3}, {0, 0, 1, 5}, {0, 0, 0, 1});
    expectMatrixNear(translation.inverse(), Mat4d({1, 0, 0, -2}, {0, 1, 0, 3}, {0, 0, 1, -5}, {0, 0, 0, 1}), 0.0);

    const double c = std::cos(0.7), s = std::sin(0.7);
    const Mat4d rotation({c, 0, s, 0}, {0, 1, 0, 0}, {-s, 0, c, 0}, {0, 0, 0, 1});
    const Mat4d transpose({c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1});
    expectMatrixNear(rotation.inverse(), transpose, 1e-15);

    // A zero on the diagonal at the start: only row exchanges get through.
    const Mat4d permutation({0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1});
    expectMatrixNear(product(permutation, permutation.inverse()), Mat4d(), 0.0);

    // No tolerance on the pivot: 1e-300 is accepted and gives a huge entry.
    const Mat4d tiny({1e-300, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
    EXPECT_DOUBLE_EQ(tiny.inverse()[0][0], 1e300);

    const Mat4d general({2, 1, 0, 3}, {4, -1, 2, 0}, {0, 5, 1, 1}, {1, 0, 0, 2});
    expectMatrixNear(product(general, general.inverse()), Mat4d(), 1e-14);
}

TEST(Mat, PivotTiesKeepTheUpperRow) {
    // Column 0 holds 1 and -1: equal magnitudes, so row 0 stays the pivot and no exchange
    // happens. With an exchange the result would differ in its last bits for this matrix.
    const Mat4d m({1, 1e-17, 0, 0}, {-1, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
    const Mat4d inv = m.inverse();
    // Without exchange: row 1 becomes (0, 1 + 1e-17, ...) = (0, 1, ...), so inv[0][1] = -1e-17.
    EXPECT_EQ(inv[0][1], -1e-17);
    EXPECT_EQ(inv[1][0], 1.0);
}

TEST(Mat, SingularMatricesThrow) {
    const Mat4d zeroColumn({0, 1, 2, 3}, {0, 4, 5, 6}, {0, 7, 8, 9}, {0, 1, 1, 1});
    EXPECT_THROW(zeroColumn.inverse(), SingularMatrix);
    const Mat4d repeatedRow({1, 2, 3, 4}, {1, 2, 3, 4}, {0, 0, 1, 0}, {0, 0, 0, 1});
    EXPECT_THROW(repeatedRow.inverse(), SingularMatrix);
    const Mat4d allZero({0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0});
    EXPECT_THROW(allZero.inverse(), SingularMatrix);
    // The matrix itself is never changed.
    EXPECT_EQ(repeatedRow[1][0], 1.0);
}

TEST(Normals, NormalizeAndUnitCross) {
    double v[3] = {3, 0, 4};
    normalize(v);
    EXPECT_DOUBLE_EQ(v[0], 0.6);
    EXPECT_EQ(v[1], 0.0);
    EXPECT_DOUBLE_EQ(v[2], 0.8);
    double zero[3] = {0, 0, 0};
    normalize(zero);
    EXPECT_EQ(zero[0], 0.0);
    EXPECT_FALSE(std::isnan(zero[0]));

    struct Case {
        double a[3], b[3], expected[3];
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{2, 0, 0}, {0, 0, 5}, {0, -1, 0}},
        {{1, 2, 3}, {2, 4, 6}, {0, 0, 0}},  // parallel: the zero product is left as it is
    };
    for (const Case& c : cases) {
        double out[3] = {9, 9, 9};
        unitCross(c.a, c.b, out);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], c.expected[k]);
    }
}
