// The per-device calls beyond the session and the transports' calls from
// .NET against simulated cameras (LUMACORD_SIM_CAMERAS="VARKO W 8;VARKO
// P5313"): captures listed and downloaded on request, the latest download,
// the live-view frame's size, cameras added and removed at run time.
using System;
using System.IO;

namespace Orvanta.Lumacord.Tests
{
    public sealed class DeviceCallsTests : IDisposable
    {
        private const int EventTimeoutMs = 30000;
        private readonly HostWindow m_window = new HostWindow();
        private readonly CameraManagerW m_manager = new CameraManagerW();

        public void Dispose()
        {
            m_manager.Dispose();
            m_window.Dispose();
        }

        [Test]
        public void CapturesDownloadedOnRequest()
        {
            string id = SimulatedSession.ConnectBoth(m_manager, m_window);
            string folder = Path.Combine(Path.GetTempPath(), "lumabridge-asked-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(folder);
            try
            {
                Check.True(m_manager.TakePicture(30000u), "TakePicture on every camera");
                UInt32[] handles = null;
                Check.True(HostWindow.PumpUntil(() => (handles = m_manager.GetRegistHandles(id)).Length == 1,
                                                EventTimeoutMs), "one captured object");
                Check.True(m_manager.DownloadSelectImageItem(id, folder, handles[0], false), "DownloadSelectImageItem");
                string file = m_manager.GetLatestDownloadFilePath(id);
                Check.Equal(Path.GetFullPath(folder), Path.GetDirectoryName(Path.GetFullPath(file)), "into the folder");
                Check.True(File.Exists(file), "the file: " + file);
                Check.Equal(0, m_manager.GetRegistHandles(id).Length, "none left");
                Check.True(!m_manager.DownloadLatestImageItem(id, folder, false), "nothing left to download");
                UInt32 errorCode;
                UInt16 response;
                Int32 systemError, failure;
                Check.True(m_manager.GetLastErrorDetail(id, out errorCode, out response, out systemError, out failure),
                           "GetLastErrorDetail");
                Check.Equal(0x10005u, errorCode, "the download's error code");
                Check.Throws<ArgumentNullException>(() => m_manager.DownloadLatestImageItem(id, null, false), "no folder");
                Check.True(m_manager.GetRegistHandles("no such camera") == null, "an unknown camera");
            }
            finally
            {
                Directory.Delete(folder, true);
            }

            Check.Equal(0u, m_manager.GetLiveViewImageSize(id), "no frame before live view");
            Check.True(m_manager.LiveView(id, true), "LiveView start");
            uint size = 0;
            Check.True(HostWindow.PumpUntil(() => (size = m_manager.GetLiveViewImageSize(id)) > 0,
                                            EventTimeoutMs), "a frame's size");
            Check.True(size <= CameraManagerW.LiveViewFrameMaxBytes, "within the bound: " + size);
            Check.True(m_manager.LiveView(id, false), "LiveView stop");
        }

        [Test]
        public void CamerasAddedAtRunTime()
        {
            string sim = CameraManagerW.PlugSimulatedCamera("VARKO P5313");
            Check.True(sim != null && sim.StartsWith("sim:"), "a simulated camera: " + sim);
            Check.True(CameraManagerW.UnplugSimulatedCamera(sim), "unplugged");
            Check.True(!CameraManagerW.UnplugSimulatedCamera(sim), "not twice");
            Check.Equal("ptpip:127.0.0.1:1", CameraManagerW.AddPtpIpCamera("127.0.0.1:1"), "a network address");
            Check.True(CameraManagerW.RemovePtpIpCamera("ptpip:127.0.0.1:1"), "removed");
            Check.True(!CameraManagerW.RemovePtpIpCamera("127.0.0.1:1"), "not twice");
            Check.True(CameraManagerW.AddPtpIpCamera("not an address:x") == null, "an address that cannot be read");
            Check.Throws<ArgumentNullException>(() => CameraManagerW.AddPtpIpCamera(null), "no address");
            Check.Equal(0, CameraManagerW.GetUnusableCameras().Count, "no camera in the way");
        }
    }
}
