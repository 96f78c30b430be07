#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "store/Database.h"
#include "store/Rooms.h"
#include "store/Settings.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

namespace corvane::store {
namespace {

TEST(RoomSetting, ReadWithTheOtherSettings) {
    const std::string thirtyTwo = [] {
        std::string s;
        for (int i = 0; i < 32; ++i)
            s += "考";
        return s;
    }();
    const struct {
        std::string lines;  // after [security]
        bool ok;
        std::string room;
    } cases[] = {
        {"", true, ""},                                    // no [centre]: a single room
        {"[centre]\nroom=\n", true, ""},                   // the template's empty key
        {"[centre]\nroom = 第3考场 \n", true, "第3考场"},  // blanks around it go
        {"[centre]\nroom=" + thirtyTwo + "\n", true, thirtyTwo},
        {"[centre]\nroom=" + thirtyTwo + "x\n", false, ""},  // 33 characters
        {"[centre]\nroom=第3\x01考场\n", false, ""},         // a control character
        {"[centre]\nroom=\xe7\xac\n", false, ""},            // cut-off UTF-8
        {"[web]\nroom=第3考场\n", true, ""},                 // another section's key
    };
    test::TempDir dir;
    const std::string ini = dir.file("Corvane.ini");
    for (const auto &c : cases) {
        std::ofstream(ini) << "[security]\ndatabase_password=a\npackage_password=b\n" << c.lines;
        auto settings = LoadSettings(ini);
        ASSERT_EQ(settings.ok(), c.ok) << c.lines << settings.error();
        if (c.ok) {
            EXPECT_EQ(settings->room, c.room) << c.lines;
            EXPECT_EQ(*CachedRoomName(ini), c.room) << "the cache sees the file change";
        } else {
            EXPECT_NE(settings.error().find("[centre] room"), std::string::npos)
                << settings.error();
            EXPECT_FALSE(CachedRoomName(ini).ok());
        }
    }
    EXPECT_FALSE(ReadRoomName(dir.file("none.ini")).ok());
}

TEST(RoomEntries, NotedOncePerRoomAndGoneWithTheInterview) {
    test::TestDatabase db;
    for (const char *code : {"A", "B"})
        db.exec("INSERT INTO 面试名称 (面试代号, 面试名称) VALUES (?, ?)", {code, code});
    ASSERT_TRUE(RecordRoomEntry(db.conn(), "", "A", "k1").ok());  // no room: nothing noted
    EXPECT_EQ(db.text("SELECT count(*) FROM corvane_room_entry"), "0");
    for (const char *room : {"乙", "甲", "乙"})
        ASSERT_TRUE(RecordRoomEntry(db.conn(), room, "A", "k1").ok());
    ASSERT_TRUE(RecordRoomEntry(db.conn(), "甲", "A", "2", 2).ok());
    ASSERT_TRUE(RecordRoomEntry(db.conn(), "丙", "B", "k3").ok());
    auto rooms = RoomsOfCandidates(db.conn(), "A");
    ASSERT_TRUE(rooms.ok()) << rooms.error();
    const std::map<std::string, std::vector<std::string>> expected = {{"k1", {"乙", "甲"}},
                                                                      {"2", {"甲"}}};
    EXPECT_EQ(*rooms, expected);  // in name order (UTF-8 bytes), each room once

    db.exec(
        "INSERT INTO 提交记录 (面试代号, 考生序号, 评委序号, 提交时间) VALUES ('A', '2', 2, 't')");
    ASSERT_TRUE(RecordWebSubmissionRoom(db.conn(), "甲", "A", "2", 2).ok());
    EXPECT_EQ(db.text("SELECT submission || room FROM corvane_room_submission"),
              db.text("SELECT max(自动编号) FROM 提交记录") + "甲");
    db.exec("INSERT INTO 评委考生 (自动编号, 面试代号, 类别) VALUES ('2', 'A', '考生')");
    db.exec("DELETE FROM 评委考生 WHERE 自动编号 = '2'");  // the candidate's rooms go with it
    EXPECT_EQ(db.text("SELECT count(*) FROM corvane_room_entry WHERE interview = 'A' AND "
                      "candidate <> 'k1'"),
              "0");
    db.exec("DELETE FROM 面试名称 WHERE 面试代号 = 'A'");
    EXPECT_EQ(db.text("SELECT count(*) FROM corvane_room_entry WHERE interview <> 'B'"), "0");
    EXPECT_EQ(db.text("SELECT count(*) FROM corvane_room_entry WHERE interview = 'B'"), "1");
    EXPECT_EQ(db.text("SELECT count(*) FROM corvane_room_submission"), "0");
}

TEST(RoomEntries, AFileOfAnEarlierVersionGetsTheTables) {
    CORVANE_SKIP_ON_SERVER("a server database is made with the room tables");
    test::TestDatabase db;
    db.exec("DROP TRIGGER corvane_room_删除");
    db.exec("DROP TRIGGER corvane_room_考生删除");
    db.exec("DROP TABLE corvane_room_entry");
    db.exec("DROP TABLE corvane_room_submission");
    ASSERT_TRUE(AddOwnTables(db.conn()).ok());
    ASSERT_TRUE(RecordRoomEntry(db.conn(), "甲", "A", "k1").ok());
    EXPECT_EQ(db.text("SELECT room FROM corvane_room_entry"), "甲");
}

}  // namespace
}  // namespace corvane::store
