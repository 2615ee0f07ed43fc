"""Sphinx configuration of Zorvel's documentation: the package's docstrings
(autodoc, NumPy style), pages written here (reStructuredText, and Markdown
through MyST for the guide), the C and driver references generated from the
header and the drivers' help, and a gallery of example scripts run at every
build (sphinx-gallery). Formulas are typeset by a MathJax served with the site,
so that the pages read the same on a machine without the internet."""
import os
import shutil
import sys

import matplotlib

matplotlib.use("Agg")

project = "Zorvel"
author = "the Zorvel developers"
copyright = "2026, the Zorvel developers"

try:
    import zorvel
    release = zorvel.__version__
except ImportError as error:   # the build needs the built package on the path
    raise RuntimeError("the documentation is built from the package: put the build's python/ directory on "
                       "PYTHONPATH (docs/build.sh does)") from error

extensions = [
    "sphinx.ext.autodoc",
    "sphinx.ext.autosummary",
    "sphinx.ext.napoleon",
    "sphinx.ext.mathjax",
    "sphinx.ext.doctest",
    "sphinx_gallery.gen_gallery",
    "myst_parser",
    "zorvel_reference",
]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "_ext"))
source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
myst_heading_anchors = 3

# MathJax 2 from Debian's libjs-mathjax, copied into the site's _static/ (only
# the parts the CommonHTML output of TeX needs: under 2 MB of its 54).
MATHJAX_SOURCE = os.environ.get("ZORVEL_MATHJAX", "/usr/share/javascript/mathjax")
MATHJAX_PARTS = ["MathJax.js", "config/TeX-AMS_CHTML.js", "extensions", "jax/input/TeX",
                 "jax/output/CommonHTML", "jax/element", "fonts/HTML-CSS/TeX/woff",
                 "localization/en"]
mathjax_path = "mathjax/MathJax.js?config=TeX-AMS_CHTML"
if not os.path.isfile(os.path.join(MATHJAX_SOURCE, "MathJax.js")):
    raise RuntimeError(f"MathJax is missing at {MATHJAX_SOURCE}: apt-get install libjs-mathjax "
                       "(docs/build.sh does), or set ZORVEL_MATHJAX to a MathJax 2 directory")
autosummary_generate = False
autodoc_member_order = "bysource"
autodoc_typehints = "none"
napoleon_numpy_docstring = True
napoleon_google_docstring = False
napoleon_custom_sections = [("Realisations", "notes_style")]
nitpicky = False

sphinx_gallery_conf = {
    "examples_dirs": "examples",
    "gallery_dirs": "gallery",
    "filename_pattern": r"/plot_",
    "download_all_examples": False,
    "remove_config_comments": True,
    "abort_on_example_error": True,
}

exclude_patterns = ["_build", "gallery/*.ipynb", "gallery/*.py", "gallery/*.md5", "gallery/*.zip"]
html_theme = "alabaster"
html_static_path = []
html_theme_options = {"description": "Gaussian random permeability fields by spectral convolution"}
os.environ.setdefault("ZORVEL_SOURCE", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def copy_mathjax(app, exception):
    """Serves MathJax with the site: the pages load _static/mathjax/MathJax.js."""
    if exception is not None or app.builder.format != "html":
        return
    target = os.path.join(app.outdir, "_static", "mathjax")
    for part in MATHJAX_PARTS:
        source = os.path.join(MATHJAX_SOURCE, part)
        destination = os.path.join(target, part)
        os.makedirs(os.path.dirname(destination), exist_ok=True)
        if os.path.isdir(source):
            shutil.copytree(source, destination, dirs_exist_ok=True)
        else:
            shutil.copy2(source, destination)


def setup(app):
    app.connect("build-finished", copy_mathjax)
