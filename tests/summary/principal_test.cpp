// The leading eigenpairs of packed symmetric matrices and the map coordinates made from them.
#include "summary/principal.hpp"

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Above the dense solver's limit (400), so leading_eigenpairs takes the Lanczos path.
constexpr std::int32_t lanczos_order = 600;

std::size_t packed_size(std::int32_t n) { return static_cast<std::size_t>(n) * static_cast<std::size_t>(n + 1) / 2; }

std::size_t at(std::int32_t i, std::int32_t j) {  // 0-based, any order
  const auto lo = static_cast<std::size_t>(std::min(i, j));
  const auto hi = static_cast<std::size_t>(std::max(i, j));
  return hi * (hi + 1) / 2 + lo;
}

// The cosines between n random vectors of d positive entries: a similarity
// matrix with unit diagonal, one dominant eigenvalue near 3n/4 and, for small
// d, a second one well apart from the third.
std::vector<double> similarity(std::int32_t n, std::int32_t d, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<std::vector<double>> x(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(d)));
  for (auto& row : x) {
    double norm2 = 0.0;
    for (double& e : row) {
      e = uniform(engine);
      norm2 += e * e;
    }
    for (double& e : row) e /= std::sqrt(norm2);
  }
  std::vector<double> packed(packed_size(n));
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t i = 0; i <= j; ++i) {
      double dot = 0.0;
      for (std::size_t k = 0; k < static_cast<std::size_t>(d); ++k) {
        dot += x[static_cast<std::size_t>(i)][k] * x[static_cast<std::size_t>(j)][k];
      }
      packed[at(i, j)] = i == j ? 1.0 : dot;
    }
  }
  return packed;
}

std::vector<double> all_ones(std::int32_t n) { return std::vector<double>(packed_size(n), 1.0); }

// The same block twice on the diagonal, nothing between: every eigenvalue of
// the block twice, so the two leading ones are equal.
std::vector<double> twin_blocks(std::int32_t half) {
  const std::vector<double> block = similarity(half, 4, 5);
  std::vector<double> packed(packed_size(2 * half), 0.0);
  for (std::int32_t j = 0; j < half; ++j) {
    for (std::int32_t i = 0; i <= j; ++i) {
      packed[at(i, j)] = block[at(i, j)];
      packed[at(half + i, half + j)] = block[at(i, j)];
    }
  }
  return packed;
}

// A similarity matrix shifted by -shift on its diagonal: every eigenvalue
// negative, the algebraically largest ones smallest in magnitude.
std::vector<double> shifted(std::vector<double> packed, std::int32_t n, double shift) {
  for (std::int32_t i = 0; i < n; ++i) packed[at(i, i)] -= shift;
  return packed;
}

// A similarity matrix negated: the leading values are the smallest in
// magnitude, the largest magnitudes at the other end.
std::vector<double> negated(std::vector<double> packed) {
  for (double& x : packed) x = -x;
  return packed;
}

Eigen::MatrixXd dense(std::int32_t n, const std::vector<double>& packed) {
  Eigen::MatrixXd a(n, n);
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t i = 0; i < n; ++i) a(i, j) = packed[at(i, j)];
  }
  return a;
}

Eigen::VectorXd as_vector(const std::vector<double>& v) {
  return Eigen::Map<const Eigen::VectorXd>(v.data(), static_cast<Eigen::Index>(v.size()));
}

// Each vector's entry of largest magnitude must be positive; magnitudes within
// a relative 1e-9 of the largest are tied, and the first of them counts.
void expect_sign_convention(const summary::PrincipalAxes& axes) {
  for (int r = 0; r < 2; ++r) {
    const std::vector<double>& v = axes.vectors[r];
    double largest = 0.0;
    for (const double x : v) largest = std::max(largest, std::fabs(x));
    std::size_t k = 0;
    while (k + 1 < v.size() && std::fabs(v[k]) < largest * (1.0 - 1e-9)) ++k;
    EXPECT_TRUE(v[k] > 0.0) << "vector " << r << " entry " << k << " = " << v[k];
  }
}

