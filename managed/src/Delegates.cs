// The host's callbacks as .NET delegates. CameraManagerW calls them on the
// thread that initialised it, while that thread pumps its messages.
using System;

namespace Orvanta.Lumacord
{
    /// <summary>
    /// A new image on a camera: its device ID and the path of the camera's
    /// latest downloaded file (empty when nothing was downloaded yet).
    /// </summary>
    public delegate void AddImageDelegte(String deviceId, String filePath);

    /// <summary>
    /// A camera connected or disconnected: its device ID.
    /// </summary>
    public delegate void CameraDeviceDelegte(String deviceId);
}
