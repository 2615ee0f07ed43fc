/* driver_messages.h -- what the drivers tell on standard error: failures and,
 * on a terminal, the progress of the stages. */
#ifndef ZORVEL_APPS_DRIVER_MESSAGES_H
#define ZORVEL_APPS_DRIVER_MESSAGES_H

/* The prefix of every message ("zorvel" unless set), and whether this process
 * tells them (the ranks of zorvel-mpi but the first do not). */
void set_message_program(const char *program, int silent);

/* "PROGRAM: " and the message, on a line of its own; standard output is flushed first. */
void report(const char *format, ...);

/* The last message report() was given (kept by a silent process too, for a
 * rank to hand on); "" when none. */
const char *last_report(void);

/* Progress: shown when `shown` (a terminal), `total` stages in all. */
void start_progress(int shown, int total);
/* A stage of the run begins: on a terminal, one line that the next stage
 * replaces, with the share of the stages done. */
void begin_stage(const char *what, const char *name);
/* Removes the progress line from the screen. */
void clear_progress_line(void);

#endif
