// rdsim: the desktop program. One Model for the whole process, three windows; a parameter or
// network file given on the command line is opened at start.
#include <QApplication>
#include <QStringList>
#include <clocale>

#include "model/data/DataFiles.h"
#include "ui/Desktop.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // where the windows' positions and the recent files are remembered
  QApplication::setOrganizationName(QStringLiteral("rdsim"));
  QApplication::setApplicationName(QStringLiteral("rdsim"));
  // numbers in data files and control texts are read with a decimal point whatever the locale
  std::setlocale(LC_NUMERIC, "C");
  rdsim::Desktop desktop(rdsim::default_data_dir());
  desktop.show();
  const QStringList args = QApplication::arguments();
  if (args.size() > 1) desktop.open_file(args.at(1));
  return QApplication::exec();
}
