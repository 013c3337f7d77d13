// The vendor extension's camera operations: camera mode, the event list,
// readiness, capture to the active medium, and live view.
#include <algorithm>

#include "sim/CameraState.h"
#include "sim/Content.h"

namespace lumacord::sim {
namespace {

namespace rc = ptp::rc;

// The refusal for a live-view request in a state that does not allow it
// (prohibited, or live view not running).
constexpr uint16_t kLiveViewRefused = rc::AccessDenied;

// Entries one event-list dataset carries at most; the rest wait for the next
// request, so a dataset never exceeds the 1024 bytes the library offers.
constexpr size_t kMaxEventListEntries = 170;

uint16_t ChangeCameraMode(State& s, Tx& tx) {
  if (tx.request.params.empty()) return rc::ParameterNotSupported;
  if (tx.Param(0) > 1) return rc::InvalidParameter;
  s.cameraMode = tx.Param(0);
  return rc::OK;
}

uint16_t GetEventList(State& s, Tx& tx) {
  ptp::EventList list;
  while (!s.eventList.empty() && list.entries.size() < kMaxEventListEntries) {
    list.entries.push_back(s.eventList.front());
    s.eventList.pop_front();
  }
  ptp::ByteWriter writer;
  ptp::Encode(writer, list);
  tx.dataOut = writer.Take();
  return rc::OK;
}

uint16_t DeviceReady(State& s, Tx&) {
  if (s.busyPolls > 0) {
    --s.busyPolls;
    return rc::DeviceBusy;
  }
  return Clock::now() < s.busyUntil ? rc::DeviceBusy : rc::OK;
}

uint16_t CaptureInMedia(State& s, Tx& tx) {
  std::vector<uint32_t> handles;
  return CaptureLocked(s, tx.events, handles);
}

uint16_t StartLiveView(State& s, Tx&) {
  if (PropertyOr(s, ptp::PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION, 0) != 0) return kLiveViewRefused;
  if (!s.liveView) {
    s.liveView = true;
    StartBusy(s, s.busyAfterLiveView);
  }
  return rc::OK;
}

uint16_t EndLiveView(State& s, Tx&) {
  s.liveView = false;
  return rc::OK;
}

uint16_t GetLiveViewImage(State& s, Tx& tx) {
  if (!s.liveView) return kLiveViewRefused;
  const uint32_t frame = ++s.liveViewFrames;
  const auto w = static_cast<uint16_t>(std::min<uint32_t>(s.liveViewWidth, 0xFFFF));
  const auto h = static_cast<uint16_t>(std::min<uint32_t>(s.liveViewHeight, 0xFFFF));
  ptp::LiveViewHeader header;
  header.jpgWidth = w, header.jpgHeight = h;
  header.totalWidth = 6000, header.totalHeight = 4000;
  header.displayWidth = w, header.displayHeight = h;
  header.displayCenterX = w / 2, header.displayCenterY = h / 2;
  header.afWidth = w / 8, header.afHeight = h / 8;
  // The AF frame wanders across the middle row with the frames.
  header.afCenterX = static_cast<uint16_t>(w / 8 + (frame * 4) % std::max<uint32_t>(1, w - w / 4));
  header.afCenterY = h / 2;
  header.afDrivePermission = 1;
  ptp::ByteWriter writer;
  ptp::Encode(writer, header);
  writer.WriteBytes(MakeTestJpeg(s.liveViewWidth, s.liveViewHeight, frame, frame, 70));
  writer.WriteZeros(s.liveViewPadding);
  tx.dataOut = writer.Take();
  return rc::OK;
}

}  // namespace

void AddVendorOperations(HandlerTable& t) {
  t[ptp::PTP_OC_CHANGE_CAMERA_MODE] = ChangeCameraMode;
  t[ptp::PTP_OC_GET_EVENT_LIST] = GetEventList;
  t[ptp::PTP_OC_DEVICE_READY] = DeviceReady;
  t[ptp::PTP_OC_CAPTURE_IN_MEDIA] = CaptureInMedia;
  t[ptp::PTP_OC_START_LIVE_VIEW] = StartLiveView;
  t[ptp::PTP_OC_END_LIVE_VIEW] = EndLiveView;
  t[ptp::PTP_OC_GET_LIVE_VIEW_IMAGE] = GetLiveViewImage;
}

}  // namespace lumacord::sim
