/*
 * Renders each judge-facing HTML page as one string. RenderFrame wraps a body in the shared head,
 * header, navigation and script, and each page function builds its body from rows read from the
 * database before passing it on. Data text goes through esc before it enters markup; query values
 * go through EncodeQuery and then esc. The score, confirm and refused pages all post the hidden
 * fields csrf, candidate and key, so a form sent again carries the same submission key. The kept
 * name written on the score form is written again on the receipt, which ties the browser's saved
 * copy of the typed form to that receipt.
 */
#include "web/server/Pages.h"

#include "store/Value.h"
#include "web/server/Html.h"
#include "web/server/ScoreForm.h"

namespace corvane::webserver {

namespace {

std::string esc(const std::string &s) {
    return EscapeHtml(s);
}

// Both the name and the value are escaped, so a value containing quotes cannot end the attribute.
std::string hidden(const std::string &name, const std::string &value) {
    return "<input type=\"hidden\" name=\"" + esc(name) + "\" value=\"" + esc(value) + "\">";
}

// For example, number 12 with name X gives "12号 X"; with no name it gives just "12号".
std::string candidateLabel(const CandidateRow &c) {
    std::string label = std::to_string(c.number) + "号";
    if (!c.name.empty()) {
        label += " " + c.name;
    }
    return label;
}

// A candidate in the choice list: the note of an earlier submission before the name, so that a
// long name cut off at the list's edge never hides it.
std::string optionLabel(const CandidateRow &c) {
    // With a submission of total 85.50 this gives "12号（已提交 85.50）X". The space before the name is
    // added only when there is no note, because the full-width bracket already separates them.
    std::string label = std::to_string(c.number) + "号";
    if (c.submitted) {
        label += "（已提交 " + c.total + "）";
    }
    if (!c.name.empty()) {
        label += (c.submitted ? "" : " ") + c.name;
    }
    return label;
}

// A logged score string ("79.75/8/7.5") as labelled parts, each kept on one line, so that a
// narrow screen wraps between the parts and never inside a number.
std::string labelledScores(const std::string &scores, const std::vector<FormItem> &items) {
    // Tracing "79.75/8/7.5" with two items A and B: the pieces are 79.75 labelled 总分, 8 labelled A
    // and 7.5 labelled B. Pieces beyond the item count are labelled 第k项. A string with no slash
    // gives one 总分 part, and an empty string gives one empty part. The loop returns once no slash
    // follows. The space after each span is where lines may break.
    std::string out;
    std::size_t start = 0;
    for (std::size_t k = 0;; ++k) {
        const std::size_t slash = scores.find('/', start);
        const std::string piece =
            scores.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const std::string label =
            k == 0 ? std::string("总分")
                   : (k <= items.size() ? items[k - 1].name : "第" + std::to_string(k) + "项");
        out += "<span class=\"score-part\">" + esc(label) + " " + esc(piece) + "</span> ";
        if (slash == std::string::npos) {
            return out;
        }
        start = slash + 1;
    }
}

// The share is written by store::NumberText, followed by a percent sign.
std::string itemLabel(const FormItem &item) {
    return item.name + "（占 " + store::NumberText(item.share) + "%）";
}

// A name missing from the values gives an empty string, so that field starts blank.
std::string fieldValue(const FormValues &values, const std::string &name) {
    const auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
}

// name and label go into the markup unescaped, so callers must pass a fixed name and a label that
// is already escaped (the item branch escapes itemLabel first). The pattern accepts digits with an
// optional decimal part, and data-max carries kMaxScore.
std::string scoreField(const std::string &name, const std::string &label, const std::string &value,
                       const std::string &extra) {
    return "<label for=\"" + name + "\">" + label + "</label><input type=\"text\" id=\"" + name +
           "\" name=\"" + name + "\" value=\"" + esc(value) +
           "\" inputmode=\"decimal\" autocomplete=\"off\" required maxlength=\"12\" "
           "pattern=\"[0-9]+(\\.[0-9]+)?\" placeholder=\" \" data-max=\"" +
           store::NumberText(kMaxScore) + "\"" + extra + ">";
}

std::string errorList(const std::vector<std::string> &errors) {
    // No box at all when there are no errors, so the page shows no empty error area.
    if (errors.empty()) {
        return {};
    }
    std::string out = "<div class=\"error\" id=\"form-errors\">";
    for (const auto &e : errors) {
        out += "<div>" + esc(e) + "</div>";
    }
    return out + "</div>";
}

constexpr const char *kZeroNote = "总分为 0：计算成绩时该评委按未评分处理，不计入本考生的成绩。";

bool zeroTotal(const std::string &total) {
    // A total that does not parse counts as non-zero, so only a numeric zero such as "0.00" brings
    // the zero warning.
    const auto v = store::ParseNumber(total);
    return v && *v == 0.0;
}

const char *scaleName(Scale scale) {
    // Scale::None gives an empty name; both callers check for None before showing it.
    return scale == Scale::Ten ? "十分制" : scale == Scale::Hundred ? "百分制" : "";
}

// Which scale the stored total is on, and why it differs from what the judge may expect.
std::string scaleNote(Scale scale, bool ownTen, const std::string &total) {
    // The Hundred-with-ownTen case is checked before plain Hundred. A judge who scored on the
    // ten-point scale therefore learns that their scores are not multiplied by 10, and is shown
    // the stored total. Scale::None gives no note.
    if (scale == Scale::Ten) {
        return "各项分数均不超过 10，按十分制计算：总分为各项加权和乘以 10。若有评委给该考生的"
               "分数超过 10，该考生改按百分制计算，总分随之改变。";
    }
    if (scale == Scale::Hundred && ownTen) {
        return "有评委给该考生的分数超过 10，该考生按百分制计算：您按十分制给出的分数不再乘以 "
               "10，总分计为 " +
               total + "。";
    }
    if (scale == Scale::Hundred) {
        return "按百分制计算：总分为各项加权和。";
    }
    return {};
}

// The name under which the browser keeps the typed form of the judge for the candidate until
// its receipt.
std::string keptName(const Frame &frame, const CandidateRow &c) {
    // Interview "A1", judge 3 and candidate key "k9" give "A1:3:k9". ScorePage's data-kept-prefix
    // is this string without the key, so it matches every kept name of this judge in this
    // interview.
    return frame.interview + ":" + std::to_string(frame.judge) + ":" + c.key;
}

std::string scoreForm(const Frame &frame, const ScoreView &view, const CandidateRow &c) {
    std::string out = "<section><h2 id=\"candidate-title\">" + esc(candidateLabel(c)) + "</h2>";
    // The note tells the judge that a new submission replaces the stored total shown here.
    if (c.submitted) {
        out += "<p class=\"note\">您已提交过该考生的评分，当前总分 " + esc(c.total) +
               "；再次提交将覆盖原评分。</p>";
    }
    out += errorList(view.errors);
    out += "<form method=\"post\" action=\"/submit\" id=\"score-form\" data-kept=\"" +
           esc(keptName(frame, c)) + "\" novalidate>" + hidden("csrf", frame.csrf) +
           hidden("candidate", c.key) + hidden("key", view.submissionKey);
    // Without items there is one total field on the 0–100 scale. With items there is one field per
    // item, named item1 to itemN; ConfirmPage reads the number back out of these names. data-share
    // carries each item's share, and live-total and live-scale start empty.
    if (view.items.empty()) {
        out += scoreField("total", "总分 <small>（0 到 100）</small>",
                          fieldValue(view.values, "total"), "");
    } else {
        for (std::size_t k = 0; k < view.items.size(); ++k) {
            const std::string name = "item" + std::to_string(k + 1);
            out += scoreField(
                name,
                esc(itemLabel(view.items[k])) + " <small>（十分制 0–10 或百分制 0–100）</small>",
                fieldValue(view.values, name),
                " data-share=\"" + store::NumberText(view.items[k].share) + "\"");
        }
        out +=
            "<p>总分：<span class=\"total\" id=\"live-total\">—</span> "
            "<span class=\"note\" id=\"live-scale\"></span></p>"
            "<p class=\"note\">总分按各项分数与所占比例自动计算；各项均不超过 10 "
            "时按十分制，否则按百分制。</p>";
    }
    // The zero warning is in the markup but hidden, and it reuses kZeroNote.
    out += std::string("<p class=\"warn\" id=\"zero-warning\" hidden>") + kZeroNote +
           "再次点击“提交”即按 0 分提交。</p>"
           "<div class=\"actions\"><button type=\"submit\" id=\"submit\">提交</button></div>"
           "</form></section>";
    return out;
}

std::string timerSection() {
    // The section starts hidden, and its default of 10 minutes matches the shown "10分0秒". The
    // noscript note shows only where scripts are off.
    return "<section id=\"timer\" hidden><h2>计时</h2>"
           "<div class=\"timer-row\"><label for=\"timer-minutes\">时长</label>"
           "<input type=\"text\" id=\"timer-minutes\" value=\"10\" inputmode=\"numeric\" "
           "maxlength=\"4\"> 分钟</div>"
           "<p class=\"error\" id=\"timer-error\" hidden>请填写 1 到 1000 之间的整数分钟数。</p>"
           "<div class=\"timer-display\" id=\"timer-display\">10分0秒</div>"
           "<div class=\"actions\"><button type=\"button\" id=\"timer-start\">开始</button>"
           "<button type=\"button\" class=\"secondary\" id=\"timer-pause\">暂停</button>"
           "<button type=\"button\" class=\"secondary\" id=\"timer-reset\">重置</button></div>"
           "</section><noscript><section><p class=\"note\">计时需要浏览器启用 "
           "JavaScript。</p></section></noscript>";
}

std::string backToScoring(const CandidateRow &c) {
    // The subject is encoded for the query and then escaped for the attribute.
    return "<div class=\"actions\"><a class=\"button\" href=\"/score?subject=" +
           esc(EncodeQuery(c.subject)) +
           "\">继续评分</a><a class=\"button secondary\" "
           "href=\"/mine\">我的提交记录</a></div>";
}

// The opening of a form that sends the typed values again under their key (closed by the
// caller after its buttons).
std::string resendForm(const Frame &frame, const CandidateRow &c, const Resend &form) {
    // confirm=1 and each typed value, under its own name (total or itemN), travel as hidden fields
    // together with the same submission key. The caller appends its buttons and closes the form.
    std::string out = "<form method=\"post\" action=\"/submit\">" + hidden("csrf", frame.csrf) +
                      hidden("candidate", c.key) + hidden("key", form.submissionKey) +
                      hidden("confirm", "1");
    for (const auto &[name, value] : form.values) {
        out += hidden(name, value);
    }
    return out;
}

}  // namespace

std::string RenderFrame(const Frame &frame, const std::string &body) {
    std::string out =
        "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
    // A refresh meta tag is written only for a positive refreshSeconds.
    if (frame.refreshSeconds > 0) {
        out += "<meta http-equiv=\"refresh\" content=\"" + std::to_string(frame.refreshSeconds) +
               "\">";
    }
    out += "<title>" + esc(frame.title) +
           "</title><link rel=\"stylesheet\" href=\"/static/style.css\"></head><body" +
           (frame.display ? " class=\"display\"" : "") + "><header><h1>" +
           esc(frame.interviewName.empty() ? std::string("评委网页评分") : frame.interviewName) +
           "</h1>";
    // Navigation and the logout form, with its csrf field, appear only for a signed-in judge; a
    // frame with judge 0 gets neither.
    if (frame.judge > 0) {
        out += "<div class=\"who\" id=\"who\">评委 " + std::to_string(frame.judge) +
               "</div><nav><a href=\"/score\">评分</a><a href=\"/mine\">我的提交记录</a>"
               "<form method=\"post\" action=\"/logout\">" +
               hidden("csrf", frame.csrf) +
               "<button type=\"submit\" id=\"logout\">退出</button></form></nav>";
    }
    out +=
        "</header><main>" + body + "</main><script src=\"/static/app.js\"></script></body></html>";
    return out;
}

std::string SignInPage(const SignInView &view) {
    std::string body = "<section><h2>评委登录</h2>";
    if (!view.message.empty()) {
        body += "<p class=\"error\" id=\"signin-message\">" + esc(view.message) + "</p>";
    }
    // With no open interview no form is rendered, only the note.
    if (view.interviews.empty()) {
        body +=
            "<p class=\"note\" id=\"no-interview\">目前没有开放网页评分的面试，请联系考务人员。</p>"
            "</section>";
        return RenderFrame({"评委登录", "", 0, "", false, 0}, body);
    }
    // The token travels as a hidden field. The chosen interview is preselected and the typed judge
    // number is filled back in, while the password field always starts empty.
    body += "<form method=\"post\" action=\"/login\" id=\"signin-form\">" +
            hidden("token", view.token) +
            "<label for=\"interview\">面试</label><select id=\"interview\" name=\"interview\">";
    for (const auto &i : view.interviews) {
        body += "<option value=\"" + esc(i.code) + "\"" +
                (i.code == view.chosen ? " selected" : "") + ">" + esc(i.name) + "</option>";
    }
    body +=
        "</select><label for=\"judge\">评委序号</label><input type=\"text\" id=\"judge\" "
        "name=\"judge\" inputmode=\"numeric\" maxlength=\"3\" required autocomplete=\"off\" "
        "placeholder=\" \" "
        "value=\"" +
        esc(view.judge) +
        "\"><label for=\"password\">登录密码 <small>（8 位数字）</small></label>"
        "<input type=\"password\" id=\"password\" name=\"password\" inputmode=\"numeric\" "
        "maxlength=\"8\" required autocomplete=\"off\" placeholder=\" \">"
        "<div class=\"actions\"><button type=\"submit\" id=\"signin\">登录</button></div>"
        "</form></section>";
    return RenderFrame({"评委登录", "", 0, "", false, 0}, body);
}

std::string ScorePage(const Frame &frame, const ScoreView &view) {
    std::string body;
    // A closed interview shows only the closed message and the timer, with no subject or candidate
    // lists.
    if (view.closed) {
        body +=
            "<section><p class=\"error\" id=\"closed\">服务器端还未开放评委在网页录入评分！</p>"
            "</section>";
        return RenderFrame(frame, body + timerSection());
    }
    body +=
        "<section><h2>选择考生</h2><form method=\"get\" action=\"/score\" id=\"pick-form\" "
        "data-kept-prefix=\"" +
        esc(frame.interview + ":" + std::to_string(frame.judge) + ":") +
        "\">"
        "<label for=\"subject\">考试科目</label><select id=\"subject\" name=\"subject\" "
        "data-autosubmit>";
    for (const auto &s : view.subjects) {
        body += "<option value=\"" + esc(s) + "\"" + (s == view.subject ? " selected" : "") + ">" +
                esc(s) + "</option>";
    }
    body +=
        "</select><label for=\"candidate\">考生</label><select id=\"candidate\" "
        "name=\"candidate\" data-autosubmit><option value=\"\">请选择考生</option>";
    for (const auto &c : view.candidates) {
        // The candidate is matched by key, so the option whose key equals the chosen candidate's
        // is preselected.
        const bool chosen = view.candidate && view.candidate->key == c.key;
        body += "<option value=\"" + esc(c.key) + "\"" + (chosen ? " selected" : "") + ">" +
                esc(optionLabel(c)) + "</option>";
    }
    body +=
        "</select><div class=\"actions\"><button type=\"submit\" class=\"secondary\" "
        "id=\"pick\">选择</button></div></form>";
    if (view.subjects.empty()) {
        body += "<p class=\"note\">本场面试还没有考生。</p>";
    }
    body += "</section>";
    // The score form, which carries the errors, is shown only with a chosen candidate; otherwise
    // the errors are listed on their own under the lists.
    if (view.candidate) {
        body += scoreForm(frame, view, *view.candidate);
    } else {
        body += errorList(view.errors);
    }
    return RenderFrame(frame, body + timerSection());
}

std::string ConfirmPage(const Frame &frame, const CandidateRow &c,
                        const std::vector<FormItem> &items, const Resend &form) {
    const FormValues &values = form.values;
    std::string body = "<section><h2>确认再次提交</h2><p id=\"confirm-message\">您已提交过 " +
                       esc(candidateLabel(c)) + " 的评分（当前总分 " + esc(c.total) +
                       "）。再次提交将覆盖原评分，并另记一条提交记录。确定再次提交吗？</p><table>";
    // Any name other than "total" is read as "item" followed by a number: substr(4) drops the
    // first four characters. A number outside 1 to items.size() is shown under the raw name.
    // std::stoul throws when no digits follow, and the exception leaves this function.
    for (const auto &[name, value] : values) {
        std::string label = "总分";
        if (name != "total") {
            const auto k = static_cast<std::size_t>(std::stoul(name.substr(4)));
            label = k >= 1 && k <= items.size() ? itemLabel(items[k - 1]) : name;
        }
        body += "<tr><th>" + esc(label) + "</th><td>" + esc(value) + "</td></tr>";
    }
    body += "</table>" + resendForm(frame, c, form);
    body +=
        "<div class=\"actions\"><button type=\"submit\" id=\"confirm\">确认再次提交</button>"
        "<a class=\"button secondary\" href=\"/score?subject=" +
        esc(EncodeQuery(c.subject)) + "&amp;candidate=" + esc(EncodeQuery(c.key)) +
        "\">返回</a></div></form></section>";
    return RenderFrame(frame, body);
}

std::string ReceiptPage(const Frame &frame, const CandidateRow &c,
                        const std::vector<FormItem> &items, const Receipt &r) {
    // The table shows the values read back from the database, not the typed ones. data-kept
    // carries the same name as the score form.
    std::string body = "<section><h2>提交成功</h2><p class=\"ok\" id=\"receipt-ok\" data-kept=\"" +
                       esc(keptName(frame, c)) + "\">" + esc(candidateLabel(c)) +
                       " 的评分已保存。以下为数据库中保存的结果：</p><table id=\"receipt\">"
                       "<tr><th>考试科目</th><td>" +
                       esc(c.subject) + "</td></tr><tr><th>总分</th><td id=\"receipt-total\">" +
                       esc(r.total) + "</td></tr>";
    if (r.scale != Scale::None) {
        body += std::string("<tr><th>计分制</th><td id=\"receipt-scale\">") + scaleName(r.scale) +
                "</td></tr>";
    }
    // Item rows stop at the shorter of the item list and the stored item scores.
    for (std::size_t k = 0; k < items.size() && k < r.items.size(); ++k) {
        body += "<tr><th>" + esc(itemLabel(items[k])) + "</th><td id=\"receipt-item-" +
                std::to_string(k + 1) + "\">" + esc(r.items[k]) + "</td></tr>";
    }
    body += "<tr><th>提交时间</th><td id=\"receipt-time\">" + esc(r.time) + "</td></tr></table>";
    if (const std::string note = scaleNote(r.scale, r.ownTen, r.total); !note.empty()) {
        body += "<p class=\"note\" id=\"receipt-scale-note\">" + esc(note) + "</p>";
    }
    if (zeroTotal(r.total)) {
        body += std::string("<p class=\"warn\" id=\"receipt-zero\">") + kZeroNote +
                "如需计入，请重新提交。</p>";
    }
    body += backToScoring(c) + "</section>";
    return RenderFrame(frame, body);
}

std::string RefusedPage(const Frame &frame, const CandidateRow &c, const std::string &errorText,
                        const std::optional<Resend> &resend) {
    std::string body =
        "<section><h2>提交未成功</h2><p class=\"error\" id=\"refused\">" + esc(errorText) + "</p>";
    // Without a resend form, the page only states that nothing was saved and links back. With one,
    // the same values are sent again under the same submission key.
    if (!resend) {
        return RenderFrame(
            frame, body + "<p class=\"note\">评分没有保存。</p>" + backToScoring(c) + "</section>");
    }
    body +=
        "<p class=\"note\" id=\"resend-note\">请稍后按“重新提交”再次发送这份评分；"
        "已经保存的评分不会重复保存。</p>" +
        resendForm(frame, c, *resend) +
        "<div class=\"actions\"><button type=\"submit\" id=\"resend\">重新提交</button>"
        "<a class=\"button secondary\" href=\"/mine\">我的提交记录</a></div></form>";
    return RenderFrame(frame, body + "</section>");
}

std::string SubmissionsPage(const Frame &frame, const std::vector<SubmissionRow> &rows,
                            const std::vector<FormItem> &items) {
    std::string body = "<section><h2>我的提交记录</h2>";
    if (rows.empty()) {
        body += "<p class=\"note\">还没有提交记录。</p></section>";
        return RenderFrame(frame, body);
    }
    body += "<table id=\"submissions\"><tr><th>提交时间</th><th>考生</th><th>提交分数</th></tr>";
    for (const auto &r : rows) {
        // A row with an empty subject and number 0 is shown as a deleted candidate.
        const std::string who = r.subject.empty() && r.number == 0
                                    ? std::string("（已删除的考生）")
                                    : r.subject + " " + std::to_string(r.number) + "号 " + r.name;
        std::string stored;
        // Only the judge's latest submission for a candidate shows the stored total, its scale,
        // the ten-point note and the zero warning. Earlier rows are marked as replaced.
        if (r.latest) {
            stored = "<div class=\"note\">现存总分 " + esc(r.total);
            if (r.scale != Scale::None) {
                stored += std::string("（") + scaleName(r.scale) + "）";
            }
            stored += "</div>";
            if (r.scale == Scale::Hundred && r.ownTen) {
                stored +=
                    "<div class=\"note\">有评委的分数超过 10，按百分制计，十分制分数不乘以 "
                    "10。</div>";
            }
            if (zeroTotal(r.total)) {
                stored += "<div class=\"warn\">总分为 0，按未评分处理。</div>";
            }
        } else {
            stored = "<div class=\"note\">已被后一次提交覆盖</div>";
        }
        body += "<tr><td>" + esc(r.time) + "</td><td>" + esc(who) + "</td><td>" +
                labelledScores(r.scores, items) + stored + "</td></tr>";
    }
    return RenderFrame(frame, body + "</table></section>");
}

std::string DisplayChoicePage(const std::vector<InterviewRow> &interviews, const std::string &key) {
    std::string body = "<section><h2>成绩显示</h2>";
    if (interviews.empty()) {
        body += "<p class=\"note\">目前没有开放网页的面试。</p>";
    }
    for (const auto &i : interviews) {
        // When a key is set it goes first in the query, with the separating & escaped as &amp;
        // inside the href.
        body += "<p><a class=\"button\" href=\"/display?" +
                (key.empty() ? std::string() : "key=" + esc(EncodeQuery(key)) + "&amp;") +
                "interview=" + esc(EncodeQuery(i.code)) + "\">" + esc(i.name) + "</a></p>";
    }
    return RenderFrame({"成绩显示", "", 0, "", true, 0}, body + "</section>");
}

std::string DisplayPage(const InterviewRow &interview, const std::vector<DisplayRow> &rows) {
    // Any result type other than "结构分" is headed 平均分.
    const std::string type = interview.resultType == "结构分" ? "结构分" : "平均分";
    std::string body = "<section><table id=\"results\"><tr><th>考试科目</th><th>考生序号</th><th>" +
                       esc(type) + "</th></tr>";
    for (const auto &r : rows) {
        body += "<tr><td>" + esc(r.subject) + "</td><td>" + std::to_string(r.number) + "</td><td>" +
                esc(r.score) + "</td></tr>";
    }
    // An empty result list gets one placeholder row spanning all three columns.
    if (rows.empty()) {
        body += "<tr><td colspan=\"3\">尚无成绩</td></tr>";
    }
    return RenderFrame({"成绩显示", interview.name, 0, "", true, 5}, body + "</table></section>");
}

std::string MessagePage(const Frame &frame, const std::string &message, const std::string &link,
                        const std::string &linkText) {
    // The button is rendered only when a link is given.
    const std::string actions = link.empty()
                                    ? std::string()
                                    : "<div class=\"actions\"><a class=\"button\" href=\"" +
                                          esc(link) + "\">" + esc(linkText) + "</a></div>";
    return RenderFrame(frame, "<section><p class=\"error\" id=\"message\">" + esc(message) +
                                  "</p>" + actions + "</section>");
}

}  // namespace corvane::webserver
