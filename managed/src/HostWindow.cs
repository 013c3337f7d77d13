// HostWindow: the window and the message pump a .NET host needs.
//
// The camera manager delivers its callbacks, its reconnection of cameras
// that are plugged in, and WM_CAMERA_NOTIFY to the host window only while
// the host thread dispatches its messages. A host makes one HostWindow on
// that thread, passes Handle to CameraManagerW.Initialize, and calls
// PumpMessages (or PumpUntil) in its loop; a host with its own event loop
// polls QueueDescriptor and calls DispatchMessages when it is readable.
//
// The pumping members act on the calling thread's messages. Exceptions
// thrown by callbacks and handlers during a pump are rethrown by it, after
// the messages have been dispatched (the first one; later ones are dropped).
using System;
using System.Collections.Generic;
using System.Diagnostics;

namespace Orvanta.Lumacord
{
    /// <summary>
    /// The window and the message pump of the host thread: make one on that thread, pass Handle to
    /// CameraManagerW.Initialize, and pump with PumpMessages or PumpUntil (or poll QueueDescriptor and call
    /// DispatchMessages). Callbacks run, and their exceptions are rethrown, inside the pumping calls.
    /// </summary>
    public sealed class HostWindow : IDisposable
    {
        /// <summary>
        /// The notification the manager posts to the host window.
        /// </summary>
        public const UInt32 WM_CAMERA_NOTIFY = 2136;
        /// <summary>wParam of WM_CAMERA_NOTIFY: a camera connected.</summary>
        public const UInt32 NOTIFY_CONNECTED = 0x10000;
        /// <summary>wParam of WM_CAMERA_NOTIFY: a camera was removed.</summary>
        public const UInt32 NOTIFY_DISCONNECTED = 0x20000;
        /// <summary>wParam of WM_CAMERA_NOTIFY: a new picture was collected.</summary>
        public const UInt32 NOTIFY_IMAGE_ADDED = 0x30000;

        /// <summary>
        /// Waits without a time limit (PumpMessages).
        /// </summary>
        public const UInt32 Infinite = 0xFFFFFFFF;

        // Windows not yet disposed: a window lives until Dispose even when the
        // host drops its reference, because the native side calls m_proc.
        private static readonly HashSet<HostWindow> s_live = new HashSet<HostWindow>();

        private readonly NativeWindowProc m_proc;
        private IntPtr m_window;

        /// <summary>
        /// Makes a window owned by the calling thread. Throws
        /// InvalidOperationException when the native side cannot make one.
        /// </summary>
        public HostWindow()
        {
            m_proc = WindowProc;
            m_window = NativeMethods.lumacord_create_host_window(m_proc, IntPtr.Zero);
            if (m_window == IntPtr.Zero) throw new InvalidOperationException("the host window could not be made");
            lock (s_live) s_live.Add(this);
        }

        /// <summary>
        /// WM_CAMERA_NOTIFY to this window: the notification code (one of the
        /// NOTIFY_ values) and lParam (0 after Connect brought a camera up, 1
        /// after DisConnect). Raised on the window's thread.
        /// </summary>
        public event Action<UInt32, Int64> CameraNotify;

        /// <summary>
        /// The handle to pass to CameraManagerW.Initialize; 0 once disposed.
        /// </summary>
        public Int32 Handle
        {
            get { return (Int32)m_window.ToInt64(); }
        }

        /// <summary>
        /// Destroys the window (from any thread).
        /// </summary>
        public void Dispose()
        {
            lock (s_live)
            {
                if (m_window == IntPtr.Zero) return;
                NativeMethods.lumacord_destroy_host_window(m_window);
                m_window = IntPtr.Zero;
                s_live.Remove(this);
            }
        }

        private IntPtr WindowProc(IntPtr context, IntPtr window, uint message, UIntPtr wParam, IntPtr lParam)
        {
            if (message == WM_CAMERA_NOTIFY)
            {
                Action<UInt32, Int64> handler = CameraNotify;
                if (handler != null)
                    CallbackErrors.Run(() => handler((UInt32)wParam.ToUInt64(), lParam.ToInt64()));
            }
            return IntPtr.Zero;
        }

        // ---- The calling thread's messages -----------------------------------

        /// <summary>
        /// Waits up to timeoutMs (Infinite: no limit; 0: not at all) for a
        /// message, then dispatches every message waiting. Returns how many
        /// were dispatched, or -1 when a quit message (PostQuit) was taken.
        /// </summary>
        public static Int32 PumpMessages(UInt32 timeoutMs)
        {
            int result = NativeMethods.lumacord_pump_messages(timeoutMs);
            CallbackErrors.ThrowPending();
            return result;
        }

        /// <summary>
        /// Dispatches the messages waiting now, without blocking.
        /// </summary>
        public static Int32 DispatchMessages()
        {
            int result = NativeMethods.lumacord_dispatch_messages();
            CallbackErrors.ThrowPending();
            return result;
        }

        /// <summary>
        /// Pumps messages until done() is true, at most timeoutMs
        /// milliseconds; returns done()'s last answer. done is asked before
        /// the first wait and after every pump. Ends early, false, on a quit
        /// message.
        /// </summary>
        public static Boolean PumpUntil(Func<Boolean> done, Int32 timeoutMs)
        {
            if (done == null) throw new ArgumentNullException("done");
            const long slice = 100;
            Stopwatch clock = Stopwatch.StartNew();
            while (!done())
            {
                long left = timeoutMs - clock.ElapsedMilliseconds;
                if (left <= 0) return false;
                if (PumpMessages((UInt32)Math.Min(left, slice)) < 0) return done();
            }
            return true;
        }

        /// <summary>
        /// A descriptor of the calling thread's queue that polls readable while
        /// messages wait; it belongs to the queue (do not read, write or close
        /// it). -1 when it cannot be made.
        /// </summary>
        public static Int32 QueueDescriptor
        {
            get { return NativeMethods.lumacord_get_queue_fd(); }
        }

        /// <summary>
        /// Posts a quit message to the calling thread: the pump that takes it
        /// returns -1.
        /// </summary>
        public static void PostQuit(Int32 exitCode)
        {
            NativeMethods.lumacord_post_quit(exitCode);
        }
    }
}
