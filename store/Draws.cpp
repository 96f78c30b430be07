/*
 * Draws and checks the interview order of a subject's candidates from a seed. A subject's
 * candidates are read in ascending 序号 then key order, shuffled by a Fisher–Yates pass fed from a
 * SHA-256 counter stream, and numbered by their shuffled place. DrawSubject and CheckDraw both
 * feed the same roster order into Permutation, so a stored seed must give back the stored numbers.
 * DrawSubject locks the subject, checks for a refusal, then replaces the old draw, all in one
 * transaction. ReadDraw, StoredDraws and DrawNumbers read the two tables back, and the schema and
 * cleanup triggers are handed out as script text.
 */
#include "store/Draws.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "store/Connection.h"
#include "store/Transaction.h"
#include "store/Utility.h"

namespace corvane::store::draw {

namespace {

// One head row per (interview, subject) and one number row per drawn candidate. The key
// (interview, candidate) lets a candidate hold one draw number per interview. position is the
// candidate's index in the roster the shuffle started from, which CheckDraw reads back. The index
// serves the per-subject reads and deletes.
const char *const kTables = R"SQL(CREATE TABLE IF NOT EXISTS corvane_draw (
    interview TEXT NOT NULL,
    subject TEXT NOT NULL,
    room TEXT NOT NULL,
    seed TEXT NOT NULL,
    source TEXT NOT NULL,
    method TEXT NOT NULL,
    drawn TEXT NOT NULL,
    PRIMARY KEY (interview, subject)
) STRICT;
CREATE TABLE IF NOT EXISTS corvane_draw_number (
    interview TEXT NOT NULL,
    subject TEXT NOT NULL,
    candidate TEXT NOT NULL,
    position INTEGER NOT NULL,
    number INTEGER NOT NULL,
    sequence INTEGER NOT NULL,
    PRIMARY KEY (interview, candidate)
) STRICT;
CREATE INDEX IF NOT EXISTS corvane_draw_number_subject ON corvane_draw_number (interview, subject);
)SQL";

// Embedded-engine triggers: deleting an interview removes all its draw rows, while deleting a
// person removes only that candidate's number row and leaves the head and the other numbers in
// place.
const char *const kCleanupTrigger =
    R"SQL(CREATE TRIGGER IF NOT EXISTS corvane_draw_删除 AFTER DELETE ON 面试名称 BEGIN
    DELETE FROM corvane_draw WHERE interview = OLD.面试代号;
    DELETE FROM corvane_draw_number WHERE interview = OLD.面试代号;
END;
CREATE TRIGGER IF NOT EXISTS corvane_draw_考生删除 AFTER DELETE ON 评委考生 BEGIN
    DELETE FROM corvane_draw_number WHERE interview = OLD.面试代号 AND candidate = OLD.自动编号;
END;
)SQL";

// The server engine's form of the same cleanup, as PL/pgSQL functions and AFTER DELETE row
// triggers. CREATE OR REPLACE lets the script run again. The person key is cast to text because
// candidate is a TEXT column.
const char *const kServerCleanupTrigger = R"SQL(
CREATE OR REPLACE FUNCTION corvane_draw_interview_deleted() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    DELETE FROM corvane_draw WHERE interview = OLD.面试代号;
    DELETE FROM corvane_draw_number WHERE interview = OLD.面试代号;
    RETURN NULL;
END $$;
CREATE OR REPLACE TRIGGER corvane_draw_删除 AFTER DELETE ON 面试名称
    FOR EACH ROW EXECUTE FUNCTION corvane_draw_interview_deleted();
CREATE OR REPLACE FUNCTION corvane_draw_candidate_deleted() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    DELETE FROM corvane_draw_number
        WHERE interview = OLD.面试代号 AND candidate = CAST(OLD.自动编号 AS TEXT);
    RETURN NULL;
END $$;
CREATE OR REPLACE TRIGGER corvane_draw_考生删除 AFTER DELETE ON 评委考生
    FOR EACH ROW EXECUTE FUNCTION corvane_draw_candidate_deleted();
)SQL";

// The stream of 32-bit numbers: SHA-256 of the seed and an 8-byte counter, block after block.
class CounterStream final {
public:
    // The stream starts at counter 0 with the block marked as used up, so the first next() hashes
    // block 0.
    explicit CounterStream(const std::string &seed) : m_seed(seed) {}

