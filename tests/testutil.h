#ifndef VEXILO_TESTUTIL_H
#define VEXILO_TESTUTIL_H

// Helpers shared by the tests.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <iostream>
#include <sstream>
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

#endif
