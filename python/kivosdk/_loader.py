"""Finds and loads the shared libraries: libkivosdk.so and libkivosim.so.

Searched in order: the folders of KIVOSDK_LIBRARY_PATH (separated like PATH),
the package's own _libs folder (a build tree, or a package installed from
one), the library folder recorded at installation (_location.py), and last
the dynamic linker's own search (LD_LIBRARY_PATH, the system folders).
"""

import ctypes
import os
from pathlib import Path

_HERE = Path(__file__).resolve().parent
_loaded = {}


def _folders():
    folders = [Path(f) for f in os.environ.get("KIVOSDK_LIBRARY_PATH", "").split(os.pathsep) if f]
    folders.append(_HERE / "_libs")
    try:
        from ._location import LIBRARY_DIR
    except ImportError:
        pass
    else:
        folders.append((_HERE / LIBRARY_DIR).resolve())
    return folders


def find(stem):
    """The path of lib<stem>.so that load() would take, or the bare soname."""
    for folder in _folders():
        for name in (f"lib{stem}.so", f"lib{stem}.so.1"):
            if (folder / name).is_file():
                return str(folder / name)
    return f"lib{stem}.so.1"


def load(stem):
    """lib<stem>.so, loaded once per process."""
    if stem not in _loaded:
        path = find(stem)
        try:
            _loaded[stem] = ctypes.CDLL(path)
        except OSError as error:
            raise ImportError(
                f"kivosdk: cannot load lib{stem}.so ({error}); set KIVOSDK_LIBRARY_PATH to the "
                f"folder that holds it") from None
    return _loaded[stem]
