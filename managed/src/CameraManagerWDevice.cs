// CameraManagerW's members for the captured objects (listed, downloaded on
// request), the latest download, the size of the newest live-view frame,
// and the transports' run-time calls (network and simulated cameras, the
// attached cameras that cannot be used).
using System;
using System.Collections.Generic;

namespace Orvanta.Lumacord
{
    public partial class CameraManagerW
    {
        /// <summary>The largest live-view frame GetLiveViewImageData hands out, in bytes: a buffer
        /// of this size always takes the newest frame.</summary>
        public const UInt32 LiveViewFrameMaxBytes = 921288;

        private const int DeviceIdBufferSize = 256;

        /// <summary>Releases the shutter of every camera and waits up to <paramref name="timeout"/>
        /// ms for each in turn (TakePicture(timeout)).</summary>
        /// <param name="timeout">The wait for each camera, in milliseconds.</param>
        /// <returns>True only when there is a camera and none reports an error.</returns>
        /// <remarks>Host thread.</remarks>
        public Boolean TakePicture(UInt32 timeout)
        {
            if (m_this == IntPtr.Zero) return false;
            return NativeDeviceMethods.lumacord_take_picture_all(m_this, timeout) == 1;
        }

        /// <summary>The object handles of the camera's captured images waiting to be downloaded,
        /// in list order (GetRegistHandles).</summary>
        /// <param name="pDeviceID">The camera's device ID.</param>
        /// <returns>The handles; null when the ID names no camera.</returns>
        /// <remarks>Host thread; nothing is sent to the camera.</remarks>
        public UInt32[] GetRegistHandles(String pDeviceID)
        {
            if (m_this == IntPtr.Zero) return null;
            byte[] id = NativeText.Argument(pDeviceID);
            UIntPtr count;
            if (NativeDeviceMethods.lumacord_get_regist_handles(m_this, id, null, UIntPtr.Zero, out count) != 1)
                return null;
            // The list may grow meanwhile (a new picture): asked until it fits.
            for (;;)
            {
                UInt32[] handles = new UInt32[checked((int)count.ToUInt64())];
                UIntPtr capacity = new UIntPtr((uint)handles.Length);
                if (NativeDeviceMethods.lumacord_get_regist_handles(m_this, id, handles, capacity, out count) != 1)
                    return null;
                if (count.ToUInt64() <= (ulong)handles.Length)
                {
                    Array.Resize(ref handles, (int)count.ToUInt64());
                    return handles;
                }
            }
        }

        /// <summary>Downloads the newest captured object into <paramref name="outputDir"/>
        /// (DownloadLatestImageItem), named as SetDownloadFileType says.</summary>
        /// <param name="pDeviceID">The camera's device ID.</param>
        /// <param name="outputDir">An existing folder.</param>
        /// <param name="bDeleteFlag">True to delete the object on the camera once the file is durable.</param>
        /// <returns>True on success; on false GetLastErrorDetail says why.</returns>
        /// <exception cref="ArgumentNullException">outputDir is null.</exception>
        /// <remarks>Host thread.</remarks>
        public Boolean DownloadLatestImageItem(String pDeviceID, String outputDir, Boolean bDeleteFlag)
        {
            if (outputDir == null) throw new ArgumentNullException("outputDir");
            if (m_this == IntPtr.Zero) return false;
            return NativeDeviceMethods.lumacord_download_latest_image_item(m_this, NativeText.Argument(pDeviceID),
                                                                           NativeText.Argument(outputDir),
                                                                           Flag(bDeleteFlag)) == 1;
        }

        /// <summary>Downloads the captured object <paramref name="objectHandle"/> (one of
        /// GetRegistHandles) the same way (DownloadSelectImageItem).</summary>
        /// <param name="pDeviceID">The camera's device ID.</param>
        /// <param name="outputDir">An existing folder.</param>
        /// <param name="objectHandle">The object's handle.</param>
        /// <param name="bDeleteFlag">True to delete the object on the camera once the file is durable.</param>
        /// <returns>True on success; on false GetLastErrorDetail says why.</returns>
        /// <exception cref="ArgumentNullException">outputDir is null.</exception>
        /// <remarks>Host thread.</remarks>
        public Boolean DownloadSelectImageItem(String pDeviceID, String outputDir, UInt32 objectHandle,
                                               Boolean bDeleteFlag)
        {
            if (outputDir == null) throw new ArgumentNullException("outputDir");
            if (m_this == IntPtr.Zero) return false;
            return NativeDeviceMethods.lumacord_download_select_image_item(m_this, NativeText.Argument(pDeviceID),
                                                                           NativeText.Argument(outputDir),
                                                                           objectHandle, Flag(bDeleteFlag)) == 1;
        }

        /// <summary>The path of the camera's latest download; empty before the first, or when the ID
        /// names no camera.</summary>
        /// <param name="pDeviceID">The camera's device ID.</param>
        /// <returns>The path.</returns>
        /// <remarks>Host thread.</remarks>
        public String GetLatestDownloadFilePath(String pDeviceID)
        {
            if (m_this == IntPtr.Zero) return string.Empty;
            return ReadText(NativeDeviceMethods.lumacord_get_latest_download_path, pDeviceID);
        }