// Eigenpairs to working accuracy: A v = lambda v up to 1e-12 of the matrix's
// norm, unit vectors, orthogonal, in the order of their values.
void expect_eigenpairs(std::int32_t n, const std::vector<double>& packed, const summary::PrincipalAxes& axes) {
  const Eigen::MatrixXd a = dense(n, packed);
  const double scale = std::max(a.norm(), 1.0);
  ASSERT_EQ(axes.vectors[0].size(), static_cast<std::size_t>(n));
  ASSERT_EQ(axes.vectors[1].size(), static_cast<std::size_t>(n));
  const Eigen::VectorXd v0 = as_vector(axes.vectors[0]);
  const Eigen::VectorXd v1 = as_vector(axes.vectors[1]);
  EXPECT_LE((a * v0 - axes.values[0] * v0).norm(), 1e-12 * scale);
  EXPECT_LE((a * v1 - axes.values[1] * v1).norm(), 1e-12 * scale);
  EXPECT_NEAR(v0.norm(), 1.0, 1e-13);
  EXPECT_NEAR(v1.norm(), 1.0, 1e-13);
  EXPECT_LE(std::fabs(v0.dot(v1)), 1e-12);
  EXPECT_GE(axes.values[0], axes.values[1]);
  expect_sign_convention(axes);
}

struct MatrixCase {
  std::string name;
  std::int32_t n;
  std::vector<double> packed;
};

// The dense path, its last order, the first Lanczos order, and the shapes
// that trouble a Krylov method: a rank-one matrix (second eigenvalue 0 of
// multiplicity n - 1), two equal leading eigenvalues, and values that are
// largest in magnitude at the wrong end.
std::vector<MatrixCase> eigenpair_cases() {
  return {
      {"similarity 3", 3, similarity(3, 4, 1)},
      {"similarity 50", 50, similarity(50, 6, 2)},
      {"similarity 400", 400, similarity(400, 6, 3)},
      {"similarity 401", 401, similarity(401, 6, 4)},
      {"similarity 600", lanczos_order, similarity(lanczos_order, 12, 6)},
      {"all ones 50", 50, all_ones(50)},
      {"all ones 600", lanczos_order, all_ones(lanczos_order)},
      {"twin blocks 50", 50, twin_blocks(25)},
      {"twin blocks 600", lanczos_order, twin_blocks(lanczos_order / 2)},
      {"shifted 600", lanczos_order, shifted(similarity(lanczos_order, 12, 7), lanczos_order, 1000.0)},
      {"negated 600", lanczos_order, negated(similarity(lanczos_order, 900, 12))},
  };
}

TEST(PrincipalEigenpairs, AreEigenpairsOnBothPaths) {
  for (const MatrixCase& c : eigenpair_cases()) {
    SCOPED_TRACE(c.name);
    expect_eigenpairs(c.n, c.packed, summary::leading_eigenpairs(c.n, c.packed));
  }
}

// The two leading values of a dense solve made here, for the values the
// residual test cannot tell apart: it also passes for the wrong eigenpairs.
TEST(PrincipalEigenpairs, AreTheLeadingOnesOnBothPaths) {
  for (const MatrixCase& c : eigenpair_cases()) {
    SCOPED_TRACE(c.name);
    const summary::PrincipalAxes axes = summary::leading_eigenpairs(c.n, c.packed);
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> reference(dense(c.n, c.packed), Eigen::EigenvaluesOnly);
    const Eigen::VectorXd& values = reference.eigenvalues();
    const double scale = std::max(values.cwiseAbs().maxCoeff(), 1.0);
    EXPECT_NEAR(axes.values[0], values(c.n - 1), 1e-13 * scale);
    EXPECT_NEAR(axes.values[1], values(c.n - 2), 1e-13 * scale);
  }
}

