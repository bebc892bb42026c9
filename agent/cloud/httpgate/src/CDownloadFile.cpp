/*
 * Takes a firmware package from an HTTP answer to disk, unpacks it and answers questions about its
 * contents from memory. downloadFile puts the archive at its path, and unzipFile then extracts it
 * and, if it holds an XML description, keeps its files in firmwareMap_ under the archive's name
 * without extension. The lookup methods take that name, work on a copy of the package, pick an XML
 * file from it and read nodes there. They find nothing until unzipFile has succeeded for the
 * package, nor after deleteFWMemory. mutex_ guards the map and is not held while XML is parsed.
 */
#include "HttpGate/CDownloadFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "CloudLog.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IFileManager.h"
#include "CoreUtil/IMinizipHelper.h"
#include "platform/confstore/PackageDescription.h"
#include "platform/savefile/open_file.h"
#include "platform/savefile/save_file.h"

namespace ulvor::ulvorlink {

namespace fs = std::filesystem;

namespace {
constexpr const char* kContext = "ulvor::ulvorlink::CDownloadFile::";
// This name takes precedence in GetFWUpdateFilePath and CheckXMLNodeExist; another XML file is
// looked for only when the package lacks it.
constexpr const char* kPackageInfo = "PackageInfo.xml";
constexpr std::size_t kCopyChunk = 256 * 1024;

// Why the part file could not be had or written, as the download's line says it.
struct PartFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string ctx(const char* op) { return std::string(kContext) + op; }

// Matches anywhere in the text, not just at its end, so "info.xml.bak" also counts as containing
// ".xml".
bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The package description reader is the store's; parse failures go to this log.
package::ParseErrorSink parseErrors(const std::shared_ptr<ILogHub>& logger) {
  // The logger is captured by value: the callback holds its own reference and does not depend on
  // the caller's variable.
  return [logger](const std::string& message) { cloud::log(logger, 5, ctx("getRootNodeFromBuffer"), message); };
}

std::string GetXMLNodeValue(const std::string& node, const std::string& childName, const std::string& content,
                            const std::shared_ptr<ILogHub>& logger) {
  return package::nodeValue(node, childName, content, parseErrors(logger));
}

std::string FindNodeValueTwoLevels(const std::string& name, const std::string& content, const std::shared_ptr<ILogHub>& logger) {
  return package::valueTwoLevels(name, content, parseErrors(logger));
}

bool HasNodeTwoLevels(const std::string& name, const std::string& content, const std::shared_ptr<ILogHub>& logger) {
  return package::hasNodeTwoLevels(name, content, parseErrors(logger));
}

// Writes all of the bytes, again after an interrupted or short write.
bool writeAll(int fd, const uint8_t* data, std::size_t size) {
  // With 262144 bytes to write and a first write of 100000, the pointer moves on by 100000 and
  // 162144 remain. A result of 0 with bytes still pending counts as a failure, which keeps the
  // loop from spinning without progress.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Only the last extension goes: "unit.v2.zip" gives "unit.v2", and a text without a dot comes back
// unchanged.
std::string upToLastDot(const std::string& text) {
  const auto dot = text.rfind('.');
  return dot == std::string::npos ? text : text.substr(0, dot);
}
}  // namespace

CDownloadFile::CDownloadFile() : logger_(cloud::agentLogger()) {}

bool CDownloadFile::downloadFile(web::http::http_response response, const std::string& path) {
  cloud::log(logger_, 2, ctx("downloadFile"), path + " : file .");
  // Checked before any file is opened, so an answer other than 200 leaves an earlier package at
  // the path untouched.
  if (response.status_code() != web::http::status_codes::OK) {
    cloud::log(logger_, 5, ctx("downloadFile"), " file is not found in the server.");
    return false;
  }
  // The body goes to a file beside the target and replaces the target only once it is
  // complete and closed, so no reader ever finds half a package at the path.
  const std::string part = path + ".part";
  // The handlers below remove the part file through this error code, so a failing removal cannot
  // throw and hide the failure being reported.
  std::error_code ec;
  try {
    {
      // Whatever stands at the part's place that is no regular file (a FIFO, a device) is
      // refused, never waited on nor written into; it goes with the failed download.
      platform::savefile::OpenedRegularFile out(part, O_WRONLY | O_CREAT | O_TRUNC, platform::savefile::kSharedFileMode);
      if (!out.opened()) throw PartFailure(out.whyNotOpened() + "; the download fails");
      const auto stream = response.body();
      // An answer without a body stream gets an empty buffer, which tests false below; the loop is
      // skipped and the package becomes a file of zero bytes.
      auto body = stream.is_valid() ? stream.streambuf() : concurrency::streams::streambuf<uint8_t>();
      std::vector<uint8_t> chunk(kCopyChunk);
      while (body) {
        const std::size_t n = body.getn(chunk.data(), chunk.size()).get();
        // A read of 0 bytes marks the end of the body; anything shorter than a full chunk is still
        // written as it is.
        if (n == 0) break;
        if (!writeAll(out.descriptor(), chunk.data(), n))
          throw PartFailure("cannot write " + part + " (" + std::strerror(errno) + ")");
      }
      // On disk before the rename, and the rename on disk before the package is reported.
      if (::fsync(out.descriptor()) != 0)
        throw PartFailure("cannot write " + part + " (" + std::strerror(errno) + ")");
      // The result of close counts too, since some file systems report a late write error only
      // there. It has to come before the rename, or a damaged file could take the target's place.
      if (::close(out.release()) != 0) throw PartFailure("cannot close " + part + " (" + std::strerror(errno) + ")");
    }
    // The part file lies in the target's own folder, so this is a rename within one file system,
    // which replaces an existing target in one step.
    fs::rename(part, path);              // throws filesystem_error, a system_error
    platform::savefile::syncFolder(fs::path(path).parent_path());
  } catch (const PartFailure& e) {
    fs::remove(part, ec);
    cloud::log(logger_, 5, ctx("downloadFile"), e.what());
    return false;
  } catch (const std::system_error& e) {
    fs::remove(part, ec);
    cloud::log(logger_, 5, ctx("downloadFile"), e.what());
    return false;
  } catch (const std::bad_exception& e) {
    fs::remove(part, ec);
    cloud::log(logger_, 5, ctx("downloadFile"), e.what());
    return false;
  } catch (...) {
    // Other kinds, such as an HTTP error while the body is being read, still reach the caller, but
    // the part file goes first.
    fs::remove(part, ec);
    throw;
  }
  cloud::log(logger_, 2, ctx("downloadFile"), path + " file is downloaded.");
  return true;
}

// Extracts "/data/unit.zip" into "/data/unit" and keeps the package under "unit", the name that
// the lookup methods expect. False means that nothing was stored; true can also mean an archive
// without a description, which is extracted but not kept in memory.
bool CDownloadFile::unzipFile(const std::string& archive) {
  const fs::path file(archive);
  if (!file.has_extension() || file.stem().empty()) {
    // Without an extension the folder would be the archive itself.
    cloud::log(logger_, 4, ctx("unzipFile"), "An archive without an extension has no folder to extract into: " + archive);
    return false;
  }
  std::string folder = (file.parent_path() / file.stem()).string();
  // The old folder goes first so that files of an earlier extraction do not mix with the new ones.
  // A failed deletion is only logged and the extraction is still tried.
  if (!ICoreUtils::getFileManager()->DeleteDirectory(folder, true))
    cloud::log(logger_, 2, ctx("unzipFile"), " =>unable to delete file:" + folder);
  ZipContents contents;
  if (!ICoreUtils::getMinizipHelper()->doExtractZip(archive.c_str(), folder.c_str(), contents)) return false;
  bool described = false;
  std::map<std::string, std::string> files;
  for (const auto& [name, entry] : contents) {
    // An entry without content has no first element, and begin() is dereferenced below.
    if (entry.empty()) continue;
    // Folders inside the archive are dropped: "sub/PackageInfo.xml" is stored as
    // "PackageInfo.xml", the form in which the lookups search for it.
    const std::string base = fs::path(name).filename().string();
    if (contains(base, ".xml")) described = true;
    files[base] = entry.begin()->second;
  }
  if (described) storePackage(file.stem().string(), files);
  return true;
}

// Each file is stored as a single pair of length and content: 1200 bytes of "unit.bin" become
// package["unit.bin"][1200]. The lookups therefore read begin()->first as the length and
// begin()->second as the bytes. The package is built before the lock is taken, and it replaces an
// earlier one of the same name.
void CDownloadFile::storePackage(const std::string& name, const std::map<std::string, std::string>& files) {
  Package package;
  for (const auto& [file, content] : files) package[file][static_cast<int>(content.size())] = content;
  std::lock_guard lock(mutex_);
  firmwareMap_[name] = std::move(package);
}

std::string CDownloadFile::GetFileName(const std::string& path) { return upToLastDot(path); }

// Returns a copy, so a caller can go on reading while another thread stores a package or clears
// the map. An unknown name gives an empty package, which callers test for.
CDownloadFile::Package CDownloadFile::GetMapDataFromPackageName(const std::string& package) {
  {
    std::lock_guard lock(mutex_);
    const auto it = firmwareMap_.find(package);
    if (it != firmwareMap_.end()) return it->second;
  }
  cloud::log(logger_, 2, ctx("GetMapDataFromPackageName"), package + "Package is not available in memory");
  return {};
}

// Returns the text of a node in the package's description, not a path on disk. Without
// PackageInfo.xml the first name in map order that contains ".xml" serves as the description; with
// no such file the result is empty.
std::string CDownloadFile::GetFWUpdateFilePath(const std::string& node, const std::string& childName,
                                               const Package& files) {
  std::string name;
  if (files.find(kPackageInfo) == files.end()) {
    cloud::log(logger_, 0, ctx("GetFWUpdateFilePath"), "Size of the Firmware map : " + std::to_string(files.size()));
    for (const auto& [file, entry] : files) {
      cloud::log(logger_, 0, ctx("GetFWUpdateFilePath"), "Size of inner map : " + std::to_string(entry.size()));
      cloud::log(logger_, 0, ctx("GetFWUpdateFilePath"), "File name in map : " + file);
      if (contains(file, ".xml")) {
        name = file;
        break;
      }
    }
  } else {
    name = kPackageInfo;
  }
  cloud::log(logger_, 2, ctx("GetFWUpdateFilePath"), "Final XML name to get it from map : " + name);
  const auto it = files.find(name);
  if (it == files.end() || it->second.empty()) {
    cloud::log(logger_, 2, ctx("GetFWUpdateFilePath"), "File not found");
    return {};
  }
  const auto& content = it->second.begin()->second;
  // In a voice prompt description, such as "Unit_VP_03.xml", this node is searched two levels down
  // by its name alone, and childName is not used.
  if (node == "VPFileName" && contains(name, "_VP_")) return FindNodeValueTwoLevels(node, content, logger_);
  return GetXMLNodeValue(node, childName, content, logger_);
}

std::string CDownloadFile::GetFWUpdateFileName(const std::string& node, const std::string& childName,
                                               const std::string& package) {
  const auto files = GetMapDataFromPackageName(package);
  if (files.empty()) return {};
  // The description names a file such as "unit_12.bin"; the caller gets "unit_12".
  return upToLastDot(GetFWUpdateFilePath(node, childName, files));
}

// Works in two steps: the description names a file, and that name must match a stored base name
// exactly. On an empty result length keeps its earlier value, so callers must test the text before
// they use the length.
std::string CDownloadFile::GetfileBuffer(const std::string& node, const std::string& childName,
                                         const std::string& package, int& length) {
  cloud::log(logger_, 2, ctx("GetfileBuffer"), "get file buffer for device " + package);
  cloud::log(logger_, 0, ctx("GetfileBuffer"), "Parent Node : " + node + "Sub node : " + childName);
  const auto files = GetMapDataFromPackageName(package);
  if (files.empty()) return {};
  const auto name = GetFWUpdateFilePath(node, childName, files);
  const auto it = files.find(name);
  if (it == files.end() || it->second.empty()) return {};
  length = it->second.begin()->first;
  return it->second.begin()->second;
}

std::string CDownloadFile::GetfileBufferFromFileName(const std::string& package, int& length) {
  const auto files = GetMapDataFromPackageName(package);
  cloud::log(logger_, 0, ctx("GetfileBufferFromFileName"), "Size of the Firmware map : " + std::to_string(files.size()));
  for (const auto& [file, entry] : files) {
    cloud::log(logger_, 0, ctx("GetfileBufferFromFileName"), "File name in map : " + file);
    // The description is not consulted here: the first non-empty file in name order that contains
    // ".dota" is taken. Without one, length stays as the caller set it.
    if (contains(file, ".dota") && !entry.empty()) {
      length = entry.begin()->first;
      return entry.begin()->second;
    }
  }
  return {};
}

bool CDownloadFile::CheckXMLNodeExist(std::string_view node, const std::string& childName, const std::string& package) {
  const auto files = GetMapDataFromPackageName(package);
  if (files.empty()) return false;
  std::string name;
  if (files.find(kPackageInfo) == files.end()) {
    for (const auto& [file, entry] : files) {
      cloud::log(logger_, 2, ctx("CheckXMLNodeExist"), "Size of inner map : " + std::to_string(entry.size()));
      if (contains(file, ".xml")) {
        name = file;
        break;
      }
    }
  } else {
    name = kPackageInfo;
  }
  const auto it = files.find(name);
  if (it == files.end() || it->second.empty()) {
    cloud::log(logger_, 2, ctx("CheckXMLNodeExist"), "File not found");
    return false;
  }
  const auto& content = it->second.begin()->second;
  const std::string nodeName(node);
  // For this node the two-level search is chosen by the node name alone, and childName is ignored.
  if (nodeName == "VPFileName") return HasNodeTwoLevels(nodeName, content, logger_);
  return package::hasNode(nodeName, childName, content, parseErrors(logger_));
}

// Picks the XML file by its name. For voice prompts it must contain "_VP_" plus the suffix, so
// "03" takes "Unit_VP_03.xml"; for other nodes it must have no underscore, as in
// "PackageInfo.xml". The first match in name order wins, and without a match the version is empty.
std::string CDownloadFile::GetVersionNumber(const std::string& node, const std::string& vpSuffix,
                                            const std::string& package) {
  const auto files = GetMapDataFromPackageName(package);
  if (files.empty()) return {};
  std::vector<std::string> xmlNames;
  for (const auto& [file, entry] : files) {
    cloud::log(logger_, 2, ctx("GetVersionNumber"), "Size of inner map : " + std::to_string(entry.size()));
    if (contains(file, ".xml")) xmlNames.push_back(file);
  }
  const bool voicePrompt = node == "VPFileName" || node == "VoicePrompts";
  std::string name;
  for (const auto& candidate : xmlNames) {
    cloud::log(logger_, 0, ctx("GetVersionNumber"), "xml file name in vector : " + candidate);
    cloud::log(logger_, 0, ctx("GetVersionNumber"), "Parent node to find the version : " + node);
    const bool taken = voicePrompt ? contains(candidate, ("_VP_" + vpSuffix).c_str())
                                   : (candidate.empty() || candidate.find('_') == std::string::npos);
    if (taken) {
      name = candidate;
      break;
    }
  }
  cloud::log(logger_, 2, ctx("GetVersionNumber"), "xml file name to find version number:" + name);
  const auto it = files.find(name);
  if (it == files.end() || it->second.empty()) {
    cloud::log(logger_, 2, ctx("GetVersionNumber"), "File not found");
    return {};
  }
  const auto& content = it->second.begin()->second;
  return voicePrompt ? FindNodeValueTwoLevels("VPVersion", content, logger_)
                     : GetXMLNodeValue("FWVersion", "Version", content, logger_);
}

// Lookups already under way are not disturbed, because they work on their own copies.
void CDownloadFile::deleteFWMemory() {
  cloud::log(logger_, 2, ctx("deleteFWMemory"), "Map has been cleared after all update");
  std::lock_guard lock(mutex_);
  firmwareMap_.clear();
}

}  // namespace ulvor::ulvorlink
