#!/usr/bin/python3
"""Generates the AppLocalizations message catalogue from the JSON message data.

Usage
  gen_l10n.py --schema schema.json --data-dir DIR --languages en,es,... --out-dir DIR

Input
  schema.json  [{"key": k, "params": [{"name": p, "type": "String" | "int"}, ...], "plural": bool}, ...]
               in member order, parameters in call order. A plural key has an int parameter named
               "count" that chooses between its two forms.
  <lang>.json  {key: text} with exactly the keys of the schema; a plural key maps to
               {"one": text, "other": text}.

Texts
  {name}  inserts the parameter `name`. Every parameter appears exactly once in every text, and in
          every form of a plural key: French and Portuguese also use the "one" form for 0, so a "one"
          text without {count} would read the same for 0 and 1.
  {{ }}   a literal "{" or "}". Any other "{" or "}" is an error.
  Everything else, spaces at either end included, is kept as written.

Output (into --out-dir; files whose content is unchanged are not rewritten, so editing one language
recompiles only that language)
  app_localizations.h                     the abstract AppLocalizations, one accessor per language
  app_localizations_<lang>.cpp            AppLocalizations<Lang>
  app_localizations_test_support.{h,cpp}  forEachMessage and the forms of each plural key, for tests

Plain texts are static data. Texts with parameters are built by appending their pieces, never with
QString::arg, which would substitute a "%1" found inside an inserted value; integers are written as
plain decimal digits.

Every fault in the data is reported as "<file>: error: ..." naming the key, and the generator exits
with status 1 without writing anything.
"""

import argparse
import json
import os
import re
import sys
import unicodedata
from dataclasses import dataclass

PARAM_TYPES = {"String": "const QString&", "int": "qint64"}
KEY_NAME = re.compile(r"[a-z][A-Za-z0-9]*(_[A-Za-z0-9]+)*")
PARAM_NAME = re.compile(r"[a-z][A-Za-z0-9]*")
SLOT = re.compile(r"\{([A-Za-z_][A-Za-z0-9_]*)\}")
PLURAL_FORMS = ("one", "other")
# Names a key or parameter cannot take: C++ keywords, the members AppLocalizations already has and
# the names the generated code uses next to them.
RESERVED = set("""
    alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
    char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
    co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
    extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
    nullptr operator or or_eq private protected public register reinterpret_cast requires return
    short signed sizeof static static_assert static_cast struct switch template this thread_local
    throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
    xor xor_eq localeName of current setCurrent delegate joinedText takesSingularForm catalogue form visit
""".split())


class DataError(Exception):
    pass


@dataclass
class Param:
    name: str
    type: str


@dataclass
class Key:
    name: str
    params: list
    plural: bool


@dataclass
class Slot:
    name: str


class Report:
    def __init__(self):
        self.errors = []

    def error(self, path, message):
        self.errors.append(f"{path}: error: {message}")


# ---------------------------------------------------------------- reading

def load_json(path):
    def no_duplicates(pairs):
        seen = {}
        for name, value in pairs:
            if name in seen:
                raise DataError(f'{path}: error: key "{name}" appears twice')
            seen[name] = value
        return seen

    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f, object_pairs_hook=no_duplicates)
    except OSError as e:
        raise DataError(f"{path}: error: cannot read: {e.strerror}")
    except json.JSONDecodeError as e:
        raise DataError(f"{path}:{e.lineno}:{e.colno}: error: invalid JSON: {e.msg}")
    except UnicodeDecodeError as e:
        raise DataError(f"{path}: error: not UTF-8: {e}")


