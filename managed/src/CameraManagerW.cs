// CameraManagerW: the native camera manager for .NET hosts.
//
// Each instance owns one native manager, reached through the library's flat
// C interface, and forwards every member to it: String arguments become
// NUL-terminated UTF-8 for the one call, records are converted field by
// field (NativeRecords), and native results become .NET results. Once the
// instance is disposed there is no native manager: no native call is made
// and every member returns its fixed default.
//
// Lifetime: the native manager calls the delegates registered with it
// whenever the host thread pumps, whether or not the host still references
// this object. So an instance with a native manager is held by a root of its
// own from construction until Dispose destroys the native manager; an
// instance never disposed stays, with its native manager and its delegates,
// until the process ends.
//
// Threads: use an instance from one thread, the one that calls Initialize.
// Callbacks run on that thread while it pumps its messages (HostWindow).
// Every member blocks until the native call returns. There is no lock here:
// the native manager's rules on concurrent calls apply.
//
// Platform setup: the native manager enters its thread's COM apartment in
// Initialize and needs no application-framework state, so the constructor
// and Initialize have nothing to prepare on this side.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Diagnostics;
using System.Runtime.InteropServices;

namespace Orvanta.Lumacord
{
    /// <summary>
    /// The native camera manager for .NET hosts: one instance per native manager, used from the thread that calls
    /// Initialize, whose callbacks run while that thread pumps its messages (HostWindow). Dispose ends it.
    /// </summary>
    public partial class CameraManagerW : IDisposable
    {
        // Connect's result without a native manager.
        private const int NoManagerConnectResult = -99;
        // WsAuthenticate's narrow buffer (the text and its NUL).
        private const int PasswordBufferSize = 256;
        // First buffer for a model name or an image comment; a longer text
        // is asked for again with a buffer of its size.
        private const int TextBufferSize = 512;

        private IntPtr m_this;

        // Holds this instance while m_this is set (see Lifetime above).
        private GCHandle m_root;

        // The native entries registered for the host's delegates (each entry
        // holds its delegate). The native side keeps only a function
        // pointer, so these references (reachable through m_root) are what
        // keep it valid until the entry is replaced or the native manager
        // destroyed; they are never read.
#pragma warning disable 414
        private NativeAddItemCallback m_addItemEntry;
        private NativeDeviceCallback m_connectedEntry;
        private NativeDeviceCallback m_disconnectedEntry;
#pragma warning restore 414

        /// <summary>
        /// Makes the native manager. Throws OutOfMemoryException when it
        /// cannot be made (making it only allocates); nothing is left behind.
        /// </summary>
        public CameraManagerW()
        {
            m_this = IntPtr.Zero;
            IntPtr manager = NativeMethods.lumacord_manager_create();
            if (manager == IntPtr.Zero) throw new OutOfMemoryException("the native camera manager could not be made");
            try
            {
                m_root = GCHandle.Alloc(this);
            }
            catch
            {
                NativeMethods.lumacord_manager_destroy(manager);
                throw;
            }
            m_this = manager;
        }

        // ---- Lifecycle -------------------------------------------------------

        /// <summary>
        /// Makes the calling thread the host thread; hWnd (0 for none) is a
        /// window of this thread, e.g. HostWindow.Handle, that receives the
        /// manager's camera notifications.
        /// </summary>
        public Boolean Initialize(Int32 hWnd)
        {
            if (m_this == IntPtr.Zero) return false;
            return NativeMethods.lumacord_initialize(m_this, new IntPtr(hWnd)) == 1;
        }

        /// <summary>Ends every camera thread and releases what Initialize made (lumacord_terminate).</summary>
        public void Terminate()
        {
            if (m_this == IntPtr.Zero) return;
            NativeMethods.lumacord_terminate(m_this);
        }

