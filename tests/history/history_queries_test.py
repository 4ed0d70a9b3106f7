#!/usr/bin/env python3
"""kmaflash history's filters, --long, --csv, --summary and --report over the query records
(history_seed): in a SQLite file, and on the PostgreSQL server the fixture started when
KMA_TEST_PG_INFO names one. Each case prints "ok" or "FAIL"; the last line is failures=N.

usage: history_queries_test.py KMAFLASH HISTORY_SEED
"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile
import unicodedata

kmaflash, seed = sys.argv[1], sys.argv[2]
failures = 0
work = tempfile.TemporaryDirectory(prefix="kma-history-queries-")
env = dict(os.environ, XDG_STATE_HOME=os.path.join(work.name, "state"), TZ="UTC")
env.pop("KMA_HISTORY", None)


def check(name, ok, detail=""):
    global failures
    if ok:
        print("ok    " + name)
    else:
        failures += 1
        print("FAIL  " + name + (": " + detail if detail else ""))


def run(*args):
    result = subprocess.run([kmaflash, "history", *args], env=env, capture_output=True)
    return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode("utf-8")


def columns(line):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)


def runs(store, *args):
    status, out, err = run("--history", store, "--json", *args)
    if status != 0:
        raise RuntimeError(f"--json {args}: exit {status}: {err}")
    return json.loads(out)["runs"]


def cases(store, label):
    every = runs(store)
    check(f"{label}: every record is listed", len(every) == 12, str(len(every)))
    by_end = lambda end: [r for r in every if r["end"] == end]
    filters = [
        (["--end", "failed"], by_end("failed")),
        (["--end", "interrupted"], by_end("interrupted")),
        (["--end", "done", "--limit", "2"], by_end("done")[:2]),
        (["--limit", "3"], every[:3]),
        (["--program", "kmaflash download"], [r for r in every if r["program"] == "kmaflash download"]),
        (["--chip", "0x73"], [r for r in every if r["chipCode"] == "0x73"]),
        (["--chip", "241"], [r for r in every if r["chipCode"] == "0xF1"]),
        (["--station", "line-2"], [r for r in every if r["station"] == "line-2"]),
        (["--lot", "LOT-0"], [r for r in every if r["lot"] == "LOT-0"]),
        (["--device", "sdc"], [r for r in every if "sdc" in r["device"]]),
        (["--device", "A2"], [r for r in every if r["portLabel"] == "A2"]),
        (["--since", every[5]["started"]], every[:6]),
        (["--until", every[5]["started"]], every[6:]),
        (["--station", "line-1", "--end", "failed"], []),
    ]
    for args, expected in filters:
        got = runs(store, *args)
        check(f"{label}: {' '.join(args)}", [r["id"] for r in got] == [r["id"] for r in expected],
              f"{len(got)} runs, want {len(expected)}")

    status, out, _ = run("--history", store)
    lines = out.splitlines()
    check(f"{label}: one line a record and a tally", status == 0 and len(lines) == 13
          and lines[-1].startswith("12 runs: 6 done, 6 failed"), out)
    widest = max(columns(line) for line in lines[:-1])
    check(f"{label}: every line fits 100 columns", widest <= 100, f"{widest} columns")
    check(f"{label}: a line has the end, chip, label and message",
          "failed" in lines[0] and "0xF1" in lines[0] and "A4" in lines[0]
          and "Read back error" in lines[0], lines[0])

    status, out, _ = run("--history", store, "--long", "--limit", "1")
    first = every[0]
    missing = [first[k] for k in ("id", "program", "host", "serial", "station", "operator", "lot",
                                  "programVersion", "portPath", "portLabel", "recipeDigest",
                                  "message") if first[k] not in out]
    check(f"{label}: --long shows every field", status == 0 and not missing, str(missing))

    status, out, _ = run("--history", store, "--csv")
    rows = list(csv.DictReader(io.StringIO(out, newline="")))
    # A header and a row a record, each ended by CRLF (a line end inside a quoted field is the
    # record's own).
    check(f"{label}: --csv ends its rows with CRLF", status == 0 and out.endswith("\r\n")
          and out.count("\r\n") == len(every) + 1, repr(out[-40:]))
    same = len(rows) == len(every)
    for row, record in zip(rows, every):
        flat = {}
        for key, value in record.items():
            if isinstance(value, dict):
                flat.update({f"{key}.{k}": v for k, v in value.items()})
            else:
                flat[key] = value
        if list(row.keys()) != list(flat.keys()):
            same = False
            print("      header", list(row.keys()), "json", list(flat.keys()))
            break
        for key, value in flat.items():
            cell = row[key]
            if isinstance(value, str):
                equal = cell == value
            elif isinstance(value, (list, bool)):
                equal = json.loads(cell) == value
            else:
                equal = float(cell) == value
            if not equal:
                same = False
                print(f"      {key}: csv {cell!r}, json {value!r}")
    check(f"{label}: --csv read back is --json", same)
    status, out, _ = run("--history", store, "--csv", "--end", "interrupted")
    check(f"{label}: --csv takes the filters", status == 0 and len(out.splitlines()) == 2, out)

    status, out, _ = run("--history", store, "--summary", "--json")
    summary = json.loads(out)
    failed = by_end("failed")
    causes = {}
    for r in failed:
        causes[r["message"]] = causes.get(r["message"], 0) + 1
    check(f"{label}: --summary --json counts the runs",
          (summary["runs"], summary["done"], summary["failed"], summary["interrupted"]) == (12, 6, 5, 1)
          and round(summary["yield"], 1) == 50.0, out)
    check(f"{label}: --summary ranks the causes",
          [(c["message"], c["count"]) for c in summary["causes"]]
          == sorted(causes.items(), key=lambda kv: (-kv[1], kv[0])), out)
    check(f"{label}: --summary per day, station and chip",
          [p["period"] for p in summary["periods"]] == ["2025-12-06", "2025-12-07", "2025-12-08"]
          and [s["station"] for s in summary["stations"]] == ["line-1", "line-2"]
          and [c["chipCode"] for c in summary["chips"]] == ["0x73", "0xF1"], out)
    status, out, _ = run("--history", store, "--summary", "--json", "--by", "hour", "--end", "done")
    hours = json.loads(out)
    check(f"{label}: --summary --by hour with a filter",
          hours["runs"] == 6 and hours["failed"] == 0 and len(hours["periods"]) == 6
          and hours["periods"][0]["period"] == "2025-12-06 05:00", out)
    status, out, _ = run("--history", store, "--summary")
    check(f"{label}: --summary as text",
          status == 0 and out.startswith("12 runs: 6 done, 5 failed, 1 interrupted; yield 50.0%")
          and "\nday " in out and "\nstation " in out and "\nchip " in out
          and "failure causes\n        3  写入失败\n        2  Read back error" in out, out)

    report = os.path.join(work.name, label + ".html")
    status, out, _ = run("--history", store, "--report", report, "--since", "2025-12-07")
    with open(report, encoding="utf-8") as page:
        html = page.read()
    check(f"{label}: --report writes one page that fetches nothing",
          status == 0 and html.count("<svg class=\"chart\"") == 5 and "src=" not in html
          and "href=" not in html and "Runs since 2025-12-07" in html, out)
    status, out, _ = run("--history", store, "--report", report, "--json", "--end", "done")
    check(f"{label}: --report --json says what it wrote",
          status == 0 and json.loads(out) == {"report": report, "runs": 6}, out)
    return summary


plain = os.path.join(work.name, "history.db")
subprocess.run([seed, plain], check=True)
file_summary = cases(plain, "file")

# A device string that is not UTF-8 (a file written by hand, or by another program): CSV shows
# it as --json does, with U+FFFD in place of the bytes, and stays UTF-8.
import shutil
import sqlite3
odd = os.path.join(work.name, "odd.db")
shutil.copy(plain, odd)
with sqlite3.connect(odd) as db:
    db.execute("UPDATE runs SET device = CAST(x'73696d3afffe' AS TEXT) WHERE id = ?",
               ("%032x" % (0xC0DE00 + 8),))
status, out, _ = run("--history", odd, "--csv", "--device", "sim:")
raw = subprocess.run([kmaflash, "history", "--history", odd, "--csv"], env=env,
                     capture_output=True).stdout
try:
    raw.decode("utf-8")
    utf8 = True
except UnicodeDecodeError:
    utf8 = False
listed = runs(odd)
odd_row = [r for r in csv.DictReader(io.StringIO(raw.decode("utf-8", "replace"), newline=""))
           if r["id"] == "%032x" % (0xC0DE00 + 8)]
check("CSV of a device string that is not UTF-8 is UTF-8 and equals --json", utf8 and odd_row
      and odd_row[0]["device"] == [r for r in listed if r["id"] == odd_row[0]["id"]][0]["device"]
      and "\ufffd" in odd_row[0]["device"], repr(odd_row[0]["device"] if odd_row else None))

# The report replaces only a plain file of the user's: never a device, a pipe or a folder. A
# link of the user's own is followed as every output follows it: the page goes to its file.
target = os.path.join(work.name, "kept.html")
with open(target, "w") as f:
    f.write("kept")
link = os.path.join(work.name, "link.html")
os.symlink(target, link)
fifo = os.path.join(work.name, "fifo.html")
os.mkfifo(fifo)
for path in ("/dev/null", fifo, work.name):
    status, out, err = run("--history", plain, "--report", path)
    check("no report over " + os.path.basename(path), status == 1 and "plain file" in err,
          f"exit {status}: {err}")
status, out, err = run("--history", plain, "--report", link)
with open(target) as f:
    check("a report through the user's own link goes to its file, the link kept",
          status == 0 and f.read().startswith("<!DOCTYPE") and os.path.islink(link),
          f"exit {status}: {err}")
import stat
check("/dev/null is still a device", stat.S_ISCHR(os.stat("/dev/null").st_mode))

usage = [
    (["--end", "finished"], "finished not in"),
    (["--chip", "0x100"], "expected a device code"),
    (["--chip", "seventy"], "expected a device code"),
    (["--until", "tomorrow"], "--until tomorrow: expected a date"),
    (["--limit", "0"], "--limit"),
    (["--by", "week", "--summary"], "week not in"),
    (["--csv", "--json"], "excludes"),
    (["--csv", "--summary"], "excludes"),
    (["--limit", "5", "--summary"], "excludes"),
    (["--long", "--json"], "excludes"),
]
for args, message in usage:
    status, out, err = run("--history", plain, *args)
    check("refused: " + " ".join(args), status == 2 and message in err, f"exit {status}: {err}")

info = os.environ.get("KMA_TEST_PG_INFO")
if info:
    with open(info) as f:
        f.readline()
        url = f.readline().strip()
    # A database of this test's own on the fixture's server.
    database = "kma_queries_%d" % os.getpid()
    subprocess.run(["psql", "-q", url, "-c", f"CREATE DATABASE {database}"], check=True)
    own = url.rsplit("/", 1)[0] + "/" + database if "?" not in url else None
    if own is None:
        base, query = url.split("?", 1)
        own = base.rsplit("/", 1)[0] + "/" + database + "?" + query
    try:
        subprocess.run([seed, own], check=True)
        server_summary = cases(own, "server")
        file_summary.pop("store")
        server_summary.pop("store")
        check("the server's summary is the file's", server_summary == file_summary)
    finally:
        subprocess.run(["psql", "-q", url, "-c", f"DROP DATABASE {database}"])
else:
    print("skip  the server cases: KMA_TEST_PG_INFO names no server")

print(f"failures={failures}")
sys.exit(1 if failures else 0)
