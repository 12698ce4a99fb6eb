"""The client of a served simulated controller (kivosim_client.h), bound once.

Loaded only when a program connects to a controller served by `kivo serve`.
"""

from . import _binding, _loader, _prototypes
from .flat import KivoPlatform  # noqa: F401  (registers the platform table)

_binding.handles.add("KivoSimClient")

CLIENT = """
KivoSimClient *kivosim_client_open(const char *socket_path, char *error[error_size] or NULL, size_t error_size)
void kivosim_client_close(KivoSimClient *client)
void kivosim_client_get_platform(KivoSimClient *client, KivoPlatform *platform)
int kivosim_client_signal_get(KivoSimClient *client, const char *name, double *value)
int kivosim_client_signal_set(KivoSimClient *client, const char *name, double value)
const char *kivosim_client_last_error(const KivoSimClient *client)
"""
# kivosim_client_on_lost takes a callback; a lost server shows as refused
# requests and in kivosim_client_last_error, which is what the package reports.
NOT_BOUND = {"kivosim_client_on_lost"}

library = _loader.load("kivosim_client")
prototypes = {}
functions = {}
for _line in _prototypes.lines(CLIENT):
    _prototype = _binding.parse(_line)
    prototypes[_prototype.name] = _prototype
    functions[_prototype.name] = _binding.bind(library, _prototype)
