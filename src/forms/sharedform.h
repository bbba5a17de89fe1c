#pragma once
// The shared forms are made once and live until the program ends; callers reach each through
// its single instance (Kestrumfmsg(), frmJyjg(), BJCA_LogFrom(), frm_EQB()). The start-up
// creates them in its own order by calling the accessors; a form not created then is made on
// first use. The class names keep their T so that the accessors can carry the instance
// names the rest of the program knows them by.

#include <QCoreApplication>
#include <QPointer>

namespace corvane {

template <class Form>
class SharedForm {
public:
  // The single instance, made on first use. Needs the QApplication.
  static Form& instance()
  {
    if (!form_) {
      form_ = new Form();
      // Top-level widgets must go before the application object does.
      if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, form_.data(), [] { destroy(); });
    }
    return *form_;
  }
  static bool exists() { return !form_.isNull(); }
  // Deletes the instance (program end, tests); the next instance() makes a new one.
  static void destroy() { delete form_.data(); }

private:
  static inline QPointer<Form> form_;
};

} // namespace corvane
