/* command_line.h -- the command line of zorvel, and its help. */
#ifndef ZORVEL_APPS_COMMAND_LINE_H
#define ZORVEL_APPS_COMMAND_LINE_H

#include "run_record.h"

typedef struct {
    command_options options;
    int help, version, interactive;
    char *files[5];
    int file_count;
} command_line;

enum { EXIT_USAGE = 2 };

/* 0 after reporting a usage error (with the synopsis). */
int parse_command_line(int argc, char **argv, command_line *c);
void print_help(void);
/* The values of --effort, --padding and --threads: 0 after reporting a usage error. */
int parse_effort(const char *text, int *effort);
int parse_padding(const char *text, int *padding);
int parse_threads(const char *text, int *threads);

#endif
