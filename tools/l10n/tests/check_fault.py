#!/usr/bin/python3
"""Checks that gen_l10n.py refuses the valid fixture with one fault patched in.

A fault file is {"patch": {"<file>.json": <JSON merge patch (RFC 7396)>}, "error": "<message>"}:
null removes a key, an object is merged into the value it replaces, anything else replaces it.
The generator must exit with status 1, print the message, and write no file.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile


def merge(target, patch):
    if not isinstance(patch, dict):
        return patch
    result = dict(target) if isinstance(target, dict) else {}
    for name, value in patch.items():
        if value is None:
            result.pop(name, None)
        else:
            result[name] = merge(result.get(name), value)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--generator", required=True)
    parser.add_argument("--valid", required=True, help="the fixture the generator accepts")
    parser.add_argument("--fault", required=True)
    args = parser.parse_args()

    with open(args.fault, encoding="utf-8") as f:
        fault = json.load(f)
    languages = sorted(name[:-5] for name in os.listdir(args.valid)
                       if name.endswith(".json") and name != "schema.json")

    with tempfile.TemporaryDirectory() as work:
        data, out = os.path.join(work, "data"), os.path.join(work, "out")
        shutil.copytree(args.valid, data)
        for name, patch in fault["patch"].items():
            path = os.path.join(data, name)
            with open(path, encoding="utf-8") as f:
                patched = merge(json.load(f), patch)
            with open(path, "w", encoding="utf-8") as f:
                json.dump(patched, f, ensure_ascii=False, indent=2)
        run = subprocess.run(
            [sys.executable, args.generator, "--schema", os.path.join(data, "schema.json"),
             "--data-dir", data, "--languages", ",".join(languages), "--out-dir", out],
            capture_output=True, text=True)
        written = os.listdir(out) if os.path.isdir(out) else []

    failures = []
    if run.returncode != 1:
        failures.append(f"exit status {run.returncode}, expected 1")
    if fault["error"] not in run.stderr:
        failures.append(f"expected the message\n  {fault['error']}")
    if written:
        failures.append(f"wrote {written}")
    if failures:
        print("\n".join(failures) + "\n--- generator output:\n" + run.stdout + run.stderr, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
