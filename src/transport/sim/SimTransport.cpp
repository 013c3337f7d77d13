// PtpTransport over an in-process simulated camera.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "sim/Bus.h"
#include "sim/Camera.h"
#include "transport/SerialTaskThread.h"
#include "transport/sim/SimBackend.h"

namespace lumacord::transport {

// Which cameras have a PTP session open through this backend, and for how
// many transports. A camera's session is opened by its first transport and
// closed by its last; a removed camera's transports no longer count (its
// session ended with the removal).
//
// A camera's opens and closes are serialised: a transport that comes while
// the last one is closing waits for the CloseSession to be answered and then
// opens the session anew, and one that comes while the first is opening
// waits for the session to be open before it counts on it.
class SimSessions {
 public:
  // Counts the caller as a user of the camera's session; open() opens it
  // for the first user. False, and not counted, when open() fails.
  bool Acquire(const sim::Camera* camera, const std::function<bool()>& open) {
    std::shared_ptr<Entry> entry = EntryOf(camera);
    bool opened = true;
    {
      std::lock_guard<std::mutex> change(entry->change);
      if (Count(*entry, +1) == 1 && !open()) {
        Count(*entry, -1);
        opened = false;
      }
    }
    Tidy(camera, std::move(entry));
    return opened;
  }

  // The caller no longer uses the session; close() closes it after the last.
  void Release(const sim::Camera* camera, const std::function<void()>& close) {
    std::shared_ptr<Entry> entry = EntryOf(camera);
    {
      std::lock_guard<std::mutex> change(entry->change);
      if (Count(*entry, -1) == 0) close();
    }
    Tidy(camera, std::move(entry));
  }

  // A removed camera's transport: no longer counted, nothing to close. Runs
  // on the thread that unplugged the camera, so it waits for no open or close.
  void Forget(const sim::Camera* camera) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = entries_.find(camera);
    if (it == entries_.end()) return;
    if (it->second->users > 0) --it->second->users;
    if (it->second->users == 0 && it->second.use_count() == 1) entries_.erase(it);
  }

 private:
  struct Entry {
    std::mutex change;  // held across an OpenSession or CloseSession
    int users = 0;      // guarded by mutex_
  };

  std::shared_ptr<Entry> EntryOf(const sim::Camera* camera) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::shared_ptr<Entry>& entry = entries_[camera];
    if (!entry) entry = std::make_shared<Entry>();
    return entry;
  }

  // The users after the change (never below none).
  int Count(Entry& entry, int change) {
    std::lock_guard<std::mutex> guard(mutex_);
    entry.users = std::max(0, entry.users + change);
    return entry.users;
  }

  // An entry nobody uses or waits for goes. Copies of it are only made
  // under mutex_, so one held by the map and the caller alone stays so.
  void Tidy(const sim::Camera* camera, std::shared_ptr<Entry> entry) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = entries_.find(camera);
    if (it != entries_.end() && it->second == entry && entry->users == 0 && entry.use_count() == 2) {
      entries_.erase(it);
    }
  }

  std::mutex mutex_;
  std::map<const sim::Camera*, std::shared_ptr<Entry>> entries_;
};

std::shared_ptr<SimSessions> MakeSimSessions() { return std::make_shared<SimSessions>(); }

namespace {

constexpr uint32_t kSessionId = 1;

// Hands `count` zero bytes to the sink in pieces (a fault's padding, which
// the camera leaves to its link).
bool WriteZeros(DataSink& sink, uint64_t count) {
  static const std::vector<uint8_t> zeros(64 * 1024);
  while (count > 0) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(count, zeros.size()));
    if (!sink.Write(zeros.data(), piece)) return false;
    count -= piece;
  }
  return true;
}

// The transport's state, shared with the camera's and the bus's listeners
// (which may run on other threads while the transport goes away) and with
// the delivery tasks.
struct SimLink : std::enable_shared_from_this<SimLink> {
  struct Handlers {
    std::function<void(const ptp::Event&)> onEvent;
    std::function<void()> onRemoved;
  };

