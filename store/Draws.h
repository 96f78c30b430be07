#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/Result.h"

namespace corvane::store {

class Connection;

// Lot drawing: the interview order of a subject's candidates, drawn from a seed so that anyone
// holding the seed can draw the same order again.
//
// The order is a Fisher–Yates shuffle (Durstenfeld's form: for i = n−1 down to 1, swap item i
// with item j, j drawn uniformly from 0 to i) of the subject's candidates listed by ascending 序号
// (then person key). Its random numbers come from SHA-256 in counter mode: block c (c = 0, 1, …)
// is SHA-256 of the seed's bytes followed by c as 8 bytes, most significant first; each block
// gives eight 32-bit numbers, most significant byte first, used in order. A number below n is
// drawn by rejection: numbers w ≥ 2^32 − (2^32 mod n) are skipped, the first other w gives
// w mod n. Draw number k goes to the candidate the shuffle puts at place k. Nothing in this
// depends on the platform or on a library's generator, so a seed's order never changes.
namespace draw {

// Recorded with every draw, so that a later way of drawing cannot be mistaken for this one.
inline constexpr const char *kMethod = "Fisher-Yates/SHA-256-CTR/v1";
inline constexpr const char *kSourceSystem = "系统随机";
inline constexpr const char *kSourceWitness = "见证人输入";
inline constexpr std::size_t kMinWitnessDigits = 4;
inline constexpr std::size_t kMaxWitnessDigits = 40;

// Place k (from 0) of the shuffled list holds the item at position result[k] of the input list.
std::vector<std::size_t> Permutation(const std::string &seed, std::size_t n);

// A seed of 24 decimal digits from the operating system's secure random source.
std::string SystemSeed();
// The digits a witness typed, blanks removed; an error names what is wrong.
Result<std::string> WitnessSeed(const std::string &typed);

struct DrawnCandidate {
    int number = 0;    // draw number, from 1
    std::string key;   // person key
    int sequence = 0;  // 序号 at the time of the draw
    std::string name;  // 姓名 now
};

struct Draw {
    std::string interview, subject, room;
    std::string seed, source, method;
    std::string drawn;                       // local time "YYYY-mm-DD hh:mm:ss"
    std::vector<DrawnCandidate> candidates;  // by draw number
};

// The subject's draw; none when it has not been drawn.
Result<std::optional<Draw>> ReadDraw(Connection &conn, const std::string &interview,
                                     const std::string &subject);

// Why the subject cannot be drawn now (a candidate has a score, no candidates); empty when it can.
Result<std::string> DrawRefusal(Connection &conn, const std::string &interview,
                                const std::string &subject);

// Draws the subject's order in one transaction, replacing an earlier draw of it. Refused, with the
// reason as the error, once any of its candidates has a score.
Result<Draw> DrawSubject(Connection &conn, const std::string &interview, const std::string &subject,
                         const std::string &room, const std::string &seed,
                         const std::string &source);

// The result of drawing a stored draw again from its seed.
struct DrawCheck {
    bool sameOrder = false;   // the seed gives the stored numbers
    bool sameRoster = false;  // the subject still has exactly the candidates drawn, same 序号
    std::vector<std::string> differences;  // what differs, one line each
};
Result<DrawCheck> CheckDraw(Connection &conn, const Draw &stored);

// Every stored draw as (interview, subject), by interview and subject.
Result<std::vector<std::pair<std::string, std::string>>> StoredDraws(Connection &conn);

// The draw numbers of the interview's candidates, by person key.
Result<std::map<std::string, int>> DrawNumbers(Connection &conn, const std::string &interview);

// Our tables, and what removes their rows with an interview or a candidate (both engines).
const char *DrawTablesScript();
const char *DrawCleanupTriggerScript();
const char *ServerDrawCleanupTriggerScript();

}  // namespace draw
}  // namespace corvane::store
