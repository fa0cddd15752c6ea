#!/usr/bin/python3
"""Checks that a fresh Debian 12 machine would have everything the build and the tests used.

A machine that already has a package hides a missing install step, so after every test build this
looks at what was really used and asks whether scripts/install-deps.sh would bring it: the system
headers in the build's Ninja dependency log, and the programs, libraries and Python modules the
tests start. Each must belong to a package that install-deps.sh lists or that a listed package
depends on (Depends and Pre-Depends, as apt follows them without recommendations). install-deps.sh
has two lists: the browser's (./run.sh) and the tests' (--tests, everything). A header that the
browser's own code includes (every object outside tests/) must come from the browser's list; the
rest from the tests' list. Exits 1 naming each package that is not brought, 2 when the check itself
cannot run.

usage: scripts/check-deps.py [BUILD_DIR]   (default build/test)
"""
import os
import shutil
import subprocess
import sys

# What the tests, the fuzz script and the benchmarks start, by name on PATH.
PROGRAMS = [
    "sh", "openssl", "sqlite3", "strings", "gnutls-serv", "microsocks", "xvfb-run", "Xvfb", "xauth",
    "gnome-keyring-daemon", "dbus-run-session", "npm", "clang++-16", "sha256sum", "curl", "zbarimg", "setpriv",
    "setsid", "dbus-daemon",
]
# Files the tests load by path.
FILES = [
    "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so",
    "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so",
]
# Modules the tests' Python scripts import, in /usr/bin/python3.
PYTHON = "/usr/bin/python3"
PYTHON_MODULES = ["cryptography", "plistlib", "html.parser", "json"]

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def fail(message, code=2):
    print("check-deps: " + message, file=sys.stderr)
    sys.exit(code)


def run(arguments, **options):
    return subprocess.run(arguments, capture_output=True, text=True, **options)


def listed_packages(tests):
    """The browser's list, or with `tests` the whole list the tests install."""
    arguments = ["bash", os.path.join(SOURCE_DIR, "scripts", "install-deps.sh"), "--list"]
    if tests:
        arguments.append("--tests")
    result = run(arguments)
    if result.returncode != 0 or not result.stdout.split():
        fail("cannot read the package list of scripts/install-deps.sh: " + result.stderr.strip())
    return result.stdout.split()


def installed_packages():
    """name -> (provides, dependency groups) for every installed package; a group is a list of
    alternatives, each a package or virtual package name."""
    result = run(["dpkg-query", "-W", "-f",
                  "${db:Status-Abbrev}\t${Package}\t${Provides}\t${Pre-Depends}, ${Depends}\n"])
    if result.returncode != 0:
        fail("dpkg-query failed: " + result.stderr.strip())
    packages = {}
    for line in result.stdout.splitlines():
        fields = line.split("\t")
        if len(fields) != 4 or not fields[0].startswith("ii"):
            continue
        name, provides, depends = fields[1], fields[2], fields[3]
        groups = []
        for group in depends.split(","):
            alternatives = [bare_name(item) for item in group.split("|") if item.strip()]
            if alternatives:
                groups.append(alternatives)
        packages[name] = ([bare_name(item) for item in provides.split(",") if item.strip()], groups)
    return packages


def bare_name(item):
    """"libc6 (>= 2.34)" or "python3:any" -> the package name alone."""
    return item.strip().split(" ")[0].split(":")[0]


def resolver(packages):
    """name -> the installed packages that satisfy it: itself, or those that provide it."""
    providers = {}
    for name, (provides, _) in packages.items():
        for virtual in provides:
            providers.setdefault(virtual, []).append(name)

    def resolve(name):
        if name in packages:
            return [name]
        return providers.get(name, [])
    return resolve


def essential_packages():
    """Debian's essential packages: on every machine, never listed."""
    result = run(["dpkg-query", "-W", "-f", "${db:Status-Abbrev}\t${Package}\t${Essential}\n"])
    return [fields[1] for fields in (line.split("\t") for line in result.stdout.splitlines())
            if len(fields) == 3 and fields[0].startswith("ii") and fields[2] == "yes"]


def closure(roots, packages, resolve):
    """Every package that installing `roots` brings, taking for each dependency the first
    alternative that is installed here (apt's choice on a fresh machine)."""
    brought = set()
    pending = list(roots)
    while pending:
        name = pending.pop()
        if name in brought:
            continue
        brought.add(name)
        for alternatives in packages.get(name, ([], []))[1]:
            for alternative in alternatives:
                chosen = resolve(alternative)
                if chosen:
                    pending.extend(chosen)
                    break
    return brought


