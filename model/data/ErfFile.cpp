#include "model/data/ErfFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/data/DataFiles.h"
#include "model/data/DataFilesRead.h"
#include "model/data/SharedCopies.h"
#include "model/Faults.h"
#include "model/ph_Dens.h"

namespace rdsim {

namespace {

// |x| above this uses the asymptotic form; the table must cover up to it.
constexpr double kErfTableEdge = 2.8;
// A node off the uniform grid by more than this fraction of the step is an error.
constexpr double kGridSlack = 1e-6;
// Room below 1 that a looked-up erf(x) keeps for the rounding of its interpolation.
constexpr double kRoomBelowOne = 1e-12;

}  // namespace

ErfTable read_erf_table(NumberReader& in) {
  const std::string file = in.name();
  ErfTable t;
  std::array<int, ErfTable::kMaxPairs> line{};  // file line of each pair
  int n = 0;                                    // pairs read
  // Blank lines at the end end the data (and are skipped between pairs).
  while (!in.at_data_end()) {
    if (n == ErfTable::kMaxPairs)
      throw DataFileError(file, in.line(), "more than 1001 lines of data");
    t.x[n] = in.read_real();
    line[n] = in.line();
    if (!in.number_on_line())
      throw DataFileError(file, line[n],
                          "a line holds two numbers, x and erf(x); this one has one");
    t.y[n] = in.read_real();
    in.skip_line();
    ++n;
  }
  if (n < 2) throw DataFileError(file, 0, "fewer than 2 lines of data");
  t.erf_count = n - 1;

  // The grid: a finite, positive span cut into erf_count equal steps.
  const double span = t.x[n - 1] - t.x[0];
  if (!std::isfinite(span))
    throw DataFileError(file, line[n - 1],
                        "the span of x from the first line to the last is not a finite number");
  if (!(span > 0)) throw DataFileError(file, line[n - 1], "the x values do not ascend");
  const double h = span / t.erf_count;
  for (int j = 1; j < n; ++j) {
    const double node = t.x[0] + j * h;
    if (!(std::fabs(t.x[j] - node) <= kGridSlack * h))
      throw DataFileError(file, line[j],
                          "x = " + data_file_number(t.x[j]) + " is off the uniform grid (node " + data_file_number(node) +
                              ", step " + data_file_number(h) + ")");
  }
  if (t.x[0] > -kErfTableEdge || t.x[n - 1] < kErfTableEdge)
    throw DataFileError(file, 0, "the grid does not cover -2.8 <= x <= 2.8");

  // The values: an error function never leaves [-1, 1] and never falls.
  for (int j = 0; j < n; ++j) {
    if (!(std::fabs(t.y[j]) <= 1))
      throw DataFileError(file, line[j], "erf(x) = " + data_file_number(t.y[j]) + " lies outside [-1, 1]");
    if (j > 0 && t.y[j] < t.y[j - 1])
      throw DataFileError(file, line[j],
                          "erf(x) falls from " + data_file_number(t.y[j - 1]) + " to " + data_file_number(t.y[j]));
  }
  // Where lookups read the table (|x| <= 2.8 and the nodes on either side), erf(x) rises and
  // stays below 1 in size: the hazard divides by 1 - erf(x).
  const int lo = std::max(0, static_cast<int>((-kErfTableEdge - t.x[0]) / h) - 1);
  const int hi = std::min(t.erf_count, static_cast<int>((kErfTableEdge - t.x[0]) / h) + 1);
  for (int j = lo; j <= hi; ++j) {
    if (!(std::fabs(t.y[j]) < 1))
      throw DataFileError(file, line[j],
                          "erf(x) = " + data_file_number(t.y[j]) + " at x = " + data_file_number(t.x[j]) +
                              ", where lookups use the table (|x| <= 2.8), must "
                              "be below 1 in size");
    if (j > lo && !(t.y[j] > t.y[j - 1]))
      throw DataFileError(file, line[j],
                          "erf(x) does not rise at x = " + data_file_number(t.x[j]) +
                              ", where lookups use the table (|x| <= 2.8)");
  }
  // A lookup draws the line of its interval over the grid's step, from the interval's first
  // node: a node off the grid by its slack, or the rounding of a value just below 1, carries
  // the line past the next node's value. The lines must stay below 1 in size at both ends of
  // every step that lookups use.
  for (int j = lo; j < hi; ++j) {
    for (const double x : {t.x[0] + j * h, t.x[0] + (j + 1) * h}) {
      const double v = t.y[j] + (t.y[j + 1] - t.y[j]) / h * (x - t.x[j]);
      if (!(std::fabs(v) < 1 - kRoomBelowOne))
        throw DataFileError(file, line[j + 1],
                            "erf(x) interpolated between x = " + data_file_number(t.x[j]) + " and " +
                                data_file_number(t.x[j + 1]) + " reaches " + data_file_number(v) +
                                ", where lookups use the table (|x| <= 2.8); it must stay below 1 "
                                "in size (the hazard divides by 1 - erf(x))");
    }
  }
  t.erf_loaded = true;
  t.erf_valid = true;
  return t;
}

namespace {

bool same_pairs(const ErfTable& a, const ErfTable& b) {
  const auto n = static_cast<std::size_t>(a.erf_count + 1);
  return a.erf_count == b.erf_count && a.erf_valid == b.erf_valid &&
         std::memcmp(a.x.data(), b.x.data(), n * sizeof(double)) == 0 &&
         std::memcmp(a.y.data(), b.y.data(), n * sizeof(double)) == 0;
}

}  // namespace

SharedErfTable shared_erf_table(const ErfTable& t) {
  SharedErfTable out;
  out.erf_loaded = t.erf_loaded;
  out.erf_valid = t.erf_valid;
  out.table = shared_copy(t, same_pairs);
  return out;
}

void load_erf_table(Model& m) {
  TrapPause pause;
  const std::string path = locate_for_reading(m, DataFile::Erf);
  NumberReader in(path, path);  // errors name the full path
  m.erf = shared_erf_table(read_erf_table(in));
}

}  // namespace rdsim
