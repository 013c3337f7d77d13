// The camera's settings: the per-device commands that list, describe, read
// and set its device properties, and the property-changed callback.
//
// Host thread only, like the other commands (Commands.cpp): the inputs go
// into the device's property exchange before the post, the results come out
// of it after the command completed without error.
#include "device/PropertyExchange.h"
#include "lumacord/CameraManager.h"

int CameraManager::GetDevicePropertiesSupported(LPCSTR pDeviceID, CDWordArray* propCodes) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  if (!RunCommand(device, CMD_GET_DEVICE_PROPERTIES_SUPPORTED, 0, false)) return 0;
  if (propCodes != nullptr) {
    propCodes->RemoveAll();
    for (WORD code : device->GetPropertyExchange().supported) propCodes->Add(code);
  }
  return 1;
}

int CameraManager::GetDevicePropDesc(LPCSTR pDeviceID, WORD propCode, CameraPropDesc* desc) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  if (!RunCommand(device, CMD_GET_DEVICE_PROP_DESC, propCode, false)) return 0;
  if (desc != nullptr) *desc = device->GetPropertyExchange().desc;
  return 1;
}

int CameraManager::GetDevicePropValue(LPCSTR pDeviceID, WORD propCode, CameraPropValue* value) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  if (!RunCommand(device, CMD_GET_DEVICE_PROP_VALUE, propCode, false)) return 0;
  if (value != nullptr) *value = device->GetPropertyExchange().current;
  return 1;
}

int CameraManager::SetDevicePropValue(LPCSTR pDeviceID, WORD propCode, const CameraPropValue& value) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  lumacord::device::PropertyExchange& exchange = device->GetPropertyExchange();
  exchange.value = value;
  exchange.text.clear();
  exchange.fromText = false;
  return RunCommand(device, CMD_SET_DEVICE_PROP_VALUE, propCode, false) ? 1 : 0;
}

int CameraManager::SetDevicePropValueText(LPCSTR pDeviceID, WORD propCode, LPCSTR text) {
  if (text == nullptr) return 0;
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  lumacord::device::PropertyExchange& exchange = device->GetPropertyExchange();
  exchange.value = CameraPropValue{};
  exchange.text = text;
  exchange.fromText = true;
  return RunCommand(device, CMD_SET_DEVICE_PROP_VALUE, propCode, false) ? 1 : 0;
}

void CameraManager::SetDevicePropChangedCallback(CAMERA_DEVICE_PROP_CHANGED_CALLBACK pFunc) {
  m_pDevicePropChangedCallback = pFunc;
}

void CameraManager::OnDevicePropChanged(LPCSTR deviceId, WORD propCode) {
  if (m_pDevicePropChangedCallback != nullptr) m_pDevicePropChangedCallback(deviceId, propCode);
}
