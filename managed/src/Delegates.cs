// The host's callbacks as .NET delegates. CameraManagerW calls them on the
// thread that initialised it, while that thread pumps its messages.
using System;

namespace Orvanta.Lumacord
{
    // A new image on a camera: its device ID and the path of the camera's
    // latest downloaded file (empty when nothing was downloaded yet).
    public delegate void AddImageDelegte(String deviceId, String filePath);

    // A camera connected or disconnected: its device ID.
    public delegate void CameraDeviceDelegte(String deviceId);
}
