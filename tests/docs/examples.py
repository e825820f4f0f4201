#!/usr/bin/env python3
"""Compiles, links and runs the C and C++ code blocks of the documentation.

Every ```cpp, ```c++ and ```c block of the given Markdown files is one example. A block with a
`main` is a program: it is built as it stands and run; it must exit with 0. Any other block is
a fragment and must say so in an HTML comment right above it (invisible on the rendered page):

    <!-- fragment: statements -->      the body of a function (its #include lines go on top)
    <!-- fragment: declarations -->    declarations at namespace scope

and is compiled inside a stub: a few standard headers, then the fragment. Lines after the first
of the comment add to it:

    assume: <declarations>   put before the fragment (names the text leaves to the reader)
    check: <expression>      evaluated after a statements fragment, which is then also linked
                             and run; each must be true
    output: <line>           the program's (or run fragment's) expected standard output, one
                             line per output: line (trailing blanks aside); the fragment is run
    run: yes | no            a fragment that is also run / a program that is built only

A program's comment is `<!-- program -->` with the same keys. Each block is built with each
compiler and standard given and linked against the libraries its zorvic headers belong to (and
no others), so a block that uses a library without its header or library fails.
"""
import argparse
import json
import os
import re
import subprocess
import sys

FENCE = re.compile(r"^```(cpp|c\+\+|c)\s*$")
STUB_HEADERS = ["algorithm", "cerrno", "cfloat", "climits", "cstddef", "cstdint", "cstdio", "cstring",
                "iostream", "memory", "optional", "string", "utility", "vector"]


