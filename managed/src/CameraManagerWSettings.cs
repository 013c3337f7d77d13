// CameraManagerW's members for a camera's settings: listing, describing,
// reading and setting its device properties, why the last command failed,
// and the property-changed delegate. Like every member, host thread only;
// without a native manager each returns false (or does nothing).
using System;

namespace Orvanta.Lumacord
{
    public partial class CameraManagerW
    {
#pragma warning disable 414
        private NativePropChangedCallback m_propChangedEntry;
#pragma warning restore 414

        /// <summary>
        /// The codes of the properties the camera supports, in its order;
        /// false (and null) when they could not be read.
        /// </summary>
        public Boolean GetDevicePropertiesSupported(String pDeviceID, out UInt16[] propCodes)
        {
            propCodes = null;
            if (m_this == IntPtr.Zero) return false;
            byte[] id = NativeText.Argument(pDeviceID);
            UInt16[] codes = new UInt16[256];
            UIntPtr count;
            if (NativeSettingsMethods.lumacord_get_device_properties_supported(m_this, id, codes,
                                                                               new UIntPtr((uint)codes.Length),
                                                                               out count) != 1)
                return false;
            if (count.ToUInt64() > (ulong)codes.Length)
            {
                codes = new UInt16[checked((int)count.ToUInt64())];
                if (NativeSettingsMethods.lumacord_get_device_properties_supported(m_this, id, codes,
                                                                                   new UIntPtr((uint)codes.Length),
                                                                                   out count) != 1)
                    return false;
            }
            Array.Resize(ref codes, (int)count.ToUInt64());
            propCodes = codes;
            return true;
        }

        /// <summary>
        /// The property's description (GetDevicePropDesc); false (and null)
        /// when the camera gave none that could be true. Dispose it when done
        /// (or leave it to the collector).
        /// </summary>
        public Boolean GetDevicePropDesc(String pDeviceID, UInt16 propCode, out DevicePropDesc desc)
        {
            desc = null;
            if (m_this == IntPtr.Zero) return false;
            NativePropDesc native;
            if (NativeSettingsMethods.lumacord_get_device_prop_desc(m_this, NativeText.Argument(pDeviceID), propCode,
                                                                    out native) != 1 ||
                native.IsInvalid)
                return false;
            desc = new DevicePropDesc(native);
            return true;
        }

        /// <summary>
        /// The property's current value (GetDevicePropValue); false (and null)
        /// when it could not be read.
        /// </summary>
        public Boolean GetDevicePropValue(String pDeviceID, UInt16 propCode, out DevicePropValue value)
        {
            value = null;
            if (m_this == IntPtr.Zero) return false;
            byte[] id = NativeText.Argument(pDeviceID);
            UInt16 type = 0;
            byte[] bytes = NativeSettingsMethods.Bytes((byte[] b, UIntPtr c, out UIntPtr l) =>
                NativeSettingsMethods.lumacord_get_device_prop_value(m_this, id, propCode, out type, b, c, out l));
            if (bytes == null) return false;
            value = new DevicePropValue(type, bytes);
            return true;
        }

        /// <summary>
        /// Sets the property (SetDevicePropValue), checked against the camera's
        /// description before anything is sent; on false GetLastErrorDetail
        /// says why (CameraFailure.ReadOnly, ValueRefused, or the camera's
        /// answer). Throws on a null value.
        /// </summary>
        public Boolean SetDevicePropValue(String pDeviceID, UInt16 propCode, DevicePropValue value)
        {
            if (m_this == IntPtr.Zero) return false;
            if (value == null) throw new ArgumentNullException("value");
            return NativeSettingsMethods.lumacord_set_device_prop_value(m_this, NativeText.Argument(pDeviceID), propCode,
                                                                        value.DataType, value.Bytes, value.Size) == 1;
        }

        /// <summary>
        /// The same with the value as text ("1/250", "f/8", "ISO 800",
        /// "+0.7 EV", "daylight", or raw), read against the camera's
        /// description. Throws on null text.
        /// </summary>
        public Boolean SetDevicePropValueText(String pDeviceID, UInt16 propCode, String text)
        {
            if (m_this == IntPtr.Zero) return false;
            if (text == null) throw new ArgumentNullException("text");
            return NativeSettingsMethods.lumacord_set_device_prop_text(m_this, NativeText.Argument(pDeviceID), propCode,
                                                                       NativeText.Argument(text)) == 1;
        }

        /// <summary>
        /// Why the camera's last command failed: its error code (0 when it
        /// succeeded), a CameraFailure reason, the camera's response code and
        /// the system error where the reason has one. False (all 0) for an
        /// unknown device.
        /// </summary>
        public Boolean GetLastErrorDetail(String pDeviceID, out UInt32 errorCode, out UInt16 responseCode,
                                          out Int32 systemError, out Int32 failure)
        {
            errorCode = 0;
            responseCode = 0;
            systemError = 0;
            failure = CameraFailure.None;
            if (m_this == IntPtr.Zero) return false;
            return NativeSettingsMethods.lumacord_get_last_error_detail(m_this, NativeText.Argument(pDeviceID),
                                                                        out errorCode, out responseCode,
                                                                        out systemError, out failure) == 1;
        }

        /// <summary>
        /// The delegate for a camera's report that a property changed, called
        /// on the host thread while it pumps. Replaces the earlier one and
        /// keeps it referenced like the other callbacks; a null delegate
        /// throws and leaves the earlier one registered.
        /// </summary>
        public void SetDevicePropChangedCallback(DevicePropChangedDelegate pFunc)
        {
            if (m_this == IntPtr.Zero) return;
            if (pFunc == null) throw new ArgumentNullException("pFunc");
            NativePropChangedCallback entry = (id, code) => CallbackErrors.Run(
                () => pFunc(NativeText.FromPointer(id), code));
            m_propChangedEntry = entry;
            NativeSettingsMethods.lumacord_set_prop_changed_callback(m_this, entry);
        }
    }
}
