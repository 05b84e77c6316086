#!/usr/bin/env python3
"""po/catalogues.py on small source trees: the check fails on each fault a catalogue or the
sources can have, and the table it builds holds what the catalogue says.

  catalogues_test.py PATH/TO/po/catalogues.py
"""
import contextlib
import importlib.util
import io
import pathlib
import sys
import tempfile
import unittest

found = importlib.util.spec_from_file_location("catalogues", sys.argv.pop(1))
catalogues = importlib.util.module_from_spec(found)
found.loader.exec_module(catalogues)

SOURCE = '''#include "scan/texts/messages.h"
void Show() {
  Say(scan::Tr("Analyse termin\\u00E9e"));
  Say(scan::Fill(scan::Tr("Erreur E/S %1"), {code}));
  constexpr auto kUsage = scan::TrNoop("Usage : x\\n"
                                       "  --help  affiche cette aide\\n");
}
'''

PO = '''msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\\n"

msgid "Analyse terminée"
msgstr "Analysis finished"

#, qt-format
msgid "Erreur E/S %1"
msgstr "I/O error %1"

msgid ""
"Usage : x\\n"
"  --help  affiche cette aide\\n"
msgstr ""
"Usage: x\\n"
"  --help  show this help\\n"
'''


class CheckTest(unittest.TestCase):
    def tree(self, source=SOURCE, po=PO):
        root = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory()))
        for folder in catalogues.SOURCE_FOLDERS:
            (root / folder).mkdir()
        (root / "po").mkdir()
        (root / "scan" / "texts.cpp").write_text(source, encoding="utf-8")
        (root / "po" / "en.po").write_text(po, encoding="utf-8")
        (root / "po" / "morvane.pot").write_text(catalogues.pot_text(root), encoding="utf-8")
        return root

    def check(self, root):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = catalogues.check(root)
        return status, out.getvalue()

    def test_a_complete_catalogue_passes(self):
        status, out = self.check(self.tree())
        self.assertEqual(status, 0, out)

    def test_each_fault_fails_and_is_named(self):
        cases = [
            ("a text missing from the catalogue",
             SOURCE.replace("}\n", '  Say(scan::Tr("Nouveau"));\n}\n'), PO, "no translation of 'Nouveau'"),
            ("a translation left empty",
             SOURCE, PO.replace('msgstr "Analysis finished"', 'msgstr ""'), "no translation of 'Analyse"),
            ("a fuzzy translation",
             SOURCE, PO.replace('msgid "Analyse', '#, fuzzy\nmsgid "Analyse'), "fuzzy"),
            ("a placeholder lost",
             SOURCE, PO.replace('"I/O error %1"', '"I/O error"'), "placeholders differ"),
            ("a text the sources no longer have",
             SOURCE.replace('Say(scan::Tr("Analyse termin\\u00E9e"));', ""), PO,
             "no longer have: 'Analyse terminée'"),
            ("a French text left unmarked",
             SOURCE.replace("}\n", '  Say("Aperçu");\n}\n'), PO, "outside scan::Tr"),
        ]
        for name, source, po, named in cases:
            with self.subTest(name):
                status, out = self.check(self.tree(source, po))
                self.assertEqual(status, 1, out)
                self.assertIn(named, out)

    def test_a_stale_template_fails(self):
        root = self.tree()
        (root / "scan" / "more.cpp").write_text('auto t = scan::Tr("Autre");\n', encoding="utf-8")
        with open(root / "po" / "en.po", "a", encoding="utf-8") as po:
            po.write('\nmsgid "Autre"\nmsgstr "Other"\n')
        status, out = self.check(root)
        self.assertEqual(status, 1, out)
        self.assertIn("morvane.pot", out)

    def test_data_bytes_and_comments_are_not_texts(self):
        source = SOURCE + ('const char* kLatin1 = "\\xC0\\xC8";  // not words\n'
                           '// "Étiquette" in a comment\n'
                           'int x = 1;  // "Étiquette" after code\n'
                           'const char* kJournal = "deja id";  // not translated: the journal\'s\n')
        status, out = self.check(self.tree(source))
        self.assertEqual(status, 0, out)


class TableTest(unittest.TestCase):
    def test_the_table_holds_the_translations_sorted_by_their_bytes(self):
        with tempfile.TemporaryDirectory() as folder:
            po = pathlib.Path(folder) / "en.po"
            po.write_text(PO + '\n#, fuzzy\nmsgid "Ébauche"\nmsgstr "Draft"\n', encoding="utf-8")
            out = pathlib.Path(folder) / "table.cpp"
            catalogues.write_table(out, [po])
            table = out.read_text(encoding="utf-8")
        # "A" < "E" < "U" byte by byte; the fuzzy entry is left out, as gettext leaves it.
        self.assertLess(table.index("Analysis finished"), table.index("I/O error %1"))
        self.assertLess(table.index("I/O error %1"), table.index("show this help"))
        self.assertNotIn("Draft", table)
        self.assertIn('"Analyse termin\\303\\251e"', table)
        self.assertIn('{"en", ken}', table)


if __name__ == "__main__":
    unittest.main()
