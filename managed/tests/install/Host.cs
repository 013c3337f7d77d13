// A C# host built outside the tree against the installed Lumabridge.dll:
// connects a simulated camera, reads its exposure information, takes a
// picture that is downloaded automatically into FOLDER and disconnects.
// Prints what it did; exits 0 only when every step worked.
//
//   mono Host.exe FOLDER
using System;
using System.Collections;
using System.IO;
using Orvanta.Lumacord;

public static class Host
{
    private static int Fail(string what)
    {
        Console.Error.WriteLine("host: " + what);
        return 1;
    }

    public static int Main(string[] args)
    {
        string folder = args[0];
        using (var window = new HostWindow())
        using (var manager = new CameraManagerW())
        {
            string connected = null, downloaded = null;
            bool disconnected = false;
            window.CameraNotify += (code, lParam) => disconnected |= code == HostWindow.NOTIFY_DISCONNECTED;
            manager.SetConnectedCallback(id => connected = id);
            manager.SetAddItemCallback((id, path) => { if (path.Length > 0) downloaded = path; });
            if (!manager.Initialize(window.Handle)) return Fail("Initialize failed");
            int result = manager.Connect(30000);
            if (result != 0) return Fail("Connect gave " + result);
            if (!HostWindow.PumpUntil(() => connected != null, 30000)) return Fail("no connected callback");

            var info = new MSTRUCT_EXPOSURE_INFO();
            if (!manager.GetExposureInfo(connected, ref info)) return Fail("GetExposureInfo failed");
            Console.WriteLine("{0} ({1}): ISO {2}, {3} remaining", connected, manager.GetModelName(connected),
                              info.dwIsoValue, info.nRemaining);

            if (!manager.SetAutoDownload(connected, folder, false)) return Fail("SetAutoDownload failed");
            if (!manager.TakePicture(connected)) return Fail("TakePicture failed");
            if (!HostWindow.PumpUntil(() => downloaded != null, 30000)) return Fail("no download");
            if (!File.Exists(downloaded) ||
                Path.GetFullPath(Path.GetDirectoryName(downloaded)).TrimEnd('/') != Path.GetFullPath(folder).TrimEnd('/'))
                return Fail("downloaded '" + downloaded + "', not into " + folder);
            Console.WriteLine("downloaded " + downloaded);

            if (!manager.DisConnect(connected)) return Fail("DisConnect failed");
            if (!HostWindow.PumpUntil(() => disconnected, 30000)) return Fail("no disconnection notice");
            Console.WriteLine("disconnected " + connected);
        }
        return 0;
    }
}
