#!/usr/bin/env python3
"""Times the tools on the fixtures of gen_fixtures.py and prints the table.

Every row runs once first as a check (exit status 0, the tool's closing text,
the RAW output equal byte for byte to the expected image, the check's status
marks and conflict pairs as the generator planned them), under /usr/bin/time
for its peak resident memory; then the rows of one group run in turn, N
rounds, so that each group is measured side by side in one sitting. Wall time
is the median of the rounds. Each run writes its output anew: the file is
removed before the run (untimed), so no run pays for truncating the last one.

Usage: measure.py --work DIR --tervik PATH --durnel PATH [--runs N] [--strace] [--only TEXT]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

MiB = 1 << 20
PER_ITEM = 64          # bytes allowed per block and per record ("a few tens")


class Row:
    def __init__(self, name, argv, cwd, output=None, floor=False, check=None, ratio_max=None,
                 ahead_of=None, ahead_factor=1.0, mem_max=None, mem_text="", digest=None,
                 stdout_file=None, within=None, status=0, old_argv=None,
                 not_slower_than_old=False, seconds_max=None):
        self.name, self.argv, self.cwd = name, argv, cwd
        self.output = os.path.join(cwd, output) if output else None
        # Standard output into this file (removed before each run) instead of /dev/null.
        self.stdout_file = os.path.join(cwd, stdout_file) if stdout_file else None
        self.floor, self.check = floor, check
        self.ratio_max, self.ahead_of, self.ahead_factor = ratio_max, ahead_of, ahead_factor
        self.mem_max, self.mem_text = mem_max, mem_text
        self.digest = digest  # makes a fresh output counter for the check run
        # (row name, factor): this row's median at most factor times that row's,
        # and its peak memory of the same order (at most 2 x that row's + 8 MiB).
        self.within = within
        self.status = status  # the exit status of a good run
        self.times, self.rss, self.error = [], None, None
        self.report = None  # bytes of output of the check run
        # The same run of the old commit's tervik (OLD=<rev> bench/run.sh),
        # timed in the same rounds; its output must be the same set of lines
        # (for a JSON report, the same summary object).
        self.old = None
        if old_argv:
            self.old = Row(name + " (old)", old_argv, cwd, check=check, digest=digest,
                           status=status)
        self.not_slower_than_old = not_slower_than_old
        self.seconds_max = seconds_max  # the median at most this many seconds

    def clear_output(self):
        for path in (self.output, self.stdout_file):
            if path and os.path.exists(path):
                os.remove(path)

    def median(self):
        return statistics.median(self.times) if self.times else None


TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


def run_timed(argv, cwd, stdout_file=None):
    """Runs argv with stdin on /dev/null and stdout on /dev/null or into
    stdout_file; gives (seconds, exit status)."""
    out = open(stdout_file, "wb") if stdout_file else subprocess.DEVNULL
    try:
        t0 = time.perf_counter()
        rc = subprocess.call(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                             stdout=out, stderr=subprocess.DEVNULL)
        return time.perf_counter() - t0, rc
    finally:
        if stdout_file:
            out.close()


def run_checked(argv, cwd, scratch, digest=None, stdout_file=None):
    """Runs argv once with its output captured, under /usr/bin/time when it
    is there (the peak RSS of a child that this Python process started itself
    would count the Python process from before the exec); gives (exit status,
    peak RSS in bytes or None, stdout bytes). With digest, the output is fed
    to digest.feed piece by piece instead of being kept, and the third value
    is digest. With stdout_file, the output goes into that file and is fed
    to digest (or read back) from there once the run has ended."""
    rss_file = os.path.join(scratch, "rss.txt")
    wrap = [TIME, "-f", "%M", "-o", rss_file] if TIME else []
    if stdout_file:
        with open(stdout_file, "wb") as f:
            rc = subprocess.call(wrap + argv, cwd=cwd, stdin=subprocess.DEVNULL,
                                 stdout=f, stderr=subprocess.DEVNULL)
        with open(stdout_file, "rb") as f:
            if digest is None:
                out = f.read()
            else:
                for piece in iter(lambda: f.read(1 << 20), b""):
                    digest.feed(piece)
                out = digest
    elif digest is None:
        p = subprocess.run(wrap + argv, cwd=cwd, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        rc, out = p.returncode, p.stdout
    else:
        p = subprocess.Popen(wrap + argv, cwd=cwd, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        for piece in iter(lambda: p.stdout.read(1 << 20), b""):
            digest.feed(piece)
        rc, out = p.wait(), digest
    rss = None
    if TIME:
        with open(rss_file) as f:
            rss = int(f.read().split()[-1]) * 1024
    return rc, rss, out


def same_file(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def convert_check(work, case, produced, marker):
    def check(rc, out):
        if rc != 0:
            return "exit status %d" % rc
        if marker is not None and marker not in out:
            return "no %r in the output" % marker.decode()
        if not same_file(os.path.join(work, produced), os.path.join(work, case + ".img")):
            return "%s differs from the expected image" % produced
        return None
    return check


def read_expect(path):
    facts = {}
    with open(path) as f:
        for line in f:
            key, value = line.rsplit(" ", 1)
            facts[key] = int(value)
    return facts


def patch_check(expect, full=False):
    def check(rc, out):
        if rc != 0:
            return "exit status %d" % rc
        text = out.decode("latin-1")
        if "TASK DONE." not in text:
            return "no 'TASK DONE.' in the output"
        problems = []
        if "Patches: %d\r\n" % expect["files"] not in text:
            problems.append("patch count line missing")
        lines = text.split("\r\n")
        got = {"set": sum(1 for l in lines if l.startswith("[ +] ")),
               "not-set": sum(1 for l in lines if l.startswith("[ -] ")),
               "not-found": sum(1 for l in lines if l.startswith("[ ?] "))}
        for k, v in got.items():
            if v != expect[k]:
                problems.append("%s %d, expected %d" % (k, v, expect[k]))
        tail = text[text.find("\r\nPatch conflicts:"):]
        pairs = sum(1 for l in tail.split("\r\n") if l == "-----")
        if pairs != expect["pairs"]:
            problems.append("%d conflict pairs, expected %d" % (pairs, expect["pairs"]))
        if full and "details" in expect:
            details = tail.count("\r\n              [2] ")
            if details != expect["details"]:
                problems.append("%d detail lines, expected %d" % (details, expect["details"]))
        return "; ".join(problems) or None
    return check


def canonical(out):
    """A check's output as a sorted list of items that does not depend on the
    order in which the patches were loaded (the old commit lists a folder in
    another order): every line before and after the conflict report, and per
    conflicting pair its two names and its details, each detail with its two
    sides, all sorted."""
    text = out.decode("latin-1")
    start = text.find("\r\nPatch conflicts:")
    end = text.find("\r\nPatches: ", start)
    if start < 0 or end < 0:
        return sorted(text.split("\r\n"))
    items = text[:start].split("\r\n") + text[end:].split("\r\n")
    blocks = text[start:end].split("\r\n-----\r\n")
    items.append(blocks[0])
    for block in blocks[1:]:
        lines = block.split("\r\n")
        names = tuple(sorted(l[4:] if l.startswith("[") else l for l in lines[:2]))
        details = []
        for k in range(2, len(lines) - 1, 2):
            address, first = lines[k].strip().split(": [1] ", 1)
            second = lines[k + 1].strip()[4:]
            details.append((address,) + tuple(sorted((first, first if second == "same"
                                                      else second))))
        items.append(repr((names, sorted(details))))
    return sorted(items)


def json_summary_check(expect, status):
    """The JSON Lines report of a check: exit status, one summary last whose
    counts are those planned."""
    def check(rc, out):
        if rc != status:
            return "exit status %d, expected %d" % (rc, status)
        last = out.finish()
        if last.get("type") != "summary":
            return "the last object is not summary"
        problems = []
        for key, field in (("files", "patches"), ("set", "set"), ("not-set", "not_set"),
                           ("not-found", "not_found"), ("pairs", "conflicts")):
            if key in expect and last.get(field) != expect[key]:
                problems.append("%s %s, expected %d" % (field, last.get(field), expect[key]))
        return "; ".join(problems) or None
    return check


class LastObject:
    """Keeps the last line of output fed piece by piece, parsed as JSON."""

    def __init__(self):
        self.tail = b""

    def feed(self, piece):
        self.tail = (self.tail + piece)[-(1 << 16):]

    def finish(self):
        import json
        lines = self.tail.rstrip(b"\n").split(b"\n")
        try:
            return json.loads(lines[-1])
        except ValueError:
            return {}


def fmt_mib(n):
    return "n/a" if n is None else "%.1f" % (n / MiB)


def build_groups(a):
    work = os.path.abspath(a.work)
    tervik, durnel = os.path.abspath(a.tervik), os.path.abspath(a.durnel)
    objcopy = shutil.which("objcopy")
    groups = []
    blocks = {"fw32": 512, "gappy": 20000, "first16": 257}
    for case, title in (("fw32", "32 MiB, 64 KiB blocks"),
                        ("gappy", "20,000 blocks of 256 B, 256 B gaps"),
                        ("first16", "16 B first block, then 16 MiB")):
        ssw = case + ".ssw"
        size_in = os.path.getsize(os.path.join(work, ssw))
        t_mem = 32 * MiB + PER_ITEM * blocks[case]
        d_mem = size_in + 32 * MiB + 8 * MiB
        rows = [Row("%s cp (floor)" % case, ["cp", case + ".img", case + ".cp.bin"], work,
                    output=case + ".cp.bin", floor=True)]
        rows.append(Row("%s durnel" % case, [durnel, ssw], work, output=case + ".raw",
                        check=convert_check(work, case, case + ".raw", b"bytes has been writen"),
                        ratio_max=1.5 if case == "fw32" else None,
                        ahead_of="objcopy" if case == "fw32" else None,
                        mem_max=d_mem, mem_text="<=%s (in+img+8)" % fmt_mib(d_mem)))
        ratio = {"fw32": 1.5, "gappy": 10.0, "first16": 1.5}[case]
        rows.append(Row("%s tervik -c" % case, [tervik, "-c", ssw], work, output=case + ".raw",
                        check=convert_check(work, case, case + ".raw", b"TASK DONE."),
                        ratio_max=ratio,
                        ahead_of="objcopy" if case in ("fw32", "gappy") else None,
                        ahead_factor=10.0 if case == "gappy" else 1.0,
                        mem_max=t_mem, mem_text="<=%s" % fmt_mib(t_mem)))
        if objcopy:
            rows.append(Row("%s objcopy" % case,
                            [objcopy, "-O", "binary", "--gap-fill=0xff", case + ".elf",
                             case + ".objcopy.bin"], work, output=case + ".objcopy.bin",
                            check=convert_check(work, case, case + ".objcopy.bin", None)))
        groups.append(("conversion: " + title, rows))
    old = os.path.abspath(a.old_tervik) if a.old_tervik else None
    for files in (300, 1000):
        folder = "p%d" % files
        expect = read_expect(os.path.join(work, folder + ".expect"))
        t_mem = 32 * MiB + PER_ITEM * (512 + expect["records"])
        rows = check_rows(work, folder, tervik, old, ([], ["-f"]), "check %d" % files,
                          ratio_max=10.0, mem_max=t_mem)
        if files == 1000:
            # The report for programs: every record of every patch with -f.
            status = 1 if expect["not-found"] or expect["pairs"] else 0
            link = os.path.join(work, folder, "tervik")
            old_link = old and os.path.join(work, folder, "tervik-old")
            rows.append(Row("check %d --json -f" % files,
                            [link, "--json", "-f", os.path.join(work, "fw32.ssw")],
                            os.path.join(work, folder),
                            check=json_summary_check(expect, status), digest=LastObject,
                            within=("check %d tervik -f" % files, 1.5), status=status,
                            old_argv=old_link and [old_link, "--json", "-f",
                                                   os.path.join(work, "fw32.ssw")]))
        groups.append(("check of %d patch files, 300 records each, against fw32" % files, rows))
    groups.extend(conflict_groups(work, tervik, old))
    groups.append(million_group(work, tervik))
    groups.extend(memory_shape_groups(work, tervik, old))
    groups.extend(apply_groups(work, tervik))
    groups.extend(make_patch_groups(work, tervik))
    groups.extend(warning_groups(work, tervik))
    groups.extend(alt_pair_groups(work, tervik))
    return groups


def link_into(folder, binary, name):
    """Links (or copies) binary into folder as name: folder mode checks the
    folder of the executable itself."""
    link = os.path.join(folder, name)
    if os.path.exists(link):
        os.remove(link)
    try:
        os.link(binary, link)
    except OSError:
        shutil.copy2(binary, link)
    return link


def check_rows(work, name, tervik, old, flag_sets, title, ratio_max=None, mem_max=None,
               not_slower_than_old=(), seconds_max=None):
    """The cat floor and a folder-mode check of fixture folder NAME for each
    set of flags, each with the old commit's tervik beside it when given.
    ratio_max is one target for all, or a list of one per set of flags."""
    folder = os.path.join(work, name)
    expect = read_expect(folder + ".expect")
    link = link_into(folder, tervik, "tervik")
    old_link = link_into(folder, old, "tervik-old") if old else None
    vkps = sorted(n for n in os.listdir(folder) if n.endswith(".vkp"))
    rows = [Row("%s cat (floor)" % title, ["cat"] + vkps, folder, floor=True)]
    for k, flags in enumerate(flag_sets):
        tail = flags + [os.path.join(work, "fw32.ssw")]
        ratio = ratio_max[k] if isinstance(ratio_max, list) else ratio_max
        rows.append(Row("%s tervik%s" % (title, " -f" if flags else ""), [link] + tail, folder,
                        check=patch_check(expect, bool(flags)), ratio_max=ratio,
                        mem_max=mem_max, mem_text=mem_max and "<=%s" % fmt_mib(mem_max),
                        old_argv=old_link and [old_link] + tail,
                        not_slower_than_old=bool(flags) in not_slower_than_old,
                        seconds_max=seconds_max))
    return rows


def lint_row(work, name, tervik, expect):
    """tervik --lint of the patch folder NAME, without a firmware: at most
    twice the cat of its files; its median and memory of the order of the
    check's (within 1.5 times its median)."""
    folder = os.path.join(work, name)

    def check(rc, out):
        last = out.decode("latin-1").rstrip("\n").split("\n")[-1]
        want = "files: %d, with errors: 0, with warnings: 0" % expect["files"]
        if rc != 0:
            return "exit status %d" % rc
        return None if last == want else "count line %r, expected %r" % (last, want)
    return Row("%s tervik --lint" % name, [tervik, "--lint", "."], folder, check=check,
               ratio_max=2.0, within=("%s tervik" % name, 1.5))


