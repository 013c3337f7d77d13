/// \file
/// The packed records that cross the library boundary.
///
/// Hosts and the managed layer read and write these records at fixed offsets,
/// so each is declared with 1-byte packing and checked field by field. All
/// integers are little-endian, as the host stores them. Text fields are
/// fixed-width narrow (UTF-8) byte arrays that end with a NUL inside their
/// width.
///
/// The header is valid C (C11) as well as C++, so that the flat C interface
/// (lumacord_c.h) and other languages' bindings share these very records; the
/// fields are written in fixed-width types (WORD is uint16_t, DWORD uint32_t,
/// BYTE uint8_t, INT int32_t, CHAR char, ULONGLONG uint64_t).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include "lumacord/platform/Types.h"
/// Checks a record's layout at compile time (C++ and C11).
#define LUMACORD_LAYOUT_CHECK(condition) static_assert(condition)
#else
#define LUMACORD_LAYOUT_CHECK(condition) _Static_assert(condition, "packed record layout")
#endif

#pragma pack(push, 1)

/// Exposure settings and power and media state, filled by
/// CameraManager::GetExposureInfo.
typedef struct _STRUCT_EXPOSURE_INFO {
  uint16_t wExposureMode;      ///< ExposureProgramMode (0x500E): a CAMERA_EXPOSURE_MODE_ code (lumacord/CameraCodes.h)
  uint16_t wFNumber;           ///< FNumber (0x5007): the f-number in hundredths (560 is f/5.6)
  uint32_t dwIsoValue;         ///< ISO speed (800 is ISO 800); 0xFFFFFFFF or 0xFFFF automatic
  uint16_t wShutterSpeedNum;   ///< shutter speed in seconds, Num / Den (1 / 250 is 1/250 s, 30 / 1 is 30 s); both 0xFFFF for bulb
  uint16_t wShutterSpeedDen;   ///< shutter speed denominator; 0xFFFF for bulb (CAMERA_SHUTTER_SPEED_BULB)
  uint16_t wWhiteBalanceMode;  ///< WhiteBalance (0x5005): a CAMERA_WHITE_BALANCE_ code (lumacord/CameraCodes.h)
  uint16_t wBias;              ///< ExposureBiasCompensation (0x5010): signed thousandths of an EV, as raw 16 bits (read as int16_t: 0xFD65 is -667, -2/3 EV)
  uint8_t wBatteryLevel;       ///< battery level, percent (0 to 100)
  int32_t bExternalDCIN;       ///< 1 = external power connected, else 0
  int32_t nRemaining;          ///< exposures remaining
  uint8_t wRecordingMedia;     ///< 0 = memory card, 1 = camera SDRAM
} STRUCT_EXPOSURE_INFO;

/// The first 27 bytes of a card's StorageInfo dataset.
typedef struct _STRUCT_STORAGE_INFO {
  uint16_t wStorageType;  ///< StorageType (fixed or removable ROM or RAM)
  uint16_t wFilesystemType;  ///< FilesystemType (generic flat, generic hierarchical, DCF)
  uint16_t wAccessCapability;  ///< AccessCapability (0 read-write, 1 read-only, 2 read-only with delete)
  uint64_t ulMaxCapacity;  ///< MaxCapacity in bytes
  uint64_t ulFreeSpaceInBytes;  ///< FreeSpaceInBytes
  uint32_t dwFreeSpaceInImages;  ///< FreeSpaceInImages (0xFFFFFFFF when the camera does not say)
  uint8_t byStorageDescriptionLength;  ///< character count opening the StorageDescription string
} STRUCT_STORAGE_INFO;

// Number of paired-device entries a profile record holds.
#ifdef __cplusplus
/// Number of paired-device entries a profile record holds.
constexpr int WS_MAX_PAIRED_DEVICES = 5;
#else
enum { WS_MAX_PAIRED_DEVICES = 5 };
#endif

/// One device paired with the camera's wireless function.
typedef struct _STRUCT_WS_PAIR {
  uint8_t byDeviceID[16];  ///< opaque bytes
  char strFriendlyName[128];  ///< the paired device's name, NUL-terminated
} STRUCT_WS_PAIR;

