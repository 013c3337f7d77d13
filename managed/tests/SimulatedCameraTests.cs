// CameraManagerW against the library with two simulated cameras
// (LUMACORD_SIM_CAMERAS="VARKO W 8;VARKO P5313"): a wireless model with live
// view, and one without the wireless function.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Runtime.CompilerServices;

namespace Orvanta.Lumacord.Tests
{
    public sealed class SimulatedCameraTests : IDisposable
    {
        // Generous bounds for events a loaded machine may be slow to deliver.
        private const int EventTimeoutMs = 30000;

        private readonly HostWindow m_window = new HostWindow();
        private readonly CameraManagerW m_manager = new CameraManagerW();
        private readonly List<string> m_connected = new List<string>();
        private readonly List<string> m_disconnected = new List<string>();
        private readonly List<Tuple<uint, long>> m_notifications = new List<Tuple<uint, long>>();
        private string m_wireless;
        private string m_plain;

        public SimulatedCameraTests()
        {
            m_window.CameraNotify += (code, lParam) => m_notifications.Add(Tuple.Create(code, lParam));
        }

        public void Dispose()
        {
            m_manager.Dispose();
            m_window.Dispose();
        }

        // Registers the callbacks (keeping no reference to them here),
        // connects both cameras and waits for both connected callbacks.
        private void ConnectBoth()
        {
            m_manager.SetConnectedCallback(id => m_connected.Add(id));
            m_manager.SetDisConnectedCallback(id => m_disconnected.Add(id));
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Check.True(m_manager.Initialize(m_window.Handle), "Initialize");
            Check.Equal(0, m_manager.Connect(30000), "Connect");
            Check.True(HostWindow.PumpUntil(() => m_connected.Count == 2, EventTimeoutMs),
                       "both connected callbacks, got " + m_connected.Count);
            var names = new ArrayList();
            var ids = new ArrayList();
            Check.True(m_manager.GetDeviceNames(names, ids), "GetDeviceNames");
            m_wireless = (string)ids[names.IndexOf("VARKO W 8")];
            m_plain = (string)ids[names.IndexOf("VARKO P5313")];
            Check.True(m_connected.Contains(m_wireless) && m_connected.Contains(m_plain), "connected IDs");
        }

        [Test]
        public void DeviceNamesOfTwoCamerasAreAppendedPairwise()
        {
            ConnectBoth();
            var names = new ArrayList { "earlier name" };
            var ids = new ArrayList { "earlier id" };
            Check.True(m_manager.GetDeviceNames(names, ids), "GetDeviceNames");
            Check.True(names.Count == 3 && ids.Count == 3, "two entries appended to each list");
            Check.True((string)names[0] == "earlier name" && (string)ids[0] == "earlier id", "earlier entries kept");
            for (int i = 1; i < 3; i++)
            {
                string model = m_manager.GetModelName((string)ids[i]);
                Check.True(model.Length > 0 && ((string)names[i]).Replace(" ", "").EndsWith(model),
                           "name " + names[i] + " belongs to ID " + ids[i] + " (model " + model + ")");
            }
            Check.True((string)ids[1] != (string)ids[2], "two IDs");
        }

