// The few best items of a stream, kept in order as they come.
#pragma once

#include <cstddef>
#include <vector>

namespace driver {

// Keeps at most `most` items, best first by better(a, b) ("a is better than
// b"). An item is kept only when strictly better than the last kept, so among
// equals the one met first stays ahead and the list does not depend on ties.
template <typename Item, typename Better>
void keep_best(std::vector<Item>& kept, const Item& item, std::size_t most, Better better) {
  if (kept.size() == most && !better(item, kept.back())) return;
  auto at = kept.end();
  while (at != kept.begin() && better(item, *(at - 1))) --at;
  kept.insert(at, item);
  if (kept.size() > most) kept.pop_back();
}

}  // namespace driver
