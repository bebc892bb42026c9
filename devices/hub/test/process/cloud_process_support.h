#pragma once
// What the tests of the agent program with its loopback cloud share: the cloud contract
// document's example answers, the testbed's hidraw node for its uevents, and a failed
// test's data root kept for reading.
#include <glib.h>
#include <gtest/gtest.h>
#include <umockdev.h>

#include <cpprest/json.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>

#include "spawn.h"

namespace ulvor::ulvorlink::testing::agent_process {

// The cloud answers with the examples of the cloud contract's document (docs/CLOUD.md), the
// files under docs/cloud: what the document shows a tenant cloud's author is what the agent
// is tested against.
inline std::string docText(const std::string& name) {
  const char* root = std::getenv("ULVOR_TEST_SOURCE_DIR");
  const auto path = std::filesystem::path(root ? root : ".") / "docs" / "cloud" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "no example " << path;
  return {std::istreambuf_iterator<char>(in), {}};
}
inline web::json::value docJson(const std::string& name) { return web::json::value::parse(docText(name)); }
inline std::string docAnswer(const std::string& name) { return docJson(name).serialize(); }

// The sysfs path of the testbed's hidraw node, for its uevents.
inline std::string hidrawSysfsPath(UMockdevTestbed* testbed, const std::string& node) {
  namespace fs = std::filesystem;
  const fs::path root = std::unique_ptr<gchar, decltype(&g_free)>(umockdev_testbed_get_root_dir(testbed), g_free).get();
  std::error_code e;
  for (fs::recursive_directory_iterator it(root / "sys/devices", e), end; !e && it != end; it.increment(e))
    if (it->path().filename() == node && it->is_directory()) return "/" + it->path().lexically_relative(root).string();
  return {};
}

// A failed test's data root (the agent's whole log, its stores and downloads) is copied
// before its folder goes, and its place printed.
inline void keepDataRootOnFailure(const std::filesystem::path& data) {
  if (!::testing::Test::HasFailure()) return;
  std::error_code e;
  const auto kept = platform::sim::make_temporary_folder("kept-agent-data");
  std::filesystem::copy(data, kept, std::filesystem::copy_options::recursive, e);
  std::cerr << "the agent's data root is kept in " << kept.string() << (e ? " (in part: " + e.message() + ")" : "")
            << "\n";
}

}  // namespace ulvor::ulvorlink::testing::agent_process