  SimLink(std::string id, std::shared_ptr<sim::Camera> cam, std::shared_ptr<SimSessions> s)
      : deviceId(std::move(id)), camera(std::move(cam)), sessions(std::move(s)) {}

  // Both listeners run on whichever thread caused the event (possibly one
  // inside Transact); they only queue work for the delivery thread.
  void Listen() {
    std::weak_ptr<SimLink> weak = weak_from_this();
    eventListener = camera->AddEventListener([weak](const ptp::Event& event) {
      if (auto self = weak.lock()) self->QueueEvent(event);
    });
    busListener = sim::Bus::Instance().AddListener([weak](const std::string& id, bool plugged) {
      auto self = weak.lock();
      if (self && !plugged && id == self->deviceId) self->MarkRemoved();
    });
    if (camera->Removed()) MarkRemoved();
  }

  void StopListening() {
    camera->RemoveEventListener(eventListener);
    sim::Bus::Instance().RemoveListener(busListener);
  }

  void QueueEvent(const ptp::Event& event) {
    std::weak_ptr<SimLink> weak = weak_from_this();
    delivery.Post([weak, event] {
      if (auto self = weak.lock()) {
        self->CallHandler([&]() -> std::function<void()> {
          if (!self->handlers.onEvent) return {};
          return [onEvent = self->handlers.onEvent, &event] { onEvent(event); };
        });
      }
    });
  }

  void QueueRemoval() {
    std::weak_ptr<SimLink> weak = weak_from_this();
    delivery.Post([weak] {
      auto self = weak.lock();
      if (!self) return;
      self->CallHandler([&]() -> std::function<void()> {
        if (!self->handlers.onRemoved || self->removalReported) return {};
        self->removalReported = true;
        return self->handlers.onRemoved;
      });
    });
  }

  // On the delivery thread: `select` picks, under the handlers' lock, the
  // call to make (empty: none), which then runs outside the lock while
  // SetHandlers waits for it.
  template <class Select>
  void CallHandler(Select select) {
    std::unique_lock<std::mutex> lock(handlersMutex);
    std::function<void()> call = select();
    if (!call) return;
    handlerRunning = true;
    lock.unlock();
    call();
    call = nullptr;
    lock.lock();
    handlerRunning = false;
    lock.unlock();
    handlerDone.notify_all();
  }

  void SetHandlers(std::function<void(const ptp::Event&)> onEvent, std::function<void()> onRemoved) {
    bool reportRemoval;
    {
      std::unique_lock<std::mutex> lock(handlersMutex);
      handlers.onEvent = std::move(onEvent);
      handlers.onRemoved = std::move(onRemoved);
      if (!delivery.IsCurrent()) handlerDone.wait(lock, [&] { return !handlerRunning; });
      reportRemoval = handlers.onRemoved && !removalReported;
    }
    // A removal seen before these handlers existed is reported to them.
    if (reportRemoval && Removed()) QueueRemoval();
  }

  bool Removed() {
    std::lock_guard<std::mutex> guard(mutex);
    return removed;
  }

  // The camera left the bus: later calls fail, the removal is reported once.
  void MarkRemoved() {
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (removed) return;
      removed = true;
      if (sessionHeld) sessions->Forget(camera.get());  // the removal ended the session
      sessionHeld = false;
    }
    QueueRemoval();
  }

  TransportStatus LinkFailure(sim::Outcome outcome) {
    if (outcome == sim::Outcome::RemovedDuringData || camera->Removed()) {
      MarkRemoved();
      return TransportStatus::Disconnected;
    }
    return TransportStatus::IoError;
  }

  const std::string deviceId;
  const std::shared_ptr<sim::Camera> camera;
  const std::shared_ptr<SimSessions> sessions;
  int eventListener = 0;
  int busListener = 0;

  std::mutex mutex;  // guards the three flags below
  bool closed = false;
  bool removed = false;
  bool sessionHeld = false;

  std::mutex handlersMutex;  // guards handlers, handlerRunning, removalReported
  std::condition_variable handlerDone;
  Handlers handlers;
  bool handlerRunning = false;
  bool removalReported = false;
  SerialTaskThread delivery;
};

