"""The camera's wireless-network profiles and responder configuration.

The dataclasses mirror the packed records (STRUCT_WS_PROFILE,
STRUCT_WS_PAIR, STRUCT_WS_RESPONDER_CFG) field by field, with text as str
and IPv4 addresses as dotted text. The secrets (``encryption_key``,
``ftp_password``) are left out of the dataclasses' repr, so that printing a
profile does not show them.
"""

from __future__ import annotations

import ipaddress
from dataclasses import dataclass, field
from typing import List

from . import _native


def _text(raw: bytes) -> str:
    return _native.decode(raw.split(b"\0", 1)[0])


def _field(text: str, width: int, what: str) -> bytes:
    data = _native.encode(text)
    if len(data) >= width:
        raise ValueError(f"{what} is too long (at most {width - 1} bytes in UTF-8)")
    return data


def _address(value: int) -> str:
    # The record holds the first octet in its lowest byte.
    return str(ipaddress.IPv4Address(value.to_bytes(4, "little")))


def _address_value(text: str) -> int:
    return int.from_bytes(ipaddress.IPv4Address(text).packed, "little")


@dataclass
class PairedDevice:
    """A device paired with the camera's wireless function."""

    device_id: bytes = b"\0" * 16
    friendly_name: str = ""


@dataclass
class WirelessProfile:
    """One wireless-network profile (WsGetProfile / WsSetProfile).

    ``paired_count`` is how many paired devices the camera reported (never
    fewer than ``paired_devices`` holds); at most five of them are in
    ``paired_devices``."""

    dataset_version: int = 1
    name: str = ""
    created: str = ""
    modified: str = ""
    profile_type: int = 0
    current_mode: int = 0
    interface: int = 0
    ip_address: str = "0.0.0.0"
    subnet_mask_length: int = 0
    gateway: str = "0.0.0.0"
    dns: str = "0.0.0.0"
    tcpip_flag: int = 0
    wlan_mode: int = 0
    wlan_channel: int = 0
    wlan_spec: int = 0
    ssid: str = ""
    auth_type: int = 0
    encryption_mode: int = 0
    encryption_key: str = field(default="", repr=False)
    key_index: int = 0
    ftp_server: str = ""
    ftp_path: str = ""
    ftp_port: int = 0
    ftp_user: str = ""
    ftp_password: str = field(default="", repr=False)
    ftp_flag: int = 0
    ftp_proxy_server: str = ""
    ftp_proxy_port: int = 0
    paired_count: int = 0
    paired_devices: List[PairedDevice] = field(default_factory=list)

    def __post_init__(self) -> None:
        self.paired_count = max(self.paired_count, len(self.paired_devices))

    @classmethod
    def from_record(cls, r: _native.WsProfile) -> "WirelessProfile":
        pairs = [
            PairedDevice(bytes(r.pPairedDict[i].byDeviceID), _text(r.pPairedDict[i].strFriendlyName))
            for i in range(min(r.dwPaireLength, _native.WS_MAX_PAIRED_DEVICES))
        ]
        return cls(
            dataset_version=r.wDatasetVersion,
            name=_text(r.strProfileName),
            created=_text(r.strCreatedDate),
            modified=_text(r.strModifiedDate),
            profile_type=r.bProfileType,
            current_mode=r.bCurrentMode,
            interface=r.bInterface,
            ip_address=_address(r.dwIpAddress),
            subnet_mask_length=r.bSubnetMaskLen,
            gateway=_address(r.dwGatewayIpAddr),
            dns=_address(r.dwDnsIpAddr),
            tcpip_flag=r.bTcpIpFlag,
            wlan_mode=r.bWvLanMode,
            wlan_channel=r.bWvLanChannel,
            wlan_spec=r.bWvLanSpec,
            ssid=_text(r.strWvSSID),
            auth_type=r.bWvLanAuthType,
            encryption_mode=r.bWvLanEncryptionMode,
            encryption_key=_text(r.strWvLanEncryptionKey),
            key_index=r.bWvLanKeyIndex,
            ftp_server=_text(r.strFtpServerName),
            ftp_path=_text(r.strFtpServerPath),
            ftp_port=r.wFtpPort,
            ftp_user=_text(r.strFtpUserId),
            ftp_password=_text(r.strFtpPassword),
            ftp_flag=r.bFtpFlag,
            ftp_proxy_server=_text(r.strFtpProxyServername),
            ftp_proxy_port=r.wFtpProxyPort,
            paired_count=r.dwPaireLength,
            paired_devices=pairs,
        )

    def to_record(self) -> _native.WsProfile:
        """The packed record; raises ValueError for a text too long for its
        field, a number out of its field's range or a malformed address."""
        if len(self.paired_devices) > _native.WS_MAX_PAIRED_DEVICES:
            raise ValueError(f"a profile holds at most {_native.WS_MAX_PAIRED_DEVICES} paired devices")
        r = _native.WsProfile()
        texts = {
            "strProfileName": ("name", self.name),
            "strCreatedDate": ("created", self.created),
            "strModifiedDate": ("modified", self.modified),
            "strWvSSID": ("ssid", self.ssid),
            "strWvLanEncryptionKey": ("encryption_key", self.encryption_key),
            "strFtpServerName": ("ftp_server", self.ftp_server),
            "strFtpServerPath": ("ftp_path", self.ftp_path),
            "strFtpUserId": ("ftp_user", self.ftp_user),
            "strFtpPassword": ("ftp_password", self.ftp_password),
            "strFtpProxyServername": ("ftp_proxy_server", self.ftp_proxy_server),
        }
        for record_field, (what, text) in texts.items():
            setattr(r, record_field, _field(text, getattr(type(r), record_field).size, what))
        numbers = {
            "wDatasetVersion": (self.dataset_version, 0xFFFF),
            "bProfileType": (self.profile_type, 0xFF),
            "bCurrentMode": (self.current_mode, 0xFF),
            "bInterface": (self.interface, 0xFF),
            "bSubnetMaskLen": (self.subnet_mask_length, 0xFF),
            "bTcpIpFlag": (self.tcpip_flag, 0xFF),
            "bWvLanMode": (self.wlan_mode, 0xFF),
            "bWvLanChannel": (self.wlan_channel, 0xFF),
            "bWvLanSpec": (self.wlan_spec, 0xFF),
            "bWvLanAuthType": (self.auth_type, 0xFF),
            "bWvLanEncryptionMode": (self.encryption_mode, 0xFF),
            "bWvLanKeyIndex": (self.key_index, 0xFF),
            "wFtpPort": (self.ftp_port, 0xFFFF),
            "bFtpFlag": (self.ftp_flag, 0xFF),
            "wFtpProxyPort": (self.ftp_proxy_port, 0xFFFF),
            "dwPaireLength": (max(self.paired_count, len(self.paired_devices)), 0xFFFFFFFF),
        }
        for record_field, (value, limit) in numbers.items():
            if not 0 <= value <= limit:
                raise ValueError(f"{record_field} must be from 0 to {limit}, not {value}")
            setattr(r, record_field, value)
        r.dwIpAddress = _address_value(self.ip_address)
        r.dwGatewayIpAddr = _address_value(self.gateway)
        r.dwDnsIpAddr = _address_value(self.dns)
        for i, pair in enumerate(self.paired_devices):
            if len(pair.device_id) != 16:
                raise ValueError("a paired device's ID is 16 bytes")
            r.pPairedDict[i].byDeviceID[:] = list(pair.device_id)
            r.pPairedDict[i].strFriendlyName = _field(pair.friendly_name, 128, "friendly_name")
        return r


@dataclass(frozen=True)
class ResponderConfig:
    """The camera's wireless responder configuration (WsGetResponderCfg)."""

    database_version: int
    profile_count: int
    max_profile_count: int
    active_profile_index: int
    device_id: bytes
    friendly_name: str

    @classmethod
    def from_record(cls, r: _native.WsResponderCfg) -> "ResponderConfig":
        return cls(
            database_version=r.wDatabaseVersion,
            profile_count=r.dwNumProfiles,
            max_profile_count=r.dwMaxNumProfiles,
            active_profile_index=r.dwActiveProfileIndex,
            device_id=bytes(r.byDeviceID),
            friendly_name=_text(r.strFriendlyName),
        )
