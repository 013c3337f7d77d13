// The packed records that cross the library boundary.
//
// Hosts and the managed layer read and write these records at fixed offsets,
// so each is declared with 1-byte packing and checked field by field. All
// integers are little-endian, as the host stores them. Text fields are
// fixed-width narrow (UTF-8) byte arrays that end with a NUL inside their
// width.
#pragma once

#include <cstddef>

#include "lumacord/platform/Types.h"

#pragma pack(push, 1)

// Exposure settings and power and media state, filled by
// CameraManager::GetExposureInfo.
typedef struct _STRUCT_EXPOSURE_INFO {
  WORD wExposureMode;       // ExposureProgramMode (0x500E)
  WORD wFNumber;            // FNumber (0x5007)
  DWORD dwIsoValue;         // ISO sensitivity
  WORD wShutterSpeedNum;    // shutter speed numerator
  WORD wShutterSpeedDen;    // shutter speed denominator
  WORD wWhiteBalanceMode;   // WhiteBalance (0x5005)
  WORD wBias;               // ExposureBiasCompensation (0x5010), raw 16 bits
  BYTE wBatteryLevel;       // battery level
  INT bExternalDCIN;        // 1 = external power connected, else 0
  INT nRemaining;           // exposures remaining
  BYTE wRecordingMedia;     // 0 = memory card, 1 = camera SDRAM
} STRUCT_EXPOSURE_INFO;

// The first 27 bytes of a card's StorageInfo dataset.
typedef struct _STRUCT_STORAGE_INFO {
  WORD wStorageType;
  WORD wFilesystemType;
  WORD wAccessCapability;
  ULONGLONG ulMaxCapacity;
  ULONGLONG ulFreeSpaceInBytes;
  DWORD dwFreeSpaceInImages;
  BYTE byStorageDescriptionLength;  // character count opening the StorageDescription string
} STRUCT_STORAGE_INFO;

// Number of paired-device entries a profile record holds.
constexpr int WS_MAX_PAIRED_DEVICES = 5;

// One device paired with the camera's wireless function.
typedef struct _STRUCT_WS_PAIR {
  BYTE byDeviceID[16];       // opaque bytes
  CHAR strFriendlyName[128];
} STRUCT_WS_PAIR;

// One wireless-network profile. The secrets (strWvLanEncryptionKey,
// strFtpPassword) are plain fields and are never logged.
typedef struct _STRUCT_WS_PROFILE {
  WORD wDatasetVersion;
  CHAR strProfileName[128];
  CHAR strCreatedDate[16];
  CHAR strModifiedDate[16];
  BYTE bProfileType;
  BYTE bCurrentMode;
  BYTE bInterface;
  DWORD dwIpAddress;
  BYTE bSubnetMaskLen;
  DWORD dwGatewayIpAddr;
  DWORD dwDnsIpAddr;
  BYTE bTcpIpFlag;
  BYTE bWvLanMode;
  BYTE bWvLanChannel;
  BYTE bWvLanSpec;
  CHAR strWvSSID[128];
  BYTE bWvLanAuthType;
  BYTE bWvLanEncryptionMode;
  CHAR strWvLanEncryptionKey[256];
  BYTE bWvLanKeyIndex;
  CHAR strFtpServerName[256];
  CHAR strFtpServerPath[256];
  WORD wFtpPort;
  CHAR strFtpUserId[256];
  CHAR strFtpPassword[256];
  BYTE bFtpFlag;
  CHAR strFtpProxyServername[256];
  WORD wFtpProxyPort;
  DWORD dwPaireLength;  // paired devices the camera reported (may exceed WS_MAX_PAIRED_DEVICES)
  STRUCT_WS_PAIR pPairedDict[WS_MAX_PAIRED_DEVICES];
} STRUCT_WS_PROFILE;

// The camera's wireless responder configuration.
typedef struct _STRUCT_WS_RESPONDER_CFG {
  WORD wDatabaseVersion;
  DWORD dwNumProfiles;
  DWORD dwMaxNumProfiles;
  DWORD dwActiveProfileIndex;
  BYTE byDeviceID[16];
  CHAR strFriendlyName[128];
} STRUCT_WS_RESPONDER_CFG;

