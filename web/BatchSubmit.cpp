// The batch entry points of libparlowen.so around ShowAllObject::countPfBatch.
#include "web/BatchSubmit.h"

#include <string>
#include <vector>

#include "web/LibrarySettings.h"
#include "web/ShowAllObject.h"

struct ShowAllBatch {
    std::string settingsPath;        // found once, when the handle is made
    std::vector<std::string> texts;  // the texts handed out by the last call
};

namespace {

std::string arg(const char *s) {
    return s ? std::string(s) : std::string();
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ShowAllBatch *ShowAllBatch_Create(void) {
    try {
        return new ShowAllBatch{corvane::web::LibrarySettingsPath(), {}};
    } catch (...) {
        return nullptr;
    }
}

__attribute__((visibility("default"))) void ShowAllBatch_Release(ShowAllBatch *obj) {
    delete obj;
}

__attribute__((visibility("default"))) int ShowAllBatch_CountPfKeyed(
    ShowAllBatch *obj, const char *dataFn, const char *pwStr, ShowAllSubmission *submissions,
    const char *const *keys, size_t count) {
    if (obj == nullptr || (submissions == nullptr && count > 0)) {
        return 2;
    }
    try {
        std::vector<corvane::web::Submission> batch;
        batch.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            const ShowAllSubmission &s = submissions[i];
            batch.push_back({arg(dataFn), arg(pwStr), arg(s.msNo), arg(s.ksXh), arg(s.pwXh),
                             arg(s.pwFs), arg(s.pwIp), keys ? arg(keys[i]) : std::string()});
        }
        // An object per call, as a page makes one: its connection goes back to the library's pool
        // afterwards, which closes it once it has been idle for a while.
        corvane::web::ShowAllObject object(obj->settingsPath);
        obj->texts = object.countPfBatch(std::move(batch));
        for (size_t i = 0; i < count; ++i) {
            submissions[i].errorStr = obj->texts[i].c_str();
        }
        return 0;
    } catch (...) {
        return 1;
    }
}

__attribute__((visibility("default"))) int ShowAllBatch_CountPf(ShowAllBatch *obj,
                                                                const char *dataFn,
                                                                const char *pwStr,
                                                                ShowAllSubmission *submissions,
                                                                size_t count) {
    return ShowAllBatch_CountPfKeyed(obj, dataFn, pwStr, submissions, nullptr, count);
}

}  // extern "C"
