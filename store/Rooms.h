#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "store/Result.h"

namespace corvane::store {

class Connection;

// Rooms of an interview centre: several Vitrels and judges' servers on one database, each named
// by Corvane.ini [centre] room. An empty name is a single room: nothing is recorded then, and
// everything shows as it does without rooms.
inline constexpr const char *kRoomSection = "centre";
inline constexpr const char *kRoomKey = "room";
inline constexpr std::size_t kMaxRoomNameLength = 32;  // characters

// The room of a settings file: empty when the key (or the section) is missing. A name that is
// not text of at most kMaxRoomNameLength characters without control characters is an error, so
// that a misspelt setting is seen at once instead of scores going under a wrong room.
Result<std::string> ReadRoomName(const std::string &iniPath);
Status CheckRoomName(const std::string &room);

// The same for a process that asks on every request (the web library): the file is read again
// only when it has changed on disk.
Result<std::string> CachedRoomName(const std::string &iniPath);

// The tables that record the rooms, in SQL both engines run. Our own tables: the package files
// copy 考生得分 and 考官打分 by position, so the room stays out of them.
//  corvane_room_entry: which room entered a candidate's scores; judge n for a judge's web
//    submission, 0 for the candidate as a whole (a save of the score sheet, an import).
//  corvane_room_submission: which room received a web submission (提交记录.自动编号).
const char *RoomTablesScript();
// SQLite's form of deleting the rooms of an interview with the interview and those of a
// candidate with the candidate (triggers on 面试名称 and 评委考生).
const char *RoomCleanupTriggerScript();
// The same on a database server (PL/pgSQL trigger functions).
const char *ServerRoomCleanupTriggerScript();

// Notes, inside the caller's transaction, that `room` entered the candidate's scores (judge 0:
// the whole sheet). Nothing happens when the room is empty.
Status RecordRoomEntry(Connection &conn, const std::string &room, const std::string &interview,
                       const std::string &candidate, std::int64_t judge = 0);

// Notes, inside the submission's transaction, that `room` received the judge's submission for the
// candidate just logged in 提交记录, and entered that judge's scores. Nothing happens when the
// room is empty.
Status RecordWebSubmissionRoom(Connection &conn, const std::string &room,
                               const std::string &interview, const std::string &candidate,
                               std::int64_t judge);

// Forgets the rooms of candidates whose scores are deleted (a package replacing a subject).
Status ForgetRoomEntries(Connection &conn, const std::string &interview,
                         const std::vector<std::string> &candidates);

// The rooms that entered each candidate's scores in the interview, in name order; candidates
// without a room are left out. Empty when the interview has no room at all.
Result<std::map<std::string, std::vector<std::string>>> RoomsOfCandidates(
    Connection &conn, const std::string &interview);

}  // namespace corvane::store
