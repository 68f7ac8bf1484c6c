#!/usr/bin/env python3
"""Every command that the scripts (scripts/*, .ci/run, and so the README's two
commands) run, and every command that a system script among them runs in
turn (xvfb-run runs xauth), and every program the tests run by its absolute
path, comes from a package that a bare Debian 12 machine gets (Priority
required, Essential, apt: a minimal installation), from a package that
scripts/setup-packages installs, or from what those depend on. Recommends do
not count: the set-up installs with --no-install-recommends.

  tests/check_setup_commands.py SOURCE_DIR [--without PACKAGE]...

--without leaves a package out of the set-up's list (the check's own test).
Prints each command that a bare machine would lack, with what runs it, and
ends with 1; with 0 and "the set-up provides every command" when none.
Needs dpkg-query (Debian): without it, exit 77 (a skip), or 1 under CI.
"""
import os
import re
import shutil
import subprocess
import sys

# The path a login shell of a bare Debian 12 machine searches.
SEARCH_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"

# Commands a script runs that the lexer below cannot see (run from Python, or
# through a variable), by script.
ALSO_RUNS = {
    "scripts/check-sources-alone": ["git", "ninja"],
    "scripts/run-tests": ["ctest"],
    ".ci/run": ["ninja"],
    "scripts/build": ["ninja", "cc", "c++"],
}

# Commands that may be missing on a bare machine, and why that is right.
EXEMPT = {
    "sudo": "only for a user who is not root, who cannot install packages without it",
    "/usr/bin/Ka7Control": "the installed program's path that the start-up tests give as its name, not run",
}

# Commands that run the command after their options (and after the given
# number of plain arguments); the options that take a value.
WRAPPERS = {
    "exec": (0, {"-a"}),
    "env": (0, {"-u", "-C", "-S"}),
    "xvfb-run": (0, {"-e", "-f", "-n", "-p", "-s", "-w"}),
    "timeout": (1, {"-k", "-s"}),
    "unshare": (0, {"-S", "-G", "-R", "-w"}),
    "setsid": (0, set()),
    "sudo": (0, {"-u", "-g", "-h", "-p", "-C", "-D", "-U", "-r", "-t", "-T"}),
    "xargs": (0, {"-a", "-d", "-E", "-I", "-L", "-n", "-P", "-s"}),
    "nice": (0, {"-n"}),
    "taskset": (1, set()),
    "flock": (1, {"-w", "-E", "--timeout", "--conflict-exit-code"}),
    "prlimit": (0, {"-p", "-o"}),
    "setpriv": (0, set()),
    "strace": (0, {"-e", "-o", "-p", "-s", "-u", "-E"}),
    "command": (0, set()),
}
SHELLS = {"bash", "sh", "dash"}
KEYWORDS_BEFORE_COMMAND = {"if", "then", "else", "elif", "while", "until", "do", "!", "time", "{", "}", "fi", "done"}


def strip_heredocs(text):
    """The text without the bodies of here-documents (usage texts, programs fed to python3)."""
    out, lines, i = [], text.split("\n"), 0
    while i < len(lines):
        line = lines[i]
        out.append(line)
        i += 1
        for dash, word in re.findall(r"<<(-?)\s*['\"]?([A-Za-z_][A-Za-z_0-9]*)['\"]?", line):
            while i < len(lines) and (lines[i].strip() if dash else lines[i]) != word:
                i += 1
            i += 1
    return "\n".join(out)


def balanced(text, i, open_, close):
    """The index after the `close` that matches the `open_` at text[i], quotes respected."""
    depth, j = 0, i
    while j < len(text):
        c = text[j]
        if c == "\\":
            j += 2
            continue
        if c == "'" and open_ != "'":
            k = text.find("'", j + 1)
            j = len(text) if k < 0 else k + 1
            continue
        if c == open_:
            depth += 1
        elif c == close:
            depth -= 1
            if depth == 0:
                return j + 1
        j += 1
    return len(text)


