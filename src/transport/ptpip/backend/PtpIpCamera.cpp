#include "transport/ptpip/backend/PtpIpCamera.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "transport/ptp/Datasets.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptpip/Socket.h"

namespace lumacord::transport {
namespace {

constexpr uint32_t kSessionId = 1;
constexpr size_t kMaxHostLength = 200;  // keeps device IDs within 255 bytes

// Collects a small data phase.
class VectorSink : public DataSink {
 public:
  bool Begin(uint64_t total) override { return total <= (1u << 20); }
  bool Write(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<uint8_t> bytes;
};

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool ParsePort(const std::string& text, uint16_t& port) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

bool PlausibleHost(const std::string& host) {
  if (host.empty() || host.size() > kMaxHostLength) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_' || c == '%';
  });
}

}  // namespace

std::string PtpIpAddress::ToString() const {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<PtpIpAddress> ParsePtpIpAddress(const std::string& text) {
  const std::string entry = Trim(text);
  PtpIpAddress address;
  std::string portText;
  if (!entry.empty() && entry[0] == '[') {
    const size_t close = entry.find(']');
    if (close == std::string::npos) return std::nullopt;
    address.host = entry.substr(1, close - 1);
    const std::string rest = entry.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      portText = rest.substr(1);
      if (portText.empty()) return std::nullopt;
    }
  } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
    const size_t colon = entry.find(':');
    address.host = entry.substr(0, colon);
    portText = entry.substr(colon + 1);
    if (portText.empty()) return std::nullopt;
  } else {
    address.host = entry;  // a name, an IPv4 address or a bare IPv6 address
  }
  if (!PlausibleHost(address.host)) return std::nullopt;
  if (!portText.empty() && !ParsePort(portText, address.port)) return std::nullopt;
  return address;
}

std::string PtpIpDeviceId(const PtpIpAddress& address) { return "ptpip:" + address.ToString(); }

PtpIpCamera::PtpIpCamera(PtpIpAddress address, ptpip::InitiatorOptions link, std::chrono::milliseconds checkInterval)
    : address_(std::move(address)),
      deviceId_(PtpIpDeviceId(address_)),
      link_(std::move(link)),
      checkInterval_(checkInterval) {}

PtpIpCamera::~PtpIpCamera() {
  Retire();
  if (watcher_.joinable()) watcher_.detach();  // destroyed on the watching thread itself, as it ends
}

std::optional<DeviceDescription> PtpIpCamera::Description() const {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!reachable_ || retired_) return std::nullopt;
  return description_;
}

void PtpIpCamera::StartWatching() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (watcher_.joinable() || retired_) return;
  // The thread holds only a weak reference: the camera may go while it waits.
  std::weak_ptr<PtpIpCamera> weak = weak_from_this();
  watcher_ = std::thread([weak] {
    if (auto self = weak.lock()) self->Watch();
  });
}

void PtpIpCamera::WaitForFirstCheck() const {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return checked_ || retired_; });
}

void PtpIpCamera::Retire() {
  std::shared_ptr<ptpip::Initiator> session;
  std::vector<User> users;
  std::thread watcher;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    retired_ = true;
    reachable_ = false;
    session = std::move(session_);
    users.swap(users_);
    generation_ = 0;
    if (watcher_.joinable() && watcher_.get_id() != std::this_thread::get_id()) watcher = std::move(watcher_);
    changed_.notify_all();
  }
  if (session) session->Close();
  for (const User& u : users) {
    if (auto user = u.user.lock()) user->OnCameraRemoved();
  }
  // Its try in progress (bounded by the connection's time limits) ends first.
  if (watcher.joinable()) watcher.join();
}

void PtpIpCamera::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  auto due = ptpip::SteadyClock::now();
  while (!retired_) {
    if (session_) {
      changed_.wait(lock, [&] { return retired_ || !session_; });
      due = ptpip::SteadyClock::now();  // the session ended: look again at once
      continue;
    }
    if (ptpip::SteadyClock::now() < due) {
      changed_.wait_until(lock, due, [&] { return retired_ || session_ != nullptr; });
      continue;
    }
    const bool wasReachable = reachable_;
    lock.unlock();
    bool arrived = false;
    {
      std::lock_guard<std::mutex> connecting(connecting_);
      std::optional<DeviceDescription> found;
      bool answered = false;
      const bool idle = [&] {
        std::lock_guard<std::mutex> guard(mutex_);
        return session_ == nullptr && !retired_;
      }();
      if (idle && !wasReachable) {
        found = TryDescribe();
      } else if (idle) {
        ptpip::Socket probe;
        answered = ptpip::ConnectTcp(address_.host, address_.port, link_.connectTimeout, probe) == ptpip::IoStatus::Ok;
      }
      std::lock_guard<std::mutex> guard(mutex_);
      if (idle && !retired_ && session_ == nullptr) {
        if (found) {
          description_ = std::move(found);
          arrived = !reachable_;
          reachable_ = true;
        } else if (wasReachable && !answered) {
          reachable_ = false;
        }
      }
      checked_ = true;
      changed_.notify_all();
    }
    if (arrived) NotifyDeviceArrival(deviceId_);
    lock.lock();
    due = ptpip::SteadyClock::now() + checkInterval_;
  }
}

