#pragma once
// The signed-in user as the agent reports it to the cloud. Any thread may call it.
#include <cpprest/json.h>

namespace ulvor::ulvorlink {

class IUserDetails {
 public:
  virtual ~IUserDetails() = default;
  virtual void setUserName(const utility::string_t& name) = 0;
  virtual void setDomainName(const utility::string_t& domain) = 0;
  // An object with "FirstName", "LastName", "Email", "City", "Country", "Office".
  virtual void setUserDetails(const web::json::value& details) = 0;

  virtual utility::string_t getUserName() = 0;
  virtual utility::string_t getDomainName() = 0;
  virtual web::json::value getUserDetails() = 0;
};

}  // namespace ulvor::ulvorlink
