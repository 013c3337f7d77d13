// The flat C interface of the native library (lumacord/lumacord_c.h), as
// platform-invoke declarations.
//
// Narrow text goes in as NUL-terminated UTF-8 byte arrays made by NativeText,
// never through the runtime's string marshalling; records go in and out as
// byte arrays of exactly the packed record's size, pinned for the call.
using System;
using System.Runtime.InteropServices;

namespace Orvanta.Lumacord
{
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    internal delegate void NativeAddItemCallback(IntPtr deviceId, IntPtr filePath);

    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    internal delegate void NativeDeviceCallback(IntPtr deviceId);

    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    internal delegate void NativeDeviceVisitor(IntPtr context, IntPtr deviceName, IntPtr deviceId);

    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    internal delegate IntPtr NativeWindowProc(IntPtr context, IntPtr window, uint message, UIntPtr wParam,
                                              IntPtr lParam);

    internal static class NativeMethods
    {
        private const string Lib = NativeLibrary.Name;
        private const CallingConvention Cdecl = CallingConvention.Cdecl;

        // ---- The manager ----------------------------------------------------

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern IntPtr lumacord_manager_create();

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern void lumacord_manager_destroy(IntPtr manager);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_initialize(IntPtr manager, IntPtr hostWindow);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern void lumacord_terminate(IntPtr manager);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_connect(IntPtr manager, uint timeoutMs);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_disconnect(IntPtr manager, byte[] deviceId);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern void lumacord_set_add_item_callback(IntPtr manager, NativeAddItemCallback callback);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern void lumacord_set_connected_callback(IntPtr manager, NativeDeviceCallback callback);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern void lumacord_set_disconnected_callback(IntPtr manager, NativeDeviceCallback callback);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_device_names(IntPtr manager, NativeDeviceVisitor visitor,
                                                             IntPtr context);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_model_name(IntPtr manager, byte[] deviceId, [Out] byte[] buffer,
                                                           UIntPtr capacity, out UIntPtr length);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_image_comment(IntPtr manager, byte[] deviceId, [Out] byte[] buffer,
                                                              UIntPtr capacity, out UIntPtr length);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_live_view(IntPtr manager, byte[] deviceId, int start);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_live_view_all(IntPtr manager, int start);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_live_view_image_data(IntPtr manager, byte[] deviceId, IntPtr buffer,
                                                                     uint bufferSize, out uint imageSize);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_take_picture(IntPtr manager, byte[] deviceId);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_set_camera_mode(IntPtr manager, byte[] deviceId, int cameraMode);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_set_camera_mode_all(IntPtr manager, int cameraMode);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_set_recording_media(IntPtr manager, byte[] deviceId, int mediaType);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_set_recording_media_all(IntPtr manager, int mediaType);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_set_auto_download(IntPtr manager, byte[] deviceId, byte[] outputDir,
                                                              int deleteAfter);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_change_auto_download_mode(IntPtr manager, byte[] deviceId, int enable);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_set_download_file_type(IntPtr manager, byte[] deviceId,
                                                                   int dateTimeNames);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_exposure_info(IntPtr manager, byte[] deviceId, [Out] byte[] info);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_battery_status(IntPtr manager, byte[] deviceId,
                                                               out byte batteryLevel, out byte externalPower);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_storage_info(IntPtr manager, byte[] deviceId, [Out] byte[] first,
                                                             [Out] byte[] second);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_exposures_remaining(IntPtr manager, byte[] deviceId,
                                                                    out int remaining);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_ws_authenticate(IntPtr manager, byte[] deviceId, byte[] password);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_ws_get_responder_cfg(IntPtr manager, byte[] deviceId,
                                                                 [Out] byte[] config);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_ws_get_profile(IntPtr manager, byte[] deviceId, uint index,
                                                           [Out] byte[] profile);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_ws_set_profile(IntPtr manager, byte[] deviceId, uint index,
                                                           uint insertMode, byte[] profile);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_ws_delete_profile(IntPtr manager, byte[] deviceId, uint index);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_ws_set_profile_mode(IntPtr manager, byte[] deviceId, uint profileMode);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_ws_reset_password(IntPtr manager, byte[] deviceId);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_inquire_srf_enable(IntPtr manager, byte[] deviceId);

        // ---- The host thread's window and messages --------------------------

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern IntPtr lumacord_create_host_window(NativeWindowProc proc, IntPtr context);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_destroy_host_window(IntPtr window);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_pump_messages(uint timeoutMs);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_dispatch_messages();

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_queue_fd();

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern void lumacord_post_quit(int exitCode);
    }
}
