#pragma once
// A local TLS server's certificate chain and private key as two kept PEM files: read as the
// kept files are (a regular file of a bounded size, never waiting on a FIFO or a device),
// checked, and put on a context or a connection. A server reads them at a handshake when
// they have changed on disk since it last did, so a pair mended on disk serves from the next
// connection on; a program checks them once at start to say why it cannot serve. Any thread
// may call these.
#include <openssl/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ulvor::platform::localcert {

// The largest certificate chain or key file read: a chain of a few certificates is a few KB.
inline constexpr std::size_t kMaxPemFileSize = 256 * 1024;

struct PairCheck {
  enum class State {
    Loads,    // both files read and the key matches the certificate
    Missing,  // neither file is there
    Damaged,  // one is missing, unreadable, no PEM of its kind, or the two don't match
  };
  State state = State::Missing;
  // "<file>: <cause>" when it does not load.
  std::string problem;

  bool loads() const { return state == State::Loads; }
};

PairCheck checkServerPair(const std::filesystem::path& certificateFile, const std::filesystem::path& keyFile);

// Puts the pair on the context or the connection; the problem ("<file>: <cause>"), empty
// when it serves.
std::string useServerPair(SSL_CTX* context, const std::filesystem::path& certificateFile,
                          const std::filesystem::path& keyFile);
std::string useServerPair(SSL* connection, const std::filesystem::path& certificateFile,
                          const std::filesystem::path& keyFile);

// The pair as a server last read it, with what its files were on disk then.
struct PairRead;
std::shared_ptr<PairRead> newPairRead();

// A server's pair as its connections take it when their client's hello comes, and whom they
// tell why it does not load (that handshake then fails with OpenSSL's own reason). Copies
// share what was read, so the contexts of one server's ports read the files once between them.
struct PairAtHello {
  std::filesystem::path certificateFile;
  std::filesystem::path keyFile;
  std::function<void(const std::string& problem)> onProblem;
  std::shared_ptr<PairRead> lastRead = newPairRead();
};

// Has every connection of the context take `pair` at its client's hello: the files are read
// again only when one of them has changed since the last read (its inode, size, owner, mode,
// links or times), so that a pair mended on disk serves from that very handshake and an
// unchanged one costs a look at the two files. A pair that does not load fails each handshake
// and tells onProblem each time. `pair` must outlive the context; it is called on whichever
// thread does the handshake, on several at once.
void readPairAtHello(SSL_CTX* context, const PairAtHello* pair);

// What makeServerPairWhenMissing did: made a new pair, after moving these files of a pair
// that did not load aside.
struct PairMade {
  bool made = false;
  std::string problem;  // why the pair it replaced did not load
  std::vector<std::filesystem::path> setAside;
};

// For a machine without an installer: a pair that loads stays; otherwise whatever stands at
// either name is set aside ("<name>.damaged") and a new self-signed pair is written in its
// place. Raises std::runtime_error naming the folder and the cause.
PairMade makeServerPairWhenMissing(const std::filesystem::path& certificateFile,
                                   const std::filesystem::path& keyFile);

}  // namespace ulvor::platform::localcert
