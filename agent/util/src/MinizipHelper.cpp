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

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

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

bool isLargeFile(const char* path) {
  File file(std::fopen(path, "rb"));
  if (!file) return false;
  if (::fseeko(file.get(), 0, SEEK_END) != 0) return false;
  const auto size = static_cast<unsigned long long>(::ftello(file.get()));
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
// through links and refusing to write through a link at the file itself.
int createOutput(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return -1;
  const fs::path target = root / name;
  const fs::path parent = fs::weakly_canonical(target.parent_path(), ec);
  if (ec) return -1;
  const auto rel = parent.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return -1;
  return ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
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
  if (File probe(std::fopen(archive, "rb")); probe) mode = APPEND_STATUS_ADDINZIP;

  std::vector<char> buffer;
  try {
    buffer.resize(kWriteBufferSize);
  } catch (const std::bad_alloc&) {
    return kBufferError;
  }

  zipFile zip = zipOpen64(archive, mode);
  if (zip == nullptr) {
    // An existing file that is no zip archive, or a folder that cannot be written.
    log(kLogError, std::string("Error in opening ") + archive);
    return -1;
  }

  zip_fileinfo info{};
  info.dosDate = dosDateOf(file);
  const int zip64 = isLargeFile(file) ? 1 : 0;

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

  File in(std::fopen(file, "rb"));
  if (!in) {
    log(kLogError, std::string("Error in opening ") + file + " for reading");
    zipCloseFileInZip(zip);
    zipClose(zip, nullptr);
    return -1;
  }

  bool readFailed = false;
  std::size_t got = 0;
  do {
    got = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (got < buffer.size() && std::feof(in.get()) == 0) {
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
  in.reset();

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
  unzFile zip = unzOpen64(archive);
  if (zip == nullptr) {
    log(kLogInfo, " file not found");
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

  const int fd = leavesFolder(outName) ? -1 : createOutput(folder, outName);
  if (fd < 0) {
    log(kLogError, "Unable to open file for writing");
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
