#!/usr/bin/env python3
"""Runs the test suites for ./dev test and keeps what each gave, for one summary at the end.

  results.py suite NAME TREE RESULTS [--retry-wine-exit] [CTEST OPTIONS...]
      runs TREE's ctest suite, keeps its counts in RESULTS/NAME.json; exit status 1 when a test failed.
  results.py one NAME RESULTS STATUS [WHY]
      keeps one check's outcome (0 passed, else failed) as a suite of its own.
  results.py summary RESULTS NAME... [--note TEXT]...
      prints every suite's counts, each skip with its reason, what was run again, and the total,
      ending with "N passed, M failed"; exit status 1 when a test failed or a suite left no results.

A failed Wine test is run once more only for one of Wine's own faults, each known by its signature:
its own output shows that GoogleTest passed it and Wine's loader then died on its way out (the
dl-fini assertion below), which is never retried for a test labelled never_retried (the tests of
races and faults); or the test printed nothing at all, as when Wine fails to start a process on a
busy machine (a GoogleTest program's first line comes before any test runs, so no test ran)."""
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

PASSED_LINE = re.compile(r"^\[  PASSED  \] \d+ tests?\.$", re.M)
FAILED_LINE = re.compile(r"^\[  FAILED  \]", re.M)
WINE_EXIT = re.compile(r"Inconsistency detected by ld\.so: dl-fini\.c: \d+: _dl_fini: Assertion .* failed!")
NOT_LISTED = "Error running test executable"
NEVER_RETRIED = "never_retried"


def wine_exit_after_pass(output):
    """The test passed, and the process died afterwards with Wine's exit-time assertion."""
    passed = PASSED_LINE.search(output)
    return bool(passed) and not FAILED_LINE.search(output) and bool(WINE_EXIT.search(output, passed.end()))


def never_started(output):
    """Nothing at all came out: Wine did not start the program, so none of the test ran."""
    return not output.strip()


def retry_reason(output, never_retried):
    if never_started(output):
        return "it printed nothing at all: Wine did not start its program"
    if not never_retried and wine_exit_after_pass(output):
        return "GoogleTest passed it, then Wine's loader died as the process exited (ld.so dl-fini.c _dl_fini assertion)"
    return None


def skip_reason(case, output):
    """GoogleTest's "file:line: Skipped" is followed by the test's own words."""
    found = re.search(r": Skipped\n(.*?)\n\[  SKIPPED \]", output, re.S)
    if found and found.group(1).strip():
        return " ".join(found.group(1).split())
    skipped = case.find("skipped")
    message = skipped.get("message", "") if skipped is not None else ""
    return message or case.get("status", "not run")


def read_junit(path):
    """{name: (status, output, skip reason)} with status passed, failed or skipped."""
    cases = {}
    if not os.path.exists(path):
        return cases
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        output = case.findtext("system-out") or ""
        status = {"run": "passed", "fail": "failed"}.get(case.get("status"), "skipped")
        cases[case.get("name")] = (status, output, skip_reason(case, output) if status == "skipped" else "")
    return cases


def labels_of(tree):
    listing = subprocess.run(["ctest", "--test-dir", tree, "--show-only=json-v1"], capture_output=True, text=True)
    labels = {}
    if listing.returncode != 0:
        return labels
    for test in json.loads(listing.stdout).get("tests", []):
        for prop in test.get("properties", []):
            if prop.get("name") == "LABELS":
                labels[test["name"]] = prop.get("value", [])
    return labels


def run_ctest(tree, junit, options):
    command = ["ctest", "--test-dir", tree, "--output-on-failure", "-j", str(os.cpu_count()),
               "--output-junit", junit, "--test-output-size-passed", "200000",
               "--test-output-size-failed", "1000000"] + options
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    seen = []
    for line in process.stdout:
        sys.stdout.write(line)
        sys.stdout.flush()
        seen.append(line)
    return process.wait(), "".join(seen)


def not_listed_programs(log):
    programs = re.findall(r"Error running test executable\.\s*\n\s*Path: '([^']*)'", log)
    return sorted({os.path.basename(p) for p in programs}) or ["a test program"]


