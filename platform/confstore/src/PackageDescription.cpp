/*
 * Looks up single values in a package's XML description, one or two element levels below the root.
 * A caller gets the text from readDescriptionFile and hands it to a lookup; each lookup parses
 * that text afresh, so no state is shared between calls. An unread file, broken XML and an absent
 * element all end in an empty string or false, and only the notice or the error sink tells them
 * apart.
 */
#include "platform/confstore/PackageDescription.h"

#include <rapidxml/rapidxml.hpp>

#include <memory>
#include <vector>

#include "StoreFiles.h"
#include "platform/savefile/kept_notices.h"
#include "platform/savefile/read_file.h"

namespace ulvor::ulvorlink::package {
namespace {

// A parsed description; the text lives as long as the nodes that point into it.
struct Description {
  // rapidxml parses in place and its nodes point into this buffer, so it must not be changed or
  // resized once parsed.
  std::vector<char> text;
  rapidxml::xml_document<> doc;
  rapidxml::xml_node<>* root = nullptr;
};

std::unique_ptr<Description> parse(const std::string& content, const ParseErrorSink& onError) {
  auto d = std::make_unique<Description>();
  // Content past the first NUL is dropped, then what lies outside the first '<' and the last '>'
  // is cut off, so padding such as "xx<a/>yy" becomes "<a/>". Without such a pair the root stays
  // null and the error sink is not called.
  const std::string text = content.substr(0, content.find('\0'));
  const auto first = text.find('<');
  const auto last = text.rfind('>');
  if (first == std::string::npos || last == std::string::npos || last < first) return d;
  d->text.assign(text.begin() + static_cast<std::ptrdiff_t>(first), text.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  // rapidxml needs a zero-terminated, writable text.
  d->text.push_back('\0');
  try {
    d->doc.parse<0>(d->text.data());
    d->root = d->doc.first_node();
  } catch (const rapidxml::parse_error& e) {
    if (onError) onError(e.what());
    d->root = nullptr;
  }
  return d;
}

std::string valueOf(const rapidxml::xml_node<>* node) {
  return node ? std::string(node->value(), node->value_size()) : std::string();
}

const rapidxml::xml_node<>* child(const rapidxml::xml_node<>* parent, const std::string& name) {
  for (auto* n = parent->first_node(); n; n = n->next_sibling())
    if (n->type() == rapidxml::node_element && std::string(n->name(), n->name_size()) == name) return n;
  return nullptr;
}

}  // namespace

std::string readDescriptionFile(const std::filesystem::path& path) {
  namespace sf = platform::savefile;
  auto file = sf::readKeptFile(path, kDescriptionFileLimit);
  if (file.read()) return std::move(file.content);
  // A missing file gives empty text silently; other failures are told as well.
  if (file.outcome != sf::KeptFile::Outcome::Missing)
    platform::savefile::tellKeptFileNotice("the package description " + path.string() + " is not read (" + file.reason + ")");
  return {};
}

std::string nodeValue(const std::string& node, const std::string& subNode, const std::string& content,
                      const ParseErrorSink& onError) {
  const auto d = parse(content, onError);
  if (!d->root) return {};
  const auto* n = child(d->root, node);
  if (!n) return {};
  if (subNode.empty()) return valueOf(n);
  if (const auto* c = child(n, subNode)) return valueOf(c);
  // When the asked sub-element is absent, the "BaseStationVersion" child stands in for it, and the
  // result is empty if that is absent too.
  return valueOf(child(n, "BaseStationVersion"));
}

// A direct child of the root wins at once, wherever it stands. Otherwise the last nested match
// counts: with A/V = 1 followed by B/V = 2, asking for V gives "2", and a V = 3 directly under the
// root gives "3".
std::string valueTwoLevels(const std::string& name, const std::string& content, const ParseErrorSink& onError) {
  const auto d = parse(content, onError);
  if (!d->root) return {};
  std::string result;
  for (auto* n = d->root->first_node(); n; n = n->next_sibling()) {
    if (n->type() != rapidxml::node_element) continue;
    if (std::string(n->name(), n->name_size()) == name) return valueOf(n);
    if (const auto* g = child(n, name)) result = valueOf(g);
  }
  return result;
}

bool hasNodeTwoLevels(const std::string& name, const std::string& content, const ParseErrorSink& onError) {
  const auto d = parse(content, onError);
  if (!d->root) return false;
  for (auto* n = d->root->first_node(); n; n = n->next_sibling()) {
    if (n->type() != rapidxml::node_element) continue;
    if (std::string(n->name(), n->name_size()) == name || child(n, name)) return true;
  }
  return false;
}

bool hasNode(const std::string& node, const std::string& subNode, const std::string& content,
             const ParseErrorSink& onError) {
  const auto d = parse(content, onError);
  if (!d->root) return false;
  const auto* n = child(d->root, node);
  return n && (subNode.empty() || child(n, subNode));
}

}  // namespace ulvor::ulvorlink::package
