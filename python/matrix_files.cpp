// Matrix files through the program's channels, reader and writer.
#include "matrix_files.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core_call.hpp"
#include "driver/matrixfile.hpp"
#include "driver/rundata.hpp"
#include "driver/runfiles.hpp"
#include "matrices.hpp"
#include "textio/datafile.hpp"
#include "textio/fields.hpp"
#include "textio/lines80.hpp"
#include "textio/records.hpp"
#include "texts.hpp"

namespace pyqsm {
namespace {

// The file read under the channel number of the program's input matrix
// file, so that the reader's diagnostics are the program's word for word.
// The file itself is opened without a channel number: a path from Python is
// taken as it stands, where the program's 70-character name field would
// refuse a long path with a slash in its 70th place. Failures of the file
// system therefore name the file.
class InputUnit final : public textio::ByteSource {
 public:
  explicit InputUnit(textio::DataFile& file) : file_(file) {}
  std::size_t read_some(std::span<char> out) override { return file_.read_some(out); }
  int channel_number() const override { return driver::input_channel; }

 private:
  textio::DataFile& file_;
};

}  // namespace

py::tuple read_matrix(const std::filesystem::path& path) {
  driver::RunData data;
  {
    CoreCall call(FolderUse::names);
    textio::DataFile file(textio::DataFile::no_channel);
    file.open(path.native(), platform::PipeEnd::reader, platform::Creation::existing_for_reading);
    InputUnit input(file);
    textio::RecordSource records(input);
    driver::read_matrix_head(records, data);
    driver::read_matrix_list(records, data);
    file.close();
  }
  // The program reads such a file too, and stops at the eigenvalues.
  if (data.n < 1) {
    PyErr_Format(PyExc_ValueError, "%U gives the order %d: a matrix has order 1 or more", path_str(path.native()).ptr(),
                 static_cast<int>(data.n));
    throw py::error_already_set();
  }
  // Entries beyond the triangle that a list may name are no part of Z.
  MatrixOut z(data.n, true);
  const std::span<double> triangle = z.triangle();
  std::copy_n(data.z.begin(), triangle.size(), triangle.begin());
  z.finish();
  return py::make_tuple(text_str(textio::without_trailing_blanks(data.title)), z.array());
}

void write_matrix(const std::filesystem::path& path, const py::str& title, const py::object& x) {
  const std::string text = title_bytes(title);
  std::array<char, textio::title_length> field;
  textio::fill_field(text, field);
  const MatrixIn in(x, "X");
  const auto m = static_cast<std::int32_t>(numerics::triangle_size(in.order()));
  CoreCall call(FolderUse::names);
  textio::DataFile file(textio::DataFile::no_channel);
  file.open(path.native(), platform::PipeEnd::writer);
  driver::writematrix(file, field, in.order(), m, in.triangle());
  file.close();
}

}  // namespace pyqsm
