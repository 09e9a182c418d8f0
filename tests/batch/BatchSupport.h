// Running rdsim-batch from the tests of the batch tool, and reading the CSV files it writes.
#pragma once

#include <string>
#include <vector>

namespace rdsim::test {

// What a run left: the exit status (-1 when the shell did not exit normally), stdout and
// stderr.
struct BatchResult {
  int code = -1;
  std::string out, err;
};

// Where run_batch and run_batch_line keep what they capture, in the working directory.
inline constexpr const char* kBatchStdout = "batch_stdout.txt";
inline constexpr const char* kBatchStderr = "batch_stderr.txt";

// Runs rdsim-batch with the given arguments (shell words) in the working directory, stdin
// from /dev/null, with the environment assignments `env` (shell words) added.
BatchResult run_batch(const std::string& args, const std::string& env = "");

// Runs a shell command line in which BATCH stands for the program; stdout and stderr of the
// whole line are captured.
BatchResult run_batch_line(const std::string& line);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);
// The comma-separated fields of a line.
std::vector<std::string> fields_of(const std::string& line);
// The fields of every line of a CSV file.
std::vector<std::vector<std::string>> csv_rows(const std::string& path);

}  // namespace rdsim::test
