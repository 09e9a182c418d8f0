// The one reader of the files the programs take as input: parameter files, network files, the
// rate tables they name and sweep files. Only a regular file is read, opened without blocking
// (a FIFO without a writer is refused at once, not waited on), up to a size that the kind of
// file allows; so nothing a user names can hang a program before its run or exhaust its memory.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace rdsim {

// what(): the problem alone ("is not a regular file", "cannot be opened: Permission denied");
// the caller names the file.
class InputFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole text of the file at `path`, at most max_bytes of it. `kind` names the file in the
// problems ("a parameter file": "is too large for a parameter file", "holds NUL bytes, not a
// parameter file"). Refuses a path holding a NUL byte, a file that cannot be opened or read, one
// that is not a regular file (a folder, a FIFO, a device), one larger than max_bytes and, when
// text_only, one holding NUL bytes.
[[nodiscard]] std::string read_input_file(const std::string& path, std::size_t max_bytes,
                                          const std::string& kind, bool text_only = true);

}  // namespace rdsim
