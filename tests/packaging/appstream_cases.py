#!/usr/bin/env python3
"""appstream_cases.py METAINFO DESKTOP_FOLDER DOCS: the AppStream metadata as built passes
appstreamcli's validation; it shows screenshots, each a picture of docs/ by its file name with
its true size; and every desktop entry of the package is a launchable of its own, and every
launchable an entry of the package. Prints each case; fails when any case fails."""
import pathlib
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

metainfo, desktop_folder, docs = (pathlib.Path(arg) for arg in sys.argv[1:4])
failures = 0


def check(name, ok, detail=""):
    global failures
    print(("ok    " if ok else "FAIL  ") + name + ("" if ok or not detail else ": " + detail))
    failures += 0 if ok else 1


validation = subprocess.run(["appstreamcli", "validate", "--no-net", str(metainfo)],
                            capture_output=True, text=True)
check("appstreamcli validate", validation.returncode == 0, validation.stdout + validation.stderr)

root = ET.parse(metainfo).getroot()
shots = root.findall("./screenshots/screenshot")
check("screenshots", len(shots) > 0)
check("one default screenshot", [s.get("type") for s in shots].count("default") == 1)
for shot in shots:
    for image in shot.findall("image"):
        name = image.text.rsplit("/", 1)[-1]
        picture = docs / name
        if not picture.is_file():
            check(name, False, "not in " + str(docs))
            continue
        width, height = struct.unpack(">II", picture.read_bytes()[16:24])
        check(name + " with its size", (image.get("width"), image.get("height")) ==
              (str(width), str(height)), f"{width}x{height}")
    check("a caption for " + (shot.findtext("image") or "?"), shot.find("caption") is not None)

launchables = {l.text for l in root.findall("launchable") if l.get("type") == "desktop-id"}
entries = {p.name for p in desktop_folder.glob("*.desktop")}
check("every desktop entry is a launchable", entries <= launchables, str(entries - launchables))
check("every launchable is a desktop entry", launchables <= entries, str(launchables - entries))

print(f"failures={failures}")
sys.exit(0 if failures == 0 else 1)