        [Test]
        public void WholeSession()
        {
            ConnectBoth();
            string id = m_wireless;
            Check.Equal("W8", m_manager.GetModelName(id), "model name");

            // Exposure information agrees with the single queries.
            var info = new MSTRUCT_EXPOSURE_INFO();
            Check.True(m_manager.GetExposureInfo(id, ref info), "GetExposureInfo");
            Check.True(info.dwIsoValue > 0 && info.wShutterSpeedDen > 0, "ISO and shutter speed");
            Check.Equal(m_manager.GetExposuresRemaining(id), info.nRemaining, "exposures remaining");
            byte level = 0, dc = 0xFF;
            Check.True(m_manager.GetBatteryStatus(id, ref level, ref dc), "GetBatteryStatus");
            Check.Equal((ushort)level, info.wBatteryLevel, "battery level");
            Check.Equal(dc == 1, info.bExternalDCIN, "external power");
            var card = new MSTRUCT_STORAGE_INFO();
            var second = new MSTRUCT_STORAGE_INFO { wStorageType = 99 };
            Check.True(m_manager.GetStorageInfo(id, ref card, ref second), "GetStorageInfo");
            Check.True(card.ulMaxCapacity > 0 && card.ulFreeSpaceInBytes <= card.ulMaxCapacity, "card capacity");
            Check.Equal((ushort)0, second.wStorageType, "no second card");

            // Capture with automatic download and the add-item delegate.
            string folder = Path.Combine(Path.GetTempPath(), "lumabridge-session-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(folder);
            try
            {
                var added = new List<string>();
                m_manager.SetAddItemCallback((device, path) => { if (device == id) added.Add(path); });
                Check.True(m_manager.SetAutoDownload(id, folder, false), "SetAutoDownload");
                Check.True(m_manager.SetDownloadFileType(id, false), "SetDownloadFileType");
                Check.True(m_manager.TakePicture(id), "TakePicture");
                Check.True(HostWindow.PumpUntil(() => added.Any(p => p.Length > 0), EventTimeoutMs),
                           "add-item with a downloaded file");
                string file = added.First(p => p.Length > 0);
                Check.Equal(Path.GetFullPath(folder), Path.GetDirectoryName(Path.GetFullPath(file)), "into the folder");
                byte[] image = File.ReadAllBytes(file);
                Check.True(image.Length > 2 && image[0] == 0xFF && image[1] == 0xD8, "a JPEG file");
            }
            finally
            {
                Directory.Delete(folder, true);
            }

            // Live view frames.
            Check.True(m_manager.LiveView(id, true), "LiveView start");
            byte[] frame = new byte[4 << 20];
            uint size = 0;
            Check.True(HostWindow.PumpUntil(() => (size = m_manager.GetLiveViewImageData(id, frame, (uint)frame.Length)) > 0,
                                            EventTimeoutMs), "a live-view frame");
            Check.True(frame[0] == 0xFF && frame[1] == 0xD8 && frame[size - 2] == 0xFF && frame[size - 1] == 0xD9,
                       "the frame is a whole JPEG");
            byte[] small = Enumerable.Repeat((byte)0x5A, 16).ToArray();
            Check.Equal(0u, m_manager.GetLiveViewImageData(id, small, (uint)small.Length), "a buffer too small");
            Check.True(small.All(b => b == 0x5A), "the small buffer is unchanged");
            Check.True(m_manager.LiveView(id, false), "LiveView stop");

            // A profile written and read back.
            var cfg = new MSTRUCT_WS_RESPONDER_CFG();
            Check.True(m_manager.WsGetResponderCfg(id, ref cfg), "WsGetResponderCfg");
            Check.Equal(16, cfg.byDeviceID.Length, "responder device ID");
            Check.Equal("VARKO W 8", cfg.strFriendlyName, "responder name");
            uint profilesBefore = cfg.dwNumProfiles;
            var profile = new MSTRUCT_WS_PROFILE
            {
                wDatasetVersion = 1, strProfileName = new string('N', 200), strCreatedDate = "20240229T120000Z",
                strModifiedDate = "20240301T080000", bProfileType = 1, bInterface = 1, dwIpAddress = 0x0A01A8C0,
                bSubnetMaskLen = 24, strWvSSID = "Café-Netz", bWvLanAuthType = 2, strWvLanEncryptionKey = "k3y",
                strFtpServerName = "ftp.example.invalid", wFtpPort = 2121, strFtpPassword = "s3cret",
                dwPaireLength = 1,
                pPairedDict = new ValueType[] { new MSTRUCT_WS_PAIR { byDeviceID = new byte[] { 1, 2, 3, 4 }, strFriendlyName = "Tablet" } },
            };
            Check.True(m_manager.WsSetProfile(id, profile, 1, 0), "WsSetProfile");
            var back = new MSTRUCT_WS_PROFILE();
            Check.True(m_manager.WsGetProfile(id, 1, ref back), "WsGetProfile");
            Check.Equal(new string('N', 127), back.strProfileName, "a 200-character name arrives as 127");
            Check.Equal("20240229T120000", back.strCreatedDate, "a 16-character date arrives as 15");
            Check.Equal("20240301T080000", back.strModifiedDate, "modified date");
            Check.Equal("Café-Netz", back.strWvSSID, "SSID");
            Check.Equal("k3y", back.strWvLanEncryptionKey, "encryption key");
            Check.Equal("s3cret", back.strFtpPassword, "FTP password");
            Check.Equal(0x0A01A8C0u, back.dwIpAddress, "IP address");
            Check.Equal((ushort)2121, back.wFtpPort, "FTP port");
            Check.Equal(1u, back.dwPaireLength, "one pair");
            var pair = (MSTRUCT_WS_PAIR)back.pPairedDict[0];
            Check.Bytes(new byte[] { 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, pair.byDeviceID, "a 4-byte pair ID");
            Check.Equal("Tablet", pair.strFriendlyName, "pair name");
            Check.True(m_manager.WsGetResponderCfg(id, ref cfg), "WsGetResponderCfg");
            Check.Equal(profilesBefore + 1, cfg.dwNumProfiles, "one more profile");
            Check.True(m_manager.WsDeleteProfile(id, 1), "WsDeleteProfile");
            Check.Equal(false, m_manager.WsGetProfile(id, 1, ref back), "the deleted profile");
            Check.Equal("Tablet", ((MSTRUCT_WS_PAIR)back.pPairedDict[0]).strFriendlyName, "value untouched on failure");

            // Disconnect: the host window hears of it; the disconnected
            // callback is for cameras that went away by themselves.
            m_notifications.Clear();
            Check.True(m_manager.DisConnect(id), "DisConnect");
            Check.True(HostWindow.PumpUntil(() => m_notifications.Any(
                n => n.Item1 == HostWindow.NOTIFY_DISCONNECTED && n.Item2 == 1), EventTimeoutMs),
                       "the host window's notification");
            Check.Equal(0, m_disconnected.Count, "no disconnected callback");
            Check.Equal(false, m_manager.DisConnect(id), "a second DisConnect");
            Check.Equal("", m_manager.GetModelName(id), "the camera is gone");
            var names = new ArrayList();
            var ids = new ArrayList();
            Check.True(m_manager.GetDeviceNames(names, ids), "GetDeviceNames");
            Check.True(ids.Count == 1 && (string)ids[0] == m_plain, "the other camera stays");
        }

        // Every text field of a profile longer than its field, and what a
        // read gives back: the text cut at a character boundary to what the
        // field holds with its NUL, and, for text that travels as a PTP
        // string, to the 254 characters one holds.
        [Test]
        public void OverLongProfileTextIsCutAndTheWriteSucceeds()
        {
            ConnectBoth();
            string id = m_wireless;
            Func<string, int, string> repeat = (text, count) => string.Concat(Enumerable.Repeat(text, count));
            var fields = new[]
            {
                Tuple.Create("strProfileName", new string('n', 300), new string('n', 127)),
                Tuple.Create("strCreatedDate", new string('c', 300), new string('c', 15)),
                Tuple.Create("strModifiedDate", repeat("é", 300), repeat("é", 7)),
                Tuple.Create("strWvSSID", new string('s', 300), new string('s', 127)),
                Tuple.Create("strWvLanEncryptionKey", new string('k', 300), new string('k', 255)),
                Tuple.Create("strFtpServerName", new string('f', 300), new string('f', 254)),
                Tuple.Create("strFtpServerPath", repeat("é", 300), repeat("é", 127)),
                Tuple.Create("strFtpUserId", new string('u', 300), new string('u', 255)),
                Tuple.Create("strFtpPassword", new string('p', 300), new string('p', 255)),
                Tuple.Create("strFtpProxyServername", new string('x', 255), new string('x', 254)),
            };
            object boxed = new MSTRUCT_WS_PROFILE
            {
                wDatasetVersion = 1, dwPaireLength = 1,
                pPairedDict = new ValueType[] { new MSTRUCT_WS_PAIR { byDeviceID = new byte[16], strFriendlyName = repeat("😀", 40) } },
            };
            foreach (var f in fields) typeof(MSTRUCT_WS_PROFILE).GetField(f.Item1).SetValue(boxed, f.Item2);
            Check.True(m_manager.WsSetProfile(id, (ValueType)boxed, 1, 0), "WsSetProfile with over-long text");
            var back = new MSTRUCT_WS_PROFILE();
            Check.True(m_manager.WsGetProfile(id, 1, ref back), "WsGetProfile");
            foreach (var f in fields)
                Check.Equal(f.Item3, (string)typeof(MSTRUCT_WS_PROFILE).GetField(f.Item1).GetValue(back), f.Item1);
            Check.Equal(repeat("😀", 31), ((MSTRUCT_WS_PAIR)back.pPairedDict[0]).strFriendlyName, "pair name");
            Check.True(m_manager.WsDeleteProfile(id, 1), "WsDeleteProfile");
        }

        // A connected manager with a connected callback, of which the caller
        // keeps only a weak reference. Its cameras' connected notifications
        // wait in this thread's queue.
        [MethodImpl(MethodImplOptions.NoInlining)]
        private WeakReference ConnectedManagerDroppedByTheHost(List<string> connected)
        {
            var manager = new CameraManagerW();
            manager.SetConnectedCallback(id => connected.Add(id));
            Check.True(manager.Initialize(m_window.Handle), "Initialize");
            Check.Equal(0, manager.Connect(30000), "Connect");
            return new WeakReference(manager);
        }

        [Test]
        public void CallbacksOfAManagerTheHostDroppedStillRun()
        {
            var connected = new List<string>();
            WeakReference dropped = ConnectedManagerDroppedByTheHost(connected);
            for (int i = 0; i < 3; i++)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
            Check.True(HostWindow.PumpUntil(() => connected.Count == 2, EventTimeoutMs),
                       "both connected callbacks, got " + connected.Count);
            // Free the cameras for the other tests.
            var manager = dropped.Target as CameraManagerW;
            if (manager != null) manager.Dispose();
        }

        [Test]
        public void WirelessPasswordsLongerThanTheCameraTakesFail()
        {
            ConnectBoth();
            Check.Equal(false, m_manager.WsAuthenticate(m_wireless, new string('p', 300)), "300 characters");
            Check.Equal(false, m_manager.WsAuthenticate(m_wireless, new string('p', 128)), "128 characters");
            Check.Equal(true, m_manager.WsAuthenticate(m_wireless, ""), "the camera's empty password");
            Check.Equal(false, m_manager.WsAuthenticate(m_plain, ""), "a camera without the wireless function");
            Check.Equal(true, m_manager.InquireSRFEnable(m_wireless), "SRF");
            Check.Equal(true, m_manager.WsSetProfileMode(m_wireless, 1), "profile mode");
        }

        [Test]
        public void ModesAndMediaOnEveryCamera()
        {
            ConnectBoth();
            Check.True(m_manager.SetCameraMode(m_wireless, true), "SetCameraMode(id, true)");
            Check.True(m_manager.SetCameraMode(false), "SetCameraMode(false) on both");
            Check.True(m_manager.SetRecordingMedia(m_plain, 0), "SetRecordingMedia(id, card)");
            Check.True(m_manager.SetRecordingMedia(0), "SetRecordingMedia(card) on both");
            Check.True(m_manager.ChangeAutoDownloadMode(m_plain, false), "ChangeAutoDownloadMode");
        }

        [Test]
        public void DisposedManagerLeavesTheCamerasAlone()
        {
            ConnectBoth();
            m_manager.Dispose();
            Check.Equal(-99, m_manager.Connect(1000), "Connect after Dispose");
            Check.Equal(0, m_manager.GetExposuresRemaining(m_wireless), "GetExposuresRemaining after Dispose");
            m_manager.Dispose();
            using (var again = new CameraManagerW())
            {
                Check.True(again.Initialize(m_window.Handle), "a new manager");
                Check.Equal(0, again.Connect(30000), "reconnects the cameras");
            }
        }

        [Test]
        public void ACallbacksExceptionLeavesThroughThePump()
        {
            int calls = 0;
            m_manager.SetConnectedCallback(id =>
            {
                calls++;
                throw new InvalidDataException("host code failed");
            });
            Check.True(m_manager.Initialize(m_window.Handle), "Initialize");
            Check.Equal(0, m_manager.Connect(30000), "Connect");
            var e = Check.Throws<InvalidDataException>(() => HostWindow.PumpUntil(() => false, EventTimeoutMs),
                                                       "the pump rethrows");
            Check.Equal("host code failed", e.Message, "the host's exception");
            // The other camera's callback fails too, in that pump or a later
            // one; each pump leaves nothing behind for the next.
            var clock = Stopwatch.StartNew();
            while (calls < 2 && clock.ElapsedMilliseconds < EventTimeoutMs)
            {
                try
                {
                    HostWindow.PumpMessages(100);
                }
                catch (InvalidDataException)
                {
                }
            }
            Check.Equal(2, calls, "both connected callbacks ran");
            Check.Equal(0, HostWindow.DispatchMessages(), "nothing left to rethrow");
        }
    }
}
