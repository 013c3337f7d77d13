// CameraManagerW against the scripted native stand-in: what reaches the
// native side, how native results and records come back, the defaults
// without a manager, disposal and callback lifetime.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Linq;
using System.Text;
using System.Threading;

namespace Orvanta.Lumacord.Tests
{
    // A packed native record under construction, little-endian.
    internal sealed class RecordBytes
    {
        internal readonly byte[] Bytes;

        internal RecordBytes(int size)
        {
            Bytes = new byte[size];
        }

        internal RecordBytes U8(int at, byte value)
        {
            Bytes[at] = value;
            return this;
        }

        internal RecordBytes U16(int at, ushort value)
        {
            return Le(at, value, 2);
        }

        internal RecordBytes U32(int at, uint value)
        {
            return Le(at, value, 4);
        }

        internal RecordBytes U64(int at, ulong value)
        {
            return Le(at, value, 8);
        }

        internal RecordBytes Text(int at, string text)
        {
            byte[] bytes = Encoding.UTF8.GetBytes(text);
            Buffer.BlockCopy(bytes, 0, Bytes, at, bytes.Length);
            return this;
        }

        internal RecordBytes Fill(int at, int count, byte value)
        {
            for (int i = 0; i < count; i++) Bytes[at + i] = value;
            return this;
        }

        private RecordBytes Le(int at, ulong value, int size)
        {
            for (int i = 0; i < size; i++) Bytes[at + i] = (byte)(value >> (8 * i));
            return this;
        }
    }

    public sealed class ScriptedNativeTests : IDisposable
    {
        private const string Id = "cam-1";
        private readonly CameraManagerW m_manager;

        public ScriptedNativeTests()
        {
            Scripted.Reset();
            m_manager = new CameraManagerW();
        }

        public void Dispose()
        {
            m_manager.Dispose();
        }

        // Every member with a native call, and the value it gives without a
        // native manager.
        private static IEnumerable<KeyValuePair<string, Func<CameraManagerW, object>>> MembersWithDefaults()
        {
            var exposure = new MSTRUCT_EXPOSURE_INFO();
            var storage = new MSTRUCT_STORAGE_INFO();
            var cfg = new MSTRUCT_WS_RESPONDER_CFG();
            var profile = new MSTRUCT_WS_PROFILE();
            byte level = 0, dc = 0;
            var members = new Dictionary<string, Func<CameraManagerW, object>>
            {
                { "Initialize false", m => m.Initialize(1) },
                { "Connect -99", m => m.Connect(1000) },
                { "DisConnect false", m => m.DisConnect(Id) },
                { "LiveView(id) false", m => m.LiveView(Id, true) },
                { "LiveView false", m => m.LiveView(true) },
                { "GetLiveViewImageData 0", m => m.GetLiveViewImageData(Id, null, 100) },
                { "GetDeviceNames false", m => m.GetDeviceNames(null, null) },
                { "GetImageComment ''", m => m.GetImageComment(Id) },
                { "GetModelName ''", m => m.GetModelName(Id) },
                { "TakePicture false", m => m.TakePicture(Id) },
                { "SetCameraMode false", m => m.SetCameraMode(true) },
                { "SetCameraMode(id) false", m => m.SetCameraMode(Id, true) },
                { "SetRecordingMedia false", m => m.SetRecordingMedia(1) },
                { "SetRecordingMedia(id) false", m => m.SetRecordingMedia(Id, 1) },
                { "SetAutoDownload false", m => m.SetAutoDownload(Id, "/tmp", false) },
                { "ChangeAutoDownloadMode false", m => m.ChangeAutoDownloadMode(Id, true) },
                { "SetDownloadFileType false", m => m.SetDownloadFileType(Id, true) },
                { "GetExposureInfo false", m => m.GetExposureInfo(Id, ref exposure) },
                { "GetBatteryStatus false", m => m.GetBatteryStatus(Id, ref level, ref dc) },
                { "GetStorageInfo false", m => m.GetStorageInfo(Id, ref storage, ref storage) },
                { "GetExposuresRemaining 0", m => m.GetExposuresRemaining(Id) },
                { "WsAuthenticate false", m => m.WsAuthenticate(Id, null) },
                { "WsGetResponderCfg false", m => m.WsGetResponderCfg(Id, ref cfg) },
                { "WsGetProfile false", m => m.WsGetProfile(Id, 0, ref profile) },
                { "WsSetProfile false", m => m.WsSetProfile(Id, profile, 0, 0) },
                { "WsDeleteProfile false", m => m.WsDeleteProfile(Id, 0) },
                { "WsSetProfileMode false", m => m.WsSetProfileMode(Id, 1) },
                { "WsResetPassword false", m => m.WsResetPassword(Id) },
                { "InquireSRFEnable false", m => m.InquireSRFEnable(Id) },
                { "SetAddItemCallback nothing", m => { m.SetAddItemCallback(null); return null; } },
                { "SetConnectedCallback nothing", m => { m.SetConnectedCallback(null); return null; } },
                { "SetDisConnectedCallback nothing", m => { m.SetDisConnectedCallback(null); return null; } },
                { "Terminate nothing", m => { m.Terminate(); return null; } },
            };
            return members;
        }

        private static object ExpectedDefault(string description)
        {
            string value = description.Substring(description.LastIndexOf(' ') + 1);
            switch (value)
            {
                case "false": return false;
                case "-99": return -99;
                case "0": return description.StartsWith("GetLiveViewImageData") ? (object)0u : 0;
                case "''": return string.Empty;
                default: return null;
            }
        }

