// The C interface's per-device calls beyond the session (captured objects,
// the latest download, the live-view frame's size) and the transports'
// run-time calls, as platform-invoke declarations.
using System;
using System.Runtime.InteropServices;

namespace Orvanta.Lumacord
{
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    internal delegate void NativeUnusableVisitor(IntPtr context, IntPtr deviceId, IntPtr problem);

    internal static class NativeDeviceMethods
    {
        private const string Lib = NativeLibrary.Name;
        private const CallingConvention Cdecl = CallingConvention.Cdecl;

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_take_picture_all(IntPtr manager, UInt32 timeoutMs);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_regist_handles(IntPtr manager, byte[] deviceId, [Out] UInt32[] handles,
                                                               UIntPtr capacity, out UIntPtr count);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_download_latest_image_item(IntPtr manager, byte[] deviceId,
                                                                       byte[] outputDir, int deleteAfter);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_download_select_image_item(IntPtr manager, byte[] deviceId,
                                                                       byte[] outputDir, UInt32 objectHandle,
                                                                       int deleteAfter);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_latest_download_path(IntPtr manager, byte[] deviceId,
                                                                     [Out] byte[] buffer, UIntPtr capacity,
                                                                     out UIntPtr length);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_live_view_image_size(IntPtr manager, byte[] deviceId,
                                                                     out UInt32 imageSize);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_add_ptpip_camera(byte[] address, [Out] byte[] deviceId, UIntPtr capacity,
                                                             out UIntPtr length);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_remove_ptpip_camera(byte[] addressOrDeviceId);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_plug_simulated_camera(byte[] model, [Out] byte[] deviceId,
                                                                  UIntPtr capacity, out UIntPtr length);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_unplug_simulated_camera(byte[] deviceId);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_unusable_cameras(NativeUnusableVisitor visitor, IntPtr context,
                                                                 out UIntPtr count);
    }
}