def tokens(text, nested):
    """Words and operators of shell text; the bodies of $( ) and ` ` go to `nested`."""
    out, i, word, quoted = [], 0, "", False
    ops = ["&&", "||", ";;", ";&", "&>", ">>", ">&", "<&", "<<<", "<<", "|&", ";", "&", "|", "(", ")", "<", ">", "\n"]

    def flush():
        nonlocal word, quoted
        if word or quoted:
            out.append(("w", word, quoted))
        word, quoted = "", False

    while i < len(text):
        c = text[i]
        if c == "\\":
            word += text[i + 1:i + 2] if text[i + 1:i + 2] != "\n" else ""
            i += 2
        elif c == "#" and not word and not quoted:
            k = text.find("\n", i)
            i = len(text) if k < 0 else k
        elif c == "'":
            k = text.find("'", i + 1)
            k = len(text) if k < 0 else k
            word += text[i + 1:k]
            quoted = True
            i = k + 1
        elif c == '"':
            j = i + 1
            while j < len(text) and text[j] != '"':
                if text[j] == "\\":
                    j += 2
                    continue
                if text.startswith("$(", j) and not text.startswith("$((", j):
                    end = balanced(text, j + 1, "(", ")")
                    nested.append(text[j + 2:end - 1])
                    word += "$(...)"
                    j = end
                    continue
                if text[j] == "`":
                    end = text.find("`", j + 1)
                    end = len(text) if end < 0 else end
                    nested.append(text[j + 1:end])
                    j = end + 1
                    continue
                word += text[j]
                j += 1
            quoted = True
            i = j + 1
        elif text.startswith("$((", i):
            end = balanced(text, i + 1, "(", ")")
            word += text[i:end]
            i = end
        elif text.startswith("$(", i):
            end = balanced(text, i + 1, "(", ")")
            nested.append(text[i + 2:end - 1])
            word += "$(...)"
            i = end
        elif text.startswith("${", i):
            end = balanced(text, i + 1, "{", "}")
            word += text[i:end]
            i = end
        elif c == "`":
            end = text.find("`", i + 1)
            end = len(text) if end < 0 else end
            nested.append(text[i + 1:end])
            word += "$(...)"
            i = end + 1
        elif c in " \t":
            flush()
            i += 1
        else:
            op = next((o for o in ops if text.startswith(o, i)), None)
            if op is None:
                word += c
                i += 1
                continue
            if op in ("(", ")") and word.endswith("=") and op == "(":
                # An array assignment: its values are words, not commands.
                end = balanced(text, i, "(", ")")
                word += text[i:end]
                i = end
                continue
            if op[0] in "<>&" and word.isdigit() and not quoted:
                word = ""  # the number of a descriptor to redirect
            flush()
            out.append(("o", op, False))
            i += len(op)
    flush()
    return out


def commands_of_shell(text):
    """[(command word, is a literal)] that shell text runs; literal False for
    words made by expansion. Nested texts (bash -c, $( )) are read too."""
    found, todo = [], [strip_heredocs(text)]
    functions = set()
    while todo:
        nested = []
        toks = tokens(todo.pop(), nested)
        todo.extend(nested)
        at_command, skip_words, wrapper, case_pattern, for_words, redirect = True, 0, None, False, False, False
        plain_left = 0
        for n, (kind, value, quoted) in enumerate(toks):
            if kind == "o":
                if value in ("<", ">", ">>", "&>", ">&", "<&", "<<", "<<<"):
                    redirect = True
                    continue
                if value == ";;" or value == ";&":
                    case_pattern = True
                elif value == ")" and case_pattern:
                    case_pattern = False
                    at_command = True
                    continue
                if value == "(" and n > 0 and toks[n - 1][0] == "w" and n + 1 < len(toks) and toks[n + 1][1] == ")":
                    functions.add(toks[n - 1][1])
                if not case_pattern:
                    at_command, wrapper, skip_words, for_words = True, None, 0, False
                continue
            if redirect:
                redirect = False
                continue
            if value == "esac" and not quoted:
                case_pattern, at_command = False, False
                continue
            if case_pattern or for_words:
                continue
            if value == "in" and n >= 2 and toks[n - 2][1] == "case":
                case_pattern = True
                continue
            if not at_command:
                continue
            if wrapper is not None:
                _, takes_value = WRAPPERS[wrapper]
                if skip_words:
                    skip_words -= 1
                    continue
                if value.startswith("-") and not quoted:
                    if wrapper == "command" and value in ("-v", "-V"):
                        at_command = False
                    elif value in takes_value:
                        skip_words = 1
                    continue
                if wrapper == "env" and re.match(r"^[A-Za-z_][A-Za-z_0-9]*=", value):
                    continue
                if plain_left:
                    plain_left -= 1
                    continue
                wrapper = None
            if re.match(r"^[A-Za-z_][A-Za-z_0-9]*(\[[^]]*\])?\+?=", value):
                continue  # an assignment before the command
            if value == "case":
                at_command = False
                continue
            if value in ("for", "select"):
                for_words = True
                continue
            if value in ("[[", "function"):
                at_command = False
                continue
            if value in KEYWORDS_BEFORE_COMMAND:
                continue
            literal = "$" not in value
            found.append((value, literal))
            if not literal:
                # A variable that may be empty ("$sudo apt-get"): the next word may be the command.
                if re.fullmatch(r"\$\{?[A-Za-z_][A-Za-z_0-9]*\}?", value):
                    continue
                at_command = False
                continue
            name = os.path.basename(value)
            if name in SHELLS:
                # bash -c TEXT: TEXT is shell text too.
                rest = toks[n + 1:]
                for k, (kind2, value2, _) in enumerate(rest):
                    if kind2 == "o":
                        break
                    if value2 == "-c" and k + 1 < len(rest) and rest[k + 1][0] == "w":
                        todo.append(rest[k + 1][1])
                        break
                at_command = False
            elif name in WRAPPERS:
                wrapper, plain_left, skip_words = name, WRAPPERS[name][0], 0
            else:
                at_command = False
    return [(w, lit) for w, lit in found if w not in functions]


