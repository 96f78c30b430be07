/*
 * Stores one submission with a fresh ShowAll object per call, running CountPf between the page
 * start and end calls. It returns the object's error text, empty when the scores were stored.
 */
#include "web/server/Submitter.h"

#include <memory>

#include "web/parlowen.h"

namespace corvane::webserver {

std::string SubmitScores(const std::string &dataFn, const std::string &pwStr,
                         const std::string &msNo, const std::string &ksXh, const std::string &pwXh,
                         const std::string &pwFs, const std::string &pwIp) {
    const std::unique_ptr<ShowAll, void (*)(ShowAll *)> obj(ShowAll_Create(), ShowAll_Release);
    if (!obj) {
        return "保存错误：无法创建网页评分组件";
    }
    ShowAll_OnStartPage(obj.get(), nullptr);
    const int rc = ShowAll_CountPf(obj.get(), dataFn.c_str(), pwStr.c_str(), msNo.c_str(),
                                   ksXh.c_str(), pwXh.c_str(), pwFs.c_str(), pwIp.c_str());
    const char *error = nullptr;
    std::string text;
    // The error is copied before OnEndPage, while the object still lives; a nonzero return with no
    // text gets the generic message.
    if (ShowAll_ErrorStr(obj.get(), &error) == 0 && error != nullptr) {
        text = error;
    }
    ShowAll_OnEndPage(obj.get());
    if (rc != 0 && text.empty()) {
        text = "保存错误：网页评分组件调用失败";
    }
    return text;
}

}  // namespace corvane::webserver
