#!/usr/bin/env python3
"""Fails on a text the app or the server shows without a translation.

1. lupdate (with the options of the build's fieldbook_lupdate target) collects every trc()/qsTr()
   text of src/ into a scratch copy of each translations/fieldbook_<lang>.ts; an entry it leaves
   unfinished is a text that is new since the last translation, or changed.
2. A Cyrillic string literal in src/ outside trc(), trNoop() and qsTr() is a text that lupdate
   never sees. The ones that are rightly not translated (names from the world, which the screens
   match on) are listed in ALLOWED with the reason; an entry that no longer matches anything is
   an error too, so the list stays true.
3. A Cyrillic literal among the server's texts must be a key of its English table
   (server/texts_en.cpp): a text glued from pieces ("Игрок " + n) is not, and fails.
"""

import argparse
import fnmatch
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

CYRILLIC = re.compile("[\u0400-\u04ff]")

# (path pattern, literal or "*" for every literal of the file, why it stays as written)
ALLOWED = [
    ("src/skills/skillsnames.cpp", "*", "names of skill features in the world"),
    ("src/inventory/inventorymenu.cpp", "Прошлое", "feature type name the item kind is keyed by"),
    ("src/inventory/inventorymenu.cpp", "Панацелин",
     "feature type name the item kind is keyed by"),
    ("src/app/screenshots/*", "Сэль", "a character name of the demo world"),
    ("src/app/screenshots/*", "Орма", "a character name of the demo world"),
    ("src/app/screenshots/*", "Шифровка", "a document title of the demo world"),
    ("server/new_world.cpp", "*", "the starting world's own names and texts"),
    ("server/world.cpp", "Навык взлома", "a condition the server adds to the world, world data"),
    ("server/world.cpp", "Уровень взлома ", "a condition the server adds to the world, world data"),
    ("server/world_check.cpp", "Игрок ", "a caption of the printed code sheet"),
    ("server/world_check.cpp", "Замок ", "a caption of the printed code sheet"),
    ("server/world_check.cpp", "Артефакт ", "a caption of the printed code sheet"),
    ("server/world_check.cpp", "Пациент ", "a caption of the printed code sheet"),
    ("server/world_check.cpp", "Устройство ", "a caption of the printed code sheet"),
    ("server/world_check.cpp", "Предмет ", "a caption of the printed code sheet"),
    ("server/codes/*", "*", "the printed code sheet"),
    ("server/console/*", "*", "the game master's console, which speaks Russian only"),
    ("server/demo_partner.hpp", "Панацелин", "a feature type name of the demo world"),
]

SERVER_TABLE = "server/texts_en.cpp"
TR_FUNCTIONS = {"trc", "trNoop", "translate", "QT_TRANSLATE_NOOP"}


def tokens(text):
    """C++/QML tokens: ('s', literal) for each string literal, ('i', name), ('p', char).
    Comments are dropped; raw strings and char literals are read whole."""
    i, n = 0, len(text)
    out = []
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text.startswith("/*", i):
            i = text.find("*/", i + 2)
            i = n if i < 0 else i + 2
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i)
            out.append(("s", text[i + len(m.group(0)):end]))
            i = end + len(m.group(1)) + 2
        elif c in "\"'`":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            body = text[i + 1:j]
            out.append(("s", body) if c != "'" else ("c", body))
            i = j + 1
        elif c.isalnum() or c == "_":
            j = i
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            out.append(("i", text[i:j]))
            i = j
        elif c.isspace():
            i += 1
        else:
            out.append(("p", c))
            i += 1
    return out


def literal_groups(toks):
    """Adjacent string literals joined, each with whether it is a translated call's text."""
    groups = []
    k = 0
    while k < len(toks):
        if toks[k][0] != "s":
            k += 1
            continue
        start = k
        parts = []
        while k < len(toks) and toks[k][0] == "s":
            parts.append(toks[k][1])
            k += 1
        before = [t for t in toks[max(0, start - 4):start]]
        translated = False
        if len(before) >= 2 and before[-1] == ("p", "(") and before[-2] == ("i", "qsTr"):
            translated = True
        if (len(before) >= 4 and before[-1] == ("p", ",") and before[-2][0] == "s" and
                before[-3] == ("p", "(") and before[-4][0] == "i" and
                before[-4][1] in TR_FUNCTIONS):
            translated = True
        groups.append(("".join(parts), translated))
    return groups


def source_files(root, folder, exts):
    for base, _, files in os.walk(os.path.join(root, folder)):
        for f in sorted(files):
            if f.endswith(exts):
                path = os.path.join(base, f)
                yield os.path.relpath(path, root), path


def allowed(rel, literal, used):
    for i, (pattern, lit, _) in enumerate(ALLOWED):
        if fnmatch.fnmatch(rel, pattern) and (lit == "*" or lit == literal):
            used.add(i)
            return True
    return False


def untranslated_literals(root, used):
    problems = []
    for folder, exts in (("src", (".cpp", ".hpp", ".qml")),):
        for rel, path in source_files(root, folder, exts):
            with open(path, encoding="utf-8") as f:
                for literal, translated in literal_groups(tokens(f.read())):
                    if CYRILLIC.search(literal) and not translated and \
                            not allowed(rel, literal, used):
                        problems.append(f"{rel}: \"{literal}\" is shown but never translated")
    return problems


def server_texts(root, used):
    with open(os.path.join(root, SERVER_TABLE), encoding="utf-8") as f:
        keys = {lit for lit, _ in literal_groups(tokens(f.read())) if CYRILLIC.search(lit)}
    problems = []
    for rel, path in source_files(root, "server", (".cpp", ".hpp")):
        if rel == SERVER_TABLE:
            continue
        with open(path, encoding="utf-8") as f:
            for literal, _ in literal_groups(tokens(f.read())):
                if CYRILLIC.search(literal) and literal not in keys and \
                        not allowed(rel, literal, used):
                    problems.append(f"{rel}: \"{literal}\" has no English text in {SERVER_TABLE}")
    return problems


def unfinished(root, lupdate, options):
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        for ts in sorted(os.listdir(os.path.join(root, "translations"))):
            if not ts.endswith(".ts"):
                continue
            scratch = os.path.join(tmp, ts)
            shutil.copy(os.path.join(root, "translations", ts), scratch)
            subprocess.run([lupdate, *options, "-no-obsolete", os.path.join(root, "src"),
                            "-extensions", "cpp,hpp,qml", "-ts", scratch],
                           check=True, cwd=root, stdout=subprocess.DEVNULL)
            for context in ET.parse(scratch).getroot().iter("context"):
                name = context.findtext("name")
                for m in context.iter("message"):
                    tr = m.find("translation")
                    if tr is None or tr.get("type") == "unfinished" or not (tr.text or "").strip():
                        problems.append(f"{ts}: [{name}] \"{m.findtext('source')}\" "
                                        "has no translation")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--lupdate", required=True)
    ap.add_argument("options", nargs="*", help="lupdate options")
    a = ap.parse_args()
    used = set()
    problems = unfinished(a.root, a.lupdate, a.options)
    problems += untranslated_literals(a.root, used)
    problems += server_texts(a.root, used)
    for i, (pattern, lit, why) in enumerate(ALLOWED):
        if i not in used:
            problems.append(f"allowed but not found any more: {pattern} \"{lit}\" ({why})")
    for p in problems:
        print(p)
    print(f"{len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
