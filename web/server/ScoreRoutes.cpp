/*
 * Serves the scoring form, takes its submissions and lists the judge's own submissions, each
 * inside WithJudge. A submission goes through scoreView without lists, then scorableCandidate and
 * readScores. After a resend check and perhaps a confirmation page, storeScores hands the score
 * string to the submission writer and answers with a receipt or a refusal. A submission key is
 * made when the form is served and returned with it. It lets a resent form skip the confirmation,
 * and the writer gets the same key again.
 */
#include "web/server/ScoreRoutes.h"

#include <algorithm>

#include "store/Utility.h"
#include "store/Value.h"
#include "web/server/Html.h"
#include "web/server/Pages.h"
#include "web/server/RequestGuards.h"
#include "web/server/ScoreForm.h"

namespace corvane::webserver {

namespace {

// kNotOpened is the refusal for an interview closed to web scoring. The other two are matched
// against the writer's error text to decide whether a resend is offered.
constexpr const char *kNotOpened = "服务器端还未开放评委在网页录入评分！";
constexpr const char *kConnectError = "链接错误：";
constexpr const char *kInDoubt = "无法确认评分是否已经保存";

// The subjects and the chosen subject's candidates, marked with this judge's submissions.
Status addLists(store::Connection &conn, const SignedJudge &who, ScoreView &view) {
    const std::string &code = who.session.interview;
    auto subjects = Subjects(conn, code);
    if (!subjects) {
        return Error{subjects.error()};
    }
    view.subjects = *subjects;
    // A subject not in the list, "" included, falls back to the first one, or to "" when the
    // interview has none.
    if (std::find(view.subjects.begin(), view.subjects.end(), view.subject) ==
        view.subjects.end()) {
        view.subject = view.subjects.empty() ? std::string() : view.subjects.front();
    }
    auto candidates = Candidates(conn, code, view.subject, who.session.judge);
    if (!candidates) {
        return Error{candidates.error()};
    }
    view.candidates = *candidates;
    return {};
}

// The scoring page with the subject and candidate chosen, and the form's values and errors.
// Without the lists, only what a submission needs is read: the items and the candidate.
Result<ScoreView> scoreView(store::Connection &conn, const SignedJudge &who,
                            const std::string &subject, const std::string &candidate,
                            bool withLists = true) {
    ScoreView view;
    // A closed interview returns at once with nothing else read.
    if (who.interview.allowWeb != "是") {
        view.closed = true;
        return view;
    }
    const std::string &code = who.session.interview;
    auto items = Items(conn, code);
    if (!items) {
        return Error{items.error()};
    }
    view.items = *items;
    // An empty candidate key reads none, so view.candidate stays empty and a submission is refused
    // as not in the interview.
    if (!candidate.empty()) {
        auto c = FindCandidate(conn, code, candidate, who.session.judge);
        if (!c) {
            return Error{c.error()};
        }
        view.candidate = *c;
    }
    // The chosen candidate's subject overrides the requested one, so the lists follow the
    // candidate.
    view.subject = view.candidate ? view.candidate->subject : subject;
    if (Status st = withLists ? addLists(conn, who, view) : Status(); !st) {
        return Error{st.error()};
    }
    return view;
}

// Reads and checks every score of the form into the view's values; a wrong one adds its error.
// The scores as numbers and as typed.
void readScores(const Request &req, ScoreView &view, std::vector<double> &scores,
                std::vector<std::string> &texts) {
    std::vector<std::string> names;
    // Without items the form has one field, total. With three items it has item1, item2 and item3,
    // matched to view.items by position.
    if (view.items.empty()) {
        names.push_back("total");
    }
    for (std::size_t k = 1; k <= view.items.size(); ++k) {
        names.push_back("item" + std::to_string(k));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string value;
        const bool once = SingleField(req, names[i], value);
        // Full-width digits from an input method count as the digits they show.
        value = HalfWidthDigits(store::TrimBlanks(value));
        // A value over 40 characters is not echoed into the form, but it is still checked and
        // refused, since plainNumber allows 12 at most.
        view.values[names[i]] = value.size() > 40 ? std::string() : value;
        const std::string label =
            view.items.empty() ? std::string("总分") : "“" + view.items[i].name + "”的分数";
        auto checked = once ? CheckScore(value, label) : Result<double>(Error{label + "重复"});
        if (!checked) {
            view.errors.push_back(checked.error());
            // A refused field adds nothing to scores or texts. Their positions match items only
            // when errors stay empty, which submit checks before using them.
            continue;
        }
        scores.push_back(*checked);
        texts.push_back(value);
    }
}

// The candidate the form names, when it may be scored now; otherwise the refusal is answered.
std::optional<CandidateRow> scorableCandidate(ServerContext &ctx, const Request &req, Response &res,
                                              const SignedJudge &who,
                                              const Result<ScoreView> &view) {
    const std::string judge = " 地址=" + req.remote_addr + " 面试=" + who.session.interview +
                              " 评委=" + std::to_string(who.session.judge);
    // Only an existing candidate of an open interview is returned; every other case has already
    // answered res.
    if (!view) {
        ctx.internalError(res, view.error());
    } else if (view->closed) {
        ctx.log("提交被拒（未开放）" + judge);
        SendHtml(res, 403, MessagePage(who.frame, kNotOpened, "/score", "返回评分"));
    } else if (!view->candidate) {
        ctx.log("提交被拒（考生不属于本场面试）" + judge);
        SendHtml(
            res, 400,
            MessagePage(who.frame, "所选考生不属于本场面试，评分没有保存。", "/score", "返回评分"));
    } else {
        return view->candidate;
    }
    return std::nullopt;
}

// Stores the checked scores through the submission writer and answers with the receipt or the
// refusal.
void storeScores(ServerContext &ctx, const Request &req, Response &res, store::Connection &conn,
                 const SignedJudge &who, const ScoreView &view, const CandidateRow &candidate,
                 const std::string &pwFs) {
    const std::string &code = who.session.interview;
    const int judge = who.session.judge;
    const std::string error = ctx.submissions.submit(code, candidate.key, std::to_string(judge),
                                                     pwFs, req.remote_addr, view.submissionKey);
    const std::string whom = " 地址=" + req.remote_addr + " 面试=" + code +
                             " 评委=" + std::to_string(judge) + " 考生=" + candidate.key;
    if (!error.empty()) {
        ctx.log("提交未成功" + whom + " 原因=" + error);
        // Not reached, or not known to be stored: the same form may go again under its key.
        const bool mayResend =
            error.rfind(kConnectError, 0) == 0 || error.find(kInDoubt) != std::string::npos;
        SendHtml(
            res, 200,
            RefusedPage(who.frame, candidate, error,
                        mayResend ? std::optional<Resend>(Resend{view.submissionKey, view.values})
                                  : std::nullopt));
        return;
    }
    ctx.log("提交评分" + whom + " 分数=" + pwFs);
    auto receipt =
        ReadReceipt(conn, code, candidate.key, judge, view.items.size(), view.submissionKey);
    if (!receipt) {
        ctx.internalError(res, receipt.error());
        return;
    }
    SendHtml(res, 200, ReceiptPage(who.frame, candidate, view.items, *receipt));
}

void submit(ServerContext &ctx, const Request &req, Response &res, store::Connection &conn,
            const SignedJudge &who) {
    std::string key, confirm, submissionKey;
    if (!SingleField(req, "candidate", key) || !SingleField(req, "confirm", confirm) ||
        !SingleField(req, "key", submissionKey) ||
        (!submissionKey.empty() && !IsToken(submissionKey))) {
        SendHtml(res, 400, MessagePage(who.frame, "请求无效。", "/score", "返回评分"));
        return;
    }
    // Lists are skipped here and read only if the form must be shown again with errors.
    auto view = scoreView(conn, who, {}, key, false);
    const auto candidate = scorableCandidate(ctx, req, res, who, view);
    if (!candidate) {
        return;
    }
    // A form served before submission keys existed gets one now.
    view->submissionKey = submissionKey.empty() ? RandomHex(kTokenBytes) : submissionKey;
    std::vector<double> scores;
    std::vector<std::string> texts;
    readScores(req, *view, scores, texts);
    if (!view->errors.empty()) {
        if (Status st = addLists(conn, who, *view); !st) {
            ctx.internalError(res, st.error());
            return;
        }
        SendHtml(res, 400, ScorePage(who.frame, *view));
        return;
    }
    // The same form again (its answer lost) is no second submission: no question first.
    auto resent = SubmissionKeyStored(conn, view->submissionKey);
    if (!resent) {
        ctx.internalError(res, resent.error());
        return;
    }
    // Confirmation is asked only when the candidate is already submitted, confirm is not 1 and the
    // key is not yet stored. The page carries key and values, so confirming sends the same form.
    if (candidate->submitted && confirm != "1" && !*resent) {
        SendHtml(res, 200,
                 ConfirmPage(who.frame, *candidate, view->items,
                             Resend{view->submissionKey, view->values}));
        return;
    }
    // Without items, the typed total is stored as typed. With items, the total is computed, so
    // items 8 and 9 at shares 60/40 store the formatted total followed by "/8/9".
    const std::string pwFs =
        view->items.empty()
            ? texts.front()
            : ScoreString(store::FormatScore(ItemTotal(view->items, scores)), texts);
    storeScores(ctx, req, res, conn, who, *view, *candidate, pwFs);
}

}  // namespace

void GetScore(ServerContext &ctx, const Request &req, Response &res) {
    WithJudge(ctx, req, res, [&](store::Connection &conn, const SignedJudge &who) {
        std::string subject, candidate;
        if (!SingleField(req, "subject", subject) || !SingleField(req, "candidate", candidate)) {
            SendHtml(res, 400, MessagePage(who.frame, "请求无效。", "/score", "返回评分"));
            return;
        }
        auto view = scoreView(conn, who, subject, candidate);
        // A candidate of another subject is dropped, and the view is read again for the subject
        // alone.
        if (view && view->candidate && !subject.empty() && view->candidate->subject != subject) {
            // Without scripts the form sends the new subject with the old candidate.
            view = scoreView(conn, who, subject, {});
        }
        if (!view) {
            ctx.internalError(res, view.error());
            return;
        }
        // Each serving gets a new key, so two copies of the form submit as different submissions.
        view->submissionKey = RandomHex(kTokenBytes);
        SendHtml(res, 200, ScorePage(who.frame, *view));
    });
}

void PostSubmit(ServerContext &ctx, const Request &req, Response &res) {
    WithJudge(ctx, req, res, [&](store::Connection &conn, const SignedJudge &who) {
        submit(ctx, req, res, conn, who);
    });
}

void GetMine(ServerContext &ctx, const Request &req, Response &res) {
    WithJudge(ctx, req, res, [&](store::Connection &conn, const SignedJudge &who) {
        auto items = Items(conn, who.session.interview);
        if (!items) {
            ctx.internalError(res, items.error());
            return;
        }
        // The interview's items are read first: their count goes to MySubmissions, and the items
        // label the scores on the page.
        auto rows = MySubmissions(conn, who.session.interview, who.session.judge, items->size());
        if (!rows) {
            ctx.internalError(res, rows.error());
            return;
        }
        Frame frame = who.frame;
        frame.title = "我的提交记录";
        SendHtml(res, 200, SubmissionsPage(frame, *rows, *items));
    });
}

}  // namespace corvane::webserver
