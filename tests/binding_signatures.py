"""Parameter names, defaults and docstrings of bound functions, read from the
signature line that pybind11 writes at the head of each docstring."""

from __future__ import annotations


def _split_top_level(text: str) -> list[str]:
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(text):
        if ch in "[(":
            depth += 1
        elif ch in "])":
            depth -= 1
        elif ch == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
    if text[start:].strip():
        parts.append(text[start:].strip())
    return parts


def parameters(fn) -> list[tuple[str, str | None]]:
    """[(name, default as written or None)] of the first overload, without self."""
    head = fn.__doc__.lstrip().split("\n", 1)[0]
    inner = head[head.index("(") + 1:head.rindex(") ->")]
    out = []
    for part in _split_top_level(inner):
        name = part.split(":", 1)[0].strip()
        default = part.rsplit(" = ", 1)[1].strip() if " = " in part else None
        if name != "self":
            out.append((name, default))
    return out


def docstring(fn) -> str:
    """The free text after the signature line."""
    parts = fn.__doc__.lstrip().split("\n\n", 1)
    return parts[1].strip() if len(parts) == 2 else ""