def read_schema(path, report):
    data = load_json(path)
    if not isinstance(data, list):
        raise DataError(f"{path}: error: expected an array of keys")
    keys, seen = [], set()
    for index, entry in enumerate(data):
        if not isinstance(entry, dict) or set(entry) != {"key", "params", "plural"}:
            report.error(path, f'entry {index}: expected {{"key", "params", "plural"}}')
            continue
        name, params, plural = entry["key"], entry["params"], entry["plural"]
        if not isinstance(name, str) or not KEY_NAME.fullmatch(name) or name in RESERVED:
            report.error(path, f"entry {index}: {json.dumps(name)} is not a usable key name")
            continue
        if name in seen:
            report.error(path, f'key "{name}" is listed twice')
            continue
        seen.add(name)
        if not isinstance(plural, bool) or not isinstance(params, list):
            report.error(path, f'key "{name}": "plural" must be true or false and "params" an array')
            continue
        key = Key(name, [], plural)
        for param in params:
            if not isinstance(param, dict) or set(param) != {"name", "type"}:
                report.error(path, f'key "{name}": a parameter must be {{"name", "type"}}')
            elif not isinstance(param["name"], str) or not PARAM_NAME.fullmatch(param["name"]) \
                    or param["name"] in RESERVED:
                report.error(path, f'key "{name}": {json.dumps(param["name"])} is not a usable parameter name')
            elif param["type"] not in PARAM_TYPES:
                report.error(path, f'key "{name}": parameter "{param["name"]}" has type '
                                   f'{json.dumps(param["type"])}; expected "String" or "int"')
            elif any(p.name == param["name"] for p in key.params):
                report.error(path, f'key "{name}": parameter "{param["name"]}" is listed twice')
            else:
                key.params.append(Param(param["name"], param["type"]))
        if plural and not any(p.name == "count" and p.type == "int" for p in key.params):
            report.error(path, f'plural key "{name}" needs an int parameter "count" to choose its form')
        keys.append(key)
    return keys


def parse_text(text):
    """Splits a text into literal strings and Slots; raises ValueError on a stray brace."""
    pieces, literal, i = [], [], 0
    while i < len(text):
        ch = text[i]
        if ch in "{}" and text[i + 1:i + 2] == ch:
            literal.append(ch)
            i += 2
        elif ch == "{":
            match = SLOT.match(text, i)
            if not match:
                raise ValueError(f'"{{" at offset {i} opens no {{parameter}}; write "{{{{" for a literal brace')
            if literal:
                pieces.append("".join(literal))
                literal = []
            pieces.append(Slot(match.group(1)))
            i = match.end()
        elif ch == "}":
            raise ValueError(f'"}}" at offset {i} closes nothing; write "}}}}" for a literal brace')
        else:
            literal.append(ch)
            i += 1
    if literal:
        pieces.append("".join(literal))
    return pieces


def check_text(path, key, form, text, report):
    where = f'key "{key.name}"' + (f' (form "{form}")' if form else "")
    if not isinstance(text, str):
        report.error(path, f"{where}: expected a text")
        return None
    if text == "":
        report.error(path, f"{where}: empty text")
        return None
    if any(ch == "\0" or 0xD800 <= ord(ch) <= 0xDFFF for ch in text):
        report.error(path, f"{where}: contains U+0000 or an unpaired surrogate")
        return None
    try:
        pieces = parse_text(text)
    except ValueError as e:
        report.error(path, f"{where}: {e}")
        return None
    names = [p.name for p in key.params]
    used = [p.name for p in pieces if isinstance(p, Slot)]
    ok = True
    for name in used:
        if name not in names:
            listed = ", ".join(names) if names else "none"
            report.error(path, f"{where}: {{{name}}} is not a parameter of this key (parameters: {listed})")
            ok = False
    for name in names:
        if used.count(name) == 0:
            report.error(path, f"{where}: parameter {{{name}}} is not used")
            ok = False
        elif used.count(name) > 1:
            report.error(path, f"{where}: parameter {{{name}}} is used {used.count(name)} times")
            ok = False
    return pieces if ok else None