# --- the conflict search on many conflicting pairs and its hostile shapes ----

# Small fixture, large fixture, title, flags, and where given the targets:
# the growth from the small to the large one at most, the large one's median
# at most (seconds). The large size doubles K and N, so input and report grow
# fourfold; the growth is printed beside the growth of both.
SHAPES = [("copies500", "copies1000", "K files, each the same K records of 2 bytes (no -f)", [],
           None, None),
          ("near500", "near1000", "the same K records and one of their own in each (no -f)", [],
           None, None),
          ("holes500", "holes1000", "K files over one table of K entries, each leaving out an "
           "entry of its own (no -f)", [], 5.0, 0.5),
          ("shared350", "shared700", "K files sharing one record, K records of their own (-f)",
           ["-f"], None, None),
          ("ends350", "ends700", "K files sharing a record at each end, K records of their own "
           "between them (-f)", ["-f"], 5.0, None),
          ("large512", "large1024", "one record of 512 KiB / 1 MiB, 50,000 / 100,000 records "
           "of 2 bytes over it (-f)", ["-f"], None, None)]


def conflict_groups(work, tervik, old):
    groups = []
    if not os.path.isdir(os.path.join(work, "dense1000")):
        return groups  # fixtures of an older generator
    for files in (300, 1000):
        expect = read_expect(os.path.join(work, "dense%d.expect" % files))
        groups.append(("dense conflicts: %d files x 300 records, %d conflicting pairs"
                       % (files, expect["pairs"]),
                       check_rows(work, "dense%d" % files, tervik, old, ([], ["-f"]),
                                  "dense %d" % files, ratio_max=[None, 5.0 if files == 1000 else None],
                                  not_slower_than_old=(True,) if files == 1000 else ())))
    expect = read_expect(os.path.join(work, "collection.expect"))
    rows = check_rows(work, "collection", tervik, old, ([], ["-f"]), "collection", ratio_max=4.0)
    rows.append(lint_row(work, "collection", tervik, expect))
    groups.append(("a collection: 4,000 patches of a few records, %d conflicting pairs"
                   % expect["pairs"], rows))
    for small, large, title, flags, _, seconds_max in SHAPES:
        for name in (small, large):
            if os.path.isdir(os.path.join(work, name)):
                groups.append(("shape %s: %s" % (name, title),
                               check_rows(work, name, tervik, old, (flags,), name,
                                          seconds_max=seconds_max if name == large else None)))
    return groups


