// Test support: a read channel over bytes held in memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <utility>

#include "diagnostics/runfail.hpp"
#include "textio/source.hpp"

namespace testsupport {

// Hands out its bytes at most max_read at a time, so readers meet every split
// of their input across calls; 0 at the end, as a file channel does. With
// fails_at_end, a read after the last byte fails instead, as a file whose
// disk fails there: a read error (EIO) ends the run.
class MemorySource final : public textio::ByteSource {
 public:
  explicit MemorySource(std::string bytes, int channel = 111, std::size_t max_read = 1 << 20, bool fails_at_end = false)
      : bytes_(std::move(bytes)),
        channel_(channel),
        max_read_(std::max<std::size_t>(max_read, 1)),
        fails_at_end_(fails_at_end) {}

  std::size_t read_some(std::span<char> out) override {
    if (fails_at_end_ && pos_ == bytes_.size()) diagnostics::runfail_io(channel_, {"read", 5, "Input/output error"});
    const std::size_t n = std::min({out.size(), max_read_, bytes_.size() - pos_});
    std::copy_n(bytes_.data() + pos_, n, out.data());
    pos_ += n;
    return n;
  }
  int channel_number() const override { return channel_; }

  // How many bytes have been handed out so far.
  std::size_t consumed() const { return pos_; }

 private:
  std::string bytes_;
  int channel_;
  std::size_t max_read_;
  bool fails_at_end_;
  std::size_t pos_ = 0;
};

}  // namespace testsupport
