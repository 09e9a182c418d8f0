// Locating and reading the text data files of the model.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace rdsim {

// The data files of the model, each read once per Model on first need.
enum class DataFile { Erf, ThresholdTarn, ThresholdChow };
inline constexpr int kDataFileCount = 3;
// Their names on disk, in the order of DataFile.
inline constexpr std::array<const char*, kDataFileCount> kDataFileNames = {
    "erfic.dat", "set_VTh(dVdt)_Tarn.dat", "set_VTh(dVdt)_Chow.dat"};
[[nodiscard]] constexpr const char* data_file_name(DataFile f) {
  return kDataFileNames[static_cast<int>(f)];
}

// The data directory of this program: the installed share directory next to the executable
// when there is one, otherwise the source tree's data/.
[[nodiscard]] std::string default_data_dir();

// Where the data files are looked for: the working directory first, then `dir` (the shipped
// folder); with `only` (a folder picked outright, rdsim-batch --data-dir), in `dir` alone.
struct DataFolder {
  std::string dir;
  bool only = false;
};

// A data file found: its full path (empty: found nowhere), and whether it is the working
// directory's copy, taken in place of the data folder's.
struct FoundDataFile {
  std::string path;
  bool from_working_folder = false;
};

// Looks a data file up by its bare name. This is the one place that decides where data files
// come from.
[[nodiscard]] FoundDataFile locate_data_file(std::string_view name, const DataFolder& folder);
// Full path of a data file given by its bare name, as locate_data_file finds it; empty when
// found nowhere.
[[nodiscard]] std::string find_data_file(std::string_view name, const DataFolder& folder);
// The problem of a data file that was not found, naming the places searched.
[[nodiscard]] std::string data_file_not_found(const DataFolder& folder);

// Sequential reader of decimal reals from a whole text file.
// A number is the run of characters above code 32 that follows the white space (codes <= 32,
// line ends included); reading past the end yields 0. A token that is not a plain decimal real,
// or one too small to be a normal number (a subnormal such as 1e-310), throws DataFileError
// naming the file and line.
class NumberReader {
 public:
  // Reads the whole file; throws DataFileError if it cannot be opened or read.
  NumberReader(std::string path, std::string display_name);
  // Reads from text held in memory (a file's content).
  [[nodiscard]] static NumberReader from_text(std::string text, std::string display_name);
  [[nodiscard]] double read_real();
  // Skips the rest of the current line, including its line end.
  void skip_line();
  // True when nothing is left, not even white space.
  [[nodiscard]] bool at_end() const { return pos_ >= text_.size(); }
  // True when only white space is left: blank lines at the end of a file end its data.
  [[nodiscard]] bool at_data_end() const;
  // Skips blanks and tabs (not the line end); true when a number follows on the current line.
  [[nodiscard]] bool number_on_line();
  // 1-based line number of the reading position.
  [[nodiscard]] int line() const { return line_; }
  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  NumberReader() = default;
  std::string name_;
  std::string text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

// A number as a data-file error message quotes it: every digit that tells it apart ("%.17g").
[[nodiscard]] std::string data_file_number(double v);

// Strict parse of a plain decimal real: optional sign, digits with an optional ".", optional
// exponent, nothing else. false for anything else (empty, inf, nan, hexadecimal, ...).
[[nodiscard]] bool parse_plain_real(std::string_view text, double& out);

}  // namespace rdsim
