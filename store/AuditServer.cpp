// The trail of score changes on a database server, written by the server's own functions and
// triggers.
#include <string>

#include "store/Audit.h"
#include "store/Connection.h"
#include "store/PgSession.h"
#include "store/Utility.h"

namespace corvane::store {

namespace {

// The server's trail: the same table, the same rows and the same digests as the file's, written
// by the server's own triggers. Every object they use is named with its schema (@S@, filled in
// when the script runs) and each function that reaches a table runs with a search path of the
// system catalogue alone, so that a session's own (temporary) table of the same name never takes
// the trail's place. The session names program, user, source and address
// (set_config('corvane.…')); a session without them is refused, so no change escapes the trail.
// Appends take a lock of their own until the transaction ends, so that the chain stays one line
// even when writers of different subjects run side by side.
const char *const kServerAudit = R"SQL(
CREATE OR REPLACE FUNCTION @S@.corvane_audit_piece(v text) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN v IS NULL THEN 'N;'
                ELSE 'T' OPERATOR(pg_catalog.||) pg_catalog.octet_length(v) OPERATOR(pg_catalog.||)
                     ':' OPERATOR(pg_catalog.||) v OPERATOR(pg_catalog.||) ';' END
$$;
CREATE OR REPLACE FUNCTION @S@.corvane_audit_digest(prev text, id bigint, time_ms bigint,
    interview text, candidate text, judge bigint, kind text, action text, source text,
    program text, address text, os_user text, before text, after text)
RETURNS text LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
-- In PL/pgSQL the expression is planned once per session, with the pieces written out in it; as
-- an SQL function it was planned again in every transaction that appends to the trail.
BEGIN
    RETURN encode(sha256(convert_to('corvane-audit-1' || chr(10) ||
        @S@.corvane_audit_piece(prev) || @S@.corvane_audit_piece(id::text) ||
        @S@.corvane_audit_piece(time_ms::text) || @S@.corvane_audit_piece(interview) ||
        @S@.corvane_audit_piece(candidate) || @S@.corvane_audit_piece(judge::text) ||
        @S@.corvane_audit_piece(kind) || @S@.corvane_audit_piece(action) ||
        @S@.corvane_audit_piece(source) || @S@.corvane_audit_piece(program) ||
        @S@.corvane_audit_piece(address) || @S@.corvane_audit_piece(os_user) ||
        @S@.corvane_audit_piece(before) || @S@.corvane_audit_piece(after), 'UTF8')), 'hex');
END $$;
-- A score as the trail shows it; 0 and empty both mean "not scored" and are left out. Written
-- out in the functions that call it, so every name in it carries its schema.
CREATE OR REPLACE FUNCTION @S@.corvane_audit_add(so_far text, label text, v double precision)
RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN v IS NULL OR v OPERATOR(pg_catalog.=) 0 THEN so_far
                ELSE so_far OPERATOR(pg_catalog.||)
                     CASE WHEN so_far OPERATOR(pg_catalog.=) '' THEN '' ELSE '；' END
                     OPERATOR(pg_catalog.||) label OPERATOR(pg_catalog.||) ' '
                     OPERATOR(pg_catalog.||)
                     pg_catalog.round(v::pg_catalog.numeric, 2)::pg_catalog.text END
$$;
CREATE OR REPLACE FUNCTION @S@.corvane_audit_values(r @S@.考官打分) RETURNS text
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    j jsonb := to_jsonb(r);
    v double precision := r.面试总分;
    out text := @S@.corvane_audit_add('', '总分', v);
BEGIN
    -- Each score goes through a variable first, so that the server writes corvane_audit_add out
    -- in place instead of calling it a hundred times.
    FOR k IN 1..100 LOOP
        v := (j ->> ('结构' || k))::double precision;
        out := @S@.corvane_audit_add(out, '结构' || k, v);
    END LOOP;
    RETURN out;
END $$;
CREATE OR REPLACE FUNCTION @S@.corvane_audit_written(v double precision) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
    SELECT @S@.corvane_audit_add('', '笔试', v)
$$;
CREATE OR REPLACE FUNCTION @S@.corvane_audit_append(p_interview text, p_candidate text,
    p_judge bigint, p_kind text, p_action text, p_before text, p_after text)
RETURNS void LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    v_program text := current_setting('corvane.program', true);
    v_source text := current_setting('corvane.source', true);
    v_address text := current_setting('corvane.address', true);
    v_user text := current_setting('corvane.user', true);
    v_time bigint;
    v_id bigint;
    v_prev text;
BEGIN
    IF coalesce(v_program, '') = '' THEN
        RAISE EXCEPTION '分数只能由本系统的程序修改：这个连接没有修改记录的来源';
    END IF;
    PERFORM pg_advisory_xact_lock(1129727553, 1096107084);
    v_time := floor(extract(epoch FROM clock_timestamp()) * 1000)::bigint;
    v_id := nextval(pg_get_serial_sequence('@S'@.corvane_audit', 'id'));
    SELECT a.digest INTO v_prev FROM @S@.corvane_audit AS a ORDER BY a.id DESC LIMIT 1;
    INSERT INTO @S@.corvane_audit (id, time_ms, interview, candidate, judge, kind, action,
                                   source, program, address, os_user, before, after, digest)
    VALUES (v_id, v_time, p_interview, p_candidate, p_judge, p_kind, p_action, v_source,
            v_program, v_address, v_user, p_before, p_after,
            @S@.corvane_audit_digest(coalesce(v_prev, ''), v_id, v_time, p_interview,
                                     p_candidate, p_judge, p_kind, p_action, v_source, v_program,
                                     v_address, v_user, p_before, p_after));
END $$;
CREATE OR REPLACE FUNCTION @S@.corvane_audit_judge() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    b text := '';
    a text := '';
BEGIN
    -- An import that records its net changes at the end (checked at commit below).
    IF current_setting('corvane.net', true) = 'on' THEN
        RETURN NULL;
    END IF;
    IF TG_OP <> 'INSERT' THEN b := @S@.corvane_audit_values(OLD); END IF;
    IF TG_OP <> 'DELETE' THEN a := @S@.corvane_audit_values(NEW); END IF;
    IF b IS DISTINCT FROM a THEN
        IF TG_OP = 'DELETE' THEN
            PERFORM @S@.corvane_audit_append(OLD.面试代号, OLD.考生序号, OLD.评委序号,
                                             '评委打分', '删除', b, a);
        ELSE
            PERFORM @S@.corvane_audit_append(NEW.面试代号, NEW.考生序号, NEW.评委序号,
                '评委打分',
                CASE WHEN TG_OP = 'INSERT' THEN '新增' WHEN b = '' THEN '新增' ELSE '修改' END,
                b, a);
        END IF;
    END IF;
    RETURN NULL;
END $$;
CREATE OR REPLACE FUNCTION @S@.corvane_audit_written_score() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    b text := '';
    a text := '';
BEGIN
    -- An import that records its net changes at the end (checked at commit below).
    IF current_setting('corvane.net', true) = 'on' THEN
        RETURN NULL;
    END IF;
    IF TG_OP <> 'INSERT' THEN b := @S@.corvane_audit_written(OLD.笔试得分); END IF;
    IF TG_OP <> 'DELETE' THEN a := @S@.corvane_audit_written(NEW.笔试得分); END IF;
    IF b IS DISTINCT FROM a THEN
        IF TG_OP = 'DELETE' THEN
            PERFORM @S@.corvane_audit_append(OLD.面试代号, OLD.考生序号, NULL, '笔试成绩',
                                             '删除', b, a);
        ELSE
            PERFORM @S@.corvane_audit_append(NEW.面试代号, NEW.考生序号, NULL, '笔试成绩',
                CASE WHEN TG_OP = 'INSERT' THEN '新增' WHEN b = '' THEN '新增' ELSE '修改' END,
                b, a);
        END IF;
    END IF;
    RETURN NULL;
END $$;
CREATE OR REPLACE FUNCTION @S@.corvane_audit_guard() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF TG_OP = 'DELETE' OR TG_OP = 'TRUNCATE' THEN
        RAISE EXCEPTION '修改记录不能删除';
    END IF;
    IF OLD.digest IS NOT NULL THEN
        RAISE EXCEPTION '修改记录不能更改';
    END IF;
    RETURN NEW;
END $$;
CREATE OR REPLACE TRIGGER corvane_audit_keep BEFORE UPDATE OR DELETE ON @S@.corvane_audit
    FOR EACH ROW EXECUTE FUNCTION @S@.corvane_audit_guard();
CREATE OR REPLACE TRIGGER corvane_audit_keep_all BEFORE TRUNCATE ON @S@.corvane_audit
    FOR EACH STATEMENT EXECUTE FUNCTION @S@.corvane_audit_guard();
CREATE OR REPLACE TRIGGER corvane_audit_judge AFTER INSERT OR UPDATE OR DELETE ON @S@.考官打分
    FOR EACH ROW EXECUTE FUNCTION @S@.corvane_audit_judge();
CREATE OR REPLACE TRIGGER corvane_audit_written_insert_delete
    AFTER INSERT OR DELETE ON @S@.考生得分
    FOR EACH ROW EXECUTE FUNCTION @S@.corvane_audit_written_score();
CREATE OR REPLACE TRIGGER corvane_audit_written_update AFTER UPDATE OF 笔试得分 ON @S@.考生得分
    FOR EACH ROW EXECUTE FUNCTION @S@.corvane_audit_written_score();
-- A session that switched the row-by-row records off (corvane.net, while an import records its net
-- changes) must have recorded each score it changed by the time it commits: every such row is
-- checked then against the latest record of its score, and a difference undoes the transaction.
CREATE OR REPLACE FUNCTION @S@.corvane_audit_settled() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    k_interview text;
    k_candidate text;
    k_judge bigint;
    v_now text;
    v_last text;
BEGIN
    IF TG_OP = 'DELETE' THEN
        k_interview := OLD.面试代号;
        k_candidate := OLD.考生序号;
    ELSE
        k_interview := NEW.面试代号;
        k_candidate := NEW.考生序号;
    END IF;
    IF TG_TABLE_NAME = '考官打分' THEN
        IF TG_OP = 'DELETE' THEN
            k_judge := OLD.评委序号;
        ELSE
            k_judge := NEW.评委序号;
        END IF;
        SELECT @S@.corvane_audit_values(k) INTO v_now FROM @S@.考官打分 AS k
        WHERE k.面试代号 = k_interview AND k.考生序号 = k_candidate AND k.评委序号 = k_judge
        ORDER BY @S@.corvane_audit_values(k) = '' LIMIT 1;
    ELSE
        SELECT @S@.corvane_audit_written(s.笔试得分) INTO v_now FROM @S@.考生得分 AS s
        WHERE s.面试代号 = k_interview AND s.考生序号 = k_candidate
        ORDER BY @S@.corvane_audit_written(s.笔试得分) = '' LIMIT 1;
    END IF;
    SELECT a.after INTO v_last FROM @S@.corvane_audit AS a
    WHERE a.interview = k_interview AND a.candidate = k_candidate
      AND a.judge IS NOT DISTINCT FROM k_judge
    ORDER BY a.id DESC LIMIT 1;
    IF coalesce(v_now, '') <> coalesce(v_last, '') THEN
        RAISE EXCEPTION '分数只能由本系统的程序修改：面试 % 考生 % 的分数改动没有记入修改记录',
            k_interview, k_candidate;
    END IF;
    RETURN NULL;
END $$;
DROP TRIGGER IF EXISTS corvane_audit_settled_judge ON @S@.考官打分;
CREATE CONSTRAINT TRIGGER corvane_audit_settled_judge AFTER INSERT OR UPDATE OR DELETE
    ON @S@.考官打分 DEFERRABLE INITIALLY DEFERRED FOR EACH ROW
    WHEN (pg_catalog.current_setting('corvane.net', true) = 'on')
    EXECUTE FUNCTION @S@.corvane_audit_settled();
DROP TRIGGER IF EXISTS corvane_audit_settled_written ON @S@.考生得分;
CREATE CONSTRAINT TRIGGER corvane_audit_settled_written AFTER INSERT OR DELETE OR UPDATE OF 笔试得分
    ON @S@.考生得分 DEFERRABLE INITIALLY DEFERRED FOR EACH ROW
    WHEN (pg_catalog.current_setting('corvane.net', true) = 'on')
    EXECUTE FUNCTION @S@.corvane_audit_settled();
)SQL";

// Replaces every occurrence of token in text, left to right. Each search resumes just past the
// text put in, so a replacement that itself contains token is not scanned again. For example,
// token "@S@" with "\"x\"" turns "@S@.t, @S@.u" into "\"x\".t, \"x\".u" in two steps.
void replaceAll(std::string &text, const std::string &token, const std::string &with) {
    for (std::size_t at = text.find(token); at != std::string::npos;
         at = text.find(token, at + with.size())) {
        // Replaces in place. Text after the point shifts by the difference in length, and the next
        // find starts from the shifted position.
        text.replace(at, token.size(), with);
    }
}

}  // namespace

// Fills in the schema placeholders and hands the whole text to the connection as one script. @S@
// becomes the schema as an identifier, and @S'@ becomes the same identifier written inside a
// string literal. Nothing else in the script is touched.
Status RunServerScript(Connection &conn, std::string script) {
    // The schema that new objects would be created in: the first schema on the session's search
    // path that exists.
    auto schema = conn.scalar("SELECT current_schema()");
    if (!schema) {
        // A failed query passes its error through unchanged, and nothing is run.
        return Error{schema.error()};
    }
    // NULL means no schema on the search path exists, so there is nowhere to name the trail's
    // objects and the script is not run.
    if (schema->isNull()) {
        return Error{"数据库连接没有可用的模式（schema）"};
    }
    // Each function body and trigger then carries this fixed name, so the objects they reach do
    // not depend on the search path of a later session.
    const std::string name = QuotedIdentifier(schema->toText());
    std::string inLiteral;  // the same name inside a string literal
    // Copies the identifier for use between single quotes.
    for (char c : name) {
        inLiteral += c;
        // An apostrophe in the name is doubled. The server reads the pair back as one apostrophe
        // when it parses the literal, so the name it sees is unchanged.
        if (c == '\'') {
            inLiteral += c;
        }
    }
    // The literal form is for pg_get_serial_sequence, which takes the table as text
    // ('@S'@.corvane_audit') and parses the schema-qualified name out of it.
    replaceAll(script, "@S'@", inLiteral);
    // Every other placeholder gets the bare identifier, including those inside function bodies, so
    // those bodies name the schema directly.
    replaceAll(script, "@S@", name);
    // The server part of the script uses CREATE OR REPLACE and DROP TRIGGER IF EXISTS before each
    // constraint trigger. Running it again on a schema that already has the trail therefore
    // replaces its functions and triggers rather than failing on them.
    return conn.executeScript(script);
}

// Builds the server script from two parts. The first is the file schema's table definition,
// translated for the server so the columns match the file's trail. The second is kServerAudit. The
// result still holds kServerAudit's @S@ and @S'@ placeholders, so it needs RunServerScript to fill
// them before it can run.
std::string AuditServerScript() {
    // The table as the file has it (translated), then the server's functions and triggers.
    const std::string fileScript = AuditSchemaScript();
    // The table definition runs up to and including the first ") STRICT;" of the file script. 9 is
    // that marker's length, so the substr below keeps the marker whole.
    const std::size_t tableEnd = fileScript.find(") STRICT;");
    // In the appended SQL, each field enters the digest as 'N;' for NULL or as 'T<bytes>:<text>;'.
    // For example, 'ab' gives 'T2:ab;', so a NULL and the text 'N;' hash apart. Each row's digest
    // also takes in the previous row's digest ('' for the first row). A judge row reads, for
    // example, '总分 85.00；结构1 3.46' for 85 and 3.456, with zeros and NULLs left out. When the
    // before and after texts are equal, no record is added.
    return TranslateSchemaForServer(fileScript.substr(0, tableEnd + 9) + "\n") + kServerAudit;
}

}  // namespace corvane::store
