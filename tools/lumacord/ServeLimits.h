// What serve grants one HTTP client: how long it may take to send a
// request, how large a request head may be, how many connections it may
// hold, and how many requests of each kind run at once.
//
// The defaults are what `lumacord serve` runs with; tests give small values
// instead of waiting out the real ones.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

namespace lumacord::cli {

// Live-view streams open at once; more are refused (503).
constexpr unsigned kServeMaxStreams = 24;

// The kinds of request, each with worker threads of its own, so that no
// kind can take the workers of another: a flood of downloads or streams
// never leaves the status without a thread.
enum class RequestKind : unsigned {
  kPage,    // GET of the page, the status, the pictures list (and what is not found)
  kAction,  // POST: capture, live view, settings, a card's download and delete (they wait for the camera)
  kStream,  // the live-view stream (open for as long as live view runs)
  kFile,    // a file of the download folder (as slow as the browser reads it), a card's thumbnail
};
constexpr size_t kRequestKinds = 4;

struct ServeLimits {
  // A connection that has sent nothing of its next request (new, or kept
  // alive after one) is closed after idleTimeout. Once the first byte of a
  // request is in, its whole head must follow within headTimeout, however
  // the bytes trickle in; else 408 and the connection is closed.
  std::chrono::milliseconds idleTimeout{2000};
  std::chrono::milliseconds headTimeout{10000};
  // A request's body, all of it, within bodyTimeout of its head; each write
  // of an answer must make progress within writeTimeout.
  std::chrono::milliseconds bodyTimeout{5000};
  std::chrono::milliseconds writeTimeout{5000};
  // A request head (request line and header lines, with their line ends)
  // larger than this, or of more lines, is refused with 431 as soon as it
  // passes the bound.
  size_t maxHeadBytes = 16 * 1024;
  size_t maxHeadLines = 100;
  // Open connections in all, and from one client address. A new connection
  // beyond either takes the place of the one that has waited longest for
  // its request head (that one is closed); when every connection is busy
  // with a request, the new one is answered 503.
  unsigned maxConnections = 256;
  unsigned maxConnectionsPerAddress = 32;
  // Requests one connection may send before the server closes it.
  unsigned maxRequestsPerConnection = 100;
  // Worker threads for each RequestKind (in its order); a request that finds
  // every worker of its kind busy is answered 503 at once.
  std::array<unsigned, kRequestKinds> workers{8, 4, kServeMaxStreams, 4};
  // When the server stops, answers still being written get this long to
  // finish; then their connections are cut.
  std::chrono::milliseconds stopGrace{1000};
};

}  // namespace lumacord::cli
