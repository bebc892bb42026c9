#pragma once
// One LDAP connection in place of a WLDAP32 session: OpenLDAP's libldap, bound with
// SASL GSSAPI on the caller's own Kerberos ticket (the negotiated authentication of a
// Windows client; no password ever passes through here). Calls return LDAP result
// codes (0 success). One thread at a time; the destructor unbinds and closes.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

typedef struct ldap LDAP;

namespace ulvor::platform::ldap {

struct Attribute {
  std::string name;
  std::vector<std::string> values;
};

struct Entry {
  std::string dn;
  std::vector<Attribute> attributes;
};

struct SearchResult {
  int code = 0;
  bool unreadableEntry = false;  // the server counted an entry that could not be read
  std::vector<Entry> entries;
};

enum class Scope { base, subtree };

class Connection {
 public:
  // Null when the URI cannot make a connection handle. Nothing is sent yet.
  static std::unique_ptr<Connection> open(const std::string& uri);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int setProtocolVersion(int version);
  // The time-out of connecting and of each request's answer.
  int setSendTimeout(std::chrono::seconds timeout);
  int setTimeLimit(int seconds);
  int setSizeLimit(int entries);
  // Opens the network connection.
  int connect();
  // SASL GSSAPI with the ticket in the caller's credential cache.
  int bindNegotiated();
  SearchResult search(const std::string& base, Scope scope, const std::string& filter,
                      const std::vector<std::string>& attributes);

 private:
  explicit Connection(LDAP* ld) : ld_(ld) {}
  LDAP* ld_;
  std::chrono::seconds timeout_{-1};
};

}  // namespace ulvor::platform::ldap
