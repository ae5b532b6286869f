// Where read records come from: a source that hands out raw bytes.
#pragma once

#include <cstddef>
#include <span>

namespace textio {

// The byte stream of an open file, with the channel number that names it. read_some fills at most out.size() bytes
// and returns how many; 0 means end of file. A failure to read ends the run
// (runfail) and never returns.
class ByteSource {
 public:
  virtual std::size_t read_some(std::span<char> out) = 0;
  virtual int channel_number() const = 0;

 protected:
  ~ByteSource() = default;
};

}  // namespace textio
