// Standard output as a record sink.
#include "textio/sink.hpp"

#include "platform/console.hpp"

namespace textio {
namespace {

class StandardOutput final : public RecordSink {
 public:
  void put(std::string_view bytes) override { platform::write_stdout(bytes); }
};

}  // namespace

RecordSink& standard_output() {
  static StandardOutput sink;
  return sink;
}

}  // namespace textio
