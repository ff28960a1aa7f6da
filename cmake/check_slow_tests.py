#!/usr/bin/env python3
"""build_SlowTestsLabelled: every test that takes more than 20 s on an idle
machine carries the label `slow` (given to the tests named in
cmake/slow_tests.txt).

  check_slow_tests.py CTEST BUILD_DIR

The times are the ones CTest recorded in BUILD_DIR by earlier runs
(Testing/Temporary/CTestCostData.txt, the average of each test's runs).  A
busy machine stretches every time, so they are brought back to idle first:
the listed tests carry their idle times, and the largest ratio of recorded
over idle time among them is the run's slowdown (at least 1).  A loaded
machine stretches the tests that compute more than those that wait, so the
largest ratio keeps a busy run from naming a test that is quick when idle;
an idle run still names any test past the limit.  A test fails the
check when its recorded time, divided by the slowdown, is above 20 s and it
has no `slow` label, or when it is listed and has none.  Without recorded
times (a build whose tests have not run yet) the check is skipped (exit 77);
scripts/test.sh runs it once more after the suite, on that run's times.
"""
import json
import os
import subprocess
import sys

LIMIT = 20.0
SKIP = 77


def listed(path):
    idle = {}
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if line and not line.startswith("#"):
            name, secs = line.split()
            idle[name] = float(secs)
    return idle


def recorded(build):
    path = os.path.join(build, "Testing", "Temporary", "CTestCostData.txt")
    times = {}
    if not os.path.exists(path):
        return times
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line == "---":
            break
        parts = line.rsplit(" ", 2)
        if len(parts) == 3:
            name, runs, cost = parts
            try:
                if int(runs) > 0:
                    times[name] = float(cost)
            except ValueError:
                pass
    return times


def labels(ctest, build):
    out = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                         stdout=subprocess.PIPE, check=True, text=True).stdout
    result = {}
    for test in json.loads(out).get("tests", []):
        labs = []
        for prop in test.get("properties", []):
            if prop.get("name") == "LABELS":
                labs = prop.get("value", [])
        result[test["name"]] = set(labs)
    return result


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    ctest, build = argv
    idle = listed(os.path.join(os.path.dirname(os.path.abspath(__file__)), "slow_tests.txt"))
    times = recorded(build)
    tests = labels(ctest, build)
    times = {n: t for n, t in times.items() if n in tests}
    if not times:
        print("no test times recorded in %s yet: nothing to check" % build)
        return SKIP
    ratios = [times[n] / idle[n] for n in idle if n in times and idle[n] > 0]
    slowdown = max([1.0] + ratios)
    print("%d recorded times; this machine ran %.2f times slower than idle" % (len(times), slowdown))
    bad = []
    for name in sorted(tests):
        slow = "slow" in tests[name]
        if name in idle and not slow:
            bad.append("%s is listed in cmake/slow_tests.txt but has no `slow` label" % name)
        elif name in times and not slow and times[name] / slowdown > LIMIT:
            bad.append("%s took %.1f s (%.1f s idle): add it to cmake/slow_tests.txt"
                       % (name, times[name], times[name] / slowdown))
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
