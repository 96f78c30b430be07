#include "exchange/RedirectedConsole.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>
#include <cerrno>
#include <csignal>

extern char **environ;

namespace corvane::exchange {

namespace {

constexpr std::size_t kChunkSize = 1024;
constexpr int kPollMs = 10;

void closeFd(int &fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

TRedirectedConsole::TRedirectedConsole(std::vector<std::string> arguments)
    : m_arguments(std::move(arguments)) {}

TRedirectedConsole::~TRedirectedConsole() {
    if (m_pid > 0) {  // only when run() was left by an exception from an event
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    closePipes();
}

void TRedirectedConsole::closePipes() {
    for (int *p : {m_out, m_err, m_in}) {
        closeFd(p[0]);
        closeFd(p[1]);
    }
}

bool TRedirectedConsole::run() {
    m_stopRequested = false;
    m_exitCode = -1;
    if (m_arguments.empty() || !spawn()) {
        return false;
    }
    m_running = true;
    // The child's ends belong to the child now; the input is closed so it never waits on it.
    closeFd(m_in[0]);
    closeFd(m_out[1]);
    closeFd(m_err[1]);
    writeInput();
    ::fcntl(m_out[0], F_SETFL, O_NONBLOCK);
    ::fcntl(m_err[0], F_SETFL, O_NONBLOCK);

    const int status = waitForExit();
    m_pid = -1;
    if (WIFEXITED(status)) {
        m_exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        m_exitCode = 128 + WTERMSIG(status);
    }
    // Whatever the program wrote before it ended is still reported, not just one more chunk.
    drain(m_out[0], OnStdOut);
    drain(m_err[0], OnStdErr);
    closePipes();
    m_running = false;
    if (OnFinished) {
        OnFinished(*this);
    }
    return true;
}

bool TRedirectedConsole::spawn() {
    closePipes();
    if (::pipe2(m_out, O_CLOEXEC) != 0 || ::pipe2(m_err, O_CLOEXEC) != 0 ||
        ::pipe2(m_in, O_CLOEXEC) != 0) {
        closePipes();
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies; everything else above 2 is closed in the child.
    posix_spawn_file_actions_adddup2(&actions, m_in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, m_out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, m_err[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!m_workingDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, m_workingDir.c_str());
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char *> argv;
    argv.reserve(m_arguments.size() + 1);
    for (auto &a : m_arguments) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        closePipes();
        return false;
    }
    m_pid = pid;
    return true;
}

int TRedirectedConsole::waitForExit() {
    int status = 0;
    bool killed = false;
    for (;;) {
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid || (done < 0 && errno != EINTR)) {
            return status;
        }
        if (m_stopRequested && !killed) {
            ::kill(m_pid, SIGTERM);
            killed = true;
        }
        pollfd fds[2] = {{m_out[0], POLLIN, 0}, {m_err[0], POLLIN, 0}};
        ::poll(fds, 2, kPollMs);
        readChunk(m_out[0], OnStdOut);
        readChunk(m_err[0], OnStdErr);
        if (OnTick) {
            OnTick(*this);
        }
    }
}

void TRedirectedConsole::writeInput() {
    // A program that ends without reading its input must not end the caller with SIGPIPE: the
    // signal is blocked on this thread while writing and a pending one is taken back.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    std::size_t done = 0;
    while (done < m_input.size()) {
        const ssize_t n = ::write(m_in[1], m_input.data() + done, m_input.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    closeFd(m_in[1]);
    const timespec zero{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

int TRedirectedConsole::readChunk(int fd, const TextEvent &event) {
    char buf[kChunkSize];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0 && event) {
        event(*this, std::string_view(buf, static_cast<std::size_t>(n)));
    }
    return n > 0 ? 1 : (n == 0 ? 0 : -1);
}

void TRedirectedConsole::drain(int fd, const TextEvent &event) {
    // Read to the end of the pipe; a grandchild that keeps it open is waited for only briefly.
    for (int idle = 0; idle < 20;) {
        const int got = readChunk(fd, event);
        if (got == 0) {
            return;
        }
        if (got < 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kPollMs) <= 0) {
                ++idle;
            }
        }
    }
}

}  // namespace corvane::exchange
