/*
 * Forks an Xvfb child, learns its display number through a pipe and exports it for Qt. `server`
 * holds the child's process id between the start and the exit handler that ends and reaps it.
 */
#include "PrivateX11Display.h"

#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace brovik::bench {

namespace {

pid_t server = -1;

void stopServer() {
    if (server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
        server = -1;
    }
}

} // namespace

bool usePrivateX11Display(const char* screen) {
    // A second call keeps the running server and ignores `screen`.
    if (server > 0)
        return true;
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // Xvfb writes the number of the display it took to the descriptor given.
        ::close(fds[0]);
        // The write end stays open across exec, so Xvfb can use the same number.
        const std::string fd = std::to_string(fds[1]);
        if (std::FILE* null = std::fopen("/dev/null", "w")) {
            ::dup2(::fileno(null), STDOUT_FILENO);
            ::dup2(::fileno(null), STDERR_FILENO);
        }
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", screen,
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    server = child;
    std::atexit(stopServer);
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    // End of file without a digit means the child ended early, for instance with 127 when Xvfb
    // isn't installed.
    if (number.empty()) {
        stopServer();
        return false;
    }
    qputenv("DISPLAY", QByteArray(":") + QByteArray::fromStdString(number));
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

} // namespace brovik::bench
