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