        private static void CheckDefaults(CameraManagerW manager, string state)
        {
            int callsBefore = Scripted.TotalCalls();
            foreach (var member in MembersWithDefaults())
            {
                Check.Equal(ExpectedDefault(member.Key), member.Value(manager), state + ": " + member.Key);
            }
            Check.Equal(callsBefore, Scripted.TotalCalls(), state + ": native calls made");
        }

        [Test]
        public void AManagerThatCannotBeMadeFailsTheConstructor()
        {
            Scripted.Reset();
            Scripted.SetCreateFails(1);
            Check.Throws<OutOfMemoryException>(() => new CameraManagerW(), "the constructor");
            Check.Equal(1, Scripted.Count("lumacord_manager_create"), "one attempt");
            Check.Equal(1, Scripted.TotalCalls(), "no other native call");
        }

        [Test]
        public void DisposeStopsAndDeletesOnceAndLeavesTheDefaults()
        {
            m_manager.Dispose();
            Check.Equal(1, Scripted.Count("lumacord_terminate"), "terminated");
            Check.Equal(1, Scripted.Count("lumacord_manager_destroy"), "destroyed");
            Check.Equal("lumacord_manager_destroy", Scripted.LastFunction(), "terminated before destroyed");
            m_manager.Dispose();
            Check.Equal(1, Scripted.Count("lumacord_manager_destroy"), "destroyed once after a second Dispose");
            CheckDefaults(m_manager, "disposed");
            var names = new ArrayList { "kept" };
            var ids = new ArrayList { "kept" };
            Check.Equal(false, m_manager.GetDeviceNames(names, ids), "GetDeviceNames");
            Check.True(names.Count == 1 && ids.Count == 1, "lists untouched");
        }

        // Native result 2: members whose rule is "equal to 1" give false,
        // those whose rule is "nonzero" give true.
        [Test]
        public void ResultRulesTellOneFromNonzero()
        {
            var exposure = new MSTRUCT_EXPOSURE_INFO();
            var storage = new MSTRUCT_STORAGE_INFO();
            var cfg = new MSTRUCT_WS_RESPONDER_CFG();
            var profile = new MSTRUCT_WS_PROFILE();
            byte level = 0, dc = 0;
            var equalToOne = new Dictionary<string, Func<bool>>
            {
                { "Initialize", () => m_manager.Initialize(1) },
                { "LiveView(id)", () => m_manager.LiveView(Id, true) },
                { "LiveView", () => m_manager.LiveView(false) },
                { "TakePicture", () => m_manager.TakePicture(Id) },
                { "SetCameraMode", () => m_manager.SetCameraMode(false) },
                { "SetCameraMode(id)", () => m_manager.SetCameraMode(Id, false) },
                { "SetRecordingMedia", () => m_manager.SetRecordingMedia(0) },
                { "SetRecordingMedia(id)", () => m_manager.SetRecordingMedia(Id, 0) },
                { "SetAutoDownload", () => m_manager.SetAutoDownload(Id, "/tmp", false) },
                { "ChangeAutoDownloadMode", () => m_manager.ChangeAutoDownloadMode(Id, false) },
                { "GetExposureInfo", () => m_manager.GetExposureInfo(Id, ref exposure) },
                { "GetBatteryStatus", () => m_manager.GetBatteryStatus(Id, ref level, ref dc) },
                { "WsGetResponderCfg", () => m_manager.WsGetResponderCfg(Id, ref cfg) },
            };
            var nonzero = new Dictionary<string, Func<bool>>
            {
                { "DisConnect", () => m_manager.DisConnect(Id) },
                { "SetDownloadFileType", () => m_manager.SetDownloadFileType(Id, false) },
                { "GetStorageInfo", () => m_manager.GetStorageInfo(Id, ref storage, ref storage) },
                { "WsAuthenticate", () => m_manager.WsAuthenticate(Id, "pw") },
                { "WsGetProfile", () => m_manager.WsGetProfile(Id, 0, ref profile) },
                { "WsSetProfile", () => m_manager.WsSetProfile(Id, new MSTRUCT_WS_PROFILE(), 0, 0) },
                { "WsDeleteProfile", () => m_manager.WsDeleteProfile(Id, 0) },
                { "WsSetProfileMode", () => m_manager.WsSetProfileMode(Id, 0) },
                { "WsResetPassword", () => m_manager.WsResetPassword(Id) },
                { "InquireSRFEnable", () => m_manager.InquireSRFEnable(Id) },
            };
            foreach (int native in new[] { 0, 1, 2 })
            {
                Scripted.SetResult(native);
                foreach (var member in equalToOne)
                    Check.Equal(native == 1, member.Value(), member.Key + " for native " + native);
                foreach (var member in nonzero)
                    Check.Equal(native != 0, member.Value(), member.Key + " for native " + native);
            }
            foreach (int native in new[] { 0, -1, -3, -5, -6, 7 })
            {
                Scripted.SetResult(native);
                Check.Equal(native, m_manager.Connect(30000), "Connect passes the native value");
            }
        }

        [Test]
        public void ExposuresRemainingIsTheCountOnlyForNativeOne()
        {
            Scripted.Reply(BitConverter.GetBytes(42));
            foreach (var c in new[] { new[] { 1, 42 }, new[] { 0, -1 }, new[] { 2, -1 } })
            {
                Scripted.SetResult(c[0]);
                Check.Equal(c[1], m_manager.GetExposuresRemaining(Id), "native result " + c[0]);
            }
        }

