#!/usr/bin/env python3
"""Validates every line of every *.jsonl report in a folder against the JSON
Schema of the report, and the order of each stream: run first, summary, raw
or error last and once (for apply and undo: summary, then image or refusal,
or error last; for make-patch: made, then summary, or refusal or error last).

Usage: validate_reports.py SCHEMA FOLDER
Exit status 0 when all are valid, 1 when one is not, 77 (skipped) when the
jsonschema module (Debian: python3-jsonschema) is missing.
"""
import json
import os
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed: the reports are not validated")
    sys.exit(77)

ENDS = ("summary", "raw", "error")
# A run of --apply or --undo that came to its end: the check's summary, then
# the image written or the refusal.
CHANGE_ENDS = ("image", "refusal")
# A run of --make-patch: the patch made and the summary, or a refusal, or
# an error.
MAKE_ENDS = ("summary", "refusal", "error")


def problems(path, validator):
    with open(path, "rb") as f:
        data = f.read()
    if not data.endswith(b"\n"):
        yield "does not end with LF"
    lines = data.split(b"\n")[:-1]
    types = []
    changes = False
    make = False
    for number, raw in enumerate(lines, 1):
        try:
            obj = json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            yield "line %d is no JSON in UTF-8: %s" % (number, e)
            continue
        for error in validator.iter_errors(obj):
            yield "line %d (%s): %s" % (number, obj.get("type"), error.message[:300])
            break
        types.append(obj.get("type"))
        if obj.get("type") == "run" and obj.get("task") in ("apply", "undo"):
            changes = True
        if obj.get("type") == "run" and obj.get("task") == "make-patch":
            make = True
    if not types or types[0] != "run":
        yield "does not begin with run"
    if make:
        if types[-1] not in MAKE_ENDS or sum(t in MAKE_ENDS for t in types) != 1:
            yield "does not end with exactly one of %s" % ", ".join(MAKE_ENDS)
        elif types[-1] == "summary" and (len(types) < 2 or types[-2] != "made"):
            yield "does not end with made, then summary"
    elif changes and types and types[-1] in CHANGE_ENDS:
        if len(types) < 2 or types[-2] != "summary" or sum(t in ENDS + CHANGE_ENDS for t in types) != 2:
            yield "does not end with summary, then image or refusal"
    elif not types or types[-1] not in ENDS or sum(t in ENDS for t in types) != 1:
        yield "does not end with exactly one of %s" % ", ".join(ENDS)


def main():
    schema_path, folder = sys.argv[1], sys.argv[2]
    with open(schema_path) as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    names = sorted(n for n in os.listdir(folder) if n.endswith(".jsonl"))
    if not names:
        print("no reports in %s: the end-to-end tests have not run" % folder)
        return 1
    bad = 0
    for name in names:
        for problem in problems(os.path.join(folder, name), validator):
            print("%s: %s" % (name, problem))
            bad += 1
            break
    print("%d reports, %d invalid" % (len(names), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
