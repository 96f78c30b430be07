#pragma once

#include <string>

namespace corvane::webserver {

// One submission through the web scoring object of libparlowen.so, as a page made it: a new
// object, CountPf, ErrorStr. Returns the error text, empty when the scores were stored.
std::string SubmitScores(const std::string &dataFn, const std::string &pwStr,
                         const std::string &msNo, const std::string &ksXh, const std::string &pwXh,
                         const std::string &pwFs, const std::string &pwIp);

}  // namespace corvane::webserver