        // Boolean arguments become 1 and 0; SetCameraMode passes its flag on
        // as it stands (the native side inverts it for the camera).
        [Test]
        public void ArgumentsReachTheNativeSideAsGiven()
        {
            var cases = new List<Tuple<string, Action, string, long[]>>
            {
                Case("SetCameraMode(id, true)", () => m_manager.SetCameraMode(Id, true), "lumacord_set_camera_mode", 1),
                Case("SetCameraMode(id, false)", () => m_manager.SetCameraMode(Id, false), "lumacord_set_camera_mode", 0),
                Case("SetCameraMode(true)", () => m_manager.SetCameraMode(true), "lumacord_set_camera_mode_all", 1),
                Case("SetCameraMode(false)", () => m_manager.SetCameraMode(false), "lumacord_set_camera_mode_all", 0),
                Case("LiveView(id, true)", () => m_manager.LiveView(Id, true), "lumacord_live_view", 1),
                Case("LiveView(false)", () => m_manager.LiveView(false), "lumacord_live_view_all", 0),
                Case("SetRecordingMedia(id, -1)", () => m_manager.SetRecordingMedia(Id, -1), "lumacord_set_recording_media", -1),
                Case("SetRecordingMedia(1)", () => m_manager.SetRecordingMedia(1), "lumacord_set_recording_media_all", 1),
                Case("SetAutoDownload delete", () => m_manager.SetAutoDownload(Id, "/x", true), "lumacord_set_auto_download", 1),
                Case("ChangeAutoDownloadMode", () => m_manager.ChangeAutoDownloadMode(Id, true), "lumacord_change_auto_download_mode", 1),
                Case("SetDownloadFileType", () => m_manager.SetDownloadFileType(Id, false), "lumacord_set_download_file_type", 0),
                Case("Initialize(-2) sign-extends", () => m_manager.Initialize(-2), "lumacord_initialize", -2),
                Case("Initialize(7)", () => m_manager.Initialize(7), "lumacord_initialize", 7),
                Case("Connect(uint max)", () => m_manager.Connect(0xFFFFFFFF), "lumacord_connect", 0xFFFFFFFF),
                Case("WsSetProfile index, mode", () => m_manager.WsSetProfile(Id, new MSTRUCT_WS_PROFILE(), 3, 1), "lumacord_ws_set_profile", 3, 1),
                Case("WsDeleteProfile", () => m_manager.WsDeleteProfile(Id, 4), "lumacord_ws_delete_profile", 4),
                Case("WsSetProfileMode", () => m_manager.WsSetProfileMode(Id, 0x80000001), "lumacord_ws_set_profile_mode", 0x80000001),
            };
            foreach (var c in cases)
            {
                c.Item2();
                Check.Equal(c.Item3, Scripted.LastFunction(), c.Item1 + ": function");
                for (int i = 0; i < c.Item4.Length; i++)
                    Check.Equal(c.Item4[i], Scripted.LastArg(i), c.Item1 + ": argument " + i);
            }
            var profile = new MSTRUCT_WS_PROFILE();
            m_manager.WsGetProfile(Id, 2, ref profile);
            Check.Equal(2L, Scripted.LastArg(0), "WsGetProfile index");
            m_manager.SetAutoDownload(Id, "/media/Ünterordner", false);
            Check.Bytes(Scripted.Utf8("/media/Ünterordner"), Scripted.LastBytes(), "output folder as UTF-8");
            m_manager.SetAutoDownload(Id, null, false);
            Check.Bytes(new byte[1], Scripted.LastBytes(), "null output folder as the empty string");
        }

        private static Tuple<string, Action, string, long[]> Case(string what, Action call, string function,
                                                                  params long[] args)
        {
            return Tuple.Create(what, call, function, args);
        }

        [Test]
        public void DeviceIdsCrossAsUtf8AndNullAsEmpty()
        {
            var cases = new Dictionary<string, byte[]>
            {
                { "usb:Kamera-Süd", Encoding.UTF8.GetBytes("usb:Kamera-Süd") },
                { "", new byte[0] },
                { "cut\0after", Encoding.UTF8.GetBytes("cut") },
            };
            foreach (var c in cases)
            {
                m_manager.TakePicture(c.Key);
                Check.Bytes(c.Value, Scripted.LastDevice(), "device ID '" + c.Key + "'");
            }
            Scripted.SetResult(0);
            var calls = new Dictionary<string, Func<object>>
            {
                { "TakePicture", () => m_manager.TakePicture(null) },
                { "DisConnect", () => m_manager.DisConnect(null) },
                { "GetModelName", () => m_manager.GetModelName(null) },
                { "GetExposuresRemaining", () => m_manager.GetExposuresRemaining(null) },
                { "WsResetPassword", () => m_manager.WsResetPassword(null) },
            };
            var expected = new Dictionary<string, object>
            {
                { "TakePicture", false }, { "DisConnect", false }, { "GetModelName", "" },
                { "GetExposuresRemaining", -1 }, { "WsResetPassword", false },
            };
            foreach (var call in calls)
            {
                Check.Equal(expected[call.Key], call.Value(), call.Key + "(null)");
                Check.Bytes(new byte[0], Scripted.LastDevice(), call.Key + "(null) passes the empty string");
            }
        }

