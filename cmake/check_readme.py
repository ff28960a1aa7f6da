#!/usr/bin/env python3
"""Checks that the README's lists still match the tree.

  check_readme.py lists README SOURCE_DIR BENCHMARK...
      Every fuzz target of fuzz/CMakeLists.txt, every test-suite prefix of the
      test sources, every environment variable the program sources read and
      every benchmark program the build defines must be named in the README
      (in backquotes; benchmarks as part of their path).
  check_readme.py skip README SOURCE_DIR WORK_DIR
      Every `-DVEXIL_SKIP="..."` combination the README shows configures.

Exit status 1 with one line per missing name.
"""
import os
import re
import shutil
import subprocess
import sys

SKIP_DIRS = {".git", "node_modules"}


def walk(source, suffixes):
    for root, dirs, files in os.walk(source):
        rel = os.path.relpath(root, source)
        top = rel.split(os.sep)[0]
        # Build trees live inside the source tree (build/, build-sanitize/...).
        dirs[:] = [d for d in dirs
                   if d not in SKIP_DIRS and not (rel == "." and d.startswith("build"))]
        if top.startswith("build") and rel != ".":
            continue
        for f in files:
            if f.endswith(suffixes):
                yield os.path.join(root, f)


def fuzz_targets(source):
    """Names given to vx_add_fuzzer, with foreach loops expanded."""
    text = open(os.path.join(source, "fuzz", "CMakeLists.txt"), encoding="utf-8").read()
    names = []
    loops = []  # (variable, items) of the enclosing foreach loops
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        m = re.match(r"foreach\((\w+)\s+(.*)\)$", line)
        if m:
            loops.append((m.group(1), m.group(2).split()))
            continue
        if re.match(r"endforeach\b", line):
            if loops:
                loops.pop()
            continue
        m = re.match(r"vx_add_fuzzer\(([\w${}]+)", line)
        if not m:
            continue
        found = [m.group(1)]
        for var, items in loops:
            found = [n.replace("${%s}" % var, item) for n in found for item in items]
        names.extend(n for n in found if n != "name")
    return sorted(set(names))


def test_prefixes(source):
    """Suite prefixes (`gfx2d_`, `tessaplot_core_`, ...) of every GoogleTest test."""
    pattern = re.compile(r"^\s*(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\(\s*([a-z0-9]+(?:_[a-z0-9]+)*_)[A-Z]",
                         re.M)
    found = set()
    for path in walk(source, (".cpp",)):
        found.update(pattern.findall(open(path, encoding="utf-8", errors="replace").read()))
    return sorted(found)


def environment(source):
    """Variables of our own that program sources (not tests or benchmarks) read."""
    pattern = re.compile(r"(?:getenv|envIs)\(\s*\"((?:VEXIL|VX)_[A-Z0-9_]+)\"")
    found = set()
    for path in walk(source, (".cpp", ".h")):
        parts = os.path.relpath(path, source).split(os.sep)
        if any(p in ("tests", "bench", "fuzz", "testing") for p in parts):
            continue
        found.update(pattern.findall(open(path, encoding="utf-8", errors="replace").read()))
    return sorted(found)


def check_lists(readme, source, benchmarks):
    text = open(readme, encoding="utf-8").read()
    # The variables belong in their own section's table, not anywhere.
    env = re.search(r"^## Environment variables\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    env_text = env.group(1) if env else ""
    missing = []
    for kind, names, where in (("fuzz target", fuzz_targets(source), text),
                               ("test prefix", test_prefixes(source), text),
                               ("environment variable", environment(source), env_text)):
        missing += ["%s `%s`" % (kind, n) for n in names if "`%s`" % n not in where]
    missing += ["benchmark %s" % b for b in sorted(set(benchmarks))
                if not re.search(r"[/`]%s`" % re.escape(b), text)]
    for m in missing:
        print("README does not name the %s" % m)
    return 1 if missing else 0


def check_skips(readme, source, work):
    text = open(readme, encoding="utf-8").read()
    combos = sorted(set(re.findall(r'-DVEXIL_SKIP="([^"]*)"', text)))
    if not combos:
        print("README shows no VEXIL_SKIP combination")
        return 1
    failed = 0
    for i, combo in enumerate(combos):
        build = os.path.join(work, "skip%d" % i)
        shutil.rmtree(build, ignore_errors=True)
        run = subprocess.run(["cmake", "-S", source, "-B", build, "-G", "Ninja",
                              "-DVEXIL_SKIP=" + combo],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode != 0:
            failed += 1
            print("VEXIL_SKIP=\"%s\" does not configure:\n%s" % (combo, run.stdout[-4000:]))
        else:
            print("VEXIL_SKIP=\"%s\" configures" % combo)
        shutil.rmtree(build, ignore_errors=True)
    return 1 if failed else 0


def main(argv):
    if len(argv) >= 3 and argv[0] == "lists":
        return check_lists(argv[1], argv[2], argv[3:])
    if len(argv) == 4 and argv[0] == "skip":
        return check_skips(argv[1], argv[2], argv[3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
