/* Times one command for tools/bench.sh: wall time in nanoseconds and peak
   resident memory in kB (ru_maxrss, what /usr/bin/time -f %M shows), without
   the start-up of a shell or of time(1) in the figure.
   usage: bench_time [-p] DIR STDIN -- COMMAND [ARG...]
   Runs COMMAND in DIR with standard input from STDIN. Its output is thrown
   away into /dev/null, or with -p goes into a pipe that this program reads
   to the end, as a host reads the console of a program it started. Prints
   "NS KB" and exits with its status. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv) {
    int piped = argc > 1 && strcmp(argv[1], "-p") == 0;
    argv += piped;
    argc -= piped;
    if (argc < 5 || strcmp(argv[3], "--") != 0) return 2;
    int fds[2] = {-1, -1};
    if (piped && pipe2(fds, O_CLOEXEC) != 0) return 2;
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        int in = open(argv[2], O_RDONLY), out = piped ? fds[1] : open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || chdir(argv[1]) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        execv(argv[4], argv + 4);
        _exit(127);
    }
    if (piped) {
        close(fds[1]);
        static char buf[65536];
        while (read(fds[0], buf, sizeof buf) > 0) {}
        close(fds[0]);
    }
    int status;
    struct rusage ru;
    if (wait4(pid, &status, 0, &ru) != pid) return 2;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    long long ns = (t1.tv_sec - t0.tv_sec) * 1000000000LL + (t1.tv_nsec - t0.tv_nsec);
    printf("%lld %ld\n", ns, ru.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