def growth_lines(all_rows, work, missed):
    """Growth of the median from the small to the large fixture of each
    conflict shape, with the growth of its patch bytes and of its report, and
    its target where it has one (a large row that misses it goes to missed)."""
    def size_of(name):
        folder = os.path.join(work, name)
        return sum(os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder)
                   if n.endswith(".vkp"))
    lines = []
    for small, large, _, flags, growth_max, _ in SHAPES:
        suffix = " -f" if flags else ""
        a, b = all_rows.get(small + " tervik" + suffix), all_rows.get(large + " tervik" + suffix)
        if not (a and b and a.times and b.times and a.report and b.report):
            continue
        text = "%-22s %9.2f  input x%.2f, report x%.2f" % (
            "%s -> %s" % (small, large), b.median() / a.median(), size_of(large) / size_of(small),
            b.report / a.report)
        if a.old and b.old and a.old.times and b.old.times:
            text += "; old commit %.2f" % (b.old.median() / a.old.median())
        if growth_max is not None:
            ok = b.median() / a.median() <= growth_max
            text += "  target <=%gx %s" % (growth_max, "ok" if ok else "MISSED")
            if not ok:
                missed.append(b)
        lines.append(text)
    return lines


# --- memory shapes of the conflict report and the patch parser ----------------

