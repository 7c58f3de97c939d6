#!/usr/bin/python3
"""Installs the build into a temporary prefix and starts the installed app
twice: with its engine, and with lib/libpelarim.so removed; then starts a copy
of the build tree's program and libraries without the engine. Each tree must
use only its own libraries, and without the engine the app must say so and
start up anyway.

Usage: installed_tree_test.py BUILD_DIR CMAKE_COMMAND
"""
import base64
import os
import shutil
import hashlib
import json
import signal
import sqlite3
import subprocess
import tarfile
import sys
import tempfile
import threading

BUILD, CMAKE = sys.argv[1], sys.argv[2]
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512]
# Written at the end of start-up when a damaged data file was kept aside; the
# test plants one so it knows when start-up is over without waiting on a clock.
STARTED = "[qv.storage] Kept unreadable data from "
ENGINE_FAILED = "[qv.engine] engine failed to load: "
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, flush=True)


def runpaths(path):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True).stdout
    return [line.split("[", 1)[1].rstrip("]") for line in out.splitlines() if "RUNPATH" in line or "RPATH" in line]


def loaded_engines(pid):
    with open(f"/proc/{pid}/maps") as maps:
        return sorted({line.split()[-1] for line in maps if line.rstrip().endswith("libpelarim.so")})


def plant_value(box_dir, box, key, raw):
    """Stores raw value text under key, as another program or an older build could."""
    db = sqlite3.connect(os.path.join(box_dir, box + ".sqlite"))
    db.execute("CREATE TABLE IF NOT EXISTS entries (key BLOB PRIMARY KEY NOT NULL, value TEXT NOT NULL)")
    db.execute("INSERT INTO entries (key, value) VALUES (?, ?)", (key.encode(), raw))
    db.commit()
    db.close()


