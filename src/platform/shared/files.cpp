// Named files on every system: the creation rule with its access fallbacks, transfer loops, injected faults.
#include "platform/files.hpp"

#include <atomic>
#include <cerrno>
#include <utility>

#include "hooks/hooks.hpp"
#include "platform/shared/os.hpp"

namespace platform {
namespace {

// Operation names as diagnostic 22 lists them for the low-level file interface.
// The cut at close has no name of its own there; it is reported as "write",
// because it changes the file's content and fails for the reasons a write
// does (EFBIG, ENOSPC, EIO, EROFS, EPERM).
constexpr std::string_view op_open = "open";
constexpr std::string_view op_read = "read";
constexpr std::string_view op_write = "write";
constexpr std::string_view op_truncate = "write";
constexpr std::string_view op_close = "close";
constexpr std::string_view op_rename = "rename";

// Tries of names for a temporary file before the open gives up with EEXIST;
// only files left behind by processes killed before their rename take them.
constexpr int temporary_name_tries = 100;
// Counted for the whole process: runs on two threads may make temporary files
// in one folder at the same time.
std::atomic<int> temporaries_made{0};

FileResult failure(std::string_view operation, int code) { return {operation, code, os::reason_for(code)}; }

int as_fd(std::intptr_t handle) { return static_cast<int>(handle); }

// One attempt to open, repeated when interrupted. Not every system reports
// EINTR itself; the loop serves injected ones there, so that a fault behaves
// alike everywhere.
int open_once(const std::string& path, os::Access access) {
  for (;;) {
    const int fd = injected_fault(FileCall::open) ? -1 : os::open(path, access);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Repeated when interrupted, as every call of the layer.
int truncate_once(int fd, std::uint64_t length) {
  for (;;) {
    const int code = injected_fault(FileCall::truncate) ? errno : os::truncate(fd, length);
    if (code != EINTR) return code;
  }
}

// Hidden, and never a name of a file of the run: those end in ".txt" or the
// export's own ending, or exist before any temporary file is made.
std::string temporary_name(const std::string& target) {
  const int made = ++temporaries_made;
  return os::beside(target, ".qsmrefine-" + std::to_string(os::process_id()) + "-" + std::to_string(made) + ".tmp");
}

}  // namespace

File::~File() {
  if (is_open()) abandon();
}

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (is_open()) abandon();
    handle_ = other.handle_;
    can_read_ = other.can_read_;
    can_write_ = other.can_write_;
    regular_ = other.regular_;
    offset_ = other.offset_;
    temporary_ = std::move(other.temporary_);
    target_ = std::move(other.target_);
    other.handle_ = closed;
    other.temporary_.clear();
  }
  return *this;
}

FileResult File::open(std::string_view name, PipeEnd end, Creation creation) {
  if (is_open()) abandon();
  // The system would read a zero byte as the end of the name.
  if (name.find('\0') != std::string_view::npos) return failure(op_open, EINVAL);
  const std::string path(name);
  const bool pipe = os::is_pipe(path);
  if (creation == Creation::existing_for_reading) end = PipeEnd::reader;
  // The creating open never truncates: an existing file keeps its content until close.
  int fd = pipe ? open_once(path, end == PipeEnd::reader ? os::Access::read_only : os::Access::write_only)
                : open_once(path, creation == Creation::create_missing ? os::Access::read_write_create
                                                                       : os::Access::read_only);
  if (fd < 0 && creation == Creation::existing_for_reading) return failure(op_open, errno);
  bool readable = !pipe || end == PipeEnd::reader;
  bool writable = creation == Creation::create_missing && (!pipe || end == PipeEnd::writer);
  if (fd < 0 && pipe) return failure(op_open, errno);
  if (fd < 0) {
    const int first = errno;
    if (os::grants_less(first)) {
      fd = open_once(path, os::Access::read_only);
      writable = false;
      if (fd < 0) {
        fd = open_once(path, os::Access::write_only);
        readable = false;
        writable = true;
      }
    }
    // When every access is refused, the first refusal says why: a later ENOENT
    // only repeats that the file could not be created.
    if (fd < 0) return failure(op_open, first);
  }
  bool regular = false;
  const int query_rc = injected_fault(FileCall::open) ? -1 : os::query(fd, regular);
  if (query_rc != 0) {
    const int code = errno;
    os::close(fd);
    return failure(op_open, code);
  }
  if (end == PipeEnd::writer && writable && regular) {
    const int code = truncate_once(fd, 0);
    if (code != 0) {
      os::close(fd);
      return failure(op_truncate, code);
    }
  }
  hold(fd, readable, writable, regular);
  return {};
}

FileResult File::open_whole(std::string_view name) {
  if (is_open()) abandon();
  if (name.find('\0') != std::string_view::npos) return failure(op_open, EINVAL);
  const std::string target = os::final_target(std::string(name));
  const os::Kind kind = os::kind_of(target);
  if (kind == os::Kind::other || (kind == os::Kind::regular && !os::may_write(target))) {
    return open(name, PipeEnd::writer);
  }
  int fd = -1;
  std::string temporary;
  for (int tries = 0; fd < 0 && tries < temporary_name_tries; ++tries) {
    temporary = temporary_name(target);
    os::remove_on_end(temporary);
    fd = open_once(temporary, os::Access::create_new);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int code = errno;
    os::keep_on_end();
    if (kind == os::Kind::regular && os::grants_less(code)) return open(name, PipeEnd::writer);
    return failure(op_open, code);
  }
  bool regular = false;
  int code = injected_fault(FileCall::open) ? errno : (os::query(fd, regular) == 0 ? 0 : errno);
  if (code == 0) code = os::take_mode(fd, target);
  if (code != 0) {
    os::close(fd);
    os::remove(temporary);
    os::keep_on_end();
    return failure(op_open, code);
  }
  hold(fd, true, true, regular);
  temporary_ = std::move(temporary);
  target_ = target;
  return {};
}

void File::hold(int fd, bool readable, bool writable, bool regular) {
  handle_ = fd;
  can_read_ = readable;
  can_write_ = writable;
  regular_ = regular;
  offset_ = 0;
}

FileResult File::read_some(std::span<char> out, std::size_t& got) {
  got = 0;
  for (;;) {
    const long long n = injected_fault(FileCall::read) ? -1 : os::read(as_fd(handle_), out.data(), out.size());
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      offset_ += got;
      return {};
    }
    if (errno != EINTR) return failure(op_read, errno);
  }
}

