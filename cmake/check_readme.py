#!/usr/bin/env python3
"""Checks that the README's lists still match the tree, both ways.

  check_readme.py lists README SOURCE_DIR [--ctest CTEST BUILD_DIR] BENCHMARK...
      The table of test prefixes has a row for the prefix of every test the
      sources name (GoogleTest suites, add_test names, fuzz targets) and,
      given a build folder, every test CTest lists there; and each row's
      prefix is one a test has.  Every fuzz target of fuzz/CMakeLists.txt,
      every environment variable the program sources read (in the table of
      their section) and every benchmark program the build defines (as part
      of its path) is named, and every one named exists.  The layout table
      has a row for every top folder (or for each folder in it), and the
      folders it names exist; so do the files, folders, tests and names the
      "Where to change what" rows name.
  check_readme.py skip README SOURCE_DIR WORK_DIR
      Every `-DVEXIL_SKIP="..."` combination the README shows configures.
  check_readme.py plant WORK_DIR
      Self-test: plants a small tree and README with known faults under
      WORK_DIR and fails unless `lists` reports exactly those.

Exit status 1 with one line per fault.
"""
import contextlib
import glob
import io
import json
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


MODEL_FORMAT_NAMES = re.compile(
    r'^constexpr std::string_view kFormatNames = "([a-z0-9]+(?: [a-z0-9]+)*)";$')


def model_formats(source):
    """The extensions of the model format table, read as fuzz/CMakeLists.txt
    reads them (fuzz/model_formats.cmake): the words of the one line that
    defines kFormatNames, which the library's build holds to the table.
    None when that line is not there or not one line of words."""
    path = os.path.join(source, "formats3d", "src", "model_formats.cpp")
    if not os.path.exists(path):
        return []
    lines = [line for line in open(path, encoding="utf-8").read().splitlines()
             if re.search(r"kFormatNames *=|^ *constexpr .*kFormatNames *$", line)]
    m = MODEL_FORMAT_NAMES.match(lines[0]) if len(lines) == 1 else None
    return m.group(1).split() if m else None


def fuzz_targets(source):
    """Names given to vx_add_fuzzer, with foreach loops expanded (the
    model format table's list too)."""
    text = open(os.path.join(source, "fuzz", "CMakeLists.txt"), encoding="utf-8").read()
    text = text.replace("${vx_model_formats}", " ".join(model_formats(source) or []))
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


TEST_MACRO = re.compile(r"^\s*(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\(\s*(\w+)\s*,\s*(\w+)", re.M)
# A suite named the usual way, `<folder>_<Topic>`: its prefix is everything
# before the first capitalised word (`tessaplot_core_` of `tessaplot_core_Map`).
NAMED_PREFIX = re.compile(r"^((?:[a-z0-9]+_)+)[A-Z]")


def cmake_files(source):
    for path in walk(source, (".cmake", ".txt")):
        if path.endswith(".cmake") or os.path.basename(path) == "CMakeLists.txt":
            yield path


def gtest_cases(source):
    """(suite, test) of every GoogleTest test in the sources."""
    found = set()
    for path in walk(source, (".cpp",)):
        found.update(TEST_MACRO.findall(open(path, encoding="utf-8", errors="replace").read()))
    return found


def test_names(source, cases):
    """The test names the sources give whatever the build: GoogleTest suites,
    the literal names of add_test and the fuzz targets (tests of the fuzzing
    build)."""
    names = {suite for suite, _ in cases}
    literal = re.compile(r"\badd_test\(\s*NAME\s+([A-Za-z0-9_.]+)(?=[\s)])")
    for path in cmake_files(source):
        names.update(literal.findall(open(path, encoding="utf-8", errors="replace").read()))
    names.update(fuzz_targets(source))
    return names


def declared_benchmarks(source):
    declared = set()
    for path in cmake_files(source):
        declared.update(re.findall(r"\bvx_add_benchmark\(\s*(\w+)",
                                   open(path, encoding="utf-8", errors="replace").read()))
    return declared


