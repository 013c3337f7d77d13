// Packed records internal to the library, and the camera constants they are
// sized by.
//
// STRUCT_OBJECTINFO_IMAGE is an unchanged copy of
// the first bytes of camera datasets, so their fields sit at the datasets'
// offsets; the others are the device's own bookkeeping. All are declared with
// 1-byte packing and checked field by field.
#pragma once

#include <cstddef>

#include "lumacord/CameraTypes.h"
#include "lumacord/platform/Types.h"

// The two card slots' storage IDs (physical store in the high half).
constexpr DWORD STORAGE_ID_SLOT1 = 0x00010001;
constexpr DWORD STORAGE_ID_SLOT2 = 0x00020001;

// Live view: the receive buffer for one live-view object, the header that
// precedes its JPEG stream, and the frame store's slots.
constexpr UINT LIVEVIEW_BUFFER_SIZE_DEFAULT = 921672;  // 0xE1048
constexpr UINT LIVEVIEW_HEADER_SIZE = 384;
constexpr DWORD LIVEVIEW_SLOT_SIZE = 0xE2000;
constexpr DWORD LIVEVIEW_SLOT_COUNT = 2;
constexpr DWORD LIVEVIEW_TOTAL_SIZE = LIVEVIEW_SLOT_SIZE * LIVEVIEW_SLOT_COUNT;
static_assert(LIVEVIEW_TOTAL_SIZE == 0x1C4000);
// The largest frame (buffer minus header) fits a slot with its length word.
static_assert(LIVEVIEW_BUFFER_SIZE_DEFAULT - LIVEVIEW_HEADER_SIZE + sizeof(DWORD) <= LIVEVIEW_SLOT_SIZE);

// Text fields of the enumeration record: 255 characters and the terminator.
constexpr int WPD_DEV_PROP_TEXT_SIZE = 256;

#pragma pack(push, 1)

// The first 54 bytes of an ObjectInfo dataset.
typedef struct _STRUCT_OBJECTINFO_IMAGE {
  DWORD StorageID;
  WORD ObjectFormat;
  WORD ProtectionStatus;
  DWORD ObjectCompressedSize;
  WORD ThumbFormat;
  DWORD ThumbCompressedSize;
  DWORD ThumbPixWidth;
  DWORD ThumbPixHeight;
  DWORD ImagePixWidth;
  DWORD ImagePixHeight;
  DWORD ImageBitDepth;
  DWORD ParentObject;
  WORD AssociationType;
  DWORD AssociationDesc;
  DWORD SequenceNumber;
  // Dataset bytes 52 and 53: the low byte is the Filename string's character
  // count (terminator included), the high byte the low byte of its first
  // character.
  WORD FilenameLength;
} STRUCT_OBJECTINFO_IMAGE;


// The live-view frame store: LIVEVIEW_SLOT_COUNT slots of LIVEVIEW_SLOT_SIZE
// bytes in one zero-filled block; each slot holds a 32-bit frame length and
// the frame's JPEG bytes.
typedef struct _STRUCT_LIVEVIEW_MEMORY {
  DWORD dwSlotSize;    // LIVEVIEW_SLOT_SIZE
  DWORD dwSlotCount;   // LIVEVIEW_SLOT_COUNT
  DWORD dwTotalSize;   // LIVEVIEW_TOTAL_SIZE
  BYTE* pBase;         // start of the block
  BYTE* pWrite;        // slot the next frame goes to
  BYTE* pLatest;       // slot of the newest complete frame; NULL until the first
} STRUCT_LIVEVIEW_MEMORY;

// The properties read for one device during enumeration. Text is narrowed
// to at most 255 characters and a terminator; text that does not fit is empty.
typedef struct _STRUCT_WPD_DEV_PROP {
  CHAR szDeviceID[WPD_DEV_PROP_TEXT_SIZE];
  CHAR szProtocol[WPD_DEV_PROP_TEXT_SIZE];
  CHAR szModel[WPD_DEV_PROP_TEXT_SIZE];
  DWORD dwDeviceType;  // 1 = camera
} STRUCT_WPD_DEV_PROP;

#pragma pack(pop)

static_assert(sizeof(STRUCT_OBJECTINFO_IMAGE) == 54);
static_assert(offsetof(STRUCT_OBJECTINFO_IMAGE, StorageID) == 0);
static_assert(offsetof(STRUCT_OBJECTINFO_IMAGE, ObjectFormat) == 4);
static_assert(offsetof(STRUCT_OBJECTINFO_IMAGE, ProtectionStatus) == 6);
static_assert(offsetof(STRUCT_OBJECTINFO_IMAGE, ObjectCompressedSize) == 8);
static_assert(offsetof(STRUCT_OBJECTINFO_IMAGE, ThumbFormat) == 12);
static_assert(offsetof(STRUCT_OBJECTINFO_IMAGE, ThumbCompressedSize) == 14);
static_assert(offsetof(STRUCT_OBJECTINFO_IMAGE, ThumbPixWidth) == 18);
static_assert(offsetof(STRUCT_OBJECTINFO_IMAGE, ThumbPixHeight) == 22);
static_assert(offsetof(STRUCT_OBJECTINFO_IMAGE, ImagePixWidth) == 26);
static_assert(offsetof(STRUCT_OBJECTINFO_IMAGE, ImagePixHeight) == 30);
static_assert(offsetof(STRUCT_OBJECTINFO_IMAGE, ImageBitDepth) == 34);
static_assert(offsetof(STRUCT_OBJECTINFO_IMAGE, ParentObject) == 38);
static_assert(offsetof(STRUCT_OBJECTINFO_IMAGE, AssociationType) == 42);
static_assert(offsetof(STRUCT_OBJECTINFO_IMAGE, AssociationDesc) == 44);
static_assert(offsetof(STRUCT_OBJECTINFO_IMAGE, SequenceNumber) == 48);
static_assert(offsetof(STRUCT_OBJECTINFO_IMAGE, FilenameLength) == 52);


static_assert(offsetof(STRUCT_LIVEVIEW_MEMORY, dwSlotSize) == 0);
static_assert(offsetof(STRUCT_LIVEVIEW_MEMORY, dwSlotCount) == 4);
static_assert(offsetof(STRUCT_LIVEVIEW_MEMORY, dwTotalSize) == 8);
static_assert(offsetof(STRUCT_LIVEVIEW_MEMORY, pBase) == 12);
static_assert(offsetof(STRUCT_LIVEVIEW_MEMORY, pWrite) == 12 + sizeof(BYTE*));
static_assert(offsetof(STRUCT_LIVEVIEW_MEMORY, pLatest) == 12 + 2 * sizeof(BYTE*));
static_assert(sizeof(STRUCT_LIVEVIEW_MEMORY) == 12 + 3 * sizeof(BYTE*));

static_assert(sizeof(STRUCT_WPD_DEV_PROP) == 3 * WPD_DEV_PROP_TEXT_SIZE + 4);
static_assert(offsetof(STRUCT_WPD_DEV_PROP, szDeviceID) == 0);
static_assert(offsetof(STRUCT_WPD_DEV_PROP, szProtocol) == 256);
static_assert(offsetof(STRUCT_WPD_DEV_PROP, szModel) == 512);
static_assert(offsetof(STRUCT_WPD_DEV_PROP, dwDeviceType) == 768);
