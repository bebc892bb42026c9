#pragma once
// For tests: the control of the bridge library at that path, in the same loaded copy
// that the adapter gets when it loads the same file. The copy stays loaded, as the
// adapter leaves it.
#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/tolvest/TolvestControl.h"

namespace ulvor::platform::tolvest {

inline ITolvestControl& ControlOf(const std::filesystem::path& library) {
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error("cannot load " + library.string() + ": " + ::dlerror());
  using Entry = ITolvestControl* (*)();
  const auto entry = reinterpret_cast<Entry>(::dlsym(handle, kControlEntry));
  if (entry == nullptr) throw std::runtime_error(library.string() + " has no control entry");
  return *entry();
}

}  // namespace ulvor::platform::tolvest
