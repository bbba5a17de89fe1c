#pragma once
// The signing kit's form. It is created with the other shared forms and never shown: the kit
// is driven through its own program, so the form holds an empty placeholder where a browser
// would sit and loads nothing.

#include "forms/sharedform.h"

#include <QWidget>

namespace corvane {

class Tfrm_EQB : public QWidget {
  Q_OBJECT
public:
  QWidget* eqb_webBrowser; // placeholder filling the form

private:
  friend class SharedForm<Tfrm_EQB>;
  Tfrm_EQB();
};

// The signing kit's form.
Tfrm_EQB& frm_EQB();

} // namespace corvane
