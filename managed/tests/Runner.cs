// A small test runner for the managed tests.
//
//   mono Lumabridge.Tests.exe SUITE...
//
// Runs every [Test] method of each named suite (a class of this assembly) on a
// fresh instance, disposing it afterwards when it is IDisposable, all on the
// main thread. Prints one line per test and then "N passed, N failed"; the
// exit code is 0 only when at least one test ran and none failed.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;

namespace Orvanta.Lumacord.Tests
{
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class TestAttribute : Attribute
    {
    }

    public sealed class CheckFailed : Exception
    {
        public CheckFailed(string message) : base(message)
        {
        }
    }

    // Assertions; each failure names what was checked.
    public static class Check
    {
        public static void True(bool condition, string what)
        {
            if (!condition) throw new CheckFailed(what);
        }

        public static void Equal<T>(T expected, T actual, string what)
        {
            if (!EqualityComparer<T>.Default.Equals(expected, actual))
                throw new CheckFailed(string.Format("{0}: expected <{1}>, got <{2}>", what, expected, actual));
        }

        public static void Bytes(byte[] expected, byte[] actual, string what)
        {
            if (expected == null || actual == null)
            {
                if (expected != actual) throw new CheckFailed(what + ": one array is null");
                return;
            }
            if (expected.Length != actual.Length)
                throw new CheckFailed(string.Format("{0}: expected {1} bytes, got {2}", what, expected.Length,
                                                    actual.Length));
            for (int i = 0; i < expected.Length; i++)
            {
                if (expected[i] != actual[i])
                    throw new CheckFailed(string.Format("{0}: byte {1} is 0x{2:X2}, expected 0x{3:X2}", what, i,
                                                        actual[i], expected[i]));
            }
        }

        public static TException Throws<TException>(Action body, string what) where TException : Exception
        {
            try
            {
                body();
            }
            catch (TException e)
            {
                return e;
            }
            catch (Exception e)
            {
                throw new CheckFailed(string.Format("{0}: threw {1} instead of {2}", what, e.GetType().Name,
                                                    typeof(TException).Name));
            }
            throw new CheckFailed(string.Format("{0}: did not throw {1}", what, typeof(TException).Name));
        }
    }

    public static class Runner
    {
        public static int Main(string[] args)
        {
            if (args.Length == 0)
            {
                Console.Error.WriteLine("usage: Lumabridge.Tests.exe SUITE...");
                return 2;
            }
            int passed = 0, failed = 0;
            foreach (string suiteName in args)
            {
                Type suite = typeof(Runner).Assembly.GetTypes().FirstOrDefault(
                    t => t.Name == suiteName && t.Namespace == typeof(Runner).Namespace);
                if (suite == null)
                {
                    Console.WriteLine("FAIL {0}: no such suite", suiteName);
                    failed++;
                    continue;
                }
                foreach (MethodInfo test in suite.GetMethods().Where(m => m.IsDefined(typeof(TestAttribute), false)))
                {
                    string name = suite.Name + "." + test.Name;
                    string failure = Run(suite, test);
                    if (failure == null)
                    {
                        passed++;
                        Console.WriteLine("PASS " + name);
                    }
                    else
                    {
                        failed++;
                        Console.WriteLine("FAIL " + name + ": " + failure);
                    }
                }
            }
            Console.WriteLine("{0} passed, {1} failed", passed, failed);
            return failed == 0 && passed > 0 ? 0 : 1;
        }

        // null when the test passed, else what went wrong.
        private static string Run(Type suite, MethodInfo test)
        {
            object instance = null;
            try
            {
                instance = Activator.CreateInstance(suite);
                test.Invoke(instance, null);
                return null;
            }
            catch (TargetInvocationException e)
            {
                return Describe(e.InnerException);
            }
            catch (Exception e)
            {
                return Describe(e);
            }
            finally
            {
                var disposable = instance as IDisposable;
                if (disposable != null) disposable.Dispose();
            }
        }

        private static string Describe(Exception e)
        {
            if (e is CheckFailed) return e.Message + "\n" + e.StackTrace;
            return e.ToString();
        }
    }
}
