"""C prototypes turned into checked ctypes calls.

A prototype is written as in the C header, with two additions for pointer
parameters: ``[n]`` after the name says how many elements the callee uses (a
number, the name of another parameter, or ``name max N`` for a count that the
callee limits to 0..N), and ``or NULL`` says that None may be passed.

Every argument is checked before the call: integers must be int and fit the
C type, floats must be real numbers that fit, buffers must be of the element
type, large enough and writable where the callee writes. A wrong type raises
TypeError, a value that does not fit raises ValueError; nothing reaches C.
"""

import ctypes
import keyword
import math
import re
import struct

__all__ = ["Prototype", "parse", "bind", "Pointer"]

_INTEGERS = {
    "int": ctypes.c_int,
    "long": ctypes.c_long,
    "int8_t": ctypes.c_int8,
    "uint8_t": ctypes.c_uint8,
    "int16_t": ctypes.c_int16,
    "uint16_t": ctypes.c_uint16,
    "int32_t": ctypes.c_int32,
    "uint32_t": ctypes.c_uint32,
    "int64_t": ctypes.c_int64,
    "uint64_t": ctypes.c_uint64,
    "size_t": ctypes.c_size_t,
    "uintptr_t": ctypes.c_size_t,
    "unsigned": ctypes.c_uint,
}
_SIGNED = {"int", "long", "int8_t", "int16_t", "int32_t", "int64_t"}
_REALS = {"float": ctypes.c_float, "double": ctypes.c_double}
# Element types of buffers; void buffers are bytes.
_ELEMENTS = dict(_INTEGERS, **_REALS, char=ctypes.c_char, char16_t=ctypes.c_uint16,
                 void=ctypes.c_ubyte)
_FLOAT_MAX = struct.unpack("<f", b"\xff\xff\x7f\x7f")[0]

# Structures passed by pointer, registered by the modules that declare them.
structures = {}
# Opaque handles (a pointer the caller only passes back).
handles = set()


def _integer_limits(name):
    bits = ctypes.sizeof(_INTEGERS[name]) * 8
    if name in _SIGNED:
        return -(1 << (bits - 1)), (1 << (bits - 1)) - 1
    return 0, (1 << bits) - 1


class Pointer:
    """A pointer parameter: element type, how many elements, const, nullable."""

    def __init__(self, element, size, const, nullable):
        self.element = element
        self.size = size
        self.const = const
        self.nullable = nullable


class Parameter:
    def __init__(self, ctype_text, name, pointer=None):
        self.ctype_text = ctype_text  # as the header spells it, e.g. "const int32_t *"
        self.name = name
        self.pointer = pointer


class Prototype:
    """One exported C function (or variable, when parameters is None)."""

    def __init__(self, result, name, parameters):
        self.result = result
        self.name = name
        self.parameters = parameters

    @property
    def header_types(self):
        """The parameter types as the header spells them (no names, no annotations)."""
        return [p.ctype_text for p in self.parameters]


_PROTOTYPE = re.compile(r"^\s*(?P<result>[\w\s\*]+?)\s*\b(?P<name>\w+)\s*(\((?P<params>.*)\))?\s*$")
_PARAMETER = re.compile(
    r"^(?P<type>.+?[\s\*])(?P<name>\w+)\s*(\[(?P<size>[^\]]*)\])?\s*(?P<null>or NULL)?$")


def normalise_type(text):
    """One spelling per C type: single spaces, the star joined to the type."""
    text = re.sub(r"\s+", " ", text.strip())
    text = re.sub(r"\s*\*\s*", " *", text)
    return text.replace("* *", "**")


def _size_of(text):
    if text is None or text == "":
        return None
    text = text.strip()
    if text.isdigit():
        return int(text)
    match = re.fullmatch(r"(\w+)\s+max\s+(\d+)", text)
    if match:
        return (match.group(1), int(match.group(2)))
    if re.fullmatch(r"\w+", text):
        return (text, None)
    raise ValueError(f"size annotation {text!r}")