def read_language(path, keys, report):
    """Returns {key: pieces} or {key: {form: pieces}} for a plural key."""
    data = load_json(path)
    if not isinstance(data, dict):
        raise DataError(f"{path}: error: expected an object of key: text")
    known = {key.name for key in keys}
    for name in data:
        if name not in known:
            report.error(path, f'extra key "{name}" (not in the schema)')
    texts = {}
    for key in keys:
        if key.name not in data:
            report.error(path, f'missing key "{key.name}"')
            continue
        value = data[key.name]
        if key.plural:
            if not isinstance(value, dict) or set(value) != set(PLURAL_FORMS):
                report.error(path, f'key "{key.name}": expected {{"one": ..., "other": ...}}')
                continue
            forms = {form: check_text(path, key, form, value[form], report) for form in PLURAL_FORMS}
            texts[key.name] = forms
        else:
            texts[key.name] = check_text(path, key, None, value, report)
    return texts


# ---------------------------------------------------------------- writing

def cpp_string(text):
    """`text` as a C++ string literal (quotes included, no prefix); printable characters stay as they
    are so that the generated code can be read."""
    out = []
    for index, ch in enumerate(text):
        code = ord(ch)
        if ch in '\\"':
            out.append("\\" + ch)
        elif ch == "?" and text[index - 1:index] == "?":
            out.append("\\?")  # "??=" and the like would read as trigraphs to the compiler's warnings
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif code < 0x20 or 0x7F <= code < 0xA0:
            out.append("\\%03o" % code)  # three octal digits always end the escape
        elif ch != " " and unicodedata.category(ch) in ("Zs", "Zl", "Zp", "Cf", "Co", "Cn"):
            # invisible: escaped so that the generated code shows it
            out.append("\\u%04x" % code if code <= 0xFFFF else "\\U%08x" % code)
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def signature(key):
    return ", ".join(f"{PARAM_TYPES[p.type]} {p.name}" for p in key.params)


def joined_expression(key, pieces):
    parts = []
    for piece in pieces:
        if isinstance(piece, Slot):
            param = next(p for p in key.params if p.name == piece.name)
            parts.append(f"QString::number({param.name})" if param.type == "int" else param.name)
        else:
            parts.append("u" + cpp_string(piece))
    return "joinedText({" + ", ".join(parts) + "})"


def class_name(language):
    return "AppLocalizations" + language.capitalize()


def accessor_name(language):
    return "appLocalizations" + language.capitalize()


def quoted_choices(languages):
    """'"en", "fr" or "ja"': the codes quoted, the last two joined by "or"."""
    quoted = [f'"{lang}"' for lang in languages]
    return quoted[0] if len(quoted) == 1 else ", ".join(quoted[:-1]) + " or " + quoted[-1]


def header(keys, languages, schema_name):
    lines = [
        f"// Generated by tools/l10n/gen_l10n.py from {schema_name}; do not edit.",
        "#pragma once",
        "",
        "#include <QString>",
        "#include <QtGlobal>",
        "",
        "class QWidget;",
        "",
        "namespace quorvanth {",
        "",
        "class AppLocalizationsDelegate;",
        "",
        "// Every user-visible text: one member per message key, one implementation per language.",
        "// A catalogue is immutable and lives as long as the process, so it may be kept and shared freely.",
        "class AppLocalizations",
        "{",
        "public:",
        "    virtual ~AppLocalizations() = default;",
        "    AppLocalizations(const AppLocalizations&) = delete;",
        "    AppLocalizations& operator=(const AppLocalizations&) = delete;",
        "",
        f"    // The catalogue's language: {quoted_choices(languages)}.",
        "    const QString& localeName() const { return m_localeName; }",
        "",
        "    // The catalogue the views show. Qt has no inherited context, so every view shares the one",
        "    // installed by the root view; calling this before one is installed is a programming error",
        "    // and stops the program with qFatal.",
        "    static const AppLocalizations& of(const QWidget* view);",
        "    // The installed catalogue, or nullptr before the root view has installed one.",
        "    static const AppLocalizations* current();",
        "    // Installs the catalogue that every view shows; `catalogue` must outlive its installation",
        "    // (the per-language catalogues live for the whole process). When it differs from the",
        "    // installed one, every open widget receives QEvent::LanguageChange at once, and views",
        "    // re-read their texts in changeEvent.",
        "    static void setCurrent(const AppLocalizations& catalogue);",
        "",
        "    // Loads catalogues for locales (l10n/app_localizations_delegate.h).",
        "    static const AppLocalizationsDelegate delegate;",
        "",
    ]
    for key in keys:
        if key.plural:
            lines.append(f"    // Form chosen by takesSingularForm(localeName(), count) (l10n/plural_rule.h).")
        lines.append(f"    virtual QString {key.name}({signature(key)}) const = 0;")
    lines += [
        "",
        "protected:",
        "    explicit AppLocalizations(QString localeName) : m_localeName(std::move(localeName)) {}",
        "",
        "private:",
        "    QString m_localeName;",
        "};",
        "",
        "// The catalogue of each language, built on first use and shared.",
    ]
    lines += [f"const AppLocalizations& {accessor_name(lang)}();" for lang in languages]
    lines += ["", "} // namespace quorvanth", ""]
    return "\n".join(lines)


