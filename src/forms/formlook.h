#pragma once
// Faces and colours the shared forms are drawn with. The Windows faces the forms were laid out
// in (微软雅黑, 宋体) are asked for first and served by the Noto CJK faces where missing.

#include <QColor>
#include <QFont>

namespace corvane {

// 微软雅黑 at `pixelSize`, else Noto Sans CJK SC.
QFont YaheiFont(int pixelSize, bool bold = false);
// 宋体 at `pixelSize`, else Noto Serif CJK SC.
QFont SongtiFont(int pixelSize, bool bold = false);

} // namespace corvane
