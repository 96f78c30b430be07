/*
 * Records the rooms each candidate was seen in for each interview, and the room that each web
 * submission came from. The room name is read from a settings file, checked by character count,
 * and cached per file path. The script getters return the table DDL and the cleanup triggers, one
 * version in SQLite syntax and one in plpgsql, that delete room rows when the interview or
 * candidate row goes. An empty room name stands for a single room, so the record functions write
 * nothing for it.
 */
#include "store/Rooms.h"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "store/Connection.h"
#include "store/Settings.h"
#include "store/Utility.h"

namespace corvane::store {

namespace {

// The four-column key means a repeated entry by the same judge in the same room only refreshes its
// time.
const char *const kRoomTables = R"SQL(CREATE TABLE IF NOT EXISTS corvane_room_entry (
    interview TEXT NOT NULL,
    candidate TEXT NOT NULL,
    judge INTEGER NOT NULL,
    room TEXT NOT NULL,
    entered TEXT NOT NULL,
    PRIMARY KEY (interview, candidate, judge, room)
);
CREATE TABLE IF NOT EXISTS corvane_room_submission (
    submission INTEGER NOT NULL PRIMARY KEY,
    interview TEXT NOT NULL,
    room TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS corvane_room_submission_room ON corvane_room_submission (room);
)SQL";

// Deleting a 面试名称 row removes all of its room rows. Deleting a 评委考生 row removes only that
// candidate's entries; submission-to-room rows remain.
const char *const kRoomCleanupTrigger =
    R"SQL(CREATE TRIGGER IF NOT EXISTS corvane_room_删除 AFTER DELETE ON 面试名称 BEGIN
    DELETE FROM corvane_room_entry WHERE interview = OLD.面试代号;
    DELETE FROM corvane_room_submission WHERE interview = OLD.面试代号;
END;
CREATE TRIGGER IF NOT EXISTS corvane_room_考生删除 AFTER DELETE ON 评委考生 BEGIN
    DELETE FROM corvane_room_entry WHERE interview = OLD.面试代号 AND candidate = OLD.自动编号;
END;
)SQL";

// The same on a database server.
const char *const kServerRoomCleanupTrigger = R"SQL(
CREATE OR REPLACE FUNCTION corvane_room_interview_deleted() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    DELETE FROM corvane_room_entry WHERE interview = OLD.面试代号;
    DELETE FROM corvane_room_submission WHERE interview = OLD.面试代号;
    RETURN NULL;
END $$;
CREATE OR REPLACE TRIGGER corvane_room_删除 AFTER DELETE ON 面试名称
    FOR EACH ROW EXECUTE FUNCTION corvane_room_interview_deleted();
CREATE OR REPLACE FUNCTION corvane_room_candidate_deleted() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    DELETE FROM corvane_room_entry
        WHERE interview = OLD.面试代号 AND candidate = CAST(OLD.自动编号 AS TEXT);
    RETURN NULL;
END $$;
CREATE OR REPLACE TRIGGER corvane_room_考生删除 AFTER DELETE ON 评委考生
    FOR EACH ROW EXECUTE FUNCTION corvane_room_candidate_deleted();
)SQL";

// Counts the characters of UTF-8 text; -1 when it is not UTF-8 or holds a control character.
long long countCharacters(const std::string &s) {
    // The count rises once per loop pass, so it counts characters, not bytes. For example, "Aé" is
    // three bytes (0x41, 0xC3, 0xA9) and counts as 2.
    long long count = 0;
    for (std::size_t i = 0; i < s.size(); ++count) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length: for example, 0xE4 >> 4 is 14, so 3 bytes. A
        // stray continuation byte (10xxxxxx) or a byte of 0xF8 or above gives 0, which means
        // invalid.
        const std::size_t len = b < 0x80         ? 1
                                : (b >> 5) == 6  ? 2
                                : (b >> 4) == 14 ? 3
                                : (b >> 3) == 30 ? 4
                                                 : 0;
        // Rejects a sequence cut off by the end of the text, and single-byte C0 controls and DEL.
        if (len == 0 || i + len > s.size() || (len == 1 && (b < 0x20 || b == 0x7f))) {
            return -1;
        }
        // Each following byte must be a continuation byte of the form 10xxxxxx.
        for (std::size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return -1;
            }
        }
        i += len;
    }
    return count;
}

std::string entryTime() {
    return LocalTimeText("%Y-%m-%d %H:%M:%S");
}

}  // namespace

// The limit is in characters, not bytes, so a name of three-byte characters may take three times
// kMaxRoomNameLength bytes. An empty name passes.
Status CheckRoomName(const std::string &room) {
    const long long n = countCharacters(room);
    if (n < 0) {
        return Error{"考场名称含有控制字符或不是有效的文字"};
    }
    if (static_cast<std::size_t>(n) > kMaxRoomNameLength) {
        return Error{"考场名称超过 " + std::to_string(kMaxRoomNameLength) + " 个字"};
    }
    return {};
}

