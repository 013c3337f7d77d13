// The card functions of the flat C interface (lumacord/lumacord_c.h), as
// platform-invoke declarations, and the native listing they hand out.
//
// The packed records (lumacord_storage, 542 bytes; lumacord_object_info,
// 350 bytes) travel as byte arrays and are read at their offsets
// (CameraObjects.cs).
using System;
using System.Runtime.InteropServices;

namespace Orvanta.Lumacord
{
    // A native listing (lumacord_object_listing), freed when released; its
    // accessors may run on any thread, the finalizer's included.
    internal sealed class NativeObjectListing : SafeHandle
    {
        internal NativeObjectListing() : base(IntPtr.Zero, true)
        {
        }

        public override bool IsInvalid
        {
            get { return handle == IntPtr.Zero; }
        }

        protected override bool ReleaseHandle()
        {
            NativeCardsMethods.lumacord_object_listing_free(handle);
            return true;
        }
    }

    internal static class NativeCardsMethods
    {
        private const string Lib = NativeLibrary.Name;
        private const CallingConvention Cdecl = CallingConvention.Cdecl;
        internal const int StorageRecordSize = 542;
        internal const int ObjectRecordSize = 350;

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_storages(IntPtr manager, byte[] deviceId, [Out] byte[] storages,
                                                         UIntPtr capacity, out UIntPtr count);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_open_object_listing(IntPtr manager, byte[] deviceId, UInt32 storageId,
                                                                UInt16 format, UInt32 parent,
                                                                out NativeObjectListing listing);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern void lumacord_object_listing_free(IntPtr listing);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern UIntPtr lumacord_object_listing_count(NativeObjectListing listing);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern UIntPtr lumacord_object_listing_position(NativeObjectListing listing);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern UIntPtr lumacord_object_listing_gone(NativeObjectListing listing);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern UInt32 lumacord_object_listing_handle(NativeObjectListing listing, UIntPtr index);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_read_object_listing(IntPtr manager, byte[] deviceId,
                                                                NativeObjectListing listing, [Out] byte[] entries,
                                                                UIntPtr capacity, out UIntPtr count);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_object_info(IntPtr manager, byte[] deviceId, UInt32 handle,
                                                            [Out] byte[] info);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_download_object(IntPtr manager, byte[] deviceId, byte[] outputDir,
                                                            UInt32 handle, int deleteAfter, [Out] byte[] savedPath,
                                                            UIntPtr capacity, out UIntPtr length);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_object_thumb(IntPtr manager, byte[] deviceId, UInt32 handle,
                                                             [Out] byte[] buffer, UIntPtr capacity, out UIntPtr length,
                                                             out UInt32 width, out UInt32 height);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_delete_object(IntPtr manager, byte[] deviceId, UInt32 handle);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_set_object_protection(IntPtr manager, byte[] deviceId, UInt32 handle,
                                                                  int protect);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_transfer_progress(IntPtr manager, byte[] deviceId,
                                                                  out UInt64 received, out UInt64 total);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_transfer_progress_ex(IntPtr manager, byte[] deviceId,
                                                                     out UInt64 received, out UInt64 inFile,
                                                                     out UInt64 total);
    }
}
