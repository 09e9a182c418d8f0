#include "files/OutputFiles.h"
#include "files/PrintableText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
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
  return "cannot open \"" + printable_text(path) + "\" for writing: " + std::strerror(err);
}

// A temporary file is named ".STEM.rdsim-PID.XXXXXX.EXT" beside its target (".rdsim-PID.XXXXXX.EXT"
// when that name would be too long), so that a later run can tell its own kind's files left by
// a process that no longer exists (killed with SIGKILL) from any other program's.
constexpr const char* kTempMark = "rdsim-";

std::string temp_prefix(const std::string& stem) {
  return (stem.empty() ? "." : "." + stem + ".") + kTempMark;
}

// The process id of a temporary file of ours with this prefix and extension, or 0: the name is
// prefix, decimal digits, '.', six characters of mkstemp, extension.
pid_t temp_owner(const std::string& name, const std::string& prefix, const std::string& ext) {
  if (!starts_with(name, prefix.c_str()) || name.size() < prefix.size() + 1 + 1 + 6 + ext.size())
    return 0;
  if (name.compare(name.size() - ext.size(), ext.size(), ext) != 0) return 0;
  const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - ext.size());
  const std::size_t dot = middle.find('.');
  if (dot == 0 || dot == std::string::npos || middle.size() - dot - 1 != 6 || dot > 9) return 0;
  long pid = 0;
  for (std::size_t i = 0; i < dot; ++i) {
    if (middle[i] < '0' || middle[i] > '9') return 0;
    pid = pid * 10 + (middle[i] - '0');
  }
  return static_cast<pid_t>(pid);
}

// Removes the temporary files of this kind in the folder whose process is gone: never another
// program's file, nor one of a process still running.
void remove_stale_temps(const fs::path& folder, const std::string& stem, const std::string& ext) {
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) return;
  const std::string prefixes[] = {temp_prefix(stem), temp_prefix("")};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    for (const std::string& prefix : prefixes) {
      const pid_t pid = temp_owner(name, prefix, ext);
      if (pid <= 0 || pid == ::getpid()) continue;
      if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // alive (or not ours to ask)
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        ::unlink(it->path().c_str());
      break;
    }
  }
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
  if (path_.find('\0') != std::string::npos) {
    note_error(EINVAL);
    return "cannot open \"" + printable_text(path_) + "\" for writing: a path holds no NUL byte";
  }
  if (path_ == kStandardOutput) {
    // the program's own standard output, wherever it leads (a pipe, a file opened for appending)
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return cannot_open("standard output", errno);
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
      const int err = errno;
      ::close(fd);
      return cannot_open("standard output", err);
    }
    in_place_ = true;
    standard_output_ = true;
    return {};
  }
  target_ = resolved_path(path_);
  struct stat st {};
  const bool exists = ::stat(path_.c_str(), &st) == 0;
  if (!exists && errno == ELOOP) return cannot_open(path_, ELOOP);  // a loop of symbolic links
  if (exists && S_ISDIR(st.st_mode)) return cannot_open(path_, EISDIR);
  std::error_code ec;
  const std::string absolute = fs::absolute(path_, ec).lexically_normal().string();
  // the kernel's own files (/proc/self/status) take no output: refused now, not after the run
  if (exists && S_ISREG(st.st_mode) && system_path(target_))
    return "cannot write \"" + path_ + "\": it is a file of the system, not an output";
  bool in_place = (exists && !S_ISREG(st.st_mode)) || system_path(absolute) || system_path(target_);
  int fd = -1;
  if (!in_place) {
    const fs::path t(target_);
    const std::string ext = t.extension().string();
    const std::string stem = t.stem().string();
    remove_stale_temps(t.parent_path(), stem, ext);
    const std::string pid = std::to_string(::getpid());
    for (const std::string& prefix : {temp_prefix(stem), temp_prefix("")}) {
      std::string pattern = (t.parent_path() / (prefix + pid + ".XXXXXX" + ext)).string();
      fd = ::mkostemps(pattern.data(), static_cast<int>(ext.size()), O_CLOEXEC);
      if (fd >= 0) {
        temp_ = pattern;
        break;
      }
      if (errno != ENAMETOOLONG) break;
    }
    if (fd < 0) {
      const int err = errno;
      note_error(err != 0 ? err : kUnknownError);
      if (!exists) return rdsim::cannot_open(path_, err);
      // Written in place, the old file would be lost to a run that fails or is interrupted.
      const std::string folder = t.parent_path().empty() ? "." : t.parent_path().string();
      return "cannot write \"" + path_ + "\": no temporary file can be made in its folder \"" +
             folder + "\" (" + std::strerror(err) +
             "), and written in place the file would not be left as it was if the run failed; "
             "let the folder be written, or name a new file";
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
    if (in_place_ && !standard_output_ && error_ == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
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