// A file that cannot be opened is an error. A file without the key gives "", so only the key's
// value is checked.
Result<std::string> ReadRoomName(const std::string &iniPath) {
    if (!std::ifstream(iniPath)) {
        return Error{"找不到设置文件：" + iniPath};
    }
    auto room = ReadIniValue(iniPath, kRoomSection, kRoomKey);
    if (!room) {
        return std::string();  // no [centre] room: a single room
    }
    if (Status st = CheckRoomName(*room); !st) {
        return Error{"设置文件 " + iniPath + " 中 [centre] room 无效：" + st.error()};
    }
    return std::move(room).value();
}

// Caches results per path, errors included, and reuses one only while the file's device, inode,
// size and modification time (to the nanosecond) are unchanged. A path whose stat fails is never
// cached, so a missing file is read and reported again on every call. The mutex guards the static
// map across threads.
Result<std::string> CachedRoomName(const std::string &iniPath) {
    struct Cached {
        struct stat stamp {};
        Result<std::string> room = Error{};
    };
    static std::mutex mutex;
    static std::map<std::string, Cached> cache;
    struct stat now {};
    const bool exists = ::stat(iniPath.c_str(), &now) == 0;
    const auto same = [&now](const struct stat &a) {
        return a.st_dev == now.st_dev && a.st_ino == now.st_ino && a.st_size == now.st_size &&
               a.st_mtim.tv_sec == now.st_mtim.tv_sec && a.st_mtim.tv_nsec == now.st_mtim.tv_nsec;
    };
    std::lock_guard lock(mutex);
    if (auto it = cache.find(iniPath); exists && it != cache.end() && same(it->second.stamp)) {
        return it->second.room;
    }
    Result<std::string> room = ReadRoomName(iniPath);
    if (exists) {
        // Clears the whole cache once it holds more than 16 paths, so it never exceeds 17 entries.
        if (cache.size() > 16) {
            cache.clear();
        }
        cache.insert_or_assign(iniPath, Cached{now, room});
    }
    return room;
}

const char *RoomTablesScript() {
    return kRoomTables;
}

const char *RoomCleanupTriggerScript() {
    return kRoomCleanupTrigger;
}

const char *ServerRoomCleanupTriggerScript() {
    return kServerRoomCleanupTrigger;
}

// Repeating the same interview, candidate, judge and room only updates the entered time to the
// current local time.
Status RecordRoomEntry(Connection &conn, const std::string &room, const std::string &interview,
                       const std::string &candidate, std::int64_t judge) {
    if (room.empty()) {
        return {};
    }
    return conn.execute(
        "INSERT INTO corvane_room_entry (interview, candidate, judge, room, entered) "
        "VALUES (?, ?, ?, ?, ?) ON CONFLICT (interview, candidate, judge, room) "
        "DO UPDATE SET entered = excluded.entered",
        {interview, candidate, judge, room, entryTime()});
}

// Records the entry first, then links the newest 提交记录 row of this judge for this candidate to the
// room. When no such row exists, the INSERT … SELECT inserts nothing and still succeeds. The room
// parameter is cast to TEXT so the selected column has a definite type.
Status RecordWebSubmissionRoom(Connection &conn, const std::string &room,
                               const std::string &interview, const std::string &candidate,
                               std::int64_t judge) {
    if (room.empty()) {
        return {};
    }
    if (Status st = RecordRoomEntry(conn, room, interview, candidate, judge); !st) {
        return st;
    }
    // The submission just logged is the newest of this judge for this candidate: the caller's
    // transaction holds the write lock for the candidate's subject.
    return conn.execute(
        "INSERT INTO corvane_room_submission (submission, interview, room) "
        "SELECT s.自动编号, s.面试代号, CAST(? AS TEXT) FROM 提交记录 s "
        "WHERE s.面试代号 = ? AND s.考生序号 = ? AND s.评委序号 = ? "
        "ORDER BY s.自动编号 DESC LIMIT 1",
        {room, interview, candidate, judge});
}

// Stops at the first failing delete and returns its error; earlier deletes stay done unless the
// caller's transaction is rolled back. An empty list succeeds.
Status ForgetRoomEntries(Connection &conn, const std::string &interview,
                         const std::vector<std::string> &candidates) {
    for (const std::string &candidate : candidates) {
        if (Status st =
                conn.execute("DELETE FROM corvane_room_entry WHERE interview = ? AND candidate = ?",
                             {interview, candidate});
            !st) {
            return st;
        }
    }
    return {};
}

// The sets drop duplicate rooms and sort them, and the map sorts candidates as text, so "10" comes
// before "9".
Result<std::map<std::string, std::vector<std::string>>> RoomsOfCandidates(
    Connection &conn, const std::string &interview) {
    auto rs = conn.query(
        "SELECT DISTINCT candidate, room FROM corvane_room_entry WHERE interview = ?", {interview});
    if (!rs) {
        return Error{rs.error()};
    }
    // Ordered here, not by the engine, so that every engine shows the same order.
    std::map<std::string, std::set<std::string>> rooms;
    for (rs->first(); !rs->eof(); rs->next()) {
        rooms[rs->field(0).toText()].insert(rs->field(1).toText());
    }
    std::map<std::string, std::vector<std::string>> out;
    for (const auto &[candidate, names] : rooms) {
        out.emplace(candidate, std::vector<std::string>(names.begin(), names.end()));
    }
    return out;
}

}  // namespace corvane::store
