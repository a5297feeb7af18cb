#pragma once
// Sets (or with no value removes) a variable of this process for one test,
// and removes it again when the scope ends.
#include <string>

namespace tarro::test {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
};

}  // namespace tarro::test