def parse(line):
    """A Prototype from one annotated C prototype."""
    match = _PROTOTYPE.match(line)
    if match is None:
        raise ValueError(f"not a prototype: {line!r}")
    result = normalise_type(match.group("result"))
    if match.group("params") is None:
        return Prototype(result, match.group("name"), None)
    parameters = []
    params = match.group("params").strip()
    if params not in ("", "void"):
        for text in params.split(","):
            m = _PARAMETER.match(text.strip())
            if m is None:
                raise ValueError(f"parameter {text!r} of {line!r}")
            ctype_text = normalise_type(m.group("type"))
            pointer = None
            if ctype_text.endswith("*"):
                base = ctype_text[:-1].strip()
                const = base.startswith("const ")
                element = base[len("const "):] if const else base
                pointer = Pointer(element, _size_of(m.group("size")), const,
                                  m.group("null") is not None)
            parameters.append(Parameter(ctype_text, m.group("name"), pointer))
    return Prototype(result, match.group("name"), parameters)


# ---- argument checks -------------------------------------------------------

def _integer_check(function, parameter, type_name):
    low, high = _integer_limits(type_name)

    def check(value):
        if isinstance(value, int):
            if low <= value <= high:
                return value
        else:
            index = getattr(value, "__index__", None)  # NumPy integers
            if index is None or isinstance(value, float):
                raise TypeError(f"{function}: {parameter} must be an integer ({type_name}), "
                                f"not {type(value).__name__}")
            value = index()
            if low <= value <= high:
                return value
        raise ValueError(f"{function}: {parameter} = {value} does not fit {type_name} "
                         f"({low} to {high})")
    return check


def _real_check(function, parameter, type_name):
    single = type_name == "float"

    def check(value):
        if isinstance(value, (str, bytes)) or not hasattr(value, "__float__"):
            raise TypeError(f"{function}: {parameter} must be a number ({type_name}), "
                            f"not {type(value).__name__}")
        value = float(value)
        if single and math.isfinite(value) and abs(value) > _FLOAT_MAX:
            raise ValueError(f"{function}: {parameter} = {value} does not fit float")
        return value
    return check


def _address_of_carg(carg):
    """The address a byref() object points to (byref may add an offset)."""
    match = re.search(r"\((0x[0-9a-fA-F]+|\d+)\)", repr(carg))
    if match is None:
        raise TypeError("an unreadable byref() object")
    return int(match.group(1), 0)


def _buffer_view(value, element, writable):
    """(address, bytes available, element size of value) or raise TypeError."""
    if isinstance(value, ctypes._SimpleCData) or isinstance(value, ctypes.Array) or \
            isinstance(value, ctypes.Structure):
        return ctypes.addressof(value), ctypes.sizeof(value), _element_size(value)
    if type(value).__name__ == "CArgObject":  # ctypes.byref(...)
        target = value._obj
        start, size, item = _buffer_view(target, element, writable)
        offset = _address_of_carg(value) - start
        if offset < 0 or offset > size:
            raise TypeError("a byref() offset outside its object")
        return start + offset, size - offset, item
    if isinstance(value, bytes):
        if writable:
            raise TypeError("bytes are read-only: pass a bytearray")
        return ctypes.cast(ctypes.c_char_p(value), ctypes.c_void_p).value or 0, len(value), 1
    try:
        view = memoryview(value)
    except TypeError:
        raise TypeError(f"{type(value).__name__} is not a buffer") from None
    if not view.c_contiguous:
        raise TypeError("the buffer is not contiguous")
    if writable and view.readonly:
        raise TypeError("the buffer is read-only")
    array = getattr(value, "ctypes", None)  # NumPy arrays know their address
    if array is not None:
        return array.data, view.nbytes, view.itemsize
    if view.nbytes == 0:
        return 0, 0, view.itemsize
    if view.readonly:
        raise TypeError("a read-only buffer: pass bytes, a bytearray or an array")
    holder = (ctypes.c_char * view.nbytes).from_buffer(view)
    return ctypes.addressof(holder), view.nbytes, view.itemsize


def _element_size(value):
    while isinstance(value, ctypes.Array):
        value = value._type_
    return ctypes.sizeof(value) if isinstance(value, type) else ctypes.sizeof(type(value))


