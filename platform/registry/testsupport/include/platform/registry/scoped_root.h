#pragma once
// Points the registry at a test's own root folder, as the program's environment does
// (ULVOR_REGISTRY_ROOT), and puts the variable back as it was when it goes. It sets an
// environment variable: make it before the threads that read the registry start, and
// let it go after they end. For tests, benchmarks and fuzzers.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace ulvor::platform::registry {

class ScopedRegistryRoot {
 public:
  explicit ScopedRegistryRoot(const std::filesystem::path& root) {
    if (const char* old = std::getenv(kVariable)) m_saved = old;
    ::setenv(kVariable, root.c_str(), 1);
  }
  ~ScopedRegistryRoot() {
    if (m_saved)
      ::setenv(kVariable, m_saved->c_str(), 1);
    else
      ::unsetenv(kVariable);
  }
  ScopedRegistryRoot(const ScopedRegistryRoot&) = delete;
  ScopedRegistryRoot& operator=(const ScopedRegistryRoot&) = delete;

 private:
  static constexpr const char* kVariable = "ULVOR_REGISTRY_ROOT";
  std::optional<std::string> m_saved;
};

}  // namespace ulvor::platform::registry
