"""References generated at build time from the sources they describe, so that
they cannot drift from them:

``.. zorvel-c-header:: include/zorvel/zorvel.h``
    every declaration of a public header with the comment above it, grouped
    under the header's own ``/* ---- Section ---- */`` rules, and an index of
    its functions;
``.. zorvel-help:: zorvel --help``
    the output of a built driver (``$ZORVEL_BUILD/apps/NAME``), the very text
    the driver prints from the table it parses its options with.
"""
import os
import re
import subprocess

from docutils import nodes
from docutils.parsers.rst import Directive
from docutils.statemachine import StringList

SECTION_RULE = re.compile(r"^/\*\s*-{3,}\s*(.*?)\s*-{3,}\s*\*/$")
FUNCTION_NAME = re.compile(r"\b(zorvel_\w+)\s*\(")
TYPE_NAME = re.compile(r"\}\s*(\w+)\s*;\s*$|^typedef\s+struct\s+\w+\s+(\w+)\s*;|^#define\s+(\w+)")


class Declaration:
    def __init__(self, comment, code):
        self.comment = comment
        self.code = code

    @property
    def functions(self):
        if self.code[0].startswith(("typedef", "enum", "#")):
            if "(*" not in self.code[0]:
                return []
        text = " ".join(self.code)
        if text.startswith(("typedef", "enum", "#")):
            return []
        return FUNCTION_NAME.findall(text)[:1]

    @property
    def name(self):
        names = self.functions
        if names:
            return names[0]
        for line in self.code:
            match = TYPE_NAME.search(line)
            if match:
                return next(group for group in match.groups() if group)
        return None


def _is_guard(line):
    return (line.startswith(("#ifndef", "#endif", "#include", "#ifdef", "#else", "#if ")) or
            line.startswith("#define ZORVEL_") and line.rstrip().endswith("_H") or
            line in ('extern "C" {', "}"))


def parse_header(text):
    """[(section title, [Declaration])] in the header's order. A comment block
    belongs to the declaration that follows it with no blank line between."""
    sections = [("", [])]
    lines = text.split("\n")
    comment, code, depth, index = [], [], 0, 0
    # the file's opening comment describes the header: it is the page's preamble
    while index < len(lines) and not lines[index].startswith("#ifndef"):
        index += 1
    for line in lines[index:]:
        stripped = line.strip()
        if code:
            code.append(line)
            depth += line.count("{") - line.count("}")
            if depth <= 0 and (stripped.endswith(";") or code[0].startswith("#define")):
                sections[-1][1].append(Declaration(comment, code))
                comment, code, depth = [], [], 0
            continue
        rule = SECTION_RULE.match(stripped)
        if rule:
            sections.append((rule.group(1), []))
            comment = []
        elif not stripped or _is_guard(stripped):
            comment = [] if not stripped else comment
        elif stripped.startswith("/*") or comment and not comment[-1].rstrip().endswith("*/"):
            comment.append(line)
        else:
            code = [line]
            depth = line.count("{") - line.count("}")
            if depth <= 0 and (stripped.endswith(";") or stripped.startswith("#define")):
                sections[-1][1].append(Declaration(comment, code))
                comment, code, depth = [], [], 0
    return [(title, declarations) for title, declarations in sections if declarations]


def header_preamble(text):
    match = re.match(r"\s*/\*(.*?)\*/", text, re.S)
    if not match:
        return []
    lines = [re.sub(r"^\s*\*? ?", "", line) for line in match.group(1).split("\n")]
    return [line.rstrip() for line in lines]


def header_rst(path, relative):
    text = open(path, encoding="utf-8").read()
    sections = parse_header(text)
    out = ["The header's own description::", ""]
    out += ["   " + line for line in header_preamble(text)] + [""]
    functions = [name for _, declarations in sections for d in declarations for name in d.functions]
    out += [f"Functions of ``{relative}`` ({len(functions)}): " +
            ", ".join(f":ref:`{name} <c-{name}>`" for name in functions) + ".", ""]
    for title, declarations in sections:
        if title:
            out += [f".. rubric:: {title}", ""]
        for declaration in declarations:
            name = declaration.name
            if name:
                out += [f".. _c-{name}:", ""]
            out += [".. code-block:: c", ""]
            out += ["   " + line for line in declaration.comment + declaration.code]
            out += [""]
    return out


class CHeader(Directive):
    required_arguments = 1

    def run(self):
        env = self.state.document.settings.env
        source = os.path.join(os.path.dirname(env.srcdir), self.arguments[0])
        env.note_dependency(source)
        lines = header_rst(source, self.arguments[0])
        container = nodes.section() if False else nodes.container()
        self.state.nested_parse(StringList(lines, source), self.content_offset, container)
        return container.children


class DriverHelp(Directive):
    required_arguments = 1
    optional_arguments = 4

    def run(self):
        build = os.environ.get("ZORVEL_BUILD")
        if not build:
            raise self.error("ZORVEL_BUILD is not set: the driver reference runs the built drivers "
                             "(docs/build.sh sets it)")
        program = os.path.join(build, "apps", self.arguments[0])
        if not os.access(program, os.X_OK):
            note = f"{self.arguments[0]} was not built here (the build had no Open MPI and FFTW-MPI)."
            return [nodes.paragraph(text=note)]
        result = subprocess.run([program, *self.arguments[1:]], capture_output=True, text=True,
                                timeout=60)
        if result.returncode != 0:
            raise self.error(f"{program} {' '.join(self.arguments[1:])} exited with status "
                             f"{result.returncode}: {result.stderr.strip()}")
        block = nodes.literal_block(result.stdout, result.stdout)
        block["language"] = "text"
        return [block]


def setup(app):
    app.add_directive("zorvel-c-header", CHeader)
    app.add_directive("zorvel-help", DriverHelp)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
