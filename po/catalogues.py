#!/usr/bin/env python3
"""The message catalogues: po/<language>.po, one a language, French being the texts themselves.

  catalogues.py table OUT.cpp PO...   the C++ table the scan library is built with
  catalogues.py check SOURCE_DIR      every text marked in the sources is translated in every
                                      catalogue, each translation keeps its text's placeholders,
                                      no catalogue holds a text the sources no longer have, and
                                      no text with French letters is left unmarked
  catalogues.py pot SOURCE_DIR        writes po/morvane.pot, the template a new catalogue starts from

Texts are marked in the sources as scan::Tr("...") or scan::TrNoop("..."), with the C++ string
literal's escapes (\\n, \\u00E9, ...) and adjacent literals joined as the compiler joins them.
Placeholders are %1 to %9, which each language places where its grammar wants them.
"""
import pathlib
import re
import sys

SOURCE_FOLDERS = ("scan", "ui", "app")
# Marked texts: the call, then one or more adjacent string literals.
MARK = re.compile(r'\bTr(?:Noop)?\(\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+)\)')
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
PLACEHOLDER = re.compile(r"%[1-9]")
# A literal that no reader of the program's texts needs in their language is kept out of the
# unmarked-text check by this comment on its line.
NOT_SHOWN = "not translated:"


def unescape(body):
    out = []
    i = 0
    simple = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\", "'": "'", "0": "\0"}
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        e = body[i + 1]
        if e == "u":
            out.append(chr(int(body[i + 2:i + 6], 16)))
            i += 6
        elif e == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[i + 2:])
            out.append(chr(int(m.group(0), 16)))
            i += 2 + len(m.group(0))
        else:
            out.append(simple[e])
            i += 2
    return "".join(out)


def marked_texts(root):
    """Each marked text and the places it is marked at."""
    texts = {}
    for folder in SOURCE_FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            source = path.read_text(encoding="utf-8")
            for m in MARK.finditer(source):
                text = "".join(unescape(b) for b in LITERAL.findall(m.group(1)))
                places = texts.setdefault(text, [])
                if str(path.relative_to(root)) not in places:
                    places.append(str(path.relative_to(root)))
    return texts


def unmarked_french(root):
    """Literals outside any mark that hold a letter only French texts have."""
    found = []
    for folder in SOURCE_FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            source = path.read_text(encoding="utf-8")
            marked = [(m.start(), m.end()) for m in MARK.finditer(source)]
            for m in LITERAL.finditer(source):
                if any(a <= m.start() < b for a, b in marked):
                    continue
                line_start = source.rfind("\n", 0, m.start()) + 1
                line_end = source.find("\n", m.end())
                line = source[line_start:line_end]
                if line.lstrip().startswith("//") or NOT_SHOWN in line:
                    continue
                # In a comment after code on the line: not a literal of the program.
                if "//" in source[line_start:m.start()]:
                    continue
                # Bytes spelt as \x escapes are data (tag texts in Latin-1), not words.
                text = unescape(re.sub(r"\\x[0-9A-Fa-f]+", "", m.group(1)))
                if re.search(r"[à-ÿÀ-ß«»°]", text):
                    n = source.count("\n", 0, m.start()) + 1
                    found.append(f"{path.relative_to(root)}:{n}: {m.group(0)}")
    return found


def read_po(path):
    """The catalogue's entries, msgid to (msgstr, fuzzy), the header left out."""
    entries = {}
    msgid = msgstr = None
    field = None
    fuzzy = False
    pending_fuzzy = False

    def close():
        nonlocal msgid, msgstr, fuzzy
        if msgid is not None and msgid != "":
            entries[msgid] = (msgstr or "", fuzzy)
        msgid = msgstr = None

    for raw in path.read_text(encoding="utf-8").splitlines():
        line = raw.strip()
        if line.startswith("#,"):
            pending_fuzzy = "fuzzy" in line
            continue
        if line.startswith("#") or not line:
            continue
        if line.startswith("msgid "):
            close()
            fuzzy, pending_fuzzy = pending_fuzzy, False
            msgid = unescape(line[7:-1])
            field = "msgid"
        elif line.startswith("msgstr "):
            msgstr = unescape(line[8:-1])
            field = "msgstr"
        elif line.startswith('"'):
            if field == "msgid":
                msgid += unescape(line[1:-1])
            else:
                msgstr += unescape(line[1:-1])
        else:
            sys.exit(f"{path}: cannot read: {raw}")
    close()
    return entries


def cpp_literal(text):
    # Every byte outside printable ASCII as an octal escape: no escape can run into the next
    # character, and the table reads the same under any source character set.
    out = []
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if c in '"\\' :
            out.append("\\" + c)
        elif 32 <= byte < 127 and c != "?":
            out.append(c)
        else:
            out.append(f"\\{byte:03o}")
    return '"' + "".join(out) + '"'


