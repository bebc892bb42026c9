#include "dirlookup/user_details.h"

#include <chrono>
#include <memory>
#include <stdexcept>

#include "dirlookup/log.h"
#include "dirlookup/settings.h"
#include "platform/dnsdomain/host_domain.h"
#include "platform/ldap/connection.h"
#include "platform/ldap/filter.h"
#include "platform/ldap/user_name.h"

namespace ldapconnect {

namespace ldap = ulvor::platform::ldap;

namespace {

// A cached answer is used while it is less than 24 hours old (in 100 ns ticks).
constexpr int64_t kCacheTicks = 863999999999;
constexpr int kLdapPort = 389;
constexpr std::chrono::seconds kSendTimeout{5};
constexpr int kTimeLimitSeconds = 5;
constexpr int kSizeLimitEntries = 1;

int64_t ticksNow() {
  using namespace std::chrono;
  return duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(system_clock::now().time_since_epoch()).count();
}

template <typename F>
int handled(const char* where, F&& f, const char* ldapText, const char* stdText) {
  try {
    f();
    return 0;
  } catch (const LdapException& e) {
    writeLog(where, std::string(ldapText) + e.what());
  } catch (const std::exception& e) {
    writeLog(where, std::string(stdText) + e.what());
  } catch (...) {
    writeLog(where, "Group membership check failed with an unknown exception");
  }
  return -1;
}

std::string trimSpacesCommas(const std::string& s) {
  const auto b = s.find_first_not_of(" ,");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" ,") - b + 1);
}

}  // namespace

std::string deriveFirstName(const std::string& commonName, const std::string& lastName) {
  const auto at = commonName.find(lastName);
  if (at == std::string::npos) return {};
  std::string rest = commonName;
  rest.erase(at, lastName.size());
  return trimSpacesCommas(rest);
}

UserDetailsImpl::UserDetailsImpl() : clock_(ticksNow) {}

void UserDetailsImpl::getUserNameDomainName() {
  constexpr const char* where = "ldapconnect::UserDetailsImpl::getUserNameDomainName";
  writeLog(where, "Get from getUserNameDomainName");
  handled(where, [this] { ldapLoadUserDetails(); }, "LDAP failed while getting user details: ",
          "Getting user details failed: ");
}

int UserDetailsImpl::getUserDetails() {
  constexpr const char* where = "ldapconnect::UserDetailsImpl::getUserDetails";
  writeLog(where, "Get from getUserDetails");
  return handled(where, [this] { ldapLoadUserDetails(); }, "LDAP failed while getting user details: ",
                 "Getting user details failed: ");
}

int UserDetailsImpl::isUserInGroup(const std::string& group) {
  int result = 0;
  const int rc = handled(
      "ldapconnect::UserDetailsImpl::isUserInGroup",
      [&] {
        ldapLoadUserGroups();
        result = groups_.count(group) > 0 ? 1 : 0;
      },
      "LDAP failed while checking group membership: ", "Group membership check failed: %");
  return rc == 0 ? result : -1;
}

std::string UserDetailsImpl::getFirstName() {
  if (firstName_.empty() && !lastName_.empty() && !commonName_.empty()) {
    firstName_ = deriveFirstName(commonName_, lastName_);
  }
  return firstName_;
}

void UserDetailsImpl::ldapLoadUserDetails() {
  const int64_t now = clock_();
  if (detailsTime_ != 0 && now - detailsTime_ <= kCacheTicks) return;
  writeLog("ldapconnect::UserDetailsImpl::ldapLoadUserDetails", "Fetching user details over LDAP");
  queryCurrentUser({"givenName", "sn", "cn", "mail", "l", "co", "physicalDeliveryOfficeName"});
  detailsTime_ = now;
}

void UserDetailsImpl::ldapLoadUserGroups() {
  const int64_t now = clock_();
  if (groupsTime_ != 0 && now - groupsTime_ <= kCacheTicks) return;
  writeLog("ldapconnect::UserDetailsImpl::ldapLoadUserGroups", "Fetching group membership over LDAP");
  groups_.clear();
  queryCurrentUser({"memberOf"});
  groupsTime_ = now;
}

