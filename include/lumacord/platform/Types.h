/// \file
/// Basic platform types, result codes and message constants.
///
/// These are the names the camera API is written in (BOOL results, DWORD codes,
/// window handles, message parameters). Sizes are fixed to what hosts and the
/// managed layer expect: BOOL, LONG, DWORD and UINT are 32 bits; WPARAM, LPARAM
/// and LRESULT are pointer-sized.
#pragma once

#include <cstddef>
#include <cstdint>

/// A boolean as an int: TRUE or FALSE.
typedef int BOOL;
/// A signed 32-bit integer.
typedef int INT;
/// An unsigned 32-bit integer.
typedef unsigned int UINT;
/// A signed 32-bit integer.
typedef int32_t LONG;
/// An unsigned 32-bit integer.
typedef uint32_t ULONG;
/// An unsigned byte.
typedef uint8_t BYTE;
/// An unsigned 16-bit integer.
typedef uint16_t WORD;
/// An unsigned 32-bit integer.
typedef uint32_t DWORD;
/// An unsigned 64-bit integer.
typedef uint64_t ULONGLONG;
/// A signed 64-bit integer.
typedef int64_t LONGLONG;
/// A message's first parameter.
typedef uintptr_t WPARAM;
/// A message's second parameter.
typedef intptr_t LPARAM;
/// A message handler's result.
typedef intptr_t LRESULT;
/// A status code: negative for failure (FAILED), S_OK or another non-negative value for success.
typedef int32_t HRESULT;

/// A narrow character (UTF-8 code unit).
typedef char CHAR;
/// A constant narrow (UTF-8) string, NUL-terminated.
typedef const char* LPCSTR;
/// A narrow (UTF-8) string, NUL-terminated.
typedef char* LPSTR;
///@{
/// Wide text is UTF-16, as on the platform the API was designed for.
typedef char16_t WCHAR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPWSTR;
///@}
/// An untyped pointer.
typedef void* LPVOID;

#ifndef TRUE
/// The true BOOL.
#define TRUE 1
#endif
#ifndef FALSE
/// The false BOOL.
#define FALSE 0
#endif

/// A kernel-object handle (event, thread). NULL when there is none.
typedef void* HANDLE;
/// The handle value that some calls return for failure (FindFirstFileA).
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

struct HWND__;
/// A window handle. Its value is a small integer from the platform layer's
/// handle table (it always fits in 32 bits), never a memory address.
typedef HWND__* HWND;

/// TRUE for a status code of success.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
/// TRUE for a status code of failure.
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

constexpr HRESULT S_OK = 0;  ///< success
constexpr HRESULT S_FALSE = 1;  ///< success, with a negative answer (already done, not found)
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);  ///< not implemented
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);  ///< the interface is not supported
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);  ///< a required pointer is NULL
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);  ///< the operation was aborted
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);  ///< unspecified failure
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);  ///< a call at an unexpected time
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);  ///< access denied
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);  ///< an invalid handle
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);  ///< out of memory
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);  ///< an invalid argument
/// The device is gone or not answering (HRESULT_FROM_WIN32(ERROR_GEN_FAILURE)).
constexpr HRESULT E_DEVICE_FAILURE = static_cast<HRESULT>(0x8007001Fu);
/// HRESULT_FROM_WIN32(ERROR_NOT_FOUND)
constexpr HRESULT E_NOT_FOUND = static_cast<HRESULT>(0x80070490u);

/// A message as taken from a thread's queue.
struct MSG {
  HWND hwnd;      ///< target window, NULL for a thread message
  UINT message;  ///< the message number
  WPARAM wParam;  ///< its first parameter
  LPARAM lParam;  ///< its second parameter
  DWORD time;     ///< milliseconds of the platform clock when it was posted
  /// A value the poster attached to the message besides its parameters (0 when
  /// none); lets a receiver tie a message to the request it belongs to.
  uintptr_t extraInfo;
};
/// A pointer to a MSG.
typedef MSG* LPMSG;

///@{
/// Message numbers used by the system.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_DEVICECHANGE = 0x0219;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;
///@}
///@{
/// Registered window messages take IDs from this range.
constexpr UINT REGISTERED_MESSAGE_FIRST = 0xC000;
constexpr UINT REGISTERED_MESSAGE_LAST = 0xFFFF;
///@}

///@{
/// WM_DEVICECHANGE events.
constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;
///@}

///@{
/// Waits.
constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_ABANDONED = 0x00000080u;
constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD QS_ALLINPUT = 0x1CFFu;
///@}

///@{
/// PeekMessage flags.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
///@}
