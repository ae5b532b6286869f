// Reading a .npy file: magic, version, the header dictionary, then the values in their stored order.
#include "textio/npy_read.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "diagnostics/runfail.hpp"

namespace textio {
namespace {

// Compilation stops on any target that does not store values least significant byte first.
static_assert(std::endian::native == std::endian::little, "the values are decoded as little-endian bytes");

// Kinds of element the reader converts.
enum class Kind { floating, signed_integer, unsigned_integer };

// An element type as read from descr: its size in bytes (1, 2, 4 or 8), and whether its bytes come
// most significant first, which only the '>' order sets.
struct Dtype {
  Kind kind = Kind::floating;
  std::size_t size = 8;
  bool big_endian = false;
};

// Longest header accepted: NumPy writes a few hundred bytes; this bound keeps
// a damaged length from asking for gigabytes.
constexpr std::uint64_t longest_header = 1 << 20;

// Reads one .npy stream in a single forward pass: lead, header, then each value handed to values_
// as soon as it is decoded. Every refusal goes through fail, which ends the run naming file_.
class NpyReader {
 public:
  NpyReader(ByteSource& source, std::string_view file, SquareValues& values)
      : source_(source), file_(file), values_(values) {}

  NpyArray read() {
    std::array<char, 8> lead{};
    read_exactly(lead, "the file is shorter than the 8 bytes that begin a .npy file");
    if (std::string_view(lead.data(), npy_magic.size()) != npy_magic) {
      fail("it does not begin with the bytes \\x93NUMPY of a .npy file");
    }
    // lead[6] is taken as the major version; lead[7], the minor one, is never looked at.
    const auto major = static_cast<unsigned char>(lead[6]);
    if (major < 1 || major > 3) fail("its .npy format version " + std::to_string(major) + " is not 1, 2 or 3");
    std::uint64_t header_length = 0;
    // Version 1 stores the header length in 2 little-endian bytes, versions 2 and 3 in 4; e.g.
    // bytes 0x76 0x00 give 118.
    if (major == 1) {
      std::array<char, 2> length{};
      read_exactly(length, "the file ends inside its header");
      header_length = little_endian(length);
    } else {
      std::array<char, 4> length{};
      read_exactly(length, "the file ends inside its header");
      header_length = little_endian(length);
    }
    // Checked before the string is sized, so a damaged length fails here instead of allocating.
    if (header_length > longest_header) fail("its header claims " + std::to_string(header_length) + " bytes");
    std::string header(static_cast<std::size_t>(header_length), '\0');
    read_exactly(std::span<char>(header), "the file ends inside its header");
    return values_from(header);
  }

 private:
  // Marked noreturn, so callers go on as if each check passed; problem travels with the
  // input_unusable diagnostic.
  [[noreturn]] void fail(const std::string& problem) const {
    diagnostics::FailInfo info;
    info.problem = problem;
    diagnostics::runfail(diagnostics::Diag::input_unusable, diagnostics::FileRef::named(file_), info);
  }

