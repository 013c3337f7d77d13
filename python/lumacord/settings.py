"""A camera's settings: its device properties, their descriptions and values.

The names, labels and value texts ("1/250", "f/8", "ISO 800", "+0.7 EV",
"daylight") come from the library's one property table, through the C
interface's lumacord_prop_* functions, which need no manager and may be
called from any thread.
"""

from __future__ import annotations

import ctypes
import enum
from ctypes import c_char_p, c_int64, c_uint16
from dataclasses import dataclass, field
from typing import Any, List, Optional, Tuple, Union

from . import _native

PropertyName = Union[str, int]
"""A property as the table names it ("iso", "ExposureIndex", "0x500F") or its code."""

PROP_FACTORY_DEFAULT = 0
PROP_CURRENT = 1
PROP_MINIMUM = 2
PROP_MAXIMUM = 3
PROP_STEP = 4
PROP_ENUMERATED = 5


class Form(enum.IntEnum):
    """The form of a description: any value of the type, a range, or an enumeration."""

    NONE = 0
    RANGE = 1
    ENUMERATION = 2


@dataclass(frozen=True)
class PropertyInfo:
    """An entry of the property table."""

    code: int
    name: str
    label: str
    data_type: int


@dataclass(frozen=True)
class PropertyDescription:
    """A property as the camera described it, its values as text.

    ``minimum``, ``maximum`` and ``step`` are set for :attr:`Form.RANGE`,
    ``choices`` for :attr:`Form.ENUMERATION`; ``read_only`` is whether the
    host may set it now (the exposure program decides for some)."""

    code: int
    name: str
    label: str
    data_type: int
    form: Form
    read_only: bool
    current: str
    factory_default: str
    minimum: Optional[str] = None
    maximum: Optional[str] = None
    step: Optional[str] = None
    choices: Tuple[str, ...] = ()
    current_raw: bytes = field(default=b"", repr=False)


def property_code(name: PropertyName) -> int:
    """The code a name stands for (an entry's name or alias, compared without
    regard to case, spaces, hyphens and underscores, or a code in hex).
    Raises ValueError when it names no property."""
    if isinstance(name, int):
        if not 0 <= name <= 0xFFFF:
            raise ValueError(f"a property code has 16 bits, not {name:#x}")
        return name
    code = c_uint16(0)
    if not _native.library().lumacord_find_prop_code(_native.encode(name), ctypes.byref(code)):
        raise ValueError(f"no camera property is named {name!r}")
    return code.value


def property_info(code: int) -> Optional[PropertyInfo]:
    """The table's entry of a code, or None when the table does not know it."""
    name, label, data_type = c_char_p(), c_char_p(), c_uint16()
    if not _native.library().lumacord_prop_info(
        code, ctypes.byref(name), ctypes.byref(label), ctypes.byref(data_type)
    ):
        return None
    return PropertyInfo(code, _native.decode(name.value), _native.decode(label.value), data_type.value)


def property_name(code: int) -> str:
    """The table's name of a code, or the code in hex ("0xD1A3")."""
    info = property_info(code)
    return info.name if info else f"0x{code:04X}"


def property_table() -> List[PropertyInfo]:
    """Every entry of the table, in code order."""
    lib = _native.library()
    entries = []
    for index in range(lib.lumacord_prop_info_count()):
        code, name, label, data_type = c_uint16(), c_char_p(), c_char_p(), c_uint16()
        if lib.lumacord_prop_info_at(
            index, ctypes.byref(code), ctypes.byref(name), ctypes.byref(label), ctypes.byref(data_type)
        ):
            entries.append(
                PropertyInfo(code.value, _native.decode(name.value), _native.decode(label.value), data_type.value)
            )
    return entries


def format_value(code: int, data_type: int, raw: bytes) -> str:
    """A value's bytes as photographers write it (the raw form for a property
    the table does not know). Raises ValueError when the bytes are no value
    of the type."""
    data = _native.byte_buffer(raw)
    text = _native.read_text(_native.library().lumacord_format_prop_value, code, data_type, data, len(raw))
    if text is None:
        raise ValueError(f"{raw.hex()} is no value of data type 0x{data_type:04X}")
    return text


def value_to_integer(data_type: int, raw: bytes) -> Optional[int]:
    """An integer value of up to 64 bits as a number; None for other types."""
    value = c_int64(0)
    data = _native.byte_buffer(raw)
    if not _native.library().lumacord_prop_value_to_integer(data_type, data, len(raw), ctypes.byref(value)):
        return None
    return value.value


def describe(desc: Any) -> PropertyDescription:
    """Reads a lumacord_prop_desc (owned by the caller) into a description."""
    lib = _native.library()
    code = lib.lumacord_prop_desc_code(desc)
    form = Form(lib.lumacord_prop_desc_form(desc))

    def text(which: int, index: int = 0) -> Optional[str]:
        return _native.read_text(lib.lumacord_prop_desc_text, desc, which, index)

    choices: Tuple[str, ...] = ()
    if form is Form.ENUMERATION:
        count = lib.lumacord_prop_desc_count(desc)
        choices = tuple(text(PROP_ENUMERATED, i) or "" for i in range(count))
    info = property_info(code)
    return PropertyDescription(
        code=code,
        name=info.name if info else f"0x{code:04X}",
        label=info.label if info else f"0x{code:04X}",
        data_type=lib.lumacord_prop_desc_data_type(desc),
        form=form,
        read_only=bool(lib.lumacord_prop_desc_read_only(desc)),
        current=text(PROP_CURRENT) or "",
        factory_default=text(PROP_FACTORY_DEFAULT) or "",
        minimum=text(PROP_MINIMUM) if form is Form.RANGE else None,
        maximum=text(PROP_MAXIMUM) if form is Form.RANGE else None,
        step=text(PROP_STEP) if form is Form.RANGE else None,
        choices=choices,
        current_raw=_native.read_bytes(lib.lumacord_prop_desc_value, desc, PROP_CURRENT, 0) or b"",
    )


__all__ = [
    "Form",
    "PropertyDescription",
    "PropertyInfo",
    "PropertyName",
    "format_value",
    "property_code",
    "property_info",
    "property_name",
    "property_table",
    "value_to_integer",
]
