#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/Connection.h"

namespace corvane::centre {

// An interview centre's day in miniature: interviews of three rooms each, the rooms of one
// interview interviewing one subject (so their tallies rank the same candidates), seven judges
// per room, and a few candidates per room.
struct CentreShape {
    int interviews = 10;
    int roomsPerInterview = 3;
    int judgesPerRoom = 7;
    int candidatesPerRoom = 6;
    int rooms() const { return interviews * roomsPerInterview; }
};

// A room's judge as the web sees it.
struct Judge {
    std::string interview;
    int room = 0;    // 0 .. rooms()-1 over the whole centre
    int number = 0;  // judge number within the interview
    std::string password;
    std::vector<std::string> candidates;  // the room's candidates, in the order this judge scores
};

std::string InterviewCode(int interview);
// Every judge of the centre, rooms in order.
std::vector<Judge> Judges(const CentreShape &shape);
// Fills an empty database with the centre's interviews, items, judges and candidates.
Status FillCentre(store::Connection &conn, const CentreShape &shape);

// The item scores (1 to 10) a judge gives on its n-th submission of a candidate.
std::pair<int, int> ItemScores(const Judge &judge, const std::string &candidate, int n);

bool IsServer(const std::string &location);

// The settings of the built program directory.
std::string ProgramDir();
std::string DatabasePassword();

// A parlowen-server process on loopback at `port`, with its settings in `folder`: over the server
// database `location`, or over the Data.mdb of `folder` when `location` is that file. Stopped
// (SIGTERM, then waited for) when destroyed.
class ServerProcess final {
public:
    ServerProcess(const std::string &folder, const std::string &location, int port);
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;
    // Waits until the server says it serves, and on which port (port 0 to the constructor: any
    // free one); false when the process ended or took too long.
    bool waitReady();
    int port() const { return m_port; }
    // The end of what the server wrote, for a failure's message.
    std::string logTail() const;

private:
    pid_t m_pid = -1;
    int m_port;
    std::string m_log;
};

// One judge's browser: signs in over HTTP and submits item scores, confirming repeats.
class JudgeBrowser final {
public:
    JudgeBrowser(int port, const Judge &judge);
    ~JudgeBrowser();
    JudgeBrowser(const JudgeBrowser &) = delete;
    JudgeBrowser &operator=(const JudgeBrowser &) = delete;
    // Empty on success, else what went wrong.
    std::string signIn();
    std::string submit(const std::string &candidate, int item1, int item2);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    const Judge &m_judge;
};

// One submission through the library, as a page makes it: a new object per call.
std::string SubmitThroughLibrary(const std::string &location, const Judge &judge,
                                 const std::string &candidate, int item1, int item2);

// The final tables compared between runs: 考官打分, 考生得分 and 结构得分, each row as text
// without its record number, in a stable order.
std::map<std::string, std::vector<std::string>> FinalTables(store::Connection &conn);

// The submission log in the order the submissions were stored.
struct LoggedSubmission {
    std::string interview, candidate, judge, scores, address;
};
std::vector<LoggedSubmission> SubmissionLog(store::Connection &conn);

}  // namespace corvane::centre
