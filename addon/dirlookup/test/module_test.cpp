// The module's entry points as a script host finds them. No script engine is here: the
// Node-API functions stay unbound (lazy binding), except the one whose address the module
// takes (the error constructors), which this program provides as stand-ins that always fail.
#include <dlfcn.h>
#include <gtest/gtest.h>

constexpr int kNapiGenericFailure = 9;

extern "C" __attribute__((visibility("default"))) int napi_create_type_error(void*, void*, void*, void**) {
  return kNapiGenericFailure;
}
extern "C" __attribute__((visibility("default"))) int napi_create_error(void*, void*, void*, void**) {
  return kNapiGenericFailure;
}

namespace {

TEST(Module, AnswersItsNodeApiVersionAndRegisters) {
  void* handle = dlopen(DIRLOOKUP_ADDON_PATH, RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  using VersionFn = int (*)();
  auto version = reinterpret_cast<VersionFn>(dlsym(handle, "node_api_module_get_api_version_v1"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), 3);
  EXPECT_NE(dlsym(handle, "napi_register_module_v1"), nullptr);
  dlclose(handle);
}

}  // namespace
