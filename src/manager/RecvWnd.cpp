// The hidden window: its message map and the hand-over to the manager.
#include "manager/RecvWnd.h"

#include "lumacord/CameraDevice.h"
#include "lumacord/CameraManager.h"

IMPLEMENT_DYNAMIC(RecvWnd, CWnd)

BEGIN_MESSAGE_MAP(RecvWnd, CWnd)
  ON_MESSAGE(WM_CAMERA_NOTIFY, OnCameraNotify)
  ON_MESSAGE(WM_DEVICECHANGE, OnDeviceChangeMessage)
END_MESSAGE_MAP()

RecvWnd::~RecvWnd() {
  if (m_hDevNotify != nullptr) {
    UnregisterDeviceNotification(m_hDevNotify);
    m_hDevNotify = nullptr;
  }
}

LRESULT RecvWnd::OnCameraNotify(WPARAM wParam, LPARAM lParam) {
  return m_pCameraManager != nullptr ? m_pCameraManager->OnCameraNotify(wParam, lParam) : 1;
}

LRESULT RecvWnd::OnDeviceChangeMessage(WPARAM wParam, LPARAM lParam) {
  return m_pCameraManager != nullptr ? m_pCameraManager->OnDeviceChangeMessage(wParam, lParam) : 1;
}