class MarkCounter:
    """Counts each of the texts MARKS in output fed piece by piece."""
    MARKS = {}

    def __init__(self):
        self.counts = dict.fromkeys(self.MARKS, 0)
        self.tail = b""

    def feed(self, piece):
        text = self.tail + piece
        keep = max(len(m) for m in self.MARKS.values()) - 1
        self.tail = text[-keep:]
        # A mark wholly inside the kept tail is counted again with the next
        # piece, so it is taken off here.
        for k, mark in self.MARKS.items():
            self.counts[k] += text.count(mark) - self.tail.count(mark)

    def finish(self):
        for k, mark in self.MARKS.items():
            self.counts[k] += self.tail.count(mark)
        self.tail = b""
        return self.counts


class ReportCounter(MarkCounter):
    """The conflict pairs ("-----" lines), the detail lines of the full
    report and the closing text."""
    MARKS = {"pairs": b"\n-----\r\n", "details": b"\n              [2] ",
             "done": b"TASK DONE."}


class MessageCounter(MarkCounter):
    """The message lines of a faulty patch, its "[ X] " line, the count line
    and the closing text."""
    MESSAGES = ("Error in patch!", "Patch address is invalid!")
    MARKS = dict({m: ("     - %s\r\n" % m).encode() for m in MESSAGES},
                 faulty=b"\r\n[ X] ", count=b"\r\nPatches: 1\r\n", done=b"TASK DONE.")


