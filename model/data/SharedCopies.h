// One read-only copy of a table per distinct content among the Models that hold it: a Model
// that reads a table another Model already holds (the same bytes) gets that copy, so the
// lookups of many populations touch one table that stays in the caches.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rdsim {

// The copy of `value` already held by some Model when one holds a value `same` takes for it,
// else a new one. Safe to call from several threads at once. A copy goes when its last holder
// does.
template <class T, class Same>
[[nodiscard]] std::shared_ptr<const T> shared_copy(const T& value, Same&& same) {
  static std::mutex guard;
  static std::vector<std::weak_ptr<const T>> held;  // the copies Models hold
  const std::lock_guard<std::mutex> lock(guard);
  std::erase_if(held, [](const std::weak_ptr<const T>& w) { return w.expired(); });
  for (const std::weak_ptr<const T>& w : held) {
    std::shared_ptr<const T> s = w.lock();
    if (s && same(*s, value)) return s;
  }
  std::shared_ptr<const T> made = std::make_shared<const T>(value);
  held.push_back(made);
  return made;
}

}  // namespace rdsim
