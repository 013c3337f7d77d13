// A session with the two simulated cameras of the camera suites
// (LUMACORD_SIM_CAMERAS="VARKO W 8;VARKO P5313").
using System;
using System.Collections;

namespace Orvanta.Lumacord.Tests
{
    internal static class SimulatedSession
    {
        private const int EventTimeoutMs = 30000;

        // Initializes the manager with the window, connects both cameras and
        // returns the device ID of the VARKO P5313.
        internal static string ConnectBoth(CameraManagerW manager, HostWindow window)
        {
            int connected = 0;
            manager.SetConnectedCallback(id => connected++);
            Check.True(manager.Initialize(window.Handle), "Initialize");
            Check.Equal(0, manager.Connect(30000), "Connect");
            Check.True(HostWindow.PumpUntil(() => connected == 2, EventTimeoutMs), "both connected");
            var names = new ArrayList();
            var ids = new ArrayList();
            Check.True(manager.GetDeviceNames(names, ids), "GetDeviceNames");
            return (string)ids[names.IndexOf("VARKO P5313")];
        }
    }
}