std::optional<DeviceDescription> PtpIpCamera::TryDescribe() {
  std::unique_ptr<ptpip::Initiator> initiator = ptpip::Initiator::Connect(address_.host, address_.port, link_);
  if (!initiator) return std::nullopt;
  VectorSink sink;
  ptp::Response response;
  const TransportStatus status =
      initiator->Transact({ptp::oc::GetDeviceInfo, {}}, ptp::DataPhase::DeviceToHost, nullptr, &sink, response);
  const std::string responderName = initiator->Responder().friendlyName;
  initiator->Close();
  if (status != TransportStatus::Ok || response.code != ptp::rc::OK) return std::nullopt;
  std::optional<ptp::DeviceInfo> info = ptp::DecodeBytes<ptp::DeviceInfo>(sink.bytes);
  if (!info) return std::nullopt;
  DeviceDescription d;
  d.deviceId = deviceId_;
  d.deviceType = 1;  // a camera
  d.protocol = "PTP/IP";
  d.model = info->model;
  d.manufacturer = info->manufacturer;
  d.serialNumber = info->serialNumber;
  d.friendlyName = responderName.empty() ? info->model : responderName;
  return d;
}

TransportStatus PtpIpCamera::Join(const std::shared_ptr<PtpIpSessionUser>& user,
                                  std::shared_ptr<ptpip::Initiator>& out) {
  std::lock_guard<std::mutex> connecting(connecting_);
  uint64_t generation;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (retired_) return TransportStatus::Disconnected;
    if (session_ && !session_->Lost()) {
      users_.push_back({user.get(), user});
      out = session_;
      return TransportStatus::Ok;
    }
    generation = ++sessionsOpened_;
  }
  std::shared_ptr<ptpip::Initiator> session = ptpip::Initiator::Connect(address_.host, address_.port, link_);
  if (session) {
    std::weak_ptr<PtpIpCamera> weak = weak_from_this();
    session->Start(
        [weak, generation](const ptp::Event& event) {
          if (auto self = weak.lock()) self->OnEvent(generation, event);
        },
        [weak, generation] {
          if (auto self = weak.lock()) self->OnLost(generation);
        });
    ptp::Response response;
    const TransportStatus status =
        session->Transact({ptp::oc::OpenSession, {kSessionId}}, ptp::DataPhase::None, nullptr, nullptr, response);
    if (status != TransportStatus::Ok ||
        (response.code != ptp::rc::OK && response.code != ptp::rc::SessionAlreadyOpen)) {
      session->Close();
      session.reset();
    }
  }
  std::vector<User> orphans;  // of a lost session whose loss was not handled yet
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (session && !retired_) {
      orphans.swap(users_);
      generation_ = generation;
      session_ = session;
      users_ = {{user.get(), user}};
      reachable_ = true;
      out = session;
    } else {
      reachable_ = false;
    }
    changed_.notify_all();
  }
  for (const User& u : orphans) {
    if (auto orphan = u.user.lock()) orphan->OnCameraRemoved();
  }
  if (out == session && session) {
    if (session->Lost()) OnLost(generation);  // lost before it was installed: report it now
    return TransportStatus::Ok;
  }
  if (session) session->Close();  // retired meanwhile
  return TransportStatus::Disconnected;
}

void PtpIpCamera::Leave(const PtpIpSessionUser* user) {
  std::shared_ptr<ptpip::Initiator> closing;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = std::find_if(users_.begin(), users_.end(), [&](const User& u) { return u.key == user; });
    if (it == users_.end()) return;
    users_.erase(it);
    if (!users_.empty()) return;
    closing = std::move(session_);
    generation_ = 0;
  }
  // Outside the lock: closing waits for the camera. The watcher looks again
  // once it is closed.
  if (closing) closing->Close();
  std::lock_guard<std::mutex> guard(mutex_);
  changed_.notify_all();
}

void PtpIpCamera::OnEvent(uint64_t generation, const ptp::Event& event) {
  std::vector<std::shared_ptr<PtpIpSessionUser>> users;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (generation == 0 || generation != generation_) return;
    for (const User& u : users_) {
      if (auto user = u.user.lock()) users.push_back(std::move(user));
    }
  }
  for (const auto& user : users) user->OnCameraEvent(event);
}

void PtpIpCamera::OnLost(uint64_t generation) {
  std::shared_ptr<ptpip::Initiator> lost;
  std::vector<User> users;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (generation == 0 || generation != generation_) return;
    lost = std::move(session_);
    users.swap(users_);
    generation_ = 0;
    reachable_ = false;
    changed_.notify_all();
  }
  for (const User& u : users) {
    if (auto user = u.user.lock()) user->OnCameraRemoved();
  }
  // `lost` may be the last reference: the initiator then ends here, which
  // its own callback may do.
}

}  // namespace lumacord::transport
