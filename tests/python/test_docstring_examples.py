"""The examples in the docstrings of the package's data-side modules hold
(they are what the reference documentation shows)."""
import doctest
import importlib

import pytest

MODULES = ["zorvel.models", "zorvel.fit", "zorvel.variogram_data", "zorvel.conversions", "zorvel.transforms",
           "zorvel.structures", "zorvel.plot", "zorvel.geone_conversions", "zorvel.fit_anisotropic"]


@pytest.mark.parametrize("name", MODULES)
def test_docstring_examples(name):
    if name == "zorvel.plot":
        pytest.importorskip("matplotlib")
    module = importlib.import_module(name)
    result = doctest.testmod(module, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert result.attempted > 0 and result.failed == 0