  template <std::size_t size>
  static std::uint64_t little_endian(const std::array<char, size>& bytes) {
    std::uint64_t value = 0;
    // From the last byte down, each step shifting one byte up, so bytes[0] lands lowest.
    for (std::size_t i = size; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
  }

  // Fills out whole, or fails with why.
  void read_exactly(std::span<char> out, const std::string& short_file) {
    // read_some may return fewer bytes than asked, hence the loop; a return of 0 is taken as the
    // end of the file.
    std::size_t have = 0;
    while (have < out.size()) {
      const std::size_t got = source_.read_some(out.subspan(have));
      if (got == 0) fail(short_file);
      have += got;
    }
  }

  // The text after key: in the header dictionary, or nothing.
  static std::optional<std::string_view> after_key(std::string_view header, std::string_view key) {
    // Tries single quotes, then double quotes, taking the first occurrence; the result is the rest
    // of the header from the value on, so callers look only at its start. A found key without a
    // colon gives nothing, without trying the other quote.
    for (const char quote : {'\'', '"'}) {
      const std::string quoted = std::string(1, quote) + std::string(key) + quote;
      std::size_t at = header.find(quoted);
      if (at == std::string_view::npos) continue;
      at += quoted.size();
      while (at < header.size() && header[at] == ' ') ++at;
      if (at >= header.size() || header[at] != ':') return std::nullopt;
      ++at;
      while (at < header.size() && header[at] == ' ') ++at;
      return header.substr(at);
    }
    return std::nullopt;
  }

  NpyArray values_from(std::string_view header) {
    const std::optional<std::string_view> descr = after_key(header, "descr");
    const std::optional<std::string_view> order = after_key(header, "fortran_order");
    const std::optional<std::string_view> shape_text = after_key(header, "shape");
    if (!descr || !order || !shape_text) fail("its header is not a dictionary of descr, fortran_order and shape");
    NpyArray array;
    // A quoted descr is a plain type; anything else, such as the list of a structured dtype, is
    // refused.
    if (descr->empty() || (descr->front() != '\'' && descr->front() != '"')) {
      fail("its dtype is a structured or compound type, not a number");
    }
    // The closing quote matches the opening one; between them lies the type, e.g. <f8.
    const std::size_t close = descr->find(descr->front(), 1);
    if (close == std::string_view::npos) fail("its header is not a dictionary of descr, fortran_order and shape");
    const std::string_view type = descr->substr(1, close - 1);
    const bool fortran = order->starts_with("True");
    if (!fortran && !order->starts_with("False")) fail("its header's fortran_order is neither True nor False");
    const std::vector<std::uint64_t> shape = shape_of(*shape_text);
    // Rebuilt as NumPy prints shapes: (6,) for one axis, (3, 3) for two, () for none.
    array.shape = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) array.shape += (i > 0 ? ", " : "") + std::to_string(shape[i]);
    array.shape += shape.size() == 1 ? ",)" : ")";
    const std::optional<Dtype> dtype = dtype_of(type);
    array.dtype = dtype ? dtype_name(*dtype) : std::string(type);
    const std::string what = "an array of dtype " + array.dtype + " and shape " + array.shape;
    if (!dtype) fail(what + ": only float64, float32 and integer arrays hold a matrix");
    std::uint64_t n = 0;
    std::uint64_t count = 0;
    ValueOrder value_order = ValueOrder::rows;
    // N comes from the first axis; fortran_order True means the values arrive column after column.
    if (shape.size() == 2 && shape[0] == shape[1]) {
      n = shape[0];
      count = n * n;
      value_order = fortran ? ValueOrder::columns : ValueOrder::rows;
    } else if (shape.size() == 1) {
      count = shape[0];
      while (n * (n + 1) / 2 < count) ++n;
      if (n * (n + 1) / 2 != count) {
        fail(what + ": a 1-D array holds a packed triangle of N(N+1)/2 entries, and " + std::to_string(count) +
             " is no such number");
      }
      value_order = ValueOrder::packed;
      array.packed = true;
    } else {
      fail(what + ": a matrix is a square 2-D array or a packed triangle in a 1-D array");
    }
    // values_ learns N and the order before any value arrives and may refuse them; a non-empty
    // string is the refusal.
    if (const std::string problem = values_.order(static_cast<std::int64_t>(n), value_order); !problem.empty()) {
      fail(what + ": " + problem);
    }
    stream_values(*dtype, n, count, value_order);
    return array;
  }

  // Blanks and commas between entries are skipped and the tuple ends at the first ')': (3, 3)
  // gives {3, 3}. A value above 2^40 fails before another digit is added, so no size needs more
  // than 44 bits.
  std::vector<std::uint64_t> shape_of(std::string_view text) const {
    if (text.empty() || text.front() != '(') fail("its header's shape is not a tuple");
    std::vector<std::uint64_t> shape;
    std::size_t at = 1;
    for (;;) {
      while (at < text.size() && (text[at] == ' ' || text[at] == ',')) ++at;
      if (at >= text.size()) fail("its header's shape is not a tuple");
      if (text[at] == ')') return shape;
      std::uint64_t value = 0;
      std::size_t digits = 0;
      for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
        if (value > (std::uint64_t{1} << 40)) fail("its header's shape holds a size beyond any file");
        value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
      }
      if (digits == 0) fail("its header's shape is not a tuple of whole numbers");
      shape.push_back(value);
    }
  }

  static std::optional<Dtype> dtype_of(std::string_view type) {
    // The text is byte order, kind letter, then size in bytes, as in <f8, >i4 or |u1; '|' and '='
    // are read as least significant byte first.
    if (type.size() < 3) return std::nullopt;
    const char byte_order = type[0];
    if (byte_order != '<' && byte_order != '>' && byte_order != '|' && byte_order != '=') return std::nullopt;
    Dtype dtype;
    dtype.big_endian = byte_order == '>';
    const std::string_view size = type.substr(2);
    if (size == "1" || size == "2" || size == "4" || size == "8") {
      dtype.size = static_cast<std::size_t>(size[0] - '0');
    } else {
      return std::nullopt;
    }
    switch (type[1]) {
      case 'f':
        dtype.kind = Kind::floating;
        // float16 is refused; integers of every accepted width pass.
        if (dtype.size != 4 && dtype.size != 8) return std::nullopt;
        return dtype;
      case 'i': dtype.kind = Kind::signed_integer; return dtype;
      case 'u': dtype.kind = Kind::unsigned_integer; return dtype;
      default: return std::nullopt;
    }
  }

  static std::string dtype_name(const Dtype& dtype) {
    const std::string bits = std::to_string(dtype.size * 8);
    switch (dtype.kind) {
      case Kind::floating: return "float" + bits;
      case Kind::signed_integer: return "int" + bits;
      case Kind::unsigned_integer: return "uint" + bits;
    }
    return {};
  }

