// The named codes of lumacord/CameraCodes.h for .NET hosts: the values of
// MSTRUCT_EXPOSURE_INFO's exposure mode and white balance, and the camera's
// response codes that GetLastErrorDetail reports.
using System;

namespace Orvanta.Lumacord
{
    /// <summary>Exposure programs: the values of MSTRUCT_EXPOSURE_INFO.wExposureMode
    /// (ExposureProgramMode, 0x500E). A camera may report others (vendor values from 0x8000).</summary>
    public static class CameraExposureMode
    {
        /// <summary>The host sets aperture and shutter speed.</summary>
        public const UInt16 Manual = 0x0001;
        /// <summary>Program: the camera sets both.</summary>
        public const UInt16 Automatic = 0x0002;
        /// <summary>The host sets the aperture.</summary>
        public const UInt16 AperturePriority = 0x0003;
        /// <summary>The host sets the shutter speed.</summary>
        public const UInt16 ShutterPriority = 0x0004;
        /// <summary>Program creative (depth of field).</summary>
        public const UInt16 Creative = 0x0005;
        /// <summary>Program action (fast shutter).</summary>
        public const UInt16 Action = 0x0006;
        /// <summary>Portrait.</summary>
        public const UInt16 Portrait = 0x0007;
    }

    /// <summary>White balance settings: the values of MSTRUCT_EXPOSURE_INFO.wWhiteBalanceMode
    /// (WhiteBalance, 0x5005). A camera may report others (vendor values from 0x8000).</summary>
    public static class CameraWhiteBalance
    {
        /// <summary>A preset measured on the camera.</summary>
        public const UInt16 Manual = 0x0001;
        /// <summary>Automatic.</summary>
        public const UInt16 Automatic = 0x0002;
        /// <summary>One-push automatic.</summary>
        public const UInt16 OnePush = 0x0003;
        /// <summary>Daylight.</summary>
        public const UInt16 Daylight = 0x0004;
        /// <summary>Fluorescent.</summary>
        public const UInt16 Fluorescent = 0x0005;
        /// <summary>Tungsten (incandescent).</summary>
        public const UInt16 Tungsten = 0x0006;
        /// <summary>Flash.</summary>
        public const UInt16 Flash = 0x0007;
    }

    /// <summary>The camera's answers (ISO 15740 response codes) that GetLastErrorDetail reports as
    /// the response code.</summary>
    public static class CameraResponseCode
    {
        /// <summary>The transaction succeeded.</summary>
        public const UInt16 Ok = 0x2001;
        /// <summary>The camera failed without saying why.</summary>
        public const UInt16 GeneralError = 0x2002;
        /// <summary>The camera does not have the operation.</summary>
        public const UInt16 OperationNotSupported = 0x2005;
        /// <summary>The camera no longer has the object.</summary>
        public const UInt16 InvalidObjectHandle = 0x2009;
        /// <summary>The camera does not have the property.</summary>
        public const UInt16 DevicePropNotSupported = 0x200A;
        /// <summary>No room on the card.</summary>
        public const UInt16 StoreFull = 0x200C;
        /// <summary>The object is protected.</summary>
        public const UInt16 ObjectWriteProtected = 0x200D;
        /// <summary>The card is read-only.</summary>
        public const UInt16 StoreReadOnly = 0x200E;
        /// <summary>The camera refused in its present state.</summary>
        public const UInt16 AccessDenied = 0x200F;
        /// <summary>The object has no thumbnail.</summary>
        public const UInt16 NoThumbnailPresent = 0x2010;
        /// <summary>The camera is busy; ask again later.</summary>
        public const UInt16 DeviceBusy = 0x2019;
        /// <summary>The value is none the property takes now.</summary>
        public const UInt16 InvalidDevicePropValue = 0x201C;
    }
}