def owners(paths):
    """path -> owning package names, for the paths some package owns."""
    found = {}
    paths = sorted(set(paths))
    for start in range(0, len(paths), 500):
        result = run(["dpkg", "-S"] + paths[start:start + 500])
        for line in result.stdout.splitlines():
            if line.startswith("diversion by "):
                continue
            packages, _, path = line.partition(": ")
            if path:
                found.setdefault(path, set()).update(bare_name(p) for p in packages.split(", "))
    return found


def spellings(path):
    """`path`, its resolved form (alternatives, symbolic links) and, for each, the form without
    /usr that packages from before the merged /usr record (/bin/sh for /usr/bin/sh)."""
    forms = []
    for candidate in (path, os.path.realpath(path)):
        forms.append(candidate)
        for folder in ("/usr/bin/", "/usr/sbin/", "/usr/lib/"):
            if candidate.startswith(folder):
                forms.append(candidate[len("/usr"):])
    return forms


def owned(path, table):
    """The owners of `path` under any of its spellings."""
    for candidate in spellings(path):
        if candidate in table:
            return table[candidate]
    return set()


def used_headers(build_dir):
    """(every system header the build used, those that the browser's own objects used): an
    object of the tests is one under tests/ in the build folder."""
    result = run(["ninja", "-C", build_dir, "-t", "deps"])
    if result.returncode != 0:
        fail("ninja -t deps failed in " + build_dir + ": " + result.stderr.strip())
    headers, browser = set(), set()
    in_browser = False
    for line in result.stdout.splitlines():
        if not line.startswith(" "):
            if line.strip():
                in_browser = not line.startswith("tests/")
            continue
        header = line.strip()
        if header.startswith("/usr/"):
            headers.add(header)
            if in_browser:
                browser.add(header)
    if not headers:
        fail("no dependency records in " + build_dir + " (build it first)")
    return headers, browser


def used_runtime_files():
    """What the tests start: each program found on PATH, each file, each Python module; a missing
    one is reported by name."""
    files, missing = {}, []
    for program in PROGRAMS:
        path = shutil.which(program)
        if path:
            files[path] = "program " + program
        else:
            missing.append("program " + program)
    for path in FILES:
        if os.path.exists(path):
            files[path] = "file " + path
        else:
            missing.append("file " + path)
    for module in PYTHON_MODULES:
        if not os.path.exists(PYTHON):
            missing.append("python module " + module + " (no " + PYTHON + ")")
            continue
        result = run([PYTHON, "-c", "import importlib.util, sys; print(importlib.util.find_spec(sys.argv[1]).origin)",
                      module])
        if result.returncode == 0 and result.stdout.strip():
            files[result.stdout.strip()] = "python module " + module
        else:
            missing.append("python module " + module)
    return files, missing


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE_DIR, "build", "test")
    packages = installed_packages()
    resolve = resolver(packages)
    listed = listed_packages(tests=True)
    browser_listed = listed_packages(tests=False)
    # A listed name may be satisfied by a package that provides it (npm by another Node.js build).
    not_installed = [name for name in listed if not resolve(name)]
    essential = essential_packages()

    def brought_by(names):
        return closure([package for name in names + essential for package in resolve(name)], packages, resolve)
    brought = brought_by(listed)
    browser_brought = brought_by(browser_listed)

    headers, browser_headers = used_headers(build_dir)
    runtime, missing = used_runtime_files()
    table = owners([form for path in list(headers) + list(runtime) for form in spellings(path)])

    gaps = {}  # package -> an example of what needed it
    unowned = []
    for path, what in [(h, "header " + h) for h in sorted(headers)] + sorted(runtime.items()):
        found = owned(path, table)
        if not found:
            unowned.append(what)
        elif not found & brought:
            for package in sorted(found):
                gaps.setdefault(package, what)
        elif path in browser_headers and not found & browser_brought:
            for package in sorted(found):
                gaps.setdefault(package, what + ", by the browser: install-deps.sh lists it for the tests only")

    problems = []
    for name in not_installed:
        problems.append(f"  {name}   (listed in install-deps.sh but not installed: run scripts/install-deps.sh --tests)")
    for package, what in sorted(gaps.items()):
        problems.append(f"  {package}   (needed for {what})")
    for what in missing:
        problems.append(f"  {what}   is missing: scripts/install-deps.sh must install the package that has it")
    for what in unowned:
        problems.append(f"  {what}   belongs to no Debian package (installed by hand?)")
    if problems:
        print("check-deps: the build or the tests use what scripts/install-deps.sh does not bring:", file=sys.stderr)
        print("\n".join(problems), file=sys.stderr)
        sys.exit(1)
    print(f"check-deps: every header ({len(headers)}), program, library and Python module the build and tests use "
          f"comes from the {len(listed)} packages install-deps.sh lists or their dependencies, and every header "
          f"of the browser's own code ({len(browser_headers)}) from the {len(browser_listed)} of the browser's list")


if __name__ == "__main__":
    main()