        [Test]
        public void ExposureInfoComesFromTheNativeOffsets()
        {
            byte[] record = new RecordBytes(26)
                .U16(0, 0x0102).U16(2, 0x0304).U32(4, 0x05060708).U16(8, 0x090A).U16(10, 0x0B0C)
                .U16(12, 0x0D0E).U16(14, 0xF0F1).U8(16, 0xFE).U32(17, 1).U32(21, unchecked((uint)-5)).U8(25, 0xFF)
                .Bytes;
            Scripted.Reply(record);
            var info = new MSTRUCT_EXPOSURE_INFO();
            Check.True(m_manager.GetExposureInfo(Id, ref info), "GetExposureInfo");
            Check.Equal((ushort)0x0102, info.wExposureMode, "wExposureMode");
            Check.Equal((ushort)0x0304, info.wFNumber, "wFNumber");
            Check.Equal(0x05060708u, info.dwIsoValue, "dwIsoValue");
            Check.Equal((ushort)0x090A, info.wShutterSpeedNum, "wShutterSpeedNum");
            Check.Equal((ushort)0x0B0C, info.wShutterSpeedDen, "wShutterSpeedDen");
            Check.Equal((ushort)0x0D0E, info.wWhiteBalanceMode, "wWhiteBalanceMode");
            Check.Equal((ushort)0xF0F1, info.wBias, "wBias");
            Check.Equal(-5, info.nRemaining, "nRemaining");
            Check.Equal((ushort)254, info.wBatteryLevel, "wBatteryLevel zero-extended");
            Check.Equal(true, info.bExternalDCIN, "bExternalDCIN for 1");
            Check.Equal((ushort)255, info.wRecordingMedia, "wRecordingMedia zero-extended");

            foreach (uint flag in new uint[] { 0, 2, 0x100, 0xFFFFFFFF })
            {
                Scripted.Reply(new RecordBytes(26).U32(17, flag).Bytes);
                Check.True(m_manager.GetExposureInfo(Id, ref info), "GetExposureInfo");
                Check.Equal(false, info.bExternalDCIN, "bExternalDCIN for " + flag);
            }

            Scripted.SetResult(0);
            info.wFNumber = 77;
            Check.Equal(false, m_manager.GetExposureInfo(Id, ref info), "failed GetExposureInfo");
            Check.Equal((ushort)77, info.wFNumber, "value untouched on failure");
        }

        [Test]
        public void StorageInfoFillsBothValuesFromTheirRecords()
        {
            var first = new RecordBytes(27).U16(0, 4).U16(2, 2).U16(4, 1).U64(6, 0x0123456789ABCDEF)
                .U64(14, 0xFEDCBA9876543210).U32(22, 0xA1B2C3D4).U8(26, 9);
            var second = new RecordBytes(27).U16(0, 3).U64(6, 1000).U32(22, 7);
            Scripted.Reply(first.Bytes.Concat(second.Bytes).ToArray());
            var s1 = new MSTRUCT_STORAGE_INFO();
            var s2 = new MSTRUCT_STORAGE_INFO();
            Check.True(m_manager.GetStorageInfo(Id, ref s1, ref s2), "GetStorageInfo");
            Check.Equal((ushort)4, s1.wStorageType, "first wStorageType");
            Check.Equal((ushort)2, s1.wFilesystemType, "first wFilesystemType");
            Check.Equal((ushort)1, s1.wAccessCapability, "first wAccessCapability");
            Check.Equal(0x0123456789ABCDEFUL, s1.ulMaxCapacity, "first ulMaxCapacity");
            Check.Equal(0xFEDCBA9876543210UL, s1.ulFreeSpaceInBytes, "first ulFreeSpaceInBytes");
            Check.Equal(0xA1B2C3D4u, s1.dwFreeSpaceInImages, "first dwFreeSpaceInImages");
            Check.Equal((ushort)3, s2.wStorageType, "second wStorageType");
            Check.Equal(1000UL, s2.ulMaxCapacity, "second ulMaxCapacity");
            Check.Equal(7u, s2.dwFreeSpaceInImages, "second dwFreeSpaceInImages");

            Scripted.SetResult(0);
            Check.Equal(false, m_manager.GetStorageInfo(Id, ref s1, ref s2), "failed GetStorageInfo");
            Check.Equal(7u, s2.dwFreeSpaceInImages, "values untouched on failure");
        }

        [Test]
        public void BatteryStatusSetsBothBytesOnlyOnSuccess()
        {
            Scripted.Reply(new byte[] { 55, 1 });
            byte level = 0, dc = 0;
            Check.True(m_manager.GetBatteryStatus(Id, ref level, ref dc), "GetBatteryStatus");
            Check.Equal((byte)55, level, "battery level");
            Check.Equal((byte)1, dc, "external power");
            Scripted.SetResult(0);
            Scripted.Reply(new byte[] { 9, 0 });
            Check.Equal(false, m_manager.GetBatteryStatus(Id, ref level, ref dc), "failed GetBatteryStatus");
            Check.Equal((byte)55, level, "level untouched on failure");
        }

        [Test]
        public void ResponderCfgReadsAFriendlyNameThatFillsItsField()
        {
            var id = Enumerable.Range(0xE0, 16).Select(b => (byte)b).ToArray();
            var record = new RecordBytes(158).U16(0, 3).U32(2, 2).U32(6, 5).U32(10, 4).Fill(30, 128, (byte)'n');
            Buffer.BlockCopy(id, 0, record.Bytes, 14, 16);
            Scripted.Reply(record.Bytes);
            var cfg = new MSTRUCT_WS_RESPONDER_CFG();
            Check.True(m_manager.WsGetResponderCfg(Id, ref cfg), "WsGetResponderCfg");
            Check.Equal((ushort)3, cfg.wDatabaseVersion, "wDatabaseVersion");
            Check.Equal(2u, cfg.dwNumProfiles, "dwNumProfiles");
            Check.Equal(5u, cfg.dwMaxNumProfiles, "dwMaxNumProfiles");
            Check.Equal(4u, cfg.dwActiveProfileIndex, "dwActiveProfileIndex");
            Check.Bytes(id, cfg.byDeviceID, "byDeviceID");
            Check.Equal(new string('n', 128), cfg.strFriendlyName, "a name without a NUL ends with its field");

            Scripted.Reply(new RecordBytes(158).Text(30, "Kamera Süd").Bytes);
            Check.True(m_manager.WsGetResponderCfg(Id, ref cfg), "WsGetResponderCfg");
            Check.Equal("Kamera Süd", cfg.strFriendlyName, "UTF-8 name");
            Check.Bytes(new byte[16], cfg.byDeviceID, "a new device ID array");
        }

