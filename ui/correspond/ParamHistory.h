// Undo and redo of parameter changes: typed values, double-click actions, type changes, check
// boxes, file loads and "Reset to defaults". A state is everything the user chose (the
// parameter set of the model, hidden preset values included) and everything the parameters
// window shows; the profiles, the run's state and the loaded tables are no part of it.
#pragma once

#include <string>
#include <vector>

#include "ui/correspond/Correspond.h"

namespace rdsim {

struct Model;

class ParamHistory {
 public:
  // The parameter fields of a Model (its type, presets, stimulus, numerics and the options of
  // the parameters window).
  struct Values;
  struct State;

  // Takes the present state as the one that undo comes back to; nothing to undo or redo.
  void start(const Model& m, const Panel& p);
  // After a change: when the state differs from the last one taken, that one becomes undoable
  // (named `what`, e.g. "type Chow") and the redo list is emptied. true when something changed.
  // Changes of the same name in a row are one change (the keystrokes of a typed value): undo
  // goes back to the state before the first of them.
  // `restarts`: the change started the model afresh (a file load, "Reset to defaults"), and so
  // does its redo.
  bool commit(const Model& m, const Panel& p, const std::string& what, bool restarts = false);
  // Takes the present state as the last one without making anything undoable (a run's start
  // rounds values to the shown decimals: that is no change of the user's).
  void settle(const Model& m, const Panel& p);

  [[nodiscard]] bool can_undo() const { return !undo_.empty(); }
  [[nodiscard]] bool can_redo() const { return !redo_.empty(); }
  // What the next undo or redo gives back, e.g. "type Chow"; "" when there is none.
  [[nodiscard]] std::string undo_text() const;
  [[nodiscard]] std::string redo_text() const;
  // Brings back the state before the last change (or after the last undone one); returns its
  // name, "" when there was nothing to do.
  std::string undo(Model& m, Panel& p);
  std::string redo(Model& m, Panel& p);

  // At most this many changes are kept.
  static constexpr std::size_t kDepth = 200;

  ParamHistory();
  ~ParamHistory();
  ParamHistory(const ParamHistory&) = delete;
  ParamHistory& operator=(const ParamHistory&) = delete;

 private:
  struct Entry;
  std::vector<Entry> undo_;
  std::vector<Entry> redo_;
  std::vector<Entry> last_;  // the state last taken (one element once started)
  bool joined_ = false;      // the next change of the last undoable name joins it
};

}  // namespace rdsim
