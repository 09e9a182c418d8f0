/*
 * Records in each Model where its data files were found, and builds the path list and the notice
 * from that record. locate_for_reading fills the entries; the other functions pass over entries
 * with an empty path, so a file not yet looked up is not reported.
 */
#include "model/data/DataFilesRead.h"

#include <algorithm>

#include "model/Faults.h"

namespace rdsim {

DataFolder data_folder(const Model& m) { return {m.data_dir, m.data_dir_only}; }

std::string locate_for_reading(Model& m, DataFile f) {
  const char* name = data_file_name(f);
  const DataFolder folder = data_folder(m);
  FoundDataFile found = locate_data_file(name, folder);
  if (found.path.empty()) throw DataFileError(name, 0, data_file_not_found(folder));
  // Stored only after the check above, so a failed lookup leaves the earlier entry in place.
  m.data_files_read[static_cast<int>(f)] = found;
  return found.path;
}

std::vector<std::string> data_files_in_use(const Model& m) {
  std::vector<std::string> paths;
  for (const FoundDataFile& f : m.data_files_read)
    if (!f.path.empty()) paths.push_back(f.path);
  return paths;
}

// The braces make a list of one pointer, which selects the overload below.
std::string working_folder_notice(const Model& m) { return working_folder_notice({&m}); }

std::string working_folder_notice(const std::vector<const Model*>& models) {
  std::vector<std::string> paths;
  for (const Model* m : models)
    for (const FoundDataFile& f : m->data_files_read)
      if (!f.path.empty() && f.from_working_folder &&
          std::find(paths.begin(), paths.end(), f.path) == paths.end())
        paths.push_back(f.path);
  if (paths.empty()) return {};
  std::string files;
  for (const std::string& p : paths) files += (files.empty() ? "\"" : ", \"") + p + "\"";
  const bool one = paths.size() == 1;
  return std::string(one ? "data file " : "data files ") + files +
         " of the working directory used in place of the shipped " + (one ? "one" : "ones");
}

}  // namespace rdsim
