#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "web/server/JudgeData.h"

namespace corvane::webserver {

// The frame of every page: who is signed in, for the header and the sign-out form.
struct Frame {
    std::string title;
    std::string interviewName;
    int judge = 0;               // 0 when nobody is signed in
    std::string csrf;            // the session's anti-forgery token
    bool display = false;        // the room's result screen
    int refreshSeconds = 0;      // reload by itself
    std::string interview = {};  // 面试代号 of the signed-in judge
};

struct SignInView {
    std::vector<InterviewRow> interviews;
    std::string chosen;  // interview code chosen before
    std::string judge;   // judge number typed before
    std::string message;
    std::string token;  // anti-forgery token of the sign-in form
};

// Values typed into the scoring form: "total" or "item1", "item2", ...
using FormValues = std::map<std::string, std::string>;

struct ScoreView {
    bool closed = false;  // web scoring is not open for the interview
    std::vector<std::string> subjects;
    std::string subject;
    std::vector<CandidateRow> candidates;
    std::optional<CandidateRow> candidate;
    std::vector<FormItem> items;
    FormValues values;
    std::vector<std::string> errors;
    std::string submissionKey;  // made when the form is served, sent back with it
};

// A form that may be sent again as it was: its key makes a second arrival store nothing twice.
struct Resend {
    std::string submissionKey;
    FormValues values;
};

std::string RenderFrame(const Frame &frame, const std::string &body);
std::string SignInPage(const SignInView &view);
std::string ScorePage(const Frame &frame, const ScoreView &view);
// Asks before a second submission for the same candidate, carrying the typed values along.
std::string ConfirmPage(const Frame &frame, const CandidateRow &candidate,
                        const std::vector<FormItem> &items, const Resend &form);
std::string ReceiptPage(const Frame &frame, const CandidateRow &candidate,
                        const std::vector<FormItem> &items, const Receipt &receipt);
// The component's refusal, in its own words. With `resend` (the database could not be reached,
// or whether the scores were stored is unknown) it offers to send the same form again.
std::string RefusedPage(const Frame &frame, const CandidateRow &candidate,
                        const std::string &errorText, const std::optional<Resend> &resend = {});
// The judge's submissions, newest first; the logged scores labelled with the interview's items.
std::string SubmissionsPage(const Frame &frame, const std::vector<SubmissionRow> &rows,
                            const std::vector<FormItem> &items);
std::string DisplayChoicePage(const std::vector<InterviewRow> &interviews, const std::string &key);
std::string DisplayPage(const InterviewRow &interview, const std::vector<DisplayRow> &rows);
// A short page with a message and a link onwards.
std::string MessagePage(const Frame &frame, const std::string &message, const std::string &link,
                        const std::string &linkText);

}  // namespace corvane::webserver
