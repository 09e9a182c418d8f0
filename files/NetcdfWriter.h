// The one NetCDF 4 writer of the output files: dimensions, variables of one or two dimensions
// with their units, attributes and values, in a file created anew. The first NetCDF call that
// fails is kept and every later call is skipped, so a layout is written as a list of calls and
// asked once, at the end, whether it was written whole.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace rdsim {

class NetcdfWriter {
 public:
  // The kinds of value a variable holds.
  enum class Type { Double, Int64, Text };

  explicit NetcdfWriter(const std::string& path);
  ~NetcdfWriter();
  NetcdfWriter(const NetcdfWriter&) = delete;
  NetcdfWriter& operator=(const NetcdfWriter&) = delete;

  [[nodiscard]] bool ok() const;
  // A dimension (its id, -1 once a call failed).
  int dim(const char* name, std::size_t length);
  // A variable over the dimensions given (outer first); `units` and `long_name` are written as
  // its attributes unless empty.
  int var(const char* name, Type type, std::initializer_list<int> dims, const std::string& units,
          const std::string& long_name = "");
  void text_attribute(int var, const char* name, const std::string& value);
  void global_text(const char* name, const std::string& value);
  void global_double(const char* name, double value);
  void global_int(const char* name, long long value);
  // After every dimension, variable and attribute, before the values.
  void end_definitions();
  // All values of a variable, outer dimension first (nothing for an empty one).
  void put(int var, const std::vector<double>& values);
  void put(int var, const std::vector<long long>& values);
  void put(int var, const std::vector<std::string>& values);
  // Closes the file; false when it could not be written whole.
  bool close();
  // What went wrong ("NetCDF: Permission denied").
  [[nodiscard]] std::string problem() const;

 private:
  void call(int status);
  int id_ = -1;
  int status_ = 0;
  bool open_ = false;
};

}  // namespace rdsim
