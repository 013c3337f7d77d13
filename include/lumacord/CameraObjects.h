/// \file
/// The camera's cards: its storages, and the folders and objects on them, as
/// the CameraManager card commands hand them out (CameraManager.h).
///
/// A storage is one card (or the camera's internal memory) by its ISO 15740
/// storage ID. An object is a file or a folder on it, known by its object
/// handle; a folder is an object of format CAMERA_OBJECT_FORMAT_ASSOCIATION
/// whose handle is the parent of what it holds (0 at a storage's root).
/// Handles stay valid while the camera's session lasts and the object is
/// there; an object deleted on the camera meanwhile answers the next
/// command that names it with InvalidObjectHandle (0x2009).
///
/// Listing is incremental: CameraManager::OpenCameraObjectListing fetches the
/// handle list once (a few bytes per object), and ReadCameraObjectListing
/// reads the information of the next N objects each time the host asks, so
/// that a card of 10,000 pictures starts listing at once and only the batch
/// the host holds is in memory. A CameraObjectListing belongs to the host
/// thread that opened it; it holds no camera resource and may simply be
/// dropped.
#pragma once

#include <cstddef>
#include <vector>

#include "lumacord/Export.h"
#include "lumacord/platform/String.h"
#include "lumacord/platform/Time.h"
#include "lumacord/platform/Types.h"

///@{
/// GetObjectHandles' filters: every storage; every format; every object of
/// the storage, in whatever folder; the storage's root only.
constexpr DWORD CAMERA_STORAGE_ALL = 0xFFFFFFFF;
constexpr WORD CAMERA_FORMAT_ALL = 0;
constexpr DWORD CAMERA_PARENT_ALL = 0;
constexpr DWORD CAMERA_PARENT_ROOT = 0xFFFFFFFF;
///@}

/// The ISO 15740 format of a folder.
constexpr WORD CAMERA_OBJECT_FORMAT_ASSOCIATION = 0x3001;
///@{
/// ProtectionStatus: none, and read-only (the camera refuses to delete it).
constexpr WORD CAMERA_PROTECTION_NONE = 0x0000;
constexpr WORD CAMERA_PROTECTION_READ_ONLY = 0x0001;
///@}

/// The largest thumbnail the library takes from a camera, in bytes: a
/// longer one fails the command (CAMERA_FAILURE_NO_RESPONSE) and nothing is
/// kept of it.
constexpr DWORD CAMERA_THUMBNAIL_MAX_BYTES = 1024 * 1024;

/// One storage (GetStorageInfo, 0x1005).
struct CameraStorage {
  DWORD storageId = 0;  ///< StorageID the camera gave the storage
  WORD storageType = 0;       ///< 1 fixed ROM, 2 removable ROM, 3 fixed RAM, 4 removable RAM
  WORD filesystemType = 0;    ///< 1 flat, 2 hierarchical, 3 DCF
  WORD accessCapability = 0;  ///< 0 read-write, 1 read-only, 2 read-only with deletion
  ULONGLONG maxCapacity = 0;  ///< MaxCapacity in bytes
  ULONGLONG freeSpaceInBytes = 0;  ///< FreeSpaceInBytes
  DWORD freeSpaceInImages = 0;  ///< FreeSpaceInImages (0xFFFFFFFF when the camera does not say)
  CString description;  ///< StorageDescription
  CString volumeLabel;  ///< VolumeLabel
};

