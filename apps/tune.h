/* tune.h -- zorvel tune: the measured plans of a grid made ahead of the runs. */
#ifndef ZORVEL_APPS_TUNE_H
#define ZORVEL_APPS_TUNE_H

/* argv[0] is "tune". The exit status: 0 when the wisdom file holds the plans,
 * 1 when no wisdom could be kept (the reason on standard error), 2 for usage. */
int run_tune(int argc, char **argv);

/* After a run with measured planning: one line on standard error, giving the
 * reason, when the wisdom file was ignored or could not be written, or the
 * cache was off for the run (not the user's own, or writable by others). */
void report_wisdom_trouble(void);

#endif