FileResult File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const long long n = injected_fault(FileCall::write) ? -1 : os::write(as_fd(handle_), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(op_write, errno);
    }
    // A write that takes nothing of a nonempty buffer would be retried forever;
    // only a device that is full does that.
    if (n == 0) return failure(op_write, ENOSPC);
    const auto done = static_cast<std::size_t>(n);
    offset_ += done;
    bytes.remove_prefix(done);
  }
  return {};
}

FileResult File::truncate(std::uint64_t length) {
  if (!regular_) return {};
  const int code = truncate_once(as_fd(handle_), length);
  return code == 0 ? FileResult{} : failure(op_truncate, code);
}

FileResult File::release() {
  const int fd = as_fd(handle_);
  handle_ = closed;
  can_read_ = false;
  can_write_ = false;
  const bool fail = injected_fault(FileCall::close);
  const int code = errno;
  // The descriptor is released even when closing fails, so close is never
  // retried; an injected EINTR there loses nothing and is no failure.
  const int real = os::close(fd);
  if (real != 0 && !fail) return failure(op_close, real);
  if (fail && code != EINTR) return failure(op_close, code);
  return {};
}

FileResult File::close() {
  FileResult result = release();
  if (temporary_.empty()) return result;
  if (!result.failed()) {
    int code = 0;
    do {
      code = injected_fault(FileCall::rename) ? errno : os::rename(temporary_, target_);
    } while (code == EINTR);
    if (code == 0) {
      os::keep_on_end();
      temporary_.clear();
      return {};
    }
    result = failure(op_rename, code);
  }
  drop_temporary();
  return result;
}

FileResult File::abandon() {
  FileResult result = release();
  if (!temporary_.empty()) drop_temporary();
  return result;
}

// The run already ends with the failure that made it drop the file, and
// nothing else of it can be reported: a removal that fails leaves the file.
void File::drop_temporary() {
  os::remove(temporary_);
  os::keep_on_end();
  temporary_.clear();
}

}  // namespace platform
