// CameraManagerW and HostWindow against the library with no camera attached.
using System;
using System.Collections;
using System.Linq;

namespace Orvanta.Lumacord.Tests
{
    public sealed class NoCameraTests : IDisposable
    {
        private readonly HostWindow m_window = new HostWindow();
        private readonly CameraManagerW m_manager = new CameraManagerW();

        public void Dispose()
        {
            m_manager.Dispose();
            m_window.Dispose();
        }

        [Test]
        public void ConnectFindsNothingAndNoDeviceIsNamed()
        {
            Check.True(m_manager.Initialize(m_window.Handle), "Initialize");
            Check.Equal(-3, m_manager.Connect(1000), "Connect without a camera");
            var names = new ArrayList { "kept" };
            var ids = new ArrayList { "kept" };
            Check.Equal(false, m_manager.GetDeviceNames(names, ids), "GetDeviceNames");
            Check.True(names.Count == 1 && ids.Count == 1 && (string)ids[0] == "kept", "lists untouched");
            Check.Equal(true, m_manager.LiveView(false), "LiveView on every camera of none");
        }

        [Test]
        public void AnUnknownOrNullDeviceFailsEveryCommand()
        {
            Check.True(m_manager.Initialize(0), "Initialize without a host window");
            var buffer = Enumerable.Repeat((byte)7, 64).ToArray();
            var info = new MSTRUCT_EXPOSURE_INFO { wFNumber = 28 };
            foreach (string id in new[] { "sim:nowhere", null, "" })
            {
                string what = id == null ? "null" : "'" + id + "'";
                Check.Equal(false, m_manager.TakePicture(id), "TakePicture " + what);
                Check.Equal(-1, m_manager.GetExposuresRemaining(id), "GetExposuresRemaining " + what);
                Check.Equal("", m_manager.GetModelName(id), "GetModelName " + what);
                Check.Equal("", m_manager.GetImageComment(id), "GetImageComment " + what);
                Check.Equal(0u, m_manager.GetLiveViewImageData(id, buffer, 64), "GetLiveViewImageData " + what);
                Check.True(buffer.All(b => b == 7), "buffer unchanged for " + what);
                Check.Equal(false, m_manager.GetExposureInfo(id, ref info), "GetExposureInfo " + what);
                Check.Equal((ushort)28, info.wFNumber, "exposure value unchanged for " + what);
                Check.Equal(false, m_manager.WsAuthenticate(id, "pw"), "WsAuthenticate " + what);
                Check.Equal(false, m_manager.SetAutoDownload(id, null, false), "SetAutoDownload " + what);
                Check.Equal(false, m_manager.DisConnect(id), "DisConnect " + what);
            }
        }

        [Test]
        public void HostWindowsPumpTheirThreadsMessages()
        {
            Check.True(m_window.Handle != 0, "a handle");
            using (var second = new HostWindow())
            {
                Check.True(second.Handle != 0 && second.Handle != m_window.Handle, "a handle of its own");
            }
            Check.True(HostWindow.QueueDescriptor >= 0, "a queue descriptor");
            Check.Equal(0, HostWindow.PumpMessages(0), "nothing waiting");
            Check.Equal(false, HostWindow.PumpUntil(() => false, 50), "PumpUntil gives up");
            HostWindow.PostQuit(3);
            Check.Equal(-1, HostWindow.PumpMessages(1000), "the quit message");

            m_window.Dispose();
            Check.Equal(0, m_window.Handle, "no handle once disposed");
            m_window.Dispose();
        }
    }
}
