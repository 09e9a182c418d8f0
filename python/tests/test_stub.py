"""The type stub _core.pyi describes the compiled core as it is: every function, class, method
and property, each with the core's argument names, order and defaults."""

import ast
import os
import re

import rdsim
from rdsim import _core

STUB = os.path.join(os.path.dirname(rdsim.__file__), "_core.pyi")


def stub_defs():
    tree = ast.parse(open(STUB, encoding="utf-8").read())
    functions, classes = {}, {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            functions[node.name] = node
        elif isinstance(node, ast.ClassDef):
            classes[node.name] = {n.name: n for n in node.body if isinstance(n, ast.FunctionDef)}
    return functions, classes


def split_arguments(text):
    """The arguments of a pybind11 signature, split at the commas outside brackets."""
    parts, depth, current = [], 0, ""
    for ch in text:
        depth += ch in "([{"
        depth -= ch in ")]}"
        if ch == "," and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += ch
    if current.strip():
        parts.append(current)
    return parts


def core_arguments(obj, name):
    """(argument name, has a default) of a bound function, from its pybind11 signature."""
    first = obj.__doc__.splitlines()[0]
    m = re.match(rf"{re.escape(name)}\((.*)\) -> ", first)
    assert m, first
    args = [(a.split(":")[0].strip(), "=" in a) for a in split_arguments(m.group(1))]
    return [a for a in args if a[0] != "self"]


def stub_arguments(node):
    a = node.args
    names = [x.arg for x in a.args]
    defaults = [False] * (len(names) - len(a.defaults)) + [True] * len(a.defaults)
    return [(n, d) for n, d in zip(names, defaults) if n != "self"]


def public(names):
    return {n for n in names if not (n.startswith("__") and n.endswith("__"))}


def test_stub_lists_what_the_core_has():
    functions, classes = stub_defs()
    core_functions = {n for n in public(dir(_core)) if callable(getattr(_core, n))
                      and not isinstance(getattr(_core, n), type)}
    core_classes = {n for n in public(dir(_core)) if isinstance(getattr(_core, n), type)}
    assert set(functions) == core_functions
    assert set(classes) == core_classes
    for cls in core_classes:
        members = public(dir(getattr(_core, cls))) - {"_pybind11_conduit_v1_"}
        assert set(classes[cls]) - {"__init__"} == members, cls


def test_stub_arguments_are_the_cores():
    functions, classes = stub_defs()
    for name, node in functions.items():
        assert stub_arguments(node) == core_arguments(getattr(_core, name), name), name
    for cls, methods in classes.items():
        core_cls = getattr(_core, cls)
        for name, node in methods.items():
            member = getattr(core_cls, name)
            if isinstance(member, property):
                assert any(isinstance(d, ast.Name) and d.id == "property"
                           for d in node.decorator_list), f"{cls}.{name} is a property"
                continue
            assert stub_arguments(node) == core_arguments(member, name), f"{cls}.{name}"
