#pragma once

#include <QString>
#include <vector>

#include "store/Result.h"

namespace corvane::store {
class Connection;
}

namespace corvane::desktop::review {

// One judge's sign-in card.
struct JudgeCard {
    QString interview;  // 面试名称
    int number = 0;     // 序号, the judge number
    QString name;       // 姓名, may be empty
    QString password;   // the 8-digit sign-in password
};

// The address judges open, from the [web] section of the settings file: `address` when given
// (for a name or an address behind a router), else the `listen` address with `port`, or the
// machine's first network address when the server listens on all of them; https when the server
// has its certificate and key.
Result<QString> JudgeServerAddress(const QString &settingsPath);

// The address the cards carry for the data folder (ending in "/"): [web] `address` when the
// settings give one; else the address and port the folder's running server recorded at its start
// (a --port on its command line included); else the one the settings make, which is then
// unconfirmed: no server of the folder runs to say where it serves.
struct CardAddress {
    QString url;
    bool unconfirmed = false;
};
Result<CardAddress> JudgeCardAddress(const QString &folder);

// The warning before cards are made with an unconfirmed address.
QString UnconfirmedAddressWarning(const QString &address);

// The cards of every judge of an interview, by judge number.
Result<std::vector<JudgeCard>> LoadJudgeCards(store::Connection &conn, const QString &interviewCode,
                                              const QString &interviewName);

// Writes the cards as a PDF on A4, eight to a page with cut marks: interview, judge number and
// name, the password (a blank to fill in by hand unless `withPasswords`), the address and its QR
// code. The file is readable by its owner only, whatever was there before.
Status WriteJudgeCardsPdf(const QString &path, const std::vector<JudgeCard> &cards,
                          const QString &address, bool withPasswords);

}  // namespace corvane::desktop::review