def _element_matches(value, ctype):
    """Whether a buffer's elements are of the C element type."""
    if isinstance(value, ctypes.Array):
        inner = value._type_
        while issubclass(inner, ctypes.Array):
            inner = inner._type_
        return inner is ctype or (ctypes.sizeof(inner) == ctypes.sizeof(ctype)
                                  and _same_kind(inner, ctype))
    if isinstance(value, ctypes._SimpleCData):
        return type(value) is ctype or (ctypes.sizeof(value) == ctypes.sizeof(ctype)
                                        and _same_kind(type(value), ctype))
    if type(value).__name__ == "CArgObject":
        return _element_matches(value._obj, ctype)
    dtype = getattr(value, "dtype", None)
    if dtype is not None:
        return dtype.itemsize == ctypes.sizeof(ctype) and dtype.kind == _kind(ctype)
    return ctypes.sizeof(ctype) == 1  # bytes, bytearray, memoryview of bytes


def _kind(ctype):
    if ctype in (ctypes.c_float, ctypes.c_double):
        return "f"
    if ctype in (ctypes.c_char, ctypes.c_ubyte):
        return "u"
    return "i" if ctype(-1).value == -1 else "u"


def _same_kind(a, b):
    try:
        return _kind(a) == _kind(b)
    except TypeError:
        return False


def _pointer_check(function, parameter, pointer, arguments_index):
    """A check of one pointer argument: gives the address to pass (None for NULL)."""
    element = pointer.element
    writable = not pointer.const
    if element in structures:
        return _structure_check(function, parameter, pointer, arguments_index)
    if element not in _ELEMENTS:
        raise ValueError(f"{function}: no element type {element}")
    ctype = _ELEMENTS[element]
    item = ctypes.sizeof(ctype)
    size = pointer.size

    def check(value, arguments):
        if value is None:
            if pointer.nullable:
                return None
            raise TypeError(f"{function}: {parameter} must not be None")
        if element == "char" and pointer.const and isinstance(value, str):
            value = value.encode("utf-8") + b"\0"
        if element != "void" and not _element_matches(value, ctype):
            raise TypeError(f"{function}: {parameter} must be a buffer of {element}")
        address, available, _ = _buffer_view(value, element, writable)
        elements = _count_needed(size, arguments, arguments_index)
        if available < elements * item:
            raise ValueError(f"{function}: {parameter} holds {available // item} {element}, "
                             f"the call needs {elements}")
        return address
    return check


def _count_needed(size, arguments, arguments_index):
    """How many elements a pointer parameter's annotation asks for."""
    if size is None:
        return 1
    if isinstance(size, int):
        return size
    name, limit = size
    count = max(0, arguments[arguments_index[name]])
    return min(count, limit) if limit is not None else count


def _structure_check(function, parameter, pointer, arguments_index):
    """Structures: an instance, byref() of one, or an array (ctypes or NumPy
    records of the same size) holding as many as the call uses."""
    structure = structures[pointer.element]
    item = ctypes.sizeof(structure)

    def check(value, arguments):
        if value is None:
            if pointer.nullable:
                return None
            raise TypeError(f"{function}: {parameter} must not be None")
        if type(value).__name__ == "CArgObject":
            value = value._obj
        if isinstance(value, structure):
            address, available = ctypes.addressof(value), item
        elif isinstance(value, ctypes.Array) and value._type_ is structure:
            address, available = ctypes.addressof(value), ctypes.sizeof(value)
        elif getattr(value, "dtype", None) is not None and value.dtype.itemsize == item:
            address, available, _ = _buffer_view(value, None, not pointer.const)
        else:
            raise TypeError(f"{function}: {parameter} must be a {pointer.element}")
        elements = _count_needed(pointer.size, arguments, arguments_index)
        if available < elements * item:
            raise ValueError(f"{function}: {parameter} holds {available // item} "
                             f"{pointer.element}, the call needs {elements}")
        return address
    return check


class _Text:
    """A const char * input without a size: text, passed as UTF-8."""

    def __init__(self, function, parameter, nullable):
        self.function = function
        self.parameter = parameter
        self.nullable = nullable

    def __call__(self, value, arguments):
        if value is None and self.nullable:
            return None
        if isinstance(value, str):
            value = value.encode("utf-8")
        if not isinstance(value, bytes):
            raise TypeError(f"{self.function}: {self.parameter} must be text")
        if b"\0" in value:
            raise ValueError(f"{self.function}: {self.parameter} holds a zero character")
        return value


def _handle_check(function, parameter):
    def check(value):
        if isinstance(value, ctypes.c_void_p) and value.value:
            return value
        raise TypeError(f"{function}: {parameter} must be a live handle")
    return check


