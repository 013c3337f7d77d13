"""The camera manager: the package's entry point."""

from __future__ import annotations

import atexit
import ctypes
import logging
import threading
from typing import Any, Callable, Dict, List, Optional, Set, Tuple

from . import _native
from ._host import HostThread
from .camera import Camera
from .errors import CameraError, ClosedError, ConnectError, Failure, LumacordError, NoCameraError
from .events import CameraConnected, CameraDisconnected, Event, EventStream, PictureAdded, PropertyChanged
from .settings import property_name

logger = logging.getLogger("lumacord")

Listener = Callable[[Event], None]
_Detail = Tuple[int, Failure, int, int]

# The managers that are open, closed at the interpreter's exit (a host
# thread must not be cut off inside the library).
_open: Set["Manager"] = set()
_open_lock = threading.Lock()


@atexit.register
def _close_all() -> None:
    with _open_lock:
        managers = list(_open)
    for manager in managers:
        manager.close()


class Manager:
    """Finds and connects the cameras, and is the way to each of them.

    Use it as a context manager (or call :meth:`open` and :meth:`close`)::

        with lumacord.Manager() as m:
            for cam in m.cameras():
                print(cam.id, cam.model)

    The manager runs on a thread of its own, its host thread, which makes
    every call into the library and pumps its messages, so cameras that are
    plugged in later connect by themselves and the events come without the
    program's help. Every method may be called from any thread.

    Events (:class:`CameraConnected`, :class:`CameraDisconnected`,
    :class:`PictureAdded`, :class:`PropertyChanged`) reach the streams of
    :meth:`events` and the listeners of :meth:`add_listener`. Listeners run
    on the host thread, one event at a time: they may call the manager and
    its cameras, and should be short (the camera's next events wait). An
    exception a listener raises is logged on the ``lumacord`` logger with
    its traceback; the other listeners and the streams still get the event.
    """

    def __init__(self, *, connect_timeout: float = 30.0, connect: bool = True) -> None:
        """``connect_timeout``: how long :meth:`open` waits for each camera to
        connect; ``connect``: whether :meth:`open` connects the cameras
        (else call :meth:`connect`)."""
        self._connect_timeout = connect_timeout
        self._connect_on_open = connect
        self._host: Optional[HostThread] = None
        self._handle: Any = None
        self._lock = threading.Lock()
        self._streams: List[EventStream] = []
        self._listeners: List[Listener] = []
        self._cameras: Dict[str, Camera] = {}
        # The library holds these function pointers while the manager lives:
        # the objects stay referenced by the manager.
        self._c_callbacks = (
            _native.ADD_ITEM_CALLBACK(self._on_added),
            _native.DEVICE_CALLBACK(self._on_connected),
            _native.DEVICE_CALLBACK(self._on_disconnected),
            _native.PROP_CHANGED_CALLBACK(self._on_prop_changed),
        )

    def _transfer_progress(self, camera_id: str) -> "Tuple[int, int]":
        # Like lumacord_cancel_transaction, any thread: the host thread is the
        # one inside the download.
        if self._host is None:
            raise ClosedError("the manager is not open")
        # The bytes that have arrived, the chunk in flight included.
        received, in_file, total = ctypes.c_uint64(), ctypes.c_uint64(), ctypes.c_uint64()
        lib = _native.library()
        if not lib.lumacord_get_transfer_progress_ex(
            self._handle,
            _native.encode(camera_id),
            ctypes.byref(received),
            ctypes.byref(in_file),
            ctypes.byref(total),
        ):
            raise NoCameraError(f"{camera_id}: no such camera is connected")
        return received.value, total.value

    # ---- life cycle ------------------------------------------------------------

    def open(self) -> "Manager":
        """Starts the host thread, initializes the library's manager on it and,
        unless ``connect=False``, connects the cameras (:meth:`connect`).
        Raises :class:`ConnectError` (after closing) when connecting fails."""
        if self._host is not None:
            raise LumacordError("the manager is open already")
        lib = _native.library()
        added, connected, disconnected, prop_changed = self._c_callbacks

        def setup() -> None:
            handle = lib.lumacord_manager_create()
            if not handle:
                raise LumacordError("the camera manager could not be made")
            lib.lumacord_set_add_item_callback(handle, added)
            lib.lumacord_set_connected_callback(handle, connected)
            lib.lumacord_set_disconnected_callback(handle, disconnected)
            lib.lumacord_set_prop_changed_callback(handle, prop_changed)
            if not lib.lumacord_initialize(handle, None):
                lib.lumacord_terminate(handle)
                lib.lumacord_manager_destroy(handle)
                raise LumacordError("the camera manager could not be initialized")
            self._handle = handle

        def teardown() -> None:
            handle, self._handle = self._handle, None
            lib.lumacord_terminate(handle)
            lib.lumacord_manager_destroy(handle)
            with self._lock:
                streams, self._streams = self._streams, []
            for stream in streams:
                stream.end()

        host = HostThread(setup, teardown)
        host.start()
        self._host = host
        with _open_lock:
            _open.add(self)
        if self._connect_on_open:
            try:
                self.connect(self._connect_timeout)
            except BaseException:
                self.close()
                raise
        return self

    def close(self) -> None:
        """Ends every camera's session and the host thread, and ends the event
        streams. Idempotent; from inside a listener the host thread ends once
        the listener returns."""
        host = self._host
        if host is None:
            return
        host.stop()
        if host.on_thread():
            return
        self._host = None
        with _open_lock:
            _open.discard(self)

    def __enter__(self) -> "Manager":
        return self.open()

    def __exit__(self, *exc: object) -> None:
        self.close()

    # ---- cameras -------------------------------------------------------------

    def connect(self, timeout: float = 30.0) -> None:
        """Finds the cameras and connects those not connected yet, waiting up to
        timeout seconds for each (Connect). Finding none is no error.
        Raises :class:`ConnectError` when the device list cannot be read or a
        camera did not connect."""
        lib = _native.library()
        milliseconds = max(0, min(int(timeout * 1000), _native.LUMACORD_INFINITE - 1))
        result = self._on_host(lambda: lib.lumacord_connect(self._handle, milliseconds))
        if result not in (0, -3):
            raise ConnectError(result)

    def cameras(self) -> List[Camera]:
        """The connected cameras, each with its ``id`` and ``model``."""
        lib = _native.library()
        found: List[Tuple[str, str]] = []

        def visit(context: Any, name: Optional[bytes], device_id: Optional[bytes]) -> None:
            found.append((_native.decode(device_id), _native.decode(name)))

        visitor = _native.DEVICE_VISITOR(visit)
        self._on_host(lambda: lib.lumacord_get_device_names(self._handle, visitor, None))
        with self._lock:
            cameras = []
            for device_id, name in found:
                camera = self._cameras.get(device_id)
                if camera is None:
                    camera = self._cameras[device_id] = Camera(self, device_id, name)
                cameras.append(camera)
        for camera in cameras:
            camera.model  # read once, here, so that the list carries it
        return cameras

    def camera(self, camera_id: Optional[str] = None) -> Camera:
        """The camera with that ID, or the first one; :class:`NoCameraError` when none is."""
        for camera in self.cameras():
            if camera_id is None or camera.id == camera_id:
                return camera
        raise NoCameraError("no camera is connected" if camera_id is None else f"no camera {camera_id!r}")

    # ---- events --------------------------------------------------------------

    def events(self, timeout: Optional[float] = None) -> EventStream:
        """A stream of the events from now on; iterating it waits up to timeout
        seconds for each next event (None: without limit) and ends when none
        came, or when the manager closes::

            for event in m.events(timeout=60):
                if isinstance(event, lumacord.PictureAdded):
                    print(event.path)
        """
        stream = EventStream(self._unsubscribe, timeout)
        host = self._host
        with self._lock:
            if host is None or host.stopped:
                stream.end()
            else:
                self._streams.append(stream)
        return stream

    def add_listener(self, listener: Listener) -> None:
        """Calls listener(event) for every event, on the host thread."""
        with self._lock:
            self._listeners.append(listener)

    def remove_listener(self, listener: Listener) -> None:
        """Stops calling listener; unknown listeners are ignored."""
        with self._lock:
            if listener in self._listeners:
                self._listeners.remove(listener)

    def _unsubscribe(self, stream: EventStream) -> None:
        with self._lock:
            if stream in self._streams:
                self._streams.remove(stream)

    def _deliver(self, event: Event) -> None:
        with self._lock:
            streams = list(self._streams)
            listeners = list(self._listeners)
        # The listeners first: a stream's reader learns of an event once every
        # listener has had it.
        for listener in listeners:
            try:
                listener(event)
            except Exception:
                logger.error("the listener %r raised on %r", listener, event, exc_info=True)
        for stream in streams:
            stream.put(event)

    # The library's callbacks, called on the host thread while it dispatches;
    # nothing may leave them.
    def _on_added(self, device_id: Optional[bytes], path: Optional[bytes]) -> None:
        self._deliver_safely(lambda: PictureAdded(_native.decode(device_id), _native.decode(path) or None))

    def _on_connected(self, device_id: Optional[bytes]) -> None:
        self._deliver_safely(lambda: CameraConnected(_native.decode(device_id)))

    def _on_disconnected(self, device_id: Optional[bytes]) -> None:
        self._deliver_safely(lambda: CameraDisconnected(_native.decode(device_id)))

    def _on_prop_changed(self, device_id: Optional[bytes], code: int) -> None:
        self._deliver_safely(lambda: PropertyChanged(_native.decode(device_id), code, property_name(code)))

    def _deliver_safely(self, make: Callable[[], Event]) -> None:
        try:
            self._deliver(make())
        except BaseException:
            logger.error("delivering a camera's event failed", exc_info=True)

    # ---- calls on the host thread -------------------------------------------

    def _on_host(self, function: Callable[[], Any]) -> Any:
        host = self._host
        if host is None:
            raise ClosedError("the manager is not open")
        return host.call(function)

    def _call(self, call: Callable[[Any, Any, bytes], Any], camera_id: str) -> Any:
        """call(lib, manager handle, device ID) on the host thread."""
        lib = _native.library()
        encoded = _native.encode(camera_id)
        return self._on_host(lambda: call(lib, self._handle, encoded))

    def _detail(self, lib: Any, encoded: bytes) -> Optional[_Detail]:
        """The camera's last error detail, None when the ID names no camera."""
        code, response, system, failure = ctypes.c_uint32(), ctypes.c_uint16(), ctypes.c_int(), ctypes.c_int()
        if not lib.lumacord_get_last_error_detail(
            self._handle,
            encoded,
            ctypes.byref(code),
            ctypes.byref(response),
            ctypes.byref(system),
            ctypes.byref(failure),
        ):
            return None
        reason = Failure(failure.value) if failure.value in Failure._value2member_map_ else Failure.NONE
        return code.value, reason, response.value, system.value

    def _query(self, camera_id: str, step: str, call: Callable[[Any, Any, bytes], Any]) -> Any:
        """Runs call on the host thread; its None result is a failure, raised as
        CameraError with the detail read right after it."""
        lib = _native.library()
        encoded = _native.encode(camera_id)

        def run() -> Tuple[Any, Optional[_Detail], bool]:
            value = call(lib, self._handle, encoded)
            if value is not None:
                return value, None, True
            detail = self._detail(lib, encoded)
            return None, detail, detail is not None

        value, detail, known = self._on_host(run)
        if not known:
            raise NoCameraError(f"{camera_id}: {step} failed: no such camera is connected")
        if detail is not None:
            raise CameraError(camera_id, step, *detail)
        return value

    def _command(self, camera_id: str, step: str, call: Callable[[Any, Any, bytes], int]) -> None:
        """Runs a call of the 1-or-0 form, raising CameraError for 0."""
        self._query(camera_id, step, lambda lib, m, id: True if call(lib, m, id) else None)

    def _inquire(self, camera_id: str, step: str, call: Callable[[Any, Any, bytes], int]) -> bool:
        """A yes-or-no command: 0 is no unless the camera's error code tells of a failure."""
        lib = _native.library()
        encoded = _native.encode(camera_id)

        def run() -> Tuple[bool, Optional[_Detail]]:
            if call(lib, self._handle, encoded):
                return True, None
            return False, self._detail(lib, encoded)

        answer, detail = self._on_host(run)
        if answer:
            return True
        if detail is None:
            raise NoCameraError(f"{camera_id}: {step} failed: no such camera is connected")
        if detail[0] != 0:
            raise CameraError(camera_id, step, *detail)
        return False

    def _disconnect(self, camera_id: str) -> None:
        """DisConnect. The library tells only the host window of it, so the
        package announces the camera's end to its own listeners and streams."""
        def run(lib: Any, m: Any, id: bytes) -> Optional[bool]:
            if not lib.lumacord_disconnect(m, id):
                return None
            self._deliver(CameraDisconnected(camera_id))
            return True

        self._query(camera_id, "disconnecting", run)

    def _cancel(self, camera_id: str) -> None:
        # lumacord_cancel_transaction may be called from any thread: it must
        # not wait behind the command it is to end.
        host = self._host
        if host is None:
            raise ClosedError("the manager is not open")
        _native.library().lumacord_cancel_transaction(self._handle, _native.encode(camera_id))
