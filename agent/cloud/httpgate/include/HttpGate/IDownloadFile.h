#pragma once
// The cloud client's file service: writes a downloaded body to disk, unzips packages,
// and keeps an in-memory store of package files whose XML description names firmware
// and voice-prompt files and versions. Any thread may call it; the store is guarded.
#include <cpprest/http_msg.h>

#include <string>
#include <string_view>

namespace ulvor::ulvorlink {

class IDownloadFile {
 public:
  virtual ~IDownloadFile() = default;
  // Writes the body of a 200 answer to the path; true only once the whole file is
  // written and closed. Anything else leaves no file at the path.
  virtual bool downloadFile(web::http::http_response response, const std::string& path) = 0;
  // Extracts the archive into the folder named after the archive (its own name without
  // the extension, beside it), emptied first; nothing is written outside that folder.
  virtual bool unzipFile(const std::string& archive) = 0;
  // The text up to its last '.'; the whole text when it has none.
  virtual std::string GetFileName(const std::string& path) = 0;
  virtual std::string GetfileBuffer(const std::string& node, const std::string& child, const std::string& package,
                                    int& length) = 0;
  virtual std::string GetfileBufferFromFileName(const std::string& package, int& length) = 0;
  virtual bool CheckXMLNodeExist(std::string_view node, const std::string& child, const std::string& package) = 0;
  virtual std::string GetVersionNumber(const std::string& node, const std::string& vpSuffix,
                                       const std::string& package) = 0;
  virtual void deleteFWMemory() = 0;
  virtual std::string GetFWUpdateFileName(const std::string& node, const std::string& child,
                                          const std::string& package) = 0;
};

}  // namespace ulvor::ulvorlink
