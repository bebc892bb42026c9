#pragma once
// Told by the cloud update source that an update offer arrived. Called on the source's
// thread.
#include <cpprest/details/basic_types.h>

namespace ulvor::ulvorlink {

class ICloudUpdateListener {
 public:
  virtual ~ICloudUpdateListener() = default;
  // kind 0: new cloud data, 1: silent update, 2: agent software update.
  virtual void onCloudUpdate(int updateTarget, const utility::string_t& product, int kind) = 0;
};

}  // namespace ulvor::ulvorlink
