// PtpTransport over the session a PtpIpCamera shares among its transports.
#include <memory>
#include <mutex>
#include <utility>

#include "transport/ptpip/backend/HandlerRelay.h"
#include "transport/ptpip/backend/PtpIpCamera.h"

namespace lumacord::transport {
namespace {

// A transport's state, shared with the camera (which calls it from the
// connection's threads) and kept alive by the transport.
class TransportState : public PtpIpSessionUser {
 public:
  explicit TransportState(std::shared_ptr<PtpIpCamera> cam) : camera(std::move(cam)) {}

  void OnCameraEvent(const ptp::Event& event) override { relay.PostEvent(event); }
  void OnCameraRemoved() override {
    std::shared_ptr<ptpip::Initiator> dropped;
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (removed) return;
      removed = true;
      joined = false;  // the camera has let go of us
      dropped = std::move(session);
    }
    relay.PostRemoval();
  }

  const std::shared_ptr<PtpIpCamera> camera;
  HandlerRelay relay;
  std::mutex mutex;  // guards the members below
  bool closed = false;
  bool removed = false;
  bool joined = false;  // in the camera's session
  std::shared_ptr<ptpip::Initiator> session;
};

class PtpIpTransport : public PtpTransport {
 public:
  explicit PtpIpTransport(std::shared_ptr<PtpIpCamera> camera)
      : state_(std::make_shared<TransportState>(std::move(camera))) {}
  ~PtpIpTransport() override { Close(); }

  TransportStatus OpenSession() override {
    {
      std::lock_guard<std::mutex> guard(state_->mutex);
      if (state_->closed || state_->removed) return TransportStatus::Disconnected;
      if (state_->joined) return TransportStatus::Ok;
    }
    std::shared_ptr<ptpip::Initiator> session;
    if (state_->camera->Join(state_, session) != TransportStatus::Ok) {
      state_->OnCameraRemoved();
      return TransportStatus::Disconnected;
    }
    bool joined = false, leave = false;
    {
      std::lock_guard<std::mutex> guard(state_->mutex);
      if (state_->closed || state_->removed) {
        leave = !state_->removed;  // closed meanwhile; a removal has let go of us already
      } else {
        state_->joined = joined = true;
        state_->session = std::move(session);
      }
    }
    if (leave) state_->camera->Leave(state_.get());
    return joined ? TransportStatus::Ok : TransportStatus::Disconnected;
  }

  TransportStatus Transact(const ptp::Request& request, ptp::DataPhase phase, const DataSource* source,
                           DataSink* sink, ptp::Response& response) override {
    std::shared_ptr<ptpip::Initiator> session;
    {
      std::lock_guard<std::mutex> guard(state_->mutex);
      if (state_->closed || state_->removed) return TransportStatus::Disconnected;
      if (!state_->joined) return TransportStatus::NotOpen;
      session = state_->session;
    }
    // A link lost on the way reports the removal through the camera. The
    // transport names itself to the session that other transports may share.
    return session->Transact(request, phase, source, sink, response, this);
  }

  void SetHandlers(std::function<void(const ptp::Event&)> onEvent, std::function<void()> onRemoved) override {
    {
      std::lock_guard<std::mutex> guard(state_->mutex);
      if (state_->closed) return;
    }
    state_->relay.Set(std::move(onEvent), std::move(onRemoved));
  }

  // A Cancel packet on the event connection, then the camera's answer (see
  // ptpip::Initiator::Cancel); a transaction of another transport sharing
  // the session is not touched.
  void Cancel() override {
    std::shared_ptr<ptpip::Initiator> session;
    {
      std::lock_guard<std::mutex> guard(state_->mutex);
      session = state_->session;
    }
    if (session) session->Cancel(this);
  }

  void Close() override {
    bool leave;
    std::shared_ptr<ptpip::Initiator> session;
    {
      std::lock_guard<std::mutex> guard(state_->mutex);
      if (state_->closed) return;
      state_->closed = true;
      leave = state_->joined;
      state_->joined = false;
      session = std::move(state_->session);
    }
    state_->relay.Stop();
    session.reset();
    if (leave) state_->camera->Leave(state_.get());
  }

 private:
  std::shared_ptr<TransportState> state_;
};

}  // namespace

std::unique_ptr<PtpTransport> MakePtpIpTransport(std::shared_ptr<PtpIpCamera> camera) {
  return std::make_unique<PtpIpTransport>(std::move(camera));
}

}  // namespace lumacord::transport