        /// <summary>
        /// 0 when every camera connected; the native codes otherwise (-1
        /// device list unreadable, -3 no camera, -5 timed out, -6 failed).
        /// </summary>
        public Int32 Connect(UInt32 uiTimeout)
        {
            if (m_this == IntPtr.Zero) return NoManagerConnectResult;
            return NativeMethods.lumacord_connect(m_this, uiTimeout);
        }

        /// <summary>Ends the camera's thread and forgets the camera; true on success.</summary>
        public Boolean DisConnect(String pDevcieID)
        {
            if (m_this == IntPtr.Zero) return false;
            return NativeMethods.lumacord_disconnect(m_this, NativeText.Argument(pDevcieID)) != 0;
        }

        // ---- Live view -------------------------------------------------------

        /// <summary>Starts (true) or stops (false) live view on the camera; true on success.</summary>
        public Boolean LiveView(String pDevcieID, Boolean bStartFlag)
        {
            if (m_this == IntPtr.Zero) return false;
            return NativeMethods.lumacord_live_view(m_this, NativeText.Argument(pDevcieID), Flag(bStartFlag)) == 1;
        }

        /// <summary>Starts or stops live view on every camera; true when all succeeded.</summary>
        public Boolean LiveView(Boolean bStartFlag)
        {
            if (m_this == IntPtr.Zero) return false;
            return NativeMethods.lumacord_live_view_all(m_this, Flag(bStartFlag)) == 1;
        }

        /// <summary>
        /// Copies the newest live-view frame (JPEG) to the start of buffer and
        /// returns its size; 0 when there is none or it is larger than
        /// bufferSize, and then buffer is unchanged. All bufferSize bytes go
        /// through a native block both ways, so bytes past the frame keep
        /// their contents. Throws on a null buffer or one shorter than
        /// bufferSize.
        /// </summary>
        public UInt32 GetLiveViewImageData(String pDevcieID, Byte[] buffer, UInt32 bufferSize)
        {
            if (m_this == IntPtr.Zero) return 0;
            if (buffer == null) throw new ArgumentNullException("buffer");
            if (bufferSize > buffer.Length) throw new ArgumentOutOfRangeException("bufferSize");
            byte[] id = NativeText.Argument(pDevcieID);
            int size = (int)bufferSize;
            IntPtr block = Marshal.AllocCoTaskMem(Math.Max(size, 1));
            try
            {
                Marshal.Copy(buffer, 0, block, size);
                uint imageSize = 0;
                if (NativeMethods.lumacord_get_live_view_image_data(m_this, id, block, bufferSize, out imageSize) == 0)
                    return 0;
                Marshal.Copy(block, buffer, 0, size);
                return imageSize;
            }
            finally
            {
                Marshal.FreeCoTaskMem(block);
            }
        }

        // ---- Device list and texts -------------------------------------------

        /// <summary>
        /// Appends the name and the device ID of every camera to the two lists
        /// (entry for entry, in the same order) and returns true; false, with
        /// both lists untouched, when there is no camera.
        /// </summary>
        public Boolean GetDeviceNames(ArrayList alDeviceNames, ArrayList alDeviceIDs)
        {
            if (m_this == IntPtr.Zero) return false;
            var names = new List<string>();
            var ids = new List<string>();
            NativeDeviceVisitor visitor = (context, name, id) => CallbackErrors.Run(() =>
            {
                names.Add(NativeText.FromPointer(name));
                ids.Add(NativeText.FromPointer(id));
            });
            int result = NativeMethods.lumacord_get_device_names(m_this, visitor, IntPtr.Zero);
            GC.KeepAlive(visitor);
            CallbackErrors.ThrowPending();
            if (result == 0 || ids.Count == 0) return false;
            for (int i = 0; i < ids.Count; i++)
            {
                alDeviceIDs.Add(ids[i]);
                alDeviceNames.Add(names[i]);
            }
            return true;
        }

        /// <summary>The camera's image comment, whole; empty on failure.</summary>
        public String GetImageComment(String pDevcieID)
        {
            if (m_this == IntPtr.Zero) return string.Empty;
            return ReadText(NativeMethods.lumacord_get_image_comment, pDevcieID);
        }

