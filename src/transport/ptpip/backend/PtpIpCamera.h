// One configured PTP/IP camera address as the `ptpip` backend keeps it:
// whether the camera answers there, what it said about itself, and the one
// PTP/IP connection (with its PTP session) that every transport to it
// shares.
//
// A watching thread keeps the reachability current while no session is
// open: an unreachable address is tried (connection, Init exchanges,
// GetDeviceInfo) every check interval, and the first success posts the
// device-arrival broadcast; a reachable idle address is checked with a bare
// TCP connection, and one that no longer accepts counts as gone. While a
// session is open its connection tells: when it is lost, the camera is
// unreachable until the next successful try, and every transport sharing it
// reports removal.
//
// Threads: every member may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "transport/TransportBackend.h"
#include "transport/ptpip/Initiator.h"

namespace lumacord::transport {

// A camera address: host name or numeric address, and TCP port.
struct PtpIpAddress {
  std::string host;
  uint16_t port = ptpip::kDefaultPort;
  bool operator==(const PtpIpAddress&) const = default;
  // "host:port", an IPv6 host in brackets.
  std::string ToString() const;
};
// Parses "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 address,
// with surrounding blanks; nullopt for anything else.
std::optional<PtpIpAddress> ParsePtpIpAddress(const std::string& text);
// "ptpip:" followed by the address, e.g. "ptpip:192.168.1.10:15740".
std::string PtpIpDeviceId(const PtpIpAddress& address);

// A transport's side of a shared session (see PtpIpTransport.cpp).
class PtpIpSessionUser {
 public:
  virtual ~PtpIpSessionUser() = default;
  virtual void OnCameraEvent(const ptp::Event& event) = 0;
  virtual void OnCameraRemoved() = 0;
};

class PtpIpCamera : public std::enable_shared_from_this<PtpIpCamera> {
 public:
  PtpIpCamera(PtpIpAddress address, ptpip::InitiatorOptions link, std::chrono::milliseconds checkInterval);
  ~PtpIpCamera();

  const PtpIpAddress& Address() const { return address_; }
  const std::string& DeviceId() const { return deviceId_; }
  // The description while the camera is reachable.
  std::optional<DeviceDescription> Description() const;

  // Starts the watching thread; its first try begins at once.
  void StartWatching();
  // Waits until the first try has finished (or the camera was retired).
  void WaitForFirstCheck() const;
  // The camera leaves the backend: an open session is closed (its
  // transports report removal) and the watching thread ends (waited for).
  // The caller holds a reference. Idempotent.
  void Retire();

  // Joins the shared session, opening connection and session when none is
  // open. Ok, or Disconnected when the camera cannot be reached.
  TransportStatus Join(const std::shared_ptr<PtpIpSessionUser>& user, std::shared_ptr<ptpip::Initiator>& out);
  // Leaves it; the last user closes it (CloseSession, then both connections).
  void Leave(const PtpIpSessionUser* user);

 private:
  void Watch();
  // Connects, reads DeviceInfo and closes; nullopt when that fails.
  std::optional<DeviceDescription> TryDescribe();
  void OnEvent(uint64_t generation, const ptp::Event& event);
  void OnLost(uint64_t generation);

  const PtpIpAddress address_;
  const std::string deviceId_;
  const ptpip::InitiatorOptions link_;
  const std::chrono::milliseconds checkInterval_;

  // Held while a connection is being made (a try or a session's opening), so
  // that the camera never sees two of them from us at once.
  std::mutex connecting_;

  mutable std::mutex mutex_;  // guards everything below
  mutable std::condition_variable changed_;
  bool reachable_ = false;
  bool checked_ = false;  // the first try has finished
  bool retired_ = false;
  std::optional<DeviceDescription> description_;
  std::shared_ptr<ptpip::Initiator> session_;
  uint64_t sessionsOpened_ = 0;
  uint64_t generation_ = 0;  // the number of session_ (0: none); callbacks of another are ignored
  struct User {
    const PtpIpSessionUser* key;
    std::weak_ptr<PtpIpSessionUser> user;
  };
  std::vector<User> users_;  // of session_
  std::thread watcher_;
};

// A transport to the camera (what the backend's Connect makes).
std::unique_ptr<PtpTransport> MakePtpIpTransport(std::shared_ptr<PtpIpCamera> camera);

}  // namespace lumacord::transport
