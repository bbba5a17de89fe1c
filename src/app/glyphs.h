#pragma once
// The pictures of the main window, drawn in code so that they stay sharp at every scale:
// the button bar's glyphs, the title bar's window buttons, the program icon and the
// welcome picture.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace corvane {

enum class BarGlyph { Home, Open, Save, TenderDocs, Packages, Edit, Export, Exit };

// A line glyph for the top button bar, `size` pixels square, in `color`.
QPixmap BarGlyphPixmap(BarGlyph glyph, int size, const QColor& color, qreal dpr = 1.0);

enum class TitleGlyph { Minimize, Maximize, Restore, Close };

// Draws a title-bar button glyph centred in `rect`.
void PaintTitleGlyph(QPainter& p, const QRectF& rect, TitleGlyph glyph, const QColor& color);

// The program icon: a bid document with a seal.
QIcon ProgramIcon();

// Paints the welcome page's picture into `rect` (any aspect; drawn to fit, centred).
void PaintWelcomePicture(QPainter& p, const QRectF& rect);

} // namespace corvane