def language_source(keys, language, texts, file_name):
    needs_joined = any(key.params for key in keys)
    lines = [
        f"// Generated by tools/l10n/gen_l10n.py from {file_name}; do not edit.",
        '#include "l10n/app_localizations.h"',
    ]
    if needs_joined:
        lines.append('#include "l10n/joined_text.h"')
    if any(key.plural for key in keys):
        lines.append('#include "l10n/plural_rule.h"')
    lines += ["", "namespace quorvanth {", "namespace {", ""]
    cls = class_name(language)
    lines += [
        f"class {cls} final : public AppLocalizations",
        "{",
        "public:",
        f'    {cls}() : AppLocalizations(QStringLiteral("{language}")) {{}}',
    ]
    for key in keys:
        value = texts[key.name]
        if key.params:
            lines.append("")
        if key.plural:
            lines += [
                f"    QString {key.name}({signature(key)}) const override",
                "    {",
                "        if (takesSingularForm(localeName(), count))",
                f"            return {joined_expression(key, value['one'])};",
                f"        return {joined_expression(key, value['other'])};",
                "    }",
            ]
        elif key.params:
            lines += [
                f"    QString {key.name}({signature(key)}) const override",
                "    {",
                f"        return {joined_expression(key, value)};",
                "    }",
            ]
        else:
            literal = "".join(value)
            lines.append(f"    QString {key.name}() const override {{ return QStringLiteral({cpp_string(literal)}); }}")
            continue
        lines.append("")
    lines += [
        "};",
        "",
        "} // namespace",
        "",
        f"const AppLocalizations& {accessor_name(language)}()",
        "{",
        f"    static const {cls} catalogue;",
        "    return catalogue;",
        "}",
        "",
        "} // namespace quorvanth",
        "",
    ]
    return "\n".join(lines)


def test_support_header(keys, schema_name):
    lines = [
        f"// Generated by tools/l10n/gen_l10n.py from {schema_name}; do not edit. For tests only.",
        "#pragma once",
        "",
        '#include "l10n/app_localizations.h"',
        "",
        "#include <QStringList>",
        "#include <QStringView>",
        "#include <functional>",
        "",
        "namespace quorvanth::l10n_testing {",
        "",
        "struct MessageCall",
        "{",
        "    const char* key;",
        "    QString text;          // the catalogue's answer",
        "    QStringList arguments; // the arguments, as the answer must contain them",
        "};",
        "",
        "// Calls every member of `catalogue` once, in schema order. A text parameter receives",
        "// `textArgument` followed by its position, an integer parameter `firstInteger` plus its position,",
        "// so that every argument of a call is distinct.",
        "void forEachMessage(const AppLocalizations& catalogue, const QString& textArgument, qint64 firstInteger,",
        "                    const std::function<void(const MessageCall&)>& visit);",
        "",
        "enum class PluralForm { One, Other };",
        "",
    ]
    for key in keys:
        if key.plural:
            lines += [
                f"// One form of {key.name} in the language `localeName`, filled in as the catalogues fill it;",
                "// empty for a language without a catalogue.",
                f"QString {key.name}_form(QStringView localeName, PluralForm form, {signature(key)});",
                "",
            ]
    lines += ["} // namespace quorvanth::l10n_testing", ""]
    return "\n".join(lines)


