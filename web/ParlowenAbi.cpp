// The C entry points of libparlowen.so around ShowAllObject.
#include <new>
#include <string>

#include "web/LibrarySettings.h"
#include "web/ShowAllObject.h"
#include "web/parlowen.h"

// This is the opaque handle C callers hold. text owns the string whose pointer NowPw and ErrorStr
// hand out, and it stays valid until the next such call on this handle or its release.
struct ShowAll {
    corvane::web::ShowAllObject object;
    std::string text;  // the last text handed out
};

namespace {

// kBadPointer means a null handle or out-pointer; kFail means the call itself failed.
constexpr int kOk = 0;
constexpr int kFail = 1;
constexpr int kBadPointer = 2;

// A null C string is passed on as an empty string.
std::string arg(const char *s) {
    return s ? std::string(s) : std::string();
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ShowAll *ShowAll_Create(void) {
    try {
        // Any exception, from finding the settings path or from allocation, becomes nullptr
        // instead of crossing the C boundary.
        return new ShowAll{corvane::web::ShowAllObject(corvane::web::LibrarySettingsPath()), {}};
    } catch (...) {
        return nullptr;
    }
}

__attribute__((visibility("default"))) void ShowAll_Release(ShowAll *obj) {
    // Destroying the object hands its connection back to the pool.
    delete obj;
}

__attribute__((visibility("default"))) int ShowAll_OnStartPage(ShowAll *obj, void *context) {
    if (obj == nullptr) {
        return kBadPointer;
    }
    obj->object.onStartPage(context);
    return kOk;
}

__attribute__((visibility("default"))) int ShowAll_OnEndPage(ShowAll *obj) {
    if (obj == nullptr) {
        return kBadPointer;
    }
    obj->object.onEndPage();
    return kOk;
}

__attribute__((visibility("default"))) int ShowAll_NowPw(ShowAll *obj, const char **value) {
    if (obj == nullptr || value == nullptr) {
        return kBadPointer;
    }
    auto pw = obj->object.nowPw();
    // On failure the caller gets an empty text together with kFail.
    obj->text = pw ? pw.value() : std::string();
    *value = obj->text.c_str();
    return pw ? kOk : kFail;
}

__attribute__((visibility("default"))) int ShowAll_CountPf(ShowAll *obj, const char *dataFn,
                                                           const char *pwStr, const char *msNo,
                                                           const char *ksXh, const char *pwXh,
                                                           const char *pwFs, const char *pwIp) {
    if (obj == nullptr) {
        return kBadPointer;
    }
    try {
        // kOk only means the call completed; whether the scores were stored is read through
        // ShowAll_ErrorStr.
        obj->object.countPf(
            {arg(dataFn), arg(pwStr), arg(msNo), arg(ksXh), arg(pwXh), arg(pwFs), arg(pwIp)});
        return kOk;
    } catch (...) {
        return kFail;
    }
}

__attribute__((visibility("default"))) int ShowAll_ErrorStr(ShowAll *obj, const char **value) {
    if (obj == nullptr || value == nullptr) {
        return kBadPointer;
    }
    obj->text = obj->object.errorStr();
    *value = obj->text.c_str();
    return kOk;
}

}  // extern "C"
