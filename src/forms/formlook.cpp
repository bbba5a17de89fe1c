/*
 * Builds fonts from ordered family lists. Qt takes the first family that is installed, so a list
 * gives the Chinese and English names of one Windows face before its Noto fallback.
 */
#include "forms/formlook.h"

#include <QStringList>

namespace corvane {

namespace {
QFont Face(const QStringList& families, int pixelSize, bool bold)
{
  QFont f;
  f.setFamilies(families);
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  return f;
}
} // namespace

QFont YaheiFont(int pixelSize, bool bold)
{
  return Face({QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
               QStringLiteral("Noto Sans CJK SC")},
              pixelSize, bold);
}

QFont SongtiFont(int pixelSize, bool bold)
{
  return Face({QStringLiteral("宋体"), QStringLiteral("SimSun"),
               QStringLiteral("Noto Serif CJK SC")},
              pixelSize, bold);
}

} // namespace corvane
