// Where written records go: a sink that takes the bytes of its lines in pieces.
#pragma once

#include <string>
#include <string_view>

namespace textio {

// A record may reach its sink in several pieces; the pieces continue the same
// line until the writer sends the line end "\r\n" itself. A sink that cannot
// store the bytes ends the run (data files) or drops them (the console).
class RecordSink {
 public:
  virtual void put(std::string_view bytes) = 0;

 protected:
  ~RecordSink() = default;
};

// The bytes kept in a string the caller owns: a page returned as text.
class StringSink final : public RecordSink {
 public:
  explicit StringSink(std::string& text) : text_(text) {}
  void put(std::string_view bytes) override { text_.append(bytes); }

 private:
  std::string& text_;
};

// Standard output as a sink: every piece goes straight to the stream.
RecordSink& standard_output();

}  // namespace textio
