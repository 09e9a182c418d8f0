// rdsim: the desktop program. One Model for the whole process, three windows; a parameter or
// network file given on the command line is opened at start.
#include <CLI/CLI.hpp>

#include <QApplication>
#include <QStringList>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/CommandLine.h"
#include "model/data/DataFiles.h"
#include "rdsim/Version.h"
#include "ui/Desktop.h"

namespace {

struct Options {
  std::string file;      // parameter or network file opened at start
  std::string data_dir;  // the folder of the data files, picked outright
};

// The command line of the program, without the toolkit's own options (-platform, -style, ...).
void describe(CLI::App& app, Options& o) {
  app.description("rdsim: the desktop simulator of a population of neurons by the "
                  "refractory-density method.");
  rdsim::add_version_flag(app, "rdsim");
  app.add_option("FILE", o.file, "A parameter file or network file to open at start");
  rdsim::add_data_dir_option(app, o.data_dir);
  app.footer("Without --data-dir, a data file in the working directory is used in place of "
             "the shipped one, and the status bar says so. Qt's own options (-platform NAME, "
             "-style NAME, ...) are taken as well.");
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version are answered before the toolkit starts: they need no display.
  {
    CLI::App app{"", "rdsim"};
    Options ignored;
    describe(app, ignored);
    app.allow_extras();
    try {
      if (const auto status = rdsim::parse_answering_help(app, argc, argv)) return *status;
    } catch (const CLI::ParseError&) {
      // judged below, once the toolkit has taken its own options
    }
  }

  QApplication qt(argc, argv);
  // where the windows' positions and the recent files are remembered
  QApplication::setOrganizationName(QStringLiteral("rdsim"));
  QApplication::setApplicationName(QStringLiteral("rdsim"));
  QApplication::setApplicationVersion(QString::fromLatin1(rdsim::kVersion));
  // numbers in data files and control texts are read with a decimal point whatever the locale
  std::setlocale(LC_NUMERIC, "C");

  Options o;
  CLI::App app{"", "rdsim"};
  describe(app, o);
  try {
    app.parse(argc, argv);  // what the toolkit left
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "rdsim: %s\nRun with --help for more information.\n", e.what());
    return 2;
  }
  if (app.count("--data-dir") > 0 && o.data_dir.empty()) {
    std::fprintf(stderr, "rdsim: --data-dir was given an empty text\n");
    return 2;
  }
  const bool data_dir_given = !o.data_dir.empty();
  if (data_dir_given && !std::filesystem::is_directory(o.data_dir)) {
    std::fprintf(stderr, "rdsim: --data-dir \"%s\" is not a folder\n", o.data_dir.c_str());
    return 2;
  }
  rdsim::Desktop desktop(data_dir_given ? o.data_dir : rdsim::default_data_dir(), data_dir_given);
  desktop.show();
  if (!o.file.empty()) desktop.open_file(QString::fromLocal8Bit(o.file.c_str()));
  return QApplication::exec();
}