def report_check(expect, full):
    def check(rc, out):
        if rc != 0:
            return "exit status %d" % rc
        counts = out.finish()
        problems = []
        if not counts["done"]:
            problems.append("no 'TASK DONE.' in the output")
        if counts["pairs"] != expect["pairs"]:
            problems.append("%d conflict pairs, expected %d" % (counts["pairs"], expect["pairs"]))
        want = expect["details"] if full else 0
        if counts["details"] != want:
            problems.append("%d detail lines, expected %d" % (counts["details"], want))
        return "; ".join(problems) or None
    return check


def faulty_check(expect, full):
    def check(rc, out):
        if rc != 0:
            return "exit status %d" % rc
        counts = out.finish()
        problems = ["%d times %r" % (counts[k], k) for k in ("faulty", "count", "done")
                    if counts[k] != 1]
        for m in MessageCounter.MESSAGES:
            want = expect.get(m, 0) if full else 0
            if counts[m] != want:
                problems.append("%d lines %r, expected %d" % (counts[m], m, want))
        return "; ".join(problems) or None
    return check


def memory_shape_groups(work, tervik, old=None):
    limit = 64 * MiB
    rows = []
    for case, flags in (("twofull", ["-f"]), ("manyfiles", [])):
        folder = os.path.join(work, case)
        if not os.path.isdir(folder):
            return []
        expect = read_expect(folder + ".expect")
        link = link_into(folder, tervik, "tervik")
        if not rows:
            vkps = sorted(n for n in os.listdir(folder) if n.endswith(".vkp"))
            rows.append(Row("report cat (floor)", ["cat"] + vkps, folder, floor=True))
        rows.append(Row("%s tervik%s" % (case, " -f" if flags else ""),
                        [link] + flags + [os.path.join(work, "fw32.ssw")], folder,
                        check=report_check(expect, bool(flags)), digest=ReportCounter,
                        mem_max=limit, mem_text="<=64.0"))
    groups = [("conflict report: 2 files x 6,000 records on one address (-f),"
               " 6,000 files x 1 record (no -f)", rows)]
    empty = os.path.join(work, "emptylines.vkp")
    size = os.path.getsize(empty)
    p_mem = 2 * size + 32 * MiB
    groups.append(("patch parser: 100 MB of empty lines", [
        Row("emptylines cat (floor)", ["cat", "emptylines.vkp"], work, floor=True),
        Row("emptylines tervik", [tervik, "fw32.ssw", "emptylines.vkp"], work,
            check=lambda rc, out: None if rc == 0 and b"TASK DONE." in out
            else "exit status %d or no 'TASK DONE.'" % rc,
            mem_max=p_mem, mem_text="<=%s (2 x file + 32)" % fmt_mib(p_mem))]))
    if not all(os.path.exists(os.path.join(work, n + ".vkp"))
               for n in ("faultylines", "alternating", "records")):
        return groups  # fixtures of an older generator
    rows = [Row("faulty cat (floor)", ["cat", "faultylines.vkp"], work, floor=True)]
    # The report for programs: each message with its line and the line's text.
    rows.append(Row("faultyli --json -f", [tervik, "--json", "-f", "fw32.ssw", "faultylines.vkp"],
                    work, check=json_summary_check({"files": 1}, 1), digest=LastObject, status=1,
                    mem_max=p_mem, mem_text="<=%s (2 x file + 32)" % fmt_mib(p_mem),
                    old_argv=old and [old, "--json", "-f", "fw32.ssw", "faultylines.vkp"]))
    for case in ("faultylines", "alternating"):
        expect = read_expect(os.path.join(work, case + ".expect"))
        for flags in ([], ["-f"]):
            # The full report is about 1.2 GB: it goes into a file.
            rows.append(Row("%s tervik%s" % (case[:8], " -f" if flags else ""),
                            [tervik] + flags + ["fw32.ssw", case + ".vkp"], work,
                            check=faulty_check(expect, bool(flags)), digest=MessageCounter,
                            stdout_file="report.txt" if flags else None,
                            mem_max=p_mem, mem_text="<=%s (2 x file + 32)" % fmt_mib(p_mem)))
    groups.append(("patch parser: 100 MB of faulty lines (one message; two in turn)", rows))
    size = os.path.getsize(os.path.join(work, "records.vkp"))
    r_mem = 2 * size + 32 * MiB
    rows = [Row("records cat (floor)", ["cat", "records.vkp"], work, floor=True)]
    for flags in ([], ["-f"]):
        rows.append(Row("records tervik%s" % (" -f" if flags else ""),
                        [tervik] + flags + ["fw32.ssw", "records.vkp"], work,
                        check=lambda rc, out: None if rc == 0 and b"[ -] records.vkp" in out
                        and b"TASK DONE." in out else "exit status %d or no status line" % rc,
                        mem_max=r_mem, mem_text="<=%s (2 x file + 32)" % fmt_mib(r_mem)))
    groups.append(("patch parser: 100 MB of records of no data bytes", rows))
    return groups


# --- warnings on every line ----------------------------------------------------
# A file's first 1000 warnings are kept whole and the rest only counted, so
# the memory of a check or a lint is of the order of the file, however many
# of its lines warn.

