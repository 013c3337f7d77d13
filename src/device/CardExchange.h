// What the host thread and a device thread hand each other for the card
// commands (CMD_GET_STORAGE_IDS ... CMD_SET_OBJECT_PROTECTION), as the
// settings commands do through PropertyExchange: the host thread writes the
// inputs before it posts a command, the device thread reads them when it
// runs it and writes the results before it completes it, and the host
// thread reads them after the completion. Posting and completing order
// these; there is no lock. One command at a time per device.
#pragma once

#include <vector>

#include "lumacord/CameraObjects.h"
#include "lumacord/platform/String.h"

namespace lumacord::device {

struct CardExchange {
  // Inputs. CMD_GET_OBJECT_HANDLES: the filters. CMD_GET_OBJECT_INFO: the
  // handles to read, in order. CMD_GET_OBJECT: the folder (as the host gave
  // it) and the handle. CMD_SET_OBJECT_PROTECTION: the new status.
  DWORD storageId = CAMERA_STORAGE_ALL;
  WORD format = CAMERA_FORMAT_ALL;
  DWORD parent = CAMERA_PARENT_ALL;
  std::vector<DWORD> toRead;
  // CMD_GET_OBJECT_INFO: whether an object the camera no longer has is
  // passed over (a listing) or fails the command with the camera's answer.
  bool passOverGone = true;
  CString outputDir;
  DWORD handle = 0;
  WORD protectionStatus = CAMERA_PROTECTION_NONE;

  // Results, each of its command, left as they were when it fails.
  std::vector<CameraStorage> storages;  // CMD_GET_STORAGE_IDS, in the camera's order
  std::vector<DWORD> listed;            // CMD_GET_OBJECT_HANDLES
  // CMD_GET_OBJECT_INFO: the objects read, and how many of toRead the
  // camera no longer had (passed over).
  std::vector<CameraObjectInfo> infos;
  size_t gone = 0;
  CameraThumbnail thumbnail;  // CMD_GET_THUMB
  CString savedPath;          // CMD_GET_OBJECT: the file the object is in
};

}  // namespace lumacord::device
