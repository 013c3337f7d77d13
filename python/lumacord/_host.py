"""The host thread: the one thread that makes every manager call.

The C interface serves a manager from one thread, the thread that called
lumacord_initialize, and delivers its callbacks while that thread dispatches
its messages. A :class:`HostThread` is that thread for one manager: it waits
on the thread's message-queue descriptor and on a pipe of its own, dispatches
the messages whenever the queue is readable (the callbacks run then, on this
thread) and runs the calls other threads hand it, one at a time, in the order
they were handed. A call made on the host thread itself (from inside a
callback) runs at once.
"""

from __future__ import annotations

import collections
import os
import select
import threading
from concurrent.futures import Future
from typing import Any, Callable, Deque, Optional, Tuple, TypeVar

from ._native import library
from .errors import ClosedError

T = TypeVar("T")
_Task = Tuple[Callable[[], Any], "Future[Any]"]


class HostThread:
    """Runs ``setup`` first and ``teardown`` last on a thread of its own, and
    :meth:`call`'s functions between them."""

    def __init__(self, setup: Callable[[], None], teardown: Callable[[], None], name: str = "lumacord-host") -> None:
        self._setup = setup
        self._teardown = teardown
        self._tasks: Deque[_Task] = collections.deque()
        self._lock = threading.Lock()
        self._accepting = False
        self._stopping = False
        self._wake_read, self._wake_write = os.pipe()
        os.set_blocking(self._wake_read, False)
        os.set_blocking(self._wake_write, False)
        self._pipe_open = True
        self._started: "Future[None]" = Future()
        self._thread = threading.Thread(target=self._run, name=name, daemon=True)

    def start(self) -> None:
        """Starts the thread and waits for ``setup``; its exception is raised here
        (and the thread has ended)."""
        self._accepting = True
        self._thread.start()
        try:
            self._started.result()
        except BaseException:
            self._thread.join()
            self._close_pipe()
            raise

    @property
    def stopped(self) -> bool:
        """True once the thread stopped taking calls."""
        return not self._accepting

    def on_thread(self) -> bool:
        """True on the host thread."""
        return threading.get_ident() == self._thread.ident

    def call(self, function: Callable[[], T]) -> T:
        """Runs function on the host thread and returns its result (or raises
        its exception). Raises ClosedError once the thread stops taking calls."""
        if self.on_thread():
            return function()
        future: "Future[T]" = Future()
        with self._lock:
            if not self._accepting:
                raise ClosedError("the manager is closed")
            self._tasks.append((function, future))
            self._wake()
        return future.result()

    def stop(self) -> None:
        """Runs the calls handed so far, then ``teardown``, and ends the thread.
        Idempotent; from the host thread itself (inside a callback) it only asks
        the thread to stop after the callback returns."""
        with self._lock:
            if self._accepting:
                self._accepting = False
                self._stopping = True
                self._wake()
        if self.on_thread():
            return
        if self._thread.is_alive():
            self._thread.join()
        self._close_pipe()

    def _wake(self) -> None:
        # Called with the lock held, so that the pipe is still open. A full
        # pipe has woken the thread already.
        try:
            os.write(self._wake_write, b"x")
        except BlockingIOError:
            pass

    def _close_pipe(self) -> None:
        with self._lock:
            if self._pipe_open:
                self._pipe_open = False
                os.close(self._wake_read)
                os.close(self._wake_write)

    def _next_task(self) -> Optional[_Task]:
        with self._lock:
            return self._tasks.popleft() if self._tasks else None

    def _run(self) -> None:
        try:
            lib = library()
            queue_fd = lib.lumacord_get_queue_fd()
            if queue_fd < 0:
                raise OSError("the host thread's message queue has no descriptor")
            self._setup()
        except BaseException as error:
            self._accepting = False
            self._started.set_exception(error)
            return
        self._started.set_result(None)
        try:
            while True:
                while (task := self._next_task()) is not None:
                    function, future = task
                    if future.set_running_or_notify_cancel():
                        try:
                            future.set_result(function())
                        except BaseException as error:
                            future.set_exception(error)
                    # Hold nothing of a call once it ran: what its function
                    # captured is freed when its caller drops it, not at
                    # the next call.
                    del task, function, future
                lib.lumacord_dispatch_messages()
                with self._lock:
                    if self._stopping and not self._tasks:
                        break
                readable, _, _ = select.select([queue_fd, self._wake_read], [], [])
                if self._wake_read in readable:
                    try:
                        while os.read(self._wake_read, 4096):
                            pass
                    except BlockingIOError:
                        pass
        finally:
            with self._lock:
                self._accepting = False
                left = list(self._tasks)
                self._tasks.clear()
            for _, future in left:
                if future.set_running_or_notify_cancel():
                    future.set_exception(ClosedError("the manager's host thread ended"))
            self._teardown()
