/*
 * Runs the program's dialogs on Qt and serves its strings and icons, looked up by id in one set of
 * resources. The constructor makes sure an application object exists, then sets the font
 * substitutes and the translation, so both are in place before a dialog is built. RunModal finds
 * the template and leaves the rest to a QtDialogWindow, which can come back through DialogHost for
 * icons and the program name. An icon is passed around as an id and becomes pixmaps when IconOf is
 * asked for it.
 */
#include "platform/qt/qt_window_kit.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QTranslator>
#include <map>

#include "platform/qt/qt_dialog.h"

namespace kma::qt {
namespace {

// Windows draws an icon at 32 by 32 pixels.
constexpr int kSystemIconSize = 32;

// Faces the templates name that other systems lack, with the faces that stand in for them:
// those with the Chinese characters first.
void SubstituteWindowsFaces() {
  const QStringList chinese = {"SimSun",
                               "NSimSun",
                               "Noto Serif CJK SC",
                               "AR PL UMing CN",
                               "WenQuanYi Micro Hei",
                               "Noto Sans CJK SC",
                               "WenQuanYi Zen Hei",
                               "Droid Sans Fallback"};
  QFont::insertSubstitutions(QStringLiteral("宋体"), chinese);
  QFont::insertSubstitutions(QStringLiteral("SimSun"), chinese);
  QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg"), chinese);
}

class QtWindowKit final : public kit::WindowKit, public DialogHost {
 public:
  QtWindowKit(int& argc, char** argv, const kit::Resources& resources, std::string appName)
      : resources_(resources), appName_(std::move(appName)) {
    if (!QApplication::instance()) ownApplication_ = std::make_unique<QApplication>(argc, argv);
    SubstituteWindowsFaces();
    // The system's own words (the OK of a message box) in the user's language, where Qt has
    // them.
    if (translator_.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(&translator_);
    }
  }

  // Runs before the members are destroyed, so the application still exists here.
  ~QtWindowKit() override { QCoreApplication::removeTranslator(&translator_); }

  int RunModal(kit::DialogBase& dialog) override {
    const kit::DialogTemplate* dialogTemplate = kit::FindDialog(resources_, dialog.TemplateId());
    // No template with that id: the caller gets -1 and no window is built.
    if (!dialogTemplate) return -1;
    QWidget* parent = nullptr;
    if (dialog.Parent() && dialog.Parent()->Window()) {
      // The cast holds only if the parent is itself running in a window of this kit.
      parent = static_cast<QtDialogWindow*>(dialog.Parent()->Window())->Widget();
    }
    QtDialogWindow window(*this, *dialogTemplate, dialog, parent);
    return window.Run();
  }

  std::string LoadString(int id) override { return kit::LoadString(resources_, id); }

  kit::Icon LoadIcon(int id) override {
    return kit::FindIcon(resources_, id) ? kit::Icon{id} : kit::Icon{};
  }

  int SystemIconSize() override { return kSystemIconSize; }
  const std::string& AppName() const override { return appName_; }

  QIcon IconOf(kit::Icon icon) override {
    // The cache also keeps empty icons, so an unknown id or images that fail to decode are not
    // tried again.
    const auto cached = icons_.find(icon.id);
    if (cached != icons_.end()) return cached->second;
    QIcon made;
    if (const kit::IconResource* resource = kit::FindIcon(resources_, icon.id)) {
      // One QIcon takes each image that decodes, and Qt picks the fitting size when it draws.
      for (const kit::IconImage& image : resource->images) {
        QPixmap pixmap;
        if (pixmap.loadFromData(image.png.data(), static_cast<uint>(image.png.size()), "PNG")) {
          made.addPixmap(pixmap);
        }
      }
    }
    icons_.emplace(icon.id, made);
    return made;
  }

 private:
  // Declared first so that it is destroyed last: the pixmaps in icons_ must go before the
  // application does.
  std::unique_ptr<QApplication> ownApplication_;
  QTranslator translator_;
  const kit::Resources resources_;
  const std::string appName_;
  std::map<int, QIcon> icons_;
};

}  // namespace

std::unique_ptr<kit::WindowKit> OpenQtWindowKit(int& argc, char** argv,
                                                const kit::Resources& resources,
                                                std::string appName) {
  return std::make_unique<QtWindowKit>(argc, argv, resources, std::move(appName));
}

}  // namespace kma::qt
