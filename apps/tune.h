/* tune.h -- zorvel tune: the measured plans of a grid made ahead of the runs. */
#ifndef ZORVEL_APPS_TUNE_H
#define ZORVEL_APPS_TUNE_H

/* argv[0] is "tune". The exit status. */
int run_tune(int argc, char **argv);

/* After a run with measured planning: one line on standard error each when the
 * wisdom file was ignored or could not be written. */
void report_wisdom_trouble(void);

#endif