def ctest_names(ctest, build):
    """The names CTest lists in a build folder (the GoogleTest programs' once
    they are built)."""
    run = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if run.returncode != 0:
        return None
    # A GoogleTest program not built yet stands in as `<target>_NOT_BUILT`.
    return {t["name"] for t in json.loads(run.stdout).get("tests", [])
            if not t["name"].endswith("_NOT_BUILT")}


def suite_of(name):
    """`game_Play` of `Levels/game_Play.Walks/1`, `loader` of `loader.program.args`."""
    if re.match(r"[A-Za-z0-9_]+/", name):
        name = name.split("/", 1)[1]
    return name.split(".", 1)[0]


def prefix_of(name):
    """A test's prefix: that of its suite (`Levels/game_Play.Walks/1` is a
    `game_` test), else its first word (`loader.program.args`,
    `datagen_tree.Verify`, `fuzz_sound_mod`)."""
    suite = suite_of(name)
    m = NAMED_PREFIX.match(suite)
    if m:
        return m.group(1)
    return re.match(r"[A-Za-z0-9]*", suite).group(0) + "_"


def test_prefixes(names, benchmarks):
    """Prefix -> one test that has it.  A benchmark's `<program>.smoke` run
    belongs to the benchmark table instead."""
    smoke = {b + ".smoke" for b in benchmarks}
    found = {}
    for n in sorted(names):
        if n not in smoke:
            found.setdefault(prefix_of(n), suite_of(n))
    return found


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


def cells(line):
    """The cells of a table row; a `|` inside backquotes stays in its cell."""
    out, cell, quoted = [], "", False
    for ch in line.strip().strip("|"):
        if ch == "`":
            quoted = not quoted
        if ch == "|" and not quoted:
            out.append(cell.strip())
            cell = ""
        else:
            cell += ch
    out.append(cell.strip())
    return out


def table(text, header):
    """Rows (lists of cells) of the table whose header row is `header`."""
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("|") and cells(line) == header:
            rows = []
            for row in lines[i + 2:]:
                if not row.startswith("|"):
                    break
                rows.append(cells(row))
            return rows
    return None


def quoted(cell):
    return re.findall(r"`([^`]+)`", cell)


TEST_NAME = re.compile(r"^(?:[a-z0-9]+_)+[A-Z]\w*(?:\.\w+)?$")


def named_path_faults(item, source, roots):
    """What is wrong with a path a row names, or None.  `<a|b>` stands for
    each of its files, `*` for some file, and `<name>` for a file still to
    be written (its folder must exist).  A path whose first folder is not at
    the top is found below the folders of the row's other paths."""
    alternatives = re.search(r"<([^<>]*\|[^<>]*)>", item)
    if alternatives:
        faults = [named_path_faults(item.replace(alternatives.group(0), a), source, roots)
                  for a in alternatives.group(1).split("|")]
        faults = [f for f in faults if f]
        return faults[0] if faults else None
    new_file = re.search(r"<\w+>", item)
    if new_file:
        item = os.path.dirname(item) or "."
    if item in (".", ""):
        return None
    if os.path.exists(os.path.join(source, item.split("/", 1)[0])):
        patterns = [os.path.join(source, item)]
    else:
        bases = sorted({os.path.join(source, r.split("/", 1)[0]) for r in roots} or {source})
        patterns = [os.path.join(b, "**", item) for b in bases]
    if any(glob.glob(p, recursive=True) for p in patterns):
        return None
    return "`%s` is not in the tree" % item


IDENTIFIER = re.compile(r"^([A-Za-z_]\w*)(\(\))?(\.\.\.)?$")


_folder_texts = {}


def folder_text(folder):
    """The C++ and CMake sources below a folder, as one text."""
    cache = _folder_texts
    if folder not in cache:
        cache[folder] = "\n".join(
            open(p, encoding="utf-8", errors="replace").read()
            for p in walk(folder, (".cpp", ".h", ".cmake", ".txt")))
    return cache[folder]


