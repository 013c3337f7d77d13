// Narrow text of the native library: NUL-terminated UTF-8.
//
// Strings become narrow text by three rules: an argument of one native call
// (NUL-terminated, null gives the empty string), a fixed-width record field
// (the text-to-field rule: cut to the field, ending with a NUL inside it), and
// back from a field or a native pointer (up to the first NUL, never past the
// field).
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Orvanta.Lumacord
{
    internal static class NativeText
    {
        // Never throws on text it cannot encode (a lone surrogate) or decode
        // (bytes that are not UTF-8): those become U+FFFD.
        private static readonly Encoding Utf8 = new UTF8Encoding(false, false);

        // A String argument as NUL-terminated UTF-8 for one native call; null
        // gives the empty string. Text after an embedded NUL does not reach
        // the native side, which stops reading there.
        internal static byte[] Argument(string text)
        {
            if (text == null) return new byte[1];
            byte[] bytes = new byte[Utf8.GetMaxByteCount(text.Length) + 1];
            int length = Utf8.GetBytes(text, 0, text.Length, bytes, 0);
            Array.Resize(ref bytes, length + 1);
            bytes[length] = 0;
            return bytes;
        }

        // The text-to-field rule. The bytes src puts into a field of width
        // bytes, without the NUL that follows them: the whole text when it has
        // fewer than width characters, otherwise its first width - 1
        // characters; then, where the UTF-8 form is longer than width - 1
        // bytes, cut back to the last whole character that fits. A text stops
        // at an embedded NUL. Null for a null src (the field is left alone).
        internal static byte[] FieldBytes(string src, int width)
        {
            if (src == null) return null;
            if (width <= 0) return new byte[0];
            int chars = src.Length < width ? src.Length : width - 1;
            // A surrogate pair is a single character: never keep half of one.
            if (chars > 0 && chars < src.Length && char.IsHighSurrogate(src[chars - 1])) chars--;
            byte[] bytes = Utf8.GetBytes(src.Substring(0, chars));
            int length = Array.IndexOf(bytes, (byte)0);
            if (length < 0) length = bytes.Length;
            if (length > width - 1)
            {
                length = width - 1;
                // Back to the first byte of the character the cut fell into.
                while (length > 0 && (bytes[length] & 0xC0) == 0x80) length--;
            }
            Array.Resize(ref bytes, length);
            return bytes;
        }

        // Writes src into the field at offset of record by the text-to-field
        // rule; a null src writes nothing.
        internal static void WriteField(byte[] record, int offset, int width, string src)
        {
            byte[] bytes = FieldBytes(src, width);
            if (bytes == null || width <= 0) return;
            Buffer.BlockCopy(bytes, 0, record, offset, bytes.Length);
            record[offset + bytes.Length] = 0;
        }

        // The same into a native field.
        internal static void WriteField(IntPtr dest, int width, string src)
        {
            byte[] bytes = FieldBytes(src, width);
            if (bytes == null || width <= 0) return;
            Marshal.Copy(bytes, 0, dest, bytes.Length);
            Marshal.WriteByte(dest, bytes.Length, 0);
        }

        // The field-to-text rule: the field's bytes up to its first NUL, or
        // all of them when it has none. Never null.
        internal static string ReadField(byte[] record, int offset, int width)
        {
            int end = Array.IndexOf(record, (byte)0, offset, width);
            int length = end < 0 ? width : end - offset;
            return Utf8.GetString(record, offset, length);
        }

        // The NUL-terminated text at a native pointer (the empty string for
        // a null pointer). Only valid while the native side keeps it.
        internal static string FromPointer(IntPtr text)
        {
            if (text == IntPtr.Zero) return string.Empty;
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0) length++;
            byte[] bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return Utf8.GetString(bytes);
        }
    }
}
