"""
The C interface
===============

``examples/c/five_fields.c`` makes a model, a plan and a noise stream through
the ``zorvel_`` interface and draws five realisations. This script compiles it
against the library (``ZORVEL_BUILD`` names the build directory; ``build`` by
default) and runs it, then compiles a few lines more that draw one realisation
of the same covariance and write it with ``zorvel_write_npy``, and shows that
file: a C program's field read by NumPy. Without a C compiler or the library
it shows the sources only.
"""
import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import matplotlib.pyplot as plt
import numpy as np

root = Path(os.environ.get("ZORVEL_SOURCE", Path.cwd().parent if Path.cwd().name == "docs" else Path.cwd()))
source = root / "examples" / "c" / "five_fields.c"
build = Path(os.environ.get("ZORVEL_BUILD", root / "build"))
print(source.read_text())

# %%
# One realisation to a ``.npy`` file: the structures of ``five_fields.c`` on
# one horizontal layer of 256 x 256 cells.
one_field = r"""
#include <stdio.h>
#include <stdlib.h>
#include <zorvel/zorvel.h>

int main(int argc, char **argv) {
    const zorvel_structure structures[2] = {
        {.weight = 0.8, .model = ZORVEL_MODEL_EXPONENTIAL, .length = {40.0, 15.0, 5.0},
         .axis1 = {0.866, 0.5, 0.0}, .axis2 = {-0.5, 0.866, 0.0}},
        {.weight = 0.2, .model = ZORVEL_MODEL_GAUSSIAN, .length = {8.0, 8.0, 4.0},
         .axis1 = {1.0, 0.0, 0.0}, .axis2 = {0.0, 1.0, 0.0}},
    };
    const int cells[3] = {256, 256, 1};
    const double spacing[3] = {1.0, 1.0, 0.5};
    zorvel_options options;
    zorvel_model *model = NULL;
    zorvel_plan *plan = NULL;
    zorvel_noise *noise = NULL;
    double *field = NULL;
    int result = 1;
    zorvel_options_init(&options);
    if (argc == 2 && zorvel_model_create(structures, 2, &model) == ZORVEL_OK &&
        zorvel_plan_create(model, cells, spacing, &options, &plan) == ZORVEL_OK &&
        zorvel_noise_create_for(&options, 7, &noise) == ZORVEL_OK &&
        (field = malloc(zorvel_plan_cells(plan) * sizeof *field)) != NULL &&
        zorvel_plan_draw(plan, noise, field) == ZORVEL_OK &&
        zorvel_write_npy(argv[1], cells, field) == ZORVEL_OK)
        result = 0;
    else
        fprintf(stderr, "one_field: %s\n", zorvel_last_error());
    free(field);
    zorvel_noise_destroy(noise);
    zorvel_plan_destroy(plan);
    zorvel_model_destroy(model);
    return result;
}
"""
print(one_field)

compiler = shutil.which("cc")
folder = Path(tempfile.mkdtemp())
built = compiler and (build / "libzorvel.so").exists()


def compiled(path: Path, name: str) -> Path:
    program = folder / name
    subprocess.run([compiler, "-std=c99", str(path), f"-I{root / 'include'}", f"-L{build}", "-lzorvel",
                    f"-Wl,-rpath,{build}", "-o", str(program)], check=True)
    return program


if built:
    means_text = subprocess.run([str(compiled(source, "five_fields"))], capture_output=True, text=True,
                                check=True).stdout
    print(means_text)
    (folder / "one_field.c").write_text(one_field)
    subprocess.run([str(compiled(folder / "one_field.c", "one_field")), str(folder / "field.npy")], check=True)
    field = np.load(folder / "field.npy")
    means = [float(value) for value in re.findall(r"mean ([-+0-9.e]+)", means_text)]
    title = "drawn by a C program, read with numpy.load"
else:
    print("no C compiler or no built library: cc five_fields.c $(pkg-config --cflags --libs zorvel)")
    import zorvel
    structures = [zorvel.Structure("exponential", lengths=(40.0, 15.0, 5.0), weight=0.8, angles=(30.0, 0.0, 0.0)),
                  zorvel.Structure("gaussian", lengths=(8.0, 8.0, 4.0), weight=0.2)]
    field = zorvel.Generator(shape=(256, 256, 1), spacing=(1.0, 1.0, 0.5), structures=structures).field(seed=7)
    means = []
    title = "the same covariance from Python (no C compiler here)"

# %%
# The layer, its first axis turned 30 degrees from x, and the five means of
# ``five_fields.c``, scattered about 0, the mean asked for: a grid of 128 cells
# holds only a few lengths of 40, so each realisation's mean strays from it.
figure, (left, right) = plt.subplots(1, 2, figsize=(10, 4.2), gridspec_kw={"width_ratios": [1.2, 1]})
image = left.imshow(field[0], origin="lower", cmap="viridis")
left.set_title(title, fontsize=9)
left.set_xlabel("x (cells)")
left.set_ylabel("y (cells)")
figure.colorbar(image, ax=left, label="normal field")
if means:
    right.bar(range(1, len(means) + 1), means, color="tab:blue")
    right.axhline(0.0, color="black", linewidth=0.8)
    right.set_xlabel("realisation of five_fields.c")
    right.set_ylabel("mean of the 128 x 128 x 64 field")
else:
    right.hist(field.ravel(), bins=40, color="tab:blue")
    right.set_xlabel("value")
figure.tight_layout()
plt.show()
