#pragma once
// One environment variable for the life of a test: what it held is put back (or it is
// removed again) when the guard goes, however the test ended.

#include <cstdlib>
#include <optional>
#include <string>

namespace quenmark::testing {

class EnvGuard {
 public:
  // Keeps the variable's value; the variable itself is left as it is.
  explicit EnvGuard(std::string name) : name_(std::move(name)) {
    if (const char* v = std::getenv(name_.c_str())) saved_ = v;
  }
  ~EnvGuard() {
    if (saved_)
      ::setenv(name_.c_str(), saved_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  void Set(const std::string& value) const { ::setenv(name_.c_str(), value.c_str(), 1); }
  void Unset() const { ::unsetenv(name_.c_str()); }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace quenmark::testing
