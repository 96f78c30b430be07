/*
 * Tests how the judges' login cards get the scoring server's address and how the cards PDF is
 * written. JudgeServerAddress is checked against web sections of settings files. JudgeCardAddress
 * is checked against a folder whose database is made by an external tool, first while a real
 * server runs there on a port of its own, then after that server is killed, then with an address
 * written into the settings. The fixture seeds nine judges, one without a name, and the card tests
 * read the PDF back for its page count, text, file mode and QR codes with pdfinfo, pdftotext,
 * pdftoppm and zbarimg.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "desktop/review/JudgeCards.h"
#include "store/Settings.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

namespace corvane::desktop::review {
namespace {

QString run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    // Waits up to five minutes for the tool and returns only its standard output.
    process.waitForFinished(300000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Truncates and rewrites the file; the ASSERT inside this void helper ends only the helper, so a
// failed open lets the calling test go on and fail later.
void writeFile(const std::string &path, const char *text) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The QFile is closed when it goes out of scope, so the text is on disk before the caller
    // reads the file.
    file.write(text);
}

TEST(JudgeServerAddress, ComesFromTheWebSection) {
    test::TempDir dir;
    const std::string ini = dir.file("Corvane.ini");
    // The cases cover an explicit address used exactly as written, an address built from listen
    // and port, https when a TLS certificate and key are set, and port 8080 when no port is given.
    struct Case {
        const char *settings;
        const char *expected;
    } const cases[] = {
        {"[web]\nlisten=0.0.0.0\nport=8080\naddress=http://pf.example.cn:8080/\n",
         "http://pf.example.cn:8080/"},
        {"[web]\nlisten=192.168.3.7\nport=9090\n", "http://192.168.3.7:9090/"},
        {"[web]\nlisten=10.0.0.2\nport=443\ntls_cert=c.pem\ntls_key=k.pem\n",
         "https://10.0.0.2:443/"},
        {"[web]\nlisten=10.0.0.2\n", "http://10.0.0.2:8080/"},
    };
    for (const Case &c : cases) {
        // Each case overwrites the whole file, so no key from an earlier case carries over.
        writeFile(ini, c.settings);
        const auto address = JudgeServerAddress(QString::fromStdString(ini));
        ASSERT_TRUE(address.ok()) << address.error();
        EXPECT_EQ(address->toStdString(), c.expected);
    }
}

// The cards point to the port the folder's server really serves (here one it was given on its
// command line, not the settings' 8080). Once that server is gone, even killed without a word,
// the settings' address is used again and marked unconfirmed, for the warning.
TEST(JudgeCardAddress, FollowsTheRunningServerElseTheSettingsUnconfirmed) {
    test::TempDir dir;
    // Ends in a slash because the file paths below are made by plain string concatenation.
    const QString folder = QString::fromStdString(dir.path().string()) + QLatin1Char('/');
    const QString ini = folder + QStringLiteral("Corvane.ini");
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANE_PROGRAM_DIR "/Corvane.ini"), ini));
    // Makes the copy writable by its owner, since QFile::copy keeps the source's permissions and
    // WriteIniValue must edit it.
    QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner);
    // Listening on loopback fixes the host of every URL expected below to 127.0.0.1.
    ASSERT_TRUE(store::WriteIniValue(ini.toStdString(), "web", "listen", "127.0.0.1").ok());
    QProcess create;
    // Creates Data.mdb in the folder before the server is started on that folder.
    create.start(QStringLiteral(VITREL_DB),
                 {QStringLiteral("--dir"), folder, QStringLiteral("create"),
                  folder + QStringLiteral("Data.mdb")});
    ASSERT_TRUE(create.waitForFinished(60000));
    ASSERT_EQ(create.exitCode(), 0) << create.readAllStandardError().toStdString();

    QProcess server;  // killed by its destructor on every path
    // The port actually used is learned from the URL the server prints, not from these arguments.
    server.start(QStringLiteral(PARLOWEN_SERVER),
                 {QStringLiteral("--dir"), folder, QStringLiteral("--port"), QStringLiteral("0")});
    QString served;
    const QRegularExpression url(QStringLiteral("http://127\\.0\\.0\\.1:\\d+/"));
    // Reads output line by line until a loopback URL appears, giving up when nothing arrives for
    // 60 seconds.
    while (served.isEmpty() && server.waitForReadyRead(60000)) {
        while (served.isEmpty() && server.canReadLine())
            served = url.match(QString::fromUtf8(server.readLine())).captured(0);
    }
    ASSERT_FALSE(served.isEmpty()) << server.readAllStandardError().toStdString();
    // A port other than the settings' 8080 proves the address below came from the running server
    // and not from the settings.
    ASSERT_FALSE(served.endsWith(QStringLiteral(":8080/")));

    auto running = JudgeCardAddress(folder);
    ASSERT_TRUE(running.ok()) << running.error();
    EXPECT_EQ(running->url, served);
    EXPECT_FALSE(running->unconfirmed);

    // Killed outright, not asked to stop, so the lookup below must notice on its own that the
    // server is gone.
    server.kill();
    ASSERT_TRUE(server.waitForFinished(60000));
    auto after = JudgeCardAddress(folder);
    ASSERT_TRUE(after.ok()) << after.error();
    EXPECT_EQ(after->url, QStringLiteral("http://127.0.0.1:8080/"));
    EXPECT_TRUE(after->unconfirmed);
    EXPECT_TRUE(UnconfirmedAddressWarning(after->url).contains(after->url));

    // An address the settings give is the operator's word and used as it is.
    ASSERT_TRUE(
        store::WriteIniValue(ini.toStdString(), "web", "address", "http://pf.example.cn/").ok());
    auto given = JudgeCardAddress(folder);
    ASSERT_TRUE(given.ok()) << given.error();
    EXPECT_EQ(given->url, QStringLiteral("http://pf.example.cn/"));
    EXPECT_FALSE(given->unconfirmed);
}

class JudgeCardsTest : public ::testing::Test {
protected:
    test::TestDatabase db;
    test::TempDir out;
    const std::string code = "20261213090000";
    const QString address = QStringLiteral("http://192.168.10.20:18750/");

    // Judge n gets the password 31415920 + n, so judge 1's is 31415921 and judge 8's 31415928, as
    // the card test expects; judge 3 is given an empty name.
    void SetUp() override {
        db.exec("INSERT INTO 面试名称 VALUES (?, '市直遴选面试', 100, 0, '是', '平均分')", {code});
        // Nine judges: the ninth starts a second page.
        for (int n = 1; n <= 9; ++n)
            db.exec("INSERT INTO 评委考生 VALUES (?, ?, '评委', '', ?, ?, ?)",
                    {"2026121300" + std::to_string(10 + n), code, n,
                     n == 3 ? std::string() : "考官" + std::to_string(n), 31415920.0 + n});
    }

    // On a load failure this records a non-fatal failure and returns no cards, so the calling test
    // goes on.
    std::vector<JudgeCard> cards() {
        auto loaded =
            LoadJudgeCards(db.conn(), QString::fromStdString(code), QStringLiteral("市直遴选面试"));
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        return loaded.ok() ? loaded.value() : std::vector<JudgeCard>{};
    }
};

TEST_F(JudgeCardsTest, EightCardsAPageWithPasswordsOnlyWhenAsked) {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext not installed";
    const QString file = QString::fromStdString(out.file("cards.pdf"));
    // A file left readable by everyone is narrowed to its owner.
    writeFile(file.toStdString(), "old");
    ::chmod(file.toLocal8Bit().constData(), 0644);

    const auto all = cards();
    ASSERT_EQ(all.size(), 9u);
    ASSERT_TRUE(WriteJudgeCardsPdf(file, all, address, true).ok());
    struct stat st {};
    ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const QString info = run(QStringLiteral("pdfinfo"), {file});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))))
        << info.toStdString();
    const auto page = [&](int n) {
        return run(pdftotext, {QStringLiteral("-f"), QString::number(n), QStringLiteral("-l"),
                               QString::number(n), file, QStringLiteral("-")})
            .remove(QRegularExpression(QStringLiteral("\\s")));
    };
    // Nine cards at eight to a page: judges 1 to 8 fill page 1 and judge 9 starts page 2.
    const QString first = page(1), second = page(2);
    for (const char *text : {"市直遴选面试", "评委1考官1", "登录密码：31415921", "评委8考官8",
                             "登录密码：31415928", "http://192.168.10.20:18750/"})
        EXPECT_TRUE(first.contains(QString::fromUtf8(text))) << text << "\n" << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("考官9")));
    EXPECT_TRUE(second.contains(QStringLiteral("评委9考官9"))) << second.toStdString();

    ASSERT_TRUE(WriteJudgeCardsPdf(file, all, address, false).ok());
    // Without passwords no password digits appear, and judge 3, who has no name, still gets a card
    // under its judge number.
    EXPECT_FALSE(page(1).contains(QStringLiteral("3141592")));
    EXPECT_TRUE(page(1).contains(QStringLiteral("评委3")));
}

// A judge scans the card: every QR code on the page reads back as the server's address.
TEST_F(JudgeCardsTest, QrCodesDecodeToTheServerAddress) {
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (zbarimg.isEmpty() || pdftoppm.isEmpty())
        GTEST_SKIP() << "zbarimg or pdftoppm not installed";
    const QString file = QString::fromStdString(out.file("cards.pdf"));
    ASSERT_TRUE(WriteJudgeCardsPdf(file, cards(), address, true).ok());
    const QString image = QString::fromStdString(out.file("page"));
    // Renders only the first page, at 150 dpi, to a PNG named image plus ".png" because of
    // -singlefile.
    run(pdftoppm, {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"),
                   QStringLiteral("-singlefile"), file, image});
    const QStringList decoded =
        run(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), image + ".png"})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Exactly eight codes, one per card on the first page, and each one must equal the address.
    EXPECT_EQ(decoded.size(), 8);
    for (const QString &text : decoded)
        EXPECT_EQ(text, address);
}

TEST_F(JudgeCardsTest, NoJudgesNoCards) {
    // Deleting every row leaves the interview with no judges, and writing the cards fails with
    // this message.
    db.exec("DELETE FROM 评委考生");
    const auto result =
        WriteJudgeCardsPdf(QString::fromStdString(out.file("c.pdf")), cards(), address, true);
    EXPECT_EQ(result.error(), "本面试还没有评委");
}

}  // namespace
}  // namespace corvane::desktop::review
