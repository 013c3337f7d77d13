// The camera's cards for .NET hosts: a storage, an object (a file or a
// folder) and a listing in progress, as CameraManagerW's card members hand
// them out (CameraManagerWCards.cs). Text is the camera's, in UTF-8 as the
// native records carry it.
using System;

namespace Orvanta.Lumacord
{
    /// <summary>
    /// GetObjectHandles' filters and the values of an object's fields.
    /// </summary>
    public static class CameraObjectFilter
    {
        /// <summary>Listing filter: every storage.</summary>
        public const UInt32 AllStorages = 0xFFFFFFFF;
        /// <summary>Listing filter: every format.</summary>
        public const UInt16 AllFormats = 0;
        /// <summary>Listing filter: every object, in whatever folder.</summary>
        public const UInt32 AllFolders = 0;
        /// <summary>Listing filter: the storage's root only.</summary>
        public const UInt32 Root = 0xFFFFFFFF;
        /// <summary>The object format of a folder (an association).</summary>
        public const UInt16 FolderFormat = 0x3001;
        /// <summary>The largest thumbnail the library takes from a camera, in bytes.</summary>
        public const Int32 ThumbnailMaxBytes = 1024 * 1024;
    }

    /// <summary>
    /// One storage (GetStorageInfo).
    /// </summary>
    public sealed class CameraStorage
    {
        /// <summary>The StorageID the camera gave the storage.</summary>
        public UInt32 StorageId { get; private set; }
        /// <summary>StorageType (1 fixed ROM, 2 removable ROM, 3 fixed RAM, 4 removable RAM).</summary>
        public UInt16 StorageType { get; private set; }
        /// <summary>FilesystemType (1 flat, 2 hierarchical, 3 DCF).</summary>
        public UInt16 FilesystemType { get; private set; }
        /// <summary>AccessCapability (0 read-write, 1 read-only, 2 read-only with deletion).</summary>
        public UInt16 AccessCapability { get; private set; }
        /// <summary>MaxCapacity in bytes.</summary>
        public UInt64 MaxCapacity { get; private set; }
        /// <summary>FreeSpaceInBytes.</summary>
        public UInt64 FreeSpaceInBytes { get; private set; }
        /// <summary>FreeSpaceInImages (0xFFFFFFFF when the camera does not say).</summary>
        public UInt32 FreeSpaceInImages { get; private set; }
        /// <summary>StorageDescription.</summary>
        public String Description { get; private set; }
        /// <summary>VolumeLabel.</summary>
        public String VolumeLabel { get; private set; }

        // The lumacord_storage record at offset.
        internal static CameraStorage Read(byte[] r, int o)
        {
            return new CameraStorage
            {
                StorageId = BitConverter.ToUInt32(r, o),
                StorageType = BitConverter.ToUInt16(r, o + 4),
                FilesystemType = BitConverter.ToUInt16(r, o + 6),
                AccessCapability = BitConverter.ToUInt16(r, o + 8),
                MaxCapacity = BitConverter.ToUInt64(r, o + 10),
                FreeSpaceInBytes = BitConverter.ToUInt64(r, o + 18),
                FreeSpaceInImages = BitConverter.ToUInt32(r, o + 26),
                Description = NativeText.ReadField(r, o + 30, 256),
                VolumeLabel = NativeText.ReadField(r, o + 286, 256),
            };
        }
    }

    /// <summary>
    /// One object (GetObjectInfo). The dates are the camera's clock as it
    /// wrote them, null when it gave none that is a date.
    /// </summary>
    public sealed class CameraObjectInfo
    {
        /// <summary>The object's handle on the camera.</summary>
        public UInt32 Handle { get; private set; }
        /// <summary>The storage it is on.</summary>
        public UInt32 StorageId { get; private set; }
        /// <summary>The folder's handle; 0 at the storage's root.</summary>
        public UInt32 Parent { get; private set; }
        /// <summary>ISO 15740 object format (0x3801 EXIF/JPEG, 0x3001 folder ...).</summary>
        public UInt16 Format { get; private set; }
        /// <summary>True when the camera protects it from deletion (read-only).</summary>
        public Boolean Protected { get; private set; }
        /// <summary>Bytes; 0xFFFFFFFF stands for 4 GiB or more.</summary>
        public UInt64 Size { get; private set; }
        /// <summary>The thumbnail's format; 0 when there is none.</summary>
        public UInt16 ThumbFormat { get; private set; }
        /// <summary>The thumbnail's size in bytes.</summary>
        public UInt32 ThumbSize { get; private set; }
        /// <summary>The thumbnail's width in pixels (0 where not given).</summary>
        public UInt32 ThumbWidth { get; private set; }
        /// <summary>The thumbnail's height in pixels (0 where not given).</summary>
        public UInt32 ThumbHeight { get; private set; }
        /// <summary>The image's width in pixels (0 where not given).</summary>
        public UInt32 ImageWidth { get; private set; }
        /// <summary>The image's height in pixels (0 where not given).</summary>
        public UInt32 ImageHeight { get; private set; }
        /// <summary>The capture date as the camera's clock showed it; null when the camera gave none.</summary>
        public DateTime? CaptureTime { get; private set; }
        /// <summary>The modification date as the camera's clock showed it; null when the camera gave none.</summary>
        public DateTime? ModificationTime { get; private set; }
        /// <summary>The camera's file name (outside input: never used as a path unchanged).</summary>
        public String Name { get; private set; }

