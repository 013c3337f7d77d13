// Why a command failed, beside its error code: which step failed (a
// transaction the camera answered with an error, one that got no answer, a
// step on the download file, a cancel), with the camera's response code or
// the system error.
//
// The device thread records every transaction's outcome and every failed
// file step as it goes (the latest step), and an operation that goes on
// after a failing step, or whose failure belongs to an earlier step, keeps
// that step (latches it). When a command completes, its failure is the step
// kept, or else the latest one; a successful command reports none. Only the
// commands publish: the event sink's notices and the idle polling record
// for their own use and leave the published values alone. The accessors
// read the published values on any thread.
#include <cerrno>

#include "lumacord/CameraDevice.h"
#include "transport/ptp/PtpTypes.h"

void CameraDevice::NoteTransaction(BOOL result, bool answered, WORD responseCode, bool tooLong) {
  if (result || tooLong) {
    // Done, or answered with more than the caller can use: no failing
    // exchange, the caller decides.
    m_lastStep = FailureDetail{};
  } else if (answered && responseCode != lumacord::ptp::rc::OK) {
    m_lastStep = FailureDetail{CAMERA_FAILURE_RESPONSE, responseCode, 0};
  } else {
    m_lastStep = FailureDetail{IsCancelled() ? CAMERA_FAILURE_CANCELLED : CAMERA_FAILURE_NO_RESPONSE, 0, 0};
  }
}

void CameraDevice::NoteFileFailure(int systemError) {
  m_lastStep = FailureDetail{CAMERA_FAILURE_FILE, 0, systemError};
}

void CameraDevice::FailFileStep() {
  NoteFileFailure(errno);
  LatchFailure();
}

void CameraDevice::LatchFailure(bool replace) {
  if (m_bFailureLatched && !replace) return;
  m_latchedFailure = m_lastStep;
  m_bFailureLatched = true;
}

void CameraDevice::ResetFailure() {
  m_lastStep = FailureDetail{};
  m_latchedFailure = FailureDetail{};
  m_bFailureLatched = false;
}

void CameraDevice::PublishFailure() {
  FailureDetail published;
  if (m_nErrorCode != 0) published = m_bFailureLatched ? m_latchedFailure : m_lastStep;
  m_nLastFailure = published.failure;
  m_nLastResponseCode = published.responseCode;
  m_nLastSystemError = published.systemError;
}

void CameraDevice::RefuseCommand(WPARAM command) {
  m_nLastFailure = CAMERA_FAILURE_NONE;
  m_nLastResponseCode = 0;
  m_nLastSystemError = 0;
  m_nErrorCode = CameraCommandErrorCode(command);
}

int CameraDevice::GetLastFailure() { return m_nLastFailure; }
WORD CameraDevice::GetLastResponseCode() { return m_nLastResponseCode; }
int CameraDevice::GetLastSystemError() { return m_nLastSystemError; }
