// Numbers of the page's axes: powers of ten over the whole double range, decimal exponents, tick steps.
#pragma once

namespace summary {

// The smallest k whose 10^k is a double above zero (a subnormal, about 9.9e-324).
inline constexpr int smallest_power_of_ten = -323;

// 10^k, correctly rounded (read from its decimal text, so that every system's
// page holds the same bits: pow is not correctly rounded everywhere); 0 below
// smallest_power_of_ten, +Inf above 308.
double power_of_ten(int k);

// The exponent of x > 0 in scientific notation, floor(log10(x)) exactly: read
// from the digits of x itself, not from a logarithm that may round across a
// power of ten. Subnormals included (5e-324 gives -324).
int decimal_exponent(double x);

// The tick step for a span > 0 that shows about `ticks` intervals: 1, 2 or 5
// times a power of ten, the smallest such step at least span / ticks (the
// largest double of that form when none is large enough, the smallest power
// of ten for spans among the subnormals).
double tick_step(double span, int ticks);

}  // namespace summary
