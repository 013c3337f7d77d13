// The records that cross to .NET hosts. Each mirrors a packed native record
// of lumacord/CameraTypes.h; CameraManagerW converts them field by field
// (NativeRecords), so the layout declared here is descriptive only.
using System;
using System.Runtime.InteropServices;

namespace Orvanta.Lumacord
{
    // One card's storage information (STRUCT_STORAGE_INFO).
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public struct MSTRUCT_STORAGE_INFO
    {
        public UInt16 wStorageType;
        public UInt16 wFilesystemType;
        public UInt16 wAccessCapability;
        public UInt64 ulMaxCapacity;
        public UInt64 ulFreeSpaceInBytes;
        public UInt32 dwFreeSpaceInImages;
    }

    // The live-view display information (STRUCT_LIVEVIEW_DISPINFO). No
    // member of CameraManagerW takes or returns it.
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public struct MSTRUCT_LIVEVIEW_DISPINFO
    {
        public UInt16 wJpgHorzSize;
        public UInt16 wJpgVertSize;
        public UInt16 wTotalHorzSize;
        public UInt16 wTotalVertSize;
        public UInt16 wDispHorzSize;
        public UInt16 wDispVertSize;
        public UInt16 wDispCenterHorzSize;
        public UInt16 wDispCenterVertSize;
        public UInt16 wAfHorzSize;
        public UInt16 wAfVertSize;
        public UInt16 wAfCenterHorzSize;
        public UInt16 wAfCenterVertSize;
        public Byte byAfDrivePermission;
    }

    // Exposure settings and power and media state (_STRUCT_EXPOSURE_INFO).
    // The order differs from the native record's: there, battery level is a
    // byte, external power a 32-bit flag and recording media a byte, with the
    // remaining exposures between the last two.
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public struct MSTRUCT_EXPOSURE_INFO
    {
        public UInt16 wExposureMode;
        public UInt16 wFNumber;
        public UInt32 dwIsoValue;
        public UInt16 wShutterSpeedNum;
        public UInt16 wShutterSpeedDen;
        public UInt16 wWhiteBalanceMode;
        public UInt16 wBias;
        public Int32 nRemaining;
        public UInt16 wBatteryLevel;
        public Boolean bExternalDCIN;
        public UInt16 wRecordingMedia;
    }

    // The camera's wireless responder configuration (STRUCT_WS_RESPONDER_CFG).
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public struct MSTRUCT_WS_RESPONDER_CFG
    {
        public UInt16 wDatabaseVersion;
        public UInt32 dwNumProfiles;
        public UInt32 dwMaxNumProfiles;
        public UInt32 dwActiveProfileIndex;
        public Byte[] byDeviceID;  // 16 bytes when the library made it
        public String strFriendlyName;
    }

    // One paired device (STRUCT_WS_PAIR).
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public struct MSTRUCT_WS_PAIR
    {
        public Byte[] byDeviceID;  // 16 bytes when the library made it; at most 16 are sent
        public String strFriendlyName;
    }

    // One wireless-network profile (STRUCT_WS_PROFILE). strWvLanEncryptionKey
    // and strFtpPassword are secrets: the library only copies them.
    // pPairedDict holds boxed MSTRUCT_WS_PAIR values; at most five are sent,
    // while dwPaireLength is sent as it stands.
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public struct MSTRUCT_WS_PROFILE
    {
        public UInt16 wDatasetVersion;
        public String strProfileName;
        public String strCreatedDate;
        public String strModifiedDate;
        public Byte bProfileType;
        public Byte bCurrentMode;
        public Byte bInterface;
        public UInt32 dwIpAddress;
        public Byte bSubnetMaskLen;
        public UInt32 dwGatewayIpAddr;
        public UInt32 dwDnsIpAddr;
        public Byte bTcpIpFlag;
        public Byte bWvLanMode;
        public Byte bWvLanChannel;
        public Byte bWvLanSpec;
        public String strWvSSID;
        public Byte bWvLanAuthType;
        public Byte bWvLanEncryptionMode;
        public String strWvLanEncryptionKey;
        public Byte bWvLanKeyIndex;
        public String strFtpServerName;
        public String strFtpServerPath;
        public UInt16 wFtpPort;
        public String strFtpUserId;
        public String strFtpPassword;
        public Byte bFtpFlag;
        public String strFtpProxyServername;
        public UInt16 wFtpProxyPort;
        public UInt32 dwPaireLength;
        public ValueType[] pPairedDict;
    }
}
