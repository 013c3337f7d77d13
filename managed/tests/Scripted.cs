// The script of the native stand-in (scripted/ScriptedLumacord.c): what the
// tests set it to answer and read back from it.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Orvanta.Lumacord.Tests
{
    internal static class Scripted
    {
        private const string Lib = TestsBuildInfo.NativeLibrary;
        private const CallingConvention Cdecl = CallingConvention.Cdecl;

        [DllImport(Lib, CallingConvention = Cdecl, EntryPoint = "scripted_reset")]
        internal static extern void Reset();

        [DllImport(Lib, CallingConvention = Cdecl, EntryPoint = "scripted_set_result")]
        internal static extern void SetResult(int result);

        [DllImport(Lib, CallingConvention = Cdecl, EntryPoint = "scripted_set_create_fails")]
        internal static extern void SetCreateFails(int fails);

        [DllImport(Lib, CallingConvention = Cdecl, EntryPoint = "scripted_set_reply")]
        private static extern void SetReply(byte[] bytes, UIntPtr size);

        [DllImport(Lib, CallingConvention = Cdecl, EntryPoint = "scripted_set_text")]
        private static extern void SetTextBytes(byte[] text, UIntPtr size);

        [DllImport(Lib, CallingConvention = Cdecl, EntryPoint = "scripted_total_calls")]
        internal static extern int TotalCalls();

        [DllImport(Lib, CallingConvention = Cdecl, EntryPoint = "scripted_count")]
        private static extern int CountBytes(byte[] function);

        [DllImport(Lib, CallingConvention = Cdecl, EntryPoint = "scripted_last_function")]
        private static extern IntPtr LastFunctionPointer();

        [DllImport(Lib, CallingConvention = Cdecl, EntryPoint = "scripted_last_device")]
        private static extern IntPtr LastDevicePointer();

        [DllImport(Lib, CallingConvention = Cdecl, EntryPoint = "scripted_last_arg")]
        internal static extern long LastArg(int index);

        [DllImport(Lib, CallingConvention = Cdecl, EntryPoint = "scripted_last_bytes")]
        private static extern UIntPtr LastBytes(byte[] output, UIntPtr capacity);

        [DllImport(Lib, CallingConvention = Cdecl, EntryPoint = "scripted_fire_add_item")]
        private static extern int FireAddItemBytes(byte[] deviceId, byte[] filePath);

        [DllImport(Lib, CallingConvention = Cdecl, EntryPoint = "scripted_fire_connected")]
        private static extern int FireConnectedBytes(byte[] deviceId);

        [DllImport(Lib, CallingConvention = Cdecl, EntryPoint = "scripted_fire_disconnected")]
        private static extern int FireDisconnectedBytes(byte[] deviceId);

        internal static void Reply(byte[] bytes)
        {
            SetReply(bytes, new UIntPtr((uint)bytes.Length));
        }

        internal static void Text(string text)
        {
            byte[] bytes = Encoding.UTF8.GetBytes(text);
            SetTextBytes(bytes, new UIntPtr((uint)bytes.Length));
        }

        internal static int Count(string function)
        {
            return CountBytes(Utf8(function));
        }

        internal static string LastFunction()
        {
            return Marshal.PtrToStringAnsi(LastFunctionPointer());
        }

        // The device ID of the last call, as the raw bytes it received.
        internal static byte[] LastDevice()
        {
            return NulTerminated(LastDevicePointer());
        }

        // The text or record the last call received.
        internal static byte[] LastBytes()
        {
            var buffer = new byte[8192];
            int size = (int)LastBytes(buffer, new UIntPtr((uint)buffer.Length)).ToUInt32();
            Array.Resize(ref buffer, size);
            return buffer;
        }

        internal static bool FireAddItem(string deviceId, string filePath)
        {
            return FireAddItemBytes(Utf8(deviceId), Utf8(filePath)) == 1;
        }

        internal static bool FireConnected(string deviceId)
        {
            return FireConnectedBytes(Utf8(deviceId)) == 1;
        }

        internal static bool FireDisconnected(string deviceId)
        {
            return FireDisconnectedBytes(Utf8(deviceId)) == 1;
        }

        // NUL-terminated UTF-8.
        internal static byte[] Utf8(string text)
        {
            byte[] bytes = Encoding.UTF8.GetBytes(text);
            Array.Resize(ref bytes, bytes.Length + 1);
            return bytes;
        }

        private static byte[] NulTerminated(IntPtr text)
        {
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0) length++;
            var bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return bytes;
        }
    }
}