        /// <summary>The length of the newest live-view frame (GetLiveViewImageSize), to size the
        /// buffer of GetLiveViewImageData.</summary>
        /// <param name="pDevcieID">The camera's device ID.</param>
        /// <returns>The length in bytes (at most LiveViewFrameMaxBytes); 0 when there is no frame.</returns>
        /// <remarks>Host thread. A newer frame may arrive before the copy.</remarks>
        public UInt32 GetLiveViewImageSize(String pDevcieID)
        {
            if (m_this == IntPtr.Zero) return 0;
            UInt32 size;
            return NativeDeviceMethods.lumacord_get_live_view_image_size(m_this, NativeText.Argument(pDevcieID),
                                                                         out size) == 1
                       ? size
                       : 0;
        }

        private delegate int DeviceIdMaker(byte[] text, byte[] deviceId, UIntPtr capacity, out UIntPtr length);

        private static String MakeDevice(DeviceIdMaker make, String text, String name)
        {
            if (text == null) throw new ArgumentNullException(name);
            byte[] buffer = new byte[DeviceIdBufferSize];
            UIntPtr length;
            if (make(NativeText.Argument(text), buffer, new UIntPtr((uint)buffer.Length), out length) != 1) return null;
            return NativeText.ReadField(buffer, 0, buffer.Length);
        }

        /// <summary>Adds a network camera's address to those the PTP/IP transport looks for; the next
        /// Connect finds it once it answers.</summary>
        /// <param name="address">"host" or "host:port" (port 15740 by default).</param>
        /// <returns>Its device ID ("ptpip:host:port"); null when the address cannot be read.</returns>
        /// <exception cref="ArgumentNullException">address is null.</exception>
        /// <remarks>Any thread; needs no manager.</remarks>
        public static String AddPtpIpCamera(String address)
        {
            return MakeDevice(NativeDeviceMethods.lumacord_add_ptpip_camera, address, "address");
        }

        /// <summary>Removes a network camera by its address or device ID; its open connection reports
        /// removal.</summary>
        /// <param name="addressOrDeviceId">The address as added, or the device ID.</param>
        /// <returns>True when it was configured.</returns>
        /// <exception cref="ArgumentNullException">addressOrDeviceId is null.</exception>
        /// <remarks>Any thread.</remarks>
        public static Boolean RemovePtpIpCamera(String addressOrDeviceId)
        {
            if (addressOrDeviceId == null) throw new ArgumentNullException("addressOrDeviceId");
            return NativeDeviceMethods.lumacord_remove_ptpip_camera(NativeText.Argument(addressOrDeviceId)) == 1;
        }

        /// <summary>Plugs a simulated camera reporting <paramref name="model"/> ("VARKO P5313")
        /// into the simulated bus; a device arrival follows.</summary>
        /// <param name="model">The model string the camera reports.</param>
        /// <returns>Its device ID ("sim:portN"); null when it could not be plugged in.</returns>
        /// <exception cref="ArgumentNullException">model is null.</exception>
        /// <remarks>Any thread.</remarks>
        public static String PlugSimulatedCamera(String model)
        {
            return MakeDevice(NativeDeviceMethods.lumacord_plug_simulated_camera, model, "model");
        }

        /// <summary>Unplugs a simulated camera, as if its cable were pulled.</summary>
        /// <param name="deviceId">A device ID PlugSimulatedCamera returned.</param>
        /// <returns>False when no simulated camera has that ID.</returns>
        /// <exception cref="ArgumentNullException">deviceId is null.</exception>
        /// <remarks>Any thread.</remarks>
        public static Boolean UnplugSimulatedCamera(String deviceId)
        {
            if (deviceId == null) throw new ArgumentNullException("deviceId");
            return NativeDeviceMethods.lumacord_unplug_simulated_camera(NativeText.Argument(deviceId)) == 1;
        }

        /// <summary>The attached cameras the transports see but cannot use now, each with why (no
        /// permission, a kernel driver or another program holds it), in the order they appeared.</summary>
        /// <returns>Device ID and problem of each; empty when none is in the way.</returns>
        /// <remarks>Any thread; up to date after a Connect.</remarks>
        public static IList<KeyValuePair<String, String>> GetUnusableCameras()
        {
            var unusable = new List<KeyValuePair<String, String>>();
            NativeUnusableVisitor visitor = (context, id, problem) => CallbackErrors.Run(() =>
                unusable.Add(new KeyValuePair<String, String>(NativeText.FromPointer(id),
                                                              NativeText.FromPointer(problem))));
            UIntPtr count;
            NativeDeviceMethods.lumacord_get_unusable_cameras(visitor, IntPtr.Zero, out count);
            GC.KeepAlive(visitor);
            CallbackErrors.ThrowPending();
            return unusable;
        }
    }
}
