"""The JSON Schemas of rdsim's files (docs/schemas: the sweep file, the parameter file, the
network file), shipped in the package's schemas folder, and the refusal a reader shows for an
entry that does not fit."""

from __future__ import annotations

import functools
import json
import os
from typing import Any, Dict, Optional

#: The schemas by the file they describe.
SCHEMA_FILES = {
    "sweep": "sweep-file.schema.json",
    "parameter": "parameter-file.schema.json",
    "network": "network-file.schema.json",
}


def schema_dir() -> str:
    """The schemas installed with the package, else the source tree's docs/schemas."""
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "schemas")
    if os.path.isdir(here):
        return here
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "schemas")


@functools.lru_cache(maxsize=None)
def schema(kind: str) -> Dict[str, Any]:
    """The schema of a kind of file ("sweep", "parameter", "network")."""
    with open(os.path.join(schema_dir(), SCHEMA_FILES[kind]), encoding="utf-8") as f:
        return json.load(f)


def _follow(root: Dict[str, Any], node: Any) -> Any:
    """A local reference ("#/$defs/range") followed to the schema it names."""
    while isinstance(node, dict) and isinstance(node.get("$ref"), str) and \
            node["$ref"].startswith("#/"):
        target: Any = root
        for part in node["$ref"][2:].split("/"):
            target = target[part]
        node = target
    return node


def _said(root: Dict[str, Any], error) -> Optional[str]:
    """The errorMessage of the innermost schema on the error's schema path that has one; for a
    missing key, only that of the schema that requires it."""
    node: Any = root
    said = root.get("errorMessage")
    try:
        for step in list(error.absolute_schema_path)[:-1]:
            if isinstance(node, dict) and step not in node:
                node = _follow(root, node)
                if "errorMessage" in node:
                    said = node["errorMessage"]
            node = node[step]
            if isinstance(node, dict) and "errorMessage" in node:
                said = node["errorMessage"]
    except (KeyError, IndexError, TypeError):
        return None
    if error.validator == "required":
        node = _follow(root, node)
        return node.get("errorMessage") if isinstance(node, dict) and node is not root else None
    return said


def _innermost(error):
    """Within an anyOf, the branch that the value took: one whose problem lies deeper than a
    plain mismatch of type, when there is one."""
    while error.validator in ("anyOf", "oneOf") and error.context:
        deeper = [e for e in error.context
                  if not (e.validator == "type" and not e.relative_path)]
        if not deeper:
            break
        import jsonschema

        error = jsonschema.exceptions.best_match(deeper)
    return error


def refusal(kind: str, data: Any) -> Optional[str]:
    """Why `data` does not fit the schema of `kind`, as "where: problem" (None when it fits):
    an unknown key is named with the keys that the place takes."""
    import jsonschema

    root = schema(kind)
    validator = jsonschema.Draft202012Validator(root)
    error = jsonschema.exceptions.best_match(validator.iter_errors(data))
    if error is None:
        return None
    error = _innermost(error)
    path = list(error.absolute_path)
    if error.validator == "additionalProperties" and isinstance(error.instance, dict):
        allowed = error.schema.get("properties", {})
        unknown = sorted(k for k in error.instance if k not in allowed)
        where = ".".join(str(p) for p in path)
        return (f"{where + ': ' if where else ''}unknown key \"{unknown[0]}\" "
                f"(one of {', '.join(sorted(allowed))})")
    message = _said(root, error)
    if message is None and error.validator == "required":
        missing = [k for k in error.validator_value if k not in error.instance]
        message = f"\"{missing[0]}\" is missing"
    message = message or error.message
    if kind == "sweep" and len(path) >= 2 and path[0] == "grid":
        return f"grid \"{path[1]}\": {message}"
    if len(path) >= 2 or (path and str(path[0]) not in message):
        return f"{'.'.join(str(p) for p in path)}: {message}"
    return message
