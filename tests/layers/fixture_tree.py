"""What the layer checks' tests share: a small source tree on disk, and the checker
loaded from the path the test is given (tools/ is no package)."""

import importlib.util
import os
import tempfile


def tree(files):
    """A temporary source tree of {path: text}."""
    folder = tempfile.TemporaryDirectory()
    for path, text in files.items():
        full = os.path.join(folder.name, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
    return folder


def load_checker(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
