// The records that cross to .NET hosts. Each mirrors a packed native record
// of lumacord/CameraTypes.h; CameraManagerW converts them field by field
// (NativeRecords), so the layout declared here is descriptive only.
using System;
using System.Runtime.InteropServices;

namespace Orvanta.Lumacord
{
    /// <summary>
    /// One card's storage information (STRUCT_STORAGE_INFO).
    /// </summary>
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public struct MSTRUCT_STORAGE_INFO
    {
        /// <summary>StorageType.</summary>
        public UInt16 wStorageType;
        /// <summary>FilesystemType.</summary>
        public UInt16 wFilesystemType;
        /// <summary>AccessCapability (0 read-write, 1 read-only, 2 read-only with deletion).</summary>
        public UInt16 wAccessCapability;
        /// <summary>MaxCapacity in bytes.</summary>
        public UInt64 ulMaxCapacity;
        /// <summary>FreeSpaceInBytes.</summary>
        public UInt64 ulFreeSpaceInBytes;
        /// <summary>FreeSpaceInImages.</summary>
        public UInt32 dwFreeSpaceInImages;
    }

    /// <summary>
    /// The live-view display information (STRUCT_LIVEVIEW_DISPINFO). No
    /// member of CameraManagerW takes or returns it.
    /// </summary>
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public struct MSTRUCT_LIVEVIEW_DISPINFO
    {
        /// <summary>Frame width in pixels.</summary>
        public UInt16 wJpgHorzSize;
        /// <summary>Frame height in pixels.</summary>
        public UInt16 wJpgVertSize;
        /// <summary>Total horizontal size.</summary>
        public UInt16 wTotalHorzSize;
        /// <summary>Total vertical size.</summary>
        public UInt16 wTotalVertSize;
        /// <summary>Displayed area's width.</summary>
        public UInt16 wDispHorzSize;
        /// <summary>Displayed area's height.</summary>
        public UInt16 wDispVertSize;
        /// <summary>Displayed area's horizontal centre.</summary>
        public UInt16 wDispCenterHorzSize;
        /// <summary>Displayed area's vertical centre.</summary>
        public UInt16 wDispCenterVertSize;
        /// <summary>Focus area's width.</summary>
        public UInt16 wAfHorzSize;
        /// <summary>Focus area's height.</summary>
        public UInt16 wAfVertSize;
        /// <summary>Focus area's horizontal centre.</summary>
        public UInt16 wAfCenterHorzSize;
        /// <summary>Focus area's vertical centre.</summary>
        public UInt16 wAfCenterVertSize;
        /// <summary>Whether the focus drive is permitted.</summary>
        public Byte byAfDrivePermission;
    }

    /// <summary>
    /// Exposure settings and power and media state (_STRUCT_EXPOSURE_INFO).
    /// The order differs from the native record's: there, battery level is a
    /// byte, external power a 32-bit flag and recording media a byte, with the
    /// remaining exposures between the last two.
    /// </summary>
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public struct MSTRUCT_EXPOSURE_INFO
    {
        /// <summary>ExposureProgramMode (0x500E).</summary>
        public UInt16 wExposureMode;
        /// <summary>FNumber (0x5007).</summary>
        public UInt16 wFNumber;
        /// <summary>ISO sensitivity.</summary>
        public UInt32 dwIsoValue;
        /// <summary>Shutter speed numerator.</summary>
        public UInt16 wShutterSpeedNum;
        /// <summary>Shutter speed denominator.</summary>
        public UInt16 wShutterSpeedDen;
        /// <summary>WhiteBalance (0x5005).</summary>
        public UInt16 wWhiteBalanceMode;
        /// <summary>ExposureBiasCompensation (0x5010), the raw 16 bits.</summary>
        public UInt16 wBias;
        /// <summary>Exposures remaining.</summary>
        public Int32 nRemaining;
        /// <summary>Battery level.</summary>
        public UInt16 wBatteryLevel;
        /// <summary>True when external power is connected.</summary>
        public Boolean bExternalDCIN;
        /// <summary>0 memory card, 1 camera memory.</summary>
        public UInt16 wRecordingMedia;
    }

