#pragma once
// Adds files to zip archives and extracts archives into folders. One instance per
// container; it has no state. Extractions may run in parallel on different folders;
// two zipAdd calls on one archive must not.
#include <map>
#include <string>

namespace ulvor::ulvorlink {

// Per extracted entry, keyed by its stored name: one pair (byte count, bytes).
using ZipContents = std::map<std::string, std::map<int, std::string>>;

class IMinizipHelper {
 public:
  virtual ~IMinizipHelper() = default;
  // Adds the file as one deflated entry, creating the archive or appending to it. name
  // may be null or empty: the file's name is used. 0 on success, else a minizip error
  // code or -1.
  virtual int zipAdd(const char* archive, const char* file, const char* name) = 0;
  // Extracts every entry into the folder (created when missing). Entries whose names
  // would leave the folder are refused and end the extraction with false.
  virtual bool extractZip(const char* archive, const char* folder) = 0;
  // As extractZip, also recording each entry's content.
  virtual bool doExtractZip(const char* archive, const char* folder, ZipContents& contents) = 0;
};

}  // namespace ulvor::ulvorlink
