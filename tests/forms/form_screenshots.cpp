// Draws each shared form with sample content into PNG files, for looking at them:
//   xvfb-run -a build/tests/forms/form_screenshots OUTDIR
// Not a test: it checks nothing, it only shows.

#include "forms/bjca_logunit.h"
#include "forms/contentjy.h"
#include "forms/frmmsg.h"
#include "forms/maindmsources.h"
#include "forms/uniteqb.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

using namespace corvane;

namespace {

// Handles pending events first, so that a form shown a moment ago is laid out before it is
// grabbed. Returns false when the PNG cannot be written; main collects the results with &=, which
// does not short-circuit, so the remaining forms are still drawn.
bool Save(QWidget& w, const QString& dir, const char* name)
{
  QApplication::processEvents();
  const QString file = QDir(dir).filePath(QString::fromLatin1(name));
  const bool ok = w.grab().save(file);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
  return ok;
}

} // namespace

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: form_screenshots OUTDIR\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(dir);
  bool ok = true;

  TKestrumfmsg& box = Kestrumfmsg();
  box.showMessage(QStringLiteral("正在转换为PDF文件，请稍候..."));
  ok &= Save(box, dir, "kestrumfmsg.png");
  box.hide();

  // sources is built on dm, so dm has to be declared first and is destroyed last.
  MainDM dm;
  MainDMSources sources(dm);
  const char* findings[][4] = {
      {"投标函", "第一包", "未填写投标报价", "必填项，请在投标函中填写"},
      {"资格证明文件", "第一包", "缺少营业执照扫描件", "请上传营业执照"},
      {"技术偏离表", "第二包", "第3行未填写偏离说明", ""},
  };
  for (const auto& f : findings) {
    dm.jyMemTable.append();
    dm.jyMemTable.setText("dirname", f[0]);
    dm.jyMemTable.setText("pkgname", f[1]);
    dm.jyMemTable.setText("nr", f[2]);
    dm.jyMemTable.setText("SM", f[3]);
    dm.jyMemTable.post();
  }
  TfrmJyjg& jyjg = frmJyjg();
  jyjg.setDataSource(&sources.jyDataSource);
  jyjg.show();
  ok &= Save(jyjg, dir, "frmjyjg.png");
  jyjg.hide();

  TBJCA_LogFrom& login = BJCA_LogFrom();
  // Each entry is a name and an id joined by || and closed by &&&, so this list offers two
  // certificates.
  login.FuserCertstrs = "北京某某科技有限公司||SF/0123456789&&&张三||SF/9876543210&&&";
  login.show();
  // Typed in after show(), because the dialog comes up with an emptied password field.
  login.certPassword->setText("123456");
  ok &= Save(login, dir, "bjca_logfrom.png");
  login.close();

  Tfrm_EQB& eqb = frm_EQB();
  eqb.show();
  ok &= Save(eqb, dir, "frm_eqb.png");
  eqb.hide();

  // The shared forms are removed while app, dm and sources still exist: widgets need the
  // application object, and the results form is still bound to sources.jyDataSource.
  SharedForm<TKestrumfmsg>::destroy();
  SharedForm<TfrmJyjg>::destroy();
  SharedForm<TBJCA_LogFrom>::destroy();
  SharedForm<Tfrm_EQB>::destroy();
  return ok ? 0 : 1;
}
