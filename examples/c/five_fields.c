/* five_fields.c -- five realisations of one covariance on a 128 x 128 x 64
 * grid, and the mean of each.
 *
 * The plan (extended grid, covariance spectrum, transforms) is made once and
 * drawn from five times; the white-noise stream continues from one
 * realisation to the next, so the five are independent. Every call returns a
 * status, and zorvel_last_error() says what went wrong.
 *
 *   cc five_fields.c $(pkg-config --cflags --libs zorvel) -o five_fields
 * or, with CMake: find_package(zorvel) and link zorvel::zorvel (CMakeLists.txt). */
#include <stdio.h>
#include <stdlib.h>

#include <zorvel/zorvel.h>

static int failed(const char *what, zorvel_status status) {
    fprintf(stderr, "five_fields: %s: %s: %s\n", what, zorvel_status_name(status), zorvel_last_error());
    return EXIT_FAILURE;
}

int main(void) {
    /* A long exponential structure with its first axis turned 30 degrees about
     * z, and a short Gaussian one: lengths in the units of the cell sizes. */
    const zorvel_structure structures[2] = {
        {.weight = 0.8, .model = ZORVEL_MODEL_EXPONENTIAL, .length = {40.0, 15.0, 5.0},
         .axis1 = {0.866, 0.5, 0.0}, .axis2 = {-0.5, 0.866, 0.0}},
        {.weight = 0.2, .model = ZORVEL_MODEL_GAUSSIAN, .length = {8.0, 8.0, 4.0},
         .axis1 = {1.0, 0.0, 0.0}, .axis2 = {0.0, 1.0, 0.0}},
    };
    const int cells[3] = {128, 128, 64};
    const double spacing[3] = {1.0, 1.0, 0.5};
    zorvel_model *model = NULL;
    zorvel_plan *plan = NULL;
    zorvel_noise *noise = NULL;
    zorvel_options options;
    double *field = NULL;
    zorvel_status status;
    int result = EXIT_SUCCESS;

    if ((status = zorvel_model_create(structures, 2, &model)) != ZORVEL_OK)
        return failed("model", status);
    zorvel_options_init(&options);
    /* The compact padding: the documented extended grid, as ZORVEL2 sizes it. */
    options.padding = ZORVEL_PADDING_COMPACT;
    /* ZORVEL_FFT, ZORVEL_THREADS and ZORVEL_PADDING may override these. */
    if ((status = zorvel_options_from_environment(&options)) != ZORVEL_OK) {
        result = failed("settings", status);
    } else if ((status = zorvel_plan_create(model, cells, spacing, &options, &plan)) != ZORVEL_OK) {
        result = failed("plan", status);
    } else if ((status = zorvel_noise_create(20240611L, &noise)) != ZORVEL_OK) {
        result = failed("noise", status);
    } else if ((field = malloc(zorvel_plan_cells(plan) * sizeof *field)) == NULL) {
        result = failed("field", ZORVEL_ERR_MEMORY);
    } else {
        const size_t count = zorvel_plan_cells(plan);
        for (int r = 1; r <= 5 && result == EXIT_SUCCESS; ++r) {
            double sum = 0.0;
            if ((status = zorvel_plan_draw(plan, noise, field)) != ZORVEL_OK) {
                result = failed("draw", status);
                break;
            }
            for (size_t i = 0; i < count; ++i) sum += field[i];
            printf("realisation %d: mean %+.6f\n", r, sum / (double)count);
        }
    }
    free(field);
    zorvel_noise_destroy(noise);
    zorvel_plan_destroy(plan);
    zorvel_model_destroy(model);
    return result;
}
