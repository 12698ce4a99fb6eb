"""Refusals of the library, as exceptions."""


class KivoError(Exception):
    """The library refused an operation.

    status is the status code the library returned (a counter module status
    code, the number of conversions that never became ready), or None where
    the call only says yes or no (a registration, a watchdog call, a simulator
    call); operation is the exported function that refused; the message says
    what, and the status where there is one.
    """

    def __init__(self, operation, status, what):
        shown = "" if status is None else f" (status {status})"
        super().__init__(f"{operation} refused {what}{shown}")
        self.operation = operation
        self.status = status
        self.what = what


# Status codes of the counter module.
COUNTER_STATUS = {
    0: "done",
    1: "the slot (outside 1 to 7, or a slot without hardware)",
    2: "the channel (outside 0 to 7; pair outside 0 to 3, filter outside 0 to 2)",
    3: "the mode (above 0xFF)",
    4: "the slot: no counter module in it",
    5: "the EEPROM word address (outside 0 to 63)",
    6: "the filter time (above 32767 us)",
    -5: "the EEPROM write: the EEPROM never showed ready",
}


def check_counter(operation, status):
    """Raises KivoError unless a counter operation returned 0."""
    if status != 0:
        raise KivoError(operation, status, COUNTER_STATUS.get(status, "the call"))
    return status
