// slowreader DELAY_US COMMAND ARGS...: runs COMMAND with its standard output
// on a pipe whose writing end is non-blocking (the flag belongs to the pipe's
// open file, shared with COMMAND), read by a child that copies what it reads
// to this program's standard output, 1 KiB at a time with a pause of DELAY_US
// microseconds after each read. COMMAND replaces this program, so it keeps
// its process id.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: slowreader DELAY_US COMMAND ARGS...\n");
        return 2;
    }
    const useconds_t delay = useconds_t(std::strtoul(argv[1], nullptr, 10));
    int fds[2];
    if (pipe(fds) != 0)
        return 2;
    const pid_t pid = fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        close(fds[1]);
        char buf[1024];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) {
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = write(STDOUT_FILENO, buf + done, size_t(n - done));
                if (w <= 0)
                    _exit(1);
                done += w;
            }
            usleep(delay);
        }
        _exit(0);
    }
    close(fds[0]);
    if (dup2(fds[1], STDOUT_FILENO) < 0)
        return 2;
    close(fds[1]);
    if (fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK) != 0)
        return 2;
    execvp(argv[2], argv + 2);
    std::perror("slowreader: exec");
    return 2;
}
