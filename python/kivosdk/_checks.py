"""Argument checks of the module classes, for the limits the library states."""


def in_range(operation, name, value, low, high):
    """value as an int within low..high, else TypeError or ValueError."""
    if isinstance(value, bool) or not isinstance(value, int):
        index = getattr(value, "__index__", None)
        if index is None or isinstance(value, float):
            raise TypeError(f"{operation}: {name} must be an integer, not {type(value).__name__}")
        value = index()
    if not low <= value <= high:
        raise ValueError(f"{operation}: {name} = {value} is outside {low} to {high}")
    return value
