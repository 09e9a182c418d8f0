// Reading the error-function table "erfic.dat": pairs (x, erf x) on a uniform grid, one per line.
#pragma once

#include "model/Model.h"

namespace rdsim {

class NumberReader;

// Reads and checks every pair; throws DataFileError naming the file and the line. The rules:
// two numbers on each line of data (anything after them is skipped), 2 to 1001 lines, blank
// lines only at the end (they end the data); x on a uniform grid of finite span that covers
// -2.8 <= x <= 2.8; erf(x) within [-1, 1], never falling, and inside the part of the table that
// lookups use (|x| <= 2.8, with the nodes around it) strictly rising and below 1 in size.
[[nodiscard]] ErfTable read_erf_table(NumberReader& in);

// A Model's table holding `t`: the copy already held by another Model when one holds the same
// pairs bit for bit, else a new one. Safe to call from several threads at once.
[[nodiscard]] SharedErfTable shared_erf_table(const ErfTable& t);

}  // namespace rdsim
