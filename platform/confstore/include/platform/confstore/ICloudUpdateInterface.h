#pragma once
// The cloud's update offers as the configuration store keeps them; the agent's update
// module is its only user. Any thread may call it.
#include <cpprest/json.h>

namespace ulvor::ulvorlink {

class ICloudUpdateInterface {
 public:
  virtual ~ICloudUpdateInterface() = default;
  // The stored offers for the product: a JSON array of offer objects, empty when none.
  virtual web::json::value getUpdateOffers(const utility::string_t& product) = 0;
  virtual void storeUpdateOffers(const utility::string_t& product, const web::json::value& offers) = 0;
};

}  // namespace ulvor::ulvorlink
