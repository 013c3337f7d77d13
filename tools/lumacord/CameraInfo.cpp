#include "CameraInfo.h"

#include "Describe.h"

namespace lumacord::cli {
namespace {

constexpr DWORD kSlot1StorageId = 0x00010001;
constexpr DWORD kSlot2StorageId = 0x00020001;

int SlotOf(DWORD storageId) {
  return storageId == kSlot1StorageId ? 1 : storageId == kSlot2StorageId ? 2 : 0;
}

}  // namespace

CameraInfo ReadCameraInfo(Session& session, const CameraRef& camera) {
  CameraManager& manager = session.Manager();
  const char* id = camera.id.c_str();
  CameraInfo info;
  info.camera = camera;
  // The cards first: the exposure information reads the storage too (for
  // the shots remaining), and a storage the camera cannot describe is named
  // as the card step's failure, not the exposure step's.
  STRUCT_STORAGE_INFO first{}, second{};
  if (manager.GetStorageInfo(id, &first, &second)) {
    // The storage IDs of the refresh that just ended, in the same order as
    // its records; nothing else refreshes them before the next command.
    std::vector<DWORD> ids;
    if (CameraDevice* device = session.Device(camera)) {
      const CDWordArray& storageIds = device->GetStorageIdArray();
      for (INT_PTR i = 0; i < storageIds.GetSize(); ++i) ids.push_back(storageIds[i]);
    }
    info.cards.push_back({ids.size() >= 1 ? SlotOf(ids[0]) : 0, first});
    if (ids.size() == 2) info.cards.push_back({SlotOf(ids[1]), second});
  } else if (CameraDevice* device = session.Device(camera); device == nullptr || device->GetErrorCode() != 0) {
    session.Fail(camera, "reading the card information");
  }
  // Otherwise the camera lists no card.
  if (!manager.GetExposureInfo(id, &info.exposure)) session.Fail(camera, "reading the exposure information");

  CString comment;
  if (!manager.GetImageComment(id, &comment)) session.Fail(camera, "reading the image comment");
  info.comment = comment.str();
  return info;
}

Json CameraJson(const CameraRef& camera) {
  return {{"id", camera.id}, {"model", camera.model}, {"name", camera.name}};
}

Json CameraInfoJson(const CameraInfo& info) {
  const STRUCT_EXPOSURE_INFO e = info.exposure;  // a copy: the record is packed
  Json cards = Json::array();
  for (const CardInfo& card : info.cards) {
    const STRUCT_STORAGE_INFO r = card.record;
    Json json;
    if (card.slot != 0) json["slot"] = card.slot;
    json["type"] = StorageTypeText(r.wStorageType);
    json["access"] = AccessText(r.wAccessCapability);
    json["capacityBytes"] = Plain(r.ulMaxCapacity);
    json["freeBytes"] = Plain(r.ulFreeSpaceInBytes);
    json["freeImages"] = Plain(r.dwFreeSpaceInImages);
    cards.push_back(std::move(json));
  }
  return {
      {"camera", CameraJson(info.camera)},
      {"exposure",
       {{"mode", ExposureModeText(e.wExposureMode)},
        {"modeCode", Plain(e.wExposureMode)},
        {"shutterSpeed", ShutterSpeedText(e.wShutterSpeedNum, e.wShutterSpeedDen)},
        {"shutterSpeedFraction", {Plain(e.wShutterSpeedNum), Plain(e.wShutterSpeedDen)}},
        {"fNumber", FNumberText(e.wFNumber)},
        {"fNumberHundredths", Plain(e.wFNumber)},
        {"iso", Plain(e.dwIsoValue)},
        {"whiteBalance", WhiteBalanceText(e.wWhiteBalanceMode)},
        {"whiteBalanceCode", Plain(e.wWhiteBalanceMode)},
        {"bias", BiasText(e.wBias)},
        {"biasThousandths", static_cast<int16_t>(e.wBias)}}},
      {"power", {{"batteryLevel", Plain(e.wBatteryLevel)}, {"externalPower", e.bExternalDCIN != 0}}},
      {"shotsRemaining", Plain(e.nRemaining)},
      {"cards", std::move(cards)},
      {"imageComment", info.comment},
      {"recordingMedium", RecordingMediumName(e.wRecordingMedia)},
  };
}

std::vector<std::string> CameraInfoLines(const CameraInfo& info, const std::string& indent) {
  const STRUCT_EXPOSURE_INFO e = info.exposure;
  std::vector<std::string> lines;
  auto add = [&](const std::string& label, const std::string& value) {
    std::string padded = label + ":";
    padded.resize(std::max<size_t>(padded.size() + 1, 18), ' ');
    lines.push_back(indent + padded + value);
  };
  add("camera", info.camera.id + "  " + info.camera.model + "  (" + info.camera.name + ")");
  add("exposure", ShutterSpeedText(e.wShutterSpeedNum, e.wShutterSpeedDen) + "  " + FNumberText(e.wFNumber) +
                      "  ISO " + std::to_string(e.dwIsoValue) + "  " + BiasText(e.wBias));
  add("exposure mode", ExposureModeText(e.wExposureMode));
  add("white balance", WhiteBalanceText(e.wWhiteBalanceMode));
  add("battery", std::to_string(e.wBatteryLevel) + "%" +
                     (e.bExternalDCIN != 0 ? ", on external power" : ", no external power"));
  add("shots remaining", std::to_string(e.nRemaining));
  if (info.cards.empty()) add("cards", "none");
  for (size_t i = 0; i < info.cards.size(); ++i) {
    const CardInfo& card = info.cards[i];
    const STRUCT_STORAGE_INFO r = card.record;
    const std::string label = card.slot != 0 ? "card in slot " + std::to_string(card.slot) : "card " + std::to_string(i + 1);
    add(label, BytesText(r.ulFreeSpaceInBytes) + " free of " + BytesText(r.ulMaxCapacity) + ", room for " +
                   std::to_string(r.dwFreeSpaceInImages) + " images (" + AccessText(r.wAccessCapability) + ")");
  }
  add("image comment", info.comment.empty() ? "(none)" : "\"" + info.comment + "\"");
  add("recording medium", RecordingMediumText(e.wRecordingMedia));
  return lines;
}

}  // namespace lumacord::cli
