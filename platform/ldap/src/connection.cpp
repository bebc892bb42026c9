/*
 * Wraps a libldap handle whose calls block until the server answers or a limit ends them. The
 * handle is made without network traffic; version, time-outs and limits are set on it before
 * connecting and binding, so that they govern those steps too. A search copies what the server
 * sent into plain strings and frees libldap's memory before it returns, so results outlive the
 * connection.
 */
#include "platform/ldap/connection.h"

#include <ldap.h>
#include <sasl/sasl.h>
#include <sys/time.h>

namespace ulvor::platform::ldap {
namespace {

// Answers every SASL prompt with its default: GSSAPI takes the identity from the ticket.
int acceptDefaults(LDAP*, unsigned, void*, void* prompts) {
  // The prompt array ends at SASL_CB_LIST_END. Each result borrows its default's memory or a
  // literal, so nothing here needs freeing.
  for (auto* p = static_cast<sasl_interact_t*>(prompts); p != nullptr && p->id != SASL_CB_LIST_END; ++p) {
    const char* value = p->defresult != nullptr ? p->defresult : "";
    p->result = value;
    p->len = static_cast<unsigned>(std::char_traits<char>::length(value));
  }
  return LDAP_SUCCESS;
}

struct MessageFree {
  void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};

Entry readEntry(LDAP* ld, LDAPMessage* e) {
  Entry entry;
  if (char* dn = ldap_get_dn(ld, e)) {
    entry.dn = dn;
    ldap_memfree(dn);
  }
  BerElement* ber = nullptr;
  for (char* a = ldap_first_attribute(ld, e, &ber); a != nullptr; a = ldap_next_attribute(ld, e, ber)) {
    Attribute attribute{a, {}};
    if (berval** values = ldap_get_values_len(ld, e, a)) {
      // Values are copied by length, not up to a NUL, so binary ones stay whole.
      for (berval** v = values; *v != nullptr; ++v) attribute.values.emplace_back((*v)->bv_val, (*v)->bv_len);
      ldap_value_free_len(values);
    }
    entry.attributes.push_back(std::move(attribute));
    ldap_memfree(a);
  }
  // The 0 keeps the buffer, which belongs to the message; only the cursor over it is freed.
  if (ber != nullptr) ber_free(ber, 0);
  return entry;
}

}  // namespace

std::unique_ptr<Connection> Connection::open(const std::string& uri) {
  LDAP* ld = nullptr;
  if (ldap_initialize(&ld, uri.c_str()) != LDAP_SUCCESS || ld == nullptr) return nullptr;
  // The service ticket is for the host the URI names (a domain's controllers carry
  // ldap/<domain>), not for whatever a reverse lookup of the address answers.
  ldap_set_option(ld, LDAP_OPT_X_SASL_NOCANON, LDAP_OPT_ON);
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<Connection>(new Connection(ld));
}

Connection::~Connection() { ldap_unbind_ext_s(ld_, nullptr, nullptr); }

int Connection::setProtocolVersion(int version) { return ldap_set_option(ld_, LDAP_OPT_PROTOCOL_VERSION, &version); }

int Connection::setSendTimeout(std::chrono::seconds timeout) {
  timeval tv{static_cast<time_t>(timeout.count()), 0};
  if (int rc = ldap_set_option(ld_, LDAP_OPT_NETWORK_TIMEOUT, &tv); rc != LDAP_OPT_SUCCESS) return rc;
  if (int rc = ldap_set_option(ld_, LDAP_OPT_TIMEOUT, &tv); rc != LDAP_OPT_SUCCESS) return rc;
  // Remembered only once both options are accepted, since search passes it with each request.
  timeout_ = timeout;
  return LDAP_SUCCESS;
}

int Connection::setTimeLimit(int seconds) { return ldap_set_option(ld_, LDAP_OPT_TIMELIMIT, &seconds); }

int Connection::setSizeLimit(int entries) { return ldap_set_option(ld_, LDAP_OPT_SIZELIMIT, &entries); }

int Connection::connect() { return ldap_connect(ld_); }

int Connection::bindNegotiated() {
  return ldap_sasl_interactive_bind_s(ld_, nullptr, "GSSAPI", nullptr, nullptr, LDAP_SASL_QUIET, acceptDefaults,
                                      nullptr);
}

SearchResult Connection::search(const std::string& base, Scope scope, const std::string& filter,
                                const std::vector<std::string>& attributes) {
  std::vector<char*> names;
  for (const auto& a : attributes) names.push_back(const_cast<char*>(a.c_str()));
  // libldap expects a null-terminated array. With no names given, the lone null asks for all user
  // attributes. The pointers borrow from the caller's strings, which outlast this blocking call.
  names.push_back(nullptr);
  timeval tv{static_cast<time_t>(timeout_.count()), 0};
  LDAPMessage* raw = nullptr;
  SearchResult result;
  result.code = ldap_search_ext_s(ld_, base.c_str(), scope == Scope::base ? LDAP_SCOPE_BASE : LDAP_SCOPE_SUBTREE,
                                  filter.c_str(), names.data(), 0, nullptr, nullptr,
                                  timeout_.count() > 0 ? &tv : nullptr, 0, &raw);
  // Owned before the code is checked, because a failed search can still hand back a message.
  // Entries that came with an error, such as an exceeded size limit, are dropped: the caller gets
  // the code and an empty list.
  std::unique_ptr<LDAPMessage, MessageFree> message(raw);
  if (result.code != LDAP_SUCCESS || !message) return result;
  const int count = ldap_count_entries(ld_, message.get());
  int seen = 0;
  for (LDAPMessage* e = ldap_first_entry(ld_, message.get()); e != nullptr; e = ldap_next_entry(ld_, e)) {
    result.entries.push_back(readEntry(ld_, e));
    ++seen;
  }
  result.unreadableEntry = seen < count;
  return result;
}

}  // namespace ulvor::platform::ldap
