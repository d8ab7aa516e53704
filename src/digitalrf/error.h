#pragma once
// What the Digital RF library throws: what() names the file and what was wrong with it.

#include <stdexcept>

namespace digitalrf {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace digitalrf
