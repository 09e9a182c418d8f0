// What a refused entry of a file or an edit is at fault for, one classification for every
// reader: a value its key does not take (a number out of its domain, an unknown receptor, a
// malformed text), or a name that is not known where it stands (a key, a control or check box,
// a population). Python raises ValueError for the one and KeyError for the other.
#pragma once

#include <stdexcept>
#include <string>

namespace rdsim {

enum class RefusalKind { Value, UnknownName };

// An edit of a file's text (set_network_value) whose key names nothing there; a refused value
// is a plain std::invalid_argument.
class UnknownName : public std::invalid_argument {
 public:
  explicit UnknownName(const std::string& what) : std::invalid_argument(what) {}
};

}  // namespace rdsim
