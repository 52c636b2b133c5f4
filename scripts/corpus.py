#!/usr/bin/python3
"""Runs the regression corpus (tests/corpus/TESTLIST): each capture read by
"Orvagent -r" and its output compared with the expected one. A case that
changed shows a unified diff; an error report of the sanitizers on standard
error fails the case too. The vendors come from tests/corpus/oui.csv, the
lines of the system's list for the captures' prefixes.

  scripts/corpus.py [--agent PATH]                   check every case
  scripts/corpus.py [--agent PATH] NAME...           check these
  scripts/corpus.py [--agent PATH] --update [NAME...]  write the expected output anew

The agent defaults to build/Orvagent."""

import argparse
import difflib
import os
import shlex
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
CORPUS = REPO / "tests" / "corpus"
FAULT_MARKS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer")


def cases():
    for line in (CORPUS / "TESTLIST").read_text().splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            name, capture, *opts = shlex.split(line)
            yield name, capture, opts


def run(agent, capture, opts):
    # The vendor list is pinned: the system's list changes with its package.
    env = dict(os.environ, TZ="UTC", TARVIK_OUI_FILE=str(CORPUS / "oui.csv"))
    env.pop("TARVIK_DIR", None)
    p = subprocess.run([agent, "-r", str(REPO / capture), *opts], cwd=REPO, env=env,
                       capture_output=True, text=True, errors="replace", timeout=300)
    return p.returncode, p.stdout, p.stderr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--agent", default=str(REPO / "build" / "Orvagent"))
    ap.add_argument("--update", action="store_true")
    ap.add_argument("names", nargs="*")
    args = ap.parse_args()
    all_cases = list(cases())
    unknown = set(args.names) - {c[0] for c in all_cases}
    if unknown:
        sys.exit(f"no such case: {' '.join(sorted(unknown))}")
    failed = []
    for name, capture, opts in all_cases:
        if args.names and name not in args.names:
            continue
        rc, out, err = run(args.agent, capture, opts)
        faults = [line for line in err.splitlines() if any(m in line for m in FAULT_MARKS)]
        expected_file = CORPUS / f"{name}.out"
        if rc != 0 or faults:
            failed.append(name)
            print(f"FAIL {name}: exit code {rc}")
            print(err[-4000:])
            continue
        if args.update:
            expected_file.write_text(out)
            print(f"wrote {expected_file.relative_to(REPO)}")
            continue
        expected = expected_file.read_text() if expected_file.exists() else ""
        if out == expected:
            print(f"ok   {name}")
            continue
        failed.append(name)
        print(f"FAIL {name}: the output differs from {expected_file.relative_to(REPO)}")
        sys.stdout.writelines(difflib.unified_diff(expected.splitlines(True), out.splitlines(True),
                                                   f"{name}.out (expected)", f"{name} (now)", n=2))
    if failed:
        print(f"\n{len(failed)} case(s) failed: {' '.join(failed)}")
        print("If the change is intended: scripts/corpus.py --update " + " ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