def test_support_source(keys, languages, all_texts, schema_name):
    lines = [
        f"// Generated by tools/l10n/gen_l10n.py from {schema_name} and the language files; do not edit.",
        '#include "l10n/app_localizations_test_support.h"',
        '#include "l10n/joined_text.h"',
        "",
        "namespace quorvanth::l10n_testing {",
        "",
        "void forEachMessage(const AppLocalizations& catalogue, const QString& textArgument, qint64 firstInteger,",
        "                    const std::function<void(const MessageCall&)>& visit)",
        "{",
        "    [[maybe_unused]] const auto text = [&](int position) { return textArgument + QString::number(position); };",
        "    [[maybe_unused]] const auto integer = [&](int position) { return firstInteger + position; };",
    ]
    for key in keys:
        args, shown = [], []
        for position, param in enumerate(key.params):
            if param.type == "int":
                args.append(f"integer({position})")
                shown.append(f"QString::number(integer({position}))")
            else:
                args.append(f"text({position})")
                shown.append(f"text({position})")
        lines.append(f'    visit({{"{key.name}", catalogue.{key.name}({", ".join(args)}), {{{", ".join(shown)}}}}});')
    lines += ["}", ""]
    for key in keys:
        if not key.plural:
            continue
        lines += [f"QString {key.name}_form(QStringView localeName, PluralForm form, {signature(key)})", "{"]
        for lang in languages:
            forms = all_texts[lang][key.name]
            lines += [
                f'    if (localeName == u"{lang}")',
                f"        return form == PluralForm::One ? {joined_expression(key, forms['one'])}",
                f"                                       : {joined_expression(key, forms['other'])};",
            ]
        lines += ["    return {};", "}", ""]
    lines += ["} // namespace quorvanth::l10n_testing", ""]
    return "\n".join(lines)


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except FileNotFoundError:
        pass
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(content)
    os.replace(temporary, path)


# ---------------------------------------------------------------- main

def generate(schema_path, data_dir, languages, out_dir):
    report = Report()
    keys = read_schema(schema_path, report)
    all_texts = {}
    for lang in languages:
        all_texts[lang] = read_language(os.path.join(data_dir, f"{lang}.json"), keys, report)
    if report.errors:
        raise DataError("\n".join(report.errors))

    schema_name = os.path.basename(schema_path)
    outputs = {
        "app_localizations.h": header(keys, languages, schema_name),
        "app_localizations_test_support.h": test_support_header(keys, schema_name),
        "app_localizations_test_support.cpp": test_support_source(keys, languages, all_texts, schema_name),
    }
    for lang in languages:
        outputs[f"app_localizations_{lang}.cpp"] = language_source(keys, lang, all_texts[lang], f"{lang}.json")
    os.makedirs(out_dir, exist_ok=True)
    for name, content in outputs.items():
        write_if_changed(os.path.join(out_dir, name), content)


def main():
    parser = argparse.ArgumentParser(description="Generates the AppLocalizations message catalogue.")
    parser.add_argument("--schema", required=True)
    parser.add_argument("--data-dir", required=True, help="holds <lang>.json for each language")
    parser.add_argument("--languages", required=True, help="comma-separated language codes")
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args()
    languages = args.languages.split(",")
    if not all(re.fullmatch(r"[a-z]{2,3}", lang) for lang in languages):
        parser.error(f"--languages: expected codes such as en,fr, got {args.languages!r}")
    try:
        generate(args.schema, args.data_dir, languages, args.out_dir)
    except DataError as e:
        print(e, file=sys.stderr)
        print(f"gen_l10n: the message catalogue was not generated", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
