#!/usr/bin/env python3
"""Which tests are slow: a report for developers, not a test (its answer
depends on how fast and how busy the machine was).

  cmake/check_slow_tests.py [BUILD_DIR]

Reads the times CTest recorded in BUILD_DIR (default: build) by earlier runs
(Testing/Temporary/CTestCostData.txt, the average of each test's runs) and
names each test that took more than 20 s but is not in cmake/slow_tests.txt.
A busy machine stretches every time,
so they are brought back to idle first: the listed tests carry their idle
times, and the largest ratio of recorded over idle time among them is the
run's slowdown (at least 1).  Exit status 1 when it names a test.
"""
import os
import sys

LIMIT = 20.0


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


def main(argv):
    if len(argv) > 1 or argv[:1] in (["-h"], ["--help"]):
        print(__doc__)
        return 2
    build = argv[0] if argv else "build"
    idle = listed(os.path.join(os.path.dirname(os.path.abspath(__file__)), "slow_tests.txt"))
    times = recorded(build)
    if not times:
        print("no test times recorded in %s yet: run the tests first" % build)
        return 0
    ratios = [times[n] / idle[n] for n in idle if n in times and idle[n] > 0]
    slowdown = max([1.0] + ratios)
    print("%d recorded times; this machine ran %.2f times slower than idle" % (len(times), slowdown))
    named = 0
    for name in sorted(times):
        secs = times[name] / slowdown
        if name not in idle and secs > LIMIT:
            print("%s took %.1f s (%.1f s idle): add it to cmake/slow_tests.txt" % (name, times[name], secs))
            named += 1
    return 1 if named else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