def builtins():
    out = subprocess.run(["bash", "-c", "compgen -b; compgen -k"], stdout=subprocess.PIPE, text=True).stdout
    return set(out.split())


def resolve(command):
    if "/" in command:
        return command if os.path.isabs(command) and os.access(command, os.X_OK) else None
    return shutil.which(command, path=SEARCH_PATH)


def is_shell_script(path):
    try:
        with open(path, "rb") as f:
            head = f.readline(200)
    except OSError:
        return False
    return re.match(rb"^#!\s*(/usr)?/bin/(env\s+)?(ba|da)?sh\b", head) is not None


_owners = None


def package_of(path):
    """The installed package that owns `path`, through the /usr merge and symbolic links."""
    global _owners
    if _owners is None:
        # dpkg's own file lists, read once (a dpkg-query -S per command takes a second each).
        _owners = {}
        info = "/var/lib/dpkg/info"
        for name in sorted(os.listdir(info)):
            if not name.endswith(".list"):
                continue
            package = name[:-len(".list")].split(":")[0]
            with open(os.path.join(info, name), encoding="utf-8", errors="replace") as f:
                for line in f:
                    if "/bin/" in line or "/sbin/" in line:
                        _owners.setdefault(line.rstrip("\n"), package)
    candidates = [path, os.path.realpath(path)]
    for p in list(candidates):
        for a, b in (("/usr/bin/", "/bin/"), ("/usr/sbin/", "/sbin/"), ("/bin/", "/usr/bin/"), ("/sbin/", "/usr/sbin/")):
            if p.startswith(a):
                candidates.append(b + p[len(a):])
    return next((_owners[p] for p in candidates if p in _owners), None)


def installed_packages():
    fields = ["Package", "Essential", "Priority", "Pre-Depends", "Depends", "Provides", "Recommends", "db:Status-Status"]
    out = subprocess.run(["dpkg-query", "-W", "-f=" + "\x1f".join("${%s}" % f for f in fields) + "\n"],
                         stdout=subprocess.PIPE, text=True, check=True).stdout
    packages, providers = {}, {}

    def names(relation):
        groups = []
        for group in relation.split(","):
            alternatives = [re.sub(r"[:(\[].*", "", a.strip()).strip() for a in group.split("|")]
            alternatives = [a for a in alternatives if a]
            if alternatives:
                groups.append(alternatives)
        return groups

    for line in out.splitlines():
        values = line.split("\x1f")
        if len(values) != len(fields) or values[7] != "installed":
            continue
        name = values[0]
        packages[name] = {
            "essential": values[1] == "yes",
            "required": values[2] == "required",
            "depends": names(values[3]) + names(values[4]),
            "recommends": [a for g in names(values[6]) for a in g],
        }
        for provided in names(values[5]):
            providers.setdefault(provided[0], []).append(name)
    return packages, providers


def closure(start, packages, providers):
    """`start` with all it depends on (Pre-Depends, Depends), as apt installs
    them: of alternatives, one already chosen, else the first one installed here."""
    chosen, todo = set(), list(start)

    def real(name):
        if name in packages:
            return [name]
        return providers.get(name, [])

    while todo:
        name = todo.pop()
        if name in chosen or name not in packages:
            continue
        chosen.add(name)
        for group in packages[name]["depends"]:
            options = [r for a in group for r in real(a)]
            if not options or any(o in chosen for o in options):
                continue
            todo.append(options[0])
    return chosen