class Block:
    def __init__(self, path, line, language, text, marker):
        self.path, self.line, self.language, self.text = path, line, language, text
        self.kind = "program"
        self.assume, self.checks, self.output = [], [], []
        self.run = None  # as the kind and the keys imply
        self.problem = None
        self.parse_marker(marker)
        if self.kind == "program" and not re.search(r"\bmain\s*\(", text):
            self.problem = "neither a program (no main) nor marked as a fragment"

    def parse_marker(self, marker):
        if marker is None:
            return
        lines = [l.strip() for l in marker]
        head = lines[0]
        m = re.match(r"^fragment:\s*(statements|declarations)$", head)
        if m:
            self.kind = m.group(1)
        elif head != "program":
            self.problem = "unknown marker '%s'" % head
            return
        for l in lines[1:]:
            key, _, value = l.partition(":")
            value = value.strip()
            if key == "assume":
                self.assume.append(value)
            elif key == "check":
                self.checks.append(value)
            elif key == "output":
                self.output.append(value)
            elif key == "run" and value in ("yes", "no"):
                self.run = value == "yes"
            elif l:
                self.problem = "unknown marker line '%s'" % l
        if self.checks and self.kind != "statements":
            self.problem = "check: needs a fragment of statements"

    @property
    def name(self):
        return "%s:%d" % (self.path, self.line)

    def runs(self):
        if self.run is not None:
            return self.run
        return self.kind == "program" or bool(self.checks or self.output)

    def includes(self):
        return re.findall(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', self.text, re.M)

    def source(self):
        # Diagnostics name the page and its lines: the block's lines keep their places.
        at = '#line %d "%s"' % (self.line + 1, self.path)
        if self.kind == "program":
            return at + "\n" + self.text
        lines = self.text.splitlines()
        hoisted = [l for l in lines if l.lstrip().startswith("#")]
        body = ["" if l.lstrip().startswith("#") else l for l in lines]
        c = self.language == "c"
        out = []
        for h in STUB_HEADERS if not c else ["errno.h", "float.h", "limits.h", "stddef.h", "stdio.h", "string.h"]:
            out.append("#include <%s>" % h)
        out += hoisted
        out += self.assume
        if self.kind == "declarations":
            out.append(at)
            out += body
            if self.runs():
                out.append("int main(void) { return 0; }")
            return "\n".join(out) + "\n"
        out.append("int main(void) {" if c else "int main() {")
        out.append(at)
        out += body
        for check in self.checks:
            out.append('if (!(%s)) { fprintf(stderr, "check failed: %%s\\n", "%s"); return 1; }'
                       % (check, check.replace("\\", "\\\\").replace('"', '\\"')))
        out.append("return 0;")
        out.append("}")
        return "\n".join(out) + "\n"


def blocks_of(path, shown):
    lines = open(path, encoding="utf-8").read().splitlines()
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            if lines[i].startswith("```"):  # another language: skip to its end
                i += 1
                while i < len(lines) and not lines[i].startswith("```"):
                    i += 1
            i += 1
            continue
        start = i
        i += 1
        body = []
        while i < len(lines) and not lines[i].startswith("```"):
            body.append(lines[i])
            i += 1
        yield Block(shown, start + 1, "c" if m.group(1) == "c" else "cpp", "\n".join(body) + "\n",
                    marker_before(lines, start))
        i += 1


def marker_before(lines, fence):
    j = fence - 1
    while j >= 0 and not lines[j].strip():
        j -= 1
    if j < 0 or not lines[j].rstrip().endswith("-->"):
        return None
    end = j
    while j >= 0 and "<!--" not in lines[j]:
        j -= 1
    if j < 0:
        return None
    text = "\n".join(lines[j:end + 1])
    text = text[text.index("<!--") + 4:text.rindex("-->")]
    body = [l for l in text.splitlines() if l.strip()]
    if not body or not re.match(r"^\s*(fragment:|program\b)", body[0]):
        return None
    return body


def libraries_for(block, config):
    wanted = []
    for header in block.includes():
        for prefix, libs in config["headers"]:
            if header.startswith(prefix):
                for lib in libs:
                    for dep in config["closure"][lib]:
                        if dep not in wanted:
                            wanted.append(dep)
                break
    return wanted


def build_and_run(block, compiler, standard, config, work):
    base = "%s_%d_%s_%s" % (re.sub(r"[^A-Za-z0-9]", "_", block.path), block.line,
                            os.path.basename(compiler), standard.replace("+", "x"))
    src = os.path.join(work, base + (".c" if block.language == "c" else ".cpp"))
    with open(src, "w", encoding="utf-8") as f:
        f.write(block.source())
    includes = ["-I" + d for d in config["include_dirs"]]
    flags = ["-std=" + standard, "-Wall", "-Wextra", "-Werror", "-Wno-unused-variable",
             "-Wno-unused-but-set-variable", "-Wno-unused-parameter", "-Wno-unused-function"] + config["flags"]
    exe = os.path.join(work, base)
    libs = []
    if block.runs() or block.kind == "program":
        libs = [config["files"][lib] for lib in libraries_for(block, config)]
        rpath = sorted({os.path.dirname(l) for l in libs})
        cmd = [compiler] + flags + includes + [src, "-o", exe] + libs + ["-Wl,-rpath," + d for d in rpath]
    else:
        cmd = [compiler] + flags + includes + ["-c", src, "-o", exe + ".o"]
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        return "does not build (%s, linked with: %s; source %s):\n%s" % (
            os.path.basename(compiler), " ".join(os.path.basename(l) for l in libs) or "nothing", src, done.stdout)
    if not block.runs():
        return None
    env = dict(os.environ)
    env.pop("LD_LIBRARY_PATH", None)
    ran = subprocess.run([exe], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env,
                         stdin=subprocess.DEVNULL, timeout=60)
    if ran.returncode != 0:
        return "exits with %d:\n%s%s" % (ran.returncode, ran.stdout, ran.stderr)
    if block.output and [l.rstrip() for l in ran.stdout.rstrip("\n").splitlines()] != block.output:
        return "prints:\n%s\ninstead of:\n%s" % (ran.stdout, "\n".join(block.output))
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--config", required=True, help="JSON: include_dirs, flags, headers, closure, files")
    parser.add_argument("--root", required=True, help="the source tree (file names are shown relative to it)")
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--cc", required=True)
    parser.add_argument("--cxx-std", nargs="+", default=["c++17", "c++20"])
    parser.add_argument("--c-std", nargs="+", default=["c99", "c17"])
    parser.add_argument("--work", required=True)
    parser.add_argument("docs", nargs="+")
    args = parser.parse_args()
    config = json.load(open(args.config, encoding="utf-8"))
    os.makedirs(args.work, exist_ok=True)
    failures = 0
    count = 0
    for doc in args.docs:
        shown = os.path.relpath(doc, args.root)
        for block in blocks_of(doc, shown):
            count += 1
            if block.problem:
                print("%s: %s" % (block.name, block.problem))
                failures += 1
                continue
            if block.language == "c":
                runs = [(args.cc, s) for s in args.c_std]
            else:
                runs = [(args.cxx, s) for s in args.cxx_std]
            for compiler, standard in runs:
                problem = build_and_run(block, compiler, standard, config, args.work)
                what = "%s (%s, %s)" % (block.name, os.path.basename(compiler), standard)
                if problem:
                    print("%s: %s" % (what, problem))
                    failures += 1
                else:
                    print("%s: %s" % (what, "ran" if block.runs() else "compiles"))
    print("%d block(s), %d failure(s)" % (count, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
