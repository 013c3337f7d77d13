#include "transport/usb/UsbTransport.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "transport/usb/UsbCamera.h"
#include "transport/ptpip/backend/HandlerRelay.h"

namespace lumacord::transport::usb {
namespace {

class UsbTransport : public PtpTransport {
 public:
  UsbTransport(std::shared_ptr<UsbCamera> camera, std::function<void(const std::string&)> onProblem)
      : camera_(std::move(camera)), onProblem_(std::move(onProblem)), relay_(std::make_shared<HandlerRelay>()) {
    camera_->Watch(relay_);
  }

  ~UsbTransport() override { Close(); }

  TransportStatus OpenSession() override {
    std::lock_guard<std::mutex> guard(openMutex_);
    if (closed_.load()) return TransportStatus::Disconnected;
    if (open_.load()) return TransportStatus::Ok;
    std::string problem;
    TransportStatus status = camera_->OpenSession(relay_, &problem);
    if (onProblem_) onProblem_(problem);
    if (status == TransportStatus::Ok) open_.store(true);
    return status;
  }

  TransportStatus Transact(const ptp::Request& request, ptp::DataPhase phase, const DataSource* source,
                           DataSink* sink, ptp::Response& response) override {
    if (closed_.load()) return TransportStatus::Disconnected;
    if (!open_.load()) return camera_->Removed() ? TransportStatus::Disconnected : TransportStatus::NotOpen;
    return camera_->Transact(relay_.get(), request, phase, source, sink, response);
  }

  void SetHandlers(std::function<void(const ptp::Event&)> onEvent, std::function<void()> onRemoved) override {
    if (closed_.load()) return;
    relay_->Set(std::move(onEvent), std::move(onRemoved));
  }

  // The class Cancel request and the recovery that follows (see UsbCamera::Cancel).
  void Cancel() override {
    if (!closed_.load()) camera_->Cancel(relay_.get());
  }

  void Close() override {
    if (closed_.exchange(true)) return;
    relay_->Stop();
    camera_->Leave(relay_.get());
  }

 private:
  const std::shared_ptr<UsbCamera> camera_;
  const std::function<void(const std::string&)> onProblem_;
  const std::shared_ptr<HandlerRelay> relay_;
  std::mutex openMutex_;
  std::atomic<bool> open_{false};
  std::atomic<bool> closed_{false};
};

}  // namespace

std::unique_ptr<PtpTransport> MakeUsbTransport(std::shared_ptr<UsbCamera> camera,
                                               std::function<void(const std::string& problem)> onProblem) {
  return std::make_unique<UsbTransport>(std::move(camera), std::move(onProblem));
}

}  // namespace lumacord::transport::usb
