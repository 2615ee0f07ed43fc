/* file_order.h -- the parameter files told apart by the shapes of their first
 * lines, so that files given in the wrong order are named as such instead of
 * failing on some item in the middle of the wrong file. */
#ifndef ZORVEL_APPS_FILE_ORDER_H
#define ZORVEL_APPS_FILE_ORDER_H

/* "run file", "covariance file" or "flow file" when the file has, beyond doubt,
 * the shape of that one; NULL when it has none of them or cannot be read. */
const char *parameter_file_kind(const char *path);

/* Reports and returns 0 when one of the `count` files, in the driver's order
 * (run, covariance, then flow or data files), has the shape of another kind of
 * parameter file; 1 otherwise. */
int check_file_order(char *const *files, int count);

#endif
