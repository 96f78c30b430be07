// The trail of score changes on a database server, written by the server's own functions and
// triggers.
#include <string>

#include "store/Audit.h"
#include "store/PgSession.h"

namespace corvane::store {

namespace {

// The server's trail: the same table, the same rows and the same digests as the file's, written
// by the server's own triggers. The session names program, user, source and address
// (set_config('corvane.…')); a session without them is refused, so no change escapes the trail.
// Appends take a lock of their own until the transaction ends, so that the chain stays one line
// even when writers of different subjects run side by side.
const char *const kServerAudit = R"SQL(
CREATE OR REPLACE FUNCTION corvane_audit_piece(v text) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN v IS NULL THEN 'N;' ELSE 'T' || octet_length(v) || ':' || v || ';' END
$$;
CREATE OR REPLACE FUNCTION corvane_audit_digest(prev text, id bigint, time_ms bigint,
    interview text, candidate text, judge bigint, kind text, action text, source text,
    program text, address text, os_user text, before text, after text)
RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
-- In PL/pgSQL the expression is planned once per session, with the pieces written out in it; as
-- an SQL function it was planned again in every transaction that appends to the trail.
BEGIN
    RETURN encode(sha256(convert_to('corvane-audit-1' || chr(10) || corvane_audit_piece(prev) ||
        corvane_audit_piece(id::text) || corvane_audit_piece(time_ms::text) ||
        corvane_audit_piece(interview) || corvane_audit_piece(candidate) ||
        corvane_audit_piece(judge::text) || corvane_audit_piece(kind) ||
        corvane_audit_piece(action) || corvane_audit_piece(source) ||
        corvane_audit_piece(program) || corvane_audit_piece(address) ||
        corvane_audit_piece(os_user) || corvane_audit_piece(before) ||
        corvane_audit_piece(after), 'UTF8')), 'hex');
END $$;
-- A score as the trail shows it; 0 and empty both mean "not scored" and are left out.
CREATE OR REPLACE FUNCTION corvane_audit_add(so_far text, label text, v double precision)
RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN v IS NULL OR v = 0 THEN so_far
                ELSE so_far || CASE WHEN so_far = '' THEN '' ELSE '；' END || label || ' ' ||
                     round(v::numeric, 2)::text END
$$;
CREATE OR REPLACE FUNCTION corvane_audit_values(r 考官打分) RETURNS text LANGUAGE plpgsql
STABLE AS $$
DECLARE
    j jsonb := to_jsonb(r);
    v double precision := r.面试总分;
    out text := corvane_audit_add('', '总分', v);
BEGIN
    -- Each score goes through a variable first, so that the server writes corvane_audit_add out
    -- in place instead of calling it a hundred times.
    FOR k IN 1..100 LOOP
        v := (j ->> ('结构' || k))::double precision;
        out := corvane_audit_add(out, '结构' || k, v);
    END LOOP;
    RETURN out;
END $$;
CREATE OR REPLACE FUNCTION corvane_audit_written(v double precision) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
    SELECT corvane_audit_add('', '笔试', v)
$$;
CREATE OR REPLACE FUNCTION corvane_audit_append(p_interview text, p_candidate text,
    p_judge bigint, p_kind text, p_action text, p_before text, p_after text)
RETURNS void LANGUAGE plpgsql AS $$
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
    v_id := nextval(pg_get_serial_sequence('corvane_audit', 'id'));
    SELECT a.digest INTO v_prev FROM corvane_audit AS a ORDER BY a.id DESC LIMIT 1;
    INSERT INTO corvane_audit (id, time_ms, interview, candidate, judge, kind, action, source,
                               program, address, os_user, before, after, digest)
    VALUES (v_id, v_time, p_interview, p_candidate, p_judge, p_kind, p_action, v_source,
            v_program, v_address, v_user, p_before, p_after,
            corvane_audit_digest(coalesce(v_prev, ''), v_id, v_time, p_interview, p_candidate,
                                 p_judge, p_kind, p_action, v_source, v_program, v_address,
                                 v_user, p_before, p_after));
END $$;
CREATE OR REPLACE FUNCTION corvane_audit_judge() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    b text := '';
    a text := '';
BEGIN
    IF TG_OP <> 'INSERT' THEN b := corvane_audit_values(OLD); END IF;
    IF TG_OP <> 'DELETE' THEN a := corvane_audit_values(NEW); END IF;
    IF b IS DISTINCT FROM a THEN
        IF TG_OP = 'DELETE' THEN
            PERFORM corvane_audit_append(OLD.面试代号, OLD.考生序号, OLD.评委序号, '评委打分',
                                         '删除', b, a);
        ELSE
            PERFORM corvane_audit_append(NEW.面试代号, NEW.考生序号, NEW.评委序号, '评委打分',
                CASE WHEN TG_OP = 'INSERT' THEN '新增' WHEN b = '' THEN '新增' ELSE '修改' END,
                b, a);
        END IF;
    END IF;
    RETURN NULL;
END $$;
CREATE OR REPLACE FUNCTION corvane_audit_written_score() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    b text := '';
    a text := '';
BEGIN
    IF TG_OP <> 'INSERT' THEN b := corvane_audit_written(OLD.笔试得分); END IF;
    IF TG_OP <> 'DELETE' THEN a := corvane_audit_written(NEW.笔试得分); END IF;
    IF b IS DISTINCT FROM a THEN
        IF TG_OP = 'DELETE' THEN
            PERFORM corvane_audit_append(OLD.面试代号, OLD.考生序号, NULL, '笔试成绩', '删除', b,
                                         a);
        ELSE
            PERFORM corvane_audit_append(NEW.面试代号, NEW.考生序号, NULL, '笔试成绩',
                CASE WHEN TG_OP = 'INSERT' THEN '新增' WHEN b = '' THEN '新增' ELSE '修改' END,
                b, a);
        END IF;
    END IF;
    RETURN NULL;
END $$;
CREATE OR REPLACE FUNCTION corvane_audit_guard() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP = 'DELETE' OR TG_OP = 'TRUNCATE' THEN
        RAISE EXCEPTION '修改记录不能删除';
    END IF;
    IF OLD.digest IS NOT NULL THEN
        RAISE EXCEPTION '修改记录不能更改';
    END IF;
    RETURN NEW;
END $$;
CREATE OR REPLACE TRIGGER corvane_audit_keep BEFORE UPDATE OR DELETE ON corvane_audit
    FOR EACH ROW EXECUTE FUNCTION corvane_audit_guard();
CREATE OR REPLACE TRIGGER corvane_audit_keep_all BEFORE TRUNCATE ON corvane_audit
    FOR EACH STATEMENT EXECUTE FUNCTION corvane_audit_guard();
CREATE OR REPLACE TRIGGER corvane_audit_judge AFTER INSERT OR UPDATE OR DELETE ON 考官打分
    FOR EACH ROW EXECUTE FUNCTION corvane_audit_judge();
CREATE OR REPLACE TRIGGER corvane_audit_written_insert_delete AFTER INSERT OR DELETE ON 考生得分
    FOR EACH ROW EXECUTE FUNCTION corvane_audit_written_score();
CREATE OR REPLACE TRIGGER corvane_audit_written_update AFTER UPDATE OF 笔试得分 ON 考生得分
    FOR EACH ROW EXECUTE FUNCTION corvane_audit_written_score();
)SQL";

}  // namespace

std::string AuditServerScript() {
    // The table as the file has it (translated), then the server's functions and triggers.
    const std::string fileScript = AuditSchemaScript();
    const std::size_t tableEnd = fileScript.find(") STRICT;");
    return TranslateSchemaForServer(fileScript.substr(0, tableEnd + 9) + "\n") + kServerAudit;
}

}  // namespace corvane::store