    // Each 32-byte block yields eight numbers. Bytes 01 02 03 04 give 0x01020304. When m_used
    // reaches 32, the next call refills first.
    std::uint32_t next() {
        if (m_used == m_block.size()) {
            refill();
        }
        const unsigned char *b = m_block.data() + m_used;
        m_used += 4;
        return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
               (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
    }

    // Uniform from 0 to n − 1, by rejection of the numbers that would favour the small ones.
    std::uint32_t below(std::uint32_t n) {
        // 2^32 needs 64 bits. limit is the largest multiple of n not above 2^32. For n = 3, 2^32
        // mod 3 = 1, so only w = 4294967295 is rejected and each residue keeps 1431655765 values.
        // n must be at least 1, and Permutation always passes 2 or more.
        const std::uint64_t range = std::uint64_t{1} << 32;
        const std::uint64_t limit = range - range % n;
        for (;;) {
            const std::uint32_t w = next();
            if (w < limit) {
                return w % n;
            }
        }
    }

private:
    // The input is the seed's bytes followed by the counter as 8 bytes, most significant first.
    // The counter is read before it is incremented, so the first block uses 0. SHA-256 fills all
    // 32 bytes, so the returned length is not checked.
    void refill() {
        std::string input = m_seed;
        for (int shift = 56; shift >= 0; shift -= 8) {
            input += static_cast<char>((m_counter >> shift) & 0xff);
        }
        ++m_counter;
        unsigned int length = 0;
        EVP_Digest(input.data(), input.size(), m_block.data(), &length, EVP_sha256(), nullptr);
        m_used = 0;
    }

    std::string m_seed;
    std::uint64_t m_counter = 0;
    std::array<unsigned char, 32> m_block{};
    std::size_t m_used = 32;
};

// One candidate of the roster: key is 自动编号 as text, sequence is 序号, and name is 姓名 or an empty
// string.
struct RosterEntry {
    std::string key;
    int sequence = 0;
    std::string name;
};

// The subject's candidates in the order the shuffle starts from: ascending 序号, then key.
Result<std::vector<RosterEntry>> subjectRoster(Connection &conn, const std::string &interview,
                                               const std::string &subject) {
    // coalesce lets an empty subject match candidates whose 考试科目 is NULL. The ORDER BY fixes the
    // starting list that both drawing and checking depend on.
    auto rs = conn.query(
        "SELECT 自动编号, 序号, coalesce(姓名, '') FROM 评委考生 WHERE 面试代号 = ? AND 类别 = "
        "'考生' AND coalesce(考试科目, '') = ? ORDER BY 序号, 自动编号",
        {interview, subject});
    if (!rs) {
        return Error{rs.error()};
    }
    std::vector<RosterEntry> out;
    for (rs->first(); !rs->eof(); rs->next()) {
        out.push_back(
            {rs->field(0).toText(), static_cast<int>(rs->field(1).toInt()), rs->field(2).toText()});
    }
    return out;
}

// Same format as Draw::drawn, in local time.
std::string drawTime() {
    return LocalTimeText("%Y-%m-%d %H:%M:%S");
}

}  // namespace

// Starts from the identity order. Because of the `i-- > 1` test, i runs from n−1 down to 1. For n
// = 3, below(3) picks the swap for place 2, then below(2) picks the swap for place 1. For n of 0
// or 1 there are no swaps and no hashing.
std::vector<std::size_t> Permutation(const std::string &seed, std::size_t n) {
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = i;
    }
    CounterStream stream(seed);
    for (std::size_t i = n; i-- > 1;) {
        const std::size_t j = stream.below(static_cast<std::uint32_t>(i + 1));
        std::swap(order[i], order[j]);
    }
    return order;
}

// Each of the three parts is zero-padded to 8 digits, so 42 becomes 00000042 and the seed keeps 24
// digits.
std::string SystemSeed() {
    std::string seed;
    for (int part = 0; part < 3; ++part) {
        std::string digits = std::to_string(RandomInRange(0, 99'999'999));
        seed += std::string(8 - digits.size(), '0') + digits;
    }
    return seed;
}

// Spaces and tabs are dropped wherever they appear, and any other non-digit refuses the whole
// input. Length is counted after the blanks go, so "12 34" gives "1234", which the minimum of 4
// accepts.
Result<std::string> WitnessSeed(const std::string &typed) {
    std::string digits;
    for (char c : typed) {
        if (c == ' ' || c == '\t') {
            continue;
        }
        if (c < '0' || c > '9') {
            return Error{"抽签种子只能由数字组成"};
        }
        digits += c;
    }
    if (digits.size() < kMinWitnessDigits || digits.size() > kMaxWitnessDigits) {
        return Error{"抽签种子须为 " + std::to_string(kMinWitnessDigits) + " 到 " +
                     std::to_string(kMaxWitnessDigits) + " 位数字"};
    }
    return digits;
}

