/*
 * Runs command lines for the tests through the shell and cuts the resulting text into lines and
 * fields. Both ways to start a command end in run_captured, which sends the output to two fixed
 * files and reads them back, so each run overwrites the previous capture.
 */
#include "batch/BatchSupport.h"

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "support/TestSupport.h"

namespace rdsim::test {

namespace {

// Runs a shell command whose stdout and stderr go to the capture files.
BatchResult run_captured(const std::string& cmd) {
  const std::string line = cmd + " >" + kBatchStdout + " 2>" + kBatchStderr + " </dev/null";
  const int status = std::system(line.c_str());
  BatchResult r;
  if (status != -1 && WIFEXITED(status)) r.code = WEXITSTATUS(status);
  r.out = read_file(kBatchStdout);
  r.err = read_file(kBatchStderr);
  return r;
}

std::string quoted_exe() { return std::string("'") + RDSIM_BATCH_EXE + "'"; }

}  // namespace

BatchResult run_batch(const std::string& args, const std::string& env) {
  return run_captured(env + " " + quoted_exe() + " " + args);
}

BatchResult run_batch_line(const std::string& line) {
  std::string cmd = line;
  const std::string exe = quoted_exe();
  // Moving on by exe.size() skips the inserted path, so a path that itself contains BATCH is not
  // replaced again.
  for (std::size_t at = 0; (at = cmd.find("BATCH", at)) != std::string::npos; at += exe.size())
    cmd.replace(at, 5, exe);
  // The parentheses make the redirections cover the whole line, not just its last command.
  return run_captured("(" + cmd + ")");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  // "1,,3" gives three fields, the middle one empty; an empty line gives none.
  for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
  return fields;
}

std::vector<std::vector<std::string>> csv_rows(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : lines_of(read_file(path))) rows.push_back(fields_of(line));
  return rows;
}

}  // namespace rdsim::test
