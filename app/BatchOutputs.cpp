/*
 * Takes a batch run's files from their command-line names to their final places and the exit
 * status. run_single_batch first gathers the named files and has file_clash compare them, then
 * calls open(), which fills files_. The run writes through the pointers that file() lends, and a
 * failed write is kept in its OutputFile. Last, commit() ends each file and returns the OutputsEnd
 * that exit_code() turns into a number.
 */
#include "app/BatchOutputs.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "app/BatchOptions.h"
#include "app/BatchSignals.h"
#include "model/Run.h"
#include "model/data/DataFiles.h"

namespace rdsim::batch {

std::vector<NamedFile> given_files(std::initializer_list<NamedFile> files) {
  std::vector<NamedFile> given;
  for (const NamedFile& f : files)
    if (!f.path.empty()) given.push_back(f);
  return given;
}

std::vector<NamedFile> data_files(const DataFolder& folder) {
  std::vector<NamedFile> files;
  for (const char* name : kDataFileNames) {
    std::string path = find_data_file(name, folder);
    // An empty path is left out, so file_clash compares no output with it.
    if (!path.empty()) files.push_back({"data file", std::move(path)});
  }
  return files;
}

bool writes_standard_output(const std::vector<NamedFile>& outputs) {
  for (const NamedFile& f : outputs)
    if (f.path == OutputFile::kStandardOutput) return true;
  return false;
}

void tell_working_folder_files(const std::string& notice) {
  if (!notice.empty()) std::fprintf(stderr, "rdsim-batch: note: %s\n", notice.c_str());
}

std::string file_clash(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const NamedFile& a = outputs[i];
    // Testing only `a` is enough for a pair: an output naming the same file as a device is a
    // device too.
    if (is_special_file(a.path)) continue;
    for (std::size_t j = i + 1; j < outputs.size(); ++j)
      if (same_file(a.path, outputs[j].path))
        return std::string(a.option) + " and " + outputs[j].option + " name the same file \"" +
               outputs[j].path + "\"";
    for (const NamedFile& in : inputs)
      if (same_file(a.path, in.path))
        return std::string(a.option) + " \"" + a.path + "\" names the " + in.option +
               " \"" + in.path + "\", which would be overwritten";
  }
  return {};
}

// Call it straight after the failed write, before another call changes errno. An errno of 0 would
// read as "no error" to those who test error(), hence kUnknownError.
void note_write_error(OutputFile& f) { f.note_error(errno != 0 ? errno : OutputFile::kUnknownError); }

// Both times are in seconds. The 1e-6 saves a quotient that rounding left just under a whole
// number: 0.3/0.1 gives 2.9999999999999996, which trunc alone would make 2 steps, not 3.
void warn_step_cap(double t_end, double dt) {
  // The run itself is not changed; a user who asked for more steps is told.
  if (std::trunc(t_end / dt + 1e-6) > kMaxSteps)
    std::fprintf(stderr,
                 "rdsim-batch: warning: t_end/dt asks for %.0f steps; a run takes at most %d, "
                 "so it ends at t = %.4f ms\n",
                 std::trunc(t_end / dt + 1e-6), kMaxSteps, kMaxSteps * dt * 1000);
}

// A failure outranks a signal, and a signal a closed pipe: SIGINT (2) gives 130, but 1 if a file
// also failed to commit.
int exit_code(const OutputsEnd& end) {
  if (end.status != kExitOk) return end.status;
  if (end.stop_signal != 0) return kExitSignalBase + end.stop_signal;
  if (end.pipe_closed) return kExitSignalBase + SIGPIPE;
  return kExitOk;
}

int BatchOutputs::open(const std::vector<NamedFile>& outputs, const char* saved_option,
                       const std::function<std::string()>& saved_text) {
  for (const NamedFile& f : outputs) {
    files_.push_back(std::make_unique<OutputFile>(f.option, f.path));
    if (const std::string error = files_.back()->open(); !error.empty()) {
      std::fprintf(stderr, "rdsim-batch: %s\n", error.c_str());
      return kExitUsage;  // the files created so far are removed
    }
  }
  // A signal before the runs: no file is touched.
  if (stop_signalled()) {
    std::fprintf(stderr, "rdsim-batch: interrupted by %s before the runs; no file written\n",
                 signal_name(stop_signal()));
    return kExitSignalBase + stop_signal();
  }
  if (OutputFile* saved = file(saved_option); saved != nullptr) {
    const std::string text = saved_text();
    // fputs may only fill the buffer; the flush brings out an error such as a full disk before the
    // runs start.
    if (std::fputs(text.c_str(), saved->file()) < 0 || std::fflush(saved->file()) != 0) {
      std::fprintf(stderr, "rdsim-batch: error writing \"%s\": %s\n", saved->path().c_str(),
                   std::strerror(errno));
      return kExitUsage;  // nothing runs
    }
  }
  return kGoOn;
}

// files_ keeps ownership: the pointer is good only while this BatchOutputs lives.
OutputFile* BatchOutputs::file(const char* option) const {
  for (const auto& f : files_)
    if (f->option() == option) return f.get();
  return nullptr;
}

OutputsEnd BatchOutputs::commit(long long steps, long long rows_written, int status) {
  OutputFile* out = file("--out");
  const bool pipe_closed = out != nullptr && out->error() == EPIPE;
  bool write_error = false;
  for (auto& f : files_) {
    if (pipe_closed && f.get() == out) {
      f->discard();
      continue;
    }
    // A failure does not end the loop, so the remaining files still get their commit.
    if (const std::string error = f->commit(); !error.empty()) {
      std::fprintf(stderr, "rdsim-batch: %s\n", error.c_str());
      write_error = true;
    }
  }
  if (write_error) status = kExitRunFailed;
  const int signal = stop_signal();
  if (signal != 0) {
    // Rows are told only when --out took them without error; otherwise the message falls back on
    // the steps run.
    if (out != nullptr && out->error() == 0)
      std::fprintf(stderr, "rdsim-batch: interrupted by %s: %lld steps written to \"%s\"\n",
                   signal_name(signal), rows_written, out->path().c_str());
    else
      std::fprintf(stderr, "rdsim-batch: interrupted by %s after %lld steps\n",
                   signal_name(signal), steps);
  }
  return {status, signal, pipe_closed};
}

}  // namespace rdsim::batch
