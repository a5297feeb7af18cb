/*
 * Sets or removes one environment variable on construction and removes it on destruction, through
 * the one helper that hides the platform's calls.
 */
#include "support/scoped_env.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include "base/wide.h"
#endif

namespace tarro::test {

namespace {

void setVariable(const std::string& name, const char* value) {
#ifdef _WIN32
  // The launcher reads its environment through the wide calls.
  SetEnvironmentVariableW(wide(name)->c_str(), value ? wide(value)->c_str() : nullptr);
#else
  // Null removes the variable, while an empty string sets it to an empty value.
  if (value) {
    setenv(name.c_str(), value, 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  setVariable(name_, value);
}

ScopedEnv::~ScopedEnv() { setVariable(name_, nullptr); }

}  // namespace tarro::test