        /// <summary>True for a folder.</summary>
        public Boolean IsFolder
        {
            get { return Format == CameraObjectFilter.FolderFormat; }
        }

        // The lumacord_object_info record at offset.
        internal static CameraObjectInfo Read(byte[] r, int o)
        {
            return new CameraObjectInfo
            {
                Handle = BitConverter.ToUInt32(r, o),
                StorageId = BitConverter.ToUInt32(r, o + 4),
                Parent = BitConverter.ToUInt32(r, o + 8),
                Format = BitConverter.ToUInt16(r, o + 12),
                Protected = BitConverter.ToUInt16(r, o + 14) != 0,
                Size = BitConverter.ToUInt64(r, o + 16),
                ThumbFormat = BitConverter.ToUInt16(r, o + 24),
                ThumbSize = BitConverter.ToUInt32(r, o + 28),
                ThumbWidth = BitConverter.ToUInt32(r, o + 32),
                ThumbHeight = BitConverter.ToUInt32(r, o + 36),
                ImageWidth = BitConverter.ToUInt32(r, o + 40),
                ImageHeight = BitConverter.ToUInt32(r, o + 44),
                CaptureTime = r[o + 60] != 0 ? Time(r, o + 62) : null,
                ModificationTime = r[o + 61] != 0 ? Time(r, o + 78) : null,
                Name = NativeText.ReadField(r, o + 94, 256),
            };
        }

        // SYSTEMTIME's fields: year, month, day of week, day, hour, minute,
        // second, milliseconds. A second of 60 (a leap second) reads as 59.
        private static DateTime? Time(byte[] r, int o)
        {
            try
            {
                return new DateTime(BitConverter.ToUInt16(r, o), BitConverter.ToUInt16(r, o + 2),
                                    BitConverter.ToUInt16(r, o + 6), BitConverter.ToUInt16(r, o + 8),
                                    BitConverter.ToUInt16(r, o + 10), Math.Min((int)BitConverter.ToUInt16(r, o + 12), 59));
            }
            catch (ArgumentOutOfRangeException)
            {
                return null;  // a 31st of a month that has 30 days
            }
        }
    }

    /// <summary>
    /// A listing in progress (OpenCameraObjectListing): the handles the camera
    /// listed, read in batches with ReadCameraObjectListing. Dispose it when
    /// done (or leave it to the collector); it holds no camera resource.
    /// </summary>
    public sealed class CameraObjectListing : IDisposable
    {
        internal readonly NativeObjectListing Native;

        internal CameraObjectListing(NativeObjectListing native)
        {
            Native = native;
        }

        /// <summary>The number of handles the camera listed.</summary>
        public Int32 Count
        {
            get { return (int)NativeCardsMethods.lumacord_object_listing_count(Native).ToUInt64(); }
        }

        /// <summary>
        /// Handles read or passed over so far.
        /// </summary>
        public Int32 Position
        {
            get { return (int)NativeCardsMethods.lumacord_object_listing_position(Native).ToUInt64(); }
        }

        /// <summary>
        /// Objects gone between the list and their reading (passed over).
        /// </summary>
        public Int32 Gone
        {
            get { return (int)NativeCardsMethods.lumacord_object_listing_gone(Native).ToUInt64(); }
        }

        /// <summary>True when every listed handle was read.</summary>
        public Boolean AtEnd
        {
            get { return Position >= Count; }
        }

        /// <summary>The handle at index of the list, in the camera's order; 0 for an index outside it.</summary>
        public UInt32 HandleAt(Int32 index)
        {
            return index < 0 ? 0 : NativeCardsMethods.lumacord_object_listing_handle(Native, new UIntPtr((uint)index));
        }

        /// <summary>Releases the native listing.</summary>
        public void Dispose()
        {
            Native.Dispose();
        }
    }
}