def run_suite(name, tree, results, retry_wine_exit, options):
    junit = os.path.join(results, name + ".xml")
    notes = []
    status, log = run_ctest(tree, junit, options)
    if status != 0 and NOT_LISTED in log:
        programs = ", ".join(not_listed_programs(log))
        notes.append(f"the {name} suite was run once more: Wine could not start {programs} to list its tests")
        print(f"== {name}: {programs} could not be listed: the suite once more", flush=True)
        status, log = run_ctest(tree, junit, options)
    cases = read_junit(junit)
    retried = []
    failed = [n for n, (s, _, _) in cases.items() if s == "failed"]
    if retry_wine_exit and failed:
        labels = labels_of(tree)
        why = {n: retry_reason(cases[n][1], NEVER_RETRIED in labels.get(n, [])) for n in failed}
        again = [n for n in failed if why[n]]
        if again:
            print(f"== {name}: a fault of Wine's, once more: " + ", ".join(f"{n} ({why[n]})" for n in again), flush=True)
            pattern = "^(" + "|".join(re.escape(n) for n in again) + ")$"
            second = os.path.join(results, name + "-again.xml")
            run_ctest(tree, second, ["-R", pattern])
            rerun = read_junit(second)
            for n in again:
                outcome = rerun.get(n, ("failed", "", ""))
                cases[n] = outcome
                retried.append({"test": n, "why": why[n], "second run": outcome[0]})
    if not cases and status != 0:
        notes.append(f"the {name} suite ended with status {status} before any test ran")
    summary = {
        "suite": name,
        "passed": sorted(n for n, (s, _, _) in cases.items() if s == "passed"),
        "failed": sorted(n for n, (s, _, _) in cases.items() if s == "failed") or ([] if status == 0 else
                                                                                ["(the suite itself)"]),
        "skipped": sorted([n, r] for n, (s, _, r) in cases.items() if s == "skipped"),
        "retried": retried,
        "notes": notes,
    }
    with open(os.path.join(results, name + ".json"), "w") as out:
        json.dump(summary, out, indent=1)
    return 1 if summary["failed"] else 0


def record_one(name, results, status, why):
    summary = {"suite": name, "passed": [name] if status == "0" else [], "failed": [] if status == "0" else [name],
               "skipped": [], "retried": [], "notes": [why] if why else []}
    with open(os.path.join(results, name + ".json"), "w") as out:
        json.dump(summary, out, indent=1)
    return 0


def print_summary(results, names, notes):
    print("== summary")
    total_passed = total_failed = total_skipped = 0
    retried = []
    for name in names:
        path = os.path.join(results, name + ".json")
        if not os.path.exists(path):
            print(f"{name:8} no results: it did not run to its end")
            total_failed += 1
            continue
        with open(path) as source:
            suite = json.load(source)
        passed, failed, skipped = len(suite["passed"]), len(suite["failed"]), len(suite["skipped"])
        total_passed += passed
        total_failed += failed
        total_skipped += skipped
        print(f"{name:8} {passed:5} passed {failed:4} failed {skipped:4} skipped")
        for test in suite["failed"]:
            print(f"  failed: {test}")
        for test, reason in suite["skipped"]:
            print(f"  skipped: {test}: {reason}")
        for note in suite["notes"]:
            print(f"  note: {note}")
        retried += [(name, r) for r in suite["retried"]]
    for note in notes:
        print(f"note: {note}")
    if retried:
        print(f"run once more ({len(retried)}):")
        for name, r in retried:
            print(f"  {name} {r['test']}: {r['why']}; its second run {r['second run']}")
    else:
        print("run once more: none")
    print(f"total: {total_passed} passed, {total_failed} failed, {total_skipped} skipped")
    print(f"{total_passed} passed, {total_failed} failed")
    return 1 if total_failed else 0


def main(arguments):
    if len(arguments) >= 4 and arguments[0] == "suite":
        name, tree, results, rest = arguments[1], arguments[2], arguments[3], arguments[4:]
        retry = "--retry-wine-exit" in rest[:1]
        return run_suite(name, tree, results, retry, rest[1:] if retry else rest)
    if len(arguments) in (4, 5) and arguments[0] == "one":
        return record_one(arguments[1], arguments[2], arguments[3], arguments[4] if len(arguments) == 5 else "")
    if len(arguments) >= 2 and arguments[0] == "summary":
        names, notes, rest = [], [], arguments[2:]
        while rest:
            if rest[0] == "--note" and len(rest) >= 2:
                notes.append(rest[1])
                rest = rest[2:]
            else:
                names.append(rest[0])
                rest = rest[1:]
        return print_summary(arguments[1], names, notes)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
