// The file names of the exports, composed from the name of the output they accompany.
#include <string>
#include <string_view>

#include "exports/exports.hpp"

namespace exports {
namespace {

// The composed output names end in exactly this. Any other ending ("a.TXT"
// included) is part of a name the user chose, and is kept whole.
constexpr std::string_view text_extension = ".txt";

std::string_view stem(std::string_view name) {
  return name.ends_with(text_extension) ? name.substr(0, name.size() - text_extension.size()) : name;
}

}  // namespace

std::string export_name(std::string_view output_name, std::string_view extension) {
  std::string name(stem(output_name));
  name += extension;
  return name;
}

std::string eigenvalues_name(std::string_view report_name, std::string_view extension) {
  std::string name(stem(report_name));
  name += "_eigenvalues";
  name += extension;
  return name;
}

}  // namespace exports
