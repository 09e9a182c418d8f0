// Errors that end a run: floating-point faults trapped inside model code, and data-file errors.
#pragma once

#include <stdexcept>
#include <string>

namespace rdsim {

// Base of everything that ends a run early; what() is the report shown to the user.
class ModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A floating-point division by zero, invalid operation or overflow in a model operation.
// what(): the fault ("Floating point division by zero", "Invalid floating point operation" or
// "Floating point overflow"); thrown from a run, a second line says where in the run, e.g.
// "at t = 0.3000 ms, step 3".
class FloatingPointFault : public ModelError {
 public:
  explicit FloatingPointFault(const std::string& fault);
  // The fault located in a run: at the model time t (s) of step `step`; step 0: before step 1.
  FloatingPointFault(const std::string& fault, double t, int step);
  // The first line alone.
  [[nodiscard]] const std::string& fault() const { return fault_; }
  [[nodiscard]] bool located() const { return located_; }

 private:
  std::string fault_;
  bool located_ = false;
};

// A data file that is missing, unreadable or malformed. what() names the file (and the line).
class DataFileError : public ModelError {
 public:
  DataFileError(std::string file, int line, const std::string& problem);
  [[nodiscard]] const std::string& file() const { return file_; }
  [[nodiscard]] int line() const { return line_; }

 private:
  std::string file_;
  int line_;
};

// A run outside the range where the model's scheme holds: one that cannot start (a negative
// leak conductance from the resting balance, a time step wider than a phase-space cell) or one
// that ends on a negative firing rate. what() gives the figures and what to change.
class RunRefused : public ModelError {
 public:
  using ModelError::ModelError;
};

// Runs fn(ctx) with floating-point traps on (division by zero, invalid, overflow). A trap ends
// fn where it happens and is thrown from here as FloatingPointFault; values written before it
// stay. Exceptions from fn pass through. Nests: an inner call restores the outer state.
void call_trapped(void (*fn)(void* ctx), void* ctx);

template <class F>
void run_trapped(F&& f) {
  call_trapped([](void* p) { (*static_cast<F*>(p))(); }, static_cast<void*>(&f));
}

// Turns the traps off for its lifetime (around user-interface call-backs and file reading);
// restores them after.
class TrapPause {
 public:
  TrapPause();
  ~TrapPause();
  TrapPause(const TrapPause&) = delete;
  TrapPause& operator=(const TrapPause&) = delete;

 private:
  bool was_on_;
};

}  // namespace rdsim