// A missing head row is an empty optional, not an error. Names come through a LEFT JOIN, so a
// person no longer present reads as an empty name. Candidates are ordered by draw number.
Result<std::optional<Draw>> ReadDraw(Connection &conn, const std::string &interview,
                                     const std::string &subject) {
    auto head = conn.query(
        "SELECT room, seed, source, method, drawn FROM corvane_draw WHERE interview = ? AND "
        "subject = ?",
        {interview, subject});
    if (!head) {
        return Error{head.error()};
    }
    if (head->recordCount() == 0) {
        return std::optional<Draw>();
    }
    head->first();
    Draw d{interview,
           subject,
           head->field(0).toText(),
           head->field(1).toText(),
           head->field(2).toText(),
           head->field(3).toText(),
           head->field(4).toText(),
           {}};
    auto rows = conn.query(
        "SELECT n.number, n.candidate, n.sequence, coalesce(p.姓名, '') FROM corvane_draw_number n "
        "LEFT JOIN 评委考生 p ON p.自动编号 = n.candidate WHERE n.interview = ? AND n.subject = ? "
        "ORDER BY n.number",
        {interview, subject});
    if (!rows) {
        return Error{rows.error()};
    }
    for (rows->first(); !rows->eof(); rows->next()) {
        d.candidates.push_back({static_cast<int>(rows->field(0).toInt()), rows->field(1).toText(),
                                static_cast<int>(rows->field(2).toInt()), rows->field(3).toText()});
    }
    return std::optional<Draw>(std::move(d));
}

// The refusal is returned as a value. Only query failures are errors. A candidate counts as scored
// when a 考生得分 row has 最后得分 or 结构得分 above 0, or a 考官打分 row has 面试总分 above 0. Rows of zeros do not
// block a draw.
Result<std::string> DrawRefusal(Connection &conn, const std::string &interview,
                                const std::string &subject) {
    auto scored = conn.scalar(
        "SELECT count(*) FROM 评委考生 p WHERE p.面试代号 = ? AND p.类别 = '考生' AND "
        "coalesce(p.考试科目, '') = ? AND (EXISTS (SELECT 1 FROM 考生得分 s WHERE s.面试代号 = "
        "p.面试代号 AND s.考生序号 = p.自动编号 AND (s.最后得分 > 0 OR s.结构得分 > 0)) OR "
        "EXISTS (SELECT 1 FROM 考官打分 k WHERE k.面试代号 = p.面试代号 AND k.考生序号 = "
        "p.自动编号 AND k.面试总分 > 0))",
        {interview, subject});
    if (!scored) {
        return Error{scored.error()};
    }
    if (scored->toInt() > 0) {
        return std::string("科目“" + subject + "”已有 " + scored->toText() +
                           " 名考生有评分，不能再抽签");
    }
    auto roster = subjectRoster(conn, interview, subject);
    if (!roster) {
        return Error{roster.error()};
    }
    if (roster->empty()) {
        return std::string("科目“" + subject + "”没有考生，无法抽签");
    }
    return std::string();
}