        /// <summary>The camera's model string, whole; empty on failure.</summary>
        public String GetModelName(String pDevcieID)
        {
            if (m_this == IntPtr.Zero) return string.Empty;
            return ReadText(NativeMethods.lumacord_get_model_name, pDevcieID);
        }

        // ---- Capture and modes -----------------------------------------------

        /// <summary>
        /// Releases the shutter of every camera and waits for this one.
        /// </summary>
        public Boolean TakePicture(String pDevcieID)
        {
            if (m_this == IntPtr.Zero) return false;
            return NativeMethods.lumacord_take_picture(m_this, NativeText.Argument(pDevcieID)) == 1;
        }

        /// <summary>Sets the camera mode of every camera; true when all succeeded.</summary>
        public Boolean SetCameraMode(Boolean bCameraMode)
        {
            if (m_this == IntPtr.Zero) return false;
            return NativeMethods.lumacord_set_camera_mode_all(m_this, Flag(bCameraMode)) == 1;
        }

        /// <summary>Sets the camera mode of the camera; true on success.</summary>
        public Boolean SetCameraMode(String pDevcieID, Boolean bCameraMode)
        {
            if (m_this == IntPtr.Zero) return false;
            return NativeMethods.lumacord_set_camera_mode(m_this, NativeText.Argument(pDevcieID), Flag(bCameraMode)) == 1;
        }

        /// <summary>
        /// mediaType: 0 memory card, 1 camera memory.
        /// </summary>
        public Boolean SetRecordingMedia(Int32 mediaType)
        {
            if (m_this == IntPtr.Zero) return false;
            return NativeMethods.lumacord_set_recording_media_all(m_this, mediaType) == 1;
        }

        /// <summary>
        /// Sets where the camera records new pictures (0 memory card, 1 camera memory); true on success.
        /// </summary>
        public Boolean SetRecordingMedia(String pDevcieID, Int32 mediaType)
        {
            if (m_this == IntPtr.Zero) return false;
            return NativeMethods.lumacord_set_recording_media(m_this, NativeText.Argument(pDevcieID), mediaType) == 1;
        }

        // ---- Downloads -------------------------------------------------------

        /// <summary>
        /// New captures of the camera are downloaded into outputDir (and
        /// deleted on the camera when bDeleteFlag is set).
        /// </summary>
        public Boolean SetAutoDownload(String pDevcieID, String outputDir, Boolean bDeleteFlag)
        {
            if (m_this == IntPtr.Zero) return false;
            return NativeMethods.lumacord_set_auto_download(m_this, NativeText.Argument(pDevcieID),
                                                            NativeText.Argument(outputDir), Flag(bDeleteFlag)) == 1;
        }

        /// <summary>
        /// Turns automatic download off for the camera (the native device ignores enable); true on success.
        /// </summary>
        public Boolean ChangeAutoDownloadMode(String pDevcieID, Boolean enable)
        {
            if (m_this == IntPtr.Zero) return false;
            return NativeMethods.lumacord_change_auto_download_mode(m_this, NativeText.Argument(pDevcieID),
                                                                    Flag(enable)) == 1;
        }

        /// <summary>
        /// true names downloads by UTC date and time, false by the camera's
        /// file name.
        /// </summary>
        public Boolean SetDownloadFileType(String pDeviceID, Boolean bDateTimeMode)
        {
            if (m_this == IntPtr.Zero) return false;
            return NativeMethods.lumacord_set_download_file_type(m_this, NativeText.Argument(pDeviceID),
                                                                 Flag(bDateTimeMode)) != 0;
        }

        // ---- Callbacks -------------------------------------------------------

        // Each setter replaces the earlier delegate of its kind and keeps the
        // new one referenced until it is replaced or the instance is
        // disposed. A null delegate throws and leaves the earlier one
        // registered. An exception thrown by a delegate does not reach the
        // native side: the pumping call of HostWindow rethrows it.

