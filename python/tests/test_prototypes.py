"""The one table of prototypes against the .def file and the C headers."""

import re

import pytest

from kivosdk import _binding, _simapi, flat

from conftest import SOURCE


def def_exports():
    names, data, in_exports = [], set(), False
    for line in (SOURCE / "include" / "KivoSDK.def").read_text().splitlines():
        line = line.split(";", 1)[0].strip()
        if line == "EXPORTS":
            in_exports = True
        elif in_exports and line:
            name = line.split()[0]
            names.append(name)
            if line.split()[1:] == ["DATA"]:
                data.add(name)
    return names, data


def header_prototypes(paths, marker):
    """name -> (result type, [parameter types]) of every declaration in the headers."""
    found = {}
    for path in paths:
        text = re.sub(r"/\*.*?\*/", "", path.read_text(), flags=re.S)
        for match in re.finditer(marker + r"([^;{}#]*?)\b(\w+)\s*\(([^)]*)\)\s*;", text, re.S):
            result, name, params = match.groups()
            types = []
            for param in params.split(","):
                param = " ".join(param.split())
                if param in ("", "void"):
                    continue
                array = re.search(r"\[[^\]]*\]$", param)
                param = re.sub(r"\[[^\]]*\]$", "", param).strip()
                param = re.sub(r"\b\w+$", "", param)  # the parameter's name
                types.append(_binding.normalise_type(param + (" *" if array else "")))
            found[name] = (_binding.normalise_type(result), types)
    return found


def library_headers():
    return sorted((SOURCE / "include").glob("kivo_*.h"))


def test_every_export_of_the_definition_file_is_reachable():
    names, data = def_exports()
    assert names, "no EXPORTS read from KivoSDK.def"
    for name in names:
        bound = getattr(flat, name)
        if name in data:
            assert bound.value == 0  # the example variable, read from the library
        else:
            assert callable(bound) and bound.c_function is not None
    assert set(flat.prototypes) == set(names) | {"KivoSetPlatform"}


def test_the_table_declares_each_function_as_its_header_does():
    declared = header_prototypes(library_headers(), r"KIVO_API\s+(?!extern)")
    names, data = def_exports()
    assert set(declared) == set(names) - data | {"KivoSetPlatform"}
    for name, (result, types) in declared.items():
        prototype = flat.prototypes[name]
        assert (prototype.result, prototype.header_types) == (result, types), name


def test_the_simulator_table_declares_every_function_of_its_header():
    declared = header_prototypes([SOURCE / "include" / "kivosim.h"], r"(?:^|\n)\s*(?!typedef)")
    declared = {name: value for name, value in declared.items() if name.startswith("kivosim_")}
    assert set(_simapi.prototypes) == set(declared)
    for name, (result, types) in declared.items():
        prototype = _simapi.prototypes[name]
        assert (prototype.result, prototype.header_types) == (result, types), name
        assert callable(_simapi.functions[name])


def test_the_client_table_declares_every_function_of_its_header():
    from kivosdk import _clientapi
    declared = header_prototypes([SOURCE / "include" / "kivosim_client.h"], r"(?:^|\n)\s*(?!typedef)")
    declared = {name: value for name, value in declared.items()
                if name.startswith("kivosim_client_") and name not in _clientapi.NOT_BOUND}
    assert set(_clientapi.prototypes) == set(declared)
    for name, (result, types) in declared.items():
        prototype = _clientapi.prototypes[name]
        assert (prototype.result, prototype.header_types) == (result, types), name


@pytest.mark.parametrize("line, message", [
    ("int GetNameOfModule(int slot, char *text[length])", "names no parameter"),
    ("int GetNameOfModule(int slot, char *text[a b])", "size annotation"),
    ("int GetModuleType(widget slot)", "parameter type"),
])
def test_a_prototype_the_binding_cannot_honour_is_refused_when_bound(line, message):
    with pytest.raises(ValueError, match=message):
        _binding.bind(flat.library, _binding.parse(line))