/// One object (GetObjectInfo, 0x1008), text in UTF-8 as the camera gave it.
/// `name` is the camera's file name, outside input: it is never a path the
/// library writes to unchanged (downloads reduce it to one safe component).
struct CameraObjectInfo {
  DWORD handle = 0;  ///< the object's handle on the camera
  DWORD storageId = 0;  ///< the storage it is on
  DWORD parent = 0;  ///< the folder's handle; 0 at the storage's root
  WORD format = 0;   ///< ISO 15740 object format (0x3801 EXIF/JPEG, 0x3001 folder ...)
  WORD protectionStatus = CAMERA_PROTECTION_NONE;  ///< CAMERA_PROTECTION_NONE or CAMERA_PROTECTION_READ_ONLY
  /// Bytes. ObjectInfo carries 32 bits: 0xFFFFFFFF stands for "4 GiB or more".
  ULONGLONG size = 0;
  WORD thumbFormat = 0;  ///< 0 when the object has no thumbnail
  DWORD thumbSize = 0;  ///< thumbnail size in bytes
  DWORD thumbWidth = 0, thumbHeight = 0;
  /** \var thumbWidth
   * Thumbnail width in pixels (0 where not given). */
  /** \var thumbHeight
   * Thumbnail height in pixels (0 where not given). */
  DWORD imageWidth = 0, imageHeight = 0, imageBitDepth = 0;
  /** \var imageWidth
   * Image width in pixels (0 where not given). */
  /** \var imageHeight
   * Image height in pixels (0 where not given). */
  /** \var imageBitDepth
   * Image bit depth (0 where not given). */
  WORD associationType = 0;  ///< folders: 1 generic folder
  DWORD associationDesc = 0;  ///< AssociationDesc (folders)
  DWORD sequenceNumber = 0;  ///< SequenceNumber (0 where not part of a sequence)
  CString name;  ///< the camera's file name (outside input)
  CString keywords;  ///< Keywords
  /// The capture and modification dates from the camera's DateTime strings
  /// ("YYYYMMDDThhmmss", as the camera's clock showed them); the flags are
  /// FALSE (the time all zero) when the camera gave none or text that is no
  /// date.
  BOOL hasCaptureTime = FALSE;
  SYSTEMTIME captureTime{};  ///< valid when hasCaptureTime
  BOOL hasModificationTime = FALSE;  ///< TRUE when modificationTime holds the camera's date
  SYSTEMTIME modificationTime{};  ///< valid when hasModificationTime

  /// TRUE for a folder (an association).
  bool IsFolder() const { return format == CAMERA_OBJECT_FORMAT_ASSOCIATION; }
};

/// A listing in progress: the filters it was opened with, the handles the
/// camera listed (in the camera's order), how far the host has read, and how
/// many objects went between the list and their reading.
struct CameraObjectListing {
  DWORD storageId = CAMERA_STORAGE_ALL;  ///< the storage filter (CAMERA_STORAGE_ALL: every storage)
  WORD format = CAMERA_FORMAT_ALL;  ///< the format filter (CAMERA_FORMAT_ALL: every format)
  DWORD parent = CAMERA_PARENT_ALL;  ///< the folder filter: CAMERA_PARENT_ALL, CAMERA_PARENT_ROOT or a folder
  std::vector<DWORD> handles;  ///< the handles the camera listed, in its order
  /// Handles read (or passed over) so far; handles[position] is the next.
  size_t position = 0;
  /// Objects listed that the camera no longer had when they were read
  /// (InvalidObjectHandle): passed over, not handed out.
  size_t gone = 0;

  /// Number of handles listed.
  size_t Count() const { return handles.size(); }
  /// TRUE when every listed handle was read.
  bool AtEnd() const { return position >= handles.size(); }
};

/// A thumbnail (GetThumb, 0x100A): the camera's bytes, and for a JPEG its
/// size in pixels as its frame header gives it (0 for another format).
struct CameraThumbnail {
  std::vector<BYTE> data;  ///< the camera's thumbnail bytes
  DWORD width = 0, height = 0;
  /** \var width
   * The JPEG's width in pixels (0 for another format). */
  /** \var height
   * The JPEG's height in pixels (0 for another format). */
};

/// The file name CameraManager::DownloadCameraObject gives the object in its
/// folder, before a taken name moves it on to the next free one: the
/// camera's name without its extension reduced to one safe path component
/// (separators, "..", control characters replaced; at most 100 bytes), then
/// the camera's extension when it is 1 to 8 letters and digits, else that
/// of its format (".JPG", ".NEF" ...). Empty when nothing of the camera's
/// name is usable (the download then names the file by the time). For a
/// host that asks whether an object is in a folder already.
LUMACORD_API CString CameraObjectFileName(const CameraObjectInfo& info);
