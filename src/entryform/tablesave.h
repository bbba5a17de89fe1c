#pragma once
// The save's readers of the form's own tables (TableForms): a data grid's rows with their
// DISCOUNTS, a quote grid's lines, an HTML page's check and its fields' values. Plugged into
// SaveContentForm as its FormSaveHooks.
//
// Data grid ("0"): the row being edited is posted, then every row of the table in order, the
// current row left where it is. A row is saved unless every column but "R" and "P" is empty, or
// a "P" column is. Its cells: a non-empty value per column (XmlEscape'd); an "R" column's cell
// the row's product number (its own field, as it is) and one DISCOUNT per field ID + "|" + entry
// (ID the entry, YHL the value, SPXH the product number). A cell whose value is that of the same
// column in the loaded ROW at the same position keeps that cell's other members (GPPYHL, DBZBJS,
// LJBM...).
//
// HTML page ("2"): "checkForm" must answer true; a missing page, or one that does not answer,
// shows "保存时出错，请重新保存。" and stops the save. One ROW: per column the INPUT named by its
// ZDMC gives the value (another element gives none); a missing field shows
// "文件有问题，未找到指定的输入框：" + ZDMC and the next column goes on.

#include "core/prompts.h"
#include "entryform/formsave.h"

namespace corvane::entryform {

inline constexpr const char* kPageSaveFailed = "保存时出错，请重新保存。";
inline constexpr const char* kPageFieldMissing = "文件有问题，未找到指定的输入框：";

// The hooks reading the form's tables; `prompts` shows the messages (null: none shown).
FormSaveHooks TableSaveHooks(Prompts* prompts);

} // namespace corvane::entryform
