#include "CoreUtil/MinizipHelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "CoreUtil/FileManager.h"
#include "CoreUtil/FileSystemImpl.h"
#include "CoreUtil/ILogHub.h"
#include "CoreUtil/IOCCManager.h"
#include "platform/savefile/open_file.h"

namespace ulvor::ulvorlink {
namespace fs = std::filesystem;

namespace {

constexpr const char* kZipAddContext = "ulvor::ulvorlink::MinizipHelper::zipAdd";
constexpr const char* kExtractContext = "ulvor::ulvorlink::MinizipHelper::doExtractZip";
constexpr const char* kExtractFileContext = "ulvor::ulvorlink::MinizipHelper::doExtractCurrentfile";

constexpr std::size_t kWriteBufferSize = 16384;
constexpr int kBufferError = -104;     // the read buffer could not be had
constexpr int kEmptyEntryName = -102;  // an entry whose output name is empty
constexpr std::size_t kNameBufferSize = 256;
// Entries are read in pieces of at most this size, whatever size their header claims.
constexpr std::size_t kMaxReadPiece = 1 << 20;
constexpr int kDeflateLevel = 9;
constexpr int kMemLevel = 8;
constexpr unsigned long long kLargeFileSize = 0xffffffffULL;

struct Log {
  std::shared_ptr<ILogHub> hub;
  const char* context;
  void operator()(int level, const std::string& text) const {
    if (hub) hub->log(level, context, text);
  }
};

std::shared_ptr<ILogHub> currentLogHub() {
  try {
    return IOCCManager::Resolve<ILogHub>();
  } catch (const ioc::ResolutionException&) {
    return nullptr;
  }
}

std::shared_ptr<IFileManager> currentFileManager() {
  try {
    return IOCCManager::Resolve<IFileManager>();
  } catch (const ioc::ResolutionException&) {
    return std::make_shared<FileManager>(std::make_shared<FileSystemImpl>());
  }
}

using platform::savefile::OpenedRegularFile;

// The archive's own file as minizip opens it: through OpenedRegularFile, so that a FIFO or a
// device in the archive's place is refused instead of waited on; why goes to `refused`
// (empty for a missing file, which minizip's own failure says).
struct ArchiveOpener {
  std::string refused;
};

voidpf ZCALLBACK openArchive(voidpf opaque, const void* name, int mode) {
  auto* opener = static_cast<ArchiveOpener*>(opaque);
  // The modes as minizip's own stdio opener reads them.
  int flags = O_RDONLY;
  const char* stdioMode = "rb";
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) {
    if ((mode & ZLIB_FILEFUNC_MODE_EXISTING) != 0) {
      flags = O_RDWR;
      stdioMode = "r+b";
    } else if ((mode & ZLIB_FILEFUNC_MODE_CREATE) != 0) {
      flags = O_RDWR | O_CREAT | O_TRUNC;
      stdioMode = "w+b";
    } else {
      return nullptr;
    }
  }
  OpenedRegularFile file(static_cast<const char*>(name), flags);
  if (!file.opened()) {
    if (file.outcome() != platform::savefile::KeptFile::Outcome::Missing) opener->refused = file.whyNotOpened();
    return nullptr;
  }
  FILE* stream = ::fdopen(file.descriptor(), stdioMode);
  if (stream == nullptr) {
    opener->refused = std::string(static_cast<const char*>(name)) + " cannot be opened (" + std::strerror(errno) + ")";
    return nullptr;
  }
  file.release();
  return stream;
}

zlib_filefunc64_def archiveFunctions(ArchiveOpener& opener) {
  zlib_filefunc64_def functions{};
  fill_fopen64_filefunc(&functions);
  functions.zopen64_file = openArchive;
  functions.opaque = &opener;
  return functions;
}

// The file's last-write time in local time, in DOS form; 0 when it cannot be had.
uLong dosDateOf(const char* path) {
  struct stat info {};
  if (::stat(path, &info) != 0) return 0;
  std::tm local{};
  if (localtime_r(&info.st_mtime, &local) == nullptr) return 0;
  const int year = std::clamp(local.tm_year + 1900, 1980, 2107) - 1980;
  return (static_cast<uLong>(year) << 25) | (static_cast<uLong>(local.tm_mon + 1) << 21) |
         (static_cast<uLong>(local.tm_mday) << 16) | (static_cast<uLong>(local.tm_hour) << 11) |
         (static_cast<uLong>(local.tm_min) << 5) | (static_cast<uLong>(local.tm_sec / 2));
}

bool isLargeFile(const char* path, unsigned long long size) {
  std::printf("File : %s is %llu bytes\n", path, size);
  return size >= kLargeFileSize;
}

// An entry name that would land outside the destination: absolute, with a drive, or
// with a ".." component.
bool leavesFolder(const std::string& name) {
  if (name.empty()) return false;
  if (name.front() == '/') return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto end = std::min(name.find('/', start), name.size());
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

// Creates the output file below folder, refusing a path that resolves outside it
// through links (-1) and refusing to write through a link at the file itself or into what
// is no regular file (-2, with why in `refused`).
int createOutput(const fs::path& folder, const std::string& name, std::string& refused) {
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return -1;
  const fs::path target = root / name;
  // "." or a trailing slash names the folder itself, no file in it.
  if (target.filename().empty() || target.filename() == ".") return -1;
  const fs::path parent = fs::weakly_canonical(target.parent_path(), ec);
  if (ec) return -1;
  const auto rel = parent.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return -1;
  OpenedRegularFile file(target, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  if (!file.opened()) {
    // A folder on the way that is missing says nothing more than the plain failure.
    if (file.outcome() != platform::savefile::KeptFile::Outcome::Missing) refused = file.whyNotOpened();
    return -2;
  }
  return file.release();
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Gives the file the entry's time (local time) as its last-write time.
void setEntryTime(const fs::path& file, const tm_unz& date) {
  std::tm local{};
  local.tm_sec = static_cast<int>(date.tm_sec);
  local.tm_min = static_cast<int>(date.tm_min);
  local.tm_hour = static_cast<int>(date.tm_hour);
  local.tm_mday = static_cast<int>(date.tm_mday);
  local.tm_mon = static_cast<int>(date.tm_mon);
  local.tm_year = static_cast<int>(date.tm_year) - 1900;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  if (when == static_cast<std::time_t>(-1)) return;
  std::array<timespec, 2> times{};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = when;
  ::utimensat(AT_FDCWD, file.c_str(), times.data(), 0);
}

}  // namespace

int MinizipHelper::zipAdd(const char* archive, const char* file, const char* name) {
  const Log log{currentLogHub(), kZipAddContext};
  if (archive == nullptr || file == nullptr) return -1;
  int mode = APPEND_STATUS_CREATE;
  {
    const OpenedRegularFile probe(archive, O_RDONLY);
    if (probe.opened()) {
      mode = APPEND_STATUS_ADDINZIP;
    } else if (probe.outcome() != platform::savefile::KeptFile::Outcome::Missing) {
      log(kLogError, probe.whyNotOpened() + "; nothing is added to it");
      return -1;
    }
  }

  std::vector<char> buffer;
  try {
    buffer.resize(kWriteBufferSize);
  } catch (const std::bad_alloc&) {
    return kBufferError;
  }

  ArchiveOpener opener;
  auto functions = archiveFunctions(opener);
  zipFile zip = zipOpen2_64(archive, mode, nullptr, &functions);
  if (zip == nullptr) {
    // An existing file that is no zip archive, a folder that cannot be written, or what
    // took the archive's place since it was looked at.
    log(kLogError, opener.refused.empty() ? std::string("Error in opening ") + archive
                                          : opener.refused + "; nothing is added to it");
    return -1;
  }

  // The file is opened before its entry, so that neither a FIFO nor a device in its place
  // is waited on; one that cannot be had still leaves its entry, empty.
  const OpenedRegularFile source(file, O_RDONLY);
  struct stat sourceInfo {};
  const bool sized = source.opened() && ::fstat(source.descriptor(), &sourceInfo) == 0;

  zip_fileinfo info{};
  info.dosDate = dosDateOf(file);
  const int zip64 = sized && isLargeFile(file, static_cast<unsigned long long>(sourceInfo.st_size)) ? 1 : 0;

  std::string entryName;
  if (name != nullptr && name[0] != '\0') {
    entryName = name;
  } else {
    entryName = file;
    if (const auto slash = entryName.rfind('/'); slash != std::string::npos) entryName.erase(0, slash + 1);
  }

  int result = zipOpenNewFileInZip3_64(zip, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       kDeflateLevel, 0, -MAX_WBITS, kMemLevel, Z_DEFAULT_STRATEGY, nullptr, 0, zip64);
  if (result != ZIP_OK) {
    log(kLogError, std::string("Error in opening ") + file + " in zipfile");
    zipClose(zip, nullptr);
    return result;
  }

  if (!source.opened()) {
    log(kLogError, source.outcome() == platform::savefile::KeptFile::Outcome::Missing
                       ? std::string("Error in opening ") + file + " for reading"
                       : source.whyNotOpened() + "; it is not added to " + archive);
    zipCloseFileInZip(zip);
    zipClose(zip, nullptr);
    return -1;
  }

  bool readFailed = false;
  std::size_t got = 0;
  do {
    const ssize_t n = ::read(source.descriptor(), buffer.data(), buffer.size());
    got = n < 0 ? 0 : static_cast<std::size_t>(n);
    if (n < 0) {
      log(kLogError, std::string("Error in reading ") + file);
      readFailed = true;
      result = -1;
    }
    if (got > 0) {
      const int written = zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(got));
      // A read error stays the result even when the bytes read before it were written.
      if (!readFailed) result = written;
      if (written < 0) {
        log(kLogError, std::string("Error in writing ") + file + " in the zipfie");
        result = written;
      }
    }
  } while (result == ZIP_OK && got > 0);

  // The archive is only whole once the entry and the central directory are written.
  const int entryClosed = zipCloseFileInZip(zip);
  const int archiveClosed = zipClose(zip, nullptr);
  if (result == ZIP_OK) result = entryClosed != ZIP_OK ? entryClosed : archiveClosed;
  return result;
}

bool MinizipHelper::extractZip(const char* archive, const char* folder) {
  ZipContents contents;
  return doExtractZip(archive, folder, contents);
}

bool MinizipHelper::doExtractZip(const char* archive, const char* folder, ZipContents& contents) {
  const Log log{currentLogHub(), kExtractContext};
  if (archive == nullptr || folder == nullptr) {
    log(kLogInfo, " file not found");
    return false;
  }
  ArchiveOpener opener;
  auto functions = archiveFunctions(opener);
  unzFile zip = unzOpen2_64(archive, &functions);
  if (zip == nullptr) {
    if (opener.refused.empty()) {
      log(kLogInfo, " file not found");
    } else {
      log(kLogError, opener.refused + "; nothing is extracted");
    }
    return false;
  }
  if (!currentFileManager()->createDirectory(folder)) {
    log(kLogInfo, " could not create directory");
    unzClose(zip);
    return false;
  }
  // Entries are written below the folder by full path; the process's current folder is
  // never changed, so other threads' relative paths stay valid.
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    log(kLogInfo, std::string("Error changing into ") + folder + ", aborting");
    unzClose(zip);
    return false;
  }

  bool result = true;
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
    log(kLogInfo, "could not read file global info");
    result = false;
  } else {
    for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
      if (doExtractCurrentfile(zip, folder, contents) != 0 ||
          (i + 1 < global.number_entry && unzGoToNextFile(zip) != UNZ_OK)) {
        log(kLogError, "Extract current file and read next file failed");
        result = false;
        break;
      }
    }
  }
  unzClose(zip);
  return result;
}

