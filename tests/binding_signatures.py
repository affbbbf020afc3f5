"""Parameter names, defaults and docstrings of bound functions, read from the
signature line that pybind11 writes at the head of each docstring."""

from __future__ import annotations

# The splitter of the stub generator (tools/ is on the tests' path): commas outside brackets
# and quotes.
from make_stubs import split_top_level


def parameters(fn) -> list[tuple[str, str | None]]:
    """[(name, default as written or None)] of the first overload, without self."""
    head = fn.__doc__.lstrip().split("\n", 1)[0]
    inner = head[head.index("(") + 1:head.rindex(") ->")]
    out = []
    for part in split_top_level(inner):
        name = part.split(":", 1)[0].strip()
        default = part.rsplit(" = ", 1)[1].strip() if " = " in part else None
        if name != "self":
            out.append((name, default))
    return out


def docstring(fn) -> str:
    """The free text after the signature line."""
    parts = fn.__doc__.lstrip().split("\n\n", 1)
    return parts[1].strip() if len(parts) == 2 else ""
