#include "files/OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>

namespace rdsim {

namespace fs = std::filesystem;

namespace {

// The temporary files not yet committed, for the signal handler: a slot is claimed (kClaimed)
// before its path is written and marked used (kUsed) after, so that threads saving at once
// (Python) never share one and the handler reads only whole paths.
constexpr std::size_t kSlots = 8;
constexpr std::size_t kSlotBytes = 4096;
constexpr int kFree = 0, kClaimed = 1, kUsed = 2;
char g_temp_paths[kSlots][kSlotBytes];
std::atomic<int> g_temp_state[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);

void remember_temp(const std::string& path) {
  if (path.size() >= kSlotBytes) return;
  for (std::size_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_temp_state[i].compare_exchange_strong(expected, kClaimed)) continue;
    std::memcpy(g_temp_paths[i], path.c_str(), path.size() + 1);
    g_temp_state[i].store(kUsed);
    return;
  }
}

void forget_temp(const std::string& path) {
  for (std::size_t i = 0; i < kSlots; ++i)
    if (g_temp_state[i].load() == kUsed && path == g_temp_paths[i]) g_temp_state[i].store(kFree);
}

mode_t creation_mask() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The kernel's files (/dev/stdout, /proc/self/fd/1) stand for files opened elsewhere: written
// in place, never replaced.
bool system_path(const std::string& p) {
  return starts_with(p, "/dev/") || starts_with(p, "/proc/");
}

std::string cannot_open(const std::string& path, int err) {
  return "cannot open \"" + path + "\" for writing: " + std::strerror(err);
}

}  // namespace

std::string resolved_path(const std::string& path) {
  std::error_code ec;
  fs::path cur = fs::absolute(path, ec);
  if (ec) return path;
  for (int hops = 0; hops < 40; ++hops) {
    const fs::path name = cur.filename();
    if (name.empty() || name == "." || name == "..") {
      cur = fs::weakly_canonical(cur, ec);
      break;
    }
    const fs::path parent = fs::weakly_canonical(cur.parent_path(), ec);
    if (ec) break;
    cur = parent / name;
    if (!fs::is_symlink(fs::symlink_status(cur, ec)) || ec) break;
    const fs::path target = fs::read_symlink(cur, ec);
    if (ec) break;
    cur = target.is_absolute() ? target : parent / target;
  }
  return cur.lexically_normal().string();
}

bool same_file(const std::string& a, const std::string& b) {
  if (resolved_path(a) == resolved_path(b)) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec);  // hard links; false when either does not exist
}

bool is_special_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

OutputFile::~OutputFile() { discard(); }

std::string OutputFile::open() {
  const auto cannot_open = [this](const std::string& path, int err) {
    note_error(err != 0 ? err : kUnknownError);
    return rdsim::cannot_open(path, err);
  };
  target_ = resolved_path(path_);
  struct stat st {};
  const bool exists = ::stat(path_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return cannot_open(path_, EISDIR);
  std::error_code ec;
  const std::string absolute = fs::absolute(path_, ec).lexically_normal().string();
  bool in_place = (exists && !S_ISREG(st.st_mode)) || system_path(absolute) || system_path(target_);
  int fd = -1;
  if (!in_place) {
    const fs::path t(target_);
    const std::string ext = t.extension().string();
    std::string hidden = t.stem().string();
    hidden.insert(hidden.begin(), '.');
    for (const std::string& stem : {hidden, std::string(".rdsim")}) {
      std::string pattern = (t.parent_path() / (stem + ".XXXXXX" + ext)).string();
      fd = ::mkostemps(pattern.data(), static_cast<int>(ext.size()), O_CLOEXEC);
      if (fd >= 0) {
        temp_ = pattern;
        break;
      }
      if (errno != ENAMETOOLONG) break;
    }
    if (fd < 0) {
      const int err = errno;
      // a file that can be written in a folder that cannot: written in place
      if (!exists || ::access(path_.c_str(), W_OK) != 0) return cannot_open(path_, err);
      in_place = true;
    } else {
      remember_temp(temp_);
      ::fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~creation_mask()));
    }
  }
  if (in_place) {
    // not truncated now: a refused command line leaves the file as it was
    fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return cannot_open(path_, errno);
  }
  in_place_ = in_place;
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int err = errno;
    ::close(fd);
    discard();
    return cannot_open(path_, err);
  }
  return {};
}

void OutputFile::close_stream() {
  if (file_ == nullptr) return;
  if (std::fclose(file_) != 0) note_error(errno);
  file_ = nullptr;
}

std::string OutputFile::commit() {
  if (file_ != nullptr) {
    if (std::fflush(file_) != 0 || std::ferror(file_) != 0) note_error(errno != 0 ? errno : kUnknownError);
    struct stat st {};
    const int fd = ::fileno(file_);
    if (in_place_ && error_ == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      const off_t end = ::lseek(fd, 0, SEEK_CUR);
      if (end >= 0 && ::ftruncate(fd, end) != 0) note_error(errno);
    }
    close_stream();
  }
  if (error_ != 0) {
    const int err = error_;
    discard();
    return "error writing \"" + path_ + "\"" +
           (err == kUnknownError ? std::string() : std::string(": ") + std::strerror(err));
  }
  if (!temp_.empty()) {
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
      const int err = errno;
      note_error(err);
      discard();
      return "cannot put \"" + path_ + "\" in place: " + std::strerror(err);
    }
    forget_temp(temp_);
    temp_.clear();
  }
  return {};
}

void OutputFile::discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    std::remove(temp_.c_str());
    forget_temp(temp_);
    temp_.clear();
  }
}

int write_whole_file(const std::string& path, std::string_view text, bool* at_open) {
  OutputFile f("", path);
  const auto failed = [&f, at_open](bool opening) {
    if (at_open != nullptr) *at_open = opening;
    return f.error() != 0 ? f.error() : OutputFile::kUnknownError;
  };
  if (!f.open().empty()) return failed(true);
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), f.file()) != text.size())
    f.note_error(errno != 0 ? errno : OutputFile::kUnknownError);
  if (!f.commit().empty()) return failed(false);
  return 0;
}

void remove_temporary_files_from_signal() noexcept {
  for (std::size_t i = 0; i < kSlots; ++i)
    if (g_temp_state[i].load() == kUsed) ::unlink(g_temp_paths[i]);
}

}  // namespace rdsim