int MinizipHelper::doExtractCurrentfile(void* unzipFile, const fs::path& folder, ZipContents& contents) {
  const Log log{currentLogHub(), kExtractFileContext};
  unzFile zip = unzipFile;
  std::array<char, kNameBufferSize> nameBuffer{};
  unz_file_info64 info{};
  int err = unzGetCurrentFileInfo64(zip, &info, nameBuffer.data(), nameBuffer.size(), nullptr, 0, nullptr, 0);
  if (err != UNZ_OK) {
    log(kLogInfo, "could not read file info");
    return err;
  }
  nameBuffer.back() = '\0';
  const std::string storedName(nameBuffer.data());
  std::string outName = storedName;
  // Archives written on Windows may separate folders with backslashes; only the last
  // part counts.
  if (const auto slash = outName.rfind('\\'); slash != std::string::npos) outName.erase(0, slash + 1);
  log(kLogInfo, "File Name : " + outName);
  if (outName.empty()) return kEmptyEntryName;
  if (outName.front() == '.') outName.erase(0, 1);

  err = unzOpenCurrentFile(zip);
  if (err != UNZ_OK) {
    log(kLogInfo, "could not open file");
    return err;
  }

  std::string refused;
  const int fd = leavesFolder(outName) ? -1 : createOutput(folder, outName, refused);
  if (fd < 0) {
    log(kLogError, refused.empty() ? std::string("Unable to open file for writing") : refused + "; it is not extracted");
    unzCloseCurrentFile(zip);
    return -1;
  }

  const auto claimed = static_cast<std::size_t>(info.uncompressed_size & 0xffffffffULL);
  std::vector<char> buffer(std::clamp<std::size_t>(claimed, 1, kMaxReadPiece));
  std::string content;
  int result = 0;
  bool open = true;
  for (;;) {
    const int got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (got < 0) {
      log(kLogInfo, "error : " + std::to_string(got));
      result = got;
      break;
    }
    if (got == 0) {
      ::close(fd);
      open = false;
      setEntryTime(folder / outName, info.tmu_date);
      break;
    }
    if (!writeAll(fd, buffer.data(), static_cast<std::size_t>(got))) {
      log(kLogInfo, "error in writing extracted file\n");
      result = -1;
      break;
    }
    content.append(buffer.data(), static_cast<std::size_t>(got));
  }
  if (open) ::close(fd);

  const int closed = unzCloseCurrentFile(zip);
  if (closed != UNZ_OK) {
    log(kLogError, "error closing zipfile\n");
    if (result == 0) result = closed;
  }
  const int count = static_cast<int>(std::min<std::size_t>(content.size(), INT_MAX));
  contents.try_emplace(storedName, std::map<int, std::string>{{count, std::move(content)}});
  return result;
}

}  // namespace ulvor::ulvorlink
