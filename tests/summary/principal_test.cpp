// The leading eigenpairs of packed symmetric matrices and the map coordinates made from them.
#include "summary/principal.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PrincipalHand, OrderOneIsItsEntry) {
  const double packed[] = {2.5};
  const summary::PrincipalAxes axes = summary::leading_eigenpairs(1, packed);
  EXPECT_EQ(axes.values[0], 2.5);
}

}  // namespace
