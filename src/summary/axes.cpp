// Powers of ten, decimal exponents and tick steps for the page's axes.
#include "summary/axes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace summary {

double power_of_ten(int k) {
  if (k < smallest_power_of_ten) return 0.0;
  if (k > 308) return HUGE_VAL;
  const std::string text = "1e" + std::to_string(k);
  double value = 0.0;
  const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), value);
  // Every k in the range reads back; a library that refuses the subnormal
  // ones still leaves no zero band.
  if (read.ec != std::errc()) return k < 0 ? 0x1p-1074 : HUGE_VAL;
  return value;
}

int decimal_exponent(double x) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific).ptr;
  const char* e = std::find(text, end, 'e');
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
  return exponent;
}

double tick_step(double span, int ticks) {
  const double least = span / ticks;
  if (!(least > 0.0)) return power_of_ten(smallest_power_of_ten);
  if (!std::isfinite(least)) return 0x1p1023;
  const int k = std::max(decimal_exponent(least), smallest_power_of_ten);
  const double unit = power_of_ten(k);
  for (const double multiple : {1.0, 2.0, 5.0, 10.0}) {
    const double step = multiple * unit;
    if (step >= least && std::isfinite(step)) return step;
  }
  const double next = power_of_ten(k + 1);
  return std::isfinite(next) ? next * 2.0 : 0x1p1023;
}

}  // namespace summary