// The user's object is found by its account name under the domain's naming context once
// the bind has succeeded; that is the one step that moves, as the directory needs an
// authenticated connection to answer it.
void UserDetailsImpl::queryCurrentUser(const std::vector<std::string>& attributes) {
  const std::string user = ldap::currentUserName();
  if (user.empty()) throw LdapException("GetUserNameW failed");
  userName_ = user;

  const Settings& s = settings();
  std::string domain = s.ldapDomain.value_or("");
  if (domain.empty()) domain = ulvor::platform::dnsdomain::hostDnsDomain();
  if (domain.empty()) throw LdapException("Primary domain information is NULL");
  domainName_ = domain;

  const std::string uri =
      s.ldapUri && !s.ldapUri->empty() ? *s.ldapUri : "ldap://" + domain + ":" + std::to_string(kLdapPort);
  auto connection = ldap::Connection::open(uri);
  if (!connection) throw LdapException("LDAP connection is NULL");
  if (connection->setProtocolVersion(3) != 0) connection->setProtocolVersion(2);
  if (int rc = connection->setSendTimeout(kSendTimeout); rc != 0)
    throw LdapException("Setting LDAP send timeout failed: " + std::to_string(rc));
  if (int rc = connection->setTimeLimit(kTimeLimitSeconds); rc != 0)
    throw LdapException("Setting LDAP timelimit failed: " + std::to_string(rc));
  if (int rc = connection->setSizeLimit(kSizeLimitEntries); rc != 0)
    throw LdapException("Setting LDAP sizelimit failed: " + std::to_string(rc));
  if (int rc = connection->connect(); rc != 0) throw LdapException("Connection to LDAP failed: " + std::to_string(rc));
  if (int rc = connection->bindNegotiated(); rc != 0) throw LdapException("LDAP bind failed: " + std::to_string(rc));

  const auto found = connection->search(ldap::domainNamingContext(domain), ldap::Scope::subtree,
                                        ldap::userAccountFilter(user), {"1.1"});
  if (found.code != 0 || found.entries.empty() || found.entries.front().dn.empty())
    throw LdapException("GetUserNameExW failed");

  const auto result = connection->search(found.entries.front().dn, ldap::Scope::base, "(objectClass=user)", attributes);
  if (result.code != 0) throw LdapException("LDAP search failed: " + std::to_string(result.code));
  if (result.unreadableEntry) throw LdapException("LDAP entry was NULL");
  for (const auto& entry : result.entries) {
    for (const auto& attribute : entry.attributes) {
      for (const auto& value : attribute.values) storeValue(attribute.name, value);
    }
  }
}

void UserDetailsImpl::storeValue(const std::string& attribute, const std::string& value) {
  if (attribute == "cn") commonName_ = value;
  else if (attribute == "givenName") firstName_ = value;
  else if (attribute == "sn") lastName_ = value;
  else if (attribute == "mail") email_ = value;
  else if (attribute == "l") city_ = value;
  else if (attribute == "co") country_ = value;
  else if (attribute == "physicalDeliveryOfficeName") office_ = value;
  else if (attribute == "memberOf") groups_.insert(value);
}

UserDetails::UserDetails() : impl_(std::make_unique<UserDetailsImpl>()) {}

int UserDetails::getUserDetails() {
  constexpr const char* where = "ldapconnect::UserDetails::getUserDetails";
  const int rc = impl_->getUserDetails();
  writeLog(where, rc != 0 ? "getUserDetails return FAILED" : "getUserDetails return SUCCESS");
  try {
    record_.firstName = impl_->getFirstName();
    record_.lastName = impl_->getLastName();
    record_.email = impl_->getEmail();
    record_.city = impl_->getCity();
    record_.country = impl_->getCountry();
    record_.office = impl_->getOffice();
    record_.domainName = impl_->getDomainName();
    record_.userName = impl_->getUserName();
  } catch (const std::exception& e) {
    writeLog(where, e.what());
  }
  return rc;
}

void UserDetails::updateUserAndDomainNames() {
  try {
    impl_->getUserNameDomainName();
    record_.domainName = impl_->getDomainName();
    record_.userName = impl_->getUserName();
  } catch (...) {
    writeLog("ldapconnect::UserDetails::updateUserAndDomainNames", "getUserNameDomainName Failed");
  }
}

namespace {
std::unique_ptr<UserDetails>& userDetailsSlot() {
  static std::unique_ptr<UserDetails> slot;
  return slot;
}
}  // namespace

std::mutex& userDetailsMutex() {
  static std::mutex m;
  return m;
}

UserDetails& processUserDetails() {
  auto& slot = userDetailsSlot();
  if (!slot) slot = std::make_unique<UserDetails>();
  return *slot;
}

UserDetails* existingUserDetails() { return userDetailsSlot().get(); }

std::vector<int> isUserInGroup(const std::vector<std::string>& groups) {
  std::lock_guard lock(userDetailsMutex());
  UserDetails& details = processUserDetails();
  if (details.getUserRecord().email.empty()) {
    writeLog("ldapconnect::isUserInGroup", "Email id of the user is empty! Refetching user details");
    details.getUserDetails();
  }
  std::vector<int> results;
  results.reserve(groups.size());
  bool failed = false;
  for (const auto& g : groups) {
    const int r = failed ? -1 : details.isUserInGroup(g);
    failed = failed || r == -1;
    results.push_back(r);
  }
  return results;
}

}  // namespace ldapconnect
