// CameraManagerW's members for the camera's cards: its storages, listing
// the folders and objects on them in batches, an object's information,
// downloading one by handle, its thumbnail, deleting and protecting it,
// and the transfer in progress. Like every member, host thread only (the
// transfer progress excepted: any thread); without a native manager each
// returns false (or null). On false GetLastErrorDetail says why: the
// command's error code (0x11003 storages ... 0x11011 protection) and the
// camera's answer (0x2009 InvalidObjectHandle, 0x200D ObjectWriteProtected,
// 0x2010 NoThumbnailPresent ...).
using System;
using System.Collections.Generic;

namespace Orvanta.Lumacord
{
    public partial class CameraManagerW
    {
        /// <summary>
        /// Every storage the camera lists, in its order; false (and null)
        /// when they could not be read.
        /// </summary>
        public Boolean GetCameraStorages(String pDeviceID, out IList<CameraStorage> storages)
        {
            storages = null;
            if (m_this == IntPtr.Zero) return false;
            byte[] id = NativeText.Argument(pDeviceID);
            int capacity = 4;
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                byte[] records = new byte[capacity * NativeCardsMethods.StorageRecordSize];
                UIntPtr count;
                if (NativeCardsMethods.lumacord_get_storages(m_this, id, records, new UIntPtr((uint)capacity),
                                                             out count) != 1)
                    return false;
                int n = checked((int)count.ToUInt64());
                if (n > capacity)
                {
                    capacity = n;
                    continue;
                }
                var list = new List<CameraStorage>();
                for (int i = 0; i < n; ++i) list.Add(CameraStorage.Read(records, i * NativeCardsMethods.StorageRecordSize));
                storages = list;
                return true;
            }
            return false;
        }

        /// <summary>
        /// Starts a listing of the objects under the filters
        /// (CameraObjectFilter: a storage or AllStorages, a format or
        /// AllFormats, a folder's handle, Root or AllFolders); false (and
        /// null) when the camera's list could not be read.
        /// </summary>
        public Boolean OpenCameraObjectListing(String pDeviceID, UInt32 storageId, UInt16 format, UInt32 parent,
                                               out CameraObjectListing listing)
        {
            listing = null;
            if (m_this == IntPtr.Zero) return false;
            NativeObjectListing native;
            if (NativeCardsMethods.lumacord_open_object_listing(m_this, NativeText.Argument(pDeviceID), storageId,
                                                                format, parent, out native) != 1 ||
                native.IsInvalid)
                return false;
            listing = new CameraObjectListing(native);
            return true;
        }

        /// <summary>
        /// The next up to maxCount objects of the listing (objects gone
        /// meanwhile passed over); none at its end. False (and null) on
        /// failure, the listing's position unchanged. Throws on a null
        /// listing or a maxCount below 1.
        /// </summary>
        public Boolean ReadCameraObjectListing(String pDeviceID, CameraObjectListing listing, Int32 maxCount,
                                               out IList<CameraObjectInfo> entries)
        {
            entries = null;
            if (listing == null) throw new ArgumentNullException("listing");
            if (maxCount < 1) throw new ArgumentOutOfRangeException("maxCount");
            if (m_this == IntPtr.Zero) return false;
            byte[] records = new byte[checked(maxCount * NativeCardsMethods.ObjectRecordSize)];
            UIntPtr count;
            if (NativeCardsMethods.lumacord_read_object_listing(m_this, NativeText.Argument(pDeviceID), listing.Native,
                                                                records, new UIntPtr((uint)maxCount), out count) != 1)
                return false;
            var list = new List<CameraObjectInfo>();
            for (int i = 0; i < (int)count.ToUInt64(); ++i)
                list.Add(CameraObjectInfo.Read(records, i * NativeCardsMethods.ObjectRecordSize));
            entries = list;
            return true;
        }

        /// <summary>
        /// One object's information; false (and null) for one the camera no
        /// longer has (0x2009).
        /// </summary>
        public Boolean GetCameraObjectInfo(String pDeviceID, UInt32 handle, out CameraObjectInfo info)
        {
            info = null;
            if (m_this == IntPtr.Zero) return false;
            byte[] record = new byte[NativeCardsMethods.ObjectRecordSize];
            if (NativeCardsMethods.lumacord_get_object_info(m_this, NativeText.Argument(pDeviceID), handle, record) != 1)
                return false;
            info = CameraObjectInfo.Read(record, 0);
            return true;
        }

