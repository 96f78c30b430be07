// The trail tried as a tamperer who can write the database file, or owns the centre's database:
// each kind of tampering is named by the trail's check, on a file and on the server.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "store/Audit.h"
#include "tests/exchange/ExchangeFixture.h"
#include "tests/support/Check.h"
#include "tests/support/ServerDatabase.h"

using corvane::test::Room;

namespace {

const std::string kCode = "20240601090000";
const std::string kFields =
    "time_ms, interview, candidate, judge, kind, action, source, program, address, os_user, "
    "before, after";

// Tampering as its maker would do it on either engine: the trail's guards switched off, rows
// edited, removed or sealed again with the published digest.
struct Tamperer {
    Room &room;
    bool server;

    void run(const std::string &sql) { corvane::test::check(room.conn().executeScript(sql)); }
    void dropGuards() {
        run(server ? "ALTER TABLE corvane_audit DISABLE TRIGGER corvane_audit_keep;"
                   : "DROP TRIGGER corvane_audit_keep; DROP TRIGGER corvane_audit_keep_rows;");
    }
    void dropJudgeTrigger() {
        run(server ? "DROP TRIGGER corvane_audit_judge ON 考官打分;"
                   : "DROP TRIGGER corvane_audit_judge_update;");
    }
    long long lastId() { return room.count("SELECT max(id) FROM corvane_audit"); }
    void edit(long long id, const std::string &after) {
        corvane::test::check(room.conn().execute("UPDATE corvane_audit SET after = ? WHERE id = ?",
                                                 {after, static_cast<std::int64_t>(id)}));
    }
    // Every digest from `id` on, computed again in order.
    void reseal(long long id) {
        for (long long at = id; at <= lastId(); ++at) {
            corvane::test::check(room.conn().execute(
                "UPDATE corvane_audit SET digest = corvane_audit_digest(COALESCE((SELECT p.digest "
                "FROM corvane_audit AS p WHERE p.id < corvane_audit.id ORDER BY p.id DESC LIMIT "
                "1), ''), id, " +
                    kFields + ") WHERE id = ?",
                {static_cast<std::int64_t>(at)}));
        }
    }
};

struct TamperCase {
    const char *name;
    std::function<void(Tamperer &)> tamper;
    std::optional<long long> broken;  // the first row whose digest fails
    int mismatchedJudge;              // the judge whose score no longer matches its record, or 0
    bool headHolds;                   // whether the head printed before still checks
};

// The trail after setup: the written score, judges 1 to 3 entered, then judge 1 changed to 88
// (rows 1 to 5).
const TamperCase kCases[] = {
    {"edited record",
     [](Tamperer &t) {
         t.dropGuards();
         t.edit(2, "总分 60.00");
     },
     2, 0, false},
    {"edited record, chain sealed again",
     [](Tamperer &t) {
         t.dropGuards();
         t.edit(t.lastId(), "总分 99.00");
         t.reseal(t.lastId());
     },
     std::nullopt, 1, false},
    {"end cut off",
     [](Tamperer &t) {
         t.dropGuards();
         t.run("DELETE FROM corvane_audit WHERE id = (SELECT max(id) FROM corvane_audit);");
     },
     std::nullopt, 1, false},
    {"trigger dropped, then a score changed",
     [](Tamperer &t) {
         t.dropJudgeTrigger();
         t.run("UPDATE 考官打分 SET 面试总分 = 99 WHERE 评委序号 = 2;");
     },
     std::nullopt, 2, true},
    {"early record rewritten, whole chain sealed again",
     [](Tamperer &t) {
         t.dropGuards();
         t.edit(2, "总分 60.00");
         t.reseal(2);
     },
     std::nullopt, 0, false},
};

void runCases(const std::function<std::unique_ptr<Room>()> &makeRoom, bool server) {
    for (const TamperCase &c : kCases) {
        SCOPED_TRACE(c.name);
        auto room = makeRoom();
        room->addInterview(kCode, "公务员面试");
        room->addJudges(kCode, 3);
        const auto key = room->addCandidate(kCode, "法律", 1, "张三", 70);
        room->score(kCode, key, {80, 85, 90});
        corvane::test::check(
            room->conn().execute("UPDATE 考官打分 SET 面试总分 = 88 WHERE 评委序号 = 1"));
        auto before = corvane::store::VerifyAuditTrail(room->conn());
        ASSERT_TRUE(before.ok()) << before.error();
        ASSERT_TRUE(before->intact());
        ASSERT_EQ(before->rows, 5);
        const std::string printed = corvane::store::AuditHeadCode(*before);

        Tamperer t{*room, server};
        c.tamper(t);

        auto found = corvane::store::CheckAuditHead(room->conn(), printed);
        ASSERT_TRUE(found.ok()) << found.error();
        const auto &check = found->trail;
        EXPECT_FALSE(check.intact() && found->holds()) << "tampering went unnoticed";
        EXPECT_EQ(check.brokenId, c.broken);
        if (c.mismatchedJudge == 0) {
            EXPECT_TRUE(check.mismatches.empty());
        } else {
            ASSERT_EQ(check.mismatches.size(), 1u);
            EXPECT_EQ(check.mismatches[0].interview, kCode);
            EXPECT_EQ(check.mismatches[0].candidate, key);
            EXPECT_EQ(check.mismatches[0].judge, c.mismatchedJudge);
        }
        EXPECT_EQ(found->holds(), c.headHolds);
    }
}

}  // namespace

