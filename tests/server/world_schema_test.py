#!/usr/bin/env python3
"""The world schema and the server's check agree.

Every broken world of the check's table (tests/server/data/world_check) is refused by the check,
and by the schema exactly where the table says the schema can tell; the worlds the check accepts
(the demo, the table's good world, every example of docs/world-format.md, a generated world)
pass the schema. Where the schema is stricter than the check on purpose, that is shown too.

usage: world_schema_test.py --exe PATH/fieldbook-server --source SOURCE_DIR
"""

import argparse
import copy
import json
import os
import re
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    sys.exit("python3-jsonschema is missing: run scripts/setup.sh")

failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def apply_patch(doc, patch):
    """JSON Patch (RFC 6902): the add, remove and replace operations the table uses."""
    doc = copy.deepcopy(doc)
    for op in patch:
        parts = [p.replace("~1", "/").replace("~0", "~") for p in op["path"].split("/")[1:]]
        parent = doc
        for p in parts[:-1]:
            parent = parent[int(p)] if isinstance(parent, list) else parent[p]
        last = parts[-1]
        if isinstance(parent, list):
            index = len(parent) if last == "-" else int(last)
            if op["op"] == "add":
                parent.insert(index, op["value"])
            elif op["op"] == "remove":
                del parent[index]
            else:
                parent[index] = op["value"]
        elif op["op"] == "remove":
            del parent[last]
        else:
            if op["op"] == "replace" and last not in parent:
                raise KeyError("replace of a missing " + op["path"])
            parent[last] = op["value"]
    return doc


class Check:
    """fieldbook-server check on a world written to a file."""

    def __init__(self, exe, tmp):
        self.exe = exe
        self.path = os.path.join(tmp, "world.json")

    def run(self, world):
        with open(self.path, "w", encoding="utf-8") as f:
            json.dump(world, f, ensure_ascii=False, indent=2)
        r = subprocess.run([self.exe, "check", "--lang", "en", "--world", self.path], capture_output=True,
                           text=True, timeout=60)
        return r.returncode, r.stderr


def schema_errors(validator, world):
    return ["/" + "/".join(str(p) for p in e.absolute_path) + ": " + e.message
            for e in validator.iter_errors(world)]


def expect_both_accept(validator, check, what, world):
    errors = schema_errors(validator, world)
    if errors:
        fail(what + ": the schema refuses: " + "; ".join(errors[:3]))
    code, out = check.run(world)
    if code != 0:
        fail(what + ": the check refuses: " + out)


def broken_table(validator, check, data):
    good = json.load(open(os.path.join(data, "good.json"), encoding="utf-8"))
    expect_both_accept(validator, check, "the table's good world", good)
    cases = json.load(open(os.path.join(data, "broken.json"), encoding="utf-8"))
    if not cases:
        fail("the table of broken worlds is empty")
    for case in cases:
        world = apply_patch(good, case["patch"])
        code, out = check.run(world)
        if code != 1 or not all(piece in out for piece in case["expected"]):
            fail(case["what"] + ": the check did not refuse it as expected: " + out)
        errors = schema_errors(validator, world)
        if case["schema"] == "refuses" and not errors:
            fail(case["what"] + ": the schema accepts it")
        if case["schema"] != "refuses" and errors:
            # The table says the schema cannot tell; if it now can, the table (and the
            # doc's list of what only the check finds) must say so.
            fail(case["what"] + ": the schema refuses it, but the table says it cannot: " +
                 "; ".join(errors))


def stricter_on_purpose(validator, check, data):
    """Keys the game does not read are ignored by the server but refused by the schema."""
    good = json.load(open(os.path.join(data, "good.json"), encoding="utf-8"))
    for path, key in (("", "feature_type"), ("/feature_types/0", "intger"),
                      ("/transitions/1/components/0", "checks")):
        world = apply_patch(good, [{"op": "add", "path": path + "/" + key, "value": True}])
        code, out = check.run(world)
        if code != 0:
            fail("unknown key " + key + ": the check now refuses it: " + out)
        if not schema_errors(validator, world):
            fail("unknown key " + key + ": the schema accepts it")


def doc_examples(source):
    """(kind, section, json text) of every marked example in docs/world-format.md."""
    text = open(os.path.join(source, "docs", "world-format.md"), encoding="utf-8").read()
    marked = re.findall(r"<!-- example: ([a-z]+)(?: ([a-z_]+))? -->\n```json\n(.*?)\n```",
                        text, re.S)
    blocks = len(re.findall(r"^```json$", text, re.M))
    if len(marked) != blocks:
        fail("docs/world-format.md: %d json blocks, %d of them marked" % (blocks, len(marked)))
    return marked


def docs(validator, check, source):
    examples = doc_examples(source)
    finals = [json.loads(t) for kind, _, t in examples if kind == "final"]
    if len(finals) != 1:
        fail("docs/world-format.md has %d final worlds, not one" % len(finals))
        return
    final = finals[0]
    expect_both_accept(validator, check, "the walk-through's final world", final)
    for kind, section, body in examples:
        value = json.loads(body)
        if kind == "world":
            expect_both_accept(validator, check, "a world of the doc", value)
        elif kind == "step":
            for item in value if isinstance(value, list) else [value]:
                if section == "game" and item != final["game"] or \
                        section != "game" and item not in final.get(section, []):
                    fail("a walk-through step is not in the final world: " + json.dumps(item))
        elif kind == "add":
            # An example of the reference, added to the walk-through's world.
            world = copy.deepcopy(final)
            for key, items in value.items():
                world.setdefault(key, []).extend(items)
            expect_both_accept(validator, check, "the doc's example " +
                               body[:60].replace("\n", " "), world)
        elif kind != "final":
            fail("unknown example kind " + kind)


def generated(validator, exe, tmp):
    out = os.path.join(tmp, "new.json")
    r = subprocess.run([exe, "new-world", "--players", "3", "--out", out], capture_output=True,
                       text=True, timeout=300)
    if r.returncode != 0:
        fail("new-world failed: " + r.stderr)
        return
    errors = schema_errors(validator, json.load(open(out, encoding="utf-8")))
    if errors:
        fail("the generated world fails the schema: " + "; ".join(errors[:3]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--source", required=True)
    args = ap.parse_args()
    schema = json.load(open(os.path.join(args.source, "server", "worlds", "world.schema.json"),
                            encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    data = os.path.join(args.source, "tests", "server", "data", "world_check")
    with tempfile.TemporaryDirectory() as tmp:
        check = Check(args.exe, tmp)
        demo = json.load(open(os.path.join(args.source, "server", "worlds", "demo.json"),
                              encoding="utf-8"))
        expect_both_accept(validator, check, "the demo world", demo)
        broken_table(validator, check, data)
        stricter_on_purpose(validator, check, data)
        if os.path.exists(os.path.join(args.source, "docs", "world-format.md")):
            docs(validator, check, args.source)
        else:
            fail("docs/world-format.md is missing")
        generated(validator, args.exe, tmp)
    if failures:
        sys.exit("%d failures" % len(failures))
    print("world schema and check agree")


if __name__ == "__main__":
    main()
