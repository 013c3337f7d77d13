// A .NET host of the camera library: a host window and message pump on the
// main thread, the three callbacks, and a look at every camera that connects.
//
//   mono LumabridgeHost.exe [--exit-after-connect] [--capture FOLDER]
//
// With --capture each camera that connects takes a picture, downloaded into
// FOLDER automatically. With --exit-after-connect the program ends once a
// camera has connected (and its picture, if asked for, has arrived);
// otherwise it runs until interrupted. Which cameras it sees is the
// transport's business: for the simulator, name models in
// LUMACORD_SIM_CAMERAS, e.g. LUMACORD_SIM_CAMERAS="VARKO W 8".
//
// Build: mcs -r:Lumabridge.dll LumabridgeHost.cs (the installed
// Lumabridge.dll sits beside the native library, which it finds there).
using System;
using System.Collections.Generic;
using Orvanta.Lumacord;

public static class LumabridgeHost
{
    public static int Main(string[] args)
    {
        bool exitAfterConnect = Array.IndexOf(args, "--exit-after-connect") >= 0;
        int captureAt = Array.IndexOf(args, "--capture");
        string captureFolder = captureAt >= 0 && captureAt + 1 < args.Length ? args[captureAt + 1] : null;

        // Both live on this thread, which must pump its messages for the
        // callbacks to arrive.
        using (var window = new HostWindow())
        using (var manager = new CameraManagerW())
        {
            var connected = new Queue<string>();
            int picturesWaited = 0;
            window.CameraNotify += (code, lParam) =>
                Console.WriteLine("host window: WM_CAMERA_NOTIFY 0x{0:x} {1}", code, lParam);
            manager.SetConnectedCallback(id =>
            {
                Console.WriteLine("connected: " + id);
                connected.Enqueue(id);
            });
            manager.SetDisConnectedCallback(id => Console.WriteLine("disconnected: " + id));
            manager.SetAddItemCallback((id, path) =>
            {
                Console.WriteLine("new image on {0} (latest download: '{1}')", id, path);
                if (path.Length > 0) picturesWaited--;
            });

            if (!manager.Initialize(window.Handle))
            {
                Console.Error.WriteLine("the camera manager could not be initialised");
                return 1;
            }
            // Cameras plugged in later are connected by the manager itself.
            Console.WriteLine("Connect: " + manager.Connect(30000));

            bool anyConnected = false;
            while (true)
            {
                HostWindow.PumpMessages(200);
                while (connected.Count > 0)
                {
                    string id = connected.Dequeue();
                    anyConnected = true;
                    Describe(manager, id);
                    if (captureFolder != null && manager.SetAutoDownload(id, captureFolder, false))
                    {
                        picturesWaited++;
                        Console.WriteLine("TakePicture: " + manager.TakePicture(id));
                    }
                }
                if (exitAfterConnect && anyConnected && picturesWaited <= 0) break;
            }
            manager.Terminate();
        }
        return 0;
    }

    private static void Describe(CameraManagerW manager, string id)
    {
        Console.WriteLine("  model: " + manager.GetModelName(id));
        var info = new MSTRUCT_EXPOSURE_INFO();
        if (manager.GetExposureInfo(id, ref info))
        {
            Console.WriteLine("  exposure: mode {0}, f/{1:0.0}, ISO {2}, {3}/{4} s, {5} remaining",
                              info.wExposureMode, info.wFNumber / 100.0, info.dwIsoValue, info.wShutterSpeedNum,
                              info.wShutterSpeedDen, info.nRemaining);
            Console.WriteLine("  battery {0}%{1}, recording to {2}", info.wBatteryLevel,
                              info.bExternalDCIN ? " (external power)" : "",
                              info.wRecordingMedia == 0 ? "the card" : "camera memory");
        }
        var card = new MSTRUCT_STORAGE_INFO();
        var second = new MSTRUCT_STORAGE_INFO();
        if (manager.GetStorageInfo(id, ref card, ref second))
        {
            Console.WriteLine("  card: {0} of {1} bytes free, {2} images", card.ulFreeSpaceInBytes, card.ulMaxCapacity,
                              card.dwFreeSpaceInImages);
        }
    }
}