def check_change_table(text, source, cases, names):
    """Every file, folder, test and name the "Where to change what" rows
    name.  A name (`pictureSize`, `validPictures()`, `registerG3D...`) is
    looked for in the top folders of the row's paths."""
    rows = table(text, ["to add", "change"])
    if rows is None:
        return ["README has no \"Where to change what\" table"]
    suites = {s for s, _ in cases} | {suite_of(n) for n in names}
    tests = {"%s.%s" % c for c in cases} | set(names)
    faults = []
    for row in rows:
        items = [q for cell in row[1:] for q in quoted(cell)]
        paths = [q for q in items if "/" in q or re.search(r"\.(cpp|h|cmake|txt|py|sh)$", q)]
        roots = [p for p in paths if os.path.exists(os.path.join(source, p.split("/", 1)[0]))]
        tops = sorted({os.path.join(source, r.split("/", 1)[0]) for r in roots} or {source})
        for q in items:
            if TEST_NAME.match(q):
                if q not in (tests if "." in q else suites):
                    faults.append("README's row for %s names the test `%s`, which does not exist"
                                  % (row[0], q))
            elif q in paths:
                fault = named_path_faults(q, source, roots)
                if fault:
                    faults.append("README's row for %s: %s" % (row[0], fault))
            elif IDENTIFIER.match(q):
                m = IDENTIFIER.match(q)
                word = re.compile(r"\b%s%s\b" % (m.group(1), r"\w*" if m.group(3) else ""))
                if not any(word.search(folder_text(t)) for t in tops):
                    faults.append("README's row for %s names `%s`, which %s does not hold"
                                  % (row[0], q, " or ".join(os.path.relpath(t, source) + "/"
                                                            for t in tops)))
    return faults


