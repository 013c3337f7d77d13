// Storage information: the storage IDs of the card slots and one
// STRUCT_STORAGE_INFO record per card. Device thread.
#include <cstring>
#include <new>

#include "device/DeviceRecords.h"
#include "device/StorageRecords.h"
#include "lumacord/CameraDevice.h"
#include "transport/ptp/PtpCodes.h"

namespace {
// A count and up to three storage IDs.
constexpr UINT kStorageIdsBufferSize = 16;
// A StorageInfo dataset with short description and label.
constexpr UINT kStorageInfoBufferSize = 91;
}  // namespace

int CameraDevice::GetStorageID() {
  m_arrStorageIDs.RemoveAll();
  BYTE buffer[kStorageIdsBufferSize] = {};
  UINT received = 0;
  WORD response = 0;
  if (!ExecutePtpCommandInData(lumacord::ptp::oc::GetStorageIDs, nullptr, 0, buffer, sizeof buffer, &received,
                               &response)) {
    return 0;
  }
  // Only what arrived is read: a count promising more IDs than were sent
  // yields the ones that are there.
  lumacord::device::DecodeStorageIds(buffer, received, m_arrStorageIDs);
  return 1;
}

void CameraDevice::ReleaseDeviceInfos() {
  for (INT_PTR i = 0; i < m_arrStorageInfos.GetSize(); ++i) {
    delete static_cast<STRUCT_STORAGE_INFO*>(m_arrStorageInfos[i]);
  }
  m_arrStorageInfos.RemoveAll();
}

int CameraDevice::GetStorageInfo() {
  ReleaseDeviceInfos();
  if (!GetStorageID()) return 0;
  int result = 1;
  BYTE buffer[kStorageInfoBufferSize];
  for (INT_PTR i = 0; i < m_arrStorageIDs.GetSize(); ++i) {
    const DWORD id = m_arrStorageIDs[i];
    if (id != STORAGE_ID_SLOT1 && id != STORAGE_ID_SLOT2) {
      m_arrStorageInfos.Add(nullptr);
      continue;
    }
    std::memset(buffer, 0, sizeof buffer);
    UINT param = id;
    UINT received = 0;
    WORD response = 0;
    STRUCT_STORAGE_INFO* info = nullptr;
    if (ExecutePtpCommandInData(lumacord::ptp::oc::GetStorageInfo, &param, 1, buffer, sizeof buffer, &received,
                                &response)) {
      info = new (std::nothrow) STRUCT_STORAGE_INFO;
      // A short dataset leaves zeros behind it.
      if (info != nullptr) lumacord::device::DecodeStorageInfoRecord(buffer, received, *info);
    }
    if (info == nullptr) {
      // The first storage that could not be read is what fails the command.
      LatchFailure();
      result = 0;
    }
    m_arrStorageInfos.Add(info);
  }
  return result;
}
