// Exceptions thrown by host code that native code called.
//
// A managed exception must not unwind through the native library's frames,
// so every entry from native code (callbacks, window procedures, visitors)
// runs its host code through Run, which keeps the first exception for the
// calling thread. HostWindow's pumping methods rethrow it once the native
// call has returned.
using System;
using System.Runtime.ExceptionServices;

namespace Orvanta.Lumacord
{
    internal static class CallbackErrors
    {
        [ThreadStatic] private static ExceptionDispatchInfo t_pending;

        internal static void Run(Action body)
        {
            try
            {
                body();
            }
            catch (Exception e)
            {
                if (t_pending == null) t_pending = ExceptionDispatchInfo.Capture(e);
            }
        }

        // Rethrows (with its original stack) the first exception kept on this
        // thread since the last call, if any; later ones are dropped.
        internal static void ThrowPending()
        {
            ExceptionDispatchInfo pending = t_pending;
            t_pending = null;
            if (pending != null) pending.Throw();
        }
    }
}
