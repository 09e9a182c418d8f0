// The "File" menu of the main window: parameter files (open, save, save as, recent files,
// defaults), the CSV exports of the time course and the profiles, the charts as images, and
// Quit. Every action that needs a file asks for it through a path chooser (a file dialog unless
// replaced) and then calls the function of the same name with that path; those functions are
// what tests and other code call.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>

class QAction;
class QMenu;
class QCustomPlot;

namespace rdsim {

struct Model;
class Panel;
class TForm1;
class TForm2;

class FileMenu : public QObject {
  Q_OBJECT

 public:
  // The menu belongs to form1 (and is put first in its menu bar by the caller).
  FileMenu(Model& m, Panel& panel, TForm1& form1, TForm2& form2);

  [[nodiscard]] QMenu* menu() const { return menu_; }

  // Each returns true on success; a failure is reported through the main window's error
  // report and changes nothing.
  bool open_parameters(const QString& path);
  bool save_parameters(const QString& path);
  bool export_rates_csv(const QString& path);
  bool export_profiles_csv(const QString& path);
  // The direct simulation's spikes since the chart was last cleared (a network: of its last
  // run), as rdsim-batch --raster writes them; refused, writing nothing, when no direct
  // simulation ran.
  bool export_raster_csv(const QString& path);
  enum class Chart { Main, PhaseSpace };
  // dpi: the resolution of a PNG image (96: the size on the screen).
  bool save_chart_image(Chart which, const QString& path, int dpi = 96);
  // The state of a freshly started program: the type Tarn with its preset, every parameter and
  // option as at start-up, nothing left of earlier runs.
  void reset_to_defaults();
  // While a run goes on, opening a file and "Reset to defaults" wait: they start the model
  // afresh.
  void set_idle(bool idle);

  // The folder the file dialogs start in: the last one written to or opened from, never a
  // folder of the kernel's (/proc, /sys, /dev), else the working directory.
  [[nodiscard]] QString start_folder() const;

  // The parameter file last opened or saved; "Save parameters" writes to it.
  [[nodiscard]] const QString& current_file() const { return current_; }
  // Most recent first, at most kRecentCount; kept in the application's settings.
  [[nodiscard]] QStringList recent_files() const;
  static constexpr int kRecentCount = 8;

  // What the actions ask for. The chooser returns the path, or "" when the user cancels.
  enum class Ask { OpenParameters, SaveParameters, ExportRates, ExportProfiles, SaveImage,
                   OpenNetwork, SaveNetwork, ExportRaster };
  using PathChooser = std::function<QString(Ask what, const QString& suggestion)>;
  void set_path_chooser(PathChooser choose) { choose_ = std::move(choose); }
  // The resolution of a PNG chart image, asked after its path; 0 when the user cancels.
  using ResolutionChooser = std::function<int()>;
  void set_resolution_chooser(ResolutionChooser choose) { choose_dpi_ = std::move(choose); }

  // Asks for a path through the chooser (the folder is remembered) and calls `then` with it;
  // nothing when the user cancels.
  void ask_and(Ask what, const QString& suggestion, const std::function<void(const QString&)>& then);
  // A path in the folder of the last file chosen.
  [[nodiscard]] QString suggestion(const QString& name) const;
  // Puts a file (parameters or network) first in the recent files.
  void remember(const QString& path);
  // The status bar says that a file (parameters or network) was saved (text), with a note that
  // stays when the chart shows a run continued from an earlier one, which the file does not give.
  void tell_saved(const QString& text);

  // A network of populations shown in the windows in place of the one population: a network
  // file opened (here, from the recent files or the command line) goes to open_network; a
  // parameter file opened while a network is shown replaces it only when replace_network says
  // yes; the exports and the main chart's image are the network's while network_shown.
  struct NetworkHooks {
    std::function<bool(const QString& path)> is_network_file;
    std::function<bool(const QString& path)> open_network;
    std::function<bool()> network_shown;
    std::function<bool()> replace_network;
    // "Reset to defaults" while a network is shown
    std::function<void()> reset_population;
    std::function<void(Ask what, std::FILE* f)> write_csv;  // ExportRates, ExportProfiles, ExportRaster
    std::function<bool()> has_raster;  // the last run had a direct simulation
    std::function<QCustomPlot*()> main_chart;
  };
  void set_network_hooks(NetworkHooks hooks) { network_ = std::move(hooks); }

 signals:
  // A file was opened or the defaults were restored (what: e.g. "open chow.json").
  void edited(const QString& what);
  // The parameter file of the window changed (empty: none).
  void currentFileChanged(const QString& path);

 private:
  void remember_folder(const QString& path);
  void set_current(const QString& path);
  void fill_recent_menu();
  [[nodiscard]] bool network_shown() const { return network_.network_shown && network_.network_shown(); }
  void report(const QString& text);
  void tell(const QString& text);

  Model& m_;
  Panel& panel_;
  TForm1& form1_;
  TForm2& form2_;
  QMenu* menu_;
  QMenu* recent_;
  QAction* open_;
  QAction* reset_;
  PathChooser choose_;
  ResolutionChooser choose_dpi_;
  int last_dpi_ = 96;
  // Asks the resolution for a PNG image, then saves it.
  void save_image_asked(Chart which, const QString& path);
  QString current_;
  NetworkHooks network_;
};

}  // namespace rdsim
