/*
 * Draws the window's pictures with QPainter from fixed coordinates. The bar glyphs use a 48-unit
 * grid, the program icon 64 units and the welcome picture a 400 x 300 canvas, and the painter's
 * scale turns these into the size asked for, pen widths included. Title glyphs are the exception:
 * they keep a fixed size around the centre of their rectangle. Shapes are painted back to front,
 * so the order of the calls decides what covers what. PagePath and LinePen are shared between the
 * pictures.
 */
#include "app/glyphs.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane {

namespace {

QPen LinePen(const QColor& color, qreal width)
{
  QPen pen(color, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// A page with a folded corner in the box (x, y, w, h), in a 48-unit grid.
QPainterPath PagePath(qreal x, qreal y, qreal w, qreal h, qreal fold)
{
  // Two subpaths: the closed outline with its corner cut off, then the two inner edges of the
  // fold. Under the path's default odd-even rule the fold triangle lies inside both and stays
  // unfilled, so what is behind shows through. For (9, 6, 24, 32, 7) the cut runs from (26, 6) to
  // (33, 13) and the fold's inner corner is (26, 13).
  QPainterPath path;
  path.moveTo(x, y);
  path.lineTo(x + w - fold, y);
  path.lineTo(x + w, y + fold);
  path.lineTo(x + w, y + h);
  path.lineTo(x, y + h);
  path.closeSubpath();
  path.moveTo(x + w - fold, y);
  path.lineTo(x + w - fold, y + fold);
  path.lineTo(x + w, y + fold);
  return path;
}

void DrawBarGlyph(QPainter& p, BarGlyph glyph, const QColor& c)
{
  // Drawn on a 48 x 48 grid; the caller scales.
  const QPen pen = LinePen(c, 2.6);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  QColor soft = c;
  // Alpha 40 of 255 gives a tint of about 16 percent of the line colour.
  soft.setAlpha(40);
  switch (glyph) {
  case BarGlyph::Home: {
    QPainterPath roof;
    roof.moveTo(6, 23);
    roof.lineTo(24, 8);
    roof.lineTo(42, 23);
    p.drawPath(roof);
    // The walls start at y 19, where the roof lines pass at x 11 and 37. The path stays open at
    // the top: the fill closes it, but no line is drawn there.
    QPainterPath house;
    house.moveTo(11, 19);
    house.lineTo(11, 40);
    house.lineTo(37, 40);
    house.lineTo(37, 19);
    p.setBrush(soft);
    p.drawPath(house);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(20, 28, 8, 12), 1, 1);
    break;
  }
  case BarGlyph::Open: {
    // The back is an unfilled open line ending at y 21, level with the top edge of the front flap,
    // which is drawn over it.
    QPainterPath back;
    back.moveTo(6, 38);
    back.lineTo(6, 11);
    back.lineTo(17, 11);
    back.lineTo(21, 15);
    back.lineTo(36, 15);
    back.lineTo(36, 21);
    p.drawPath(back);
    QPainterPath front;
    front.moveTo(6, 38);
    front.lineTo(12, 21);
    front.lineTo(43, 21);
    front.lineTo(37, 38);
    front.closeSubpath();
    p.setBrush(soft);
    p.drawPath(front);
    break;
  }
  case BarGlyph::Save: {
    QPainterPath body;
    body.moveTo(8, 8);
    body.lineTo(34, 8);
    body.lineTo(40, 14);
    body.lineTo(40, 40);
    body.lineTo(8, 40);
    body.closeSubpath();
    p.setBrush(soft);
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(15, 8, 16, 10));
    p.drawLine(QPointF(26, 11), QPointF(26, 15));
    p.drawRoundedRect(QRectF(14, 26, 20, 14), 1.5, 1.5);
    break;
  }
  case BarGlyph::TenderDocs: {
    p.setBrush(soft);
    p.drawPath(PagePath(9, 6, 24, 32, 7));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(14, 17), QPointF(25, 17));
    p.drawLine(QPointF(14, 23), QPointF(22, 23));
    // White hides the page's lines under the lens. The handle starts at (36, 36), about 7.07 units
    // from the centre and so on the rim of radius 7.
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(31, 31), 7, 7);
    p.drawLine(QPointF(36, 36), QPointF(42, 42));
    break;
  }
  case BarGlyph::Packages: {
    for (int row = 0; row < 3; ++row) {
      // Rows start at y 9, 21 and 33. The first two boxes are tinted and ticked, the third is left
      // empty.
      const qreal y = 9 + row * 12;
      p.setBrush(row == 2 ? Qt::NoBrush : QBrush(soft));
      p.drawRoundedRect(QRectF(7, y, 9, 9), 2, 2);
      if (row < 2) {
        QPainterPath tick;
        tick.moveTo(9, y + 4.5);
        tick.lineTo(11.2, y + 6.8);
        tick.lineTo(14.5, y + 2.2);
        p.drawPath(tick);
      }
      p.drawLine(QPointF(22, y + 4.5), QPointF(41, y + 4.5));
    }
    break;
  }
  case BarGlyph::Edit: {
    p.setBrush(soft);
    p.drawPath(PagePath(7, 6, 26, 34, 7));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(12, 17), QPointF(24, 17));
    p.drawLine(QPointF(12, 23), QPointF(20, 23));
    QPainterPath pencil;
    pencil.moveTo(24, 40);
    pencil.lineTo(25.5, 33.5);
    pencil.lineTo(39, 20);
    pencil.lineTo(44, 25);
    pencil.lineTo(30.5, 38.5);
    pencil.closeSubpath();
    // An opaque fill, so the page's edge does not show through the pencil.
    p.setBrush(Qt::white);
    p.drawPath(pencil);
    // Runs from one long side of the pencil to the other, parallel to its blunt end.
    p.drawLine(QPointF(35.5, 23.5), QPointF(40.5, 28.5));
    break;
  }
  case BarGlyph::Export: {
    p.setBrush(soft);
    p.drawPath(PagePath(7, 6, 26, 34, 7));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(12, 17), QPointF(24, 17));
    p.drawLine(QPointF(12, 23), QPointF(20, 23));
    // The shaft starts inside the page and crosses its right edge at x 33 to point outward.
    p.drawLine(QPointF(24, 32), QPointF(42, 32));
    QPainterPath head;
    head.moveTo(36, 26);
    head.lineTo(42, 32);
    head.lineTo(36, 38);
    p.drawPath(head);
    break;
  }
  case BarGlyph::Exit: {
    // Qt takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
    // Starting at 120 and spanning 300 degrees ends at 60, which leaves a gap at the top for the
    // upright bar.
    p.drawArc(QRectF(9, 10, 30, 30), 120 * 16, 300 * 16);
    p.drawLine(QPointF(24, 6), QPointF(24, 24));
    break;
  }
  }
}

} // namespace

