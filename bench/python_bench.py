"""The Python package against the same calls from C, on the same simulated controller.

Run by bin/kivo_bench_python (which bench/run runs like the other programs);
prints its figures in Google Benchmark's JSON form. Each pair is measured in
alternating turns, the order swapped every round, and the median of the
turns' ratios reported, as bench_support.h's runPair does.

  pythonReadBlock   read_block of 32766 samples vs one I6253A_AD_POLLING from C
  pythonIoReadByte  one flat IoReadByte from Python vs from C, per call
"""

import argparse
import ctypes
import json
import os
import statistics
import sys
import time

import numpy as np

import kivosdk
from kivosdk.sim import Simulator

SHORT = bool(os.environ.get("KIVO_BENCH_SHORT"))
SLOT1 = 0xBCA00000


def run_pair(first, second, rounds):
    ratios, first_ns, second_ns = [], [], []
    for round in range(rounds):
        if round % 2 == 0:
            a = first()
            b = second()
        else:
            b = second()
            a = first()
        first_ns.append(a)
        second_ns.append(b)
        ratios.append(a / b)
    return statistics.median(ratios), statistics.median(first_ns), statistics.median(second_ns)


def timed(work):
    start = time.perf_counter_ns()
    work()
    return time.perf_counter_ns() - start


def read_block(floor):
    samples = 1000 if SHORT else kivosdk.MAX_BLOCK
    with Simulator(module="6253a", trace=False) as sim:
        sim["ai.3"] = 2.5
        ai = kivosdk.AnalogInput6253A(slot=1)
        buffer = np.zeros(samples, np.int32)
        missing = ctypes.c_int32()

        def from_c():
            ns = floor.kivo_bench_polling_ns(1, 3, 0, samples, buffer.ctypes.data, ctypes.byref(missing))
            assert missing.value == 0
            return ns

        def from_python():
            return timed(lambda: ai.read_block(3, kivosdk.Range.V10, samples))

        return run_pair(from_python, from_c, 2 if SHORT else 15), {"samples": samples}


def read_byte(floor):
    calls = 100 if SHORT else 1000
    read = kivosdk.IoReadByte
    with Simulator(module="6546", trace=False):
        total = ctypes.c_int64()

        def from_c():
            ns = floor.kivo_bench_read_byte_ns(SLOT1, calls, ctypes.byref(total)) / calls
            assert total.value == 14 * calls  # the motion card's identification byte each time
            return ns

        def from_python():
            def loop():
                for _ in range(calls):
                    read(SLOT1)
            return timed(loop) / calls

        return run_pair(from_python, from_c, 4 if SHORT else 200), {"calls": calls}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--floor", required=True, help="the C side, libkivo_bench_floor.so")
    parser.add_argument("--benchmark_format", default="console")
    options, _ = parser.parse_known_args()  # the other Google Benchmark flags do not apply
    floor = ctypes.CDLL(options.floor)
    floor.kivo_bench_polling_ns.restype = ctypes.c_double
    floor.kivo_bench_polling_ns.argtypes = [ctypes.c_int] * 4 + [ctypes.c_void_p, ctypes.c_void_p]
    floor.kivo_bench_read_byte_ns.restype = ctypes.c_double
    floor.kivo_bench_read_byte_ns.argtypes = [ctypes.c_uint32, ctypes.c_int, ctypes.c_void_p]

    benchmarks = []
    for name, measure in (("pythonReadBlock", read_block), ("pythonIoReadByte", read_byte)):
        (ratio, first_ns, second_ns), extra = measure(floor)
        benchmarks.append(dict(name=name, run_name=name, run_type="iteration", repetitions=1,
                               iterations=1, time_unit="ns", real_time=first_ns, cpu_time=first_ns,
                               ratio=ratio, first_ns=first_ns, second_ns=second_ns, **extra))
    if options.benchmark_format == "json":
        json.dump({"context": {"executable": sys.argv[0]}, "benchmarks": benchmarks}, sys.stdout,
                  indent=1)
    else:
        for b in benchmarks:
            print(f"{b['name']:<20} ratio {b['ratio']:.3f}  python {b['first_ns']:.0f} ns  "
                  f"c {b['second_ns']:.0f} ns")


if __name__ == "__main__":
    main()
