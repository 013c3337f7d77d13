// The camera's cards for .NET hosts: a storage, an object (a file or a
// folder) and a listing in progress, as CameraManagerW's card members hand
// them out (CameraManagerWCards.cs). Text is the camera's, in UTF-8 as the
// native records carry it.
using System;

namespace Orvanta.Lumacord
{
    // GetObjectHandles' filters and the values of an object's fields.
    public static class CameraObjectFilter
    {
        public const UInt32 AllStorages = 0xFFFFFFFF;
        public const UInt16 AllFormats = 0;
        public const UInt32 AllFolders = 0;
        public const UInt32 Root = 0xFFFFFFFF;
        public const UInt16 FolderFormat = 0x3001;
        public const Int32 ThumbnailMaxBytes = 1024 * 1024;
    }

    // One storage (GetStorageInfo).
    public sealed class CameraStorage
    {
        public UInt32 StorageId { get; private set; }
        public UInt16 StorageType { get; private set; }
        public UInt16 FilesystemType { get; private set; }
        public UInt16 AccessCapability { get; private set; }
        public UInt64 MaxCapacity { get; private set; }
        public UInt64 FreeSpaceInBytes { get; private set; }
        public UInt32 FreeSpaceInImages { get; private set; }
        public String Description { get; private set; }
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

    // One object (GetObjectInfo). The dates are the camera's clock as it
    // wrote them, null when it gave none that is a date.
    public sealed class CameraObjectInfo
    {
        public UInt32 Handle { get; private set; }
        public UInt32 StorageId { get; private set; }
        public UInt32 Parent { get; private set; }
        public UInt16 Format { get; private set; }
        public Boolean Protected { get; private set; }
        public UInt64 Size { get; private set; }
        public UInt16 ThumbFormat { get; private set; }
        public UInt32 ThumbSize { get; private set; }
        public UInt32 ThumbWidth { get; private set; }
        public UInt32 ThumbHeight { get; private set; }
        public UInt32 ImageWidth { get; private set; }
        public UInt32 ImageHeight { get; private set; }
        public DateTime? CaptureTime { get; private set; }
        public DateTime? ModificationTime { get; private set; }
        public String Name { get; private set; }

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

    // A listing in progress (OpenCameraObjectListing): the handles the camera
    // listed, read in batches with ReadCameraObjectListing. Dispose it when
    // done (or leave it to the collector); it holds no camera resource.
    public sealed class CameraObjectListing : IDisposable
    {
        internal readonly NativeObjectListing Native;

        internal CameraObjectListing(NativeObjectListing native)
        {
            Native = native;
        }

        public Int32 Count
        {
            get { return (int)NativeCardsMethods.lumacord_object_listing_count(Native).ToUInt64(); }
        }

        // Handles read or passed over so far.
        public Int32 Position
        {
            get { return (int)NativeCardsMethods.lumacord_object_listing_position(Native).ToUInt64(); }
        }

        // Objects gone between the list and their reading (passed over).
        public Int32 Gone
        {
            get { return (int)NativeCardsMethods.lumacord_object_listing_gone(Native).ToUInt64(); }
        }

        public Boolean AtEnd
        {
            get { return Position >= Count; }
        }

        public UInt32 HandleAt(Int32 index)
        {
            return index < 0 ? 0 : NativeCardsMethods.lumacord_object_listing_handle(Native, new UIntPtr((uint)index));
        }

        public void Dispose()
        {
            Native.Dispose();
        }
    }
}
