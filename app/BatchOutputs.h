// rdsim-batch's output files, for a single run and a network run alike: every output is checked
// (no two name one file, none names an input) and created before any is written, the settings
// are saved first, and at the end every file that holds whole rows is put in place.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "files/OutputFiles.h"
#include "model/data/DataFiles.h"

namespace rdsim::batch {

// One option naming a file.
struct NamedFile {
  const char* option;
  std::string path;
};

// Those of the files whose option was given (a path that is not empty), in order.
[[nodiscard]] std::vector<NamedFile> given_files(std::initializer_list<NamedFile> files);
// The data files a run reads, where it finds them.
[[nodiscard]] std::vector<NamedFile> data_files(const DataFolder& folder);
// Whether an output is the standard output ("-"): then it carries nothing else (no summary).
[[nodiscard]] bool writes_standard_output(const std::vector<NamedFile>& outputs);
// Says once, on standard error, which data files of the working directory the runs used in
// place of the shipped ones (`notice` of working_folder_notice; nothing when it is empty).
void tell_working_folder_files(const std::string& notice);
// Two outputs naming one file would mix their contents, an output naming an input would
// replace it: a message naming both, or "". A device such as /dev/null takes any number of
// writers.
[[nodiscard]] std::string file_clash(const std::vector<NamedFile>& outputs,
                                     const std::vector<NamedFile>& inputs);

// A file that cannot take more rows: its error (errno, or "unknown" when the writer gave none).
void note_write_error(OutputFile& f);

// The warning that a run takes at most kMaxSteps steps, when t_end/dt asks for more.
void warn_step_cap(double t_end, double dt);

// How a run's outputs ended: the exit status so far, the signal that stopped it (0 for none)
// and whether the reader of --out closed its pipe.
struct OutputsEnd {
  int status;
  int stop_signal;
  bool pipe_closed;
};
// The program's exit status for it.
[[nodiscard]] int exit_code(const OutputsEnd& end);

class BatchOutputs {
 public:
  // Creates every output (a temporary file beside it) before any is written, then writes the
  // settings file (`saved_option`, when it is one of them) with saved_text(). kGoOn (of
  // BatchOptions.h) when the runs may start, else the exit status: an output that cannot be
  // created, a signal that came before the runs, or a settings file not written leave every
  // file as it was (a message says which).
  [[nodiscard]] int open(const std::vector<NamedFile>& outputs, const char* saved_option,
                         const std::function<std::string()>& saved_text);
  // The file of an option, or nullptr when it was not given (no two options name one file,
  // devices aside).
  [[nodiscard]] OutputFile* file(const char* option) const;
  // Puts every file that holds whole rows in place (one that could not be written is left as
  // it was before, and makes the run fail) and tells on standard error how an interrupted run
  // ended. A reader that closed the pipe of --out wanted no more: not an error to report.
  [[nodiscard]] OutputsEnd commit(long long steps, long long rows_written, int status);

 private:
  std::vector<std::unique_ptr<OutputFile>> files_;
};

}  // namespace rdsim::batch
