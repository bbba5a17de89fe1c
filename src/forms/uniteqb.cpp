/*
 * Builds a parentless window that one white child fills edge to edge; callers reach it through the
 * shared-instance accessor.
 */
#include "forms/uniteqb.h"

#include <QVBoxLayout>

namespace corvane {

Tfrm_EQB::Tfrm_EQB() : QWidget(nullptr)
{
  setObjectName(QStringLiteral("frm_EQB"));
  setWindowTitle(QStringLiteral("E签宝签名加密"));
  resize(1076, 507);
  eqb_webBrowser = new QWidget(this);
  eqb_webBrowser->setObjectName(QStringLiteral("eqb_webBrowser"));
  // Without this the plain child paints no background and the white below would not show.
  eqb_webBrowser->setAutoFillBackground(true);
  QPalette white = eqb_webBrowser->palette();
  white.setColor(QPalette::Window, Qt::white);
  eqb_webBrowser->setPalette(white);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(eqb_webBrowser);
}

Tfrm_EQB& frm_EQB() { return SharedForm<Tfrm_EQB>::instance(); }

} // namespace corvane