def write_table(out, po_files):
    lines = [
        "// Made from po/*.po by po/catalogues.py at build time: edit the catalogues, not this.",
        '#include "scan/texts/messages.h"',
        "",
        "namespace scan {",
        "namespace {",
    ]
    catalogues = []
    for po in sorted(pathlib.Path(p) for p in po_files):
        language = po.stem
        entries = read_po(po)
        # Sorted by their bytes, as the lookup's binary search compares them.
        rows = sorted(
            (k.encode("utf-8"), v) for k, (v, fuzzy) in entries.items() if v and not fuzzy)
        name = "k" + re.sub(r"[^A-Za-z0-9]", "_", language)
        lines.append(f"constexpr Message {name}[] = {{")
        for key, value in rows:
            lines.append(f"    {{{cpp_literal(key.decode('utf-8'))}, {cpp_literal(value)}}},")
        lines.append("};")
        catalogues.append((language, name))
    lines.append(f"constexpr Catalogue kAll[] = {{")
    for language, name in catalogues:
        lines.append(f'    {{"{language}", {name}}},')
    lines += [
        "};",
        "}  // namespace",
        "",
        "std::span<const Catalogue> Catalogues() { return kAll; }",
        "",
        "}  // namespace scan",
        "",
    ]
    text = "\n".join(lines)
    out = pathlib.Path(out)
    if not out.exists() or out.read_text(encoding="utf-8") != text:
        out.write_text(text, encoding="utf-8")


def po_string(text):
    escaped = (text.replace("\\", "\\\\").replace('"', '\\"').replace("\r", "\\r")
               .replace("\t", "\\t"))
    parts = escaped.split("\n")
    if len(parts) == 1:
        return f'"{escaped}"'
    pieces = [p + "\\n" for p in parts[:-1]] + ([parts[-1]] if parts[-1] else [])
    return '""\n' + "\n".join(f'"{p}"' for p in pieces)


def pot_text(root):
    texts = marked_texts(root)
    out = [
        "# The texts of Morvane, for a new catalogue: copy to po/<language>.po and translate.",
        "# The msgids are the program's French texts.",
        'msgid ""',
        'msgstr ""',
        '"Project-Id-Version: Morvane\\n"',
        '"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n"',
        '"Last-Translator: FULL NAME <EMAIL@ADDRESS>\\n"',
        '"Language-Team: LANGUAGE <LL@li.org>\\n"',
        '"Language: \\n"',
        '"MIME-Version: 1.0\\n"',
        '"Content-Type: text/plain; charset=UTF-8\\n"',
        '"Content-Transfer-Encoding: 8bit\\n"',
        "",
    ]
    for text in sorted(texts):
        out += [f"#: {' '.join(texts[text])}"]
        if PLACEHOLDER.search(text):
            out.append("#, qt-format")
        out += [f"msgid {po_string(text)}", 'msgstr ""', ""]
    return "\n".join(out)


def check(root):
    texts = marked_texts(root)
    problems = [f"{place}: French text outside scan::Tr: {text}"
                for place, text in (f.split(": ", 1) for f in unmarked_french(root))]
    pot = root / "po" / "morvane.pot"
    if not pot.exists() or pot.read_text(encoding="utf-8") != pot_text(root):
        problems.append("po/morvane.pot: not the sources' texts; write it again with "
                        "po/catalogues.py pot .")
    pos = sorted((root / "po").glob("*.po"))
    if not pos:
        problems.append("po/: no catalogue")
    for po in pos:
        entries = read_po(po)
        for text, places in sorted(texts.items()):
            got = entries.get(text)
            if got is None or not got[0]:
                problems.append(f"{po.name}: no translation of {text!r} ({', '.join(places)})")
            elif got[1]:
                problems.append(f"{po.name}: translation marked fuzzy: {text!r}")
            elif sorted(PLACEHOLDER.findall(text)) != sorted(PLACEHOLDER.findall(got[0])):
                problems.append(f"{po.name}: placeholders differ: {text!r} -> {got[0]!r}")
        for text in sorted(set(entries) - set(texts)):
            problems.append(f"{po.name}: text the sources no longer have: {text!r}")
    for p in problems:
        print(p)
    print(f"{len(texts)} texts, {len(pos)} catalogues, {len(problems)} problems")
    return 1 if problems else 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "table":
        write_table(argv[2], argv[3:])
        return 0
    if len(argv) == 3 and argv[1] == "check":
        return check(pathlib.Path(argv[2]))
    if len(argv) == 3 and argv[1] == "pot":
        root = pathlib.Path(argv[2])
        (root / "po" / "morvane.pot").write_text(pot_text(root), encoding="utf-8")
        return 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
