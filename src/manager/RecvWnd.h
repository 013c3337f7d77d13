// RecvWnd: the manager's hidden window on the host thread.
//
// It receives the device-arrival broadcasts (it is registered for the
// interfaces of every class) and the WM_CAMERA_NOTIFY that the device
// threads post, and hands both to its CameraManager. It is never shown.
// Created by CameraManager::CreateRecvWnd, destroyed (and deleted) by
// DestroyRecvWnd, both on the host thread.
#pragma once

#include "lumacord/platform/DeviceNotify.h"
#include "lumacord/platform/Window.h"

class CameraManager;

class RecvWnd : public CWnd {
  DECLARE_DYNAMIC(RecvWnd)

 public:
  RecvWnd() = default;
  // Ends the broadcast registration when there is one.
  ~RecvWnd() override;

  HDEVNOTIFY m_hDevNotify = nullptr;
  CameraManager* m_pCameraManager = nullptr;

 protected:
  LRESULT OnCameraNotify(WPARAM wParam, LPARAM lParam);
  LRESULT OnDeviceChangeMessage(WPARAM wParam, LPARAM lParam);

  DECLARE_MESSAGE_MAP()
};