def ctype_of(type_text):
    """The ctypes type of a scalar parameter or result spelled as in C."""
    if type_text == "void":
        return None
    if type_text in _INTEGERS:
        return _INTEGERS[type_text]
    if type_text in _REALS:
        return _REALS[type_text]
    if type_text.endswith("*"):
        base = type_text[:-1].strip().removeprefix("const ")
        if base == "char":
            return ctypes.c_char_p
        return ctypes.c_void_p
    raise ValueError(f"no ctypes type for {type_text!r}")


def bind(library, prototype):
    """The checked Python function (or ctypes variable) for a prototype."""
    if prototype.parameters is None:
        return ctype_of(prototype.result).in_dll(library, prototype.name)
    function = getattr(library, prototype.name)
    function.restype = ctype_of(prototype.result)
    name = prototype.name
    index = {p.name: i for i, p in enumerate(prototype.parameters)}
    for parameter in prototype.parameters:
        size = parameter.pointer.size if parameter.pointer else None
        if isinstance(size, tuple) and size[0] not in index:
            raise ValueError(f"{name}: the size of {parameter.name} names no parameter")
    argtypes = []
    scalar_checks = []  # (position, check(value))
    pointer_checks = []  # (position, check(value, arguments))
    for position, parameter in enumerate(prototype.parameters):
        text = parameter.ctype_text
        base = text[:-1].strip().removeprefix("const ") if parameter.pointer else text
        if parameter.pointer is not None and base in handles:
            argtypes.append(ctypes.c_void_p)
            scalar_checks.append((position, _handle_check(name, parameter.name)))
        elif parameter.pointer is not None and base == "char" and parameter.pointer.const \
                and parameter.pointer.size is None:
            argtypes.append(ctypes.c_char_p)
            pointer_checks.append((position, _Text(name, parameter.name,
                                                   parameter.pointer.nullable)))
        elif parameter.pointer is not None:
            argtypes.append(ctypes.c_void_p)
            pointer_checks.append((position, _pointer_check(name, parameter.name,
                                                            parameter.pointer, index)))
        elif text in _INTEGERS:
            argtypes.append(_INTEGERS[text])
            scalar_checks.append((position, _integer_check(name, parameter.name, text)))
        elif text in _REALS:
            argtypes.append(_REALS[text])
            scalar_checks.append((position, _real_check(name, parameter.name, text)))
        else:
            raise ValueError(f"{name}: parameter type {text!r}")
    function.argtypes = argtypes
    call = _checked_call(prototype, function, dict(scalar_checks), dict(pointer_checks))
    call.__doc__ = (f"{prototype.result} {name}("
                    f"{', '.join(p.ctype_text + ' ' + p.name for p in prototype.parameters) or 'void'})")
    call.prototype = prototype
    call.c_function = function
    return call


def _checked_call(prototype, function, scalar_checks, pointer_checks):
    """A Python function with the C parameters' names that checks each argument
    (scalars first, then the buffers, whose sizes may depend on the scalars) and
    calls the C function. Written out as source, as namedtuple does, so that a
    call costs one Python frame and the signature is the C one."""
    names = [p.name for p in prototype.parameters]
    for parameter in names:
        if keyword.iskeyword(parameter) or parameter.startswith("_"):
            raise ValueError(f"{prototype.name}: parameter name {parameter!r}")
    environment = {"_function": function}
    body = []
    for position, parameter in enumerate(names):
        if position in scalar_checks:
            environment[f"_check{position}"] = scalar_checks[position]
            body.append(f"    {parameter} = _check{position}({parameter})")
    arguments = f"({', '.join(names)}{',' if len(names) == 1 else ''})"
    for position, parameter in enumerate(names):
        if position in pointer_checks:
            environment[f"_check{position}"] = pointer_checks[position]
            body.append(f"    {parameter} = _check{position}({parameter}, {arguments})")
    call = f"_function({', '.join(names)})"
    if prototype.result == "const char *":
        body.append(f"    _result = {call}")
        body.append("    return None if _result is None else _result.decode('utf-8', 'replace')")
    else:
        body.append(f"    return {call}")
    source = f"def {prototype.name}({', '.join(names)}):\n" + "\n".join(body) + "\n"
    exec(source, environment)  # noqa: S102  (the source is made from the table above)
    return environment[prototype.name]
