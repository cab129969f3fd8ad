"""What the checks of the built module share: the host API as zelvo.h declares it."""
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEADER = os.path.join(ROOT, "sdk", "host", "include", "zelvo.h")


def host_functions(header=HEADER):
    """The functions that zelvo.h declares (ZELVO_API ... name(...);)."""
    with open(header, encoding="utf-8") as f:
        text = re.sub(r"/\*.*?\*/|//[^\n]*", "", f.read(), flags=re.S)
    return set(re.findall(r"^ZELVO_API\b[^;(]*?\b([A-Za-z_]\w*)\s*\(", text, flags=re.M))


# What dorvex2 has no use for: it sends nothing itself (its data inlet is
# aimed at the selected outlet, so the host routes the data).
NOT_CALLED_BY_DORVEX2 = {"outlet_bang", "outlet_int", "outlet_float", "outlet_list", "outlet_anything"}


def dorvex2_functions(header=HEADER):
    """The host functions dorvex2 calls or registers: every one zelvo.h
    declares but the sending family. Raises ValueError when zelvo.h no longer
    declares one of that family, so that the list cannot go stale."""
    declared = host_functions(header)
    gone = NOT_CALLED_BY_DORVEX2 - declared
    if gone:
        raise ValueError(f"{header} no longer declares {', '.join(sorted(gone))}")
    return declared - NOT_CALLED_BY_DORVEX2
