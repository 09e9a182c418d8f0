#include "ui/FileMenu.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QSettings>
#include <QStatusBar>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <qcustomplot.h>

#include "model/Model.h"
#include "ui/ChartImage.h"
#include "ui/correspond/Correspond.h"
#include "files/CsvExport.h"
#include "files/OutputFiles.h"
#include "files/ParamFile.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/graph_0d.h"

namespace rdsim {

namespace {

// A list of absolute paths, the latest first.
const QLatin1String kRecentKey("files/recent");
const QLatin1String kFolderKey("files/folder");

// Writes a file through `write`, as a whole: to a temporary file beside it that replaces it once
// written (a failed write leaves the file as it was); "" on success, else what went wrong.
template <class Write>
QString write_text_file(const QString& path, Write write) {
  const QString full = QFileInfo(path).absoluteFilePath();
  // Only a real errno value has a system text; kUnknownError gets a general one.
  const auto reason = [](int err) {
    return err != OutputFile::kUnknownError ? QString::fromLocal8Bit(std::strerror(err)) : QStringLiteral("write failed");
  };
  OutputFile file("", QFile::encodeName(path).toStdString());
  // The two-argument arg() fills both places in one pass, so a "%2" inside a file name is not
  // mistaken for a place to fill.
  if (!file.open().empty()) return QStringLiteral("Cannot write \"%1\": %2").arg(full, reason(file.error()));
  // Cleared so that a leftover value from an earlier call is not reported as the cause of a write
  // error.
  errno = 0;
  write(file.file());
  // The stream's error flag is sticky, so one check after all the writes finds a failure in any of
  // them. It is noted before commit(), which decides whether the target is replaced.
  if (std::ferror(file.file()) != 0) file.note_error(errno != 0 ? errno : OutputFile::kUnknownError);
  if (!file.commit().empty()) return QStringLiteral("Error writing \"%1\": %2").arg(full, reason(file.error()));
  return {};
}

QAction* add_action(QMenu* menu, const char* text, const char* name, const QKeySequence& keys = {}) {
  // Decoded as UTF-8 because some menu texts hold an ellipsis character.
  QAction* a = menu->addAction(QString::fromUtf8(text));
  a->setObjectName(QString::fromLatin1(name));
  if (!keys.isEmpty()) {
    a->setShortcut(keys);
    // from every window of the program, not only the main window
    a->setShortcutContext(Qt::ApplicationShortcut);
  }
  return a;
}

}  // namespace

FileMenu::FileMenu(Model& m, Panel& panel, TForm1& form1, TForm2& form2)
    : QObject(&form1), m_(m), panel_(panel), form1_(form1), form2_(form2) {
  menu_ = new QMenu(QStringLiteral("File"), &form1);
  menu_->setObjectName(QStringLiteral("File1"));

  QAction* open = add_action(menu_, "Open parameters…", "OpenParameters1", QKeySequence(Qt::CTRL | Qt::Key_O));
  QAction* save = add_action(menu_, "Save parameters", "SaveParameters1", QKeySequence(Qt::CTRL | Qt::Key_S));
  QAction* save_as =
      add_action(menu_, "Save parameters as…", "SaveParametersAs1", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  recent_ = menu_->addMenu(QStringLiteral("Recent files"));
  recent_->setObjectName(QStringLiteral("RecentFiles1"));
  recent_->setToolTipsVisible(true);  // the full path of each file
  QAction* defaults = add_action(menu_, "Reset to defaults", "ResetToDefaults1");
  open_ = open;
  reset_ = defaults;
  menu_->addSeparator();
  QAction* rates = add_action(menu_, "Export rates as CSV…", "ExportRates1");
  QAction* profiles = add_action(menu_, "Export profiles as CSV…", "ExportProfiles1");
  QAction* raster = add_action(menu_, "Export raster as CSV…", "ExportRaster1");
  raster->setToolTip(QStringLiteral("The direct simulation's spikes: t_ms,neuron"));
  QMenu* image = menu_->addMenu(QStringLiteral("Save chart as image"));
  image->setObjectName(QStringLiteral("SaveChartImage1"));
  QAction* main_image = add_action(image, "Main chart…", "SaveMainChart1");
  QAction* phase_image = add_action(image, "Phase-space charts…", "SavePhaseCharts1");
  menu_->addSeparator();
  QAction* quit = add_action(menu_, "Quit", "Quit1", QKeySequence(Qt::CTRL | Qt::Key_Q));

  connect(open, &QAction::triggered, this, [this] {
    ask_and(Ask::OpenParameters, suggestion({}), [this](const QString& p) { open_parameters(p); });
  });
  connect(save, &QAction::triggered, this, [this] {
    if (current_.isEmpty())
      ask_and(Ask::SaveParameters, suggestion(QStringLiteral("parameters.json")),
              [this](const QString& p) { save_parameters(p); });
    else
      save_parameters(current_);
  });
  connect(save_as, &QAction::triggered, this, [this] {
    ask_and(Ask::SaveParameters, current_.isEmpty() ? suggestion(QStringLiteral("parameters.json")) : current_,
            [this](const QString& p) { save_parameters(p); });
  });
  connect(defaults, &QAction::triggered, this, [this] { reset_to_defaults(); });
  connect(rates, &QAction::triggered, this, [this] {
    ask_and(Ask::ExportRates, suggestion(QStringLiteral("rates.csv")), [this](const QString& p) { export_rates_csv(p); });
  });
  connect(profiles, &QAction::triggered, this, [this] {
    ask_and(Ask::ExportProfiles, suggestion(QStringLiteral("profiles.csv")),
            [this](const QString& p) { export_profiles_csv(p); });
  });
  connect(raster, &QAction::triggered, this, [this] {
    ask_and(Ask::ExportRaster, suggestion(QStringLiteral("raster.csv")), [this](const QString& p) { export_raster_csv(p); });
  });
  connect(main_image, &QAction::triggered, this, [this] {
    ask_and(Ask::SaveImage, suggestion(QStringLiteral("main-chart.png")),
            [this](const QString& p) { save_image_asked(Chart::Main, p); });
  });
  connect(phase_image, &QAction::triggered, this, [this] {
    ask_and(Ask::SaveImage, suggestion(QStringLiteral("phase-space.png")),
            [this](const QString& p) { save_image_asked(Chart::PhaseSpace, p); });
  });
  connect(quit, &QAction::triggered, &form1_, &QWidget::close);

  choose_ = [this](Ask what, const QString& suggested) {
    struct Kind {
      const char* title;
      const char* filter;
      const char* suffix;
      bool open;
    };
    static const Kind kinds[] = {
        {"Open parameters", "Parameter files (*.json);;All files (*)", "json", true},
        {"Save parameters", "Parameter files (*.json);;All files (*)", "json", false},
        {"Export rates as CSV", "CSV files (*.csv);;All files (*)", "csv", false},
        {"Export profiles as CSV", "CSV files (*.csv);;All files (*)", "csv", false},
        {"Save chart as image", nullptr, "png", false},
        {"Open network", "Network files (*.json);;All files (*)", "json", true},
        {"Save network", "Network files (*.json);;All files (*)", "json", false},
        {"Export raster as CSV", "CSV files (*.csv);;All files (*)", "csv", false},
    };
    const Kind& k = kinds[static_cast<int>(what)];
    QFileDialog dialog(QApplication::activeWindow() != nullptr ? QApplication::activeWindow() : &form1_,
                       QString::fromLatin1(k.title), QFileInfo(suggested).absolutePath(),
                       k.filter != nullptr ? QString::fromLatin1(k.filter) : chart_image_filter());
    dialog.setObjectName(QStringLiteral("FileDialog"));
    dialog.setAcceptMode(k.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(k.open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QString::fromLatin1(k.suffix));
    if (!k.open) dialog.selectFile(QFileInfo(suggested).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
  };
  choose_dpi_ = [this] {
    bool ok = false;
    const int dpi = QInputDialog::getInt(QApplication::activeWindow() != nullptr ? QApplication::activeWindow() : &form1_,
                                         QStringLiteral("Save chart as image"),
                                         QStringLiteral("Resolution in dots per inch (96: the size on the screen, "
                                                        "300: for print):"),
                                         last_dpi_, 24, 1200, 1, &ok);
    return ok ? dpi : 0;
  };
  fill_recent_menu();
}

void FileMenu::save_image_asked(Chart which, const QString& path) {
  int dpi = kScreenDpi;
  // Only PNG files ask for a resolution, whatever the case of the suffix; the other formats are
  // saved with kScreenDpi.
  if (QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0) {
    dpi = choose_dpi_ ? choose_dpi_() : kScreenDpi;
    // Cancelling the resolution question cancels the whole save, and last_dpi_ keeps its value for
    // the next question.
    if (dpi == 0) return;
    last_dpi_ = dpi;
  }
  save_chart_image(which, path, dpi);
}

void FileMenu::ask_and(Ask what, const QString& suggested, const std::function<void(const QString&)>& then) {
  const QString path = choose_(what, suggested);
  if (path.isEmpty()) return;
  then(path);  // the folder is remembered once the file was read or written
}

namespace {

// Folders of the kernel's, whose files a dialog must not read (reading /proc/kmsg blocks).
bool kernel_folder(const QString& folder) {
  // Resolves symbolic links, so a link that leads into /proc is caught too. The result is empty
  // for a folder that does not exist, which is why the given path is tested as well.
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  for (const QString& f : {folder, canonical}) {
    for (const char* root : {"/proc", "/sys", "/dev"}) {
      const QString r = QString::fromLatin1(root);
      // The slash keeps the match to whole names: "/proc/1" is a kernel folder, "/process" is not.
      if (f == r || f.startsWith(r + QLatin1Char('/'))) return true;
    }
  }
  return false;
}

}  // namespace

// Takes the remembered folder if it still exists, else the working directory, else the home
// directory; a kernel folder is passed over at the first two steps.
QString FileMenu::start_folder() const {
  const QString folder = QSettings().value(kFolderKey).toString();
  if (!folder.isEmpty() && !kernel_folder(folder) && QFileInfo(folder).isDir()) return folder;
  const QString here = QDir::currentPath();
  return kernel_folder(here) ? QDir::homePath() : here;
}

QString FileMenu::suggestion(const QString& name) const {
  const QString folder = start_folder();
  // The trailing slash matters: the dialog takes absolutePath() of the suggestion, which gives
  // "/a/b" for "/a/b/" but only "/a" for "/a/b".
  return name.isEmpty() ? folder + QLatin1Char('/') : QDir(folder).filePath(name);
}

void FileMenu::remember_folder(const QString& path) {
  const QString folder = QFileInfo(path).absolutePath();
  if (!kernel_folder(folder)) QSettings().setValue(kFolderKey, folder);
}

void FileMenu::set_current(const QString& path) {
  // Saving again to the same path sends no signal. The paths are compared as given, without being
  // made absolute.
  if (path == current_) return;
  current_ = path;
  emit currentFileChanged(current_);
}

void FileMenu::set_idle(bool idle) {
  open_->setEnabled(idle);
  reset_->setEnabled(idle);
  // An empty list stays disabled when the run ends.
  recent_->setEnabled(idle && !recent_files().isEmpty());
  const QString wait = idle ? QString() : QStringLiteral(" (after the run)");
  open_->setToolTip(open_->text() + wait);
  reset_->setToolTip(reset_->text() + wait);
}

void FileMenu::report(const QString& text) { form1_.report_error(text); }

void FileMenu::tell(const QString& text) { form1_.show_status(text, 8000); }

void FileMenu::tell_saved(const QString& text) {
  const QString continued = form1_.continued_shown();
  if (continued.isEmpty()) {
    tell(text);
    return;
  }
  // kept until the next message: the file does not give what the chart shows
  form1_.show_status(text + QStringLiteral(". Note: the chart shows %1, which this file alone does not reproduce "
                                           "(it gives a first run; untick \"%2\" for runs that a saved file gives).")
                                .arg(continued, QString::fromUtf8(kContinueRuns.caption)));
}

bool FileMenu::open_parameters(const QString& path) {
  // Checked here as well as through the disabled action, because this method can be called with a
  // path without going through that action.
  if (!open_->isEnabled()) {
    report(QStringLiteral("\"%1\" is not opened during a run: stop the run first.").arg(path));
    return false;
  }
  // A network file is recognised before anything is loaded and goes to network_ instead; on
  // success it joins the recent list, and this branch leaves current_ alone and sends no edited
  // signal.
  if (network_.open_network && network_.is_network_file(path)) {
    if (!network_.open_network(path)) return false;
    remember(path);
    return true;
  }
  // A parameter file takes the place of a shown network, so network_ is asked first; a refusal
  // ends here with the file unread.
  if (network_shown() && !network_.replace_network()) return false;
  try {
    load_param_file(m_, panel_, QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString());
  } catch (const std::exception& e) {
    report(QString::fromStdString(e.what()));
    // a file that has gone leaves the recent list
    if (!QFileInfo::exists(path)) {
      QStringList recent = recent_files();
      // The list holds absolute paths, so the given path has to be made absolute to match its
      // entry.
      recent.removeAll(QFileInfo(path).absoluteFilePath());
      QSettings().setValue(kRecentKey, recent);
      fill_recent_menu();
    }
    return false;
  }
  set_current(path);
  remember(path);
  remember_folder(path);
  tell(QStringLiteral("Parameters loaded from %1").arg(QFileInfo(path).absoluteFilePath()));
  // Sent last, when the model, the current file and the recent list already agree, so a receiver
  // sees the finished state.
  emit edited(QStringLiteral("open ") + QFileInfo(path).fileName());
  return true;
}

bool FileMenu::save_parameters(const QString& path) {
  try {
    save_param_file(QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString(), m_, panel_);
  } catch (const std::exception& e) {
    report(QString::fromStdString(e.what()));
    return false;
  }
  set_current(path);
  remember(path);
  remember_folder(path);
  tell_saved(QStringLiteral("Parameters saved to %1").arg(QFileInfo(path).absoluteFilePath()));
  return true;
}

bool FileMenu::export_rates_csv(const QString& path) {
  // what the chart holds: every run since the last "Clear", one after another
  if (network_shown()) {
    const QString error = write_text_file(path, [&](std::FILE* f) { network_.write_csv(Ask::ExportRates, f); });
    if (!error.isEmpty()) {
      report(error);
      return false;
    }
    tell(QStringLiteral("Rates written to %1").arg(path));
    return true;
  }
  const std::vector<RateRow>& points = form1_.main_chart().rate_rows();
  // runs in a row on the chart each start again at t = dt: a column tells them apart
  const QString error = write_text_file(path, [&](std::FILE* f) { write_runs_csv(f, points); });
  if (!error.isEmpty()) {
    report(error);
    return false;
  }
  remember_folder(path);
  tell(QStringLiteral("%1 points written to %2").arg(points.size()).arg(QFileInfo(path).absoluteFilePath()));
  return true;
}

bool FileMenu::export_profiles_csv(const QString& path) {
  const bool network = network_shown();
  const QString error = write_text_file(path, [&](std::FILE* f) {
    if (network)
      network_.write_csv(Ask::ExportProfiles, f);
    else
      write_profiles_csv(f, m_);
  });
  if (!error.isEmpty()) {
    report(error);
    return false;
  }
  remember_folder(path);
  if (network)
    tell(QStringLiteral("Profiles of every population written to %1").arg(QFileInfo(path).absoluteFilePath()));
  else
    tell(QStringLiteral("Profiles at t = %1 ms written to %2").arg(m_.t * 1000, 0, 'f', 2).arg(QFileInfo(path).absoluteFilePath()));
  return true;
}

bool FileMenu::export_raster_csv(const QString& path) {
  const bool network = network_shown();
  const MainChart& chart = form1_.main_chart();
  if (network ? !(network_.has_raster && network_.has_raster()) : !chart.raster_recorded()) {
    tell(network ? QStringLiteral("No raster to export: the last network run had no direct simulation (set N under "
                                  "\"Direct simulation\" and run)")
                 : QStringLiteral("No raster to export: no direct simulation ran since the chart was cleared (set N "
                                  "under \"Direct simulation\" and run)"));
    return false;
  }
  const QString error = write_text_file(path, [&](std::FILE* f) {
    if (network)
      network_.write_csv(Ask::ExportRaster, f);
    else
      write_raster_csv(f, chart.raster_spikes());
  });
  if (!error.isEmpty()) {
    report(error);
    return false;
  }
  remember_folder(path);
  tell(network ? QStringLiteral("Raster of the last run written to %1").arg(QFileInfo(path).absoluteFilePath())
               : QStringLiteral("%1 spikes written to %2")
                     .arg(chart.raster_spikes().size())
                     .arg(QFileInfo(path).absoluteFilePath()));
  return true;
}

bool FileMenu::save_chart_image(Chart which, const QString& path, int dpi) {
  std::vector<QCustomPlot*> charts;
  if (which == Chart::Main && network_shown()) {
    charts = {network_.main_chart()};
  } else if (which == Chart::Main) {
    form1_.main_chart().rescale();
    charts = {&form1_.main_chart().chart()};
  }
  if (which == Chart::Main) {
    // the raster strip under the chart, when it is shown
    if (auto* strip = form1_.findChild<QCustomPlot*>(QStringLiteral("Chart5")); strip != nullptr && !strip->isHidden())
      charts.push_back(strip);
  } else {
    form2_.charts().rescale();
    charts = {&form2_.charts().chart1(), &form2_.charts().chart3()};
  }
  // drawn into a temporary file beside the target that replaces it once whole: a drawing that
  // fails leaves the file as it was
  const QString full = QFileInfo(path).absoluteFilePath();
  OutputFile out("", QFile::encodeName(path).toStdString());
  QString error;
  if (!out.open().empty()) {
    error = QStringLiteral("cannot write \"%1\": %2")
                .arg(full, out.error() != OutputFile::kUnknownError ? QString::fromLocal8Bit(std::strerror(out.error()))
                                                                    : QStringLiteral("write failed"));
  } else {
    out.close_stream();
    const QString drawn = QFile::decodeName(QByteArray::fromStdString(out.write_path()));
    error = rdsim::save_chart_image(drawn, charts, dpi);
    error.replace(QFileInfo(drawn).absoluteFilePath(), full).replace(drawn, path);
    if (!error.isEmpty()) out.discard();
    else if (const std::string e = out.commit(); !e.empty()) error = QString::fromLocal8Bit(e.c_str());
  }
  if (!error.isEmpty()) {
    report(error);
    return false;
  }
  remember_folder(path);
  tell(QStringLiteral("Chart saved to %1").arg(QFileInfo(path).absoluteFilePath()));
  return true;
}

void FileMenu::reset_to_defaults() {
  if (!reset_->isEnabled()) return;  // not during a run
  if (network_shown() && network_.reset_population) {
    network_.reset_population();
    return;
  }
  start_up(m_, panel_);
  set_current({});
  tell(QStringLiteral("Parameters reset to the defaults"));
  emit edited(QStringLiteral("reset to defaults"));
}

QStringList FileMenu::recent_files() const { return QSettings().value(kRecentKey).toStringList(); }

void FileMenu::remember(const QString& path) {
  const QString full = QFileInfo(path).absoluteFilePath();
  QStringList recent = recent_files();
  // Removing before prepending moves a known file to the front without a duplicate: a, b, c
  // becomes c, a, b when c is used again.
  recent.removeAll(full);
  recent.prepend(full);
  while (recent.size() > kRecentCount) recent.removeLast();
  QSettings().setValue(kRecentKey, recent);
  fill_recent_menu();
}

void FileMenu::fill_recent_menu() {
  recent_->clear();
  const QStringList recent = recent_files();
  for (int k = 0; k < recent.size(); ++k) {
    const QString path = recent[k];
    QString name = QFileInfo(path).fileName();
    name.replace(QLatin1Char('&'), QLatin1String("&&"));  // a file name's & is no shortcut
    // The & makes the number the entry's keyboard mnemonic.
    QAction* a = recent_->addAction(QStringLiteral("&%1 %2").arg(k + 1).arg(name));
    a->setObjectName(QStringLiteral("Recent%1").arg(k + 1));
    a->setToolTip(path);
    a->setStatusTip(path);
    // The path is captured by value, since the loop variable is gone when the entry is clicked.
    connect(a, &QAction::triggered, this, [this, path] { open_parameters(path); });
  }
  // Refilling during a run, for instance after a save, must not enable the menu again, hence the
  // look at open_.
  recent_->setEnabled(!recent.isEmpty() && open_->isEnabled());
}

}  // namespace rdsim
