/*
 * Reads a whole input file into a string and throws InputFileError at the first check that fails.
 * The type and size are taken from the open descriptor, not from the path, so they belong to the
 * very file that is then read.
 */
#include "files/InputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rdsim {

namespace {

std::string reason(int err) { return err != 0 ? std::string(": ") + std::strerror(err) : ""; }

}  // namespace

std::string read_input_file(const std::string& path, std::size_t max_bytes,
                            const std::string& kind, bool text_only) {
  // the system would read the path only up to the NUL: another file
  if (path.find('\0') != std::string::npos) throw InputFileError("the path holds a NUL byte");
  // O_NONBLOCK lets the open of a FIFO return at once; the S_ISREG test below then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw InputFileError("cannot be opened" + reason(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw InputFileError("cannot be read" + reason(errno));
  if (!S_ISREG(st.st_mode)) throw InputFileError("is not a regular file");
  const std::string too_large = "is too large for " + kind;
  if (st.st_size > static_cast<off_t>(max_bytes)) throw InputFileError(too_large);
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal that arrives before any byte was read is no failure, so the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw InputFileError("cannot be read" + reason(errno));
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > max_bytes) throw InputFileError(too_large);  // it grew while read
  }
  if (text_only && text.find('\0') != std::string::npos)
    throw InputFileError("holds NUL bytes, not " + kind);
  return text;
}

}  // namespace rdsim