// The first 42 bytes of a live-view object's header (a member of every
// CameraDevice). The library does not
// interpret them; the names follow the managed mirror.
typedef struct _STRUCT_LIVEVIEW_DISPINFO {
  WORD wJpgHorzSize;
  WORD wJpgVertSize;
  WORD wTotalHorzSize;
  WORD wTotalVertSize;
  WORD wDispHorzSize;
  WORD wDispVertSize;
  WORD wDispCenterHorzSize;
  WORD wDispCenterVertSize;
  WORD wAfHorzSize;
  WORD wAfVertSize;
  WORD wAfCenterHorzSize;
  WORD wAfCenterVertSize;
  BYTE byAfDrivePermission;
  BYTE byReserved[17];
} STRUCT_LIVEVIEW_DISPINFO;

#pragma pack(pop)

// The layouts are part of the library's interface.
static_assert(sizeof(STRUCT_EXPOSURE_INFO) == 26);
static_assert(offsetof(STRUCT_EXPOSURE_INFO, wExposureMode) == 0);
static_assert(offsetof(STRUCT_EXPOSURE_INFO, wFNumber) == 2);
static_assert(offsetof(STRUCT_EXPOSURE_INFO, dwIsoValue) == 4);
static_assert(offsetof(STRUCT_EXPOSURE_INFO, wShutterSpeedNum) == 8);
static_assert(offsetof(STRUCT_EXPOSURE_INFO, wShutterSpeedDen) == 10);
static_assert(offsetof(STRUCT_EXPOSURE_INFO, wWhiteBalanceMode) == 12);
static_assert(offsetof(STRUCT_EXPOSURE_INFO, wBias) == 14);
static_assert(offsetof(STRUCT_EXPOSURE_INFO, wBatteryLevel) == 16);
static_assert(offsetof(STRUCT_EXPOSURE_INFO, bExternalDCIN) == 17);
static_assert(offsetof(STRUCT_EXPOSURE_INFO, nRemaining) == 21);
static_assert(offsetof(STRUCT_EXPOSURE_INFO, wRecordingMedia) == 25);

static_assert(sizeof(STRUCT_STORAGE_INFO) == 27);
static_assert(offsetof(STRUCT_STORAGE_INFO, wStorageType) == 0);
static_assert(offsetof(STRUCT_STORAGE_INFO, wFilesystemType) == 2);
static_assert(offsetof(STRUCT_STORAGE_INFO, wAccessCapability) == 4);
static_assert(offsetof(STRUCT_STORAGE_INFO, ulMaxCapacity) == 6);
static_assert(offsetof(STRUCT_STORAGE_INFO, ulFreeSpaceInBytes) == 14);
static_assert(offsetof(STRUCT_STORAGE_INFO, dwFreeSpaceInImages) == 22);
static_assert(offsetof(STRUCT_STORAGE_INFO, byStorageDescriptionLength) == 26);

static_assert(sizeof(STRUCT_WS_PAIR) == 144);
static_assert(offsetof(STRUCT_WS_PAIR, byDeviceID) == 0);
static_assert(offsetof(STRUCT_WS_PAIR, strFriendlyName) == 16);