    /// <summary>
    /// The camera's wireless responder configuration (STRUCT_WS_RESPONDER_CFG).
    /// </summary>
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public struct MSTRUCT_WS_RESPONDER_CFG
    {
        /// <summary>Version of the configuration dataset.</summary>
        public UInt16 wDatabaseVersion;
        /// <summary>Number of profiles stored.</summary>
        public UInt32 dwNumProfiles;
        /// <summary>Number of profiles the camera can store.</summary>
        public UInt32 dwMaxNumProfiles;
        /// <summary>Index of the active profile.</summary>
        public UInt32 dwActiveProfileIndex;
        /// <summary>16 bytes when the library made it</summary>
        public Byte[] byDeviceID;
        /// <summary>The camera's friendly name.</summary>
        public String strFriendlyName;
    }

    /// <summary>
    /// One paired device (STRUCT_WS_PAIR).
    /// </summary>
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public struct MSTRUCT_WS_PAIR
    {
        /// <summary>16 bytes when the library made it; at most 16 are sent</summary>
        public Byte[] byDeviceID;
        /// <summary>The paired device's name.</summary>
        public String strFriendlyName;
    }

    /// <summary>
    /// One wireless-network profile (STRUCT_WS_PROFILE). strWvLanEncryptionKey
    /// and strFtpPassword are secrets: the library only copies them.
    /// pPairedDict holds boxed MSTRUCT_WS_PAIR values; at most five are sent,
    /// while dwPaireLength is sent as it stands.
    /// </summary>
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public struct MSTRUCT_WS_PROFILE
    {
        /// <summary>Version of the profile dataset.</summary>
        public UInt16 wDatasetVersion;
        /// <summary>Profile name.</summary>
        public String strProfileName;
        /// <summary>Creation date as the camera writes it.</summary>
        public String strCreatedDate;
        /// <summary>Last modification date as the camera writes it.</summary>
        public String strModifiedDate;
        /// <summary>Profile type.</summary>
        public Byte bProfileType;
        /// <summary>Current mode.</summary>
        public Byte bCurrentMode;
        /// <summary>Network interface.</summary>
        public Byte bInterface;
        /// <summary>IP address.</summary>
        public UInt32 dwIpAddress;
        /// <summary>Subnet mask length in bits.</summary>
        public Byte bSubnetMaskLen;
        /// <summary>Gateway IP address.</summary>
        public UInt32 dwGatewayIpAddr;
        /// <summary>DNS server IP address.</summary>
        public UInt32 dwDnsIpAddr;
        /// <summary>TCP/IP flags.</summary>
        public Byte bTcpIpFlag;
        /// <summary>Wireless LAN mode.</summary>
        public Byte bWvLanMode;
        /// <summary>Wireless LAN channel.</summary>
        public Byte bWvLanChannel;
        /// <summary>Wireless LAN standard.</summary>
        public Byte bWvLanSpec;
        /// <summary>Network name (SSID).</summary>
        public String strWvSSID;
        /// <summary>Authentication type.</summary>
        public Byte bWvLanAuthType;
        /// <summary>Encryption mode.</summary>
        public Byte bWvLanEncryptionMode;
        /// <summary>Encryption key (a secret: never logged).</summary>
        public String strWvLanEncryptionKey;
        /// <summary>Index of the encryption key in use.</summary>
        public Byte bWvLanKeyIndex;
        /// <summary>FTP server name.</summary>
        public String strFtpServerName;
        /// <summary>Folder on the FTP server.</summary>
        public String strFtpServerPath;
        /// <summary>FTP port.</summary>
        public UInt16 wFtpPort;
        /// <summary>FTP user name.</summary>
        public String strFtpUserId;
        /// <summary>FTP password (a secret: never logged).</summary>
        public String strFtpPassword;
        /// <summary>FTP flags.</summary>
        public Byte bFtpFlag;
        /// <summary>FTP proxy server name.</summary>
        public String strFtpProxyServername;
        /// <summary>FTP proxy port.</summary>
        public UInt16 wFtpProxyPort;
        /// <summary>Paired devices the camera reported (sent as it stands).</summary>
        public UInt32 dwPaireLength;
        /// <summary>The paired devices, boxed MSTRUCT_WS_PAIR values (at most five are sent).</summary>
        public ValueType[] pPairedDict;
    }
}
