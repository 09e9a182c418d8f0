// The files rdsim writes: rdsim-batch's outputs, and the parameter, network and CSV files the
// windows and Python save. rdsim-batch checks (creates) every output before it writes any; a
// regular file is written to a temporary file beside it (".STEM.rdsim-PID.XXXXXX.EXT" in the
// same folder, PID the writer's process) that replaces it only once its contents are whole, so
// that a refused, failed or killed run, or a full disk during a save, never leaves a
// half-written file where a good one was. Opening an output removes the temporary files of its
// kind there whose process no longer exists (left by a SIGKILL). A device or a FIFO is written
// in place; an existing file in a folder where no temporary file can be made is refused (written
// in place it could not be kept whole), as are a loop of symbolic links, a path with a NUL byte
// and the kernel's files (/proc/self/status).
// The name "-" stands for the standard output, written as it goes.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace rdsim {

// A path as the same-file check sees it: absolute, through every symbolic link (a dangling
// link resolves to the path it names), without "." and "..".
[[nodiscard]] std::string resolved_path(const std::string& path);
// Whether two paths name one file: the same resolved path, or the same existing file.
[[nodiscard]] bool same_file(const std::string& a, const std::string& b);
// Whether the path names something that exists and is not a regular file (/dev/null,
// /dev/stdout, a FIFO): such a target takes any number of writers.
[[nodiscard]] bool is_special_file(const std::string& path);

class OutputFile {
 public:
  OutputFile(std::string option, std::string path) : option_(std::move(option)), path_(std::move(path)) {}
  ~OutputFile();  // a file not committed leaves no trace
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The name of the standard output.
  static constexpr std::string_view kStandardOutput = "-";

  [[nodiscard]] const std::string& option() const { return option_; }
  [[nodiscard]] const std::string& path() const { return path_; }

  // Creates the temporary file (or opens a special file). "" when done, else the message
  // ("cannot open "x" for writing: Permission denied"), its reason kept in error().
  [[nodiscard]] std::string open();
  [[nodiscard]] std::FILE* file() const { return file_; }
  // The path a writer that opens files by name (the chart drawer) writes to.
  [[nodiscard]] const std::string& write_path() const { return in_place_ ? path_ : temp_; }
  // Closes the stream (for a writer that writes by name).
  void close_stream();

  // The first write error (an errno value; kUnknownError when the writer gave no reason) seen;
  // 0: none.
  static constexpr int kUnknownError = -1;
  void note_error(int err) {
    if (error_ == 0) error_ = err;
  }
  [[nodiscard]] int error() const { return error_; }

  // Flushes and closes the file, then puts it in place. "" when done, else the message.
  [[nodiscard]] std::string commit();
  // Drops what was written: the target is left as it was.
  void discard();

 private:
  std::string option_, path_;
  std::string target_;  // the resolved path the temporary file replaces
  std::string temp_;
  std::FILE* file_ = nullptr;
  bool in_place_ = false;
  bool standard_output_ = false;  // written through a copy of file descriptor 1
  int error_ = 0;
};

// Writes the whole text to the file as an OutputFile does. 0 when done, else the errno value of
// the failure (OutputFile::kUnknownError when the system gave none); `at_open` then says
// whether the file could not be opened (nothing was written) or not be written whole.
[[nodiscard]] int write_whole_file(const std::string& path, std::string_view text,
                                   bool* at_open = nullptr);

// Called from a signal handler: removes every temporary file not yet committed.
void remove_temporary_files_from_signal() noexcept;

}  // namespace rdsim
