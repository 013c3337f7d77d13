// A scripted backend for testing the portable-device layer on its own: its
// cameras answer by a script and raise events and removals when told, on
// the thread that tells them (deliberately also inside Transact), so the
// layer's own thread guarantees are what the tests see.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "transport/TransportBackend.h"

namespace lumacord::transport::testing {

struct FakeCamera {
  using Script = std::function<TransportStatus(const ptp::Request&, ptp::DataPhase, const DataSource*, DataSink*,
                                               ptp::Response&)>;
  std::string model = "FAKE ONE";
  std::mutex mutex;
  Script script;  // empty: answer OK with the request's parameters reversed, sending `dataToSend`
  std::vector<uint8_t> dataToSend;
  std::vector<ptp::Request> requests;  // every Transact that reached the camera
  std::vector<std::vector<uint8_t>> received;  // host-to-camera data phases
  int sessionsOpened = 0;
  int closes = 0;
  int cancels = 0;  // Cancel calls of its transports
  std::condition_variable changed;  // a Transact reached it, or a Cancel came
  std::function<void(const ptp::Event&)> onEvent;
  std::function<void()> onRemoved;

  // Calls the handlers on the calling thread.
  void Raise(const ptp::Event& event) {
    std::function<void(const ptp::Event&)> h;
    {
      std::lock_guard<std::mutex> guard(mutex);
      h = onEvent;
    }
    if (h) h(event);
  }
  void Remove() {
    std::function<void()> h;
    {
      std::lock_guard<std::mutex> guard(mutex);
      h = onRemoved;
    }
    if (h) h();
  }
  size_t RequestCount() {
    std::lock_guard<std::mutex> guard(mutex);
    return requests.size();
  }
};

class FakeTransport : public PtpTransport {
 public:
  explicit FakeTransport(std::shared_ptr<FakeCamera> camera) : camera_(std::move(camera)) {}
  ~FakeTransport() override { Close(); }

  TransportStatus OpenSession() override {
    std::lock_guard<std::mutex> guard(camera_->mutex);
    ++camera_->sessionsOpened;
    return TransportStatus::Ok;
  }

  TransportStatus Transact(const ptp::Request& request, ptp::DataPhase phase, const DataSource* source,
                           DataSink* sink, ptp::Response& response) override {
    FakeCamera::Script script;
    std::vector<uint8_t> data;
    {
      std::lock_guard<std::mutex> guard(camera_->mutex);
      if (closed_) return TransportStatus::Disconnected;
      camera_->requests.push_back(request);
      camera_->changed.notify_all();
      script = camera_->script;
      data = camera_->dataToSend;
      if (phase == ptp::DataPhase::HostToDevice && source != nullptr) {
        camera_->received.emplace_back(source->data, source->data + source->size);
      }
    }
    if (script) return script(request, phase, source, sink, response);
    if (phase == ptp::DataPhase::DeviceToHost) {
      if (!sink->Begin(data.size())) return TransportStatus::Refused;
      if (!data.empty() && !sink->Write(data.data(), data.size())) return TransportStatus::Refused;
    }
    response.code = ptp::rc::OK;
    response.params.assign(request.params.rbegin(), request.params.rend());
    return TransportStatus::Ok;
  }

  void SetHandlers(std::function<void(const ptp::Event&)> onEvent, std::function<void()> onRemoved) override {
    std::lock_guard<std::mutex> guard(camera_->mutex);
    camera_->onEvent = std::move(onEvent);
    camera_->onRemoved = std::move(onRemoved);
  }

  void Cancel() override {
    std::lock_guard<std::mutex> guard(camera_->mutex);
    ++camera_->cancels;
    camera_->changed.notify_all();
  }

  void Close() override {
    std::lock_guard<std::mutex> guard(camera_->mutex);
    if (closed_) return;
    closed_ = true;
    ++camera_->closes;
    camera_->onEvent = nullptr;
    camera_->onRemoved = nullptr;
  }

 private:
  std::shared_ptr<FakeCamera> camera_;
  bool closed_ = false;  // guarded by camera_->mutex
};

class FakeBackend : public TransportBackend {
 public:
  const char* Name() const override { return "fake"; }

  std::shared_ptr<FakeCamera> Add(const std::string& id) {
    auto camera = std::make_shared<FakeCamera>();
    std::lock_guard<std::mutex> guard(mutex_);
    cameras_[id] = camera;
    return camera;
  }
  void Drop(const std::string& id) {
    std::lock_guard<std::mutex> guard(mutex_);
    cameras_.erase(id);
  }

  std::vector<DeviceDescription> Enumerate() override {
    std::vector<DeviceDescription> out;
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& [id, camera] : cameras_) out.push_back(DescriptionOf(id, *camera));
    return out;
  }
  std::optional<DeviceDescription> Describe(const std::string& id) override {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = cameras_.find(id);
    if (it == cameras_.end()) return std::nullopt;
    return DescriptionOf(id, *it->second);
  }
  std::unique_ptr<PtpTransport> Connect(const std::string& id) override {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = cameras_.find(id);
    if (it == cameras_.end()) return nullptr;
    return std::make_unique<FakeTransport>(it->second);
  }

 private:
  static DeviceDescription DescriptionOf(const std::string& id, const FakeCamera& camera) {
    DeviceDescription d;
    d.deviceId = id;
    d.protocol = "PTP";
    d.model = camera.model;
    d.manufacturer = "FAKE MAKER";
    d.serialNumber = "0001";
    d.friendlyName = camera.model;
    return d;
  }

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<FakeCamera>> cameras_;
};

}  // namespace lumacord::transport::testing