/// One wireless-network profile. The secrets (strWvLanEncryptionKey,
/// strFtpPassword) are plain fields and are never logged.
typedef struct _STRUCT_WS_PROFILE {
  uint16_t wDatasetVersion;  ///< version of the profile dataset
  char strProfileName[128];  ///< profile name
  char strCreatedDate[16];  ///< creation date as the camera writes it
  char strModifiedDate[16];  ///< last modification date as the camera writes it
  uint8_t bProfileType;  ///< profile type
  uint8_t bCurrentMode;  ///< current mode
  uint8_t bInterface;  ///< network interface
  uint32_t dwIpAddress;  ///< IP address
  uint8_t bSubnetMaskLen;  ///< subnet mask length in bits
  uint32_t dwGatewayIpAddr;  ///< gateway IP address
  uint32_t dwDnsIpAddr;  ///< DNS server IP address
  uint8_t bTcpIpFlag;  ///< TCP/IP flags
  uint8_t bWvLanMode;  ///< wireless LAN mode
  uint8_t bWvLanChannel;  ///< wireless LAN channel
  uint8_t bWvLanSpec;  ///< wireless LAN standard
  char strWvSSID[128];  ///< network name (SSID)
  uint8_t bWvLanAuthType;  ///< authentication type
  uint8_t bWvLanEncryptionMode;  ///< encryption mode
  char strWvLanEncryptionKey[256];  ///< encryption key (a secret: never logged)
  uint8_t bWvLanKeyIndex;  ///< index of the encryption key in use
  char strFtpServerName[256];  ///< FTP server name
  char strFtpServerPath[256];  ///< folder on the FTP server
  uint16_t wFtpPort;  ///< FTP port
  char strFtpUserId[256];  ///< FTP user name
  char strFtpPassword[256];  ///< FTP password (a secret: never logged)
  uint8_t bFtpFlag;  ///< FTP flags
  char strFtpProxyServername[256];  ///< FTP proxy server name
  uint16_t wFtpProxyPort;  ///< FTP proxy port
  uint32_t dwPaireLength;  ///< paired devices the camera reported (may exceed WS_MAX_PAIRED_DEVICES)
  STRUCT_WS_PAIR pPairedDict[WS_MAX_PAIRED_DEVICES];  ///< the first WS_MAX_PAIRED_DEVICES paired devices
} STRUCT_WS_PROFILE;

/// The camera's wireless responder configuration.
typedef struct _STRUCT_WS_RESPONDER_CFG {
  uint16_t wDatabaseVersion;  ///< version of the configuration dataset
  uint32_t dwNumProfiles;  ///< number of profiles stored
  uint32_t dwMaxNumProfiles;  ///< number of profiles the camera can store
  uint32_t dwActiveProfileIndex;  ///< index of the active profile
  uint8_t byDeviceID[16];  ///< the camera's device ID (opaque bytes)
  char strFriendlyName[128];  ///< the camera's friendly name
} STRUCT_WS_RESPONDER_CFG;

/// The first 42 bytes of a live-view object's header (a member of every
/// CameraDevice). The library does not
/// interpret them; the names follow the managed mirror.
typedef struct _STRUCT_LIVEVIEW_DISPINFO {
  uint16_t wJpgHorzSize;  ///< frame width in pixels
  uint16_t wJpgVertSize;  ///< frame height in pixels
  uint16_t wTotalHorzSize;  ///< total horizontal size
  uint16_t wTotalVertSize;  ///< total vertical size
  uint16_t wDispHorzSize;  ///< displayed area's width
  uint16_t wDispVertSize;  ///< displayed area's height
  uint16_t wDispCenterHorzSize;  ///< displayed area's horizontal centre
  uint16_t wDispCenterVertSize;  ///< displayed area's vertical centre
  uint16_t wAfHorzSize;  ///< focus area's width
  uint16_t wAfVertSize;  ///< focus area's height
  uint16_t wAfCenterHorzSize;  ///< focus area's horizontal centre
  uint16_t wAfCenterVertSize;  ///< focus area's vertical centre
  uint8_t byAfDrivePermission;  ///< whether the focus drive is permitted
  uint8_t byReserved[17];  ///< reserved bytes
} STRUCT_LIVEVIEW_DISPINFO;