class SimTransport : public PtpTransport {
 public:
  SimTransport(std::string deviceId, std::shared_ptr<sim::Camera> camera, std::shared_ptr<SimSessions> sessions)
      : link_(std::make_shared<SimLink>(std::move(deviceId), std::move(camera), std::move(sessions))) {
    link_->Listen();
  }

  ~SimTransport() override { Close(); }

  TransportStatus OpenSession() override {
    SimLink& l = *link_;
    std::lock_guard<std::mutex> guard(l.mutex);
    if (l.closed || l.removed) return TransportStatus::Disconnected;
    if (l.sessionHeld) return TransportStatus::Ok;
    TransportStatus failure = TransportStatus::Ok;
    const bool opened = l.sessions->Acquire(l.camera.get(), [&] {
      ptp::Response response;
      std::vector<uint8_t> none;
      sim::Outcome outcome =
          l.camera->Transact({ptp::oc::OpenSession, {kSessionId}}, ptp::DataPhase::None, nullptr, 0, none, response);
      if (outcome == sim::Outcome::Responded &&
          (response.code == ptp::rc::OK || response.code == ptp::rc::SessionAlreadyOpen)) {
        return true;
      }
      if (outcome == sim::Outcome::Responded) {
        failure = TransportStatus::ProtocolError;
      } else {
        failure = outcome == sim::Outcome::RemovedDuringData || l.camera->Removed() ? TransportStatus::Disconnected
                                                                                   : TransportStatus::IoError;
      }
      return false;
    });
    if (!opened) return failure;
    l.sessionHeld = true;
    return TransportStatus::Ok;
  }

  TransportStatus Transact(const ptp::Request& request, ptp::DataPhase phase, const DataSource* source,
                           DataSink* sink, ptp::Response& response) override {
    {
      std::lock_guard<std::mutex> guard(link_->mutex);
      if (link_->closed || link_->removed) return TransportStatus::Disconnected;
      if (!link_->sessionHeld) return TransportStatus::NotOpen;
    }
    {
      std::lock_guard<std::mutex> guard(callMutex_);
      inTransact_ = true;
      cancelled_ = false;
    }
    struct Finished {
      SimTransport& transport;
      ~Finished() {
        std::lock_guard<std::mutex> guard(transport.callMutex_);
        transport.inTransact_ = false;
      }
    } finished{*this};
    const uint8_t* dataIn = nullptr;
    size_t dataInSize = 0;
    if (phase == ptp::DataPhase::HostToDevice && source != nullptr) {
      dataIn = source->data;
      dataInSize = source->size;
    }
    DataSink* receiver = phase == ptp::DataPhase::DeviceToHost ? sink : nullptr;
    // The camera's data phase lands in a buffer kept from one transaction to
    // the next, so a download's chunks reuse one block of memory.
    std::vector<uint8_t>& dataOut = data_;
    ReleaseLargeDataBuffer releaseAfter{data_};
    ptp::Response answer;
    // The receiver hears of the data phase before the camera produces it,
    // so a refused one is never produced; an object's content goes straight
    // into the receiver's memory where it offers room.
    // A cancel reaches the camera before the operation runs, while the
    // camera holds it back, and when its data phase is announced (nothing of
    // it is produced then); once the camera has handed the data over, the
    // transaction completes.
    bool began = false, refused = false, cancelledAtAnnouncement = false, refusedEarly = false;
    size_t placedEarly = 0;
    sim::DataLink link;
    link.cancelled = [this] { return cancelled_.load(); };
    if (receiver != nullptr) {
      link.announce = [&](uint64_t total) {
        if (!cancelled_.load()) {
          began = true;
          refused = !receiver->Begin(total);
        }
        cancelledAtAnnouncement = !refused && cancelled_.load();
        return !refused && !cancelledAtAnnouncement;
      };
      link.room = [&](size_t size) { return receiver->Space(size); };
      // A data phase the camera holds part way: its first bytes count as
      // placed before the rest.
      link.delivered = [&](size_t bytes) {
        placedEarly = bytes;
        refusedEarly = !receiver->Placed(bytes);
      };
    }
    sim::DataPlacement placement;
    sim::Outcome outcome =
        link_->camera->Transact(request, phase, dataIn, dataInSize, dataOut, link, placement, answer);
    if (outcome != sim::Outcome::Responded) return link_->LinkFailure(outcome);
    if (cancelledAtAnnouncement || (cancelled_.load() && answer.code == ptp::rc::TransactionCancelled)) {
      return TransportStatus::Cancelled;
    }
    if (refused) return TransportStatus::Refused;
    if (refusedEarly) return TransportStatus::Refused;
    if (placement.placed > placedEarly && !receiver->Placed(placement.placed - placedEarly)) {
      return TransportStatus::Refused;
    }
    // A camera that fails an operation before its data phase answers without
    // one; otherwise it announces the whole size before any byte.
    if (receiver != nullptr && placement.placed == 0 &&
        (!dataOut.empty() || placement.zeros > 0 || answer.code == ptp::rc::OK)) {
      if (!began && !receiver->Begin(dataOut.size() + placement.zeros)) return TransportStatus::Refused;
      if (!dataOut.empty() && !receiver->Write(dataOut.data(), dataOut.size())) return TransportStatus::Refused;
      if (!WriteZeros(*receiver, placement.zeros)) return TransportStatus::Refused;
    }
    response = std::move(answer);
    return TransportStatus::Ok;
  }