def setup_list(source):
    with open(os.path.join(source, "scripts/setup-packages"), encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"^packages=\((.*?)^\)", text, re.S | re.M)
    if not m:
        raise SystemExit("scripts/setup-packages: no packages=( ... ) list found")
    return [w for line in m.group(1).splitlines() for w in line.split("#")[0].split()]


def test_sources(source):
    skip = re.compile(r"^(build|\.git)")
    for top, dirs, files in os.walk(source):
        rel = os.path.relpath(top, source)
        dirs[:] = [d for d in dirs if not skip.match(os.path.join(rel, d).lstrip("./"))]
        if "tests" not in rel.split(os.sep):
            continue
        for f in files:
            if f.endswith((".cpp", ".h", ".sh", ".py", ".cmake")) or f == "CMakeLists.txt":
                yield os.path.join(top, f)


def main(argv):
    args = argv[1:]
    if not args or args[0] in ("-h", "--help"):
        print("Usage: tests/check_setup_commands.py SOURCE_DIR [--without PACKAGE]...")
        return 0 if args else 2
    source, without = args[0], []
    rest = args[1:]
    while rest:
        if rest[0] == "--without" and len(rest) > 1:
            without.append(rest[1])
            rest = rest[2:]
        else:
            print(f"unknown argument {rest[0]}")
            return 2
    if shutil.which("dpkg-query") is None:
        print("No dpkg-query: this check needs a Debian machine")
        return 1 if os.environ.get("CI", "").lower() in ("1", "true") else 77

    packages, providers = installed_packages()
    bare = {p for p, v in packages.items() if v["essential"] or v["required"]} | {"apt"}
    setup = [p for p in setup_list(source) if p not in without]
    missing_setup = [p for p in setup if p not in packages]
    covered = closure(bare | set(setup), packages, providers)
    shell_words = builtins()

    # command -> set of what runs it
    runs = {}

    def add(command, by):
        runs.setdefault(command, set()).add(by)

    scripts = sorted(os.path.join("scripts", f) for f in os.listdir(os.path.join(source, "scripts")))
    scripts.append(".ci/run")
    for script in scripts:
        with open(os.path.join(source, script), encoding="utf-8") as f:
            text = f.read()
        add("bash", script)
        for word, literal in commands_of_shell(text):
            if literal:
                add(word, script)
        for word in ALSO_RUNS.get(script, []):
            add(word, script)
    for path in test_sources(source):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for program in re.findall(r'"((?:/usr)?/s?bin/[A-Za-z0-9_.+-]+)"', text):
            add(program, os.path.relpath(path, source))

    faults, seen_scripts = [], set()
    todo = sorted(runs)
    while todo:
        command = todo.pop(0)
        if command in shell_words or command.startswith(("build/", "./", "../")) or "/bin/" not in command and "/" in command:
            continue
        by = ", ".join(sorted(runs[command]))
        path = resolve(command)
        if path is None:
            if command not in EXEMPT:
                faults.append(f"{command}, run by {by}: not found on this machine")
            continue
        if path in seen_scripts:
            continue
        package = package_of(path)
        if package is None:
            faults.append(f"{command} ({path}), run by {by}: no installed package owns it")
        elif package not in covered and command not in EXEMPT and os.path.basename(command) not in EXEMPT:
            recommended_by = sorted(p for p in covered if package in packages[p]["recommends"])
            why = f" (only recommended by {', '.join(recommended_by)})" if recommended_by else ""
            faults.append(f"{command} ({path}, package {package}), run by {by}: "
                          f"neither a bare Debian 12 nor scripts/setup-packages brings it{why}")
        if is_shell_script(path) and not path.startswith(os.path.abspath(source)):
            seen_scripts.add(path)
            with open(path, encoding="utf-8", errors="replace") as f:
                for word, literal in commands_of_shell(f.read()):
                    if literal and word not in runs:
                        runs[word] = set()
                        todo.append(word)
                    if literal:
                        runs[word].add(command)
    for p in missing_setup:
        faults.append(f"{p}: listed by scripts/setup-packages but not installed here (run it first)")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} command(s) a bare machine would lack after scripts/setup-packages")
        return 1
    print(f"the set-up provides every command ({len(runs)} checked)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
