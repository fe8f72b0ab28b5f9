/* The file work of a command run in plain C, none of its logic: the comparison
   of tools/bench.sh for @D, @R, @M and @F.
   usage: bench_cmd DIR INDEX COMMANDFILE
   For each line "@D NAME": open DIR/NAME, read its stamp, close, delete it.
   For each line "@R OLD NEW": rename DIR/OLD to DIR/NEW, never over a file.
   For each line "@M NAME TODIR/NEW" (TODIR taken from DIR's parent): copy
   DIR/NAME to TODIR/NEW with its stamp, delete DIR/NAME.
   For each line "@F TARGET SOURCE": both stamps read, SOURCE appended to
   TARGET, TARGET stamped at midnight, SOURCE deleted.
   Then the index DIR/INDEX is copied to a work file line by line, dropping the
   lines of files that left and rebuilding those of renamed or joined ones
   from the file (stamp, size, first line), the work file replaces the index,
   and one syncfs per directory the commands touched makes it all durable.
   Build: cc -O2 -o bench_cmd bench_cmd.c */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

struct entry { char mark; char name[32]; char to[32]; };

static int ours(const char *path) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) return 0;
    struct stat st;
    int ok = fstat(fd, &st) == 0;
    close(fd);
    struct tm tm;
    localtime_r(&st.st_mtime, &tm);
    return ok && !tm.tm_hour && !tm.tm_min && tm.tm_sec / 2 == 0;
}

static int copy(const char *from, const char *to, const char *mode) {
    FILE *in = fopen(from, "rb"), *out = fopen(to, mode);
    if (!in || !out) { if (in) fclose(in); if (out) fclose(out); return 0; }
    char buf[16384];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, got, out);
    fclose(in);
    return fclose(out) == 0;
}

int main(int argc, char **argv) {
    if (argc < 4) return 2;
    const char *dir = argv[1];
    FILE *cmd = fopen(argv[3], "rb");
    if (!cmd) return 1;
    static struct entry journal[2000];  /* each command makes at most two */
    int count = 0, moved = 0;
    char line[256], p[600], q[600], moved_to[600] = "";
    time_t now = time(NULL);
    struct tm midnight = *localtime(&now);
    midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
    struct utimbuf stamp = {mktime(&midnight), mktime(&midnight)};
    while (fgets(line, sizeof line, cmd) && count < 1999) {
        char op[16], a[32], b[64];
        int n = sscanf(line, "%15s %31s %63s", op, a, b);
        if (n < 2 || op[0] != '@') continue;
        snprintf(p, sizeof p, "%s/%s", dir, a);
        if (op[1] == 'D') {
            if (!ours(p) || unlink(p) != 0) continue;
            journal[count].mark = 'D';
            strcpy(journal[count++].name, a);
        } else if (op[1] == 'R' && n == 3) {
            snprintf(q, sizeof q, "%s/%s", dir, b);
            if (renameat2(AT_FDCWD, p, AT_FDCWD, q, RENAME_NOREPLACE) != 0) continue;
            journal[count].mark = 'R';
            strcpy(journal[count].name, a);
            strcpy(journal[count++].to, b);
        } else if (op[1] == 'M' && n == 3) {
            snprintf(q, sizeof q, "%s/../../%s", dir, b);
            struct stat st;
            if (stat(p, &st) != 0 || access(q, F_OK) == 0 || !copy(p, q, "wbx")) continue;
            struct utimbuf keep = {st.st_mtime, st.st_mtime};
            utime(q, &keep);
            if (unlink(p) != 0) continue;
            if (!moved++) snprintf(moved_to, sizeof moved_to, "%.*s", (int)(strrchr(q, '/') - q), q);
            journal[count].mark = 'D';
            strcpy(journal[count++].name, a);
        } else if (op[1] == 'F' && n == 3) {
            snprintf(q, sizeof q, "%s/%s", dir, b);
            if (!ours(p) || !ours(q) || !copy(q, p, "ab")) continue;
            utime(p, &stamp);
            if (unlink(q) != 0) continue;
            journal[count].mark = 'D';
            strcpy(journal[count++].name, b);
            if (count < 2000) {
                journal[count].mark = 'R';
                strcpy(journal[count].name, a);
                strcpy(journal[count++].to, a);
            }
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
    const char *touched[2] = {dir, moved_to};
    for (int k = 0; k < 2; k++) {
        if (!touched[k][0]) continue;
        int fd = open(touched[k], O_RDONLY | O_DIRECTORY);
        if (fd >= 0) { syncfs(fd); close(fd); }
    }
    return 0;
}
