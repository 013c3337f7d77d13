#include "transport/DeviceConnection.h"

#include <utility>

#include "lumacord/platform/Text.h"
#include "transport/PortableDeviceValues.h"

namespace lumacord::transport {

using platform::ComPtr;

HRESULT ToHresult(TransportStatus status) {
  switch (status) {
    case TransportStatus::Ok:
      return S_OK;
    case TransportStatus::Disconnected:
      return kDeviceNotConnected;
    case TransportStatus::IoError:
      return E_DEVICE_FAILURE;
    case TransportStatus::ProtocolError:
      return kInvalidData;
    case TransportStatus::Refused:
      return E_OUTOFMEMORY;  // only the layer's own sink refuses data: more than it holds
    case TransportStatus::NotOpen:
      return E_WPD_DEVICE_NOT_OPEN;
    case TransportStatus::Cancelled:
      return kCancelled;
  }
  return E_FAIL;
}

DeviceConnection::DeviceConnection(DeviceDescription description, std::unique_ptr<PtpTransport> transport)
    : description_(std::move(description)),
      wideDeviceId_(platform::Utf8ToUtf16(description_.deviceId)),
      transport_(std::move(transport)) {}

DeviceConnection::~DeviceConnection() { Close(); }

HRESULT DeviceConnection::Open(const std::string& deviceId, std::shared_ptr<DeviceConnection>& out) {
  out.reset();
  for (const std::shared_ptr<TransportBackend>& backend : TransportBackends()) {
    std::optional<DeviceDescription> description = backend->Describe(deviceId);
    if (!description) continue;
    std::unique_ptr<PtpTransport> transport = backend->Connect(deviceId);
    if (!transport) return E_NOT_FOUND;  // gone since Describe
    std::shared_ptr<DeviceConnection> connection(new DeviceConnection(std::move(*description), std::move(transport)));
    std::weak_ptr<DeviceConnection> weak = connection;
    connection->transport_->SetHandlers(
        [weak](const ptp::Event& event) {
          if (auto self = weak.lock()) self->OnTransportEvent(event);
        },
        [weak] {
          if (auto self = weak.lock()) self->OnTransportRemoved();
        });
    TransportStatus status = connection->transport_->OpenSession();
    if (status != TransportStatus::Ok) {
      connection->Close();
      return ToHresult(status);
    }
    out = std::move(connection);
    return S_OK;
  }
  return E_NOT_FOUND;
}

HRESULT DeviceConnection::Transact(const ptp::Request& request, ptp::DataPhase phase, const DataSource* source,
                                   DataSink* sink, ptp::Response& response) {
  if (closed_.load()) return E_WPD_DEVICE_NOT_OPEN;
  if (removed_.load()) return kDeviceNotConnected;
  std::lock_guard<std::mutex> guard(transactionMutex_);
  if (removed_.load()) return kDeviceNotConnected;
  TransportStatus status = transport_->Transact(request, phase, source, sink, response);
  if (status == TransportStatus::Disconnected) removed_.store(true);
  return ToHresult(status);
}

void DeviceConnection::Cancel() {
  // Not under transactionMutex_: the transaction holds it.
  if (!closed_.load()) transport_->Cancel();
}

HRESULT DeviceConnection::Advise(IPortableDeviceEventCallback* callback, LPWSTR* cookie) {
  if (callback == nullptr || cookie == nullptr) return E_POINTER;
  *cookie = nullptr;
  static std::atomic<uint64_t> nextId{1};
  uint64_t id = nextId.fetch_add(1);
  std::u16string text = platform::Utf8ToUtf16("{advise-" + std::to_string(id) + "}");
  LPWSTR copy = platform::CoTaskMemDupString(text.c_str());
  if (copy == nullptr) return E_OUTOFMEMORY;
  {
    std::lock_guard<std::mutex> guard(eventsMutex_);
    if (closed_.load()) {
      CoTaskMemFree(copy);
      return E_WPD_DEVICE_NOT_OPEN;
    }
    subscriptions_.push_back({id, text, ComPtr<IPortableDeviceEventCallback>(callback)});
  }
  *cookie = copy;
  return S_OK;
}

HRESULT DeviceConnection::Unadvise(LPCWSTR cookie) {
  if (cookie == nullptr) return E_POINTER;
  ComPtr<IPortableDeviceEventCallback> released;
  {
    std::unique_lock<std::mutex> lock(eventsMutex_);
    auto it = subscriptions_.begin();
    while (it != subscriptions_.end() && it->cookie != cookie) ++it;
    if (it == subscriptions_.end()) return E_INVALIDARG;
    uint64_t id = it->id;
    released = std::move(it->callback);
    subscriptions_.erase(it);
    if (!delivery_.IsCurrent()) deliveryDone_.wait(lock, [&] { return delivering_ != id; });
  }
  return S_OK;  // `released` drops the layer's reference outside the lock
}

void DeviceConnection::Close() {
  if (closed_.exchange(true)) return;
  transport_->SetHandlers({}, {});
  delivery_.Stop();
  std::vector<Subscription> released;
  {
    std::unique_lock<std::mutex> lock(eventsMutex_);
    released.swap(subscriptions_);
    if (!delivery_.IsCurrent()) deliveryDone_.wait(lock, [&] { return delivering_ == 0; });
  }
  released.clear();
  transport_->Close();
}

void DeviceConnection::OnTransportEvent(const ptp::Event& event) {
  GUID id = WPD_EVENT_MTP_VENDOR_EXTENDED_EVENTS;
  if (event.code == ptp::ec::ObjectAdded) id = WPD_EVENT_OBJECT_ADDED;
  if (event.code == ptp::ec::ObjectRemoved) id = WPD_EVENT_OBJECT_REMOVED;
  Queue({id, event});
}

void DeviceConnection::OnTransportRemoved() {
  removed_.store(true);
  Queue({WPD_EVENT_DEVICE_REMOVED, std::nullopt});
}

void DeviceConnection::Queue(Notice notice) {
  std::weak_ptr<DeviceConnection> weak = weak_from_this();
  delivery_.Post([weak, notice = std::move(notice)] {
    if (auto self = weak.lock()) self->Deliver(notice);
  });
}

void DeviceConnection::Deliver(const Notice& notice) {
  std::vector<uint64_t> ids;
  {
    std::lock_guard<std::mutex> guard(eventsMutex_);
    for (const Subscription& s : subscriptions_) ids.push_back(s.id);
  }
  for (uint64_t id : ids) {
    ComPtr<IPortableDeviceEventCallback> callback;
    {
      std::lock_guard<std::mutex> guard(eventsMutex_);
      for (const Subscription& s : subscriptions_) {
        if (s.id == id) callback = s.callback;
      }
      if (!callback || closed_.load()) continue;  // withdrawn meanwhile
      delivering_ = id;
    }
    ComPtr<IPortableDeviceValues> parameters = EventParameters(notice);
    if (parameters) callback->OnEvent(parameters.Get());
    {
      std::lock_guard<std::mutex> guard(eventsMutex_);
      delivering_ = 0;
    }
    deliveryDone_.notify_all();
  }
}

ComPtr<IPortableDeviceValues> DeviceConnection::EventParameters(const Notice& notice) const {
  ComPtr<IPortableDeviceValues> values = NewValues();
  if (!values) return {};
  if (FAILED(values->SetGuidValue(WPD_EVENT_PARAMETER_EVENT_ID, notice.eventId)) ||
      FAILED(values->SetStringValue(WPD_EVENT_PARAMETER_PNP_DEVICE_ID, wideDeviceId_.c_str()))) {
    return {};
  }
  if (notice.ptpEvent) {
    std::vector<uint32_t> codeAndParams{notice.ptpEvent->code};
    codeAndParams.insert(codeAndParams.end(), notice.ptpEvent->params.begin(), notice.ptpEvent->params.end());
    ComPtr<IPortableDevicePropVariantCollection> params = NewUInt32Collection(codeAndParams);
    if (!params || FAILED(values->SetIPortableDevicePropVariantCollectionValue(WPD_PROPERTY_MTP_EXT_EVENT_PARAMS,
                                                                               params.Get()))) {
      return {};
    }
  }
  return values;
}

}  // namespace lumacord::transport
