"""Where the package may write a file of its own: the driver's rule for
symbolic links (apps/output_checks.c), in the driver's words.

A link is followed only to a file in the link's own directory, which is then
replaced, or to a device or a pipe, written in place by the writers that can;
a link to a file elsewhere, or to nothing, is refused, so that a planted link
never makes the package replace a file in another directory."""
from __future__ import annotations

import os
import stat


def destination(name: str, role: str = "output file") -> str:
    """The file that writing `name` replaces: `name` itself, or the target of
    a link that stays in its own directory. ValueError in the driver's words
    for a link elsewhere or to nothing."""
    if not os.path.islink(name):
        return name
    target = os.path.realpath(name)
    if not os.path.lexists(target) or os.path.islink(target):
        raise ValueError(f"the {role} '{name}' is a symbolic link to nothing: it is not written through it")
    if stat.S_ISCHR(os.stat(target).st_mode) or stat.S_ISFIFO(os.stat(target).st_mode):
        return target
    home = os.path.realpath(os.path.dirname(name) or ".")
    if os.path.dirname(target) != home:
        raise ValueError(f"the {role} '{name}' is a symbolic link to '{target}', outside its own directory: "
                         f"it is not replaced through the link")
    return target