  void SetHandlers(std::function<void(const ptp::Event&)> onEvent, std::function<void()> onRemoved) override {
    {
      std::lock_guard<std::mutex> guard(link_->mutex);
      if (link_->closed) return;
    }
    link_->SetHandlers(std::move(onEvent), std::move(onRemoved));
  }

  // The simulated camera learns of it through the link (see Transact).
  void Cancel() override {
    std::lock_guard<std::mutex> guard(callMutex_);
    if (inTransact_) cancelled_ = true;
  }

  void Close() override {
    SimLink& l = *link_;
    bool releaseSession;
    {
      std::lock_guard<std::mutex> guard(l.mutex);
      if (l.closed) return;
      l.closed = true;
      releaseSession = l.sessionHeld && !l.removed;
      l.sessionHeld = false;
    }
    l.StopListening();
    l.SetHandlers({}, {});
    l.delivery.Stop();
    if (releaseSession) {
      l.sessions->Release(l.camera.get(), [&] {
        ptp::Response response;
        std::vector<uint8_t> none;
        l.camera->Transact({ptp::oc::CloseSession, {}}, ptp::DataPhase::None, nullptr, 0, none, response);
      });
    }
  }

 private:
  // A data buffer grown past this is given back after its transaction (a
  // whole large object); a transfer chunk's stays for the next one.
  static constexpr size_t kKeptDataCapacity = 16u << 20;
  struct ReleaseLargeDataBuffer {
    std::vector<uint8_t>& data;
    ~ReleaseLargeDataBuffer() {
      if (data.capacity() > kKeptDataCapacity) std::vector<uint8_t>().swap(data);
    }
  };

  std::shared_ptr<SimLink> link_;
  std::vector<uint8_t> data_;  // used by one Transact at a time (the caller serialises them)
  std::mutex callMutex_;  // guards inTransact_, and cancelled_ being set
  bool inTransact_ = false;
  std::atomic<bool> cancelled_{false};  // the Transact in progress was cancelled
};

}  // namespace

std::unique_ptr<PtpTransport> MakeSimTransport(const std::string& deviceId, std::shared_ptr<sim::Camera> camera,
                                               std::shared_ptr<SimSessions> sessions) {
  return std::make_unique<SimTransport>(deviceId, std::move(camera), std::move(sessions));
}

}  // namespace lumacord::transport
