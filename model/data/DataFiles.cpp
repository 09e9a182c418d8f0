/*
 * Decides which copy of a text data file is used and turns its characters into checked doubles. A
 * lookup gives a full path or an empty one, and data_file_not_found words the message for the
 * latter. A NumberReader holds the whole text in memory and moves one position and one line count
 * forward through it; read_real cuts out a token there and has parse_plain_real convert it.
 */
#include "model/data/DataFiles.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/Faults.h"

namespace rdsim {

namespace fs = std::filesystem;

std::string default_data_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Two steps up from the executable: /opt/x/bin/prog gives /opt/x, and the share folder is
    // sought below that.
    const fs::path installed = exe.parent_path().parent_path() / RDSIM_SHARE_SUBDIR;
    if (fs::is_directory(installed, ec)) return installed.string();
  }
  return RDSIM_SOURCE_DATA_DIR;
}

namespace {

// The full path of p (as given when the working directory cannot be found).
std::string full_path(const fs::path& p) {
  std::error_code ec;
  const fs::path full = fs::absolute(p, ec);
  return (ec ? p : full.lexically_normal()).string();
}

}  // namespace

// The file tests use the error_code overloads, so a path that cannot be examined counts as absent
// instead of throwing.
FoundDataFile locate_data_file(std::string_view name, const DataFolder& folder) {
  std::error_code ec;
  const fs::path here{std::string(name)};
  const fs::path there = folder.dir.empty() ? fs::path() : fs::path(folder.dir) / here;
  const bool in_folder = !folder.dir.empty() && fs::is_regular_file(there, ec);
  if (!folder.only && fs::is_regular_file(here, ec)) {
    // started in the data folder itself: that is no other copy
    const bool same = in_folder && fs::equivalent(here, there, ec) && !ec;
    return {full_path(here), !same};
  }
  if (in_folder) return {full_path(there), false};
  return {};
}

std::string find_data_file(std::string_view name, const DataFolder& folder) {
  return locate_data_file(name, folder).path;
}

std::string data_file_not_found(const DataFolder& folder) {
  if (folder.only) return "not found in the data folder \"" + full_path(folder.dir) + "\"";
  std::string where = "not found in the working directory \"" + full_path(".") + "\"";
  if (!folder.dir.empty()) where += " nor in \"" + full_path(folder.dir) + "\"";
  return where;
}

// Leaves out untouched when it returns false. Digits on either side of the point are enough: "5."
// and ".5" pass, while "." fails with digits at 0 and "1e" with exp_digits at 0.
bool parse_plain_real(std::string_view s, double& out) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  if (i != n) return false;
  // The grammar above is a subset of what strtod takes, in the C locale the model runs with.
  const std::string text(s);
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  // strtod may report ERANGE for tiny results too, so the size test picks out overflow: 1e999
  // fails here, while 1e-310 passes and is refused by the isnormal test in read_real.
  if (errno == ERANGE && (v > 1 || v < -1)) return false;  // out of range of a double
  out = v;
  return true;
}

NumberReader::NumberReader(std::string path, std::string display_name)
    : name_(std::move(display_name)) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DataFileError(name_, 0, "cannot be opened");
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) throw DataFileError(name_, 0, "cannot be read");
  text_ = buf.str();
}

NumberReader NumberReader::from_text(std::string text, std::string display_name) {
  NumberReader r;
  r.name_ = std::move(display_name);
  r.text_ = std::move(text);
  return r;
}

// Looks ahead without moving pos_ or line_, so a caller can ask before each record and still get
// the right line in its errors.
bool NumberReader::at_data_end() const {
  for (std::size_t i = pos_; i < text_.size(); ++i)
    if (static_cast<unsigned char>(text_[i]) > 32) return false;
  return true;
}

// Stops at the line end without consuming it, which leaves the line count to read_real or
// skip_line.
bool NumberReader::number_on_line() {
  while (pos_ < text_.size() && text_[pos_] != '\n' &&
         static_cast<unsigned char>(text_[pos_]) <= 32)
    ++pos_;
  return pos_ < text_.size() && text_[pos_] != '\n';
}

double NumberReader::read_real() {
  // Line ends are counted before the token starts, so the errors below name the line the token
  // stands on.
  while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= 32) {
    if (text_[pos_] == '\n') ++line_;
    ++pos_;
  }
  if (pos_ >= text_.size()) return 0;  // past the end of the data
  const std::size_t start = pos_;
  while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) > 32) ++pos_;
  const std::string_view token(text_.data() + start, pos_ - start);
  double v = 0;
  if (token.size() > 64 || !parse_plain_real(token, v))
    throw DataFileError(name_, line_,
                        "\"" + std::string(token.substr(0, 64)) + "\" is not a number");
  // Zero is let through explicitly because isnormal is false for it.
  if (v != 0 && !std::isnormal(v))
    throw DataFileError(name_, line_,
                        "\"" + std::string(token) + "\" is too small to be a normal number");
  return v;
}

void NumberReader::skip_line() {
  while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
  // A last line without a line end leaves line_ as it is.
  if (pos_ < text_.size()) {
    ++pos_;
    ++line_;
  }
}

std::string data_file_number(double v) {
  // The longest result, such as -1.7976931348623157e+308, has 24 characters and fits with its
  // terminator.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

}  // namespace rdsim
