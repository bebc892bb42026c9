#pragma once
// The version blocks an adapter's system information cannot be made from: one that cannot
// be read, and ones that lack the product's name or its version. Each case is a product
// information source an adapter is made with.
#include <string>
#include <vector>

#include "WebSoftphoneBridge/ProductInfo.h"

namespace websoftphone_test {

struct product_info_case_t {
  const char* what;
  bool read;
  talv_sdk::websoftphonebridge::ProductInfo info;

  talv_sdk::websoftphonebridge::ProductInfoSource source() const {
    return [this](talv_sdk::websoftphonebridge::ProductInfo& out) {
      out = info;
      return read;
    };
  }
};

inline std::vector<product_info_case_t> unusableProductInfo() {
  return {{"unreadable", false, {"TALVSDK", "1.2", "3.4"}},
          {"no name", true, {"", "1.2", "3.4"}},
          {"no version", true, {"TALVSDK", "", "3.4"}}};
}

}  // namespace websoftphone_test
