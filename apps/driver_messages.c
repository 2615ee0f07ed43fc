#include "driver_messages.h"

#include <stdarg.h>
#include <stdio.h>

static const char *program_name = "zorvel";
static int messages_silent = 0;
static char last_message[4096];

static struct {
    int shown; /* progress goes to a terminal */
    int line;  /* a progress line is on the screen */
    int done, total;
} progress;

void set_message_program(const char *program, int silent)
{
    program_name = program;
    messages_silent = silent;
}

void clear_progress_line(void)
{
    if (progress.line)
        fputs("\r\033[K", stderr);
    progress.line = 0;
}

void report(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(last_message, sizeof last_message, format, args);
    va_end(args);
    if (messages_silent)
        return;
    fflush(stdout); /* a combined log then keeps the order of events */
    clear_progress_line();
    fprintf(stderr, "%s: %s\n", program_name, last_message);
}

const char *last_report(void)
{
    return last_message;
}

void start_progress(int shown, int total)
{
    progress.shown = shown;
    progress.total = total;
    progress.done = 0;
}

void begin_stage(const char *what, const char *name)
{
    if (!progress.shown)
        return;
    const int percent = progress.total > 0 ? 100 * progress.done / progress.total : 0;
    fprintf(stderr, "\r\033[K%s: [%3d%%] %s%s%s", program_name, percent, what, name ? " " : "",
            name ? name : "");
    fflush(stderr);
    progress.line = 1;
    ++progress.done;
}
