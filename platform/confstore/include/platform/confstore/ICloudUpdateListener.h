#pragma once
// Told by a cloud update source that update offers arrived. Called on the thread that
// asked the source for its update status.
#include <cpprest/details/basic_types.h>

namespace ulvor::ulvorlink {

class ICloudUpdateListener {
 public:
  virtual ~ICloudUpdateListener() = default;
  // kind 0: new cloud data, 1: silent update, 2: scheduled update.
  virtual void onCloudUpdate(int updateTarget, const utility::string_t& product, int kind) = 0;
};

}  // namespace ulvor::ulvorlink