def warning_groups(work, tervik):
    if not os.path.exists(os.path.join(work, "warnmany.expect")):
        return []
    lines = read_expect(os.path.join(work, "warnmany.expect"))["lines"]
    more = b"and %d more warnings not listed" % (lines - 1000)

    def checked(status, marks):
        def check(rc, out):
            if rc != status:
                return "exit status %d, expected %d" % (rc, status)
            missing = [m for m in marks if m not in out]
            return "no %r in the output" % missing[0] if missing else None
        return check
    rows = []
    for case, argv, status, marks in (
            ("oddhex", ["fw32.ssw", "oddhex.vkp"], 0, [b"TASK DONE."]),
            ("oddhex", ["--json", "fw32.ssw", "oddhex.vkp"], 1,
             [b'"code":"more-warnings"', b'"count":%d' % (lines - 1000)]),
            ("slashes", ["--lint", "slashes.vkp"], 1,
             [b"... and %d more" % (2 * lines - 10), b"with warnings: 1\n"]),
            ("slashes", ["--lint", "--json", "slashes.vkp"], 1,
             [more, b'"warnings":%d}' % lines])):
        vkp = os.path.join(work, case + ".vkp")
        if not rows or rows[-1].name.split()[0] != case:
            rows.append(Row("%s cat (floor)" % case, ["cat", case + ".vkp"], work, floor=True))
        mem = 2 * os.path.getsize(vkp) + 32 * MiB
        rows.append(Row("%s tervik %s" % (case, " ".join(a for a in argv if a.startswith("-")) or "check"),
                        [tervik] + argv, work, check=checked(status, marks), status=status,
                        mem_max=mem, mem_text="<=%s (2 x file + 32)" % fmt_mib(mem)))
    return [("warnings on each of 2,000,000 lines: a check of odd hex digits, a lint of // "
             "comments", rows)]


# --- alternatives to one byte -------------------------------------------------
# 3,000 patches that each write another byte to one address: --apply refuses
# with a pair for every two that differ; the first 1000 are listed and the
# rest only counted, so the memory is that of the check, not of 4.5 M pairs.

def alt_pair_groups(work, tervik):
    if not os.path.isdir(os.path.join(work, "alt3000")):
        return []
    more = b"and 4481330 more pairs of patches"

    def checked(marks):
        def check(rc, out):
            if rc != 1:
                return "exit status %d, expected 1" % rc
            missing = [m for m in marks if m not in out]
            return "no %r in the output" % missing[0] if missing else None
        return check
    rows = []
    for argv, marks in ((["--apply=alt3000.out"], [more]),
                        (["--json", "--apply=alt3000.out"], [b'"code":"more-pairs","count":4481330'])):
        rows.append(Row("tervik %s" % " ".join(argv), [tervik] + argv + ["zero4k.raw", "0", "alt3000"], work,
                        check=checked(marks), status=1, mem_max=64 * MiB, mem_text="<=64 MiB"))
    return [("apply refused: 3,000 patches on one byte, 4,482,330 pairs", rows)]


# --- a million blocks -------------------------------------------------------
# 1,000,000 blocks of 16 bytes with 16-byte gaps (m1 of gen_fixtures.py):
# tervik -c, the check of a two-record patch, and the same with -f and its
# report (a million block lines) going to a file. durnel is not comparable
# here: its block count is 16-bit.

def million_check(full):
    def check(rc, out):
        if rc != 0:
            return "exit status %d" % rc
        text = out.decode("latin-1")
        problems = []
        if "TASK DONE." not in text:
            problems.append("no 'TASK DONE.' in the output")
        if text.count("\r\n[ -] ") != 1:
            problems.append("no single not-set status line")
        lines = text.count("\r\nBlock N ")
        if lines != (1000000 if full else 0):
            problems.append("%d block lines" % lines)
        return "; ".join(problems) or None
    return check


def apply_check(expected_file=None, expected_sha=None, produced=None):
    """--apply: exit 0, the success lines, and the file written: the
    expected image, or one of the expected SHA-256 (read in pieces)."""
    def check(rc, out):
        if rc != 0:
            return "exit status %d" % rc
        if b"Checked again:" not in out or b"TASK DONE." not in out:
            return "no success lines in the output"
        if expected_file and not same_file(produced, expected_file):
            return "%s differs from the expected image" % produced
        if expected_sha:
            import hashlib
            h = hashlib.sha256()
            with open(produced, "rb") as f:
                for piece in iter(lambda: f.read(16 * MiB), b""):
                    h.update(piece)
            if h.hexdigest() != expected_sha or expected_sha.encode() not in out:
                return "%s is not the expected image" % produced
        return None
    return check


