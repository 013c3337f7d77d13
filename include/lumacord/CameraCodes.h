/** @file
 * Named codes a host meets in the library's records and results: the
 * property codes behind the exposure record, the values of its exposure
 * mode and white balance, and the camera's response codes that the
 * failure details report.
 *
 * The header is valid C (C11) as well as C++: the constants are enumerators
 * (of type int), so that C hosts, the C interface and the managed mirror
 * share one list. Cameras may report values beyond these (vendor values
 * from 0x8000): a host shows them as numbers, or as the property table
 * formats them (FormatCameraPropValue, lumacord_format_prop_value).
 */
#ifndef LUMACORD_CAMERA_CODES_H
#define LUMACORD_CAMERA_CODES_H

/** Property codes (ISO 15740 and the vendor's) of the fields of
 * STRUCT_EXPOSURE_INFO, for GetDevicePropDesc and SetDevicePropValue. */
enum CameraPropCode {
  CAMERA_PROP_BATTERY_LEVEL = 0x5001,         /**< UINT8, percent */
  CAMERA_PROP_WHITE_BALANCE = 0x5005,         /**< UINT16, a CAMERA_WHITE_BALANCE_ code */
  CAMERA_PROP_F_NUMBER = 0x5007,              /**< UINT16, the f-number in hundredths (560 is f/5.6) */
  CAMERA_PROP_EXPOSURE_TIME = 0x500D,         /**< UINT32, in units of 1/10000 s (80 is 1/125 s) */
  CAMERA_PROP_EXPOSURE_PROGRAM_MODE = 0x500E, /**< UINT16, a CAMERA_EXPOSURE_MODE_ code */
  CAMERA_PROP_EXPOSURE_INDEX = 0x500F,        /**< UINT16, ISO speed (0xFFFF automatic) */
  CAMERA_PROP_EXPOSURE_BIAS = 0x5010,         /**< INT16, in thousandths of an EV (-667 is -2/3 EV) */
  CAMERA_PROP_ISO_SENSITIVITY = 0xD0B4,       /**< UINT32, ISO speed (0xFFFFFFFF automatic); vendor's */
  CAMERA_PROP_SHUTTER_SPEED = 0xD100,         /**< UINT32, seconds as numerator << 16 | denominator; vendor's */
  CAMERA_PROP_RECORDING_MEDIA = 0xD10B        /**< UINT8, 0 memory card, 1 camera memory; vendor's */
};

/** The shutter speed's value that stands for bulb (CAMERA_PROP_SHUTTER_SPEED;
 * in STRUCT_EXPOSURE_INFO both halves 0xFFFF). */
#define CAMERA_SHUTTER_SPEED_BULB 0xFFFFFFFFu

/** Exposure programs (ExposureProgramMode, STRUCT_EXPOSURE_INFO::wExposureMode). */
enum CameraExposureMode {
  CAMERA_EXPOSURE_MODE_MANUAL = 0x0001,            /**< the host sets aperture and shutter speed */
  CAMERA_EXPOSURE_MODE_AUTOMATIC = 0x0002,         /**< program: the camera sets both */
  CAMERA_EXPOSURE_MODE_APERTURE_PRIORITY = 0x0003, /**< the host sets the aperture */
  CAMERA_EXPOSURE_MODE_SHUTTER_PRIORITY = 0x0004,  /**< the host sets the shutter speed */
  CAMERA_EXPOSURE_MODE_CREATIVE = 0x0005,          /**< program creative (depth of field) */
  CAMERA_EXPOSURE_MODE_ACTION = 0x0006,            /**< program action (fast shutter) */
  CAMERA_EXPOSURE_MODE_PORTRAIT = 0x0007           /**< portrait */
};

/** White balance settings (WhiteBalance, STRUCT_EXPOSURE_INFO::wWhiteBalanceMode). */
enum CameraWhiteBalance {
  CAMERA_WHITE_BALANCE_MANUAL = 0x0001,         /**< a preset measured on the camera */
  CAMERA_WHITE_BALANCE_AUTOMATIC = 0x0002,      /**< automatic */
  CAMERA_WHITE_BALANCE_ONE_PUSH = 0x0003,       /**< one-push automatic */
  CAMERA_WHITE_BALANCE_DAYLIGHT = 0x0004,       /**< daylight */
  CAMERA_WHITE_BALANCE_FLUORESCENT = 0x0005,    /**< fluorescent */
  CAMERA_WHITE_BALANCE_TUNGSTEN = 0x0006,       /**< tungsten (incandescent) */
  CAMERA_WHITE_BALANCE_FLASH = 0x0007           /**< flash */
};

/** The camera's answers (ISO 15740 response codes) that the failure details
 * report as the response code (CAMERA_FAILURE_RESPONSE,
 * LUMACORD_FAILURE_RESPONSE). */
enum CameraResponseCode {
  CAMERA_RESPONSE_OK = 0x2001,                         /**< the transaction succeeded */
  CAMERA_RESPONSE_GENERAL_ERROR = 0x2002,              /**< the camera failed without saying why */
  CAMERA_RESPONSE_OPERATION_NOT_SUPPORTED = 0x2005,    /**< the camera does not have the operation */
  CAMERA_RESPONSE_STORE_FULL = 0x200C,                 /**< no room on the card */
  CAMERA_RESPONSE_INVALID_OBJECT_HANDLE = 0x2009,      /**< the camera no longer has the object */
  CAMERA_RESPONSE_DEVICE_PROP_NOT_SUPPORTED = 0x200A,  /**< the camera does not have the property */
  CAMERA_RESPONSE_OBJECT_WRITE_PROTECTED = 0x200D,     /**< the object is protected */
  CAMERA_RESPONSE_STORE_READ_ONLY = 0x200E,            /**< the card is read-only */
  CAMERA_RESPONSE_ACCESS_DENIED = 0x200F,              /**< the camera refused in its present state */
  CAMERA_RESPONSE_NO_THUMBNAIL_PRESENT = 0x2010,       /**< the object has no thumbnail */
  CAMERA_RESPONSE_DEVICE_BUSY = 0x2019,                /**< the camera is busy; ask again later */
  CAMERA_RESPONSE_INVALID_DEVICE_PROP_VALUE = 0x201C   /**< the value is none the property takes now */
};

#endif /* LUMACORD_CAMERA_CODES_H */
