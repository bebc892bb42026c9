/*
 * Answers the package lookups of the gate from a map keyed by package, node and child. The four
 * lookups go through one private search, which notes the question before it looks, so questions
 * without an answer are noted too. One mutex guards the map and the notes, so a test may fill and
 * read them while other threads ask.
 */
#pragma once
// A cloud client whose in-memory package store the test fills: per package, the nodes of
// its description with their image bytes, version and file name. It records the package
// queries it answers; cloud requests and downloads are not its business and fail.
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "HttpGate/IHttpGate.h"

namespace ulvor::ulvorlink::testing {

class ScriptedHttpGate : public IHttpGate {
 public:
  struct Node {
    std::string bytes;
    // Lets a test report a length that differs from the bytes handed out.
    int count = -1;  // the count the store reports; -1: the size of bytes
    std::string version;
    std::string fileName;
  };

  // Adding the same three names again replaces the earlier node.
  void add(const std::string& package, const std::string& node, const std::string& child, Node entry) {
    std::lock_guard lock(mutex_);
    nodes_[{package, node, child}] = std::move(entry);
  }
  // "query node/child@package", in the order asked.
  std::vector<std::string> queries() {
    std::lock_guard lock(mutex_);
    return queries_;
  }

  std::string GetfileBuffer(const std::string& node, const std::string& child, const std::string& package,
                            int& length) override {
    const auto n = find("buffer", node, child, package);
    // Four bytes with count -1 report 4, and with count 10 they report 10 while the same four
    // bytes are returned. A missing node gives length 0 and an empty string.
    length = n ? (n->count < 0 ? static_cast<int>(n->bytes.size()) : n->count) : 0;
    return n ? n->bytes : std::string();
  }
  bool CheckXMLNodeExist(std::string_view node, const std::string& child, const std::string& package) override {
    return find("exists", std::string(node), child, package).has_value();
  }
  std::string GetVersionNumber(const std::string& node, const std::string& child, const std::string& package) override {
    const auto n = find("version", node, child, package);
    return n ? n->version : std::string();
  }
  std::string GetFWUpdateFileName(const std::string& node, const std::string& child,
                                  const std::string& package) override {
    const auto n = find("file", node, child, package);
    return n ? n->fileName : std::string();
  }

  void setToken(const std::string&) override {}
  void setTenantDetails(const std::string&, const std::string&) override {}
  std::string PostRequest(unsigned int, const char*, std::size_t) override {
    // Throws, so a caller that reaches for the cloud fails visibly instead of working with an
    // empty answer.
    throw std::runtime_error("no cloud behind the scripted client");
  }
  bool DownloadFile(const std::string&, const std::string&, std::string& reason, const web::json::value&,
                    const std::string&) override {
    reason = "no cloud behind the scripted client";
    return false;
  }
  std::string GetFileName(const std::string&) override { return {}; }
  std::string GetfileBufferFromFileName(const std::string&, int& length) override {
    length = 0;
    return {};
  }
  void deleteFWMemory() override {}
  void setProxyFromUI(const std::string&) override {}
  std::string getDwnldFileResponse(const std::string&) override { return {}; }

 private:
  // Returns a copy, so the caller can read the node after the lock is gone even if add replaces
  // it.
  std::optional<Node> find(const char* query, const std::string& node, const std::string& child,
                           const std::string& package) {
    std::lock_guard lock(mutex_);
    // A version lookup of child "b" under node "a" in package "p" is noted as "version a/b@p".
    queries_.push_back(std::string(query) + " " + node + "/" + child + "@" + package);
    const auto it = nodes_.find({package, node, child});
    if (it == nodes_.end()) return std::nullopt;
    return it->second;
  }

  std::mutex mutex_;
  std::map<std::tuple<std::string, std::string, std::string>, Node> nodes_;
  std::vector<std::string> queries_;
};

}  // namespace ulvor::ulvorlink::testing
