// rdsim: the desktop program. One Model for the whole process, three windows.
#include <QApplication>
#include <clocale>

#include "model/DataFiles.h"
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
  return QApplication::exec();
}