Result<Draw> DrawSubject(Connection &conn, const std::string &interview, const std::string &subject,
                         const std::string &room, const std::string &seed,
                         const std::string &source) {
    // An empty seed is refused before any transaction starts.
    if (seed.empty()) {
        return Error{"抽签种子为空"};
    }
    Transaction trans(conn);
    if (Status st = trans.begin(); !st) {
        return Error{st.error()};
    }
    // A tally of the subject waits for the draw, and the draw for a tally in progress.
    if (Status st = conn.lockSubject(interview, subject); !st) {
        return Error{st.error()};
    }
    // The refusal is checked after the subject lock and inside the same transaction as the writes
    // below.
    auto refusal = DrawRefusal(conn, interview, subject);
    if (!refusal) {
        return Error{refusal.error()};
    }
    if (!refusal->empty()) {
        return Error{*refusal};
    }
    // This is the list the shuffle starts from, in the same order CheckDraw reads it.
    auto roster = subjectRoster(conn, interview, subject);
    if (!roster) {
        return Error{roster.error()};
    }
    const std::vector<std::size_t> order = Permutation(seed, roster->size());
    Draw d{interview, subject, room, seed, source, kMethod, drawTime(), {}};
    std::vector<Params> rows;
    // For roster [A, B, C] and order [2, 0, 1], number 1 goes to C, stored with position 2. A gets
    // number 2 and B gets number 3.
    for (std::size_t k = 0; k < order.size(); ++k) {
        const RosterEntry &e = (*roster)[order[k]];
        d.candidates.push_back({static_cast<int>(k + 1), e.key, e.sequence, e.name});
        rows.push_back({interview, subject, e.key, static_cast<std::int64_t>(order[k]),
                        static_cast<std::int64_t>(k + 1), e.sequence});
    }
    // Each step runs only if the one before succeeded, so the first failure's status is returned
    // and commit is reached only when every write succeeded. Number rows are removed before the
    // head.
    Status st = conn.execute("DELETE FROM corvane_draw_number WHERE interview = ? AND subject = ?",
                             {interview, subject});
    if (st) {
        st = conn.execute("DELETE FROM corvane_draw WHERE interview = ? AND subject = ?",
                          {interview, subject});
    }
    if (st) {
        st = conn.execute(
            "INSERT INTO corvane_draw (interview, subject, room, seed, source, method, drawn) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            {interview, subject, room, seed, source, d.method, d.drawn});
    }
    if (st) {
        st = conn.executeMany(
            "INSERT INTO corvane_draw_number (interview, subject, candidate, position, number, "
            "sequence) VALUES (?, ?, ?, ?, ?, ?)",
            rows);
    }
    if (st) {
        st = trans.commit();
    }
    if (!st) {
        return Error{st.error()};
    }
    return d;
}

// A foreign method returns at once with both flags false, because the shuffle cannot be redone.
Result<DrawCheck> CheckDraw(Connection &conn, const Draw &stored) {
    DrawCheck check;
    if (stored.method != kMethod) {
        check.differences.push_back("抽签方法“" + stored.method + "”不是本程序的方法");
        return check;
    }
    // The list the shuffle started from: the drawn candidates by their place in it.
    auto rows = conn.query(
        "SELECT candidate, sequence, number FROM corvane_draw_number WHERE interview = ? AND "
        "subject = ? ORDER BY position",
        {stored.interview, stored.subject});
    if (!rows) {
        return Error{rows.error()};
    }
    std::vector<std::string> keys;
    std::vector<int> sequences, numbers;
    for (rows->first(); !rows->eof(); rows->next()) {
        keys.push_back(rows->field(0).toText());
        sequences.push_back(static_cast<int>(rows->field(1).toInt()));
        numbers.push_back(static_cast<int>(rows->field(2).toInt()));
    }
    // Redraws over the stored rows in position order. Place k must hold number k+1, so if order[0]
    // is 2, the row at position 2 must hold number 1.
    const std::vector<std::size_t> order = Permutation(stored.seed, keys.size());
    check.sameOrder = true;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (numbers[order[k]] != static_cast<int>(k + 1)) {
            check.sameOrder = false;
            check.differences.push_back("第 " + std::to_string(k + 1) + " 号应为序号 " +
                                        std::to_string(sequences[order[k]]) + " 的考生，记录不符");
        }
    }
    auto roster = subjectRoster(conn, stored.interview, stored.subject);
    if (!roster) {
        return Error{roster.error()};
    }
    // The current roster must match the stored one in size and, index by index, in key and 序号. The
    // loop stops at the first mismatch.
    check.sameRoster = roster->size() == keys.size();
    for (std::size_t i = 0; check.sameRoster && i < keys.size(); ++i) {
        check.sameRoster = (*roster)[i].key == keys[i] && (*roster)[i].sequence == sequences[i];
    }
    if (!check.sameRoster) {
        check.differences.push_back("抽签后该科目的考生名单或序号已改变（现有 " +
                                    std::to_string(roster->size()) + " 名，抽签时 " +
                                    std::to_string(keys.size()) + " 名）");
    }
    return check;
}

Result<std::vector<std::pair<std::string, std::string>>> StoredDraws(Connection &conn) {
    auto rs = conn.query("SELECT interview, subject FROM corvane_draw ORDER BY interview, subject");
    if (!rs) {
        return Error{rs.error()};
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (rs->first(); !rs->eof(); rs->next()) {
        out.emplace_back(rs->field(0).toText(), rs->field(1).toText());
    }
    return out;
}

// The table's key (interview, candidate) gives each person at most one row here, so no number
// overwrites another.
Result<std::map<std::string, int>> DrawNumbers(Connection &conn, const std::string &interview) {
    auto rs = conn.query("SELECT candidate, number FROM corvane_draw_number WHERE interview = ?",
                         {interview});
    if (!rs) {
        return Error{rs.error()};
    }
    std::map<std::string, int> out;
    for (rs->first(); !rs->eof(); rs->next()) {
        out[rs->field(0).toText()] = static_cast<int>(rs->field(1).toInt());
    }
    return out;
}

// All three scripts are static literals, valid for the whole program and never freed by the
// caller.
const char *DrawTablesScript() {
    return kTables;
}

const char *DrawCleanupTriggerScript() {
    return kCleanupTrigger;
}

const char *ServerDrawCleanupTriggerScript() {
    return kServerCleanupTrigger;
}

}  // namespace corvane::store::draw
