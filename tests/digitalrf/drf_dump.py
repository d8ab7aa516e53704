#!/usr/bin/python3
"""Describes a Digital RF channel as JSON, read through h5py, for the tests to check.

Usage: drf_dump.py CHANNEL_DIR [--carriers F1,F2,...]
With --carriers, each subchannel's samples are compared with exp(2j*pi*F*t), t = sample / rate,
and a straight line is fitted to the longest block's unwrapped phase to measure the frequency;
block_fits gives the same fit, its phase residual and the magnitudes for every block.
"""
import json
import os
import sys

import h5py
import numpy as np


def value(v):
    if isinstance(v, bytes):
        return v.decode()
    if isinstance(v, np.ndarray):
        return [value(x) for x in v.tolist()]
    if isinstance(v, (np.integer,)):
        return int(v)
    if isinstance(v, (np.floating,)):
        return float(v)
    if isinstance(v, list):
        return [value(x) for x in v]
    return v


def kind(v):
    if isinstance(v, bytes):
        return "S%d" % len(v)
    if isinstance(v, str):
        return "str"
    dtype = getattr(v, "dtype", None)
    return str(dtype) if dtype is not None else type(v).__name__


def attributes(obj):
    out = {}
    for name, v in obj.attrs.items():
        t = obj.attrs.get_id(name).get_type()
        described = kind(v)
        if isinstance(t, h5py.h5t.TypeStringID):
            described = "vlen-str" if t.is_variable_str() else "S%d" % t.get_size()
        out[name] = [described, value(v)]
    return out


def main():
    channel = sys.argv[1]
    carriers = None
    if "--carriers" in sys.argv:
        carriers = [float(x) for x in sys.argv[sys.argv.index("--carriers") + 1].split(",")]
    out = {"files": [], "rf": {}}
    with h5py.File(os.path.join(channel, "drf_properties.h5"), "r") as f:
        out["properties"] = attributes(f)
    num = out["properties"]["sample_rate_numerator"][1]
    den = out["properties"]["sample_rate_denominator"][1]
    blocks = []
    for root, dirs, files in os.walk(channel):
        dirs.sort()
        for name in sorted(files):
            rel = os.path.relpath(os.path.join(root, name), channel)
            out["files"].append(rel)
            if not name.startswith("rf@"):
                continue
            with h5py.File(os.path.join(root, name), "r") as f:
                data = f["rf_data"]
                index = f["rf_data_index"][...]
                out["rf"][rel] = {
                    "shape": list(data.shape),
                    "maxshape": [x if x is not None else -1 for x in data.maxshape],
                    "dtype": str(data.dtype),
                    "compression": data.compression,
                    "compression_opts": data.compression_opts,
                    "chunks": list(data.chunks) if data.chunks else None,
                    "attrs": attributes(data),
                    "index": index.tolist(),
                    "index_dtype": str(index.dtype),
                    "index_maxshape": [x if x is not None else -1 for x in f["rf_data_index"].maxshape],
                }
                samples = data[...]
                for k, (start, row) in enumerate(index):
                    end = index[k + 1][1] if k + 1 < len(index) else samples.shape[0]
                    blocks.append((int(start), samples[int(row):int(end)]))
    blocks.sort(key=lambda b: b[0])
    merged = []
    for start, rows in blocks:
        if merged and merged[-1][0] + len(merged[-1][1]) == start:
            merged[-1] = (merged[-1][0], np.concatenate([merged[-1][1], rows]))
        else:
            merged.append((start, rows))
    out["blocks"] = [[s, len(r)] for s, r in merged]
    if carriers is not None:
        worst = 0.0
        fitted = []
        for k, f0 in enumerate(carriers):
            longest = None
            for start, rows in merged:
                t = (start + np.arange(len(rows))) * den / num
                expected = np.exp(2j * np.pi * np.mod(f0 * t, 1.0))
                worst = max(worst, float(np.max(np.abs(rows[:, k] - expected))) if len(rows) else 0.0)
                if longest is None or len(rows) > len(longest[1]):
                    longest = (t, rows[:, k])
            phase = np.unwrap(np.angle(longest[1].astype(np.complex128)))
            fitted.append(float(np.polyfit(longest[0] - longest[0][0], phase, 1)[0] / (2 * np.pi)))
        out["max_error"] = worst
        out["frequency_hz"] = fitted
        # Each block on its own: its frequency, how far its phase strays from that straight
        # line, and its smallest and median magnitude (a gap filled with zeros would show).
        fits = []
        for start, rows in merged:
            fit = {"start": start, "length": len(rows), "frequency_hz": [], "phase_residual": [],
                   "min_magnitude": [], "median_magnitude": [], "first_phase": [], "last_phase": []}
            t = np.arange(len(rows)) * den / num
            for k in range(len(carriers)):
                z = rows[:, k].astype(np.complex128)
                magnitude = np.abs(z)
                fit["min_magnitude"].append(float(np.min(magnitude)) if len(z) else 0.0)
                fit["median_magnitude"].append(float(np.median(magnitude)) if len(z) else 0.0)
                fit["first_phase"].append(float(np.angle(z[0])) if len(z) else None)
                fit["last_phase"].append(float(np.angle(z[-1])) if len(z) else None)
                if len(z) < 3:
                    fit["frequency_hz"].append(None)
                    fit["phase_residual"].append(None)
                    continue
                phase = np.unwrap(np.angle(z))
                line = np.polyfit(t, phase, 1)
                fit["frequency_hz"].append(float(line[0] / (2 * np.pi)))
                fit["phase_residual"].append(float(np.max(np.abs(phase - np.polyval(line, t)))))
            fits.append(fit)
        out["block_fits"] = fits
    meta = os.path.join(channel, "metadata")
    if os.path.isdir(meta):
        with h5py.File(os.path.join(meta, "dmd_properties.h5"), "r") as f:
            out["dmd_properties"] = attributes(f)
            out["fields"] = [value(x[0]) for x in f["fields"][...]]
            out["fields_dtype"] = str(f["fields"].dtype)
        records = {}
        for root, dirs, files in os.walk(meta):
            for name in files:
                if not name.startswith("metadata@"):
                    continue
                with h5py.File(os.path.join(root, name), "r") as f:
                    for sample, group in f.items():
                        records[sample] = {
                            field: [kind(group[field][()]) if not h5py.check_string_dtype(group[field].dtype)
                                    else "vlen-str", value(group[field][()])]
                            for field in group
                        }
                        records[sample]["_file"] = ["str", os.path.relpath(os.path.join(root, name), meta)]
        out["metadata"] = records
    json.dump(out, sys.stdout)


main()