        // Every text field of a profile record, with its offset and width.
        private static readonly Tuple<string, int, int>[] ProfileTexts =
        {
            Tuple.Create("strProfileName", 2, 128), Tuple.Create("strCreatedDate", 130, 16),
            Tuple.Create("strModifiedDate", 146, 16), Tuple.Create("strWvSSID", 182, 128),
            Tuple.Create("strWvLanEncryptionKey", 312, 256), Tuple.Create("strFtpServerName", 569, 256),
            Tuple.Create("strFtpServerPath", 825, 256), Tuple.Create("strFtpUserId", 1083, 256),
            Tuple.Create("strFtpPassword", 1339, 256), Tuple.Create("strFtpProxyServername", 1596, 256),
        };

        private static string TextField(MSTRUCT_WS_PROFILE p, string name)
        {
            return (string)typeof(MSTRUCT_WS_PROFILE).GetField(name).GetValue(p);
        }

        private static void SetTextField(ref MSTRUCT_WS_PROFILE p, string name, string value)
        {
            object boxed = p;
            typeof(MSTRUCT_WS_PROFILE).GetField(name).SetValue(boxed, value);
            p = (MSTRUCT_WS_PROFILE)boxed;
        }

        // The integer fields of a record with distinct values, as the native
        // side lays them out.
        private static RecordBytes ProfileIntegers()
        {
            return new RecordBytes(2578).U16(0, 0x1234).U8(162, 1).U8(163, 2).U8(164, 3).U32(165, 0x6401A8C0)
                .U8(169, 24).U32(170, 0x0101A8C0).U32(174, 0x0801A8C0).U8(178, 4).U8(179, 5).U8(180, 6).U8(181, 7)
                .U8(310, 8).U8(311, 9).U8(568, 10).U16(1081, 2121).U8(1595, 11).U16(1852, 8080);
        }

        private static MSTRUCT_WS_PROFILE ProfileWithIntegers()
        {
            return new MSTRUCT_WS_PROFILE
            {
                wDatasetVersion = 0x1234, bProfileType = 1, bCurrentMode = 2, bInterface = 3, dwIpAddress = 0x6401A8C0,
                bSubnetMaskLen = 24, dwGatewayIpAddr = 0x0101A8C0, dwDnsIpAddr = 0x0801A8C0, bTcpIpFlag = 4,
                bWvLanMode = 5, bWvLanChannel = 6, bWvLanSpec = 7, bWvLanAuthType = 8, bWvLanEncryptionMode = 9,
                bWvLanKeyIndex = 10, wFtpPort = 2121, bFtpFlag = 11, wFtpProxyPort = 8080,
            };
        }

        private static void CheckIntegers(MSTRUCT_WS_PROFILE expected, MSTRUCT_WS_PROFILE p)
        {
            foreach (var field in typeof(MSTRUCT_WS_PROFILE).GetFields())
            {
                if (field.FieldType == typeof(string) || field.FieldType.IsArray) continue;
                Check.Equal(field.GetValue(expected), field.GetValue(p), field.Name);
            }
        }

        private static MSTRUCT_WS_PAIR Pair(byte[] id, string name)
        {
            return new MSTRUCT_WS_PAIR { byDeviceID = id, strFriendlyName = name };
        }

        [Test]
        public void ProfileReadTakesEveryFieldAndAtMostFivePairs()
        {
            var record = ProfileIntegers().U32(1854, 7);
            foreach (var text in ProfileTexts) record.Fill(text.Item2, text.Item3, (byte)'a');
            for (int i = 0; i < 5; i++)
            {
                int at = 1858 + i * 144;
                record.Fill(at, 16, (byte)(0x10 + i)).Text(at + 16, "pair " + i + " ü");
            }
            record.Fill(1858 + 16, 128, (byte)'p');  // the first name fills its field
            Scripted.Reply(record.Bytes);

            var p = new MSTRUCT_WS_PROFILE();
            Check.True(m_manager.WsGetProfile(Id, 0, ref p), "WsGetProfile");
            CheckIntegers(ProfileWithIntegers().With(7), p);
            foreach (var text in ProfileTexts)
                Check.Equal(new string('a', text.Item3), TextField(p, text.Item1), text.Item1 + " filling its field");
            Check.Equal(7u, p.dwPaireLength, "dwPaireLength is the native count");
            Check.Equal(5, p.pPairedDict.Length, "five pairs carried");
            for (int i = 0; i < 5; i++)
            {
                Check.True(p.pPairedDict[i] is MSTRUCT_WS_PAIR, "element " + i + " is a boxed pair");
                var pair = (MSTRUCT_WS_PAIR)p.pPairedDict[i];
                Check.Bytes(Enumerable.Repeat((byte)(0x10 + i), 16).ToArray(), pair.byDeviceID, "pair " + i + " ID");
                Check.Equal(i == 0 ? new string('p', 128) : "pair " + i + " ü", pair.strFriendlyName, "pair " + i + " name");
            }

            Scripted.Reply(new RecordBytes(2578).U32(1854, 2).Bytes);
            Check.True(m_manager.WsGetProfile(Id, 0, ref p), "WsGetProfile");
            Check.Equal(2, p.pPairedDict.Length, "as many pairs as reported below five");
            Check.Equal("", p.strProfileName, "an empty field gives the empty string");

            Scripted.SetResult(0);
            Check.Equal(false, m_manager.WsGetProfile(Id, 0, ref p), "failed WsGetProfile");
            Check.Equal(2u, p.dwPaireLength, "value untouched on failure");
        }