def start_once(prefix, run_dir, value=None, read_line=None):
    """Starts the installed app; returns (stderr lines up to the end of start-up, engines mapped then).
    value: (box, key, raw text) stored before the start; read_line: a test of the line start-up writes
    when it has read that value, waited for after the end of start-up."""
    home = os.path.join(run_dir, "home")
    data = os.path.join(run_dir, "data")
    box_dir = os.path.join(data, "quorvanth")
    os.makedirs(box_dir, mode=0o700)
    os.chmod(run_dir, 0o700)  # it is also the runtime directory
    damaged = "settings" if value is None else next(b for b in ("transfers", "servers") if b != value[0])
    with open(os.path.join(box_dir, damaged + ".sqlite"), "w") as f:
        f.write("not a database\n")
    if value is not None:
        plant_value(box_dir, *value)
    env = {
        "PATH": "/usr/bin:/bin",
        "HOME": home,
        "XDG_DATA_HOME": data,
        "XDG_CONFIG_HOME": os.path.join(run_dir, "config"),
        "XDG_CACHE_HOME": os.path.join(run_dir, "cache"),
        "XDG_RUNTIME_DIR": run_dir,
        "QT_QPA_PLATFORM": "offscreen",
    }
    if "DBUS_SESSION_BUS_ADDRESS" in os.environ:
        env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    app = subprocess.Popen([os.path.join(prefix, "bin", "quorvanth")], env=env, cwd=run_dir,
                           stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    # A guard against a hang, not a synchronisation: start-up ends with the marker line.
    guard = threading.Timer(120, app.kill)
    guard.start()
    lines, engines = [], []
    started = False
    try:
        for line in app.stderr:
            lines.append(line.rstrip("\n"))
            if line.startswith(STARTED) and not started:
                started = True
                engines = loaded_engines(app.pid)
            if started and (read_line is None or any(read_line(l) for l in lines)):
                break
    finally:
        guard.cancel()
        if app.poll() is None:
            app.send_signal(signal.SIGTERM)
        app.wait()
    check(any(l.startswith(STARTED) for l in lines),
          "the installed app finished start-up (exit code %s): %s" % (app.returncode, "\n".join(lines[-20:])))
    if read_line is not None:
        check(any(read_line(l) for l in lines),
              "the app read the value and said so (exit code %s): %s" % (app.returncode, "\n".join(lines[-20:])))
    return lines, engines


# The nesting limit of the box reader (KeyValueBox::kMaxNesting).
DEPTH_LIMIT = 64
# Every value start-up reads, with the line it writes once it read a value it
# could not use (None: it reads such a value without a word).
STARTUP_READERS = [
    ("settings", "app_settings", "[qv.settings] Failed to parse saved settings"),
    ("settings", "window_bounds", None),
    # Read when the server list is first shown, which a start signed out never does.
    ("servers", "servers_list", None),
    ("known_hosts", "ssh:h:22", None),
    ("transfers", "transfers", None),
]


def deep_values_start(prefix, tmp):
    """Each start-up reader against values nested at the limit, one over and far over it, stored as
    JSON and inside a JSON text: the app starts every time, and what is too deep as JSON is kept
    aside as its raw text."""
    for box, key, read_line in STARTUP_READERS:
        for depth in (DEPTH_LIMIT, DEPTH_LIMIT + 1, 200000):
            for in_text in (False, True):
                nested = "[" * depth + "]" * depth
                raw = json.dumps(nested) if in_text else nested
                name = "%s-%s-%d-%s" % (box, key.replace(":", "_"), depth, "text" if in_text else "json")
                if not in_text and depth > DEPTH_LIMIT:
                    # Kept aside as its raw text by the box reader, said at the end of start-up.
                    said = lambda l, key=key: l.startswith(STARTED) and l.endswith(" aside as %s.unreadable" % key)
                elif read_line is not None:
                    said = lambda l, start=read_line: l.startswith(start)
                else:
                    said = None
                start_once(prefix, os.path.join(tmp, name), (box, key, raw), said)


def check_package(tmp, tree=None, version=None):
    """The update artefact holds the installed tree, and its description names it truly."""
    out = os.path.join(tmp, "package")
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "scripts",
                          "package-release")
    extra = ["--tree", tree, "--version", version] if tree else []
    # A release is signed; without a key nothing is packed.
    unsigned = subprocess.run([script, BUILD, "--out", out] + extra, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    check(unsigned.returncode != 0 and not os.path.exists(os.path.join(out, "stable.json")),
          "package: refused without a signing key")
    key = os.path.join(tmp, "release-key.pem")
    subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", key], check=True)
    subprocess.run([script, BUILD, "--out", out, "--signing-key", key] + extra, check=True,
                   stdout=subprocess.DEVNULL)
    description = json.load(open(os.path.join(out, "stable.json")))
    artefact = os.path.join(out, description["file"])
    data = open(artefact, "rb").read()
    check(description["sha256"] == hashlib.sha256(data).hexdigest(), "package: the checksum names the artefact")
    digest = os.path.join(tmp, "digest")
    signature = os.path.join(tmp, "signature")
    public = os.path.join(tmp, "public.pem")
    open(digest, "wb").write(hashlib.sha256(data).digest())
    open(signature, "wb").write(base64.b64decode(description["signature"]))
    subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-out", public], check=True)
    verified = subprocess.run(["openssl", "pkeyutl", "-verify", "-pubin", "-inkey", public, "-rawin", "-in", digest,
                               "-sigfile", signature], stdout=subprocess.DEVNULL)
    check(verified.returncode == 0, "package: the signature verifies for the key's public half")
    check(description["file_size"] == len(data), "package: the size names the artefact")
    check(description["file"] == "quorvanth-%s-linux.tar.xz" % description["version"], "package: the file name")
    with tarfile.open(artefact, "r:xz") as archive:
        names = set(archive.getnames())
        entries = archive.getmembers()
    for name in ("bin/quorvanth", "lib/libquorvanth_app.so", "share/quorvanth/install-marker"):
        check(name in names, "package holds " + name)
    check(all(not e.name.startswith("/") and ".." not in e.name.split("/") for e in entries),
          "package: only relative entries")
    check(all(e.uid == 0 and e.gid == 0 for e in entries), "package: no owners")


with tempfile.TemporaryDirectory() as tmp:
    prefix = os.path.join(tmp, "prefix")
    subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)

    program = os.path.join(prefix, "bin", "quorvanth")
    libraries = [os.path.join(prefix, "lib", name)
                 for name in ("libquorvanth_app.so", "libquorvanth_core.so", "libpelarim.so")]
    for path in [program] + libraries:
        check(os.path.isfile(path), "installed: " + path)
    # The updater recognises an installed tree by this marker; a build tree has none.
    check(os.path.isfile(os.path.join(prefix, "share", "quorvanth", "install-marker")), "installed: the marker")
    check(not os.path.exists(os.path.join(BUILD, "share", "quorvanth", "install-marker")), "no marker in the build tree")
    check_package(tmp)
    for path in [program] + libraries:
        if os.path.isfile(path):
            for entry in runpaths(path):
                for part in entry.split(":"):
                    check(part.startswith("$ORIGIN"), "%s: run path %r is not relative to the binary" % (path, entry))

    desktop = os.path.join(prefix, "share", "applications", "quorvanth.desktop")
    check(os.path.isfile(desktop), "installed: " + desktop)
    if os.path.isfile(desktop):
        entry = open(desktop).read().splitlines()
        check("[Desktop Entry]" in entry, "desktop entry header")
        check("Name=Quorvanth" in entry, "desktop entry name")
        check("Icon=quorvanth" in entry, "desktop entry icon")
        check('Exec="%s"' % program in entry, "desktop entry runs the installed program: %s" % entry)
        validate = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
        check(validate.returncode == 0, "desktop entry is valid: " + validate.stdout + validate.stderr)
    for size in ICON_SIZES:
        icon = os.path.join(prefix, "share", "icons", "hicolor", "%dx%d" % (size, size), "apps", "quorvanth.png")
        check(os.path.isfile(icon), "installed: " + icon)

    engine = os.path.join(prefix, "lib", "libpelarim.so")
    lines, engines = start_once(prefix, os.path.join(tmp, "with-engine"))
    check(not any(l.startswith(ENGINE_FAILED) for l in lines), "the engine loads: %s" % lines)
    check(engines == [os.path.realpath(engine)], "the tree's own engine is mapped, and only it: %s" % engines)

    deep_values_start(prefix, tmp)

    os.remove(engine)
    lines, engines = start_once(prefix, os.path.join(tmp, "without-engine"))
    check(any(l.startswith(ENGINE_FAILED) for l in lines), "no engine: the app says so: %s" % lines)
    check(engines == [], "no engine of another tree is loaded: %s" % engines)

    # A copy of the build tree's program and libraries, without the engine, must
    # not reach back into the build tree for one.
    copy = os.path.join(tmp, "copy")
    os.makedirs(os.path.join(copy, "bin"))
    os.makedirs(os.path.join(copy, "lib"))
    shutil.copy2(os.path.join(BUILD, "bin", "quorvanth"), os.path.join(copy, "bin"))
    for name in ("libquorvanth_app.so", "libquorvanth_core.so"):
        shutil.copy2(os.path.join(BUILD, "lib", name), os.path.join(copy, "lib"))
    lines, engines = start_once(copy, os.path.join(tmp, "copy-run"))
    check(any(l.startswith(ENGINE_FAILED) for l in lines), "copied tree without engine: the app says so: %s" % lines)
    check(engines == [], "copied tree: no engine of the build tree is loaded: %s" % engines)

print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