def check_lists(readme, source, benchmarks, ctest=None, build=None):
    text = open(readme, encoding="utf-8").read()
    faults = []

    # Test prefixes, both ways: a row for every prefix a test has, a test
    # for every row.  The names come from the sources and, given a build
    # folder, from CTest too.
    cases = gtest_cases(source)
    names = test_names(source, cases)
    listed = set()
    if ctest and build:
        listed = ctest_names(ctest, build)
        if listed is None:
            faults.append("CTest lists no tests in %s" % build)
            listed = set()
        names |= listed
    rows = table(text, ["prefix", "tests of"])
    if rows is None:
        faults.append("README has no table of test prefixes")
        rows = []
    row_prefixes = {}
    for row in rows:
        for p in quoted(row[0]):
            row_prefixes[p] = row
    declared = declared_benchmarks(source)
    prefixes = test_prefixes(names, declared | set(benchmarks))
    faults += ["README has no row for the test prefix `%s` (of `%s`)" % (p, n)
               for p, n in sorted(prefixes.items()) if p not in row_prefixes]
    faults += ["README names the test prefix `%s`, which no test has" % p
               for p in sorted(row_prefixes) if p not in prefixes]
    # A row's folders (`runtime/core`; not test names, which hold a dot).
    for p, row in sorted(row_prefixes.items()):
        faults += ["README's row for the test prefix `%s`: `%s` is not in the tree" % (p, f)
                   for cell in row[1:] for f in quoted(cell)
                   if re.match(r"[a-z0-9_]+(/[a-z0-9_]+)*$", f)
                   and not os.path.isdir(os.path.join(source, f))]

    # Fuzz targets, both ways.
    if model_formats(source) is None:
        faults.append("formats3d/src/model_formats.cpp: kFormatNames is not one line of "
                      "extensions, so the model formats' fuzz targets are unknown")
    targets = fuzz_targets(source)
    faults += ["README does not name the fuzz target `%s`" % n
               for n in targets if "`%s`" % n not in text]
    faults += ["README names the fuzz target `%s`, which fuzz/CMakeLists.txt does not define" % n
               for n in sorted(set(re.findall(r"`(fuzz_[a-z0-9_]+)`", text)) - set(targets))]

    # Environment variables, both ways, in their own section's table.
    env = re.search(r"^## Environment variables\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    env_text = env.group(1) if env else ""
    read = environment(source)
    faults += ["README does not name the environment variable `%s`" % n
               for n in read if "`%s`" % n not in env_text]
    env_rows = table(env_text, ["variable", "effect"]) or []
    faults += ["README names the environment variable `%s`, which no program source reads" % v
               for row in env_rows for v in quoted(row[0]) if v not in read]

    # Benchmark programs, both ways: a row for every one the build defines
    # (some need optional libraries), and each row's program declared.
    faults += ["README does not name the benchmark %s" % b for b in sorted(set(benchmarks))
               if not re.search(r"[/`]%s`" % re.escape(b), text)]
    bench_rows = table(text, ["program", "measures"])
    if bench_rows is None:
        faults.append("README has no table of benchmark programs")
        bench_rows = []
    faults += ["README names the benchmark `%s`, which no vx_add_benchmark declares" % q
               for row in bench_rows for q in quoted(row[0])
               if q.rsplit("/", 1)[-1] not in declared]

    # The folders of the layout table and what the change table names.
    layout = table(text, ["folder", "what it holds"])
    if layout is None:
        faults.append("README has no layout table")
        layout = []
    folders = {f for row in layout for f in quoted(row[0])}
    faults += ["README's layout names `%s`, which is not in the tree" % f
               for f in sorted(folders) if not os.path.isdir(os.path.join(source, f))]
    # Every top folder has a row, or each folder in it has one
    # (`runtime/core` ...).  Hidden folders are tools' (.git, an editor's)
    # unless the layout names them.
    for top in sorted(os.listdir(source)):
        if top.startswith((".", "build")) or top in folders:
            continue
        if not os.path.isdir(os.path.join(source, top)):
            continue
        subs = sorted(d for d in os.listdir(os.path.join(source, top))
                      if os.path.isdir(os.path.join(source, top, d))
                      and not d.startswith((".", "__")))
        if not subs or not any("%s/%s" % (top, d) in folders for d in subs):
            faults.append("README's layout has no row for `%s`" % top)
        else:
            faults += ["README's layout has no row for `%s/%s`" % (top, d)
                       for d in subs if "%s/%s" % (top, d) not in folders]
    faults += check_change_table(text, source, cases, names)

    for f in faults:
        print(f)
    return 1 if faults else 0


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


PLANTED = {
    "alpha/src/table.cpp": 'const char* v = getenv("VEXIL_ALPHA");\n',
    "alpha/tests/alpha_test.cpp": "TEST(alpha_Table, Reads) {}\nTEST_P(alpha_core_Map, Fills) {}\n",
    "beta/tests/beta_test.cpp": "TEST_F(beta_Thing, Works) {}\n",
    "alpha/CMakeLists.txt": "vx_add_benchmark(alpha_bench SOURCES b.cpp)\n"
                            "add_test(NAME alpha_check.run COMMAND x)\n",
    "fuzz/CMakeLists.txt": "foreach(f one two)\n  vx_add_fuzzer(fuzz_alpha_${f} SOURCES x.cpp)\n"
                           "endforeach()\n"
                           "foreach(format ${vx_model_formats})\n"
                           "  vx_add_fuzzer(fuzz_models_${format} SOURCES y.cpp)\nendforeach()\n",
    "formats3d/src/model_formats.cpp": "// kFormatNames names the rows.\n"
                                       'constexpr std::string_view kFormatNames = "one two";\n',
    "fake_ctest": "#!/bin/sh\ncat <<'EOF'\n"
                  '{"tests": [{"name": "gamma.program.runs"}, {"name": "alpha_bench.smoke"},'
                  ' {"name": "Set/alpha_Table.Reads/0  # GetParam() = 0"},'
                  ' {"name": "delta_tests_NOT_BUILT"}]}\nEOF\n',
    "README.md": """# Planted

| folder | what it holds |
|---|---|
| `alpha` | present |
| `omega` | absent |
| `fuzz` | present |
| `formats3d` | present |

| prefix | tests of |
|---|---|
| `alpha_` | `alpha` |
| `ghost_` | `ghost` |
| `fuzz_` | `fuzz` |

Fuzz targets `fuzz_alpha_one`, `fuzz_alpha_gone` and `fuzz_models_one`.

| to add | change |
|---|---|
| a row | `alpha/src/table.cpp`, `table.cpp`, `alpha/src/part_<name>.cpp`, `alpha/src/<table|missing>.cpp`, `alpha_Table.Reads`, `getenv()`, `get...` |
| a stale row | `alpha/src/gone.cpp`, `alpha_Table.Writes`, `omega/x_<name>.cpp`, `readTable` |

| program | measures |
|---|---|
| `build/alpha/alpha_bench` | present |
| `build/alpha/gone_bench` | absent |

## Environment variables

| variable | effect |
|---|---|
| `VEXIL_GONE` | read by nothing |
""",
}

PLANTED_FAULTS = [
    "README has no row for the test prefix `alpha_core_` (of `alpha_core_Map`)",
    "README has no row for the test prefix `beta_` (of `beta_Thing`)",
    "README has no row for the test prefix `gamma_` (of `gamma`)",
    "README names the test prefix `ghost_`, which no test has",
    "README's row for the test prefix `ghost_`: `ghost` is not in the tree",
    "README does not name the fuzz target `fuzz_alpha_two`",
    "README does not name the fuzz target `fuzz_models_two`",
    "README names the fuzz target `fuzz_alpha_gone`, which fuzz/CMakeLists.txt does not define",
    "README does not name the environment variable `VEXIL_ALPHA`",
    "README names the environment variable `VEXIL_GONE`, which no program source reads",
    "README does not name the benchmark beta_bench",
    "README names the benchmark `build/alpha/gone_bench`, which no vx_add_benchmark declares",
    "README's layout names `omega`, which is not in the tree",
    "README's layout has no row for `beta`",
    "README's row for a row: `alpha/src/missing.cpp` is not in the tree",
    "README's row for a stale row: `alpha/src/gone.cpp` is not in the tree",
    "README's row for a stale row names the test `alpha_Table.Writes`, which does not exist",
    "README's row for a stale row: `omega` is not in the tree",
    "README's row for a stale row names `readTable`, which alpha/ does not hold",
]


def check_planted(work):
    shutil.rmtree(work, ignore_errors=True)
    for rel, content in PLANTED.items():
        path = os.path.join(work, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)
    ctest = os.path.join(work, "fake_ctest")
    os.chmod(ctest, 0o755)
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        rc = check_lists(os.path.join(work, "README.md"), work, ["alpha_bench", "beta_bench"],
                         ctest, work)
    found = out.getvalue().splitlines()
    extra = [f for f in found if f not in PLANTED_FAULTS]
    missed = [f for f in PLANTED_FAULTS if f not in found]
    for f in missed:
        print("missed: " + f)
    for f in extra:
        print("reported wrongly: " + f)
    if rc != 1 or extra or missed:
        return 1
    print("The planted README's %d faults were all caught, and nothing else" % len(found))
    return 0


def main(argv):
    if len(argv) >= 3 and argv[0] == "lists":
        rest = argv[3:]
        if rest[:1] == ["--ctest"] and len(rest) >= 3:
            return check_lists(argv[1], argv[2], rest[3:], rest[1], rest[2])
        return check_lists(argv[1], argv[2], rest)
    if len(argv) == 2 and argv[0] == "plant":
        return check_planted(argv[1])
    if len(argv) == 4 and argv[0] == "skip":
        return check_skips(argv[1], argv[2], argv[3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