        private byte[] SentProfile(MSTRUCT_WS_PROFILE p)
        {
            Check.True(m_manager.WsSetProfile(Id, p, 0, 0), "WsSetProfile");
            return Scripted.LastBytes();
        }

        [Test]
        public void ProfileWithNullStringsIsSentAsItsIntegersOnly()
        {
            Check.Bytes(ProfileIntegers().Bytes, SentProfile(ProfileWithIntegers()), "record");
        }

        [Test]
        public void ProfileTextIsCutToItsField()
        {
            var cases = new[]
            {
                Tuple.Create(new string('x', 200), new string('x', 127), "200 characters into 128"),
                Tuple.Create(new string('y', 127), new string('y', 127), "127 characters into 128"),
                Tuple.Create(string.Concat(Enumerable.Repeat("é", 100)), string.Concat(Enumerable.Repeat("é", 63)),
                             "two-byte characters cut at a character boundary"),
                Tuple.Create("a" + string.Concat(Enumerable.Repeat("😀", 40)), "a" + string.Concat(Enumerable.Repeat("😀", 31)),
                             "surrogate pairs stay whole"),
                Tuple.Create(new string('x', 126) + "😀y", new string('x', 126), "a pair at the character cut is dropped whole"),
                Tuple.Create("stop\0here", "stop", "an embedded NUL ends the text"),
                Tuple.Create("", "", "empty"),
            };
            foreach (var c in cases)
            {
                var p = new MSTRUCT_WS_PROFILE { strProfileName = c.Item1 };
                byte[] sent = SentProfile(p);
                var expected = new RecordBytes(2578).Text(2, c.Item2).Bytes;
                Check.Bytes(expected, sent, c.Item3);
            }
            var dates = new MSTRUCT_WS_PROFILE
            {
                strCreatedDate = "20240131T235959Z", strModifiedDate = "20240131T2359",
                strFtpPassword = new string('s', 300), strWvLanEncryptionKey = "k€y",
            };
            byte[] record = SentProfile(dates);
            Check.Bytes(new RecordBytes(2578).Text(130, "20240131T235959").Text(146, "20240131T2359")
                            .Fill(1339, 255, (byte)'s').Text(312, "k€y").Bytes,
                        record, "16-character date cut to 15, secrets copied as they are");
        }

        [Test]
        public void ProfilePairsAreSentUpToFiveWithTheirCount()
        {
            var p = ProfileWithIntegers();
            p.dwPaireLength = 7;
            p.pPairedDict = new ValueType[]
            {
                Pair(new byte[] { 1, 2, 3, 4 }, "short ID"),
                Pair(Enumerable.Range(1, 20).Select(b => (byte)b).ToArray(), "long ID"),
                Pair(new byte[16], new string('n', 200)),
                Pair(new byte[0], null),
                Pair(Enumerable.Repeat((byte)0xEE, 16).ToArray(), "fifth"),
            };
            var expected = ProfileIntegers().U32(1854, 7);
            Buffer.BlockCopy(new byte[] { 1, 2, 3, 4 }, 0, expected.Bytes, 1858, 4);
            expected.Text(1858 + 16, "short ID");
            Buffer.BlockCopy(Enumerable.Range(1, 16).Select(b => (byte)b).ToArray(), 0, expected.Bytes, 1858 + 144, 16);
            expected.Text(1858 + 144 + 16, "long ID");
            expected.Fill(1858 + 288 + 16, 127, (byte)'n');
            expected.Fill(1858 + 576, 16, 0xEE).Text(1858 + 576 + 16, "fifth");
            Check.Bytes(expected.Bytes, SentProfile(p), "seven reported, five carried");

            // What a read gave back is sent again as it was.
            Scripted.Reply(expected.Bytes);
            var read = new MSTRUCT_WS_PROFILE();
            Check.True(m_manager.WsGetProfile(Id, 1, ref read), "WsGetProfile");
            Check.Bytes(expected.Bytes, SentProfile(read), "a profile read and written back");

            p.dwPaireLength = 2;
            p.pPairedDict = new ValueType[] { Pair(new byte[16], "a"), Pair(new byte[16], "b"), 5 };
            byte[] sent = SentProfile(p);
            Check.Equal(2u, BitConverter.ToUInt32(sent, 1854), "count 2");
            Check.Equal((byte)'b', sent[1858 + 144 + 16], "second pair sent");
            Check.Equal((byte)0, sent[1858 + 288 + 16], "elements past the count are not read");

            p.dwPaireLength = 0;
            p.pPairedDict = null;
            Check.Equal(0u, BitConverter.ToUInt32(SentProfile(p), 1854), "no pairs, no array");
        }