  // One element's bytes as the double of its value, or nothing for an
  // integer no double holds exactly.
  static std::optional<double> element(const char* bytes, const Dtype& dtype) {
    std::array<unsigned char, 8> b{};
    // Big-endian bytes are turned around first, so the loop always assembles from the least
    // significant byte: >i2 bytes 0x01 0x02 give 0x0102 = 258.
    std::memcpy(b.data(), bytes, dtype.size);
    if (dtype.big_endian) std::reverse(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(dtype.size));
    std::uint64_t bits = 0;
    for (std::size_t i = dtype.size; i-- > 0;) bits = (bits << 8) | b[i];
    if (dtype.kind == Kind::floating) {
      if (dtype.size == 8) return std::bit_cast<double>(bits);
      return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    }
    if (dtype.kind == Kind::unsigned_integer) {
      // A uint64 above 2^53 that rounds to a neighbour fails the round trip, e.g. 2^53 + 1 becomes
      // 2^53.
      const auto x = static_cast<double>(bits);
      // 2^64 has no uint64 to compare with; every value below it converts back.
      if (x >= 18446744073709551616.0 || static_cast<std::uint64_t>(x) != bits) return std::nullopt;
      return x;
    }
    const unsigned shift = static_cast<unsigned>(64 - dtype.size * 8);
    // Shifting to the top and back with an arithmetic shift extends the sign: int8 0xFF moves by
    // 56 bits and comes back as -1.
    const std::int64_t value = static_cast<std::int64_t>(bits << shift) >> shift;
    const auto x = static_cast<double>(value);
    // INT64_MAX rounds up to 2^63, which no int64 holds, so that double is refused before
    // converting back.
    if (x >= 9223372036854775808.0 || static_cast<std::int64_t>(x) != value) return std::nullopt;
    return x;
  }

  // "[2, 3]" for a square, "[7]" for a packed triangle: NumPy's 0-based indices.
  static std::string index_text(std::uint64_t k, std::uint64_t row, std::uint64_t column, ValueOrder order) {
    if (order == ValueOrder::packed) return "[" + std::to_string(k) + "]";
    return "[" + std::to_string(row) + ", " + std::to_string(column) + "]";
  }

  // Reads up to 64 KiB after any leftover bytes; whole elements are decoded and a partial one is
  // moved to the front for the next read to complete.
  void stream_values(const Dtype& dtype, std::uint64_t n, std::uint64_t count, ValueOrder order) {
    std::vector<char> chunk(std::size_t{1} << 16);
    std::size_t have = 0;
    std::uint64_t k = 0;
    std::uint64_t i = 0;  // packed: element (i, j) of entry k
    std::uint64_t j = 0;
    while (k < count) {
      const std::size_t got = source_.read_some(std::span<char>(chunk).subspan(have));
      if (got == 0) {
        fail("the file ends after " + std::to_string(k) + " of the " + std::to_string(count) + " values its shape " +
             "promises");
      }
      have += got;
      std::size_t at = 0;
      for (; at + dtype.size <= have && k < count; at += dtype.size, ++k) {
        std::uint64_t row = 0;
        std::uint64_t column = 0;
        // Packed entries walk the upper triangle column by column, row never above column: k = 0,
        // 1, 2, 3 are (0,0), (0,1), (1,1), (0,2).
        if (order == ValueOrder::packed) {
          row = i;
          column = j;
          if (++i > j) {
            i = 0;
            ++j;
          }
        } else if (order == ValueOrder::rows) {
          // Row order with N = 3 puts k = 5 at (1, 2); column order swaps the two.
          row = k / n;
          column = k % n;
        } else {
          row = k % n;
          column = k / n;
        }
        const std::optional<double> x = element(chunk.data() + at, dtype);
        if (!x) {
          fail("element " + index_text(k, row, column, order) + " is an integer that no double holds exactly");
        }
        const std::string problem =
            values_.value(static_cast<std::int64_t>(row), static_cast<std::int64_t>(column), *x);
        // Each value reaches values_ at once, so a refusal ends the run after the earlier values
        // were already taken.
        if (!problem.empty()) fail("element " + index_text(k, row, column, order) + ": " + problem);
      }
      std::memmove(chunk.data(), chunk.data() + at, have - at);
      have -= at;
    }
    std::array<char, 1> extra{};
    // Bytes left in the chunk, or one more byte from the source, mean the file runs past what its
    // shape promises.
    if (have > 0 || source_.read_some(extra) > 0) fail("the file holds bytes after the values its shape promises");
  }

  ByteSource& source_;
  std::string_view file_;
  SquareValues& values_;
};

}  // namespace

NpyArray read_npy(ByteSource& source, std::string_view file, SquareValues& values) {
  NpyReader reader(source, file, values);
  return reader.read();
}

}  // namespace textio
