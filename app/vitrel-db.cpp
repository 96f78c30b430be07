// vitrel-db: makes a fresh empty database (a file or the schema on a PostgreSQL database), copies
// a live one consistently or row by row between a file and a server, or checks the trail of score
// changes or a lot drawing.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "exchange/DatabaseCopy.h"
#include "store/Audit.h"
#include "store/Database.h"
#include "store/Draws.h"
#include "store/Location.h"
#include "store/ProgramDir.h"
#include "store/Settings.h"

namespace {

// The same text as the manual page vitrel-db(1).
constexpr const char *kHelp =
    "用法：\n"
    "  vitrel-db [--dir 文件夹] create 位置      建立新的空数据库（不覆盖已有文件）\n"
    "  vitrel-db [--dir 文件夹] create 服务器地址 --for 角色\n"
    "                                            在服务器上建立，并只给程序使用的角色读写\n"
    "                                            数据的权限（表仍归建立者所有）\n"
    "  vitrel-db [--dir 文件夹] update 服务器地址 [--for 角色]\n"
    "                                            由表的所有者把服务器上的数据库更新到本版本，\n"
    "                                            并重新设定程序角色的权限\n"
    "  vitrel-db [--dir 文件夹] backup 源 目标   在线复制数据库文件\n"
    "  vitrel-db [--dir 文件夹] copy 源 目标     逐行复制全部数据并逐行核对（文件与服务器之间）\n"
    "  vitrel-db [--dir 文件夹] folder           显示数据文件夹\n"
    "  vitrel-db [--dir 文件夹] verify-audit [路径] [--head 校验码]\n"
    "                                            校验分数修改记录（默认数据文件夹的数据库）；\n"
    "                                            --head 核对打印的校验码是否仍在记录中\n"
    "  vitrel-db [--dir 文件夹] draw-check [面试代号 [科目]]\n"
    "                                            由记录的种子重新抽签，与记录的抽签号核对\n"
    "  vitrel-db --help                          显示本说明\n"
    "\n"
    "选项：\n"
    "  --dir 文件夹   数据文件夹（Corvane.ini 与 Data.mdb 所在的文件夹）\n"
    "\n"
    "位置是数据库文件的路径，或 PostgreSQL 数据库的地址 postgresql://用户@主机/库名；\n"
    "服务器的口令取自 Corvane.ini 的 [database] password（对其中 url 所指的服务器）或\n"
    "PGPASSFILE 所指的文件，从不写在命令行上。数据文件夹的数据库是 Corvane.ini 中\n"
    "[database] url 所指的服务器，没有该项时是其中的 Data.mdb。\n"
    "\n"
    "数据文件夹依次取：--dir；环境变量 CORVANE_DATA_DIR；程序文件夹（其中有 Corvane.ini\n"
    "且可写时）；$XDG_DATA_HOME/Corvane（默认 ~/.local/share/Corvane）。数据库密码取自\n"
    "数据文件夹的 Corvane.ini；建立数据库时没有该文件则由设置模板建立。\n";

// Exit status 2 marks a command line that was not understood, apart from status 1, which `fail`
// gives when a command ran and failed.
int usage() {
    std::fputs(kHelp, stderr);
    return 2;
}

int fail(const std::string &message) {
    std::fprintf(stderr, "错误：%s\n", message.c_str());
    return 1;
}

// Takes milliseconds since the epoch and shows them as local time; integer division drops the
// fraction, so 1,718,780,607,045 ms becomes second 1,718,780,607. The formatted text is 19
// characters, which fits in 32 bytes with its terminating NUL.
std::string localTime(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    return when;
}

// Every score that is not what its latest record says, by interview, candidate and judge.
void printMismatches(const corvane::store::AuditCheck &check) {
    for (const auto &m : check.mismatches) {
        // A negative judge number marks the written score rather than a judge's score.
        const std::string who =
            m.judge < 0 ? std::string("笔试成绩") : "评委 " + std::to_string(m.judge);
        // An absent recorded value means the score has no record in the trail; a present one is
        // quoted.
        const std::string recorded = m.recorded ? "“" + *m.recorded + "”" : std::string("无记录");
        std::printf("  分数与修改记录不符：面试 %s，考生 %s，%s：最后的记录为%s，现为“%s”\n",
                    m.interview.c_str(), m.candidate.c_str(), who.c_str(), recorded.c_str(),
                    m.current.c_str());
    }
}

// Prints the verdict on the whole trail; true when it holds.
bool printTrailVerdict(const corvane::store::AuditCheck &check) {
    using corvane::store::AuditHeadCode;
    // Set when some row's check fails; the report gives that row's id, its time and the total
    // number of rows.
    if (check.brokenId) {
        std::printf("修改记录已被改动：第一条校验不符的记录是第 %lld 条（%s），共 %lld 条。\n",
                    static_cast<long long>(*check.brokenId), localTime(check.brokenTimeMs).c_str(),
                    static_cast<long long>(check.rows));
    }
    if (!check.mismatches.empty()) {
        std::printf("有 %zu 个分数与其最后一条修改记录不符（分数被绕过记录修改，或记录被删去）：\n",
                    check.mismatches.size());
        printMismatches(check);
    }
    if (check.intact()) {
        std::printf("修改记录完整：共 %lld 条，校验无误，每个分数都与其最后一条记录相符。\n",
                    static_cast<long long>(check.rows));
    }
    // The head code is printed whatever the verdict, so it can be written down and checked later
    // with --head.
    std::printf("最新记录的校验码：%s\n", AuditHeadCode(check).c_str());
    return check.intact();
}

// Exit status 0 when the trail holds (and the printed head is in it), 3 when it does not, 1 when
// the database cannot be read.
int verifyAudit(const std::string &path, const std::string &password, const std::string &head) {
    using namespace corvane::store;
    // Checking opens the database read-only, so this command writes nothing to it.
    auto conn = Connection::openReadOnly(path, password);
    if (!conn) {
        return fail(conn.error());
    }
    // Without --head only the whole trail is checked.
    if (head.empty()) {
        auto check = VerifyAuditTrail(**conn);
        if (!check) {
            return fail("无法读取修改记录：" + check.error());
        }
        return printTrailVerdict(*check) ? 0 : 3;
    }
    auto found = CheckAuditHead(**conn, head);
    if (!found) {
        return fail(found.error());
    }
    // The whole trail's verdict is printed first, and then whether the printed head is still in
    // the trail.
    const bool whole = printTrailVerdict(found->trail);
    if (found->holds()) {
        std::printf("打印的校验码 %s 仍在修改记录中：第 %lld 条及其前的记录未被改动。\n",
                    head.c_str(), static_cast<long long>(found->id));
    } else {
        std::printf(
            "打印的校验码 %s 不在修改记录中：打印之后，第 %lld 条或其前的记录被改动或删去。\n",
            head.c_str(), static_cast<long long>(found->id));
    }
    // Status 0 needs both: an intact trail and a head that is still found.
    return whole && found->holds() ? 0 : 3;
}

// Prints one draw as the seed gives it again, and what differs from the record.
bool checkOneDraw(corvane::store::Connection &conn, const corvane::store::draw::Draw &d) {
    using namespace corvane::store::draw;
    // The room label and name are printed only when the draw has a room.
    std::printf("面试 %s  科目“%s”%s%s\n  抽签时间 %s  种子 %s（%s）  方法 %s\n",
                d.interview.c_str(), d.subject.c_str(), d.room.empty() ? "" : "  考场 ",
                d.room.c_str(), d.drawn.c_str(), d.seed.c_str(), d.source.c_str(),
                d.method.c_str());
    auto check = CheckDraw(conn, d);
    if (!check) {
        std::printf("  无法核对：%s\n", check.error().c_str());
        // A draw that cannot be checked counts as a disagreement, so the exit status becomes 3
        // rather than 1.
        return false;
    }
    for (const DrawnCandidate &c : d.candidates) {
        std::printf("  %3d 号  序号 %d  %s\n", c.number, c.sequence, c.name.c_str());
    }
    for (const std::string &line : check->differences) {
        std::printf("  不符：%s\n", line.c_str());
    }
    std::printf(check->sameOrder ? "  由种子重新抽签，结果与记录一致。\n"
                                 : "  由种子重新抽签，结果与记录不一致！\n");
    // A draw agrees only when both the drawn order and the roster match the record.
    return check->sameOrder && check->sameRoster;
}

// Exit status 0 when every draw asked for agrees with its seed and roster, 3 when one does not, 1
// when none can be read.
int drawCheck(const std::vector<std::string> &args, const std::string &location,
              const std::string &password) {
    using namespace corvane::store;
    auto conn = Connection::openReadOnly(location, password);
    if (!conn) {
        return fail(conn.error());
    }
    std::vector<std::pair<std::string, std::string>> wanted;
    // `args` still holds the command word: "draw-check A B" (size 3) names one draw directly;
    // "draw-check A" (size 2) keeps only interview A's stored draws; "draw-check" alone keeps
    // every stored draw.
    if (args.size() == 3) {
        wanted.emplace_back(args[1], args[2]);
    } else {
        auto all = draw::StoredDraws(**conn);
        if (!all) {
            return fail("无法读取抽签记录：" + all.error());
        }
        for (auto &entry : all.value()) {
            if (args.size() == 1 || entry.first == args[1]) {
                wanted.push_back(std::move(entry));
            }
        }
    }
    // No matching draw is treated as a read failure (status 1), not as a disagreement.
    if (wanted.empty()) {
        return fail("没有抽签记录");
    }
    bool allAgree = true;
    for (const auto &[interview, subject] : wanted) {
        auto d = draw::ReadDraw(**conn, interview, subject);
        if (!d) {
            return fail("无法读取抽签记录：" + d.error());
        }
        // The outer result reports a read error; the inner optional is empty when the interview
        // has no draw for that subject.
        if (!d->has_value()) {
            return fail("面试 " + interview + " 的科目“" + subject + "”没有抽签记录");
        }
        // checkOneDraw comes before `&&`, so each later draw is still checked and printed after
        // one has disagreed.
        allAgree = checkOneDraw(**conn, **d) && allAgree;
    }
    return allAgree ? 0 : 3;
}

// Exit status 0 when every row arrived and read back the same; 1 when nothing was copied.
int copy(const std::string &from, const std::string &to, const std::string &password) {
    auto report = corvane::exchange::CopyDatabaseLocation(from, to, password);
    if (!report) {
        return fail(report.error());
    }
    // Adds up the rows of every table for the summary line; the per-table counts are printed on
    // the way.
    std::int64_t rows = 0;
    for (const auto &t : report->tables) {
        std::printf("  %-24s %lld 行\n", t.name.c_str(), static_cast<long long>(t.rows));
        rows += t.rows;
    }
    std::printf(
        "已复制并逐行核对：%zu 个面试，%lld 行，分数修改记录 %lld 条；复制本身记入修改记录"
        "（来源“%s”）。\n",
        report->interviews.size(), static_cast<long long>(rows),
        static_cast<long long>(report->auditRows), corvane::exchange::kAuditDatabaseCopy);
    return 0;
}

// verify-audit [path] [--head CODE]
bool verifyArgs(const std::vector<std::string> &args) {
    // `args` includes the command word. Example: "verify-audit p --head X" gives n=4 with "--head"
    // at n-2, accepted when args[1] is not "--head". "verify-audit --head X" gives n=3 and is
    // accepted. "verify-audit --head" alone gives n=2 and is rejected.
    const std::size_t n = args.size();
    if (n >= 3 && args[n - 2] == "--head") {
        return n <= 4 && (n == 3 || args[1] != "--head");
    }
    return n <= 2 && (n == 1 || args[1] != "--head");
}

bool knownCommand(const std::vector<std::string> &args) {
    // The counts include the command word, so "create L --for R" has size 4 with "--for" at index
    // 2.
    const std::string &command = args[0];
    return (command == "create" &&
            (args.size() == 2 || (args.size() == 4 && args[2] == "--for"))) ||
           (command == "backup" && args.size() == 3) || (command == "copy" && args.size() == 3) ||
           (command == "folder" && args.size() == 1) ||
           (command == "update" &&
            (args.size() == 2 || (args.size() == 4 && args[2] == "--for"))) ||
           (command == "verify-audit" && verifyArgs(args)) ||
           (command == "draw-check" && args.size() <= 3);
}

int backup(const std::string &from, const std::string &to, const std::string &password) {
    if (auto st = corvane::store::BackupDatabase(from, to, password); !st) {
        return fail(st.error());
    }
    std::printf("已备份到：%s\n", to.c_str());
    return 0;
}

// On a server, with a programs' role after --for: that role gets the rows and nothing more.
int create(const std::vector<std::string> &args, const std::string &password) {
    using namespace corvane::store;
    // An empty role means no --for was given.
    const std::string programRole = args.size() == 4 ? args[3] : std::string();
    if (auto st = CreateDatabase(args[1], password, programRole); !st) {
        return fail(st.error());
    }
    std::printf("已建立数据库：%s\n", RedactLocation(args[1]).c_str());
    if (!programRole.empty()) {
        std::printf("程序使用的角色 %s 可以读写数据，不能更改表和修改记录。\n",
                    programRole.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    using namespace corvane::store;
    // Leaves out the program name, so args[0] is the first word the user typed.
    std::vector<std::string> args(argv + 1, argv + argc);
    // --help is honoured only as the sole argument; combined with anything else it is a usage
    // error.
    if (args.size() == 1 && args[0] == "--help") {
        std::fputs(kHelp, stdout);
        return 0;
    }
    std::string dirOption;
    // --dir is recognised only as the first two words; it is erased so that args[0] is the command
    // for every later check.
    if (args.size() >= 2 && args[0] == "--dir") {
        dirOption = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    // Every command and its argument count is checked before any folder is looked up or created.
    if (args.empty() || !knownCommand(args)) {
        return usage();
    }
    const std::string &command = args[0];
    const std::string programDir = ExecutableDir();
    auto folder = FindDataFolder(dirOption, programDir);
    if (!folder) {
        return fail(folder.error());
    }
    // "folder" answers before the settings are read, so it works even when the folder has no
    // Corvane.ini yet.
    if (command == "folder") {
        std::printf("%s\n", folder->path.c_str());
        return 0;
    }
    // A new database may need a new data folder; a backup needs the settings already there.
    if (command == "create") {
        // Only create may build the data folder and its settings from the template; every later
        // command fails if Corvane.ini is missing.
        if (corvane::Status st = PrepareDataFolder(folder->path, SettingsTemplate(programDir));
            !st) {
            return fail(st.error());
        }
    }
    auto settings = LoadSettings(folder->path + kSettingsFileName);
    if (!settings) {
        return fail(settings.error());
    }
    // The folder's own database: its Data.mdb, or the server its settings name (whose role
    // password, when the settings hold one, is then known for that address).
    auto own = DatabaseLocation(folder->path);
    if (!own) {
        return fail(own.error());
    }
    if (command == "verify-audit") {
        // Counts the words besides the command and --head CODE. For example, "verify-audit p
        // --head X" has size 4, so paths = 1 and p is checked. "verify-audit --head X" gives paths
        // = 0, so the folder's own database is checked.
        const bool withHead = args.size() >= 3 && args[args.size() - 2] == "--head";
        const std::size_t paths = args.size() - (withHead ? 3 : 1);
        return verifyAudit(paths == 1 ? args[1] : *own, settings->databasePassword,
                           withHead ? args.back() : std::string());
    }
    if (command == "update") {
        const std::string programRole = args.size() == 4 ? args[3] : std::string();
        // The role is empty without --for, the same as for create.
        if (auto st = UpdateServerDatabase(args[1], settings->databasePassword, programRole); !st) {
            return fail(st.error());
        }
        std::printf("已更新数据库：%s\n", RedactLocation(args[1]).c_str());
        return 0;
    }
    if (command == "draw-check") {
        // draw-check always reads the folder's own database; its arguments name draws, not a
        // location.
        return drawCheck(args, *own, settings->databasePassword);
    }
    if (command == "backup") {
        return backup(args[1], args[2], settings->databasePassword);
    }
    if (command == "copy") {
        return copy(args[1], args[2], settings->databasePassword);
    }
    // knownCommand has accepted only the commands handled above and create, so create is the only
    // case left here.
    return create(args, settings->databasePassword);
}