        /// <summary>
        /// Sets the delegate called on the host thread for each new picture, with the device ID and the latest
        /// downloaded file's path (empty when nothing was downloaded); a null delegate throws ArgumentNullException and
        /// leaves the earlier one.
        /// </summary>
        public void SetAddItemCallback(AddImageDelegte pFunc)
        {
            if (m_this == IntPtr.Zero) return;
            if (pFunc == null) throw new ArgumentNullException("pFunc");
            NativeAddItemCallback entry = (id, path) => CallbackErrors.Run(
                () => pFunc(NativeText.FromPointer(id), NativeText.FromPointer(path)));
            m_addItemEntry = entry;
            NativeMethods.lumacord_set_add_item_callback(m_this, entry);
        }

        /// <summary>
        /// Sets the delegate called on the host thread when a camera connects; a null delegate throws
        /// ArgumentNullException and leaves the earlier one.
        /// </summary>
        public void SetConnectedCallback(CameraDeviceDelegte pFunc)
        {
            if (m_this == IntPtr.Zero) return;
            NativeDeviceCallback entry = DeviceEntry(pFunc);
            m_connectedEntry = entry;
            NativeMethods.lumacord_set_connected_callback(m_this, entry);
        }

        /// <summary>
        /// Sets the delegate called on the host thread when a camera is removed; a null delegate throws
        /// ArgumentNullException and leaves the earlier one.
        /// </summary>
        public void SetDisConnectedCallback(CameraDeviceDelegte pFunc)
        {
            if (m_this == IntPtr.Zero) return;
            NativeDeviceCallback entry = DeviceEntry(pFunc);
            m_disconnectedEntry = entry;
            NativeMethods.lumacord_set_disconnected_callback(m_this, entry);
        }

        private static NativeDeviceCallback DeviceEntry(CameraDeviceDelegte pFunc)
        {
            if (pFunc == null) throw new ArgumentNullException("pFunc");
            return id => CallbackErrors.Run(() => pFunc(NativeText.FromPointer(id)));
        }

        // ---- Status ----------------------------------------------------------

        /// <summary>
        /// Reads the camera's exposure settings and power and media state into pExposureInfo; true on success
        /// (untouched on failure).
        /// </summary>
        public Boolean GetExposureInfo(String pDeviceID, ref MSTRUCT_EXPOSURE_INFO pExposureInfo)
        {
            if (m_this == IntPtr.Zero) return false;
            byte[] record = new byte[NativeRecords.ExposureInfoSize];
            if (NativeMethods.lumacord_get_exposure_info(m_this, NativeText.Argument(pDeviceID), record) != 1)
                return false;
            pExposureInfo = NativeRecords.ExposureInfo(record);
            return true;
        }

        /// <summary>
        /// Reads the battery level and whether external power is connected (1) into the arguments; true on success
        /// (untouched on failure).
        /// </summary>
        public Boolean GetBatteryStatus(String pDevcieID, ref Byte batteryLevel, ref Byte externalDCINFlag)
        {
            if (m_this == IntPtr.Zero) return false;
            byte level, external;
            if (NativeMethods.lumacord_get_battery_status(m_this, NativeText.Argument(pDevcieID), out level,
                                                          out external) != 1)
                return false;
            batteryLevel = level;
            externalDCINFlag = external;
            return true;
        }

        /// <summary>
        /// The first card into pStorageInfo1, the second (when the camera has
        /// exactly two) into pStorageInfo2; a missing card gives zeros.
        /// </summary>
        public Boolean GetStorageInfo(String pDevcieID, ref MSTRUCT_STORAGE_INFO pStorageInfo1,
                                      ref MSTRUCT_STORAGE_INFO pStorageInfo2)
        {
            if (m_this == IntPtr.Zero) return false;
            byte[] first = new byte[NativeRecords.StorageInfoSize];
            byte[] second = new byte[NativeRecords.StorageInfoSize];
            if (NativeMethods.lumacord_get_storage_info(m_this, NativeText.Argument(pDevcieID), first, second) == 0)
                return false;
            pStorageInfo1 = NativeRecords.StorageInfo(first);
            pStorageInfo2 = NativeRecords.StorageInfo(second);
            return true;
        }