QPixmap BarGlyphPixmap(BarGlyph glyph, int size, const QColor& color, qreal dpr)
{
  // The pixmap is allocated in device pixels: size 24 at a ratio of 1.5 gives 36 x 36. With the
  // ratio set before painting starts, the painter still works in 24 logical units.
  QPixmap pm(QSize(size, size) * dpr);
  pm.setDevicePixelRatio(dpr);
  // A new pixmap's content is undefined until it is filled.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 48.0, size / 48.0);
  DrawBarGlyph(p, glyph, color);
  return pm;
}

void PaintTitleGlyph(QPainter& p, const QRectF& rect, TitleGlyph glyph, const QColor& color)
{
  // The painter belongs to the caller, so its pen, brush and hints are put back at the end.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, 1.2);
  pen.setCapStyle(Qt::FlatCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QPointF c = rect.center();
  // The glyph's side in painter units; the rectangle gives just the centre, and its size has no
  // effect.
  const qreal s = 10;
  switch (glyph) {
  case TitleGlyph::Minimize:
    p.drawLine(QPointF(c.x() - s / 2, c.y() + 0.5), QPointF(c.x() + s / 2, c.y() + 0.5));
    break;
  case TitleGlyph::Maximize:
    p.drawRect(QRectF(c.x() - s / 2, c.y() - s / 2, s, s));
    break;
  case TitleGlyph::Restore: {
    const qreal t = 8;
    p.drawRect(QRectF(c.x() - s / 2, c.y() - s / 2 + 2, t, t));
    // Only the visible part of the rear window is traced. It starts on the front square's top edge
    // at (-3, -3) from the centre and ends on its right edge at (3, 3), so no line crosses the
    // front square.
    QPainterPath back;
    back.moveTo(c.x() - s / 2 + 2, c.y() - s / 2 + 2);
    back.lineTo(c.x() - s / 2 + 2, c.y() - s / 2);
    back.lineTo(c.x() + s / 2, c.y() - s / 2);
    back.lineTo(c.x() + s / 2, c.y() + s / 2 - 2);
    back.lineTo(c.x() + s / 2 - 2, c.y() + s / 2 - 2);
    p.drawPath(back);
    break;
  }
  case TitleGlyph::Close:
    p.drawLine(QPointF(c.x() - s / 2, c.y() - s / 2), QPointF(c.x() + s / 2, c.y() + s / 2));
    p.drawLine(QPointF(c.x() + s / 2, c.y() - s / 2), QPointF(c.x() - s / 2, c.y() + s / 2));
    break;
  }
  p.restore();
}

namespace {

void PaintIconArt(QPainter& p, int size)
{
  p.setRenderHint(QPainter::Antialiasing);
  // The scale is left on the painter, so a caller needs a fresh painter for each size.
  p.scale(size / 64.0, size / 64.0);
  QLinearGradient bg(0, 0, 0, 64);
  bg.setColorAt(0, QColor(0x2f, 0x8c, 0xff));
  bg.setColorAt(1, QColor(0x14, 0x5c, 0xd8));
  p.setPen(Qt::NoPen);
  p.setBrush(bg);
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 13, 13);
  p.setBrush(Qt::white);
  // The fold triangle stays unfilled here too, so the blue background shows in it.
  p.drawPath(PagePath(16, 10, 28, 38, 8));
  p.setPen(LinePen(QColor(0x14, 0x75, 0xfb), 2.4));
  p.drawLine(QPointF(21, 23), QPointF(36, 23));
  p.drawLine(QPointF(21, 29), QPointF(33, 29));
  p.drawLine(QPointF(21, 35), QPointF(29, 35));
  p.setPen(LinePen(QColor(0xd9, 0x2b, 0x2b), 2.6));
  p.setBrush(QColor(255, 255, 255, 230));
  p.drawEllipse(QPointF(42, 44), 9, 9);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xd9, 0x2b, 0x2b));
  QPainterPath star;
  // Ten points 36 degrees apart, alternating between radius 5 and 2.2, make a five-pointed star.
  // The first angle is -90 degrees, which is straight up because y grows downward: (42, 39).
  for (int i = 0; i < 10; ++i) {
    const qreal r = (i % 2) ? 2.2 : 5.0;
    const qreal a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
    const QPointF pt(42 + r * std::cos(a), 44 + r * std::sin(a));
    if (i == 0)
      star.moveTo(pt);
    else
      star.lineTo(pt);
  }
  star.closeSubpath();
  p.drawPath(star);
}

} // namespace

