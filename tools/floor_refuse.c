/* The floor of an archive run that meets the capacities: the file work of
   floor.c (/work/shared/bench/floor.c) and the refusals the server must make,
   none of its other logic. Beside floor.c for tools/bench.sh's rows whose
   directories fill up.
   usage: floor_refuse SYSDIR FIRST NCAT  (categories C01..Cnn, mail under MAIL/MAILd/)
   Each directory is listed whole, each file's date read, before its first
   message (as the purge does), and holds at most 500 names: a file listed
   past them is reported, a message past them refused, its mail file opened
   and closed all the same. The report holds 500 lines (a file listed past
   the names one, an archive one, a refusal two: one per naming rule tried);
   each line past them is shown on the console as lost. The indexes list the names held,
   newest first, from a stat and the first line of each file; one syncfs.
   Build: cc -O2 -o floor_refuse floor_refuse.c */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

enum { kCategories = 20, kNames = 500, kLines = 500 };

static char *names[kCategories + 1][kNames];
static int held[kCategories + 1];
static int listed[kCategories + 1];
static int lines;

static int cmp(const void *a, const void *b) { return strcmp(*(char *const *)a, *(char *const *)b); }

static void report_line(void) {
    if (lines < kLines) ++lines;
    else fputs("Table du compte rendu pleine, ligne perdue\n\n", stdout);
}

static void list_directory(const char *sys, int k) {
    char p[512];
    snprintf(p, sizeof p, "%s/ARCH/C%02d", sys, k);
    listed[k] = 1;
    DIR *dir = opendir(p);
    if (!dir) return;
    struct dirent *e;
    struct stat st;
    while ((e = readdir(dir))) {
        if (e->d_name[0] == '.' || fstatat(dirfd(dir), e->d_name, &st, 0) != 0) continue;
        if (strstr(e->d_name, ".IDX")) continue;
        if (held[k] < kNames) names[k][held[k]++] = strdup(e->d_name);
        else report_line();
    }
    closedir(dir);
}

int main(int argc, char **argv) {
    if (argc < 4) return 2;
    char p[512], q[600], line[256];
    long first = atol(argv[2]);
    int ncat = atoi(argv[3]);
    if (ncat > kCategories) ncat = kCategories;
    snprintf(p, sizeof p, "%s/DIRMES.SYS", argv[1]);
    FILE *d = fopen(p, "rb");
    if (!d) return 1;
    static unsigned char buf[194 * 4096];
    time_t now = time(NULL);
    struct tm tm = *localtime(&now);
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    struct utimbuf ub = {mktime(&tm), mktime(&tm)};
    size_t got, skip = 194;
    while ((got = fread(buf, 194, 4096, d)) > 0) {
        for (size_t i = 0; i < got; i++) {
            unsigned char *r = buf + i * 194;
            if (skip) { skip = 0; continue; }
            int32_t n;
            memcpy(&n, r + 2, 4);
            if (n < first) continue;
            char rec[8];
            memcpy(rec, r + 69, 7); rec[7] = 0;
            int k = atoi(rec + 1);
            if (k < 1 || k > ncat) continue;
            printf("Traitement du bid n\xf8 %d\r", n);
            snprintf(p, sizeof p, "%s/MAIL/MAIL%d/M_%06d.MES", argv[1], n % 10, n);
            FILE *in = fopen(p, "rb");
            if (!in) return 1;
            if (!listed[k]) list_directory(argv[1], k);
            if (held[k] >= kNames) {
                fclose(in);
                report_line();
                report_line();
                continue;
            }
            snprintf(q, sizeof q, "%s/ARCH/%s/%07d", argv[1], rec, n);
            FILE *out = fopen(q, "wb");
            if (!out) return 1;
            fprintf(out, "%.105s\r\nfrom  %.13s  by  %.7s\r\n", (char *)r + 89, (char *)r + 76, (char *)r + 62);
            int c;
            while ((c = getc_unlocked(in)) != EOF) {
                if (c == '\r') continue;
                if (c == '\n') putc_unlocked('\r', out);
                putc_unlocked(c, out);
            }
            fclose(in);
            fclose(out);
            utime(q, &ub);
            struct stat st;
            stat(q, &st);
            snprintf(q, sizeof q, "%07d", n);
            names[k][held[k]++] = strdup(q);
            report_line();
        }
    }
    fclose(d);
    for (int k = 1; k <= ncat; k++) {
        if (!listed[k]) continue;
        snprintf(p, sizeof p, "%s/ARCH/C%02d", argv[1], k);
        qsort(names[k], held[k], sizeof names[k][0], cmp);
        snprintf(q, sizeof q, "%s/C%02d.IDX", p, k);
        FILE *idx = fopen(q, "wb");
        if (!idx) return 1;
        fprintf(idx, "\r\nheader\r\n\r\n");
        for (int i = held[k] - 1; i >= 0; i--) {
            char f[600];
            snprintf(f, sizeof f, "%s/%s", p, names[k][i]);
            FILE *in = fopen(f, "rb");
            struct stat st;
            if (!in || fstat(fileno(in), &st)) { if (in) fclose(in); continue; }
            if (!fgets(line, sizeof line, in)) line[0] = 0;
            fclose(in);
            fprintf(idx, "%s %ldk %s", names[k][i], (long)(st.st_size / 1000 + 1), line);
            free(names[k][i]);
        }
        fclose(idx);
    }
    int fd = open(argv[1], O_RDONLY | O_DIRECTORY);
    if (fd >= 0) { syncfs(fd); close(fd); }
    return 0;
}
