/* The file work of a command run in plain C, none of its logic: the comparison
   of tools/bench.sh for @D and @R.
   usage: bench_cmd DIR INDEX COMMANDFILE
   For each line "@D NAME": open DIR/NAME, read its stamp, close, delete it.
   For each line "@R OLD NEW": rename DIR/OLD to DIR/NEW, never over a file.
   Then the index DIR/INDEX is copied to a work file line by line, dropping the
   lines of deleted files and rebuilding those of renamed ones from the file
   (stamp, size, first line), the work file replaces the index, and one syncfs
   makes it all durable. Build: cc -O2 -o bench_cmd bench_cmd.c */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

struct entry { char mark; char name[32]; char to[32]; };

int main(int argc, char **argv) {
    if (argc < 4) return 2;
    const char *dir = argv[1];
    FILE *cmd = fopen(argv[3], "rb");
    if (!cmd) return 1;
    static struct entry journal[1000];
    int count = 0;
    char line[256], p[600], q[600];
    while (fgets(line, sizeof line, cmd) && count < 1000) {
        char op[16], a[32], b[32];
        int n = sscanf(line, "%15s %31s %31s", op, a, b);
        if (n < 2 || op[0] != '@') continue;
        snprintf(p, sizeof p, "%s/%s", dir, a);
        if (op[1] == 'D') {
            int fd = open(p, O_RDONLY);
            if (fd < 0) continue;
            struct stat st;
            fstat(fd, &st);
            close(fd);
            struct tm tm;
            localtime_r(&st.st_mtime, &tm);
            if (tm.tm_hour || tm.tm_min || tm.tm_sec / 2) continue;
            if (unlink(p) != 0) continue;
            journal[count].mark = 'D';
            strcpy(journal[count++].name, a);
        } else if (op[1] == 'R' && n == 3) {
            snprintf(q, sizeof q, "%s/%s", dir, b);
            if (renameat2(AT_FDCWD, p, AT_FDCWD, q, RENAME_NOREPLACE) != 0) continue;
            journal[count].mark = 'R';
            strcpy(journal[count].name, a);
            strcpy(journal[count++].to, b);
        }
    }
    fclose(cmd);
    snprintf(p, sizeof p, "%s/%s", dir, argv[2]);
    snprintf(q, sizeof q, "%s/%.*s.XDI", dir, (int)strcspn(argv[2], "."), argv[2]);
    FILE *in = fopen(p, "rb"), *out = fopen(q, "wb");
    if (!in || !out) return 1;
    for (int k = 0; k < 3 && fgets(line, sizeof line, in); k++) fputs(line, out);
    while (fgets(line, sizeof line, in)) {
        size_t len = strcspn(line, " ");
        int hit = -1;
        for (int k = 0; k < count && len < sizeof line; k++)
            if (journal[k].mark && strncmp(journal[k].name, line, len) == 0) { hit = k; break; }
        if (hit < 0) { fputs(line, out); continue; }
        const char mark = journal[hit].mark;
        journal[hit].mark = 0;
        if (mark == 'D') continue;
        char f[600], first[128] = "";
        snprintf(f, sizeof f, "%s/%s", dir, journal[hit].to);
        FILE *r = fopen(f, "rb");
        struct stat st;
        if (!r || fstat(fileno(r), &st) != 0) { fputs(line, out); if (r) fclose(r); continue; }
        if (!fgets(first, sizeof first, r)) first[0] = 0;
        fclose(r);
        fprintf(out, "%-14s %ldk %s", journal[hit].to, (long)(st.st_size / 1000 + 1), first);
    }
    fclose(in);
    if (fclose(out) != 0 || unlink(p) != 0 || rename(q, p) != 0) return 1;
    int fd = open(dir, O_RDONLY | O_DIRECTORY);
    if (fd >= 0) { syncfs(fd); close(fd); }
    return 0;
}
