// The settings functions of the flat C interface (lumacord/lumacord_c.h), as
// platform-invoke declarations, and the native description they hand out.
//
// Text goes in as NUL-terminated UTF-8 byte arrays (NativeText); values as
// byte arrays in the camera's encoding. The native side copies into the
// buffers it is given and reports the whole size, so a caller asks again
// with a larger buffer when the first one was too small.
using System;
using System.Runtime.InteropServices;

namespace Orvanta.Lumacord
{
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    internal delegate void NativePropChangedCallback(IntPtr deviceId, UInt16 propCode);

    // A native description (lumacord_prop_desc), freed when released. The
    // native functions that read one may run on any thread, the finalizer's
    // included.
    internal sealed class NativePropDesc : SafeHandle
    {
        internal NativePropDesc() : base(IntPtr.Zero, true)
        {
        }

        public override bool IsInvalid
        {
            get { return handle == IntPtr.Zero; }
        }

        protected override bool ReleaseHandle()
        {
            NativeSettingsMethods.lumacord_prop_desc_free(handle);
            return true;
        }
    }

    internal static class NativeSettingsMethods
    {
        private const string Lib = NativeLibrary.Name;
        private const CallingConvention Cdecl = CallingConvention.Cdecl;

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern void lumacord_set_prop_changed_callback(IntPtr manager,
                                                                       NativePropChangedCallback callback);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_device_properties_supported(IntPtr manager, byte[] deviceId,
                                                                            [Out] UInt16[] codes, UIntPtr capacity,
                                                                            out UIntPtr count);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_device_prop_desc(IntPtr manager, byte[] deviceId, UInt16 propCode,
                                                                 out NativePropDesc desc);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern void lumacord_prop_desc_free(IntPtr desc);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern UInt16 lumacord_prop_desc_code(NativePropDesc desc);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern UInt16 lumacord_prop_desc_data_type(NativePropDesc desc);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_prop_desc_read_only(NativePropDesc desc);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_prop_desc_form(NativePropDesc desc);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern UIntPtr lumacord_prop_desc_count(NativePropDesc desc);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_prop_desc_value(NativePropDesc desc, int which, UIntPtr index,
                                                            [Out] byte[] buffer, UIntPtr capacity, out UIntPtr length);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_prop_desc_allows(NativePropDesc desc, UInt16 dataType, byte[] bytes,
                                                             UIntPtr size);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_device_prop_value(IntPtr manager, byte[] deviceId, UInt16 propCode,
                                                                  out UInt16 dataType, [Out] byte[] buffer,
                                                                  UIntPtr capacity, out UIntPtr length);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_set_device_prop_value(IntPtr manager, byte[] deviceId, UInt16 propCode,
                                                                  UInt16 dataType, byte[] bytes, UIntPtr size);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_set_device_prop_text(IntPtr manager, byte[] deviceId, UInt16 propCode,
                                                                 byte[] text);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_get_last_error_detail(IntPtr manager, byte[] deviceId, out UInt32 errorCode,
                                                                  out UInt16 responseCode, out int systemError,
                                                                  out int failure);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern UIntPtr lumacord_prop_info_count();

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_prop_info_at(UIntPtr index, out UInt16 propCode, out IntPtr name,
                                                         out IntPtr label, out UInt16 dataType);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_find_prop_code(byte[] name, out UInt16 propCode);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_format_prop_value(UInt16 propCode, UInt16 dataType, byte[] bytes,
                                                              UIntPtr size, [Out] byte[] buffer, UIntPtr capacity,
                                                              out UIntPtr length);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_format_raw_prop_value(UInt16 dataType, byte[] bytes, UIntPtr size,
                                                                  [Out] byte[] buffer, UIntPtr capacity,
                                                                  out UIntPtr length);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_parse_prop_value(UInt16 propCode, UInt16 dataType, byte[] text,
                                                             NativePropDesc desc, [Out] byte[] buffer,
                                                             UIntPtr capacity, out UIntPtr length);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_parse_prop_value(UInt16 propCode, UInt16 dataType, byte[] text,
                                                             IntPtr noDesc, [Out] byte[] buffer, UIntPtr capacity,
                                                             out UIntPtr length);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_parse_raw_prop_value(UInt16 dataType, byte[] text, [Out] byte[] buffer,
                                                                 UIntPtr capacity, out UIntPtr length);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_prop_value_to_integer(UInt16 dataType, byte[] bytes, UIntPtr size,
                                                                  out Int64 value);

        [DllImport(Lib, CallingConvention = Cdecl)]
        internal static extern int lumacord_prop_value_from_integer(UInt16 dataType, Int64 value, [Out] byte[] buffer,
                                                                    UIntPtr capacity, out UIntPtr length);

        // A native output of variable size: asked for with a first buffer,
        // and once more with one of the size reported when that was too
        // small. Null when the call fails.
        internal delegate int Output(byte[] buffer, UIntPtr capacity, out UIntPtr length);

        internal static byte[] Bytes(Output call)
        {
            byte[] buffer = new byte[64];
            UIntPtr length;
            if (call(buffer, new UIntPtr((uint)buffer.Length), out length) != 1) return null;
            if (length.ToUInt64() > (ulong)buffer.Length)
            {
                buffer = new byte[checked((int)length.ToUInt64())];
                if (call(buffer, new UIntPtr((uint)buffer.Length), out length) != 1) return null;
            }
            Array.Resize(ref buffer, (int)length.ToUInt64());
            return buffer;
        }

        // The same for text: the NUL-terminated UTF-8 the native side writes.
        internal static string Text(Output call)
        {
            byte[] buffer = new byte[128];
            UIntPtr length;
            if (call(buffer, new UIntPtr((uint)buffer.Length), out length) != 1) return null;
            if (length.ToUInt64() >= (ulong)buffer.Length)
            {
                buffer = new byte[checked((int)length.ToUInt64() + 1)];
                if (call(buffer, new UIntPtr((uint)buffer.Length), out length) != 1) return null;
            }
            return NativeText.ReadField(buffer, 0, buffer.Length);
        }
    }
}
