/// \file
/// Windows: message targets owned by a thread, and registered messages.
///
/// A window here is never shown; it is a target for posted and sent messages,
/// owned by the thread that created it (that thread's queue receives what is
/// posted to it, and that thread dispatches it). An HWND is a non-zero value
/// from a handle table that fits in 32 bits (hosts pass it as a 32-bit
/// integer) and is not reused while the process runs (short of 2^32 windows).
/// IsWindow is TRUE from creation until DestroyWindow (or the end of the
/// owner thread, which destroys the windows it still owns).
///
/// Destroying from another thread: DestroyWindow may be called on any thread.
/// On the owner thread it first sends WM_DESTROY to the window; on another
/// thread it does not. Either way the handle stops naming a window at once:
/// messages for it that wait in the queue are dropped, posts fail, IsWindow is
/// FALSE. If the owner thread is inside a handler of that window at the time,
/// a DestroyWindow on another thread waits for the handler to return before it
/// returns (so the caller may then delete the CWnd); it must therefore not be
/// called from a thread that such a handler waits for.
#pragma once

#include <cstdint>

#include "lumacord/Export.h"
#include "lumacord/platform/MessageMap.h"
#include "lumacord/platform/Thread.h"
#include "lumacord/platform/Types.h"

struct HMENU__;
/// A menu handle (accepted by CreateEx and ignored).
typedef HMENU__* HMENU;
struct HCURSOR__;
/// A cursor handle (accepted by AfxRegisterWndClass and ignored).
typedef HCURSOR__* HCURSOR;
struct HBRUSH__;
/// A brush handle (accepted by AfxRegisterWndClass and ignored).
typedef HBRUSH__* HBRUSH;
struct HICON__;
/// An icon handle (accepted by AfxRegisterWndClass and ignored).
typedef HICON__* HICON;

/// A rectangle (accepted by Create and ignored).
struct RECT {
  LONG left;  ///< left edge
  LONG top;  ///< top edge
  LONG right;  ///< right edge
  LONG bottom;  ///< bottom edge
};

///@{
/// Class and window styles (recorded, without visible effect).
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr DWORD WS_OVERLAPPED = 0x00000000u;
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000u;
///@}
/// Parent for a message-only window.
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<intptr_t>(-3)))

/// A window: a message target owned by the thread that created it, whose
/// messages go through its class's message map. Used on its owner thread
/// (PostMessage from any thread).
class LUMACORD_API CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)
 public:
  /// An object without a window yet (CreateEx makes one).
  CWnd();
  /// Destroys the window if it still exists (without WM_DESTROY, as the
  /// derived parts are gone by then).
  ~CWnd() override;

  /// Creates the window on the calling thread, which becomes its owner, and
  /// sends it WM_CREATE (a handler result of -1 fails the creation). Class
  /// name, title, styles, position, parent and menu are accepted and ignored.
  /// FALSE when this object already has a window or creation failed.
  virtual BOOL CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x,
                        int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu,
                        LPVOID lpParam = nullptr);
  /// CreateEx with the rectangle's corner and size; the other arguments are accepted and ignored.
  virtual BOOL Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                      CWnd* pParentWnd, UINT nID, void* pContext = nullptr);
  /// Destroys the window (see the top of this file), then calls PostNcDestroy.
  /// m_hWnd becomes NULL. FALSE when there is no window.
  virtual BOOL DestroyWindow();

  /// The window's handle, NULL when there is none.
  HWND GetSafeHwnd() const { return m_hWnd; }
  /// The window's handle, NULL when there is none.
  operator HWND() const { return m_hWnd; }

  /// PostMessageA to this window.
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  /// SendMessageA to this window (owner thread only).
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  /// Every message dispatched or sent to the window lands here: the message
  /// map's handler when there is one, otherwise DefWindowProc.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  /// Messages the map does not handle; the base returns 0.
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  /// Called after the window was destroyed; the base does nothing.
  virtual void PostNcDestroy();

  HWND m_hWnd = nullptr;  ///< the window's handle, NULL before CreateEx and after DestroyWindow

  DECLARE_MESSAGE_MAP()
};

/// A class name for CreateEx; the same arguments give the same name. The
/// returned text stays valid while the process runs.
LUMACORD_API LPCSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr, HBRUSH hbrBackground = nullptr,
                                        HICON hIcon = nullptr);

/// TRUE while hWnd names a window (from creation until it is destroyed).
LUMACORD_API BOOL IsWindow(HWND hWnd);
/// Appends the message to the queue of the window's owner thread. FALSE when
/// hWnd names no window. A NULL hWnd posts a thread message to the calling
/// thread.
LUMACORD_API BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
/// PostMessageA.
inline BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return PostMessageA(hWnd, Msg, wParam, lParam);
}
/// Calls the window's handler at once and returns its result. Only the owner
/// thread may send: from any other thread (or for no window) nothing is called
/// and the result is 0.
LUMACORD_API LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
/// SendMessageA.
inline LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return SendMessageA(hWnd, Msg, wParam, lParam);
}
/// Destroys the window hWnd names (see CWnd::DestroyWindow).
LUMACORD_API BOOL DestroyWindow(HWND hWnd);
/// The ID of the thread that owns the window, 0 for no window.
LUMACORD_API DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* lpdwProcessId);

/// A process-wide message ID for a name: the same name (compared exactly)
/// always gives the same ID, different names different IDs, all within
/// REGISTERED_MESSAGE_FIRST..REGISTERED_MESSAGE_LAST. 0 for a NULL or empty
/// name or when the range is used up.
LUMACORD_API UINT RegisterWindowMessageA(LPCSTR lpString);
/// RegisterWindowMessageA.
inline UINT RegisterWindowMessage(LPCSTR lpString) { return RegisterWindowMessageA(lpString); }

namespace lumacord::platform {

/// PostMessageA with a value for MSG::extraInfo (GetMessageExtraInfo).
LUMACORD_API BOOL PostMessageWithInfo(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, uintptr_t extraInfo);

/// A window handle as the 32-bit value hosts pass around, and back.
inline uint32_t HwndToUInt32(HWND hWnd) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hWnd)); }
/// The window handle of a 32-bit value made by HwndToUInt32.
inline HWND HwndFromUInt32(uint32_t value) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(value)); }

}  // namespace lumacord::platform