// With separated eigenvalues the vectors are unique up to sign, so the
// Lanczos path must give the dense solver's vectors.
TEST(PrincipalEigenpairs, LanczosVectorsAreTheDenseOnes) {
  const std::vector<MatrixCase> cases = {
      {"similarity", lanczos_order, similarity(lanczos_order, 8, 8)},
      {"shifted", lanczos_order, shifted(similarity(lanczos_order, 8, 9), lanczos_order, 1000.0)},
  };
  for (const MatrixCase& c : cases) {
    SCOPED_TRACE(c.name);
    const summary::PrincipalAxes axes = summary::leading_eigenpairs(c.n, c.packed);
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> reference(dense(c.n, c.packed));
    for (int r = 0; r < 2; ++r) {
      const Eigen::VectorXd expected = reference.eigenvectors().col(c.n - 1 - r);
      const Eigen::VectorXd got = as_vector(axes.vectors[r]);
      const double sign = got.dot(expected) < 0.0 ? -1.0 : 1.0;
      EXPECT_LE((got - sign * expected).cwiseAbs().maxCoeff(), 1e-10) << "vector " << r;
      EXPECT_NEAR(axes.values[r], reference.eigenvalues()(c.n - 1 - r),
                  1e-12 * std::fabs(reference.eigenvalues()(c.n - 1)));
    }
  }
}

TEST(PrincipalEigenpairs, LanczosRepeatsItsBits) {
  const std::vector<double> packed = similarity(lanczos_order, 30, 10);
  const summary::PrincipalAxes first = summary::leading_eigenpairs(lanczos_order, packed);
  const summary::PrincipalAxes second = summary::leading_eigenpairs(lanczos_order, packed);
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(first.values[r]), std::bit_cast<std::uint64_t>(second.values[r]));
    for (std::size_t i = 0; i < first.vectors[r].size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(first.vectors[r][i]), std::bit_cast<std::uint64_t>(second.vectors[r][i]))
          << "vector " << r << " entry " << i;
    }
  }
}

// Entries scaled by 2^+-600, exactly: the squared norms the Lanczos method
// forms would overflow or underflow unscaled. The result must be the
// unscaled one, values scaled by the same power of two, bit for bit.
TEST(PrincipalEigenpairs, LanczosIsExactUnderPowerOfTwoScaling) {
  const std::vector<double> packed = similarity(lanczos_order, 12, 11);
  const summary::PrincipalAxes plain = summary::leading_eigenpairs(lanczos_order, packed);
  for (const double factor : {0x1p600, 0x1p-600}) {
    SCOPED_TRACE(factor);
    std::vector<double> scaled = packed;
    for (double& x : scaled) x *= factor;
    const summary::PrincipalAxes axes = summary::leading_eigenpairs(lanczos_order, scaled);
    for (int r = 0; r < 2; ++r) {
      EXPECT_EQ(axes.values[r], plain.values[r] * factor);
      EXPECT_TRUE(axes.vectors[r] == plain.vectors[r]) << "vector " << r;
    }
  }
}

// Entries near 2^-1060, subnormal with some 14 bits left: no power of two
// brings them near 1 for the Lanczos method, and there a shift or threshold
// of order 1 would swamp them. The values must still be the matrix's, to the
// precision its entries keep.
TEST(PrincipalEigenpairs, SubnormalEntriesKeepTheirValues) {
  const std::vector<double> packed = similarity(lanczos_order, 12, 12);
  const summary::PrincipalAxes plain = summary::leading_eigenpairs(lanczos_order, packed);
  std::vector<double> tiny = packed;
  for (double& x : tiny) x *= 0x1p-1060;
  const summary::PrincipalAxes axes = summary::leading_eigenpairs(lanczos_order, tiny);
  for (int r = 0; r < 2; ++r) {
    EXPECT_NEAR(axes.values[r] * 0x1p530 * 0x1p530, plain.values[r], 1e-3 * plain.values[r]) << "value " << r;
    const Eigen::VectorXd got = as_vector(axes.vectors[r]);
    const Eigen::VectorXd expected = as_vector(plain.vectors[r]);
    EXPECT_LE((got - expected).cwiseAbs().maxCoeff(), 1e-3) << "vector " << r;
  }
}

