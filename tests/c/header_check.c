/* Every public header, included from C, and a small use of the library. */
#include <stdio.h>
#include <stdlib.h>

#include "Py_py-api.h"
#include "genlib.h"
#include "geostat.h"
#include "pressure.h"
#include "random.h"
#include "scanadt.h"
#include "simpio.h"
#include "stack.h"
#include "strlib.h"
#include "symtab.h"
#include "toolsIO.h"
#include "toolsZORVEL.h"

int main(void) {
    realization_mod noise = {0, 0, NULL};
    long seed = 1;
    bool same = TRUE;
    generate(&seed, 6, &noise);
    same = noise.n == 6 && noise.code == 0;
    printf("first deviate %.16g\n", noise.vector[0]);
    free(noise.vector);
    return same ? 0 : 1;
}
