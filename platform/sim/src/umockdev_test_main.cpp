// The main of every test program that runs under umockdev-wrapper: without umockdev's
// preload library its testbeds would not be seen by the code under test, so the program
// refuses to run rather than report tests it could not make.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Loaded already, not merely named in LD_PRELOAD.
  if (::dlopen("libumockdev-preload.so.0", RTLD_NOW | RTLD_NOLOAD) == nullptr) {
    std::fprintf(stderr, "%s: umockdev's preload library is not active; run it under umockdev-wrapper\n", argv[0]);
    return 1;
  }
  return RUN_ALL_TESTS();
}