// The zero matrix: every vector is an eigenvector; the solver must still
// return two orthonormal ones with value 0, not the NaN of a zero Krylov basis.
TEST(PrincipalEigenpairs, ZeroMatrixGivesOrthonormalVectors) {
  for (const std::int32_t n : {50, lanczos_order}) {
    SCOPED_TRACE(n);
    const std::vector<double> packed(packed_size(n), 0.0);
    const summary::PrincipalAxes axes = summary::leading_eigenpairs(n, packed);
    EXPECT_EQ(axes.values[0], 0.0);
    EXPECT_EQ(axes.values[1], 0.0);
    expect_eigenpairs(n, packed, axes);
  }
}

struct HandCase {
  std::string why;
  std::vector<double> packed;  // order 1 or 2
  double values[2];
  std::vector<double> vectors[2];
};

// Orders 1 and 2 worked by hand: for (a b; b c) the values are
// (a + c)/2 +- sqrt(((a - c)/2)^2 + b^2).
TEST(PrincipalEigenpairs, SmallOrdersWorkedByHand) {
  const double r2 = 1.0 / std::sqrt(2.0);
  const double r5 = 1.0 / std::sqrt(5.0);
  const std::vector<HandCase> cases = {
      {"order 1: the entry, then 0 with a zero vector", {2.5}, {2.5, 0.0}, {{1.0}, {0.0}}},
      {"order 1, negative: the entry still leads", {-3.0}, {-3.0, 0.0}, {{1.0}, {0.0}}},
      {"diagonal: the larger entry leads", {1.0, 0.0, 3.0}, {3.0, 1.0}, {{0.0, 1.0}, {1.0, 0.0}}},
      {"negative diagonal: algebraic, not magnitude, order", {-1.0, 0.0, -2.0}, {-1.0, -2.0}, {{1.0, 0.0}, {0.0, 1.0}}},
      {"(1 2; 2 -2): 2 with (2, 1), -3 with (1, -2) turned to (-1, 2)",
       {1.0, 2.0, -2.0},
       {2.0, -3.0},
       {{2.0 * r5, r5}, {-r5, 2.0 * r5}}},
      {"(3 -1; -1 3): 4 with (1, -1), 2 with (1, 1)", {3.0, -1.0, 3.0}, {4.0, 2.0}, {{r2, -r2}, {r2, r2}}},
  };
  for (const HandCase& c : cases) {
    SCOPED_TRACE(c.why);
    const auto n = static_cast<std::int32_t>(c.vectors[0].size());
    const summary::PrincipalAxes axes = summary::leading_eigenpairs(n, c.packed);
    for (int r = 0; r < 2; ++r) {
      EXPECT_NEAR(axes.values[r], c.values[r], 1e-15 * 4);
      ASSERT_EQ(axes.vectors[r].size(), c.vectors[r].size());
      for (std::size_t i = 0; i < c.vectors[r].size(); ++i) {
        EXPECT_NEAR(axes.vectors[r][i], c.vectors[r][i], 1e-15) << "vector " << r << " entry " << i;
      }
    }
  }
}

// sqrt(max(value, 0)) times the entry; a negative value puts every molecule at 0 on its axis.
TEST(PrincipalMap, CoordinatesAreScaledVectorEntries) {
  summary::PrincipalAxes axes;
  axes.values[0] = 4.0;
  axes.values[1] = -1.0;
  axes.vectors[0] = {0.6, -0.8};
  axes.vectors[1] = {0.8, 0.6};
  EXPECT_EQ(summary::map_coordinate(axes, 0, 0), 1.2);
  EXPECT_EQ(summary::map_coordinate(axes, 0, 1), -1.6);
  EXPECT_EQ(summary::map_coordinate(axes, 1, 0), 0.0);
  EXPECT_EQ(summary::map_coordinate(axes, 1, 1), 0.0);
}

}  // namespace
