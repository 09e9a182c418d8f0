// Which data files a model reads, and from where: the one lookup of the model's tables, and
// the notice every program gives when a working directory's copy is used.
#pragma once

#include <string>
#include <vector>

#include "model/Model.h"

namespace rdsim {

// The folders m looks its data files up in.
[[nodiscard]] DataFolder data_folder(const Model& m);

// Looks up the data file f for m and notes where it was found; throws DataFileError naming the
// places searched when it is nowhere.
[[nodiscard]] std::string locate_for_reading(Model& m, DataFile f);

// The data files m has read, by DataFile order, each its full path.
[[nodiscard]] std::vector<std::string> data_files_in_use(const Model& m);

// "" when every data file m has read is the data folder's; otherwise the words naming the
// working directory's files used in place of the shipped ones: 'data file "/x/erfic.dat" of
// the working directory used in place of the shipped one'.
[[nodiscard]] std::string working_folder_notice(const Model& m);
// The same for the models of a network's populations, each file named once.
[[nodiscard]] std::string working_folder_notice(const std::vector<const Model*>& models);

}  // namespace rdsim