def apply_groups(work, tervik):
    """--apply of patches that are all not set and share no byte: within 2 x
    cp of the image, and the 512 MiB image in bounded memory."""
    groups = []
    rows = [Row("ap32 cp (floor)", ["cp", "fw32.img", "ap32.cp.bin"], work, output="ap32.cp.bin",
                floor=True)]
    rows.append(Row("ap32 tervik --apply", [tervik, "--apply=ap32.raw", "fw32.ssw", "apply1000/"],
                    work, output="ap32.raw",
                    check=apply_check(os.path.join(work, "apply1000.img"), None,
                                      os.path.join(work, "ap32.raw")),
                    ratio_max=2.0, mem_max=64 * MiB, mem_text="<=64.0"))
    groups.append(("apply: 1,000 patches of 30 records to fw32 (32 MiB)", rows))
    expect = os.path.join(work, "big512.expect")
    sha = open(expect).read().strip() if os.path.exists(expect) else ""
    rows = [Row("ap512 cp (floor)", ["cp", "big512.raw", "ap512.cp.bin"], work,
                output="ap512.cp.bin", floor=True)]
    rows.append(Row("ap512 tervik --apply",
                    [tervik, "--apply=ap512.raw", "big512.raw", "44000000", "apply4000/"], work,
                    output="ap512.raw",
                    check=apply_check(None, sha, os.path.join(work, "ap512.raw")),
                    ratio_max=2.0, mem_max=64 * MiB, mem_text="<=64.0"))
    groups.append(("apply: 4,000 patches to a 512 MiB RAW image", rows))
    return groups


def make_patch_check(expect_file):
    """--make-patch: exit 0, the success lines with the changed bytes the
    fixture made, and the patch file written."""
    def check(rc, out):
        if rc != 0:
            return "exit status %d" % rc
        changed = open(expect_file).read().strip()
        if ("Changed bytes:   %s\r\n" % changed).encode() not in out or b"TASK DONE." not in out:
            return "no success lines with %s changed bytes in the output" % changed
        return None
    return check


def make_patch_groups(work, tervik):
    """--make-patch of 1,000 scattered changes: within 1.5 x cat of both
    firmwares, and the two 512 MiB images in under 64 MiB."""
    groups = []
    for case, original, title in (("mp32", ["fw32.ssw"], "fw32 (32 MiB SSW) and its RAW image"),
                                  ("mp512", ["big512.raw", "44000000"], "two 512 MiB RAW images")):
        rows = [Row("%s cat (floor)" % case, ["cat", original[0], case + ".raw"], work, floor=True)]
        rows.append(Row("%s tervik --make-patch" % case,
                        [tervik, "--make-patch=%s.vkp" % case] + original + [case + ".raw"], work,
                        output=case + ".vkp",
                        check=make_patch_check(os.path.join(work, case + ".expect")),
                        ratio_max=1.5, mem_max=64 * MiB, mem_text="<=64.0"))
        groups.append(("make-patch: 1,000 scattered changes, " + title, rows))
    return groups