#pragma pack(pop)

///@{
/// The layouts are part of the library's interface.
LUMACORD_LAYOUT_CHECK(sizeof(STRUCT_EXPOSURE_INFO) == 26);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_EXPOSURE_INFO, wExposureMode) == 0);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_EXPOSURE_INFO, wFNumber) == 2);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_EXPOSURE_INFO, dwIsoValue) == 4);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_EXPOSURE_INFO, wShutterSpeedNum) == 8);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_EXPOSURE_INFO, wShutterSpeedDen) == 10);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_EXPOSURE_INFO, wWhiteBalanceMode) == 12);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_EXPOSURE_INFO, wBias) == 14);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_EXPOSURE_INFO, wBatteryLevel) == 16);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_EXPOSURE_INFO, bExternalDCIN) == 17);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_EXPOSURE_INFO, nRemaining) == 21);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_EXPOSURE_INFO, wRecordingMedia) == 25);
///@}

LUMACORD_LAYOUT_CHECK(sizeof(STRUCT_STORAGE_INFO) == 27);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_STORAGE_INFO, wStorageType) == 0);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_STORAGE_INFO, wFilesystemType) == 2);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_STORAGE_INFO, wAccessCapability) == 4);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_STORAGE_INFO, ulMaxCapacity) == 6);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_STORAGE_INFO, ulFreeSpaceInBytes) == 14);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_STORAGE_INFO, dwFreeSpaceInImages) == 22);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_STORAGE_INFO, byStorageDescriptionLength) == 26);

LUMACORD_LAYOUT_CHECK(sizeof(STRUCT_WS_PAIR) == 144);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PAIR, byDeviceID) == 0);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PAIR, strFriendlyName) == 16);

LUMACORD_LAYOUT_CHECK(sizeof(STRUCT_WS_PROFILE) == 2578);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, wDatasetVersion) == 0);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, strProfileName) == 2);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, strCreatedDate) == 130);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, strModifiedDate) == 146);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, bProfileType) == 162);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, bCurrentMode) == 163);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, bInterface) == 164);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, dwIpAddress) == 165);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, bSubnetMaskLen) == 169);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, dwGatewayIpAddr) == 170);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, dwDnsIpAddr) == 174);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, bTcpIpFlag) == 178);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, bWvLanMode) == 179);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, bWvLanChannel) == 180);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, bWvLanSpec) == 181);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, strWvSSID) == 182);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, bWvLanAuthType) == 310);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, bWvLanEncryptionMode) == 311);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, strWvLanEncryptionKey) == 312);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, bWvLanKeyIndex) == 568);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, strFtpServerName) == 569);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, strFtpServerPath) == 825);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, wFtpPort) == 1081);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, strFtpUserId) == 1083);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, strFtpPassword) == 1339);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, bFtpFlag) == 1595);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, strFtpProxyServername) == 1596);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, wFtpProxyPort) == 1852);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, dwPaireLength) == 1854);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, pPairedDict) == 1858);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, pPairedDict[1]) == 1858 + 144);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, pPairedDict[0].strFriendlyName) == 1874);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_PROFILE, pPairedDict[4].strFriendlyName) == 1874 + 144 * 4);

LUMACORD_LAYOUT_CHECK(sizeof(STRUCT_WS_RESPONDER_CFG) == 158);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_RESPONDER_CFG, wDatabaseVersion) == 0);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_RESPONDER_CFG, dwNumProfiles) == 2);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_RESPONDER_CFG, dwMaxNumProfiles) == 6);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_RESPONDER_CFG, dwActiveProfileIndex) == 10);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_RESPONDER_CFG, byDeviceID) == 14);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_WS_RESPONDER_CFG, strFriendlyName) == 30);

LUMACORD_LAYOUT_CHECK(sizeof(STRUCT_LIVEVIEW_DISPINFO) == 42);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_LIVEVIEW_DISPINFO, wJpgHorzSize) == 0);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_LIVEVIEW_DISPINFO, wAfCenterVertSize) == 22);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_LIVEVIEW_DISPINFO, byAfDrivePermission) == 24);
LUMACORD_LAYOUT_CHECK(offsetof(STRUCT_LIVEVIEW_DISPINFO, byReserved) == 25);
