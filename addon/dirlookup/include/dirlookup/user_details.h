#pragma once
// The signed-in user's directory details and group membership, read from the user's own
// directory object over LDAP (bound with the user's Kerberos ticket) and kept for a day.
// Not thread-safe by itself: every use goes through the process-wide mutex below.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ldapconnect {

class LdapException : public std::exception {
 public:
  explicit LdapException(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

class IUserDetails {
 public:
  virtual ~IUserDetails() = default;
  virtual void getUserNameDomainName() = 0;
  virtual std::string getUserName() = 0;
  virtual std::string getDomainName() = 0;
  virtual std::string getFirstName() = 0;
  virtual std::string getLastName() = 0;
  virtual std::string getEmail() = 0;
  virtual std::string getCity() = 0;
  virtual std::string getCountry() = 0;
  virtual std::string getOffice() = 0;
  // 0, or -1 after a failure (logged).
  virtual int getUserDetails() = 0;
  // 1 member (exact, case-sensitive), 0 not, -1 after a failure (logged).
  virtual int isUserInGroup(const std::string& group) = 0;
};

// The first name from the common name: the last name's first occurrence removed, then spaces
// and commas trimmed ("Doe, John" and "Doe" give "John"). Empty when the last name is not in it.
std::string deriveFirstName(const std::string& commonName, const std::string& lastName);

// The directory's answer: attribute name and value, in the order read.
using DirectoryValues = std::vector<std::pair<std::string, std::string>>;

class UserDetailsImpl final : public IUserDetails {
 public:
  // Ticks of 100 ns since the Unix epoch.
  using Clock = std::function<int64_t()>;
  UserDetailsImpl();
  explicit UserDetailsImpl(Clock clock) : clock_(std::move(clock)) {}

  void getUserNameDomainName() override;
  std::string getUserName() override { return userName_; }
  std::string getDomainName() override { return domainName_; }
  std::string getFirstName() override;
  std::string getLastName() override { return lastName_; }
  std::string getEmail() override { return email_; }
  std::string getCity() override { return city_; }
  std::string getCountry() override { return country_; }
  std::string getOffice() override { return office_; }
  int getUserDetails() override;
  int isUserInGroup(const std::string& group) override;

 private:
  void ldapLoadUserDetails();
  void ldapLoadUserGroups();
  void queryCurrentUser(const std::vector<std::string>& attributes);
  void storeValue(const std::string& attribute, const std::string& value);

  Clock clock_;
  int64_t detailsTime_ = 0;
  int64_t groupsTime_ = 0;
  std::string userName_, domainName_, commonName_, firstName_, lastName_, email_, city_, country_, office_;
  std::set<std::string> groups_;
};

struct UserRecord {
  std::string firstName, lastName, email, city, country, office, userName, domainName;
};

class UserDetails {
 public:
  UserDetails();
  int getUserDetails();
  void updateUserAndDomainNames();
  int isUserInGroup(const std::string& group) { return impl_->isUserInGroup(group); }
  UserRecord getUserRecord() const { return record_; }

 private:
  std::unique_ptr<IUserDetails> impl_;
  UserRecord record_;
};

// The add-on's one lock over the process-wide user details.
std::mutex& userDetailsMutex();
// The process-wide object, made on first use; call with userDetailsMutex() held.
UserDetails& processUserDetails();
// The process-wide object if it exists; call with userDetailsMutex() held.
UserDetails* existingUserDetails();

// One result a name, in order; once one is -1, the later names get -1 without asking.
std::vector<int> isUserInGroup(const std::vector<std::string>& groups);

}  // namespace ldapconnect
