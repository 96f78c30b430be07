#pragma once

#include <QString>

#include "store/Connection.h"
#include "store/Recordset.h"
#include "store/Result.h"

namespace corvane::desktop::setup {

// The weight box after a key release: a positive decimal starting with 1 to 9, one "." at most.
QString filterWeightText(const QString &text);

// Once any candidate of the interview has a structure score, its items are frozen.
Result<bool> hasStructureScores(store::Connection &conn, const QString &code);

// The structure items of an interview ordered by 序号, all columns.
Result<store::Recordset> openStructureItems(store::Connection &conn, const QString &code);

struct ItemEdit {
    QString code;
    int number = 1;            // the item-number box
    QString name;              // the display-name box
    QString weightText;        // the weight box
    int currentRowNumber = 0;  // 序号 of the list's current row; 0 when the list is empty
};

enum class ItemSaveResult { Added, Modified, Frozen, BlankName, BlankWeight, DuplicateName };

// "增加修改": modifies the current row when the number box shows its number, else adds an item.
Result<ItemSaveResult> saveStructureItem(store::Connection &conn, const ItemEdit &edit);

enum class ItemDeleteResult { Deleted, Frozen };

Result<ItemDeleteResult> deleteStructureItem(store::Connection &conn, const QString &code,
                                             int number);

// The message of a refusal; empty for the stored outcomes.
QString itemSaveMessage(ItemSaveResult result);

inline constexpr int kMaxItemNumber = 100;
// "增加修改" with an item number outside 1 to 100.
QString itemNumberRangeMessage();
QString itemDeleteMessage(ItemDeleteResult result);

}  // namespace corvane::desktop::setup