        /// <summary>
        /// Downloads the object into outputDir under the camera's name made
        /// safe (the next free name when it is taken; nothing replaced,
        /// nothing left half-written), deleting it on the camera once the file
        /// is durable when deleteAfter; savedPath the file's path.
        /// </summary>
        public Boolean DownloadCameraObject(String pDeviceID, String outputDir, UInt32 handle, Boolean deleteAfter,
                                            out String savedPath)
        {
            savedPath = null;
            if (m_this == IntPtr.Zero) return false;
            byte[] id = NativeText.Argument(pDeviceID);
            byte[] folder = NativeText.Argument(outputDir);
            // The download runs once; its path comes whole in one buffer.
            byte[] buffer = new byte[4096 + 1];
            UIntPtr length;
            if (NativeCardsMethods.lumacord_download_object(m_this, id, folder, handle, deleteAfter ? 1 : 0, buffer,
                                                            new UIntPtr((uint)buffer.Length), out length) != 1)
                return false;
            savedPath = NativeText.ReadField(buffer, 0, buffer.Length);
            return true;
        }

        /// <summary>
        /// The object's thumbnail (GetThumb): its bytes, and for a JPEG its
        /// size in pixels (else 0); false (and null) when the camera gave none.
        /// </summary>
        public Boolean GetCameraObjectThumb(String pDeviceID, UInt32 handle, out byte[] thumbnail, out UInt32 width,
                                            out UInt32 height)
        {
            thumbnail = null;
            width = 0;
            height = 0;
            if (m_this == IntPtr.Zero) return false;
            byte[] buffer = new byte[CameraObjectFilter.ThumbnailMaxBytes];
            UIntPtr length;
            if (NativeCardsMethods.lumacord_get_object_thumb(m_this, NativeText.Argument(pDeviceID), handle, buffer,
                                                             new UIntPtr((uint)buffer.Length), out length, out width,
                                                             out height) != 1)
                return false;
            Array.Resize(ref buffer, (int)length.ToUInt64());
            thumbnail = buffer;
            return true;
        }

        /// <summary>
        /// DeleteObject; a protected object is refused (0x200D).
        /// </summary>
        public Boolean DeleteCameraObject(String pDeviceID, UInt32 handle)
        {
            if (m_this == IntPtr.Zero) return false;
            return NativeCardsMethods.lumacord_delete_object(m_this, NativeText.Argument(pDeviceID), handle) == 1;
        }

        /// <summary>
        /// SetObjectProtection: read-only, or not.
        /// </summary>
        public Boolean SetCameraObjectProtection(String pDeviceID, UInt32 handle, Boolean protect)
        {
            if (m_this == IntPtr.Zero) return false;
            return NativeCardsMethods.lumacord_set_object_protection(m_this, NativeText.Argument(pDeviceID), handle,
                                                                     protect ? 1 : 0) == 1;
        }

        /// <summary>
        /// The transfer in progress: bytes that reached the file and the
        /// object's size, both 0 when none runs. Any thread.
        /// </summary>
        public Boolean GetTransferProgress(String pDeviceID, out UInt64 received, out UInt64 total)
        {
            received = 0;
            total = 0;
            if (m_this == IntPtr.Zero) return false;
            return NativeCardsMethods.lumacord_get_transfer_progress(m_this, NativeText.Argument(pDeviceID),
                                                                     out received, out total) == 1;
        }

        /// <summary>
        /// The same transfer as the camera delivers it: the bytes that have
        /// arrived, the chunk in flight included (never below inFile, never
        /// above total), the bytes in the file and the object's size; all 0
        /// when none runs. Any thread.
        /// </summary>
        public Boolean GetTransferProgressEx(String pDeviceID, out UInt64 received, out UInt64 inFile,
                                             out UInt64 total)
        {
            received = 0;
            inFile = 0;
            total = 0;
            if (m_this == IntPtr.Zero) return false;
            return NativeCardsMethods.lumacord_get_transfer_progress_ex(m_this, NativeText.Argument(pDeviceID),
                                                                        out received, out inFile, out total) == 1;
        }
    }
}