        [Test]
        public void ProfileThatCannotBeCarriedThrowsAndSendsNothing()
        {
            var cases = new Dictionary<string, Tuple<ValueType, Type>>
            {
                { "null pPairedDict", Tuple.Create((ValueType)new MSTRUCT_WS_PROFILE { dwPaireLength = 1 }, typeof(NullReferenceException)) },
                { "too few pairs", Tuple.Create((ValueType)new MSTRUCT_WS_PROFILE
                    { dwPaireLength = 9, pPairedDict = new ValueType[] { Pair(new byte[16], "a") } }, typeof(IndexOutOfRangeException)) },
                { "an element that is no pair", Tuple.Create((ValueType)new MSTRUCT_WS_PROFILE
                    { dwPaireLength = 1, pPairedDict = new ValueType[] { 5 } }, typeof(InvalidCastException)) },
                { "a null pair ID", Tuple.Create((ValueType)new MSTRUCT_WS_PROFILE
                    { dwPaireLength = 1, pPairedDict = new ValueType[] { Pair(null, "a") } }, typeof(NullReferenceException)) },
                { "not a profile", Tuple.Create((ValueType)new MSTRUCT_WS_PAIR(), typeof(InvalidCastException)) },
                { "null profile", Tuple.Create((ValueType)null, typeof(NullReferenceException)) },
            };
            foreach (var c in cases)
            {
                try
                {
                    m_manager.WsSetProfile(Id, c.Value.Item1, 0, 0);
                    throw new CheckFailed(c.Key + ": no exception");
                }
                catch (CheckFailed)
                {
                    throw;
                }
                catch (Exception e)
                {
                    Check.Equal(c.Value.Item2, e.GetType(), c.Key);
                }
            }
            Check.Equal(0, Scripted.Count("lumacord_ws_set_profile"), "nothing sent");
        }

        [Test]
        public void PasswordGoesThroughAsAtMost255Characters()
        {
            var cases = new[]
            {
                Tuple.Create(new string('p', 300), new string('p', 255), "300 characters"),
                Tuple.Create(new string('q', 255), new string('q', 255), "255 characters"),
                Tuple.Create("secret", "secret", "short"),
                Tuple.Create("", "", "empty"),
                Tuple.Create(string.Concat(Enumerable.Repeat("ß", 200)), string.Concat(Enumerable.Repeat("ß", 127)),
                             "two-byte characters within 255 bytes"),
            };
            foreach (var c in cases)
            {
                Check.True(m_manager.WsAuthenticate(Id, c.Item1), c.Item3);
                Check.Bytes(Scripted.Utf8(c.Item2), Scripted.LastBytes(), c.Item3 + ": password received");
            }
            int calls = Scripted.Count("lumacord_ws_authenticate");
            Check.Throws<ArgumentNullException>(() => m_manager.WsAuthenticate(Id, null), "null password");
            Check.Equal(calls, Scripted.Count("lumacord_ws_authenticate"), "nothing sent for a null password");
        }

        [Test]
        public void LiveViewDataIsCopiedWholeAndOnlyOnSuccess()
        {
            byte[] frame = Enumerable.Range(0, 100).Select(b => (byte)(b + 1)).ToArray();
            Scripted.Reply(frame);
            byte[] buffer = Enumerable.Repeat((byte)0xAB, 1000).ToArray();

            Check.Equal(100u, m_manager.GetLiveViewImageData(Id, buffer, 1000), "frame size");
            Check.Bytes(Enumerable.Repeat((byte)0xAB, 1000).ToArray(), Scripted.LastBytes(),
                        "the native block starts as a copy of the buffer");
            Check.Bytes(frame, buffer.Take(100).ToArray(), "frame at the start");
            Check.True(buffer.Skip(100).All(b => b == 0xAB), "bytes past the frame keep their contents");

            buffer = Enumerable.Repeat((byte)0xCD, 1000).ToArray();
            Check.Equal(100u, m_manager.GetLiveViewImageData(Id, buffer, 100), "a buffer size equal to the frame");
            Check.Bytes(frame, buffer.Take(100).ToArray(), "frame copied");
            Check.True(buffer.Skip(100).All(b => b == 0xCD), "bytes past bufferSize untouched");

            byte[] before = (byte[])buffer.Clone();
            Check.Equal(0u, m_manager.GetLiveViewImageData(Id, buffer, 99), "a buffer one byte too small");
            Check.Bytes(before, buffer, "buffer unchanged when the frame does not fit");
            Scripted.SetResult(0);
            Check.Equal(0u, m_manager.GetLiveViewImageData(Id, buffer, 1000), "no frame");
            Check.Bytes(before, buffer, "buffer unchanged without a frame");

            int calls = Scripted.Count("lumacord_get_live_view_image_data");
            Check.Throws<ArgumentNullException>(() => m_manager.GetLiveViewImageData(Id, null, 10), "null buffer");
            Check.Throws<ArgumentOutOfRangeException>(() => m_manager.GetLiveViewImageData(Id, new byte[10], 11),
                                                      "buffer shorter than bufferSize");
            Check.Equal(calls, Scripted.Count("lumacord_get_live_view_image_data"), "nothing asked on bad arguments");
        }

        [Test]
        public void TextsOfAnyLengthComeBackWhole()
        {
            string longText = "Modell " + string.Concat(Enumerable.Repeat("Ω", 1500));
            foreach (string text in new[] { "W8", "", longText })
            {
                Scripted.Text(text);
                Check.Equal(text, m_manager.GetModelName(Id), "model name of " + text.Length + " characters");
                Check.Equal(text, m_manager.GetImageComment(Id), "comment of " + text.Length + " characters");
            }
            Scripted.SetResult(0);
            Check.Equal("", m_manager.GetModelName(Id), "failed GetModelName");
            Check.Equal("", m_manager.GetImageComment(Id), "failed GetImageComment");
        }

