#pragma once
// The zip service on minizip and zlib's deflate. Logs through the current container's
// log hub and creates folders through a file manager resolved per call.
#include <filesystem>

#include "CoreUtil/IMinizipHelper.h"

namespace ulvor::ulvorlink {

class MinizipHelper : public IMinizipHelper {
 public:
  int zipAdd(const char* archive, const char* file, const char* name) override;
  bool extractZip(const char* archive, const char* folder) override;
  bool doExtractZip(const char* archive, const char* folder, ZipContents& contents) override;

 private:
  // Extracts the archive's current entry below folder; 0 or an error code.
  int doExtractCurrentfile(void* unzipFile, const std::filesystem::path& folder, ZipContents& contents);
};

}  // namespace ulvor::ulvorlink
