// A camera's settings for .NET hosts: its device properties (ISO 15740),
// their values and descriptions, and the library's table of names, labels
// and value texts (lumacord/CameraProperties.h, through the C interface).
//
// A value is its data type and its bytes in the camera's encoding, so that a
// value read from the camera goes back unchanged; Format writes it as
// photographers do ("1/250", "f/8", "ISO 800", "+0.7 EV", "daylight") and
// Parse reads such text, and the raw forms ("0x0320", "800", the text of a
// string). Every member here may be called from any thread.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace Orvanta.Lumacord
{
    /// <summary>
    /// The ISO 15740 data types of property values.
    /// </summary>
    public static class DevicePropDataType
    {
        /// <summary>INT8.</summary>
        public const UInt16 Int8 = 0x0001;
        /// <summary>UINT8.</summary>
        public const UInt16 UInt8 = 0x0002;
        /// <summary>INT16.</summary>
        public const UInt16 Int16 = 0x0003;
        /// <summary>UINT16.</summary>
        public const UInt16 UInt16 = 0x0004;
        /// <summary>INT32.</summary>
        public const UInt16 Int32 = 0x0005;
        /// <summary>UINT32.</summary>
        public const UInt16 UInt32 = 0x0006;
        /// <summary>INT64.</summary>
        public const UInt16 Int64 = 0x0007;
        /// <summary>UINT64.</summary>
        public const UInt16 UInt64 = 0x0008;
        /// <summary>INT128.</summary>
        public const UInt16 Int128 = 0x0009;
        /// <summary>UINT128.</summary>
        public const UInt16 UInt128 = 0x000A;
        /// <summary>
        /// An array of the scalar type in the low byte (0x4001 ... 0x400A).
        /// </summary>
        public const UInt16 Array = 0x4000;
        /// <summary>A string (UTF-16 on the camera, UTF-8 here).</summary>
        public const UInt16 String = 0xFFFF;
    }

    /// <summary>
    /// The forms of a description: any value of the type, a range, or an
    /// enumeration of the allowed values.
    /// </summary>
    public enum DevicePropForm
    {
        /// <summary>Any value of the type.</summary>
        None = 0,
        /// <summary>A range: minimum, maximum and step.</summary>
        Range = 1,
        /// <summary>An enumeration of the allowed values.</summary>
        Enumeration = 2,
    }

    /// <summary>
    /// Why a camera's last command failed (CameraManagerW.GetLastErrorDetail).
    /// </summary>
    public static class CameraFailure
    {
        /// <summary>
        /// No exchange failed: the command failed on its own terms (an
        /// answer it could not use, a description that cannot be true ...).
        /// </summary>
        public const Int32 None = 0;
        /// <summary>
        /// The camera answered with the response code (0x2019 DeviceBusy ...).
        /// </summary>
        public const Int32 Response = 1;
        /// <summary>
        /// A transaction got no answer (the link failed, the camera went).
        /// </summary>
        public const Int32 NoResponse = 2;
        /// <summary>
        /// A step on a download file failed with the system error.
        /// </summary>
        public const Int32 File = 3;
        /// <summary>
        /// CancelTransaction ended it.
        /// </summary>
        public const Int32 Cancelled = 4;
        /// <summary>
        /// A set of a property the camera says cannot be set now; nothing sent.
        /// </summary>
        public const Int32 ReadOnly = 5;
        /// <summary>
        /// A set of a value the camera's description does not allow; nothing sent.
        /// </summary>
        public const Int32 ValueRefused = 6;
    }

    /// <summary>
    /// A camera reported that a property changed: its device ID and the code.
    /// </summary>
    public delegate void DevicePropChangedDelegate(String deviceId, UInt16 propCode);

    /// <summary>
    /// One property value in the camera's encoding. Immutable.
    /// </summary>
    public sealed class DevicePropValue : IEquatable<DevicePropValue>
    {
        private readonly byte[] m_data;

        /// <summary>
        /// A value of dataType from its bytes (copied). Throws on null data.
        /// </summary>
        public DevicePropValue(UInt16 dataType, Byte[] data)
        {
            if (data == null) throw new ArgumentNullException("data");
            DataType = dataType;
            m_data = (byte[])data.Clone();
        }

        /// <summary>The value's data type (a DevicePropDataType code).</summary>
        public UInt16 DataType { get; private set; }

        /// <summary>
        /// A copy of the bytes.
        /// </summary>
        public Byte[] Data
        {
            get { return (byte[])m_data.Clone(); }
        }

        /// <summary>
        /// A value of an integer type of up to 64 bits; null when the number
        /// does not fit the type (or the type is none of those).
        /// </summary>
        public static DevicePropValue FromInteger(UInt16 dataType, Int64 value)
        {
            byte[] bytes = NativeSettingsMethods.Bytes(
                (byte[] b, UIntPtr c, out UIntPtr l) =>
                    NativeSettingsMethods.lumacord_prop_value_from_integer(dataType, value, b, c, out l));
            return bytes == null ? null : new DevicePropValue(dataType, bytes);
        }

        /// <summary>
        /// The number of an integer value of up to 64 bits (sign-extended for
        /// the signed types); false for other values and a UINT64 beyond
        /// Int64.MaxValue.
        /// </summary>
        public Boolean TryGetInteger(out Int64 value)
        {
            return NativeSettingsMethods.lumacord_prop_value_to_integer(DataType, m_data, Size, out value) == 1;
        }

        /// <summary>
        /// The value as photographers write it, for the property propCode (a
        /// property the table does not know in the raw form); null when the
        /// bytes are no value of the type.
        /// </summary>
        public String Format(UInt16 propCode)
        {
            return NativeSettingsMethods.Text((byte[] b, UIntPtr c, out UIntPtr l) =>
                NativeSettingsMethods.lumacord_format_prop_value(propCode, DataType, m_data, Size, b, c, out l));
        }

        /// <summary>
        /// The value in the raw form of its type.
        /// </summary>
        public String FormatRaw()
        {
            return NativeSettingsMethods.Text((byte[] b, UIntPtr c, out UIntPtr l) =>
                NativeSettingsMethods.lumacord_format_raw_prop_value(DataType, m_data, Size, b, c, out l));
        }

        /// <summary>
        /// Text as a value of property propCode of dataType; with a description
        /// (may be null), text meaning one of its enumerated values as near as
        /// photographers round gives exactly that value. Null when the text is
        /// no value of the type. Throws on null text.
        /// </summary>
        public static DevicePropValue Parse(UInt16 propCode, UInt16 dataType, String text, DevicePropDesc desc)
        {
            if (text == null) throw new ArgumentNullException("text");
            byte[] argument = NativeText.Argument(text);
            byte[] bytes = NativeSettingsMethods.Bytes((byte[] b, UIntPtr c, out UIntPtr l) =>
                desc != null
                    ? NativeSettingsMethods.lumacord_parse_prop_value(propCode, dataType, argument, desc.Native, b, c,
                                                                      out l)
                    : NativeSettingsMethods.lumacord_parse_prop_value(propCode, dataType, argument, IntPtr.Zero, b, c,
                                                                      out l));
            return bytes == null ? null : new DevicePropValue(dataType, bytes);
        }

        /// <summary>
        /// Only the raw forms.
        /// </summary>
        public static DevicePropValue ParseRaw(UInt16 dataType, String text)
        {
            if (text == null) throw new ArgumentNullException("text");
            byte[] argument = NativeText.Argument(text);
            byte[] bytes = NativeSettingsMethods.Bytes((byte[] b, UIntPtr c, out UIntPtr l) =>
                NativeSettingsMethods.lumacord_parse_raw_prop_value(dataType, argument, b, c, out l));
            return bytes == null ? null : new DevicePropValue(dataType, bytes);
        }

        /// <summary>True when the other value has the same type and the same bytes.</summary>
        public Boolean Equals(DevicePropValue other)
        {
            if (other == null || other.DataType != DataType || other.m_data.Length != m_data.Length) return false;
            for (int i = 0; i < m_data.Length; i++)
            {
                if (other.m_data[i] != m_data[i]) return false;
            }
            return true;
        }

        /// <summary>True when obj is a DevicePropValue with the same type and bytes.</summary>
        public override Boolean Equals(Object obj)
        {
            return Equals(obj as DevicePropValue);
        }

        /// <summary>A hash of the type and the bytes.</summary>
        public override Int32 GetHashCode()
        {
            int hash = DataType;
            foreach (byte b in m_data) hash = hash * 31 + b;
            return hash;
        }

        /// <summary>The value in the raw form of its type (empty when the bytes are no value of it).</summary>
        public override String ToString()
        {
            return FormatRaw() ?? string.Empty;
        }

        internal UIntPtr Size
        {
            get { return new UIntPtr((uint)m_data.Length); }
        }

        internal byte[] Bytes
        {
            get { return m_data; }
        }
    }

    /// <summary>
    /// A property's description, as the camera gave it (GetDevicePropDesc).
    /// It holds the native description for Allows and Parse until disposed
    /// or collected.
    /// </summary>
    public sealed class DevicePropDesc : IDisposable
    {
        private const int FactoryDefaultValue = 0, CurrentValue = 1, MinimumValue = 2, MaximumValue = 3,
                          StepValue = 4, EnumeratedValue = 5;

        internal DevicePropDesc(NativePropDesc native)
        {
            Native = native;
            PropertyCode = NativeSettingsMethods.lumacord_prop_desc_code(native);
            DataType = NativeSettingsMethods.lumacord_prop_desc_data_type(native);
            ReadOnly = NativeSettingsMethods.lumacord_prop_desc_read_only(native) != 0;
            Form = (DevicePropForm)NativeSettingsMethods.lumacord_prop_desc_form(native);
            FactoryDefault = ValueOf(FactoryDefaultValue, 0);
            Current = ValueOf(CurrentValue, 0);
            if (Form == DevicePropForm.Range)
            {
                Minimum = ValueOf(MinimumValue, 0);
                Maximum = ValueOf(MaximumValue, 0);
                Step = ValueOf(StepValue, 0);
            }
            int count = (int)NativeSettingsMethods.lumacord_prop_desc_count(native).ToUInt64();
            var values = new List<DevicePropValue>(count);
            for (int i = 0; i < count; i++) values.Add(ValueOf(EnumeratedValue, i));
            Enumeration = values.AsReadOnly();
        }

        /// <summary>The property's code (0x5001 ...).</summary>
        public UInt16 PropertyCode { get; private set; }
        /// <summary>The data type of its values.</summary>
        public UInt16 DataType { get; private set; }
        /// <summary>
        /// Whether the camera says the host may not set it now.
        /// </summary>
        public Boolean ReadOnly { get; private set; }
        /// <summary>The description's form.</summary>
        public DevicePropForm Form { get; private set; }
        /// <summary>The camera's factory default.</summary>
        public DevicePropValue FactoryDefault { get; private set; }
        /// <summary>The value the camera holds now.</summary>
        public DevicePropValue Current { get; private set; }
        /// <summary>
        /// Range only; null otherwise.
        /// </summary>
        public DevicePropValue Minimum { get; private set; }
        /// <summary>Range only: the maximum; null otherwise.</summary>
        public DevicePropValue Maximum { get; private set; }
        /// <summary>Range only: the step; null otherwise.</summary>
        public DevicePropValue Step { get; private set; }
        /// <summary>
        /// Enumeration only; empty otherwise.
        /// </summary>
        public IList<DevicePropValue> Enumeration { get; private set; }

        /// <summary>
        /// Whether the description allows the value (its type, within the
        /// range on its step, or enumerated). Throws on a null value, and
        /// ObjectDisposedException once disposed.
        /// </summary>
        public Boolean Allows(DevicePropValue value)
        {
            if (value == null) throw new ArgumentNullException("value");
            return NativeSettingsMethods.lumacord_prop_desc_allows(Native, value.DataType, value.Bytes, value.Size) == 1;
        }

        /// <summary>Releases the native description.</summary>
        public void Dispose()
        {
            Native.Dispose();
        }

        internal NativePropDesc Native { get; private set; }

        private DevicePropValue ValueOf(int which, int index)
        {
            byte[] bytes = NativeSettingsMethods.Bytes((byte[] b, UIntPtr c, out UIntPtr l) =>
                NativeSettingsMethods.lumacord_prop_desc_value(Native, which, new UIntPtr((uint)index), b, c, out l));
            return bytes == null ? null : new DevicePropValue(DataType, bytes);
        }
    }

    /// <summary>
    /// One entry of the library's property table.
    /// </summary>
    public sealed class DevicePropInfo
    {
        private DevicePropInfo(UInt16 code, String name, String label, UInt16 dataType)
        {
            Code = code;
            Name = name;
            Label = label;
            DataType = dataType;
        }

        /// <summary>The property's code.</summary>
        public UInt16 Code { get; private set; }
        /// <summary>
        /// In ISO 15740 terms ("ExposureTime"), the vendor's in the same style.
        /// </summary>
        public String Name { get; private set; }
        /// <summary>
        /// For people ("Exposure time").
        /// </summary>
        public String Label { get; private set; }
        /// <summary>The type the standard or the vendor gives the property.</summary>
        public UInt16 DataType { get; private set; }

        /// <summary>
        /// Every entry, in code order.
        /// </summary>
        public static IList<DevicePropInfo> All()
        {
            var entries = new List<DevicePropInfo>();
            ulong count = NativeSettingsMethods.lumacord_prop_info_count().ToUInt64();
            for (ulong i = 0; i < count; i++)
            {
                UInt16 code, type;
                IntPtr name, label;
                if (NativeSettingsMethods.lumacord_prop_info_at(new UIntPtr(i), out code, out name, out label,
                                                                out type) == 1)
                    entries.Add(new DevicePropInfo(code, NativeText.FromPointer(name), NativeText.FromPointer(label),
                                                   type));
            }
            return entries.AsReadOnly();
        }

        /// <summary>
        /// The entry of a code; null when the table does not know it.
        /// </summary>
        public static DevicePropInfo Find(UInt16 code)
        {
            foreach (DevicePropInfo info in All())
            {
                if (info.Code == code) return info;
            }
            return null;
        }

        /// <summary>
        /// The code a name stands for: an entry's name or alias ("iso",
        /// "aperture", "shutter", "wb" ...) or a code in hex ("0x500F").
        /// </summary>
        public static Boolean TryFindCode(String name, out UInt16 code)
        {
            code = 0;
            if (name == null) return false;
            return NativeSettingsMethods.lumacord_find_prop_code(NativeText.Argument(name), out code) == 1;
        }
    }
}
