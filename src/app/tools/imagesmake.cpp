// images-make: draws the entry form's pictures into a folder (the program's images/): the shape
// buttons' four state pictures "<stem>_normal.png", "_disable.png", "_press.png" (hovered) and
// "_select.png" (pressed), the header picture desktop_titleline.png and the arrows' spacer
// detailed_moveline.png. scripts/make-images runs it; nothing drawn here is kept in the tree.
//
// Usage: images-make FOLDER

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>
#include <cstdlib>

namespace {

// The value picks the strokes DrawGlyph paints; None leaves the glyph's box empty.
enum class Shape { None, Plus, Picture, Upload, Swap, Cross, Up, Down };

// One shape button: stem starts its file names, caption is UTF-8 text, the size is in pixels and
// base is the fill of the normal state.
struct Button {
  const char* stem;
  const char* caption;
  int width;
  int height;
  QColor base;
  Shape glyph;
};

// A state is fully described by its file name ending, extension included, and by lighten, which
// also selects the disabled look and the pressed shade in DrawButton.
struct State {
  const char* suffix;
  int lighten; // percent: >100 lighter, <100 darker; 0 for the grey disabled picture
};

// Every glyph is drawn relative to the centre c and the half extent s, so one set of factors fits
// both button sizes: a 16 pixel box gives s = 7, a 10 pixel box s = 4. The pixel taken off leaves
// room for half the pen width. Pen and brush changes are undone by restore().
void DrawGlyph(QPainter& p, Shape glyph, const QRectF& r, const QColor& color)
{
  p.save();
  p.setPen(QPen(color, r.height() > 16 ? 2.0 : 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  const QPointF c = r.center();
  const qreal s = r.height() / 2 - 1;
  switch (glyph) {
  case Shape::Plus:
    p.drawLine(QPointF(c.x() - s, c.y()), QPointF(c.x() + s, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - s), QPointF(c.x(), c.y() + s));
    break;
  case Shape::Picture:
    p.drawRect(QRectF(c.x() - s, c.y() - s * 0.8, 2 * s, 1.6 * s));
    p.drawPolyline(QPolygonF({QPointF(c.x() - s, c.y() + s * 0.6), QPointF(c.x() - s * 0.2, c.y() - s * 0.2),
                              QPointF(c.x() + s * 0.4, c.y() + s * 0.3), QPointF(c.x() + s, c.y() - s * 0.2)}));
    break;
  case Shape::Upload:
    p.drawLine(QPointF(c.x(), c.y() + s), QPointF(c.x(), c.y() - s));
    p.drawPolyline(QPolygonF({QPointF(c.x() - s * 0.6, c.y() - s * 0.4), QPointF(c.x(), c.y() - s),
                              QPointF(c.x() + s * 0.6, c.y() - s * 0.4)}));
    p.drawLine(QPointF(c.x() - s, c.y() + s), QPointF(c.x() + s, c.y() + s));
    break;
  case Shape::Swap:
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arc runs from 30 to 310 degrees, and the corner of the arrowhead sits in the gap on the
    // right.
    p.drawArc(QRectF(c.x() - s, c.y() - s, 2 * s, 2 * s), 30 * 16, 280 * 16);
    p.drawPolyline(QPolygonF({QPointF(c.x() + s * 0.9, c.y() - s * 0.9), QPointF(c.x() + s * 0.9, c.y() - s * 0.1),
                              QPointF(c.x() + s * 0.1, c.y() - s * 0.1)}));
    break;
  case Shape::Cross:
    p.drawLine(QPointF(c.x() - s * 0.7, c.y() - s * 0.7), QPointF(c.x() + s * 0.7, c.y() + s * 0.7));
    p.drawLine(QPointF(c.x() - s * 0.7, c.y() + s * 0.7), QPointF(c.x() + s * 0.7, c.y() - s * 0.7));
    break;
  case Shape::Up:
  case Shape::Down: {
    // y grows downwards, so d = -1 puts the tip above the centre and the base below it; with s = 4
    // the tip is 2.4 above and the base 2 below.
    const qreal d = glyph == Shape::Up ? -1 : 1;
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({QPointF(c.x() - s * 0.8, c.y() - d * s * 0.5), QPointF(c.x() + s * 0.8, c.y() - d * s * 0.5),
                             QPointF(c.x(), c.y() + d * s * 0.6)}));
    break;
  }
  case Shape::None:
    break;
  }
  p.restore();
}

QImage DrawButton(const Button& b, const State& st)
{
  QImage image(b.width, b.height, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // A lighten of 100 ends in darker(100), which leaves the base colour unchanged; 118 gives
  // lighter(118) and 80 gives darker(120).
  QColor fill = st.lighten == 0 ? QColor(0xC8, 0xC8, 0xC8) : st.lighten > 100 ? b.base.lighter(st.lighten)
                                                                               : b.base.darker(200 - st.lighten);
  const QColor ink = st.lighten == 0 ? QColor(0xF2, 0xF2, 0xF2) : QColor(Qt::white);
  // The half pixel inset centres the one pixel outline on the outermost pixels, so it is neither
  // cut off nor smeared over two rows.
  const QRectF frame(0.5, 0.5, b.width - 1.0, b.height - 1.0);
  const qreal radius = b.height > 24 ? 5 : 3;
  p.setPen(QPen(fill.darker(120), 1));
  p.setBrush(fill);
  p.drawRoundedRect(frame, radius, radius);
  if (st.lighten != 0 && st.lighten < 100) { // pressed: a shade along the top edge
    p.setPen(QPen(fill.darker(140), 2));
    p.drawLine(QPointF(radius, 1.5), QPointF(b.width - radius, 1.5));
  }
  QFont font;
  font.setFamilies({"Noto Sans CJK SC", "WenQuanYi Zen Hei"});
  font.setPixelSize(b.height > 24 ? 15 : 11);
  p.setFont(font);
  const QString caption = QString::fromUtf8(b.caption);
  const int textWidth = p.fontMetrics().horizontalAdvance(caption);
  const int glyphSize = b.height > 24 ? 16 : 10;
  const int gap = b.height > 24 ? 8 : 3;
  const int total = glyphSize + gap + textWidth;
  // Glyph, gap and caption are centred as one group: a 60 pixel caption on a 140 pixel button
  // gives 16 + 8 + 60 = 84 and left = 28.
  const qreal left = (b.width - total) / 2.0;
  DrawGlyph(p, b.glyph, QRectF(left, (b.height - glyphSize) / 2.0, glyphSize, glyphSize), ink);
  p.setPen(ink);
  // The rectangle is two pixels wider than the measured advance, so ink running slightly past it
  // is not clipped.
  p.drawText(QRectF(left + glyphSize + gap, 0, textWidth + 2, b.height), Qt::AlignVCenter | Qt::AlignLeft, caption);
  // Painting must end before the image is handed out, because the painter would otherwise still be
  // active on it.
  p.end();
  return image;
}

bool Save(const QImage& image, const QDir& dir, const QString& name)
{
  if (!image.save(dir.filePath(name), "PNG")) {
    std::fprintf(stderr, "images-make: cannot write %s\n", qPrintable(dir.filePath(name)));
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: images-make FOLDER\n");
    return 2;
  }
  // The platform plugin is chosen while QGuiApplication is constructed, so the default must be set
  // before that; a value already in the environment wins. Offscreen lets the tool run without a
  // display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(dir.path())) {
    std::fprintf(stderr, "images-make: cannot make %s\n", argv[1]);
    return 1;
  }
  const QColor blue(0x2F, 0x7F, 0xD8);
  const Button buttons[] = {
      {"detailed_text", "追加文字", 140, 38, blue, Shape::Plus},
      {"detailed_image", "追加图片", 140, 38, blue, Shape::Picture},
      {"detailed_upload", "上传附件", 140, 38, blue, Shape::Upload},
      {"detailed_load", "更换图片", 140, 38, QColor(0x2A, 0x9D, 0x8F), Shape::Swap},
      {"detailed_delete", "删除", 50, 20, QColor(0xD9, 0x53, 0x4F), Shape::Cross},
      {"detailed_moveup", "上移", 50, 20, QColor(0x5B, 0x8D, 0xB8), Shape::Up},
      {"detailed_movedown", "下移", 50, 20, QColor(0x5B, 0x8D, 0xB8), Shape::Down},
  };
  const State states[] = {{"_normal.png", 100}, {"_disable.png", 0}, {"_press.png", 118}, {"_select.png", 80}};
  // Save stands on the left of && below, so a failed picture does not keep the remaining ones from
  // being tried; the failure only shows in the exit status.
  bool ok = true;
  for (const Button& b : buttons) {
    for (const State& st : states)
      ok = Save(DrawButton(b, st), dir, QString::fromUtf8(b.stem) + st.suffix) && ok;
  }

  QImage title(6, 22, QImage::Format_ARGB32);
  title.fill(Qt::transparent);
  {
    // The inner scope destroys the painter before the image is saved.
    QPainter p(&title);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawRoundedRect(QRectF(0, 0, 6, 22), 2, 2);
  }
  ok = Save(title, dir, "desktop_titleline.png") && ok;

  QImage line(3, 20, QImage::Format_ARGB32);
  line.fill(Qt::transparent);
  {
    QPainter p(&line);
    p.setPen(QColor(0xC0, 0xC0, 0xC0));
    // The line fills the middle one of three columns from row 2 to row 17, leaving two clear rows
    // at each end.
    p.drawLine(1, 2, 1, 17);
  }
  ok = Save(line, dir, "detailed_moveline.png") && ok;
  return ok ? 0 : 1;
}
