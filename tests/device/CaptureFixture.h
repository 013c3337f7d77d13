// A device whose capture and transfer operations a test can call on the
// device thread, against a simulated camera, downloading into a scratch
// folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "device/DeviceRecords.h"
#include "transport/ptp/ByteWriter.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/VendorDatasets.h"

namespace lumacord::test {

class CaptureDevice : public TestDevice {
 public:
  using CameraDevice::DeleteObject;
  using CameraDevice::DeleteObjectHandle;
  using CameraDevice::DownloadImage;
  using CameraDevice::DownloadLatestImage;
  using CameraDevice::GetFileExt;
  using CameraDevice::GetLargeObject;
  using CameraDevice::GetLatestTakeCaptureImages;
  using CameraDevice::GetObjectHandlesFromEvents;
  using CameraDevice::GetObjectInfo;
  using CameraDevice::GetTempFileNameA;
  using CameraDevice::IsExistDirectory;
  using CameraDevice::m_arrFileNames;
  using CameraDevice::m_arrObjectHandles;
  using CameraDevice::m_bAutoDownload;
  using CameraDevice::m_downloadLock;
  using CameraDevice::m_nAutoDownloadMode;
  using CameraDevice::m_nRecordingMedia;
  using CameraDevice::m_strOutputDir;

  // The latest download path at the moment each NOTIFY_IMAGE_ADDED was
  // posted (what the window reads when it handles the notification).
  std::vector<std::string> NotifiedPaths() {
    std::lock_guard<std::mutex> guard(m_notifyLock);
    return m_notifiedPaths;
  }
  CString OutputDir() {
    std::lock_guard<std::mutex> guard(m_downloadLock);
    return m_strOutputDir;
  }
  // The captured-object list and its file names, on the device thread.
  void Lists(std::vector<DWORD>& handles, std::vector<std::string>& names) {
    RunOnDeviceThread([&] {
      handles.assign(m_arrObjectHandles.begin(), m_arrObjectHandles.end());
      names.clear();
      for (const CString& name : m_arrFileNames) names.emplace_back(name);
    });
  }
  // Replaces the captured-object list (and empties the names), on the device thread.
  void SetList(const std::vector<DWORD>& handles) {
    RunOnDeviceThread([&] {
      std::lock_guard<std::mutex> guard(m_downloadLock);
      m_arrObjectHandles.RemoveAll();
      m_arrFileNames.RemoveAll();
      for (DWORD h : handles) m_arrObjectHandles.Add(h);
    });
  }

 protected:
  BOOL PostMessageX(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_CAMERA_NOTIFY && wParam == NOTIFY_IMAGE_ADDED) {
      const std::string path(GetLatestDownloadFilePath());
      std::lock_guard<std::mutex> guard(m_notifyLock);
      m_notifiedPaths.push_back(path);
    }
    return TestDevice::PostMessageX(message, wParam, lParam);
  }

 private:
  std::mutex m_notifyLock;
  std::vector<std::string> m_notifiedPaths;
};

class CaptureTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    char pattern[] = "/tmp/lumacord-capture-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    m_dir = m_root + "/out/";
    std::filesystem::create_directory(m_dir);
  }
  void TearDown() override {
    DeviceTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

  CaptureDevice* StartCaptureDevice(const std::string& deviceId) { return StartDeviceOf<CaptureDevice>(deviceId); }
  // A camera plugged in and a connected device downloading into m_dir with
  // the camera's file names.
  CaptureDevice* ConnectedCamera(std::shared_ptr<sim::Camera>& camera, const std::string& model = "VARKO P5313") {
    camera = PlugCamera(model);
    CaptureDevice* device = StartCaptureDevice(m_deviceId);
    ConnectDevice(device);
    EXPECT_TRUE(device->SetOutputDir(m_dir.c_str()));
    device->SetDownloadFileType(0);
    return device;
  }

  void ClearSleeps() {
    std::lock_guard<std::mutex> guard(m_sleepLock);
    m_sleeps.clear();
  }
  size_t SleepsOf(DWORD ms) {
    size_t n = 0;
    for (DWORD s : SleepsRequested()) n += s == ms ? 1 : 0;
    return n;
  }

  // Transactions of `code` in the camera's trace.
  static std::vector<sim::TraceEntry> TraceOf(const sim::Camera& camera, uint16_t code) {
    std::vector<sim::TraceEntry> out;
    for (const auto& entry : camera.Trace()) {
      if (entry.code == code) out.push_back(entry);
    }
    return out;
  }

  // Puts an object on the camera and its ObjectAdded entry in the event list,
  // the way a capture does, but without raising an event (so no
  // CMD_OBJECT_ADDED races the test's own commands).
  static uint32_t AddCaptured(sim::Camera& camera, const sim::ObjectSpec& spec) {
    const uint32_t handle = camera.AddObject(spec);
    EXPECT_NE(handle, 0u);
    camera.EnqueueEventListEntry(ptp::ec::ObjectAdded, handle);
    return handle;
  }
  // A RAW+JPEG capture named `base`, the same way: both objects, then the
  // capture's end. The handles, RAW first.
  static std::vector<DWORD> AddCapturedRawPlusJpeg(sim::Camera& camera, const std::string& base) {
    const uint32_t raw = AddCaptured(camera, Spec(base + ".NEF", ptp::fmt::Undefined));
    const uint32_t jpeg = AddCaptured(camera, Spec(base + ".JPG"));
    camera.EnqueueEventListEntry(ptp::ec::CaptureComplete, 0);
    return {raw, jpeg};
  }
  static sim::ObjectSpec Spec(const std::string& name, uint16_t format = ptp::fmt::ExifJpeg,
                              uint32_t storageId = STORAGE_ID_SLOT1) {
    sim::ObjectSpec spec;
    spec.fileName = name;
    spec.format = format;
    spec.storageId = storageId;
    return spec;
  }

  static std::vector<uint8_t> EventListBytes(const std::vector<ptp::EventListEntry>& entries) {
    ptp::EventList list;
    list.entries = entries;
    ptp::ByteWriter writer;
    ptp::Encode(writer, list);
    return writer.Take();
  }

  static std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  // Names of the entries of a folder, sorted.
  static std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<uint8_t> ObjectData(const sim::Camera& camera, uint32_t handle) {
    auto object = camera.Object(handle);
    EXPECT_TRUE(object.has_value());
    return object ? object->data : std::vector<uint8_t>{};
  }

  std::string m_root;  // scratch folder, removed after the test
  std::string m_dir;   // m_root + "/out/": the download folder
};

}  // namespace lumacord::test