TEST(AuditTamper, EveryCaseIsNamedOnAFile) {
    runCases([] { return std::make_unique<Room>(); }, false);
}

TEST(AuditTamper, EveryCaseIsNamedOnServer) {
    if (!corvane::test::OnServer()) {
        GTEST_SKIP() << "runs on the PostgreSQL test server (ctest -L postgres)";
    }
    // The database's owner tampers: it may switch off or drop any trigger.
    std::vector<std::unique_ptr<corvane::test::ServerDatabase>> databases;
    runCases(
        [&] {
            databases.push_back(std::make_unique<corvane::test::ServerDatabase>());
            return std::make_unique<Room>(databases.back()->url());
        },
        true);
}

// The short code reads back in any of the ways an operator may type it, and a malformed one is
// refused with the form it should have.
TEST(AuditTamper, HeadCodeOfAnUntouchedTrailHolds) {
    Room room;
    room.addInterview(kCode, "公务员面试");
    room.addJudges(kCode, 2);
    const auto key = room.addCandidate(kCode, "法律", 1, "张三", 70);
    room.score(kCode, key, {80, 85});
    auto check = corvane::store::VerifyAuditTrail(room.conn());
    ASSERT_TRUE(check.ok()) << check.error();
    const std::string code = corvane::store::AuditHeadCode(*check);
    ASSERT_EQ(code.substr(0, 2), "3-");
    std::string lower = code;
    for (char &ch : lower) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    std::string plain = "3-" + check->headDigest.substr(0, 12);
    for (const std::string &typed : {code, lower, plain}) {
        auto found = corvane::store::CheckAuditHead(room.conn(), typed);
        ASSERT_TRUE(found.ok()) << typed << ": " << found.error();
        EXPECT_TRUE(found->holds()) << typed;
    }
    for (const char *bad : {"", "3", "x-1234-5678-9abc", "3-1234-5678", "3-1234-5678-9abz"}) {
        EXPECT_FALSE(corvane::store::CheckAuditHead(room.conn(), bad).ok()) << bad;
    }
    auto later =
        corvane::store::CheckAuditHead(room.conn(), "9-" + check->headDigest.substr(0, 12));
    ASSERT_TRUE(later.ok());
    EXPECT_FALSE(later->holds()) << "a row the trail does not have";
}
