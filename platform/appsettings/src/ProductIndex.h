#pragma once
// The product rows in force with a lookup per way a row is found: each map names the
// first row that answers to its key, so a lookup finds the row a scan from the top would.
#include <cpprest/json.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/appsettings/FileAppSettings.h"

namespace ulvor::ulvorlink {

struct FileAppSettings::ProductIndex {
  // Built over an array of product rows (any other value lists none), which it holds.
  explicit ProductIndex(std::shared_ptr<const web::json::value> productRows, bool fileRows,
                        std::uint64_t defaultsGeneration);

  const web::json::value& byGuid(const std::string& guid) const { return row(guids, guid); }
  const web::json::value& byId(int productId) const;
  const web::json::value& byName(const std::string& name) const { return row(names, name); }
  // The row's "productKey", else its "productName".
  const web::json::value& byKey(const std::string& key) const { return row(keys, key); }
  // Whether any row lists the feature in its "features".
  bool offers(const std::string& feature) const { return features.count(feature) != 0; }

  // Where the rows came from: the file's own, else the defaults of that generation.
  bool fromFile;
  std::uint64_t generation;

 private:
  const web::json::value& row(const std::unordered_map<std::string, std::size_t>& map, const std::string& key) const;

  std::shared_ptr<const web::json::value> rows;
  std::unordered_map<std::string, std::size_t> guids, names, keys;
  std::unordered_map<int, std::size_t> ids;
  std::unordered_set<std::string> features;
};

}  // namespace ulvor::ulvorlink
