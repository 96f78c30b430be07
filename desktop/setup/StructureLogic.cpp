/*
 * Holds the database rules behind the structure item editor: a weight-text filter, the check that
 * freezes an interview's items, the add, modify and delete of 结构字段 rows, and the messages for the
 * outcomes. Database failures come back as Error, and refusals come back as outcome values that
 * the caller turns into text with itemSaveMessage and itemDeleteMessage. Saves and deletes are
 * refused once any candidate of the interview has a positive structure score.
 */
#include "desktop/setup/StructureLogic.h"

#include "store/Value.h"

namespace corvane::desktop::setup {

namespace {

std::string ss(const QString &s) {
    return s.toStdString();
}

bool isWeightChar(QChar c) {
    return c.isDigit() || c == QLatin1Char('.');
}

}  // namespace

// Only the last character is judged, as it runs after each keystroke. Examples: "0" and "." become
// empty, so a weight starts with 1 to 9; "1.2." loses its second "."; "12a" becomes "12"; a lone
// "a" becomes empty. Non-ASCII digits fail the code check below 128 and are dropped.
QString filterWeightText(const QString &text) {
    if (text.isEmpty()) {
        return text;
    }
    const QChar last = text.back();
    if (isWeightChar(last) && last.unicode() < 128) {
        if (text == QLatin1String("0") || text == QLatin1String(".")) {
            return {};
        }
        if (text.count(QLatin1Char('.')) > 1) {
            return text.left(text.size() - 1);
        }
        return text;
    }
    if (text.size() == 1) {
        return {};
    }
    return text.left(text.size() - 1);
}

Result<bool> hasStructureScores(store::Connection &conn, const QString &code) {
    // The interview's structure scores are summed over all its candidates; a total above zero
    // freezes the items.
    auto v = conn.scalar("SELECT sum(结构得分) FROM 考生得分 WHERE 面试代号 = ?", {ss(code)});
    if (!v) {
        return Error{v.error()};
    }
    return v->toDouble() > 0;
}

Result<store::Recordset> openStructureItems(store::Connection &conn, const QString &code) {
    return conn.openTable("结构字段", "面试代号 = ?", {ss(code)}, "序号");
}

Result<ItemSaveResult> saveStructureItem(store::Connection &conn, const ItemEdit &edit) {
    QString weight = edit.weightText;
    // The trailing "." is dropped here as well, whatever the caller sent.
    if (weight.endsWith(QLatin1Char('.'))) {
        weight.chop(1);
    }
    // The checks read inside the write transaction, so a web submission cannot store a structure
    // score, nor another program add the same name, between a check and the write.
    store::Transaction trans(conn);
    if (Status st = trans.begin(); !st) {
        return Error{st.error()};
    }
    auto frozen = hasStructureScores(conn, edit.code);
    if (!frozen) {
        return Error{frozen.error()};
    }
    if (*frozen) {
        return ItemSaveResult::Frozen;
    }
    // Trimming makes " A " and "A" one name for the duplicate check, and the name is stored
    // without the spaces.
    const QString name = edit.name.trimmed();
    if (name.isEmpty()) {
        return ItemSaveResult::BlankName;
    }
    // Weight text that does not parse as a number, the empty text included, is reported as
    // BlankWeight.
    const auto percent = store::ParseNumber(ss(weight));
    if (!percent) {
        return ItemSaveResult::BlankWeight;
    }
    // Example: with current row 3, a box showing 3 updates row 3's name and weight; a box showing
    // 4 goes on to insert item 4. Only an add meets the duplicate-name check, so a modify may keep
    // its own name.
    if (edit.currentRowNumber == edit.number && edit.currentRowNumber > 0) {
        Status st = conn.execute(
            "UPDATE 结构字段 SET 显示名称 = ?, 占分比 = ? WHERE 面试代号 = ? AND 序号 = ?",
            {ss(name), *percent, ss(edit.code), edit.number});
        if (!st) {
            return Error{st.error()};
        }
        if (Status c = trans.commit(); !c) {
            return Error{c.error()};
        }
        return ItemSaveResult::Modified;
    }
    // Counts rows of the same interview that already have this name.
    auto taken = conn.scalar("SELECT count(*) FROM 结构字段 WHERE 面试代号 = ? AND 显示名称 = ?",
                             {ss(edit.code), ss(name)});
    if (!taken) {
        return Error{taken.error()};
    }
    if (taken->toInt() > 0) {
        return ItemSaveResult::DuplicateName;
    }
    Status st =
        conn.execute("INSERT INTO 结构字段 (面试代号, 序号, 显示名称, 占分比) VALUES (?, ?, ?, ?)",
                     {ss(edit.code), edit.number, ss(name), *percent});
    if (!st) {
        return Error{st.error()};
    }
    if (Status c = trans.commit(); !c) {
        return Error{c.error()};
    }
    return ItemSaveResult::Added;
}

Result<ItemDeleteResult> deleteStructureItem(store::Connection &conn, const QString &code,
                                             int number) {
    // As in saveStructureItem, the frozen check comes before any write.
    auto frozen = hasStructureScores(conn, code);
    if (!frozen) {
        return Error{frozen.error()};
    }
    if (*frozen) {
        return ItemDeleteResult::Frozen;
    }
    Status st =
        conn.execute("DELETE FROM 结构字段 WHERE 面试代号 = ? AND 序号 = ?", {ss(code), number});
    if (!st) {
        return Error{st.error()};
    }
    return ItemDeleteResult::Deleted;
}

QString itemNumberRangeMessage() {
    // With kMaxItemNumber at 100 the text names the range 1 to 100.
    return QStringLiteral("结构序号应为1到%1，请重新输入！").arg(kMaxItemNumber);
}

QString itemSaveMessage(ItemSaveResult result) {
    switch (result) {
        case ItemSaveResult::Frozen:
            return QStringLiteral("您已经录入了该面试的结构分，不能再增加修改面试结构了！");
        case ItemSaveResult::BlankName:
            return QStringLiteral("您还没有录入面试结构的显示名称，请先录入显示名称！");
        case ItemSaveResult::BlankWeight:
            return QStringLiteral("您还没有录入面试结构的占分比，请先录入占分比！");
        case ItemSaveResult::DuplicateName:
            return QStringLiteral("您已经录入了该面试的结构显示名称，不能再增加此结构名称了！");
        // Added and Modified reach here and give the empty text.
        default:
            return {};
    }
}

QString itemDeleteMessage(ItemDeleteResult result) {
    return result == ItemDeleteResult::Frozen
               ? QStringLiteral("您已经录入了该面试的结构分，不能再删除面试结构了！")
               : QString();
}

}  // namespace corvane::desktop::setup
