// Conversions between the managed values and the packed native records,
// field by field at the native offsets (lumacord/CameraTypes.h checks the
// same offsets). A native record is a byte array of exactly the record's
// size that lives for one call; integers are little-endian.
using System;

namespace Orvanta.Lumacord
{
    internal static class NativeRecords
    {
        internal const int ExposureInfoSize = 26;
        internal const int StorageInfoSize = 27;
        internal const int ResponderCfgSize = 158;
        internal const int ProfileSize = 2578;
        internal const int PairSize = 144;
        internal const int MaxPairs = 5;
        internal const int DeviceIdSize = 16;
        internal const int FriendlyNameSize = 128;

        // STRUCT_WS_PROFILE: where the pair entries begin.
        private const int PairsOffset = 1858;

        // ---- Little-endian fields -------------------------------------------

        private static UInt16 U16(byte[] r, int at)
        {
            return (UInt16)(r[at] | r[at + 1] << 8);
        }

        private static UInt32 U32(byte[] r, int at)
        {
            return (UInt32)(r[at] | r[at + 1] << 8 | r[at + 2] << 16 | r[at + 3] << 24);
        }

        private static UInt64 U64(byte[] r, int at)
        {
            return U32(r, at) | (UInt64)U32(r, at + 4) << 32;
        }

        private static void Put(byte[] r, int at, UInt16 value)
        {
            r[at] = (byte)value;
            r[at + 1] = (byte)(value >> 8);
        }

        private static void Put(byte[] r, int at, UInt32 value)
        {
            for (int i = 0; i < 4; i++) r[at + i] = (byte)(value >> (8 * i));
        }

        // ---- Byte arrays ----------------------------------------------------

        // A device-ID field as a new 16-byte array.
        private static byte[] ReadDeviceId(byte[] r, int at)
        {
            byte[] id = new byte[DeviceIdSize];
            Buffer.BlockCopy(r, at, id, 0, DeviceIdSize);
            return id;
        }

        // At most 16 bytes of id into the field; a shorter array leaves the
        // rest of the field as it was (zero). A null id throws.
        private static void WriteDeviceId(byte[] r, int at, byte[] id)
        {
            Buffer.BlockCopy(id, 0, r, at, Math.Min(id.Length, DeviceIdSize));
        }

        // ---- From native records --------------------------------------------

        internal static MSTRUCT_EXPOSURE_INFO ExposureInfo(byte[] r)
        {
            MSTRUCT_EXPOSURE_INFO info;
            info.wExposureMode = U16(r, 0);
            info.wFNumber = U16(r, 2);
            info.dwIsoValue = U32(r, 4);
            info.wShutterSpeedNum = U16(r, 8);
            info.wShutterSpeedDen = U16(r, 10);
            info.wWhiteBalanceMode = U16(r, 12);
            info.wBias = U16(r, 14);
            info.nRemaining = (Int32)U32(r, 21);
            info.wBatteryLevel = r[16];
            info.bExternalDCIN = U32(r, 17) == 1;
            info.wRecordingMedia = r[25];
            return info;
        }

        // The record's last byte (the description's length) is not carried.
        internal static MSTRUCT_STORAGE_INFO StorageInfo(byte[] r)
        {
            MSTRUCT_STORAGE_INFO info;
            info.wStorageType = U16(r, 0);
            info.wFilesystemType = U16(r, 2);
            info.wAccessCapability = U16(r, 4);
            info.ulMaxCapacity = U64(r, 6);
            info.ulFreeSpaceInBytes = U64(r, 14);
            info.dwFreeSpaceInImages = U32(r, 22);
            return info;
        }

        internal static MSTRUCT_WS_RESPONDER_CFG ResponderCfg(byte[] r)
        {
            MSTRUCT_WS_RESPONDER_CFG cfg;
            cfg.wDatabaseVersion = U16(r, 0);
            cfg.dwNumProfiles = U32(r, 2);
            cfg.dwMaxNumProfiles = U32(r, 6);
            cfg.dwActiveProfileIndex = U32(r, 10);
            cfg.byDeviceID = ReadDeviceId(r, 14);
            cfg.strFriendlyName = NativeText.ReadField(r, 30, FriendlyNameSize);
            return cfg;
        }