static_assert(sizeof(STRUCT_WS_PROFILE) == 2578);
static_assert(offsetof(STRUCT_WS_PROFILE, wDatasetVersion) == 0);
static_assert(offsetof(STRUCT_WS_PROFILE, strProfileName) == 2);
static_assert(offsetof(STRUCT_WS_PROFILE, strCreatedDate) == 130);
static_assert(offsetof(STRUCT_WS_PROFILE, strModifiedDate) == 146);
static_assert(offsetof(STRUCT_WS_PROFILE, bProfileType) == 162);
static_assert(offsetof(STRUCT_WS_PROFILE, bCurrentMode) == 163);
static_assert(offsetof(STRUCT_WS_PROFILE, bInterface) == 164);
static_assert(offsetof(STRUCT_WS_PROFILE, dwIpAddress) == 165);
static_assert(offsetof(STRUCT_WS_PROFILE, bSubnetMaskLen) == 169);
static_assert(offsetof(STRUCT_WS_PROFILE, dwGatewayIpAddr) == 170);
static_assert(offsetof(STRUCT_WS_PROFILE, dwDnsIpAddr) == 174);
static_assert(offsetof(STRUCT_WS_PROFILE, bTcpIpFlag) == 178);
static_assert(offsetof(STRUCT_WS_PROFILE, bWvLanMode) == 179);
static_assert(offsetof(STRUCT_WS_PROFILE, bWvLanChannel) == 180);
static_assert(offsetof(STRUCT_WS_PROFILE, bWvLanSpec) == 181);
static_assert(offsetof(STRUCT_WS_PROFILE, strWvSSID) == 182);
static_assert(offsetof(STRUCT_WS_PROFILE, bWvLanAuthType) == 310);
static_assert(offsetof(STRUCT_WS_PROFILE, bWvLanEncryptionMode) == 311);
static_assert(offsetof(STRUCT_WS_PROFILE, strWvLanEncryptionKey) == 312);
static_assert(offsetof(STRUCT_WS_PROFILE, bWvLanKeyIndex) == 568);
static_assert(offsetof(STRUCT_WS_PROFILE, strFtpServerName) == 569);
static_assert(offsetof(STRUCT_WS_PROFILE, strFtpServerPath) == 825);
static_assert(offsetof(STRUCT_WS_PROFILE, wFtpPort) == 1081);
static_assert(offsetof(STRUCT_WS_PROFILE, strFtpUserId) == 1083);
static_assert(offsetof(STRUCT_WS_PROFILE, strFtpPassword) == 1339);
static_assert(offsetof(STRUCT_WS_PROFILE, bFtpFlag) == 1595);
static_assert(offsetof(STRUCT_WS_PROFILE, strFtpProxyServername) == 1596);
static_assert(offsetof(STRUCT_WS_PROFILE, wFtpProxyPort) == 1852);
static_assert(offsetof(STRUCT_WS_PROFILE, dwPaireLength) == 1854);
static_assert(offsetof(STRUCT_WS_PROFILE, pPairedDict) == 1858);
static_assert(offsetof(STRUCT_WS_PROFILE, pPairedDict[1]) == 1858 + 144);
static_assert(offsetof(STRUCT_WS_PROFILE, pPairedDict[0].strFriendlyName) == 1874);
static_assert(offsetof(STRUCT_WS_PROFILE, pPairedDict[4].strFriendlyName) == 1874 + 144 * 4);

static_assert(sizeof(STRUCT_WS_RESPONDER_CFG) == 158);
static_assert(offsetof(STRUCT_WS_RESPONDER_CFG, wDatabaseVersion) == 0);
static_assert(offsetof(STRUCT_WS_RESPONDER_CFG, dwNumProfiles) == 2);
static_assert(offsetof(STRUCT_WS_RESPONDER_CFG, dwMaxNumProfiles) == 6);
static_assert(offsetof(STRUCT_WS_RESPONDER_CFG, dwActiveProfileIndex) == 10);
static_assert(offsetof(STRUCT_WS_RESPONDER_CFG, byDeviceID) == 14);
static_assert(offsetof(STRUCT_WS_RESPONDER_CFG, strFriendlyName) == 30);

static_assert(sizeof(STRUCT_LIVEVIEW_DISPINFO) == 42);
static_assert(offsetof(STRUCT_LIVEVIEW_DISPINFO, wJpgHorzSize) == 0);
static_assert(offsetof(STRUCT_LIVEVIEW_DISPINFO, wAfCenterVertSize) == 22);
static_assert(offsetof(STRUCT_LIVEVIEW_DISPINFO, byAfDrivePermission) == 24);
static_assert(offsetof(STRUCT_LIVEVIEW_DISPINFO, byReserved) == 25);
