#include "app/qttranslations.h"

#include <QLibraryInfo>
#include <QTranslator>

#include <cstring>

namespace corvane {

namespace {

// Texts of Qt's file dialog that Debian's qtbase_zh_CN (Qt 6.4) leaves in English: the kinds in
// the type column and the size of small files.
class MissingQtTexts : public QTranslator {
public:
  using QTranslator::QTranslator;

  bool isEmpty() const override { return false; }

  QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override
  {
    (void)disambiguation;
    (void)n;
    struct Text {
      const char* context;
      const char* source;
      const char* chinese;
    };
    static const Text texts[] = {
        {"QAbstractFileIconProvider", "Folder", "文件夹"},
        {"QAbstractFileIconProvider", "File", "文件"},
        {"QAbstractFileIconProvider", "%1 File", "%1 文件"},
        {"QAbstractFileIconProvider", "Drive", "驱动器"},
        {"QAbstractFileIconProvider", "Shortcut", "快捷方式"},
        {"QLocale", "%1 bytes", "%1 字节"},
    };
    if (context == nullptr || sourceText == nullptr)
      return {};
    for (const Text& text : texts)
      if (std::strcmp(context, text.context) == 0 && std::strcmp(sourceText, text.source) == 0)
        return QString::fromUtf8(text.chinese);
    return {};
  }
};

} // namespace

bool InstallQtTranslations(QCoreApplication& app, std::string& detail)
{
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto* translator = new QTranslator(&app);
  if (!translator->load(QString::fromUtf8(kQtTranslation), folder) || !QCoreApplication::installTranslator(translator)) {
    detail = std::string(kQtTranslation) + ".qm is not in " + folder.toStdString();
    delete translator;
    return false;
  }
  // Installed last, asked first; it answers only for the texts it has.
  QCoreApplication::installTranslator(new MissingQtTexts(&app));
  return true;
}

} // namespace corvane