        // Fills the host's profile from a record, one field after another.
        // Of the pairs the camera reported, the record holds at most five.
        internal static void ReadProfile(byte[] r, ref MSTRUCT_WS_PROFILE p)
        {
            p.wDatasetVersion = U16(r, 0);
            p.strProfileName = NativeText.ReadField(r, 2, 128);
            p.strCreatedDate = NativeText.ReadField(r, 130, 16);
            p.strModifiedDate = NativeText.ReadField(r, 146, 16);
            p.bProfileType = r[162];
            p.bCurrentMode = r[163];
            p.bInterface = r[164];
            p.dwIpAddress = U32(r, 165);
            p.bSubnetMaskLen = r[169];
            p.dwGatewayIpAddr = U32(r, 170);
            p.dwDnsIpAddr = U32(r, 174);
            p.bTcpIpFlag = r[178];
            p.bWvLanMode = r[179];
            p.bWvLanChannel = r[180];
            p.bWvLanSpec = r[181];
            p.strWvSSID = NativeText.ReadField(r, 182, 128);
            p.bWvLanAuthType = r[310];
            p.bWvLanEncryptionMode = r[311];
            p.strWvLanEncryptionKey = NativeText.ReadField(r, 312, 256);
            p.bWvLanKeyIndex = r[568];
            p.strFtpServerName = NativeText.ReadField(r, 569, 256);
            p.strFtpServerPath = NativeText.ReadField(r, 825, 256);
            p.wFtpPort = U16(r, 1081);
            p.strFtpUserId = NativeText.ReadField(r, 1083, 256);
            p.strFtpPassword = NativeText.ReadField(r, 1339, 256);
            p.bFtpFlag = r[1595];
            p.strFtpProxyServername = NativeText.ReadField(r, 1596, 256);
            p.wFtpProxyPort = U16(r, 1852);
            UInt32 count = U32(r, 1854);
            p.dwPaireLength = count;
            ValueType[] pairs = new ValueType[Math.Min(count, (UInt32)MaxPairs)];
            for (int i = 0; i < pairs.Length; i++)
            {
                int at = PairsOffset + i * PairSize;
                MSTRUCT_WS_PAIR pair;
                pair.byDeviceID = ReadDeviceId(r, at);
                pair.strFriendlyName = NativeText.ReadField(r, at + DeviceIdSize, FriendlyNameSize);
                pairs[i] = pair;
            }
            p.pPairedDict = pairs;
        }

        // ---- To native records ----------------------------------------------

        // A new zero-filled record from the host's profile. Throws, before
        // anything is sent, on a pair that cannot be carried: pPairedDict null
        // or shorter than min(dwPaireLength, 5), an element that is not a
        // boxed MSTRUCT_WS_PAIR, or a null byDeviceID.
        internal static byte[] Profile(MSTRUCT_WS_PROFILE p)
        {
            byte[] r = new byte[ProfileSize];
            try
            {
                FillProfile(r, p);
            }
            catch
            {
                Array.Clear(r, 0, r.Length);  // it may hold the secrets already
                throw;
            }
            return r;
        }

        private static void FillProfile(byte[] r, MSTRUCT_WS_PROFILE p)
        {
            Put(r, 0, p.wDatasetVersion);
            r[162] = p.bProfileType;
            r[163] = p.bCurrentMode;
            r[164] = p.bInterface;
            Put(r, 165, p.dwIpAddress);
            r[169] = p.bSubnetMaskLen;
            Put(r, 170, p.dwGatewayIpAddr);
            Put(r, 174, p.dwDnsIpAddr);
            r[178] = p.bTcpIpFlag;
            r[179] = p.bWvLanMode;
            r[180] = p.bWvLanChannel;
            r[181] = p.bWvLanSpec;
            r[310] = p.bWvLanAuthType;
            r[311] = p.bWvLanEncryptionMode;
            r[568] = p.bWvLanKeyIndex;
            Put(r, 1081, p.wFtpPort);
            r[1595] = p.bFtpFlag;
            Put(r, 1852, p.wFtpProxyPort);

            NativeText.WriteField(r, 2, 128, p.strProfileName);
            NativeText.WriteField(r, 130, 16, p.strCreatedDate);
            NativeText.WriteField(r, 146, 16, p.strModifiedDate);
            NativeText.WriteField(r, 182, 128, p.strWvSSID);
            NativeText.WriteField(r, 312, 256, p.strWvLanEncryptionKey);
            NativeText.WriteField(r, 569, 256, p.strFtpServerName);
            NativeText.WriteField(r, 825, 256, p.strFtpServerPath);
            NativeText.WriteField(r, 1083, 256, p.strFtpUserId);
            NativeText.WriteField(r, 1339, 256, p.strFtpPassword);
            NativeText.WriteField(r, 1596, 256, p.strFtpProxyServername);

            Put(r, 1854, p.dwPaireLength);
            UInt32 carried = Math.Min(p.dwPaireLength, (UInt32)MaxPairs);
            for (int i = 0; i < carried; i++)
            {
                MSTRUCT_WS_PAIR pair = (MSTRUCT_WS_PAIR)p.pPairedDict[i];
                int at = PairsOffset + i * PairSize;
                WriteDeviceId(r, at, pair.byDeviceID);
                NativeText.WriteField(r, at + DeviceIdSize, FriendlyNameSize, pair.strFriendlyName);
            }
        }
    }
}
