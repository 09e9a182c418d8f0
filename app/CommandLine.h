// What the command lines of rdsim and rdsim-batch share: --version, --data-dir, and a parse
// that answers --help and --version.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "rdsim/Version.h"

namespace rdsim {

// --version prints "<program> <version>" and exits.
inline void add_version_flag(CLI::App& app, const std::string& program) {
  app.set_version_flag("--version", program + " " + kVersion, "Print the version and exit");
}

// --data-dir DIR: the folder of the data files, picked outright.
inline CLI::Option* add_data_dir_option(CLI::App& app, std::string& dir) {
  return app
      .add_option("--data-dir", dir,
                  "Read the data files (erfic.dat and the threshold tables) from this folder "
                  "only, never from the working directory (the last one given counts)")
      ->type_name("DIR")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// Parses the command line. Asked for help or the version, prints it and returns the exit
// status; else nothing. Any other error of the command line is thrown (CLI::ParseError).
inline std::optional<int> parse_answering_help(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  }
  return std::nullopt;
}

}  // namespace rdsim