        /// <summary>
        /// The exposures remaining, or -1 when they could not be read.
        /// </summary>
        public Int32 GetExposuresRemaining(String pDevcieID)
        {
            if (m_this == IntPtr.Zero) return 0;
            int remaining = -1;
            if (NativeMethods.lumacord_get_exposures_remaining(m_this, NativeText.Argument(pDevcieID),
                                                               out remaining) != 1)
                return -1;
            return remaining;
        }

        // ---- Wireless --------------------------------------------------------

        /// <summary>
        /// Passes at most the password's first 255 characters (as UTF-8 in a
        /// 256-byte buffer); the camera accepts at most 127 bytes, so a longer
        /// password fails. Throws on a null password.
        /// </summary>
        public Boolean WsAuthenticate(String pDeviceID, String password)
        {
            if (m_this == IntPtr.Zero) return false;
            if (password == null) throw new ArgumentNullException("password");
            byte[] buffer = new byte[PasswordBufferSize];
            byte[] text = NativeText.FieldBytes(password, PasswordBufferSize);
            Buffer.BlockCopy(text, 0, buffer, 0, text.Length);
            try
            {
                return NativeMethods.lumacord_ws_authenticate(m_this, NativeText.Argument(pDeviceID), buffer) != 0;
            }
            finally
            {
                Array.Clear(buffer, 0, buffer.Length);
                Array.Clear(text, 0, text.Length);
            }
        }

        /// <summary>Reads the camera's wireless responder configuration into responderCfg; true on success.</summary>
        public Boolean WsGetResponderCfg(String pDevcieID, ref MSTRUCT_WS_RESPONDER_CFG responderCfg)
        {
            if (m_this == IntPtr.Zero) return false;
            byte[] record = new byte[NativeRecords.ResponderCfgSize];
            if (NativeMethods.lumacord_ws_get_responder_cfg(m_this, NativeText.Argument(pDevcieID), record) != 1)
                return false;
            responderCfg = NativeRecords.ResponderCfg(record);
            return true;
        }

        /// <summary>
        /// Reads the wireless profile at index into profile; true on success (profile untouched on failure).
        /// </summary>
        public Boolean WsGetProfile(String pDeviceID, UInt32 index, ref MSTRUCT_WS_PROFILE profile)
        {
            if (m_this == IntPtr.Zero) return false;
            byte[] record = new byte[NativeRecords.ProfileSize];
            try
            {
                if (NativeMethods.lumacord_ws_get_profile(m_this, NativeText.Argument(pDeviceID), index, record) == 0)
                    return false;
                NativeRecords.ReadProfile(record, ref profile);
                return true;
            }
            finally
            {
                Array.Clear(record, 0, record.Length);
            }
        }

        /// <summary>
        /// profile must hold a boxed MSTRUCT_WS_PROFILE. insertMode 0 replaces
        /// the profile at index; any other value inserts it there.
        /// </summary>
        public Boolean WsSetProfile(String pDeviceID, ValueType profile, UInt32 index, UInt32 insertMode)
        {
            if (m_this == IntPtr.Zero) return false;
            byte[] record = NativeRecords.Profile((MSTRUCT_WS_PROFILE)profile);
            try
            {
                return NativeMethods.lumacord_ws_set_profile(m_this, NativeText.Argument(pDeviceID), index, insertMode,
                                                             record) != 0;
            }
            finally
            {
                Array.Clear(record, 0, record.Length);
            }
        }

        /// <summary>Deletes the camera's wireless profile at index; true on success.</summary>
        public Boolean WsDeleteProfile(String pDeviceID, UInt32 index)
        {
            if (m_this == IntPtr.Zero) return false;
            return NativeMethods.lumacord_ws_delete_profile(m_this, NativeText.Argument(pDeviceID), index) != 0;
        }

