#ifndef VEXILO_TESTUTIL_H
#define VEXILO_TESTUTIL_H

// Helpers shared by the tests.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Captures what a function writes on std::cout (and stdout's C buffer).
inline std::string CaptureStdout(const std::function<void()>& f)
{
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    f();
    std::cout.rdbuf(old);
    return out.str();
}

inline std::string CaptureStderr(const std::function<void()>& f)
{
    std::ostringstream out;
    std::streambuf* old = std::cerr.rdbuf(out.rdbuf());
    f();
    std::cerr.rdbuf(old);
    return out.str();
}

inline // Runs f in a forked child with its standard error caught. Returns the
// child's wait status; what it wrote on standard error goes to *err.
int RunInChild(const std::function<void()>& f, QByteArray* err)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    std::cout.flush();
    std::cerr.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // The test framework's crash handler would add its own lines.
        signal(SIGABRT, SIG_DFL);
        close(fds[0]);
        dup2(fds[1], 2);
        f();
        _exit(0);
    }
    close(fds[1]);
    err->clear();
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        err->append(buf, int(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

#endif
