/* The shapes of the three parameter files, line by line (one item a line):
 *   run file:        run choice (0-2), noise source (0-1), noise writing (0-1),
 *                    the white-noise name when that is 0, then six to eight numbers;
 *   covariance file: seed, the number n of structures, 12 numbers a structure,
 *                    mean, variance, field type, then the permeability file name;
 *   flow file:       two names, three numbers (the gradient), four names.
 * The tests below ask for the whole shape, so that a file written as its own
 * kind is never taken for another. */
#include "file_order.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "driver_messages.h"

enum { LINES_LOOKED_AT = 64, MOST_STRUCTURES = (LINES_LOOKED_AT - 6) / 12 };

typedef struct {
    int count;                       /* lines read, at most LINES_LOOKED_AT */
    int numeric[LINES_LOOKED_AT];    /* the line starts with a number ended by a blank or the line's end */
    double value[LINES_LOOKED_AT];   /* that number */
    int empty[LINES_LOOKED_AT];      /* the line is blank */
    int more;                        /* non-blank lines beyond those read */
} file_lines;

static int blank(const char *text)
{
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        ++text;
    return *text == '\0';
}

static int read_lines(const char *path, file_lines *lines)
{
    FILE *stream = fopen(path, "r");
    if (!stream)
        return 0;
    char text[512];
    memset(lines, 0, sizeof *lines);
    while (fgets(text, sizeof text, stream)) {
        if (lines->count == LINES_LOOKED_AT) {
            lines->more |= !blank(text);
            continue;
        }
        char *end = text;
        const double value = strtod(text, &end);
        /* As the reader takes a number item: a comment may follow it after a blank. */
        lines->numeric[lines->count] = end != text && (blank(end) || *end == ' ' || *end == '\t');
        lines->value[lines->count] = value;
        lines->empty[lines->count] = blank(text);
        ++lines->count;
    }
    fclose(stream);
    return 1;
}

static int integer_in(const file_lines *l, int line, int low, int high)
{
    const double v = l->value[line - 1];
    return line <= l->count && l->numeric[line - 1] && v == (int)v && v >= low && v <= high;
}

/* Lines first..last (from 1) are all numbers, or all names. */
static int numbers(const file_lines *l, int first, int last)
{
    for (int i = first; i <= last; ++i)
        if (i > l->count || !l->numeric[i - 1])
            return 0;
    return 1;
}

static int names(const file_lines *l, int first, int last)
{
    for (int i = first; i <= last; ++i)
        if (i > l->count || l->numeric[i - 1])
            return 0;
    return 1;
}

/* Nothing but blank lines after line `last`. */
static int ends_at(const file_lines *l, int last)
{
    for (int i = last; i < l->count; ++i)
        if (!l->empty[i])
            return 0;
    return !l->more;
}

static int run_shape(const file_lines *l)
{
    if (!integer_in(l, 1, 0, 2) || !integer_in(l, 2, 0, 1) || !integer_in(l, 3, 0, 1))
        return 0;
    int first = 4;
    if (l->value[2] == 0.0) {
        if (!names(l, 4, 4))
            return 0;
        first = 5;
    }
    int last = first - 1;
    while (last < l->count && l->numeric[last])
        ++last;
    const int items = last - first + 1;
    return items >= 6 && items <= 8 && ends_at(l, last);
}

static int covariance_shape(const file_lines *l)
{
    if (!integer_in(l, 1, -2147483647, 2147483647) || !integer_in(l, 2, 1, MOST_STRUCTURES))
        return 0;
    const int name_line = 12 * (int)l->value[1] + 6;
    return numbers(l, 3, name_line - 1) && names(l, name_line, name_line) && ends_at(l, name_line);
}

static int flow_shape(const file_lines *l)
{
    return names(l, 1, 2) && numbers(l, 3, 5) && names(l, 6, 9) && ends_at(l, 9);
}

const char *parameter_file_kind(const char *path)
{
    file_lines lines;
    if (!read_lines(path, &lines))
        return NULL;
    if (run_shape(&lines))
        return "run file";
    if (covariance_shape(&lines))
        return "covariance file";
    return flow_shape(&lines) ? "flow file" : NULL;
}

/* The kinds of parameter file that may not stand at a place of the order;
 * a flow file may stand third only, a data file anywhere after the second. */
static int kind_misplaced(const char *kind, int place)
{
    if (place == 0)
        return strcmp(kind, "run file") != 0;
    if (place == 1)
        return strcmp(kind, "covariance file") != 0;
    return strcmp(kind, "flow file") != 0 || place != 2;
}

static const char *const places[] = {"run file", "covariance file", "third file", "fourth file"};

int check_file_order(char *const *files, int count)
{
    for (int i = 0; i < count && i < 4; ++i) {
        const char *kind = files[i] ? parameter_file_kind(files[i]) : NULL;
        if (kind && kind_misplaced(kind, i)) {
            report("%s: given as the %s, it has the shape of a %s: are the files in the wrong order? They "
                   "come as the run file, then the covariance file%s", files[i], places[i], kind,
                   count > 2 ? ", then the flow file or the data file" : "");
            return 0;
        }
    }
    return 1;
}
