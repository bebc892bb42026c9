#pragma once
// Reading a firmware package's description (an XML text): the value of a node under the
// root, or of a sub-node under it, and the nodes found one or two levels down. The cloud
// client's in-memory packages and the store's package folders read their descriptions
// through these. Stateless; any thread.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace ulvor::ulvorlink::package {

// Told the parser's message when a description does not parse.
using ParseErrorSink = std::function<void(const std::string&)>;

// The bound of a description file: a few kilobytes of XML in every package.
inline constexpr std::size_t kDescriptionFileLimit = 1024 * 1024;

// The description kept in a package folder's file when it is a regular file of at most
// kDescriptionFileLimit bytes; empty otherwise (one that is there but not read is told to
// the configuration stores' notice sink; a package's file is the package's, never set aside).
std::string readDescriptionFile(const std::filesystem::path& path);

// The text of <root><node><subNode>; of <root><node> when subNode is empty; of
// <root><node><BaseStationVersion> when the node has no subNode. Empty when absent.
std::string nodeValue(const std::string& node, const std::string& subNode, const std::string& content,
                      const ParseErrorSink& onError = {});
// A child of the root with the name gives its text at once; else the last grandchild of
// that name does. Empty when absent.
std::string valueTwoLevels(const std::string& name, const std::string& content, const ParseErrorSink& onError = {});
// Whether a child or a grandchild of the root has the name.
bool hasNodeTwoLevels(const std::string& name, const std::string& content, const ParseErrorSink& onError = {});
// Whether <root><node><subNode> exists.
bool hasNode(const std::string& node, const std::string& subNode, const std::string& content,
             const ParseErrorSink& onError = {});

}  // namespace ulvor::ulvorlink::package
