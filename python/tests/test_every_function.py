"""Every exported function called once through the package, with buffers of exactly the
size its prototype gives: the call goes through with the header's types and gives a
result of its C type. Under the sanitizer suite a library that used more of a buffer
than the table says would be caught here."""

import numpy as np
import pytest

from kivosdk import flat

DTYPES = {"char": np.uint8, "void": np.uint8, "char16_t": np.uint16, "int16_t": np.int16,
          "uint16_t": np.uint16, "int32_t": np.int32, "uint32_t": np.uint32, "float": np.float32}
COUNT = 3  # the value of every parameter that sizes a buffer
RESULTS = {"void": type(None), "float": float}


def arguments_for(prototype):
    sizes = {p.pointer.size[0] for p in prototype.parameters
             if p.pointer is not None and isinstance(p.pointer.size, tuple)}
    values = []
    for p in prototype.parameters:
        if p.pointer is None:
            values.append(COUNT if p.name in sizes else (1.0 if p.ctype_text == "float" else 1))
            continue
        size = p.pointer.size
        if p.pointer.element == "KivoPlatform":
            values.append(None)  # the default platform back
            continue
        count = 1 if size is None else size if isinstance(size, int) else COUNT
        values.append(np.zeros(count, dtype=DTYPES[p.pointer.element]))
    return values


FUNCTIONS = sorted(name for name, p in flat.prototypes.items() if p.parameters is not None)


@pytest.mark.parametrize("name", FUNCTIONS)
def test_the_function_is_called_with_its_header_types(simulator, name):
    simulator("empty")
    prototype = flat.prototypes[name]
    result = getattr(flat, name)(*arguments_for(prototype))
    assert isinstance(result, RESULTS.get(prototype.result, int)), (name, result)
