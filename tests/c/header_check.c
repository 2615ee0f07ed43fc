/* Every public header, included as an installed program includes it, and a
 * small use of the library through both interfaces. */
#include <stdio.h>
#include <stdlib.h>

#include <zorvel/Py_py-api.h>
#include <zorvel/genlib.h>
#include <zorvel/geostat.h>
#include <zorvel/pressure.h>
#include <zorvel/random.h>
#include <zorvel/scanadt.h>
#include <zorvel/simpio.h>
#include <zorvel/stack.h>
#include <zorvel/strlib.h>
#include <zorvel/symtab.h>
#include <zorvel/toolsIO.h>
#include <zorvel/toolsZORVEL.h>
#include <zorvel/zorvel.h>

int main(void) {
    realization_mod noise = {0, 0, NULL};
    long seed = 1;
    bool same = TRUE;
    zorvel_noise *stream = NULL;
    double first = 0.0;
    generate(&seed, 6, &noise);
    same = noise.n == 6 && noise.code == 0;
    printf("first deviate %.16g\n", noise.vector[0]);
    /* A fresh stream of the same seed gives the same first deviate. */
    same = same && zorvel_noise_create(1, &stream) == ZORVEL_OK &&
           zorvel_noise_fill(stream, &first, 1) == ZORVEL_OK && first == noise.vector[0];
    zorvel_noise_destroy(stream);
    free(noise.vector);
    return same ? 0 : 1;
}