        [Test]
        public void DeviceNamesAreAppendedInOrder()
        {
            Scripted.Text("VARKO W 8\0sim:port1\0Kamera Süd\0usb:2\0");
            var names = new ArrayList { "earlier name" };
            var ids = new ArrayList { "earlier id" };
            Check.True(m_manager.GetDeviceNames(names, ids), "GetDeviceNames");
            Check.True(names.Cast<string>().SequenceEqual(new[] { "earlier name", "VARKO W 8", "Kamera Süd" }), "names");
            Check.True(ids.Cast<string>().SequenceEqual(new[] { "earlier id", "sim:port1", "usb:2" }), "IDs");

            Scripted.SetResult(0);
            Check.Equal(false, m_manager.GetDeviceNames(names, ids), "native failure");
            Check.True(names.Count == 3 && ids.Count == 3, "lists untouched on failure");
        }

        [Test]
        public void CallbacksLiveWhileRegisteredEvenWhenTheHostDropsThem()
        {
            var calls = new List<string>();
            m_manager.SetAddItemCallback((id, path) => calls.Add("add " + id + " " + path));
            m_manager.SetConnectedCallback(id => calls.Add("connected " + id));
            m_manager.SetDisConnectedCallback(id => calls.Add("disconnected " + id));
            for (int i = 0; i < 3; i++)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
            Check.True(Scripted.FireAddItem("cam-ü", "/tmp/DSC_0001.JPG"), "add-item registered");
            Check.True(Scripted.FireConnected("cam-ü"), "connected registered");
            Check.True(Scripted.FireDisconnected("cam-ü"), "disconnected registered");
            Check.True(calls.SequenceEqual(new[] { "add cam-ü /tmp/DSC_0001.JPG", "connected cam-ü", "disconnected cam-ü" }),
                       "delegates called with UTF-8 text: " + string.Join(", ", calls));

            calls.Clear();
            m_manager.SetConnectedCallback(id => calls.Add("replacement " + id));
            Check.Throws<ArgumentNullException>(() => m_manager.SetConnectedCallback(null), "null delegate");
            Check.Throws<ArgumentNullException>(() => m_manager.SetAddItemCallback(null), "null delegate");
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Scripted.FireConnected("c");
            Scripted.FireAddItem("c", "");
            Check.True(calls.SequenceEqual(new[] { "replacement c", "add c " }),
                       "the replacement and the earlier add-item delegate: " + string.Join(", ", calls));
        }

        // A manager with its three callbacks registered, of which the caller
        // keeps nothing but weak references (the manager, then each delegate);
        // disposed first when asked. Made on a thread of its own, which has
        // ended when this returns, so that no stale slot of a live stack keeps
        // any of them (the runtime scans stacks conservatively).
        private static WeakReference[] ManagerWithCallbacks(List<string> calls, bool dispose)
        {
            WeakReference[] objects = null;
            Exception failure = null;
            var thread = new Thread(() =>
            {
                try
                {
                    var manager = new CameraManagerW();
                    AddImageDelegte added = (id, path) => calls.Add("add " + id + " " + path);
                    CameraDeviceDelegte connected = id => calls.Add("connected " + id);
                    CameraDeviceDelegte disconnected = id => calls.Add("disconnected " + id);
                    manager.SetAddItemCallback(added);
                    manager.SetConnectedCallback(connected);
                    manager.SetDisConnectedCallback(disconnected);
                    if (dispose) manager.Dispose();
                    objects = new object[] { manager, added, connected, disconnected }
                                  .Select(o => new WeakReference(o)).ToArray();
                }
                catch (Exception e)
                {
                    failure = e;
                }
            });
            thread.Start();
            thread.Join();
            if (failure != null) throw new InvalidOperationException("making the manager failed", failure);
            return objects;
        }

        private static void CollectEverything()
        {
            for (int i = 0; i < 3; i++)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
        }

        [Test]
        public void CallbacksOfAManagerTheHostDroppedStayCallable()
        {
            var calls = new List<string>();
            ManagerWithCallbacks(calls, false);
            CollectEverything();
            Check.True(Scripted.FireAddItem("cam-1", "/tmp/a.JPG"), "add-item registered");
            Check.True(Scripted.FireConnected("cam-1"), "connected registered");
            Check.True(Scripted.FireDisconnected("cam-1"), "disconnected registered");
            Check.True(calls.SequenceEqual(new[] { "add cam-1 /tmp/a.JPG", "connected cam-1", "disconnected cam-1" }),
                       "the dropped manager's delegates ran: " + string.Join(", ", calls));
        }

        [Test]
        public void ADisposedManagerAndItsDelegatesCanBeCollected()
        {
            WeakReference[] objects = ManagerWithCallbacks(new List<string>(), true);
            CollectEverything();
            string[] names = { "the manager", "its add-item delegate", "its connected delegate", "its disconnected delegate" };
            for (int i = 0; i < objects.Length; i++)
                Check.Equal(false, objects[i].IsAlive, "after Dispose, " + names[i] + " is collected");
        }

        [Test]
        public void ExceptionsOfACallbackWaitForThePump()
        {
            m_manager.SetConnectedCallback(id => { throw new InvalidOperationException("first"); });
            Check.True(Scripted.FireConnected("c"), "the native call returns");
            Check.True(Scripted.FireConnected("c"), "and again");
            var e = Check.Throws<InvalidOperationException>(() => HostWindow.DispatchMessages(), "the pump rethrows");
            Check.Equal("first", e.Message, "the first exception");
            Check.Equal(0, HostWindow.DispatchMessages(), "rethrown once");
        }
    }

    internal static class ProfileTestExtensions
    {
        internal static MSTRUCT_WS_PROFILE With(this MSTRUCT_WS_PROFILE p, uint pairCount)
        {
            p.dwPaireLength = pairCount;
            return p;
        }
    }
}