        /// <summary>Sets the camera's wireless profile mode; true on success.</summary>
        public Boolean WsSetProfileMode(String pDeviceID, UInt32 profileMode)
        {
            if (m_this == IntPtr.Zero) return false;
            return NativeMethods.lumacord_ws_set_profile_mode(m_this, NativeText.Argument(pDeviceID), profileMode) != 0;
        }

        /// <summary>Resets the camera's wireless password; true on success.</summary>
        public Boolean WsResetPassword(String pDeviceID)
        {
            if (m_this == IntPtr.Zero) return false;
            return NativeMethods.lumacord_ws_reset_password(m_this, NativeText.Argument(pDeviceID)) != 0;
        }

        /// <summary>
        /// Asks whether the camera's wireless (SRF) function is enabled; true when the camera answers OK.
        /// </summary>
        public Boolean InquireSRFEnable(String pDeviceID)
        {
            if (m_this == IntPtr.Zero) return false;
            return NativeMethods.lumacord_inquire_srf_enable(m_this, NativeText.Argument(pDeviceID)) != 0;
        }

        // ---- Disposal --------------------------------------------------------

        /// <summary>
        /// Stops the native manager (every camera thread) and deletes it. Any
        /// further call, Dispose included, returns the defaults.
        /// </summary>
        public void Dispose()
        {
            Dispose(true);
            GC.SuppressFinalize(this);
        }

        /// <summary>
        /// The class has no finalizer: an instance never disposed is never
        /// collected (its root holds it) and keeps its native manager until the
        /// process ends. With false there is nothing to release here.
        /// </summary>
        protected virtual void Dispose(Boolean disposing)
        {
            if (disposing) ReleaseNativeManager();
        }

        private void ReleaseNativeManager()
        {
            try
            {
                Terminate();
                if (m_this != IntPtr.Zero)
                {
                    NativeMethods.lumacord_manager_destroy(m_this);
                    m_this = IntPtr.Zero;
                }
                m_addItemEntry = null;
                m_connectedEntry = null;
                m_disconnectedEntry = null;
                // Only now that nothing can call the delegates.
                if (m_root.IsAllocated) m_root.Free();
            }
            catch (Exception e)
            {
                Trace.WriteLine(e.Message);
            }
        }

        // ---- Conversions -----------------------------------------------------

        /// <summary>
        /// Writes src into the native text field dest of destBuffLength bytes:
        /// nothing for a null src; otherwise the whole text when it has fewer
        /// than destBuffLength characters, else its first destBuffLength - 1,
        /// cut further to whole UTF-8 characters that fit, and a NUL.
        /// </summary>
        protected void ConvertString(IntPtr dest, Int32 destBuffLength, String src)
        {
            NativeText.WriteField(dest, destBuffLength, src);
        }

        private static int Flag(bool value)
        {
            return value ? 1 : 0;
        }

        private delegate int TextReader(IntPtr manager, byte[] deviceId, byte[] buffer, UIntPtr capacity,
                                        out UIntPtr length);

        // A text the native side copies into a buffer: asked for again with
        // room for all of it when the first buffer was too small.
        private String ReadText(TextReader read, String deviceId)
        {
            byte[] id = NativeText.Argument(deviceId);
            byte[] buffer = new byte[TextBufferSize];
            UIntPtr length;
            if (read(m_this, id, buffer, new UIntPtr((uint)buffer.Length), out length) != 1) return string.Empty;
            if (length.ToUInt64() >= (ulong)buffer.Length)
            {
                buffer = new byte[checked((int)length.ToUInt64() + 1)];
                if (read(m_this, id, buffer, new UIntPtr((uint)buffer.Length), out length) != 1) return string.Empty;
            }
            return NativeText.ReadField(buffer, 0, buffer.Length);
        }
    }
}
