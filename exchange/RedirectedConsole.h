#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::exchange {

// Runs a console program with piped standard input, output and error, and reports what it
// writes in chunks as they arrive. The program is started from an argument vector, never
// through a shell; the caller's descriptors other than the three pipes are not inherited.
class TRedirectedConsole final {
public:
    using TextEvent = std::function<void(TRedirectedConsole &, std::string_view)>;
    using Event = std::function<void(TRedirectedConsole &)>;

    explicit TRedirectedConsole(std::vector<std::string> arguments);
    ~TRedirectedConsole();
    TRedirectedConsole(const TRedirectedConsole &) = delete;
    TRedirectedConsole &operator=(const TRedirectedConsole &) = delete;

    // The folder the program starts in; empty keeps the caller's current folder.
    void setWorkingDirectory(std::string dir) { m_workingDir = std::move(dir); }
    // Text written to the program's standard input right after the start, which is then closed
    // (a secret passed this way never shows in the process list). Empty: the input is just
    // closed.
    void setInput(std::string text) { m_input = std::move(text); }

    // Starts the program and blocks until it has ended and its output is read. False when the
    // program could not be started: then no event is raised.
    bool run();
    // Asks the running program to end; honoured at the next polling round.
    void stop() { m_stopRequested = true; }

    bool running() const { return m_running; }
    // The program's exit status (128 + signal number when a signal ended it); -1 before the end.
    int exitCode() const { return m_exitCode; }
    const std::vector<std::string> &arguments() const { return m_arguments; }

    TextEvent OnStdOut;
    TextEvent OnStdErr;
    Event OnTick;
    Event OnFinished;

private:
    // 1 when a chunk was read, 0 at the end of the pipe, -1 when nothing is waiting.
    int readChunk(int fd, const TextEvent &event);
    void drain(int fd, const TextEvent &event);
    void closePipes();
    void writeInput();
    // Starts the program on fresh pipes; false when it could not be started.
    bool spawn();
    // Reads the program's output (and asks it to stop when told) until it ends; its wait status.
    int waitForExit();

    std::vector<std::string> m_arguments;
    std::string m_workingDir;
    std::string m_input;
    int m_out[2] = {-1, -1};
    int m_err[2] = {-1, -1};
    int m_in[2] = {-1, -1};
    pid_t m_pid = -1;
    bool m_running = false;
    bool m_stopRequested = false;
    int m_exitCode = -1;
};

}  // namespace corvane::exchange