QIcon ProgramIcon()
{
  QIcon icon;
  // Every size is painted anew from the shapes instead of being scaled from one bitmap.
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    PaintIconArt(p, size);
    // Painting ends before the icon takes the pixmap.
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

void PaintWelcomePicture(QPainter& p, const QRectF& rect)
{
  // Drawn on a 400 x 300 canvas and fitted into `rect`.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The smaller ratio keeps the whole canvas inside. A rectangle of 800 x 300 gives scale 1 and a
  // left offset of 400 - 200 = 200, so the picture is centred with equal margins.
  const qreal scale = std::min(rect.width() / 400.0, rect.height() / 300.0);
  p.translate(rect.center().x() - 200 * scale, rect.center().y() - 150 * scale);
  p.scale(scale, scale);

  // Soft backdrop.
  QRadialGradient halo(QPointF(200, 160), 170);
  halo.setColorAt(0, QColor(0xdc, 0xea, 0xff));
  halo.setColorAt(1, QColor(0xdc, 0xea, 0xff, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(halo);
  p.drawEllipse(QPointF(200, 160), 170, 130);

  // Desk line.
  p.setBrush(QColor(0xc7, 0xdb, 0xfa));
  p.drawRoundedRect(QRectF(60, 250, 280, 8), 4, 4);

  // Back sheets of the bid.
  const QColor blue(0x14, 0x75, 0xfb);
  p.setPen(QPen(QColor(0xa9, 0xc6, 0xf3), 2));
  p.setBrush(QColor(0xf4, 0xf8, 0xff));
  // Each back sheet is turned about its own translated origin; the save and restore keep the first
  // turn from adding to the second.
  p.save();
  p.translate(150, 150);
  p.rotate(-9);
  p.drawRoundedRect(QRectF(-70, -95, 140, 180), 6, 6);
  p.restore();
  p.save();
  p.translate(240, 150);
  p.rotate(7);
  p.drawRoundedRect(QRectF(-70, -95, 140, 180), 6, 6);
  p.restore();

  // The front sheet with its lines and a table.
  p.setPen(QPen(QColor(0x8d, 0xb3, 0xef), 2));
  p.setBrush(Qt::white);
  p.drawPath(PagePath(125, 45, 150, 200, 26));
  p.setPen(Qt::NoPen);
  p.setBrush(blue);
  p.drawRoundedRect(QRectF(145, 70, 70, 10), 5, 5);
  p.setBrush(QColor(0xc9, 0xdb, 0xf7));
  // Bars at y 95, 111, 127 and 143, the last one shorter like the end of a paragraph.
  for (int i = 0; i < 4; ++i)
    p.drawRoundedRect(QRectF(145, 95 + i * 16, i == 3 ? 70 : 110, 7), 3.5, 3.5);
  p.setPen(QPen(QColor(0xb4, 0xcd, 0xf5), 1.5));
  p.setBrush(Qt::NoBrush);
  const QRectF table(145, 165, 110, 50);
  p.drawRect(table);
  p.drawLine(QPointF(145, 182), QPointF(255, 182));
  p.drawLine(QPointF(145, 199), QPointF(255, 199));
  p.drawLine(QPointF(185, 165), QPointF(185, 215));

  // The red seal over the corner of the table.
  const QColor seal(0xd9, 0x2b, 0x2b);
  p.setPen(QPen(seal, 3.5));
  // At alpha 120 of 255 the table's lines stay visible through the seal.
  p.setBrush(QColor(255, 255, 255, 120));
  p.drawEllipse(QPointF(245, 205), 30, 30);
  p.setPen(Qt::NoPen);
  p.setBrush(seal);
  QPainterPath star;
  // Built like the icon's star, with radii 13 and 5.5 around the seal's centre.
  for (int i = 0; i < 10; ++i) {
    const qreal r = (i % 2) ? 5.5 : 13.0;
    const qreal a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
    const QPointF pt(245 + r * std::cos(a), 205 + r * std::sin(a));
    if (i == 0)
      star.moveTo(pt);
    else
      star.lineTo(pt);
  }
  star.closeSubpath();
  p.drawPath(star);

  // The padlock of the encrypted package.
  p.setPen(QPen(QColor(0x2b, 0x57, 0x9a), 5));
  p.setBrush(Qt::NoBrush);
  // The upper half of the ellipse, with its ends at y 187. The body drawn next starts at y 186 and
  // covers them.
  p.drawArc(QRectF(82, 168, 34, 38), 0, 180 * 16);
  p.setPen(Qt::NoPen);
  QLinearGradient lock(0, 186, 0, 236);
  lock.setColorAt(0, QColor(0x3d, 0x8b, 0xff));
  lock.setColorAt(1, QColor(0x14, 0x5c, 0xd8));
  p.setBrush(lock);
  p.drawRoundedRect(QRectF(72, 186, 54, 44), 8, 8);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(99, 204), 5, 5);
  p.drawRoundedRect(QRectF(97, 206, 4, 12), 2, 2);

  // A tick: the check passed.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1f, 0xb0, 0x6a));
  p.drawEllipse(QPointF(300, 82), 22, 22);
  p.setPen(LinePen(Qt::white, 5));
  QPainterPath tick;
  tick.moveTo(289, 82);
  tick.lineTo(297, 90);
  tick.lineTo(311, 74);
  p.drawPath(tick);
  p.restore();
}

} // namespace corvane