def million_group(work, tervik):
    rows = [Row("m1 cp (floor)", ["cp", "m1.img", "m1.cp.bin"], work, output="m1.cp.bin",
                floor=True)]
    rows.append(Row("m1 tervik -c", [tervik, "-c", "m1.ssw"], work, output="m1.raw",
                    check=convert_check(work, "m1", "m1.raw", b"TASK DONE."), ratio_max=4.0,
                    mem_max=64 * MiB, mem_text="<=64.0"))
    rows.append(Row("m1 check 2 records", [tervik, "m1.ssw", "m1.vkp"], work,
                    check=million_check(False), ratio_max=4.0))
    rows.append(Row("m1 check -f, to file", [tervik, "-f", "m1.ssw", "m1.vkp"], work,
                    stdout_file="m1.report.txt", check=million_check(True), ratio_max=8.0))
    return ("a million blocks of 16 B, 16 B gaps (32 MB image)", rows)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", required=True)
    ap.add_argument("--tervik", required=True)
    ap.add_argument("--durnel", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--old-tervik", default="",
                    help="the old commit's tervik, run beside every folder-mode check")
    ap.add_argument("--strace", action="store_true",
                    help="run each MISSED row once more under strace -c")
    ap.add_argument("--only", default="",
                    help="time only the groups whose title holds this text")
    a = ap.parse_args()
    groups = [g for g in build_groups(a) if a.only in g[0]]

    # Check pass (doubles as the warm-up run).
    for title, rows in groups:
        for r in rows:
            r.clear_output()
            rc, r.rss, out = run_checked(r.argv, r.cwd, a.work,
                                         r.digest() if r.digest else None, r.stdout_file)
            if r.check:
                r.error = r.check(rc, out)
            elif rc != r.status:
                r.error = "exit status %d" % rc
            if r.error:
                print("FAILED %s: %s" % (r.name, r.error), file=sys.stderr)
            r.report = len(out) if isinstance(out, bytes) else None
            if r.old:
                rc, r.old.rss, old_out = run_checked(r.old.argv, r.cwd, a.work,
                                                     r.old.digest() if r.old.digest else None)
                r.old.error = r.old.check(rc, old_out)
                if r.old.error or r.error:
                    pass
                elif r.digest and old_out.finish() != out.finish():
                    r.old.error = "its last object is not the same"
                elif not r.digest and canonical(old_out) != canonical(out):
                    r.old.error = "its output is not the same set of lines"
                if r.old.error:
                    print("FAILED %s: %s" % (r.old.name, r.old.error), file=sys.stderr)

    for title, rows in groups:
        live = [r for r in rows if not r.error]
        live += [r.old for r in rows if r.old and not r.old.error]
        for _ in range(a.runs):
            for r in live:
                r.clear_output()
                t, rc = run_timed(r.argv, r.cwd, r.stdout_file)
                if rc != r.status and not r.error:
                    r.error = "exit status %d in a timed run" % rc
                r.times.append(t)

    all_rows = {r.name: r for _, rows in groups for r in rows}
    print("Medians of %d runs; x floor = median / the group's floor; RSS = peak resident"
          " memory (%s); tervik's allowance 32 MiB + %d B per block and record, durnel's"
          " input + 32 MiB image buffer + 8 MiB." % (a.runs, "/usr/bin/time" if TIME else
                                                     "n/a: install package time", PER_ITEM))
    head = "%-24s %9s %8s %8s %8s %8s  %-40s %s" % ("row", "median s", "x floor", "old s",
                                                   "old x", "RSS MiB", "target", "result")
    missed = []
    for title, rows in groups:
        print()
        print("== " + title)
        print(head)
        floor = next(r for r in rows if r.floor).median()
        case = rows[0].name.split(" ")[0] if not rows[0].name.startswith("check") else None
        for r in rows:
            if r.error:
                print("%-24s %9s %8s %8s %8s %8s  %-40s %s" % (r.name, "-", "-", "-", "-", "-", "",
                                                               "FAILED: " + r.error))
                missed.append(r)
                continue
            m = r.median()
            ratio = m / floor if floor else float("nan")
            wants = []  # (target text, met)
            if r.ratio_max is not None:
                wants.append(("<=%gx" % r.ratio_max, ratio <= r.ratio_max))
            if r.seconds_max is not None:
                wants.append(("<=%g s" % r.seconds_max, m <= r.seconds_max))
            if r.ahead_of:
                other = all_rows.get("%s %s" % (case, r.ahead_of))
                if other and other.times:
                    text = ("%gx ahead of %s" % (r.ahead_factor, r.ahead_of) if r.ahead_factor > 1
                            else "ahead of %s" % r.ahead_of)
                    wants.append((text, other.median() >= r.ahead_factor * m))
            old_s = old_x = "-"
            if r.old and r.old.error:
                old_s = "FAILED"
                wants.append(("old: " + r.old.error, False))
            elif r.old and r.old.times:
                old_s = "%.4f" % r.old.median()
                old_x = "%.2f" % (r.old.median() / floor) if floor else "nan"
                if r.not_slower_than_old:
                    wants.append(("<=old", m <= r.old.median()))
            if r.mem_max is not None:
                wants.append(("RSS" + r.mem_text, r.rss is not None and r.rss <= r.mem_max))
            if r.within:
                other = all_rows.get(r.within[0])
                if other and other.times:
                    wants.append(("<=%gx %s" % (r.within[1], r.within[0].split(" ", 2)[-1]),
                                  m <= r.within[1] * other.median()))
                    if other.rss is not None and r.rss is not None:
                        wants.append(("RSS<=2x+8", r.rss <= 2 * other.rss + 8 * MiB))
            failed = [t.split(" (")[0] for t, met in wants if not met]
            verdict = ("MISSED " + ", ".join(failed) if failed else "ok") if wants else ""
            if failed:
                missed.append(r)
            print("%-24s %9.4f %8.2f %8s %8s %8s  %-40s %s" % (
                r.name, m, ratio, old_s, old_x, fmt_mib(r.rss), ", ".join(t for t, _ in wants),
                verdict))
    print()
    print("== growth from 300 to 1,000 patch files (target <=4x; dense: -f)")
    for prefix, suffix in (("check", ""), ("check", " -f"), ("dense", ""), ("dense", " -f")):
        small = all_rows.get("%s 300 tervik%s" % (prefix, suffix))
        big = all_rows.get("%s 1000 tervik%s" % (prefix, suffix))
        if small and big and small.times and big.times:
            g = big.median() / small.median()
            wanted = prefix == "check" or suffix
            ok = g <= 4.0 or not wanted
            text = "%-24s %9.2f  %s" % ("%s tervik%s" % (prefix, suffix), g,
                                        ("ok" if ok else "MISSED") if wanted else "")
            if small.old and big.old and small.old.times and big.old.times:
                text += "  (old commit %.2f)" % (big.old.median() / small.old.median())
            print(text)
            if not ok:
                missed.append(big)
    lines = growth_lines(all_rows, a.work, missed)
    if lines:
        print()
        print("== growth of the conflict shapes, small to large (targets where given)")
        for line in lines:
            print(line)
    if a.strace and missed and shutil.which("strace"):
        for r in dict((id(r), r) for r in missed).values():
            out = os.path.join(a.work, "strace.txt")
            subprocess.run(["strace", "-f", "-c", "-o", out] + r.argv, cwd=r.cwd,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            print()
            print("== strace -c of %s (top lines)" % r.name)
            with open(out) as f:
                print("".join(f.readlines()[:9]), end="")
    return 0


if __name__ == "__main__":
    sys.exit(main())
